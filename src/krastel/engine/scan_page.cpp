#include "krastel/engine/scan_page.h"

#include "common/failure_text.h"
#include "common/sites.h"
#include "krastel/engine/krastel_texts.h"
#include "net/inet_request.h"
#include "storage/files.h"
#include "storage/user_folders.h"
#include "system/memory_use.h"
#include "text/byte_matcher.h"
#include "text/codepages.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

Text secondSiteAddress() {
    return "http://" + sites().secondSiteHost;
}

} // namespace

SongLinks findSongLinks(std::string_view page) {
    page = page.substr(0, page.find('\0'));
    // Compiled once: the pattern never changes, and a match leaves nothing behind in the code.
    static const ByteMatcher matcher(kSongLinkPattern);
    // The numbers are found in one pass, then written into one room of their exact size: a file
    // text grown line by line would copy itself over and over on a page with a hundred thousand links.
    std::vector<std::string_view> numbers;
    std::size_t numberBytes = 0;
    matcher.forEachMatch(page, [&](std::string_view number) {
        numbers.push_back(number);
        numberBytes += number.size();
    });
    const Text& prefix = songPagePrefix();
    SongLinks links;
    links.fileText.reserve(numbers.size() * (prefix.size() + 2) + numberBytes);
    sys::RoomAhead room;
    room.prepare(links.fileText, links.fileText.capacity());
    for (const std::string_view number : numbers)
        links.fileText.append(prefix).append(number).append("\r\n");
    links.count = static_cast<int>(numbers.size());
    return links;
}

PageLinks readPageLinks(const Text& address, std::stop_token stop) {
    PageLinks page;
    try {
        InetRequestOptions options;
        options.outcome = &page.outcome;
        options.stop = std::move(stop);
        const Bytes body = inetRequest(address, options);
        if (!page.outcome.failure.failed())
            page.links = findSongLinks(body);
    } catch (...) {
        page.links = SongLinks();
        page.outcome.failure = failureOf(Reason::Internal); // e.g. no memory for a huge page
    }
    return page;
}

Result<void> writeLinkFile(const Text& path, std::string_view fileText) {
    return storage::writeWholeFile(path, fileText);
}

Text defaultSavePath(const Text& programFolder) {
    const Text folder =
        storage::ownFilesFolder(programFolder, Text(), storage::UserFolderKind::Documents, Text());
    return folder + "/" + krastel_text::defaultFileName();
}

Text resultMessage(int count, const Text& savePath, const Result<void>& saved) {
    namespace t = krastel_text;
    const Text where = saved ? t::savedTo() + savePath
                             : t::saveFailed() + savePath + gbkFromUtf8("（") + failureText(saved.error()) +
                                   gbkFromUtf8("）");
    return t::matchedCount() + std::to_string(count) + "\r\n" + where + "\r\n" + t::thanks() + blogAddress() +
           t::orWord() + secondSiteAddress();
}

Text pageFailureMessage(const RequestOutcome& outcome, const Text& savePath) {
    return gbkFromUtf8("无法读取页面：") + failureText(outcome.failure) + "\r\n" +
           gbkFromUtf8("链接文件没有写入，原有文件保持不变：") + savePath;
}

Text pageCutNote() {
    const std::size_t mebibytes = net::httpBounds().memoryBodyLimit >> 20;
    return gbkFromUtf8("页面过大，只分析了前 ") + std::to_string(mebibytes) + " MB";
}

ScanMessage scanMessage(const PageLinks& page, const Text& savePath, const Result<void>& saved) {
    if (page.outcome.failure.failed())
        return {krastel_text::errorTitle(), pageFailureMessage(page.outcome, savePath)};
    Text text = resultMessage(page.links.count, savePath, saved);
    if (page.outcome.cut)
        text += "\r\n" + pageCutNote();
    return {krastel_text::resultTitle(), std::move(text)};
}

void scanPage(const Text& address, ScanWindow& window, std::stop_token stop) {
    // Read at the start: the file goes where the box pointed when the scan began, whatever is typed
    // into it while the page loads.
    const Text savePath = window.savePathText();
    const PageLinks page = readPageLinks(address, stop);
    if (stop.stop_requested())
        return;
    // A page that was not read says nothing about its links: the file from an earlier scan stays.
    // A page that could not be read never reaches the save: its message says why it was not read.
    const Result<void> saved =
        page.outcome.failure.failed() ? Result<void>() : writeLinkFile(savePath, page.links.fileText);
    const ScanMessage message = scanMessage(page, savePath, saved);
    window.showMessage(message.title, message.text);
}

void runScan(ScanWindow& window, std::stop_token stop) {
    const Text address = window.linkBoxText();
    if (address.empty()) {
        window.showMessage(krastel_text::errorTitle(), krastel_text::enterLink());
        return;
    }
    scanPage(address, window, std::move(stop));
}
