// The start-up notice: cutting each program's block out of the notice page and reading its values.
#include "common/shell_open.h"
#include "fixtures/loopback_server.h"
#include "notice/remote_notice.h"
#include "text/codepages.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// A full block whose four keys fill every field of kFull. Its data text is UTF-8 here and is
// expected in the code page once read.
const std::string kBlock =
    R"({"Toupdate":"yes","data":"新版本修复了下载","download":"http://example.invalid/new.zip","information":"yes"})";

// Krastel's markers: the HTML-escaped form of <123> plus the label, mirrored on each side of the
// JSON.
std::string krastelBlock(const std::string& json) {
    return "&lt;123&gt;#Krastel" + json + "#Krastel&lt;123&gt;";
}
// Velmora's markers use the same label scheme with literal angle brackets.
std::string velmoraBlock(const std::string& json) {
    return "<123>#Velmora" + json + "#Velmora<123>";
}

struct PageCase {
    const char* what;
    std::string page;
    bool krastel; // whose markers
    RemoteNotice expected;
};

// Fields in order toUpdate, data, download, information, matching the four JSON keys.
const RemoteNotice kFull{"yes", gbkFromUtf8("新版本修复了下载"), "http://example.invalid/new.zip", "yes"};

// Per the cases, reading finds the left marker, then a right marker after it, and parses the text
// between as a JSON object. Any of these gives an all-empty notice: no block, the other program's
// marker form, a right marker only before the left, broken JSON, an array, or a block past the
// page's first zero byte. Keys that are missing read as empty.
TEST(NoticeFromPage, CutsEachProgramsBlockAndReadsItsValues) {
    const std::string bothBlocks = "<html><pre>" + velmoraBlock(R"({"information":"yes"})") + "</pre><pre>" +
                                   krastelBlock(R"({"information":"no","data":"k"})") + "</pre></html>";
    const std::vector<PageCase> cases{
        {"Krastel's escaped markers", "<pre>" + krastelBlock(kBlock) + "</pre>", true, kFull},
        {"Velmora's plain markers", "<pre>" + velmoraBlock(kBlock) + "</pre>", false, kFull},
        {"each program finds its own block", bothBlocks, true, {"", "k", "", "no"}},
        {"each program finds its own block", bothBlocks, false, {"", "", "", "yes"}},
        {"Velmora's label between escaped brackets is no block for Velmora",
         "&lt;123&gt;#Velmora" + kBlock + "#Velmora&lt;123&gt;",
         false,
         {}},
        {"Krastel's label between plain brackets is no block for Krastel",
         "<123>#Krastel" + kBlock + "#Krastel<123>",
         true,
         {}},
        {"a right marker only before the left one",
         "#Krastel&lt;123&gt;" + kBlock + "&lt;123&gt;#Krastel" + kBlock,
         true,
         {}},
        {"a block that is no JSON", krastelBlock(R"({"Toupdate":"yes",)"), true, {}},
        {"a block that is a JSON array", krastelBlock(R"(["yes"])"), true, {}},
        {"missing keys read as empty", krastelBlock(R"({"information":"Yes"})"), true, {"", "", "", "Yes"}},
        {"the page ends at its first zero byte",
         std::string("<p>\0</p>", 8) + krastelBlock(kBlock),
         true,
         {}},
        {"no page", "", true, {}},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The flag picks whose markers are searched.
        const RemoteNotice notice = noticeFromPage(c.page, c.krastel ? krastelMarkers() : velmoraMarkers());
        EXPECT_EQ(notice.toUpdate, c.expected.toUpdate);
        EXPECT_EQ(notice.data, c.expected.data);
        EXPECT_EQ(notice.download, c.expected.download);
        EXPECT_EQ(notice.information, c.expected.information);
    }
}

// isYes accepts only the exact lowercase "yes". The prompt needs toUpdate to be yes and a
// non-empty download address, whatever information says.
TEST(NoticeChoices, YesIsExactAndThePromptNeedsADownloadAddress) {
    EXPECT_TRUE(isYes("yes"));
    for (const char* notYes : {"Yes", "YES", " yes", "yes ", "", "y"}) {
        EXPECT_FALSE(isYes(notYes)) << notYes;
    }
    EXPECT_TRUE(wantsUpdatePrompt({"yes", "", "http://a.invalid/", ""}));
    EXPECT_FALSE(wantsUpdatePrompt({"yes", "news", "", "yes"}));
    EXPECT_FALSE(wantsUpdatePrompt({"Yes", "", "http://a.invalid/", ""}));
    EXPECT_FALSE(wantsUpdatePrompt({"no", "", "http://a.invalid/", ""}));
}

TEST(NoticeChoices, OnlyWebAddressesAreHandedToTheShell) {
    std::vector<Text> opened;
    setShellOpener([&opened](const Text& target) { opened.push_back(target); });
    const std::vector<std::pair<Text, bool>> cases{
        {"http://example.invalid/new.zip", true},
        {"HTTPS://example.invalid/", true},
        {"Http://example.invalid", true},
        {"http://", false},
        {"", false},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"ftp://example.invalid/new.zip", false},
        {"javascript:alert(1)", false},
        {" http://example.invalid", false},
        {"xterm -e sh", false},
    };
    std::vector<Text> expected;
    for (const auto& [address, web] : cases) {
        EXPECT_EQ(isWebAddress(address), web) << address;
        EXPECT_EQ(openDownloadAddress(address), web) << address;
        if (web) {
            expected.push_back(address);
        }
    }
    // Clears the recorder, which captures opened by reference, before opened is compared.
    setShellOpener({});
    EXPECT_EQ(opened, expected);
}

// The notice page is served only when the query carries post=11; any other target gets an empty
// page.
TEST(ReadRemoteNotice, FetchesThePageAndReadsTheBlock) {
    loopback::Server site;
    site.on("GET", "/", [](const loopback::Request& request) {
        if (request.target.find("post=11") == std::string::npos)
            return loopback::Reply::ok("");
        return loopback::Reply::ok("<html>" + krastelBlock(kBlock) + "</html>", "text/html; charset=utf-8");
    });
    const RemoteNotice notice = readRemoteNoticeAt(site.url("/?post=11"), krastelMarkers());
    EXPECT_EQ(notice.toUpdate, kFull.toUpdate);
    EXPECT_EQ(notice.data, kFull.data);
    EXPECT_EQ(notice.download, kFull.download);
    EXPECT_EQ(notice.information, kFull.information);

    // An error page is searched like any other; without the markers it gives nothing.
    site.on("GET", "/missing", [](const loopback::Request&) {
        return loopback::Reply::withStatus(500, "Internal Server Error", "<h1>Internal error</h1>");
    });
    // A 500 reply is still searched; its body has no markers, so the notice stays empty.
    EXPECT_TRUE(readRemoteNoticeAt(site.url("/missing"), krastelMarkers()).information.empty());

    // Only the first megabyte of a page is read: a block at the top of a huge page is found, one
    // further down is not.
    const std::string filler(3u << 20, ' ');
    site.on("GET", "/huge-top", [&](const loopback::Request&) {
        return loopback::Reply::ok(krastelBlock(kBlock) + filler, "text/html; charset=utf-8");
    });
    site.on("GET", "/huge-bottom", [&](const loopback::Request&) {
        return loopback::Reply::ok(filler + krastelBlock(kBlock), "text/html; charset=utf-8");
    });
    EXPECT_EQ(readRemoteNoticeAt(site.url("/huge-top"), krastelMarkers()).information, kFull.information);
    EXPECT_TRUE(readRemoteNoticeAt(site.url("/huge-bottom"), krastelMarkers()).information.empty());
}

// A port that accepts connections (the kernel completes them) but never answers.
class SilentPort {
  public:
    // Binding port 0 lets the kernel choose a free loopback port, and getsockname reads it back.
    // The socket listens with a backlog of 8 but never accepts, so connections complete and then
    // hear nothing.
    SilentPort() {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(socket_, 8);
        socklen_t length = sizeof address;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentPort() { ::close(socket_); }
    int port() const { return port_; }

  private:
    int socket_ = -1;
    int port_ = 0;
};

// The first port comes from a SilentPort closed at once, so nothing listens there and connecting
// fails. The second accepts into its backlog and never answers. Both must give an empty notice in
// under ten seconds.
TEST(ReadRemoteNotice, GivesUpWithinSecondsOnANoServerOrASilentOne) {
    int closedPort = 0;
    {
        const SilentPort port;
        closedPort = port.port();
    }
    const SilentPort silent;
    for (const int port : {closedPort, silent.port()}) {
        const auto start = std::chrono::steady_clock::now();
        const RemoteNotice notice =
            readRemoteNoticeAt("http://127.0.0.1:" + std::to_string(port) + "/?post=11", krastelMarkers());
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(notice.toUpdate.empty() && notice.information.empty()) << port;
        // The window is shown only after this fetch: it must never keep the user waiting long.
        EXPECT_LT(waited, std::chrono::seconds(10)) << port;
    }
}

} // namespace
