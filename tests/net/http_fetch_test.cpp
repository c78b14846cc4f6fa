#include "net/http_fetch.h"

#include "fixtures/loopback_server.h"
#include "fixtures/temp_folder.h"
#include "platform/http_transport.h"
#include "text/codepages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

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
    server.on("GET", "/empty", [](const Request&) { return Reply::ok(""); });
    server.on("GET", "/no-content", [](const Request&) { return Reply::withStatus(204, "No Content"); });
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

using platform::DownloadFailure;

TEST(Download, LeavesACompleteFileOrAResumablePartialOneAndSaysWhy) {
    BoundsGuard guard;
    platform::HttpBounds bounds = platform::httpBounds();
    bounds.stallTimeoutMs = 300;
    platform::setHttpBounds(bounds);

    loopback::Server server;
    addRoutes(server);
    server.on("GET", "/dangling",
              [](const Request&) { return Reply::withStatus(302, "Found", "no location"); });
    // libcurl cannot hold this length and would read it as none: five bytes are no whole file.
    server.on("GET", "/absurd-length", [](const Request&) {
        return Reply::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 100000000000000000000000\r\n\r\nhello");
    });
    // The connection ends before the reply's head does: there is no reply, let alone a file.
    server.on("GET", "/cut-head", [](const Request&) {
        return Reply::rawBytes("HTTP/1.1 200 OK\r\nContent-Type: audio/flac\r\n");
    });
    const std::string closed = "http://127.0.0.1:" + std::to_string(loopback::closedPort()) + "/";
    struct Case {
        std::string url;
        DownloadFailure failure;
        long long partBytes; // -1: no partial file is left
    };
    const Case cases[] = {
        {server.url("/ok"), DownloadFailure::None, -1},
        {server.url("/big"), DownloadFailure::None, -1},
        {server.url("/hop"), DownloadFailure::None, -1},
        {server.url("/missing"), DownloadFailure::Status, -1},
        {server.url("/broken"), DownloadFailure::Status, -1},
        {server.url("/dangling"), DownloadFailure::Status, -1},
        {server.url("/cut"), DownloadFailure::Incomplete, 10},
        {server.url("/stall"), DownloadFailure::TimedOut, 3},
        {server.url("/cut-chunked"), DownloadFailure::Incomplete, -1},
        {server.url("/absurd-length"), DownloadFailure::Incomplete, -1},
        {server.url("/cut-head"), DownloadFailure::BadReply, -1},
        {server.url("/empty"), DownloadFailure::Incomplete, -1},
        {server.url("/no-content"), DownloadFailure::Incomplete, -1},
        {server.url("/to-file"), DownloadFailure::Address, -1},
        {server.url("/hop-stall"), DownloadFailure::TimedOut, -1},
        {closed, DownloadFailure::Connect, -1},
        {"file:///etc/passwd", DownloadFailure::Address, -1},
    };
    const Text name = gbkFromUtf8("歌曲.flac");
    for (const Case& c : cases) {
        TempFolder folder;
        const platform::DownloadResult result = downloadUrlToFile(c.url, folder.file(name));
        EXPECT_EQ(result.failure, c.failure) << c.url;
        if (c.failure == DownloadFailure::None) {
            EXPECT_EQ(folder.entries(), std::vector<std::string>{"歌曲.flac"}) << c.url;
            EXPECT_EQ(contentOf(folder.file("歌曲.flac")), httpGet(c.url)) << c.url;
            EXPECT_EQ(result.received, static_cast<long long>(httpGet(c.url).size())) << c.url;
        } else if (c.partBytes >= 0) {
            EXPECT_EQ(folder.entries(), std::vector<std::string>{"歌曲.flac.part"}) << c.url;
            EXPECT_EQ(static_cast<long long>(fs::file_size(folder.file("歌曲.flac.part"))), c.partBytes)
                << c.url;
        } else {
            EXPECT_TRUE(folder.entries().empty()) << c.url;
        }
    }
    EXPECT_EQ(downloadUrlToFile(server.url("/missing"), "x").status, 404);
}

TEST(Download, ReplacesAnEarlierFileOnlyWhenComplete) {
    loopback::Server server;
    addRoutes(server);
    server.on("GET", "/chunks", [](const Request&) {
        return Reply::rawBytes("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
    });
    TempFolder folder;
    fs::path file = folder.file("song.flac");
    std::ofstream(file) << "earlier";
    EXPECT_FALSE(downloadUrlToFile(server.url("/cut-chunked"), file.string()).ok());
    EXPECT_EQ(contentOf(file), "earlier");
    EXPECT_FALSE(downloadUrlToFile(server.url("/empty"), file.string()).ok());
    EXPECT_EQ(contentOf(file), "earlier");
    EXPECT_TRUE(downloadUrlToFile(server.url("/ok"), file.string()).ok());
    EXPECT_EQ(contentOf(file), "the body");
    EXPECT_TRUE(downloadUrlToFile(server.url("/chunks"), file.string()).ok());
    EXPECT_EQ(contentOf(file), "abc");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"song.flac"});

    EXPECT_EQ(downloadUrlToFile(server.url("/ok"), folder.file("no-such-folder/x")).failure,
              DownloadFailure::Write);
    EXPECT_EQ(downloadUrlToFile(server.url("/ok"), "").failure, DownloadFailure::Write);
    EXPECT_EQ(downloadUrlToFile("", file.string()).failure, DownloadFailure::Address);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"song.flac"});
}

// A file served in two goes: the first connection breaks off after `cut` bytes; later requests get
// what `answer` gives for their Range and If-Range headers.
struct TwoGoServer {
    explicit TwoGoServer(std::string file, std::size_t cut) : body(std::move(file)) {
        server.on("GET", "/song.flac", [this, cut](const Request& request) {
            if (requests++ == 0) {
                return Reply::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                       "\r\nETag: \"v1\"\r\n\r\n" + body.substr(0, cut));
            }
            return answer(request);
        });
    }
    // A server that honours ranges of the same file.
    Reply ranged(const Request& request) const {
        const std::string range = request.header("Range");
        if (range.rfind("bytes=", 0) != 0 || request.header("If-Range") != "\"v1\"")
            return Reply::ok(body, "audio/flac").header("ETag", "\"v1\"");
        const std::size_t first = std::stoul(range.substr(6));
        Reply r = Reply::withStatus(206, "Partial Content", body.substr(first));
        r.header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(body.size() - 1) +
                                      "/" + std::to_string(body.size()));
        r.header("ETag", "\"v1\"");
        return r;
    }

    std::string body;
    std::function<Reply(const Request&)> answer = [this](const Request& r) { return ranged(r); };
    std::atomic<int> requests{0};
    loopback::Server server;
};

std::string fileBytes(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i * 7 + i / 251);
    return bytes;
}

TEST(Download, ContinuesAPartialFileWithARangeRequest) {
    TwoGoServer site(fileBytes(300000, 'a'), 120000);
    TempFolder folder;
    const std::string target = folder.file("song.flac");

    const platform::DownloadResult first = downloadUrlToFile(site.server.url("/song.flac"), target);
    EXPECT_EQ(first.failure, DownloadFailure::Incomplete);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"song.flac.part"});

    std::vector<std::pair<long long, long long>> seen;
    const platform::DownloadResult second =
        downloadUrlToFile(site.server.url("/song.flac"), target, [&seen](long long got, long long total) {
            seen.push_back({got, total});
        });
    ASSERT_TRUE(second.ok());
    EXPECT_TRUE(second.resumed);
    EXPECT_EQ(second.received, 300000);
    EXPECT_EQ(contentOf(target), site.body);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"song.flac"});
    EXPECT_EQ(site.server.lastRequest().headerBlock(),
              "Host: " + site.server.hostPort() +
                  "\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)\r\nAccept: */*\r\n"
                  "Range: bytes=120000-\r\nIf-Range: \"v1\"\r\n");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), (std::pair<long long, long long>{120000, 300000}));
    EXPECT_EQ(seen.back(), (std::pair<long long, long long>{300000, 300000}));
}

TEST(Download, StartsOverWhenTheServerServesSomethingElse) {
    const std::string changed = fileBytes(250000, 'z');
    struct Case {
        const char* what;
        std::function<Reply(const Request&)> answer;
        int requests;
    };
    const Case cases[] = {
        {"ranges ignored", [&](const Request&) { return Reply::ok(changed, "audio/flac"); }, 2},
        {"another total",
         [&](const Request& request) {
             if (request.hasHeader("Range")) {
                 Reply r = Reply::withStatus(206, "Partial Content", changed.substr(120000));
                 return r.header("Content-Range", "bytes 120000-249999/250000");
             }
             return Reply::ok(changed, "audio/flac");
         },
         3},
        {"range refused",
         [&](const Request& request) {
             if (request.hasHeader("Range"))
                 return Reply::withStatus(416, "Range Not Satisfiable")
                     .header("Content-Range", "bytes */250000");
             return Reply::ok(changed, "audio/flac");
         },
         3},
    };
    for (const Case& c : cases) {
        TwoGoServer site(fileBytes(300000, 'a'), 120000);
        site.answer = c.answer;
        TempFolder folder;
        const std::string target = folder.file("song.flac");
        downloadUrlToFile(site.server.url("/song.flac"), target);
        const platform::DownloadResult again = downloadUrlToFile(site.server.url("/song.flac"), target);
        EXPECT_TRUE(again.ok()) << c.what;
        EXPECT_FALSE(again.resumed) << c.what;
        EXPECT_EQ(contentOf(target), changed) << c.what;
        EXPECT_EQ(site.requests.load(), c.requests) << c.what;
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"song.flac"}) << c.what;
    }
}

TEST(Download, ATrickleBelowTheRateFloorIsGivenUp) {
    BoundsGuard guard;
    platform::HttpBounds bounds = platform::httpBounds();
    bounds.rateFloorBytesPerSecond = 1000;
    bounds.rateWindowSeconds = 1;
    platform::setHttpBounds(bounds);
    loopback::Server server;
    server.on("GET", "/trickle", [](const Request&) {
        Reply r = Reply::ok(std::string(4000, 't'), "audio/flac");
        r.trickle = std::chrono::milliseconds(20); // 50 bytes a second, never silent
        return r;
    });
    TempFolder folder;
    const platform::DownloadResult result =
        downloadUrlToFile(server.url("/trickle"), folder.file("slow.flac"));
    EXPECT_EQ(result.failure, DownloadFailure::TooSlow);
    EXPECT_EQ(httpGetSuccessBody(server.url("/trickle")), "");
}

TEST(Download, TwoWritersOfOneTargetTakeTurns) {
    loopback::Server server;
    const std::string body = fileBytes(2 << 20, 'q');
    server.on("GET", "/song.flac", [&body](const Request&) {
        Reply r = Reply::ok(body, "audio/flac");
        r.delay = std::chrono::milliseconds(50);
        return r;
    });
    TempFolder folder;
    const std::string target = folder.file("song.flac");
    platform::DownloadResult results[2];
    std::thread other([&] { results[1] = downloadUrlToFile(server.url("/song.flac"), target); });
    results[0] = downloadUrlToFile(server.url("/song.flac"), target);
    other.join();
    EXPECT_TRUE(results[0].ok());
    EXPECT_TRUE(results[1].ok());
    EXPECT_EQ(contentOf(target), body);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"song.flac"});
}

TEST(Download, AStopEndsATransferWithinASecondAndKeepsAResumablePart) {
    loopback::Server server;
    addRoutes(server);
    struct Case {
        std::string path;
        long long partBytes; // -1: no partial file is left
    };
    // Held mid-body with its size announced (resumable), and silent before any reply.
    const Case cases[] = {{"/stall", 3}, {"/silent", -1}};
    for (const Case& c : cases) {
        TempFolder folder;
        std::stop_source stop;
        std::thread stopper([&stop] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            stop.request_stop();
        });
        const auto began = std::chrono::steady_clock::now();
        const platform::DownloadResult result =
            downloadUrlToFile(server.url(c.path), folder.file("song.flac"), nullptr, stop.get_token());
        const auto took = std::chrono::steady_clock::now() - began;
        stopper.join();
        EXPECT_EQ(result.failure, DownloadFailure::Stopped) << c.path;
        EXPECT_LT(took, std::chrono::milliseconds(2500)) << c.path;
        if (c.partBytes >= 0)
            EXPECT_EQ(static_cast<long long>(fs::file_size(folder.file("song.flac.part"))), c.partBytes);
        else
            EXPECT_TRUE(folder.entries().empty()) << c.path;
    }
    // A stop asked for before the exchange starts sends nothing.
    std::stop_source early;
    early.request_stop();
    FetchLimits limits;
    limits.stop = early.get_token();
    EXPECT_EQ(httpGet(server.url("/ok"), limits), "");
}

} // namespace
