#include "net/http_fetch.h"

#include "fixtures/loopback_server.h"
#include "platform/http_transport.h"
#include "text/codepages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using loopback::Reply;
using loopback::Request;
using loopback::Then;

struct BoundsGuard {
    platform::HttpBounds saved = platform::httpBounds();
    ~BoundsGuard() { platform::setHttpBounds(saved); }
};

// Serves the cases both routines are tried on.
void addRoutes(loopback::Server& server) {
    server.on("GET", "/ok", [](const Request&) { return Reply::ok("the body"); });
    server.on("GET", "/big", [](const Request&) {
        Reply r = Reply::ok(std::string(64 * 1024, 'b'), "audio/flac");
        r.body[0] = 'B';
        r.repeat = 48; // 3 MiB
        return r;
    });
    server.on("GET", "/missing",
              [](const Request&) { return Reply::withStatus(404, "Not Found", "error page"); });
    server.on("GET", "/broken", [](const Request&) { return Reply::withStatus(500, "Oops", "stack trace"); });
    server.on("GET", "/hop", [](const Request&) { return Reply::redirect(302, "/ok", "moved"); });
    server.on("GET", "/to-file", [](const Request&) { return Reply::redirect(302, "file:///etc/passwd"); });
    server.on("GET", "/cut", [](const Request&) {
        return Reply::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
    });
    server.on("GET", "/cut-chunked", [](const Request&) {
        return Reply::rawBytes("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\n0123456789\r\n");
    });
    server.on("GET", "/stall", [](const Request&) {
        return Reply::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc", Then::Hold);
    });
    server.on("GET", "/silent", [](const Request&) { return Reply::silence(); });
    // A redirect whose own body never arrives: the hop must not wait for it forever.
    server.on("GET", "/hop-stall", [](const Request&) {
        return Reply::rawBytes("HTTP/1.1 302 Found\r\nLocation: /ok\r\nContent-Length: 100\r\n\r\nab",
                               Then::Hold);
    });
}

class TempFolder {
  public:
    TempFolder() {
        char name[] = "/tmp/vk-fetch-XXXXXX";
        if (mkdtemp(name))
            path_ = name;
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& entry : fs::directory_iterator(path_))
            result.push_back(entry.path().filename().string());
        std::sort(result.begin(), result.end());
        return result;
    }

  private:
    fs::path path_;
};

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

TEST(HttpGet, BodyWhateverTheStatusAndWhatArrivedOnFailure) {
    BoundsGuard guard;
    platform::HttpBounds bounds = platform::httpBounds();
    bounds.stallTimeoutMs = 300;
    platform::setHttpBounds(bounds);

    loopback::Server server;
    addRoutes(server);
    struct Case {
        Text url;
        Bytes expected;
    };
    const Case cases[] = {
        {server.url("/ok"), "the body"},
        {server.url("/missing"), "error page"},
        {server.url("/hop"), "the body"},
        {server.url("/cut"), "0123456789"},
        {server.url("/stall"), "abc"},
        {server.url("/to-file"), ""},
        {"", ""},
        {"file:///etc/passwd", ""},
        {"http://127.0.0.1:" + std::to_string(loopback::closedPort()) + "/", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(httpGet(c.url), c.expected) << c.url;

    server.on("GET", "/look", [](const Request&) { return Reply::ok(""); });
    httpGet(server.url("/look"));
    EXPECT_EQ(server.lastRequest().headerBlock(),
              "Host: " + server.hostPort() +
                  "\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)\r\nAccept: */*\r\n");
}

TEST(HttpGet, SuccessBodyIsEmptyForErrorRepliesAndBrokenTransfers) {
    loopback::Server server;
    addRoutes(server);
    struct Case {
        Text url;
        Bytes expected;
    };
    const Case cases[] = {
        {server.url("/ok"), "the body"},
        {server.url("/hop"), "the body"},
        {server.url("/missing"), ""},
        {server.url("/broken"), ""},
        {server.url("/cut"), ""},
        {server.url("/to-file"), ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(httpGetSuccessBody(c.url), c.expected) << c.url;
}

TEST(HttpGet, LimitsBoundASilentServer) {
    loopback::Server server;
    addRoutes(server);
    FetchLimits limits;
    limits.totalMilliseconds = 300;
    EXPECT_EQ(httpGet(server.url("/silent"), limits), "");
    EXPECT_EQ(httpGet(server.url("/ok"), limits), "the body");
}

TEST(Download, LeavesOneCompleteFileOrNone) {
    BoundsGuard guard;
    platform::HttpBounds bounds = platform::httpBounds();
    bounds.stallTimeoutMs = 300;
    platform::setHttpBounds(bounds);

    loopback::Server server;
    addRoutes(server);
    struct Case {
        const char* path;
        bool ok;
    };
    const Case cases[] = {
        {"/ok", true},       {"/big", true},        {"/hop", true},       {"/missing", false},
        {"/broken", false},  {"/cut", false},       {"/stall", false},    {"/cut-chunked", false},
        {"/to-file", false}, {"/hop-stall", false}, {"/dangling", false},
    };
    server.on("GET", "/dangling",
              [](const Request&) { return Reply::withStatus(302, "Found", "no location"); });
    const Text name = gbkFromUtf8("歌曲.flac");
    for (const Case& c : cases) {
        TempFolder folder;
        Text target = folder.path().string() + "/" + name;
        EXPECT_EQ(downloadUrlToFile(server.url(c.path), target), c.ok) << c.path;
        if (c.ok) {
            EXPECT_EQ(folder.names(), std::vector<std::string>{"歌曲.flac"}) << c.path;
            EXPECT_EQ(contentOf(folder.path() / "歌曲.flac"), httpGet(server.url(c.path))) << c.path;
        } else {
            EXPECT_TRUE(folder.names().empty()) << c.path;
        }
    }
}

TEST(Download, ReplacesAnEarlierFileOnlyWhenComplete) {
    loopback::Server server;
    addRoutes(server);
    TempFolder folder;
    fs::path file = folder.path() / "song.flac";
    std::ofstream(file) << "earlier";
    EXPECT_FALSE(downloadUrlToFile(server.url("/cut"), file.string()));
    EXPECT_EQ(contentOf(file), "earlier");
    EXPECT_TRUE(downloadUrlToFile(server.url("/ok"), file.string()));
    EXPECT_EQ(contentOf(file), "the body");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"song.flac"});

    EXPECT_FALSE(downloadUrlToFile(server.url("/ok"), (folder.path() / "no-such-folder" / "x").string()));
    EXPECT_FALSE(downloadUrlToFile(server.url("/ok"), ""));
    EXPECT_FALSE(downloadUrlToFile("", file.string()));
    EXPECT_EQ(folder.names(), std::vector<std::string>{"song.flac"});
}

} // namespace
