#include "krastel/scan_page.h"

#include "common/sites.h"
#include "krastel/krastel_texts.h"
#include "net/inet_request.h"
#include "platform/files.h"
#include "text/regex_matcher.h"

#include <string>

namespace {

Text secondSiteAddress() {
    return "http://" + sites().secondSiteHost;
}

} // namespace

SongLinks findSongLinks(const Text& pageText) {
    SongLinks links;
    RegexMatcher matcher;
    // A pattern the matcher refuses leaves no matches, which reads as a page without links.
    matcher.search(kSongLinkPattern, pageText);
    links.count = matcher.matchCount();
    const Text prefix = songPagePrefix();
    for (int i = 1; i <= links.count; ++i) {
        links.fileText += prefix;
        links.fileText += matcher.subMatchText(i, 1);
        links.fileText += "\r\n";
    }
    return links;
}

bool writeLinkFile(const Text& path, const Text& fileText) {
    return !path.empty() && platform::writeWholeFile(path, fileText);
}

Text resultMessage(int count, const Text& savePath, bool saved) {
    namespace t = krastel_text;
    return t::matchedCount() + std::to_string(count) + "\r\n" + (saved ? t::savedTo() : t::saveFailed()) +
           savePath + "\r\n" + t::thanks() + blogAddress() + t::orWord() + secondSiteAddress();
}

void scanPage(const Text& address, ScanWindow& window) {
    SongLinks links;
    try {
        links = findSongLinks(asText(inetRequest(address)));
    } catch (...) {
        // Out of memory on a huge page: reported like a page without links.
        links = SongLinks{};
    }
    // Read once, so that the message names the path that was written even if the box changes meanwhile.
    const Text savePath = window.savePathText();
    const bool saved = writeLinkFile(savePath, links.fileText);
    window.showMessage(krastel_text::resultTitle(), resultMessage(links.count, savePath, saved));
}

void runScan(ScanWindow& window) {
    if (window.linkBoxText().empty()) {
        window.showMessage(krastel_text::errorTitle(), krastel_text::enterLink());
        return;
    }
    scanPage(window.linkBoxText(), window);
}
