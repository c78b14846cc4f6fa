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
    // A match never reaches past the end of its line, so the page is searched a slice of whole lines
    // at a time: the matcher's own copy of its subject and its table of matches stay the size of a
    // slice, however large the page.
    constexpr std::size_t kSliceBytes = 1u << 20;
    SongLinks links;
    const Text prefix = songPagePrefix();
    for (std::size_t at = 0; at < pageText.size();) {
        std::size_t end = pageText.size();
        if (pageText.size() - at > kSliceBytes) {
            const std::size_t lineEnd = pageText.find('\n', at + kSliceBytes);
            if (lineEnd != Text::npos)
                end = lineEnd + 1;
        }
        RegexMatcher matcher;
        // A pattern the matcher refuses leaves no matches, which reads as a page without links.
        matcher.search(kSongLinkPattern, pageText.substr(at, end - at));
        const int count = matcher.matchCount();
        for (int i = 1; i <= count; ++i) {
            links.fileText += prefix;
            links.fileText += matcher.subMatchText(i, 1);
            links.fileText += "\r\n";
        }
        links.count += count;
        at = end;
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
