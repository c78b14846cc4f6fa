// Krastel's scan without a window: which links a page yields, the link file, and the result message.
#include "common/sites.h"
#include "fixtures/http_bounds.h"
#include "fixtures/loopback_server.h"
#include "fixtures/temp_folder.h"
#include "krastel/engine/scan_page.h"
#include "net/http_transport.h"
#include "storage/files.h"
#include "text/byte_matcher.h"
#include "text/codepages.h"
#include "text/regex_matcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What a window would hold and show.
class FakeWindow : public ScanWindow {
  public:
    // Only the save path can change after construction: a server handler may call setSavePath
    // while runScan runs on the test thread.
    FakeWindow(Text link, Text savePath) : link_(std::move(link)), savePath_(std::move(savePath)) {}
    Text linkBoxText() override { return link_; }
    // The lock pairs with setSavePath, because the /edited handler in
    // TheFileGoesWhereThePathPointedWhenTheScanStarted writes the path from the server's thread.
    Text savePathText() override {
        const std::lock_guard lock(mutex_);
        return savePath_;
    }
    void setSavePath(Text path) {
        const std::lock_guard lock(mutex_);
        savePath_ = std::move(path);
    }
    // Records every message in call order and never shows one. It takes no lock, because the tests
    // read messages only after runScan has returned.
    void showMessage(const Text& title, const Text& text) override { messages.emplace_back(title, text); }

    // Title and text pairs. The tests expect exactly one pair per scan, or none for a scan that
    // was stopped.
    std::vector<std::pair<Text, Text>> messages;

  private:
    Text link_;
    // Guards savePath_ only; link_ and messages are used from the test thread alone.
    std::mutex mutex_;
    Text savePath_;
};

// Builds the expected link file: each number gets songPagePrefix() in front and CR LF after it.
// For example {"1", "2"} gives prefix+"1\r\n"+prefix+"2\r\n", and an empty list gives an empty
// Text, which is the file expected when nothing matches.
Text lines(std::initializer_list<const char*> numbers) {
    Text text;
    for (const char* number : numbers) {
        text += songPagePrefix() + number + "\r\n";
    }
    return text;
}

// The result message; failed names why the file could not be saved (nullptr: it was saved).
Text expectedMessage(int count, const Text& path, const char* failed = nullptr) {
    // Builds three lines joined by CR LF: the count (3 gives 共匹配到：3), then either the saved path
    // or the failed path with the reason in full-width brackets, then the thanks line with both
    // hosts from sites().
    return gbkFromUtf8("共匹配到：") + std::to_string(count) + "\r\n" +
           (failed ? gbkFromUtf8("保存失败：") + path + gbkFromUtf8(std::string("（") + failed + "）")
                   : gbkFromUtf8("已经保存到：") + path) +
           "\r\n" + gbkFromUtf8("感谢使用软件更多资源访问") + "http://" + sites().blogHost +
           gbkFromUtf8("或") + "http://" + sites().secondSiteHost;
}

// Serves /album with whatever page holds when the request arrives. The page is set per test, or
// per case, through servePage.
class ScanPageTest : public ::testing::Test {
  protected:
    ScanPageTest() {
        // The handler runs on the server's thread while servePage runs on the test thread, so both
        // take pageMutex.
        site.on("GET", "/album", [this](const loopback::Request&) {
            const std::lock_guard lock(pageMutex);
            return loopback::Reply::ok(page, "text/html; charset=utf-8");
        });
    }
    void servePage(std::string text) {
        const std::lock_guard lock(pageMutex);
        page = std::move(text);
    }

    // pageMutex and page are declared before site, so they are destroyed after it and still exist
    // while site is torn down.
    std::mutex pageMutex;
    std::string page;
    loopback::Server site;
    TempFolder folder;
};

TEST_F(ScanPageTest, WritesOneLinePerMatchInPageOrder) {
    struct Case {
        const char* what;
        std::string page;
        Text file;
        int count;
    };
    // Taken together, the cases show what the pattern demands. Both double-quoted and bare target
    // values match, and CR LF endings do too. Every repeat of a link counts. Tag and attribute
    // names may be upper case. Single quotes, an extra attribute, two spaces, an empty or
    // non-digit number, or another path all fail to match.
    const std::vector<Case> cases{
        {"three links",
         "<ul>\n<li><a href=\"/song/301\" target=\"_blank\">甲</a></li>\n"
         "<li><a href=\"/song/22\" target=\"_blank\">乙</a></li>\r\n"
         "<li><a href=\"/song/1\" target=_blank>丙</a></li>\n</ul>",
         lines({"301", "22", "1"}), 3},
        {"the same song twice",
         "<a href=\"/song/5\" target=\"_blank\">x</a>\n<a href=\"/song/5\" target=\"a\">y</a>",
         lines({"5", "5"}), 2},
        {"two links on one line: the first takes the rest of the line",
         "<a href=\"/song/1\" target=\"_blank\">a</a><a href=\"/song/2\" target=\"_blank\">b</a>",
         lines({"1"}), 1},
        {"upper-case tag and attribute names", "<A HREF=\"/song/77\" TARGET=\"_blank\">", lines({"77"}), 1},
        {"look-alikes that do not match",
         "<a href='/song/1' target=\"_blank\">\n<a href=\"/song/2\" class=\"x\" target=\"_blank\">\n"
         "<a href=\"/song/3\"  target=\"_blank\">\n<a href=\"/song/\" target=\"_blank\">\n"
         "<a href=\"/song/4x\" target=\"_blank\">\n<a href=\"/album/5\" target=\"_blank\">",
         "", 0},
        {"a page without links", "<html><body>nothing here</body></html>", "", 0},
    };
    // Every case writes the same path, so each scan must replace the earlier file's content. The
    // last case expects an empty file, not the previous links.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        servePage(c.page);
        const Text path = folder.file("links.txt");
        FakeWindow window(site.url("/album"), path);
        runScan(window);
        EXPECT_EQ(storage::readWholeFile(path), Bytes(c.file));
        ASSERT_EQ(window.messages.size(), 1U);
        EXPECT_EQ(window.messages[0].first, gbkFromUtf8("提示"));
        // Only the first line of the message is checked here, the text up to the first CR LF;
        // ReportsCountPathAndThanks checks the whole of it.
        EXPECT_EQ(window.messages[0].second.substr(0, window.messages[0].second.find("\r\n")),
                  gbkFromUtf8("共匹配到：") + std::to_string(c.count));
    }
}

TEST_F(ScanPageTest, ReportsCountPathAndThanks) {
    // The third link's target is _b, yet it counts, so the pattern does not check the target
    // value; the count is 3.
    servePage("<a href=\"/song/1\" target=_blank>\n<a href=\"/song/2\" target=_blank>\n<a href=\"/song/3\" "
              "target=_b>");
    const Text path = folder.file("links.txt");
    FakeWindow window(site.url("/album"), path);
    runScan(window);
    ASSERT_EQ(window.messages.size(), 1U);
    EXPECT_EQ(window.messages[0].second, expectedMessage(3, path));
}

// With an empty box the scan stops at the prompt: it shows one error and writes no file.
TEST_F(ScanPageTest, AnEmptyLinkBoxOnlyAsksForALink) {
    const Text path = folder.file("links.txt");
    FakeWindow window("", path);
    runScan(window);
    ASSERT_EQ(window.messages.size(), 1U);
    EXPECT_EQ(window.messages[0], std::make_pair(gbkFromUtf8("错误！"), gbkFromUtf8("输入链接")));
    EXPECT_FALSE(storage::pathExists(path));
}

TEST_F(ScanPageTest, APageThatWasNotReadKeepsTheOldFileAndSaysWhy) {
    site.on("GET", "/broken", [](const loopback::Request&) {
        return loopback::Reply::withStatus(500, "Internal Server Error",
                                           "<a href=\"/song/1\" target=_blank>");
    });
    // A reply that ends inside its head is no page, however well it began.
    loopback::Server cutHead;
    cutHead.on("GET", "/album", [](const loopback::Request&) {
        return loopback::Reply::rawBytes("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n");
    });
    const Text path = folder.file("links.txt");
    const struct {
        Text address;
        const char* reason;
    } cases[] = {
        {cutHead.url("/album"), "连接在服务器回复前中断"},    {"   ", "不是 http 或 https 地址"},
        {"ftp://127.0.0.1/album", "不是 http 或 https 地址"}, {"http://127.0.0.1:1/album", "无法连接服务器"},
        {site.url("/no-such-page"), "地址不存在 (404)"},      {site.url("/broken"), "服务器返回错误 (500)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // The old file is rewritten before every case, so each case shows on its own that its
        // failure left the file alone.
        ASSERT_TRUE(storage::writeWholeFile(path, "old content\r\n"));
        FakeWindow window(c.address, path);
        runScan(window);
        EXPECT_EQ(storage::readWholeFile(path), Bytes("old content\r\n"));
        ASSERT_EQ(window.messages.size(), 1U);
        EXPECT_EQ(window.messages[0].first, gbkFromUtf8("错误！"));
        // On a failed read the message gives the reason on one line, then says the file was left
        // as it was, with the path.
        EXPECT_EQ(window.messages[0].second, gbkFromUtf8("无法读取页面：") + gbkFromUtf8(c.reason) + "\r\n" +
                                                 gbkFromUtf8("链接文件没有写入，原有文件保持不变：") + path);
    }
    // Nothing to keep: no file appears either.
    fs::remove(path);
    FakeWindow window(site.url("/no-such-page"), path);
    runScan(window);
    EXPECT_FALSE(storage::pathExists(path));
}

TEST_F(ScanPageTest, APageCutAtTheSizeCapIsScannedAndSaysSo) {
    // Lowers memoryBodyLimit to 1u << 20 = 1048576 bytes for this test only; the page is built to
    // at least 2u << 20 = 2097152 bytes, so it gets cut.
    const ScopedHttpBounds bounds([](net::HttpBounds& b) { b.memoryBodyLimit = 1u << 20; });
    std::string big;
    // Each line is about 37 bytes, so the first MiB holds roughly 28000 links, well above the 1000
    // checked below.
    for (int i = 0; big.size() < (2u << 20); ++i)
        big += "<a href=\"/song/" + std::to_string(i) + "\" target=_blank>\n";
    servePage(big);
    const Text path = folder.file("links.txt");
    FakeWindow window(site.url("/album"), path);
    runScan(window);

    ASSERT_EQ(window.messages.size(), 1U);
    const Text& message = window.messages[0].second;
    // The size note comes after the thanks line, on a line of its own.
    const Text note = "\r\n" + gbkFromUtf8("页面过大，只分析了前 1 MB");
    ASSERT_GE(message.size(), note.size());
    EXPECT_EQ(message.substr(message.size() - note.size()), note);
    const Result<Bytes> file = storage::readWholeFile(path);
    ASSERT_TRUE(file.has_value());
    // stoi reads the digits after the count label and stops at the CR LF that follows them.
    const int count = std::stoi(message.substr(gbkFromUtf8("共匹配到：").size()));
    EXPECT_GT(count, 1000);
    // The first link is song 0, so the file starts with the prefix and then the 3 bytes "0\r\n".
    EXPECT_EQ(file->substr(0, songPagePrefix().size() + 3), songPagePrefix() + "0\r\n");
    // Apart from the added note, the message is the usual success message for the count found.
    EXPECT_EQ(message.substr(0, message.size() - note.size()), expectedMessage(count, path));
}

TEST_F(ScanPageTest, TheFileGoesWhereThePathPointedWhenTheScanStarted) {
    const Text first = folder.file("first.txt");
    const Text second = folder.file("second.txt");
    FakeWindow window(site.url("/edited"), first);
    site.on("GET", "/edited", [&](const loopback::Request&) {
        // Runs on the server's thread while the scan waits for the page, which is why FakeWindow
        // locks savePath_.
        window.setSavePath(second); // the user edits the box while the page loads
        return loopback::Reply::ok("<a href=\"/song/9\" target=_blank>");
    });
    runScan(window);
    EXPECT_EQ(storage::readWholeFile(first), Bytes(lines({"9"})));
    EXPECT_FALSE(storage::pathExists(second));
    EXPECT_EQ(window.messages.at(0).second, expectedMessage(1, first));
}

// The box is read once: what was checked for emptiness is what gets scanned, whatever it holds later.
TEST_F(ScanPageTest, TheLinkBoxIsReadOnce) {
    servePage("<a href=\"/song/4\" target=_blank>");
    const Text path = folder.file("links.txt");
    // Returns the link on the first read only and an empty Text after that; reads counts the
    // calls.
    class EditedWindow : public FakeWindow {
      public:
        using FakeWindow::FakeWindow;
        // If the scan read the box again, it would get an empty link, and the counted reads would
        // exceed one.
        Text linkBoxText() override { return reads++ == 0 ? FakeWindow::linkBoxText() : Text(); }
        int reads = 0;
    } window(site.url("/album"), path);
    runScan(window);
    EXPECT_EQ(window.reads, 1);
    EXPECT_EQ(storage::readWholeFile(path), Bytes(lines({"4"})));
    ASSERT_EQ(window.messages.size(), 1U);
    EXPECT_EQ(window.messages[0].second, expectedMessage(1, path));
}

// A stop ends a scan whose server holds its reply: no file, no message, well within two seconds.
TEST_F(ScanPageTest, AStoppedScanEndsQuietly) {
    // The reply is held back, so the scan stays blocked on the read until the stop arrives.
    site.on("GET", "/held", [](const loopback::Request&) { return loopback::Reply::silence(); });
    const Text path = folder.file("links.txt");
    FakeWindow window(site.url("/held"), path);
    std::stop_source stop;
    // Requests the stop 200 ms into the scan; the jthread is joined when it leaves scope.
    std::jthread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    runScan(window, stop.get_token());
    // Two seconds is ten times the 200 ms delay before the stop.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(window.messages.empty());
    EXPECT_FALSE(storage::pathExists(path));
    // By now the stop has been requested, so reading the page directly with the same token must
    // end with Reason::Stopped.
    EXPECT_EQ(readPageLinks(site.url("/held"), stop.get_token()).outcome.failure.reason, Reason::Stopped);
}

// The scan matches the page's bytes; the general matcher, which reads them as characters, must agree
// on every page: the same numbers in the same order.
TEST(SongLinkMatching, BytesAgreeWithTheGeneralMatcher) {
    const std::string link = "<a href=\"/song/12\" target=_blank>";
    const std::vector<std::string> pages{
        "",
        link,
        "<A HREF=\"/SONG/7\" TARGET=\"_BLANK\">\r\n<a Href=\"/Song/8\" Target=x",
        // GBK text around and between links, and a character whose second byte is a letter.
        "\xC4\xE3\xBA\xC3" + link + "\xB8\xE8\r\n\x81\x61" + link + "\xD2\xFD",
        // A lead byte before '<' makes no character with it.
        "\x81" + link + "\n\xFE" + link + "\n\xFF" + link,
        // 0x80 is a character of its own.
        "\x80" + link + "\x80\x80\n\x80<a href=\"/song/3\" target=\x80",
        // Lines ending in CR, LF and CR LF; a CR ends the ".*" as a LF does.
        link + "\r" + link + "\n" + link + "\r\n" + link + "\r\r" + link,
        // Two links on one line: the first takes the rest of the line.
        link + link + "\n" + link,
        "<a href=\"/song/\xA3\xB1\" target=x>\n<a href=\"/song/99\"target=x\n<a href=\"/song/1 \" target=",
        "<a href=\"/song/5\" target=" + std::string("\0", 1) + link,
        "<a href=\"/song/0012\" target=\n<<a href=\"/song/6\" target=<a href=\"/song/",
    };
    for (const std::string& page : pages) {
        SCOPED_TRACE(::testing::PrintToString(page));
        RegexMatcher general;
        // The general matcher works on the page as text; match indexes start at 1, and sub-match 1
        // is the song number.
        general.search(kSongLinkPattern, asText(page));
        Text expected;
        for (int i = 1; i <= general.matchCount(); ++i)
            expected += songPagePrefix() + general.subMatchText(i, 1) + "\r\n";
        // The byte scanner under test must give the same count and the same file text as the
        // general matcher.
        const SongLinks links = findSongLinks(page);
        EXPECT_EQ(links.count, general.matchCount());
        EXPECT_EQ(links.fileText, expected);
    }
}

// Only patterns whose matches begin with a byte that can never be a character's second byte.
TEST(SongLinkMatching, BytesAreMatchedOnlyWhereAMatchCannotBeginInsideACharacter) {
    // The song-link pattern and a pattern that starts with a double quote are accepted. A leading
    // letter, a class or alternation that can start with a letter, a leading \d, non-ASCII bytes
    // after '<', an unclosed group and an empty pattern are all refused.
    EXPECT_TRUE(ByteMatcher(kSongLinkPattern).usable());
    EXPECT_TRUE(ByteMatcher("\"(\\d+)").usable());
    for (const char* pattern : {"a(\\d+)", "[<a]b", "(<|x)", "\\d+", "<\xB8\xE8", "<(", ""}) {
        SCOPED_TRACE(pattern);
        EXPECT_FALSE(ByteMatcher(pattern).usable());
    }
}

TEST_F(ScanPageTest, ASaveThatFailsIsReportedAndLeavesNoFile) {
    servePage("<a href=\"/song/8\" target=_blank>\n<a href=\"/song/9\" target=_blank>");
    // A plain file and a sub-folder give paths that cannot be written: a folder as the target, and
    // a file used as a folder.
    ASSERT_TRUE(storage::writeWholeFile(folder.file("plain.txt"), "x"));
    ASSERT_TRUE(storage::createFolder(folder.file("sub")));
    // The folder listing before the scans; no failed save may add or change an entry, including
    // any temporary file.
    const std::vector<std::string> before = folder.entries();
    // Each says what the system said.
    const struct {
        Text path;
        const char* why;
    } cases[] = {
        {Text(), "无法写入文件：文件夹不存在"},
        {folder.file("missing/links.txt"), "无法写入文件：文件夹不存在"},
        {folder.file("sub"), "无法写入文件：目标是一个文件夹"},
        {folder.file("plain.txt/links.txt"), "无法写入文件：路径中有一级不是文件夹"},
    };
    for (const auto& c : cases) {
        const Text& path = c.path;
        SCOPED_TRACE(path);
        FakeWindow window(site.url("/album"), path);
        runScan(window);
        ASSERT_EQ(window.messages.size(), 1U);
        EXPECT_EQ(window.messages[0].second, expectedMessage(2, path, c.why));
        EXPECT_EQ(folder.entries(), before);
    }
    EXPECT_TRUE(fs::is_directory(folder.file("sub")));
    EXPECT_EQ(storage::readWholeFile(folder.file("plain.txt")), Bytes("x"));
}

TEST_F(ScanPageTest, AReadOnlyFolderKeepsItsFileUntouched) {
    // Folder permissions do not stop the superuser, so the save would succeed and the test would
    // mean nothing.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind the superuser";
    }
    const Text path = folder.file("links.txt");
    ASSERT_TRUE(storage::writeWholeFile(path, "old\r\n"));
    // Owner read and execute only, so nothing new can be created in the folder.
    fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec);
    servePage("<a href=\"/song/8\" target=_blank>");
    FakeWindow window(site.url("/album"), path);
    runScan(window);
    // Restored right after the scan and before any check that could end the test, so the temporary
    // folder can still be removed.
    fs::permissions(folder.path(), fs::perms::owner_all);
    EXPECT_EQ(window.messages.at(0).second, expectedMessage(1, path, "无法写入文件：没有写入权限"));
    EXPECT_EQ(storage::readWholeFile(path), Bytes("old\r\n"));
    // Only the old file remains: the failed save left nothing else behind.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"links.txt"});
}

// Hostile pages: huge, without line breaks, or full of near misses. Each must give its exact result;
// the ctest time-out catches a scan that does not end.
TEST_F(ScanPageTest, HugeAndHostilePagesScanToTheirExactResult) {
    // 5,000,000 bytes of x and no line break: the ".*" of the first link takes the rest of the
    // page, so the second link does not count.
    std::string noBreaks = "<a href=\"/song/42\" target=\"_blank\">";
    noBreaks.append(5 * 1000 * 1000, 'x');
    noBreaks += "<a href=\"/song/43\" target=\"_blank\">";
    const SongLinks one = findSongLinks(noBreaks);
    EXPECT_EQ(one.count, 1);
    EXPECT_EQ(one.fileText, lines({"42"}));

    std::string nearMisses;
    // Each round holds several near misses: a truncated target, an empty number, a number followed
    // by x, and a cut-off path. The whole is about 4 MB, and it must give 0.
    for (int i = 0; nearMisses.size() < 4 * 1000 * 1000; ++i) {
        nearMisses += "<a href=\"/song/" + std::to_string(i) +
                      "\" targe <a href=\"/song/\" target=<a href=\"/song/" + std::to_string(i) +
                      "x\" target=<a href=\"/son";
    }
    EXPECT_EQ(findSongLinks(nearMisses).count, 0);

    std::string big;
    // Each line is 19+7+18+25+10 = 79 bytes, so 100000 lines make 7,900,000 bytes, under 8U << 20
    // = 8388608. The page is then padded with spaces to exactly that size.
    big.reserve(8U << 20);
    const int kLinks = 100000;
    for (int i = 0; i < kLinks; ++i) {
        big += "<li><a href=\"/song/" + std::to_string(1000000 + i) + "\" target=\"_blank\">";
        big.append(25, 'n');
        big += "</a></li>\n";
    }
    ASSERT_LE(big.size(), 8U << 20);
    big.resize(8U << 20, ' ');
    servePage(big);
    const Text path = folder.file("links.txt");
    FakeWindow window(site.url("/album"), path);
    runScan(window);
    ASSERT_EQ(window.messages.size(), 1U);
    // The expected message carries no size note, so the default limit must hold the whole 8 MiB
    // page.
    EXPECT_EQ(window.messages[0].second, expectedMessage(kLinks, path));
    const Result<Bytes> file = storage::readWholeFile(path);
    ASSERT_TRUE(file.has_value());
    const Text line = songPagePrefix() + "1000000\r\n";
    // All the numbers, from 1000000 to 1099999, have seven digits, so every line is the same
    // length and the file size is 100000 times that length.
    EXPECT_EQ(file->size(), kLinks * line.size());
    EXPECT_EQ(file->substr(0, line.size()), line);
    // The last link's number is 1000000 + 99999 = 1099999, so page order is kept to the end.
    EXPECT_EQ(file->substr(file->size() - line.size()),
              songPagePrefix() + std::to_string(1000000 + kLinks - 1) + "\r\n");
}

} // namespace
