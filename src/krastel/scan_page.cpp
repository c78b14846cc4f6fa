#include "krastel/scan_page.h"

#include "common/sites.h"
#include "krastel/krastel_texts.h"
#include "net/inet_request.h"
#include "platform/files.h"
#include "text/codepages.h"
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

void scanPage(const Text& address, ScanWindow& window) {
    // Read at the start: the file goes where the box pointed when the scan began, whatever is typed
    // into it while the page loads.
    const Text savePath = window.savePathText();
    InetOutcome outcome;
    SongLinks links;
    try {
        InetRequestOptions options;
        options.outcome = &outcome;
        links = findSongLinks(asText(inetRequest(address, options)));
    } catch (...) {
        outcome.failure = platform::TransferFailure::BadReply; // out of memory on a huge page
    }
    // A page that was not read says nothing about its links: the file from an earlier scan stays.
    if (outcome.failure != platform::TransferFailure::None) {
        window.showMessage(krastel_text::errorTitle(), pageFailureMessage(outcome, savePath));
        return;
    }
    const bool saved = writeLinkFile(savePath, links.fileText);
    Text message = resultMessage(links.count, savePath, saved);
    if (outcome.cut)
        message += "\r\n" + pageCutNote();
    window.showMessage(krastel_text::resultTitle(), message);
}

void runScan(ScanWindow& window) {
    if (window.linkBoxText().empty()) {
        window.showMessage(krastel_text::errorTitle(), krastel_text::enterLink());
        return;
    }
    scanPage(window.linkBoxText(), window);
}
