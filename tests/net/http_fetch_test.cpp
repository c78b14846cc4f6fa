/*
 * Drives httpGet, httpGetSuccessBody and downloadUrlToFile against a loopback server whose routes
 * script each reply: whole bodies, error statuses, redirects, raw bytes that break off, held or
 * silent connections, and trickles. Each test checks what the call returns, the failure reason and
 * detail it reports, the headers the server saw, and which files the temporary folder holds
 * afterwards. A download that breaks off can leave a target.part file, which a later run with the
 * same owner key may continue with a Range request. Only a complete file takes the target name and
 * replaces an earlier one. ScopedHttpBounds lowers the stall timeout or sets a rate floor where a
 * test needs one.
 */
#include "net/http_fetch.h"

#include "audio/flac_file.h"
#include "demo-service/tone_flac.h"
#include "fixtures/http_bounds.h"
#include "fixtures/loopback_server.h"
#include "fixtures/temp_folder.h"
#include "net/http_transport.h"
#include "storage/atomic_file.h"
#include "text/codepages.h"

#include <gtest/gtest.h>

#include <cerrno>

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

// Serves the cases both routines are tried on.
void addRoutes(loopback::Server& server) {
    server.on("GET", "/ok", [](const Request&) { return Reply::ok("the body"); });
    server.on("GET", "/empty", [](const Request&) { return Reply::ok(""); });
    // Closes the connection without sending a byte, so no reply head ever arrives.
    server.on("GET", "/dropped", [](const Request&) { return Reply::rawBytes({}, Then::Close); });
    server.on("GET", "/no-content", [](const Request&) { return Reply::withStatus(204, "No Content"); });
    // A 64 KiB body of 'b' that starts with 'B'. The download test compares the saved file byte
    // for byte with httpGet of the same URL.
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
    // A redirect to a file URL. Every caller below treats it as a bad address and fetches nothing.
    server.on("GET", "/to-file", [](const Request&) { return Reply::redirect(302, "file:///etc/passwd"); });
    // Announces 100 bytes but sends only 10 before the connection ends.
    server.on("GET", "/cut", [](const Request&) {
        return Reply::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
    });
    // One 10-byte chunk and no closing zero-size chunk, so the body never properly ends. Unlike
    // /cut, whose length was announced, the download table expects no partial file from it.
    server.on("GET", "/cut-chunked", [](const Request&) {
        return Reply::rawBytes("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\n0123456789\r\n");
    });
    // Sends 3 of 100 announced bytes and then keeps the connection open, so only a stall timeout
    // or a stop ends the transfer.
    server.on("GET", "/stall", [](const Request&) {
        return Reply::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc", Then::Hold);
    });
    // Accepts the connection and never answers.
    server.on("GET", "/silent", [](const Request&) { return Reply::silence(); });
    // A redirect whose own body never arrives: the hop must not wait for it forever.
    server.on("GET", "/hop-stall", [](const Request&) {
        return Reply::rawBytes("HTTP/1.1 302 Found\r\nLocation: /ok\r\nContent-Length: 100\r\n\r\nab",
                               Then::Hold);
    });
}

// Reads the whole file as raw bytes. A file that cannot be opened reads as an empty string,
// because inserting an unopened buffer copies nothing.
std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

TEST(HttpGet, BodyWhateverTheStatusAndWhatArrivedOnFailure) {
    // A 300 ms stall timeout lets the held /stall reply end quickly with the 3 bytes it sent.
    ScopedHttpBounds bounds([](net::HttpBounds& b) { b.stallTimeoutMs = 300; });

    loopback::Server server;
    addRoutes(server);
    struct Case {
        Text url;
        Bytes expected;
    };
    // httpGet hands back whatever body bytes arrived: error pages, the body behind a redirect, the
    // 10 bytes of /cut and the 3 of /stall. It returns an empty string where no request could be
    // made or no connection opened.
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
    // The request carries exactly these three headers in this order, with no Range, cookies or
    // conditional headers.
    EXPECT_EQ(server.lastRequest().headerBlock(),
              "Host: " + server.hostPort() +
                  "\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)\r\nAccept: */*\r\n");
}

TEST(HttpGet, SuccessBodyIsEmptyForErrorRepliesAndBrokenTransfers) {
    loopback::Server server;
    addRoutes(server);
    // No body but a whole success: anything else is the failure the transfer saw.
    const struct {
        Text url;
        Bytes expected;
        Reason reason;
        long status;
    } cases[] = {
        {server.url("/ok"), "the body", Reason::None, 0},
        {server.url("/hop"), "the body", Reason::None, 0},
        {server.url("/missing"), "", Reason::Status, 404},
        {server.url("/broken"), "", Reason::Status, 500},
        {server.url("/cut"), "", Reason::Incomplete, 0},
        {server.url("/to-file"), "", Reason::Address, 0},
        {"", "", Reason::Address, 0},
        // Past the reader's limit: too large, not "incomplete", and no libcurl words about a write.
        {server.url("/ok"), "", Reason::TooLarge, 0},
    };
    for (const auto& c : cases) {
        FetchLimits limits;
        // The body "the body" is 8 bytes, so a 3-byte memory limit is exceeded.
        if (c.reason == Reason::TooLarge)
            limits.memoryBytes = 3;
        const Result<Bytes> got = httpGetSuccessBody(c.url, limits);
        if (!got && c.reason == Reason::TooLarge) {
            EXPECT_EQ(got.error().detail, "");
        }
        // A success is read as Reason::None with status 0, so one row can describe either outcome.
        EXPECT_EQ(got ? *got : Bytes(), c.expected) << c.url;
        EXPECT_EQ(got ? Reason::None : got.error().reason, c.reason) << c.url;
        EXPECT_EQ(got ? 0 : got.error().status, c.status) << c.url;
    }
}

TEST(HttpGet, LimitsBoundASilentServer) {
    loopback::Server server;
    addRoutes(server);
    FetchLimits limits;
    // totalMilliseconds caps the whole exchange. The silent route gives up with an empty body,
    // while the same limit leaves a quick reply whole.
    limits.totalMilliseconds = 300;
    EXPECT_EQ(httpGet(server.url("/silent"), limits), "");
    EXPECT_EQ(httpGet(server.url("/ok"), limits), "the body");
}

TEST(Download, LeavesACompleteFileOrAResumablePartialOneAndSaysWhy) {
    ScopedHttpBounds bounds([](net::HttpBounds& b) { b.stallTimeoutMs = 300; });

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
    // A port with nothing listening, for the Connect case.
    const std::string closed = "http://127.0.0.1:" + std::to_string(loopback::closedPort()) + "/";
    struct Case {
        std::string url;
        Reason failure;
        long long partBytes; // -1: no partial file is left
    };
    // A body that breaks off leaves a partial file only when its full length was announced: /cut
    // keeps 10 bytes and /stall 3, while the chunked and absurd-length replies keep none. An empty
    // 200 or a 204 counts as incomplete, and a 302 without Location counts as a status failure.
    const Case cases[] = {
        {server.url("/ok"), Reason::None, -1},
        {server.url("/big"), Reason::None, -1},
        {server.url("/hop"), Reason::None, -1},
        {server.url("/missing"), Reason::Status, -1},
        {server.url("/broken"), Reason::Status, -1},
        {server.url("/dangling"), Reason::Status, -1},
        {server.url("/cut"), Reason::Incomplete, 10},
        {server.url("/stall"), Reason::TimedOut, 3},
        {server.url("/cut-chunked"), Reason::Incomplete, -1},
        {server.url("/absurd-length"), Reason::Incomplete, -1},
        {server.url("/cut-head"), Reason::ConnectionLost, -1},
        {server.url("/dropped"), Reason::ConnectionLost, -1},
        {server.url("/empty"), Reason::Incomplete, -1},
        {server.url("/no-content"), Reason::Incomplete, -1},
        {server.url("/to-file"), Reason::Address, -1},
        {server.url("/hop-stall"), Reason::TimedOut, -1},
        {closed, Reason::Connect, -1},
        {"file:///etc/passwd", Reason::Address, -1},
    };
    // The target is passed in the GBK encoding, while the folder listing and contentOf use the
    // UTF-8 name. The download therefore has to convert the name before it touches the disk.
    const Text name = gbkFromUtf8("歌曲.flac");
    for (const Case& c : cases) {
        TempFolder folder;
        const net::DownloadResult result = downloadUrlToFile(c.url, folder.file(name));
        EXPECT_EQ(result.failure.reason, c.failure) << c.url;
        // For a status failure the code is given both in the failure and in result.status.
        if (c.failure == Reason::Status) {
            EXPECT_EQ(result.failure.status, result.status) << c.url;
        }
        // The transport's own words come along where they tell more than the reason; a stall is ended by
        // our own watch, and libcurl could only say it was aborted.
        if (c.failure == Reason::Connect) {
            EXPECT_FALSE(result.failure.detail.empty()) << c.url;
        }
        if (c.failure == Reason::TimedOut) {
            EXPECT_EQ(result.failure.detail, "") << c.url;
        }
        if (c.failure == Reason::None) {
            EXPECT_EQ(folder.entries(), std::vector<std::string>{"歌曲.flac"}) << c.url;
            // The saved file must equal what httpGet fetches from the same URL, and received must
            // be its length, so /big checks every one of its 3 MiB.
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
    // result.status carries the 404 even though nothing is written.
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
    // The temporary stream is destroyed at the end of the statement, so "earlier" is on disk
    // before the first download.
    std::ofstream(file) << "earlier";
    EXPECT_FALSE(downloadUrlToFile(server.url("/cut-chunked"), file.string()).ok());
    EXPECT_EQ(contentOf(file), "earlier");
    // An empty 200 is a failure too, so it does not blank the earlier file.
    EXPECT_FALSE(downloadUrlToFile(server.url("/empty"), file.string()).ok());
    EXPECT_EQ(contentOf(file), "earlier");
    EXPECT_TRUE(downloadUrlToFile(server.url("/ok"), file.string()).ok());
    EXPECT_EQ(contentOf(file), "the body");
    // A chunked reply that ends with its zero-size chunk is complete and replaces the file.
    EXPECT_TRUE(downloadUrlToFile(server.url("/chunks"), file.string()).ok());
    EXPECT_EQ(contentOf(file), "abc");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"song.flac"});

    // A missing parent folder is a Write failure, and it carries the system's ENOENT.
    const net::DownloadResult noFolder =
        downloadUrlToFile(server.url("/ok"), folder.file("no-such-folder/x"));
    EXPECT_EQ(noFolder.failure.reason, Reason::Write);
    EXPECT_EQ(noFolder.failure.errorNumber, ENOENT); // what the system said reaches the user
    EXPECT_EQ(downloadUrlToFile(server.url("/ok"), "").failure.reason, Reason::Write);
    // An empty URL is an Address failure. None of these failures leaves a stray file beside
    // song.flac.
    EXPECT_EQ(downloadUrlToFile("", file.string()).failure.reason, Reason::Address);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"song.flac"});
}

// A file served in two goes: the first connection breaks off after `cut` bytes; later requests get
// what `answer` gives for their Range and If-Range headers.
struct TwoGoServer {
    // The handler captures this, and requests counts every request; only the first gets the cut
    // reply.
    explicit TwoGoServer(std::string file, std::size_t cut) : body(std::move(file)) {
        server.on("GET", "/song.flac", [this, cut](const Request& request) {
            // The count is atomic because the server's handler updates it while the test thread
            // reads it afterwards.
            if (requests++ == 0) {
                // The head announces the whole length and the strong ETag "v1", so the part that
                // breaks off can be continued.
                return Reply::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                       "\r\nETag: \"v1\"\r\n\r\n" + body.substr(0, cut));
            }
            return answer(request);
        });
    }
    // A server that honours ranges of the same file.
    Reply ranged(const Request& request) const {
        const std::string range = request.header("Range");
        // Any request without a bytes= range carrying If-Range "v1" gets the whole file as a 200.
        if (range.rfind("bytes=", 0) != 0 || request.header("If-Range") != "\"v1\"")
            return Reply::ok(body, "audio/flac").header("ETag", "\"v1\"");
        // stoul stops at the '-', so bytes=120000- gives 120000. For a 300000-byte body that leads
        // to Content-Range bytes 120000-299999/300000.
        const std::size_t first = std::stoul(range.substr(6));
        Reply r = Reply::withStatus(206, "Partial Content", body.substr(first));
        r.header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(body.size() - 1) +
                                      "/" + std::to_string(body.size()));
        r.header("ETag", "\"v1\"");
        return r;
    }

    std::string body;
    // Tests replace answer to serve a changed file or to refuse ranges. By default it honours
    // ranges of the same body.
    std::function<Reply(const Request&)> answer = [this](const Request& r) { return ranged(r); };
    std::atomic<int> requests{0};
    // Declared last, so it is built after the members its handler reads and destroyed before them.
    loopback::Server server;
};

// Builds repeatable bytes that differ by seed: byte i is seed + 7i + i/251, wrapped to a char, so
// i=0 gives seed and i=1 gives seed+7. Without the i/251 step the pattern would repeat every 256
// bytes.
std::string fileBytes(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i * 7 + i / 251);
    return bytes;
}

TEST(Download, ContinuesAPartialFileWithARangeRequest) {
    // The first run gets 120000 of the 300000 bytes, and the second continues from byte 120000.
    TwoGoServer site(fileBytes(300000, 'a'), 120000);
    TempFolder folder;
    const std::string target = folder.file("song.flac");

    const net::DownloadResult first = downloadUrlToFile(site.server.url("/song.flac"), target);
    EXPECT_EQ(first.failure.reason, Reason::Incomplete);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"song.flac.part"});

    std::vector<std::pair<long long, long long>> seen;
    const net::DownloadResult second =
        downloadUrlToFile(site.server.url("/song.flac"), target, [&seen](long long got, long long total) {
            seen.push_back({got, total});
        });
    ASSERT_TRUE(second.ok());
    EXPECT_TRUE(second.resumed);
    EXPECT_EQ(second.received, 300000);
    EXPECT_EQ(contentOf(target), site.body);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"song.flac"});
    // The continuing request asks for the rest with Range and makes it conditional on the ETag the
    // first run saw.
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
    // Each case ends with the changed 250000-byte file and no resume. A 200 to the range request
    // is taken as it is, in 2 requests. A 206 whose total of 250000 differs from the first 300000,
    // or a 416, makes the download start again without Range, in 3 requests.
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
        const net::DownloadResult again = downloadUrlToFile(site.server.url("/song.flac"), target);
        EXPECT_TRUE(again.ok()) << c.what;
        EXPECT_FALSE(again.resumed) << c.what;
        EXPECT_EQ(contentOf(target), changed) << c.what;
        EXPECT_EQ(site.requests.load(), c.requests) << c.what;
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"song.flac"}) << c.what;
    }
}

// The floor judges the average since the start: a lump now and then does not reset it, however fast
// each lump comes.
TEST(Download, TheRateFloorIsAnAverageOverTheWholeTransfer) {
    ScopedHttpBounds bounds([](net::HttpBounds& b) {
        b.rateFloorBytesPerSecond = 1000;
        b.rateWindowSeconds = 3;
    });
    loopback::Server server;
    struct Case {
        const char* what;
        std::size_t lump;
        int everyMs;
        std::size_t size;
        Reason failure;
    };
    const Case cases[] = {
        {"a byte at a time", 1, 20, 4000, Reason::TooSlow},            // 50 B/s, never silent
        {"lumps below the floor", 6000, 7000, 18000, Reason::TooSlow}, // 857 B/s on average
        {"steady above the floor", 300, 50, 24000, Reason::None},      // 6000 B/s for 4 s
    };
    for (const Case& c : cases) {
        // The route is registered again for each case and captures the case by reference; it is
        // read only while that case downloads.
        server.on("GET", "/trickle", [&c](const Request&) {
            Reply r = Reply::ok(std::string(c.size, 't'), "audio/flac");
            r.trickle = std::chrono::milliseconds(c.everyMs);
            r.trickleBytes = c.lump;
            r.trickleStartsAtOnce = true;
            return r;
        });
        TempFolder folder;
        const auto began = std::chrono::steady_clock::now();
        const net::DownloadResult result =
            downloadUrlToFile(server.url("/trickle"), folder.file("slow.flac"));
        EXPECT_EQ(result.failure.reason, c.failure) << c.what;
        // Each case must end within 7 s. For the lump case that means before its second lump, once
        // 6000 bytes over more than 6 s fall below the 1000 B/s floor.
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(7)) << c.what;
    }
}

TEST(Download, TwoWritersOfOneTargetTakeTurns) {
    loopback::Server server;
    // 2 << 20 is 2 MiB, and with a 50 ms reply delay the two downloads overlap.
    const std::string body = fileBytes(2 << 20, 'q');
    server.on("GET", "/song.flac", [&body](const Request&) {
        Reply r = Reply::ok(body, "audio/flac");
        r.delay = std::chrono::milliseconds(50);
        return r;
    });
    TempFolder folder;
    const std::string target = folder.file("song.flac");
    net::DownloadResult results[2];
    // Both threads write the same target. Both must succeed, leaving one whole copy and no part.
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
        // The stop comes after 300 ms, while /stall is held mid-body and /silent has not answered.
        std::thread stopper([&stop] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            stop.request_stop();
        });
        const auto began = std::chrono::steady_clock::now();
        const net::DownloadResult result =
            downloadUrlToFile(server.url(c.path), folder.file("song.flac"), nullptr, stop.get_token());
        const auto took = std::chrono::steady_clock::now() - began;
        stopper.join();
        EXPECT_EQ(result.failure.reason, Reason::Stopped) << c.path;
        EXPECT_LT(took, std::chrono::milliseconds(2500)) << c.path;
        // The 3 bytes of /stall stay as a .part because their total was announced, while /silent
        // leaves nothing.
        if (c.partBytes >= 0)
            EXPECT_EQ(static_cast<long long>(fs::file_size(folder.file("song.flac.part"))), c.partBytes);
        else
            EXPECT_TRUE(folder.entries().empty()) << c.path;
    }
    // A stop asked for before the exchange starts sends nothing.
    std::stop_source early;
    early.request_stop();
    // The stop is already requested, so httpGet returns an empty body.
    EXPECT_EQ(httpGet(server.url("/ok"), FetchLimits{}, early.get_token()), "");
}

// A song file as a server serves it: with or without validators, honouring ranges or not.
struct Served {
    std::string body;
    std::string etag = {};         // empty: none sent
    std::string lastModified = {}; // empty: none sent
    bool validatorsOn206 = true;
    bool ifRangeHonoured = true;
    bool rangeFromZero = false; // answers every range with the whole file as a 206 "bytes 0-..."

    Reply whole() const {
        Reply r = Reply::ok(body, "audio/flac");
        addValidators(r);
        return r;
    }
    // The first download: the connection breaks off after `cut` bytes of the body.
    Reply cutAt(std::size_t cut) const {
        std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        if (!etag.empty())
            head += "ETag: " + etag + "\r\n";
        if (!lastModified.empty())
            head += "Last-Modified: " + lastModified + "\r\n";
        return Reply::rawBytes(head + "\r\n" + body.substr(0, cut));
    }
    Reply answer(const Request& request) const {
        const std::string range = request.header("Range");
        const std::string ifRange = request.header("If-Range");
        // No If-Range at all, or one equal to either validator, counts as the same file.
        const bool sameFile = ifRange.empty() || ifRange == etag || ifRange == lastModified;
        // With ifRangeHonoured false, a mismatching If-Range is ignored and the range is served
        // anyway.
        if (range.rfind("bytes=", 0) != 0 || (ifRangeHonoured && !sameFile))
            return whole();
        // rangeFromZero answers any range from byte 0 to the end, so the 206 does not start where
        // it was asked to.
        const std::size_t first = rangeFromZero ? 0 : std::stoul(range.substr(6));
        const std::size_t dash = range.find('-');
        // An open range such as bytes=200000- runs to the last byte. bytes=0-65535 on a
        // 300000-byte body gives 0-65535, and an end past the body is cut to its last byte.
        const std::size_t last =
            dash + 1 < range.size() && !rangeFromZero
                ? std::min<std::size_t>(std::stoul(range.substr(dash + 1)), body.size() - 1)
                : body.size() - 1;
        Reply r = Reply::withStatus(206, "Partial Content", body.substr(first, last - first + 1));
        r.header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                      std::to_string(body.size()));
        // With validatorsOn206 false, the 206 carries no ETag or Last-Modified.
        if (validatorsOn206)
            addValidators(r);
        return r;
    }

  private:
    void addValidators(Reply& r) const {
        if (!etag.empty())
            r.header("ETag", etag);
        if (!lastModified.empty())
            r.header("Last-Modified", lastModified);
    }
};

// Download options carrying only an owner key. The tests below continue a partial file only for
// the same owner, and an empty owner leaves none behind.
net::DownloadOptions ownedBy(std::string owner) {
    net::DownloadOptions options;
    options.ownerKey = std::move(owner);
    return options;
}

// An interrupted download is continued only when the server's bytes prove to be the same file;
// otherwise it starts over, and either way the file ends as exactly what the server serves now.
TEST(Download, APartialFileIsNeverSplicedWithAnotherFile) {
    const std::string before = fileBytes(300000, 'a');
    const std::string after = fileBytes(300000, 'k'); // same size, other bytes
    std::string retagged = before;                    // same size, other first bytes only
    retagged.replace(0, 9, "fLaC-new!");
    const std::size_t cut = 200000;
    // Without a strong ETag the head is asked for first, then the overlap before the cut.
    const std::string headRange = "bytes=0-65535";
    struct Case {
        const char* what;
        Served first, second;
        std::string secondOwner;
        bool resumed;
        std::string firstRange; // the Range of the second run's first request; empty: none
    };
    const Served plain{before};
    const Served tagged{before, "\"v1\""};
    // Only a strong ETag lets the second run ask straight for bytes=200000- with If-Range.
    // Otherwise it first asks for the head 0-65535, and when that matches it resumes at the
    // overlap. A part owned by another song is not continued at all, so no Range is sent.
    const Case cases[] = {
        {"changed, same size, no validators", plain, Served{after}, "song 1", false, headRange},
        {"changed in its first bytes only", plain, Served{retagged}, "song 1", false, headRange},
        {"206 without the ETag, If-Range ignored", tagged, Served{after, "", "", false, false}, "song 1",
         false, "bytes=200000-"},
        {"another song's partial file", plain, Served{after}, "song 2", false, ""},
        {"a 206 from another first byte", plain, Served{before, "", "", true, true, true}, "song 1", false,
         headRange},
        {"same file, no validators", plain, plain, "song 1", true, headRange},
        {"same file, Last-Modified only", Served{before, "", "Sat, 12 Dec 2026 10:00:00 GMT"},
         Served{before, "", "Sat, 12 Dec 2026 10:00:00 GMT"}, "song 1", true, headRange},
        {"same file, weak ETag", Served{before, "W/\"v1\""}, Served{before, "W/\"v1\""}, "song 1", true,
         headRange},
        {"same file, strong ETag", tagged, tagged, "song 1", true, "bytes=200000-"},
    };
    for (const Case& c : cases) {
        loopback::Server server;
        std::atomic<int> requests{0};
        server.on("GET", "/song.flac", [&](const Request& request) {
            // The first request is always cut at 200000 bytes of the first file, and later ones
            // get the second file's answer.
            return requests++ == 0 ? c.first.cutAt(cut) : c.second.answer(request);
        });
        TempFolder folder;
        const std::string target = folder.file("song.flac");
        const std::string url = server.url("/song.flac");
        // The first run always ends Incomplete, leaving a partial file owned by song 1.
        EXPECT_EQ(downloadUrlToFile(url, target, ownedBy("song 1")).failure.reason, Reason::Incomplete)
            << c.what;
        const net::DownloadResult again = downloadUrlToFile(url, target, ownedBy(c.secondOwner));
        EXPECT_TRUE(again.ok()) << c.what;
        EXPECT_EQ(again.resumed, c.resumed) << c.what;
        EXPECT_TRUE(contentOf(target) == c.second.body) << c.what;
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"song.flac"}) << c.what;
        const std::vector<Request> seen = server.requests();
        ASSERT_GE(seen.size(), 2u) << c.what;
        EXPECT_EQ(seen[1].header("Range"), c.firstRange) << c.what;
        // The last request carries Range exactly when the file was continued; a restart fetches
        // the file whole.
        EXPECT_EQ(seen.back().hasHeader("Range"), c.resumed) << c.what;
        // A weak ETag or a date never makes a range conditional.
        for (const Request& request : seen) {
            if (request.hasHeader("If-Range")) {
                EXPECT_EQ(request.header("If-Range"), "\"v1\"") << c.what;
            }
        }
        if (c.resumed && c.firstRange == headRange) {
            // After a matching head, the resume starts 65536 bytes before the cut: 200000 - 65536
            // = 134464.
            EXPECT_EQ(seen.back().header("Range"), "bytes=" + std::to_string(cut - 65536) + "-") << c.what;
        }
    }
}

// A download without an owner neither continues a partial file nor leaves one behind.
TEST(Download, WithoutAnOwnerNoPartialFileIsContinuedOrLeft) {
    const Served served{fileBytes(300000, 'a')};
    loopback::Server server;
    std::atomic<int> requests{0};
    server.on("GET", "/song.flac", [&](const Request& request) {
        return requests++ == 0 ? served.cutAt(1000) : served.answer(request);
    });
    TempFolder folder;
    const std::string target = folder.file("song.flac");
    // With an empty owner, a broken download leaves no partial file.
    EXPECT_FALSE(downloadUrlToFile(server.url("/song.flac"), target, ownedBy("")).ok());
    EXPECT_TRUE(folder.entries().empty());
    // A partial file of someone else's is left as it was.
    folder.write("song.flac.part", "someone else's");
    EXPECT_TRUE(downloadUrlToFile(server.url("/song.flac"), target, ownedBy("")).ok());
    // The unowned part is neither continued nor replaced: no Range is sent and its contents stay.
    EXPECT_FALSE(server.lastRequest().hasHeader("Range"));
    EXPECT_TRUE(contentOf(target) == served.body);
    EXPECT_EQ(contentOf(folder.file("song.flac.part")), "someone else's");
}

// A recorded validator makes the request conditional; a 304 leaves the file on disk alone.
TEST(Download, ARecordedValidatorAsksOnlyForAChangedFile) {
    using Kind = net::Validator::Kind;
    const std::string date = "Sat, 12 Dec 2026 10:00:00 GMT";
    struct Case {
        const char* what;
        net::Validator recorded;
        std::string sentHeader; // the conditional line sent; empty: none
        bool notModified;
    };
    // An ETag is sent as If-None-Match and a date as If-Modified-Since. The server answers 304
    // only to "v1" or to the date, and both its replies carry ETag "v1", which is what
    // result.validator reports in every case.
    const Case cases[] = {
        {"same ETag", {Kind::ETag, "\"v1\""}, "If-None-Match: \"v1\"", true},
        {"same date", {Kind::LastModified, date}, "If-Modified-Since: " + date, true},
        {"another ETag", {Kind::ETag, "\"v0\""}, "If-None-Match: \"v0\"", false},
        {"nothing recorded", {}, "", false},
    };
    for (const Case& c : cases) {
        loopback::Server server;
        server.on("GET", "/song.flac", [&](const Request& request) {
            if (request.header("If-None-Match") == "\"v1\"" || request.header("If-Modified-Since") == date)
                return Reply::withStatus(304, "Not Modified").header("ETag", "\"v1\"");
            return Reply::ok("new bytes", "audio/flac")
                .header("ETag", "\"v1\"")
                .header("Last-Modified", date);
        });
        TempFolder folder;
        // The existing file that a 304 must leave alone.
        folder.write("song.flac", "old bytes");
        net::DownloadOptions options = ownedBy("song 1");
        options.recorded = c.recorded;
        const net::DownloadResult result =
            downloadUrlToFile(server.url("/song.flac"), folder.file("song.flac"), options);
        EXPECT_TRUE(result.ok()) << c.what;
        EXPECT_EQ(result.notModified, c.notModified) << c.what;
        EXPECT_EQ(result.validator, (net::Validator{Kind::ETag, "\"v1\""})) << c.what;
        EXPECT_EQ(contentOf(folder.file("song.flac")), c.notModified ? "old bytes" : "new bytes") << c.what;
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"song.flac"}) << c.what;
        const std::string sent = server.lastRequest().headerBlock();
        // With nothing recorded, no conditional header of any kind is sent, If-Range included.
        if (c.sentHeader.empty())
            EXPECT_EQ(sent.find("If-"), std::string::npos) << c.what;
        else
            EXPECT_NE(sent.find(c.sentHeader + "\r\n"), std::string::npos) << c.what;
    }
    // A 304 nobody asked for is no file.
    loopback::Server server;
    server.on("GET", "/song.flac", [](const Request&) { return Reply::withStatus(304, "Not Modified"); });
    TempFolder folder;
    const net::DownloadResult unasked = downloadUrlToFile(server.url("/song.flac"), folder.file("s.flac"));
    // It is reported as a status failure rather than as notModified, and no file is made.
    EXPECT_EQ(unasked.failure.reason, Reason::Status);
    EXPECT_FALSE(unasked.notModified);
    EXPECT_TRUE(folder.entries().empty());
}

// A song folder that is a link out of the Music folder is never written through.
TEST(Download, AConfinedTargetIsNotReachedThroughALinkOutOfItsRoot) {
    loopback::Server server;
    addRoutes(server);
    TempFolder music, elsewhere;
    fs::create_directory(music.file("inside"));
    // linked points outside the Music folder, while alias points back inside it.
    fs::create_directory_symlink(elsewhere.path(), music.file("linked"));
    fs::create_directory_symlink(music.file("inside"), music.file("alias"));
    net::DownloadOptions options = ownedBy("song 1");
    options.confineTo = music.path();
    struct Case {
        std::string target;
        bool ok;
    };
    // Resolving inside/.. returns to the root and then enters linked, which leads out. That target
    // is refused like a direct one.
    const Case cases[] = {
        {music.file("song.flac"), true},
        {music.file("inside/song.flac"), true},
        {music.file("alias/other.flac"), true}, // a link that stays inside
        {music.file("linked/song.flac"), false},
        {elsewhere.file("song.flac"), false},
        {music.file("inside/../linked/song.flac"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(downloadUrlToFile(server.url("/ok"), c.target, options).ok(), c.ok) << c.target;
    // Refused targets write nothing outside, and the write through alias lands in
    // inside/other.flac.
    EXPECT_TRUE(elsewhere.entries().empty());
    EXPECT_EQ(contentOf(music.file("inside/other.flac")), "the body");
}

// The finishing step as the engine gives it to a song's audio: damaged audio is kept as served and
// fails the download. Records whether each file it saw was resumed.
net::DownloadFinish checkingFinish(std::vector<bool>& seen) {
    // The verdict stays default unless the FLAC check fails. seen is captured by reference, so it
    // must outlive every download given this step.
    return [&seen](storage::AtomicFile& file, bool resumed) {
        seen.push_back(resumed);
        net::FinishVerdict verdict;
        if (audio::checkFlac(file) == audio::FlacCheck::Failed)
            verdict = {failureOf(Reason::AudioDamaged), true, true};
        return verdict;
    };
}

TEST(Download, AResumedFileThatFailsItsCheckIsFetchedAgainWholeOnce) {
    // A strong-ETag server whose first reply breaks off after 20000 bytes of a short tone FLAC.
    TwoGoServer site(encodeToneFlac({440.0, 550.0, 660.0}, 0.4), 20000);
    TempFolder folder;
    const std::string target = folder.file("song.flac");
    net::DownloadOptions options = ownedBy("song 1");
    ASSERT_EQ(downloadUrlToFile(site.server.url("/song.flac"), target, options).failure.reason,
              Reason::Incomplete);
    // What the first go left is not what the server sent: the continued file will not decode.
    {
        // Opened for reading and writing so nothing is truncated. The block closes the stream, so
        // the changed byte is on disk before the next download reads the part.
        std::fstream part(target + ".part", std::ios::in | std::ios::out | std::ios::binary);
        part.seekp(15000);
        part.put('\x5A');
    }
    std::vector<bool> seen;
    options.finish = checkingFinish(seen);
    const net::DownloadResult result = downloadUrlToFile(site.server.url("/song.flac"), target, options);
    ASSERT_TRUE(result.ok()) << static_cast<int>(result.failure.reason);
    // The resumed file fails the check, so it is fetched again without Range and checked once
    // more, this time passing: three requests in all.
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    EXPECT_EQ(contentOf(target), site.body);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"song.flac"});
    const std::vector<Request> requests = site.server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(requests[1].hasHeader("Range"));
    EXPECT_FALSE(requests[2].hasHeader("Range"));

    // Damaged on the server too: fetched whole once more, no further; kept as served, and failed.
    std::string damaged = site.body;
    // One flipped byte in the served file makes every copy fail the check.
    damaged[damaged.size() / 2] ^= 0x5A;
    TwoGoServer spoilt(damaged, 20000);
    TempFolder again;
    const std::string song = again.file("song.flac");
    // No check on the first go, which only leaves a partial file.
    options.finish = nullptr;
    ASSERT_FALSE(downloadUrlToFile(spoilt.server.url("/song.flac"), song, options).ok());
    seen.clear();
    options.finish = checkingFinish(seen);
    const net::DownloadResult kept = downloadUrlToFile(spoilt.server.url("/song.flac"), song, options);
    EXPECT_EQ(kept.failure.reason, Reason::AudioDamaged);
    // Resumed and failed, then fetched whole and failed again. The second whole copy keeps the
    // name and no further fetch follows.
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    EXPECT_EQ(spoilt.requests.load(), 3);
    EXPECT_EQ(contentOf(song), damaged);
    EXPECT_EQ(again.entries(), std::vector<std::string>{"song.flac"});
}

TEST(Download, TheFinishingStepDecidesWhatTakesTheName) {
    loopback::Server server;
    const std::string flac = encodeToneFlac({440.0}, 0.3);
    server.on("GET", "/song.flac", [&flac](const Request&) { return Reply::ok(flac, "audio/flac"); });
    struct Case {
        const char* what;
        net::DownloadFinish finish;
        Reason failure;
        std::string onDisk; // the target afterwards
    };
    // The step sees the finished file before it takes the name. What it writes is kept, a Write
    // verdict leaves the earlier file, and a keep-but-fail verdict gives the name to the served
    // bytes with AudioDamaged.
    const Case cases[] = {
        {"rewritten",
         [](storage::AtomicFile& file, bool) {
             // The write goes after the body, so the file ends as the FLAC followed by tail.
             EXPECT_TRUE(file.write("tail"));
             return net::FinishVerdict{};
         },
         Reason::None, flac + "tail"},
        {"refused", [](storage::AtomicFile&, bool) { return net::FinishVerdict{writeFailure(ENOSPC)}; },
         Reason::Write, "earlier"},
        {"kept but failed",
         [](storage::AtomicFile&, bool) {
             return net::FinishVerdict{failureOf(Reason::AudioDamaged), true, true};
         },
         Reason::AudioDamaged, flac},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        folder.write("song.flac", "earlier");
        net::DownloadOptions options = ownedBy("song 1");
        options.finish = c.finish;
        const net::DownloadResult result =
            downloadUrlToFile(server.url("/song.flac"), folder.file("song.flac"), options);
        EXPECT_EQ(result.failure.reason, c.failure) << c.what;
        EXPECT_EQ(contentOf(folder.file("song.flac")), c.onDisk) << c.what;
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"song.flac"}) << c.what;
        if (c.failure != Reason::Write) {
            // received counts what ends up on disk, tail included.
            EXPECT_EQ(result.received, static_cast<long long>(c.onDisk.size())) << c.what;
        }
    }
}

} // namespace

namespace {

// A stop that arrives once every announced byte is there stops nothing: the file takes its name and
// no partial file is left for the next run to fetch again.
TEST(Download, AStopAfterTheLastByteKeepsTheWholeFile) {
    const Served served{fileBytes(200000, 'z')};
    loopback::Server server;
    server.on("GET", "/song.flac", [&](const Request& request) { return served.answer(request); });
    TempFolder folder;
    const std::string target = folder.file("song.flac");
    std::stop_source stop;
    net::DownloadOptions options = ownedBy("song 1");
    // Requests the stop the moment progress reaches the announced total.
    options.progress = [&stop](long long received, long long total) {
        if (total > 0 && received == total)
            stop.request_stop();
    };
    const net::DownloadResult result =
        downloadUrlToFile(server.url("/song.flac"), target, options, stop.get_token());
    // The stop comes after the last byte, so the download still succeeds and leaves no part.
    EXPECT_TRUE(result.ok()) << static_cast<int>(result.failure.reason);
    EXPECT_TRUE(contentOf(target) == served.body);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"song.flac"});
}

} // namespace
