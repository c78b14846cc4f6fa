/*
 * Turns a remote notice into the update prompt text, the window caption and the choice to show the
 * site information.
 */
#include "krastel/engine/startup_notice.h"

#include "common/sites.h"
#include "krastel/engine/krastel_texts.h"

Text krastelUpdatePromptText(const RemoteNotice& notice) {
    namespace t = krastel_text;
    // The parts are joined with no separator, so data and download appear exactly as the notice
    // holds them.
    return t::updateLead() + notice.data + t::updateGoTo() + notice.download + t::updateLatest();
}

Text krastelCaption(const RemoteNotice& notice) {
    return showsSiteInformation(notice) ? krastel_text::siteCaptionLead() + sites().blogHost
                                        : krastel_text::plainCaption();
}

bool showsSiteInformation(const RemoteNotice& notice) {
    return isYes(notice.information);
}
