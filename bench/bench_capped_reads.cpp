// Peak memory of a capped read through a whole program path: the start-up notice, Krastel's scan of a
// page, or song-link replies (one, or eight at once on eight threads, each read with the query's 4 MiB
// cap), served MIB mebibytes by an in-process loopback server. Prints the resident memory before the
// read and at its peak, so the cost of a read can be held against its cap.
// Usage: bench_capped_reads notice|page|songlink|songlink8 MIB

#include "fixtures/loopback_server.h"
#include "krastel/engine/scan_page.h"
#include "net/http_transport.h"
#include "net/inet_request.h"
#include "net/web_request.h"
#include "notice/remote_notice.h"
#include "text/codepage.h"
#include "text/escapes.h"
#include "text/json_document.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

long statusKib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::string(field).size());
    return -1;
}

// 64 KiB of a song list page: links on lines of their own.
std::string pageChunk() {
    std::string chunk;
    for (int i = 0; chunk.size() < 65536 - 64; ++i)
        chunk +=
            "<li><a href=\"/song/" + std::to_string(1000 + i % 9000) + "\" target=\"_blank\">x</a></li>\n";
    chunk.resize(65536, ' ');
    return chunk;
}

// 64 KiB of a song-link reply that never ends: escaped names, as the service writes them.
std::string songLinkChunk() {
    std::string chunk = "{\"data\":{\"songList\":[";
    while (chunk.size() < 65536 - 64)
        chunk += "{\"songName\":\"\\u591c\\u66f2\",\"songLink\":\"http://x/1.mp3\"},";
    chunk.resize(65536, ' ');
    return chunk;
}

// The song-link query's read: a POST whose reply is cut at 4 MiB, read in the lossless code page, its
// escapes decoded and the result parsed as JSON, as the query does.
long long readSongLink(const std::string& url) {
    WebRequestOptions options;
    options.method = 1;
    options.postData = "songIds=1";
    options.replyLimitBytes = 4u << 20;
    options.codePage = codepage::kGb18030;
    const Text reply = webRequest(url, options);
    JsonDocument document;
    document.parse(unicodeUnescape(reply, codepage::kGb18030), codepage::kGb18030);
    return static_cast<long long>(reply.size());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const std::string mode = argv[1];
    const std::size_t mebibytes = std::strtoull(argv[2], nullptr, 10);
    net::initHttp();
    loopback::Server server;
    server.on("GET", "/big", [mebibytes](const loopback::Request&) {
        loopback::Reply reply = loopback::Reply::ok(pageChunk());
        reply.repeat = mebibytes * 16;
        return reply;
    });
    server.on("POST", "/songlink", [mebibytes](const loopback::Request&) {
        loopback::Reply reply = loopback::Reply::ok(songLinkChunk(), "text/html; charset=utf-8");
        reply.repeat = mebibytes * 16;
        return reply;
    });
    const long baseline = statusKib("VmRSS:");
    long long result = 0;
    if (mode == "notice") {
        result = static_cast<long long>(readRemoteNoticeAt(server.url("/big"), velmoraMarkers()).data.size());
    } else if (mode == "page") {
        result = findSongLinks(asText(inetRequest(server.url("/big")))).count;
    } else if (mode == "songlink") {
        result = readSongLink(server.url("/songlink"));
    } else if (mode == "songlink8") {
        std::vector<long long> sizes(8, 0);
        {
            std::vector<std::jthread> readers;
            for (long long& size : sizes)
                readers.emplace_back([&size, &server] { size = readSongLink(server.url("/songlink")); });
        }
        for (const long long size : sizes)
            result += size;
    } else {
        return 2;
    }
    const long peak = statusKib("VmHWM:");
    std::printf("mode=%s served_mib=%zu result=%lld baseline_kib=%ld peak_kib=%ld above_mib=%ld\n",
                mode.c_str(), mebibytes, result, baseline, peak, (peak - baseline) / 1024);
    return 0;
}
