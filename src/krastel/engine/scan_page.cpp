#include "krastel/engine/scan_page.h"

#include "common/sites.h"
#include "krastel/engine/byte_matcher.h"
#include "krastel/engine/krastel_texts.h"
#include "net/inet_request.h"
#include "platform/files.h"
#include "platform/user_folders.h"
#include "text/codepages.h"

#include <string>

namespace {

Text secondSiteAddress() {
    return "http://" + sites().secondSiteHost;
}

} // namespace

SongLinks findSongLinks(std::string_view page) {
    page = page.substr(0, page.find('\0'));
    // Compiled once: the pattern never changes, and a match leaves nothing behind in the code.
    static const ByteMatcher matcher(kSongLinkPattern);
    SongLinks links;
    const Text& prefix = songPagePrefix();
    const std::size_t count = matcher.forEachMatch(page, [&links, &prefix](std::string_view number) {
        links.fileText.append(prefix).append(number).append("\r\n");
    });
    links.count = static_cast<int>(count);
    return links;
}

PageLinks readPageLinks(const Text& address, std::stop_token stop) {
    PageLinks page;
    try {
        InetRequestOptions options;
        options.outcome = &page.outcome;
        options.stop = std::move(stop);
        const Bytes body = inetRequest(address, options);
        if (page.outcome.failure == platform::TransferFailure::None)
            page.links = findSongLinks(body);
    } catch (...) {
        page.links = SongLinks();
        page.outcome.failure = platform::TransferFailure::BadReply; // out of memory on a huge page
    }
    return page;
}

bool writeLinkFile(const Text& path, std::string_view fileText) {
    return !path.empty() && platform::writeWholeFile(path, fileText);
}

Text defaultSavePath(const Text& programFolder) {
    const Text folder =
        platform::ownFilesFolder(programFolder, Text(), platform::UserFolderKind::Documents, Text());
    return folder + "/" + krastel_text::defaultFileName();
}

Text resultMessage(int count, const Text& savePath, bool saved) {
    namespace t = krastel_text;
    return t::matchedCount() + std::to_string(count) + "\r\n" + (saved ? t::savedTo() : t::saveFailed()) +
           savePath + "\r\n" + t::thanks() + blogAddress() + t::orWord() + secondSiteAddress();
}

Text pageFailureText(const InetOutcome& outcome) {
    using platform::TransferFailure;
    switch (outcome.failure) {
    case TransferFailure::None:
        return Text();
    case TransferFailure::Address:
        return gbkFromUtf8("不是 http 或 https 地址");
    case TransferFailure::Connect:
        return gbkFromUtf8("无法连接服务器");
    case TransferFailure::TimedOut:
        return gbkFromUtf8("服务器没有响应，已超时");
    case TransferFailure::TooSlow:
        return gbkFromUtf8("传输速度过慢，已放弃");
    case TransferFailure::Status:
        if (outcome.status == 404 || outcome.status == 410)
            return gbkFromUtf8("页面不存在 (") + std::to_string(outcome.status) + ")";
        return gbkFromUtf8("服务器返回错误 (") + std::to_string(outcome.status) + ")";
    case TransferFailure::Incomplete:
        return gbkFromUtf8("页面没有传输完整");
    case TransferFailure::Stopped:
        return gbkFromUtf8("已停止");
    case TransferFailure::BadReply:
    case TransferFailure::Write:
        break;
    }
    return gbkFromUtf8("服务器的回复无法读取");
}

Text pageFailureMessage(const InetOutcome& outcome, const Text& savePath) {
    return gbkFromUtf8("无法读取页面：") + pageFailureText(outcome) + "\r\n" +
           gbkFromUtf8("链接文件没有写入，原有文件保持不变：") + savePath;
}

Text pageCutNote() {
    const std::size_t mebibytes = platform::httpBounds().memoryBodyLimit >> 20;
    return gbkFromUtf8("页面过大，只分析了前 ") + std::to_string(mebibytes) + " MB";
}

ScanMessage scanMessage(const PageLinks& page, const Text& savePath, bool saved) {
    if (page.outcome.failure != platform::TransferFailure::None)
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
    const bool read = page.outcome.failure == platform::TransferFailure::None;
    const bool saved = read && writeLinkFile(savePath, page.links.fileText);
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
