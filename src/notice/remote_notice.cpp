#include "notice/remote_notice.h"

#include "common/shell_open.h"
#include "common/sites.h"
#include "net/http_fetch.h"
#include "text/codepages.h"
#include "text/json_document.h"
#include "text/text_ops.h"

namespace {

// The window waits for the notice before it is shown, so the fetch may only cost a few seconds. The
// block sits near the top of a blog page; reading a megabyte of it is plenty and keeps a huge page
// from costing the program its memory at start-up.
constexpr FetchLimits kNoticeLimits{3000, 5000, 1u << 20};

bool startsWithIgnoringCase(const Text& text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           asciiLower(std::string_view(text).substr(0, prefix.size())) == prefix;
}

} // namespace

NoticeMarkers velmoraMarkers() {
    return {"<123>#Velmora", "#Velmora<123>"};
}

NoticeMarkers krastelMarkers() {
    return {"&lt;123&gt;#Krastel", "#Krastel&lt;123&gt;"};
}

RemoteNotice noticeFromPage(const Bytes& page, const NoticeMarkers& markers) {
    RemoteNotice notice;
    try {
        const Text block = textBetween(utf8ToGbk(asText(page)), markers.left, markers.right, 0, false);
        JsonDocument document;
        // A block that is missing or no JSON leaves the document null, and every value reads as empty.
        document.parse(block);
        notice.toUpdate = document.getText("Toupdate");
        notice.data = document.getText("data");
        notice.download = document.getText("download");
        notice.information = document.getText("information");
    } catch (...) {
        notice = RemoteNotice{};
    }
    return notice;
}

RemoteNotice readRemoteNoticeAt(const Text& address, const NoticeMarkers& markers) {
    try {
        return noticeFromPage(httpGet(address, kNoticeLimits), markers);
    } catch (...) {
        return RemoteNotice{};
    }
}

RemoteNotice readRemoteNotice(const NoticeMarkers& markers) {
    return readRemoteNoticeAt(noticeAddress(), markers);
}

bool isYes(const Text& value) {
    return value == "yes";
}

bool wantsUpdatePrompt(const RemoteNotice& notice) {
    return isYes(notice.toUpdate) && !notice.download.empty();
}

bool isWebAddress(const Text& address) {
    for (std::string_view scheme : {"http://", "https://"}) {
        if (startsWithIgnoringCase(address, scheme)) {
            return address.size() > scheme.size();
        }
    }
    return false;
}

bool openDownloadAddress(const Text& download) {
    if (!isWebAddress(download)) {
        return false;
    }
    openInShell(download);
    return true;
}
