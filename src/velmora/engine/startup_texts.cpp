/*
 * Builds the start-up texts from a remote notice. The update prompt's flag and body are always
 * filled from the notice. The caption and hint start as the plain texts and are replaced by site
 * texts, with the status bar turned on, when the notice's information field reads as yes.
 */
#include "velmora/engine/startup_texts.h"

#include "common/sites.h"
#include "velmora/engine/velmora_texts.h"

StartupTexts startupTexts(const RemoteNotice& notice) {
    StartupTexts texts;
    texts.showUpdatePrompt = wantsUpdatePrompt(notice);
    texts.updateText = velmora_text::updateMessage() + notice.data + velmora_text::updateGoTo() +
                       notice.download + velmora_text::updateLatest();
    texts.caption = velmora_text::plainCaption();
    texts.hint = velmora_text::plainHint();
    if (isYes(notice.information)) {
        const Sites& site = sites();
        texts.caption = velmora_text::siteCaptionLead() + site.blogHost;
        texts.hint =
            velmora_text::siteHintLead() + site.blogDomain + velmora_text::orWord() + site.secondSiteDomain;
        texts.showStatusBar = true;
    }
    return texts;
}
