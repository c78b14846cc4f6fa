// A music service for the batch benchmark, in its own process so that its memory does not count
// against the program's: N songs of a given size, bodies generated as they are sent.
// Usage: velmora_bench_service <songs> <bytes per song> [lyrics bytes]; prints its host:port, serves
// until stdin closes. Without lyrics bytes each song's lyrics are one short line. The audio carries an
// ETag and is answered 304 when it is asked for with it.

#include "fixtures/loopback_server.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    const int songs = std::atoi(argv[1]);
    const std::size_t bytes = std::strtoull(argv[2], nullptr, 10);
    const std::size_t lyricsBytes = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 0;
    constexpr std::size_t kChunk = 64 * 1024;
    const std::string chunk = [] {
        std::string text(kChunk, '\0');
        for (std::size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char>((i * 131 + 7) & 0xFF);
        return text;
    }();

    loopback::Server server;
    const std::string base = "http://" + server.hostPort();
    server.on("POST", "/data/music/songlink", [&](const loopback::Request& request) {
        const auto at = request.body.find("songIds=");
        const int number = at == std::string::npos ? 0 : std::atoi(request.body.c_str() + at + 8);
        if (number < 1 || number > songs)
            return loopback::Reply::ok("{\"data\":{\"songList\":[]}}");
        const std::string n = std::to_string(number);
        return loopback::Reply::ok("{\"errorCode\":22000,\"data\":{\"songList\":[{\"songName\":\"song " + n +
                                   "\",\"artistName\":\"\\u6b4c\\u624b\",\"songLink\":\"" + base + "/audio/" +
                                   n + ".flac\",\"lrcLink\":\"" + base + "/lrc/" + n + ".lrc\"}]}}");
    });
    server.fallback([&](const loopback::Request& request) {
        const std::string path = request.path();
        if (path.rfind("/lrc/", 0) == 0) {
            const std::string line = "[00:00.00]%E6%AD%8C%E8%AF%8D\r\n";
            loopback::Reply reply = loopback::Reply::ok(line, "text/plain");
            reply.repeat = std::max<std::size_t>(1, lyricsBytes / line.size());
            return reply;
        }
        if (path.rfind("/audio/", 0) != 0)
            return loopback::Reply::withStatus(404, "Not Found");
        // Every song's audio keeps one tag: a second run of the batch is answered 304 throughout.
        const std::string tag = "\"" + path.substr(7) + "-" + std::to_string(bytes) + "\"";
        if (request.header("If-None-Match") == tag) {
            loopback::Reply unchanged = loopback::Reply::withStatus(304, "Not Modified");
            unchanged.header("ETag", tag);
            return unchanged;
        }
        // Whole chunks, or the beginning of one for a song smaller than a chunk.
        loopback::Reply reply =
            loopback::Reply::ok(bytes < kChunk ? chunk.substr(0, bytes) : chunk, "audio/flac");
        reply.repeat = std::max<std::size_t>(1, bytes / kChunk);
        reply.header("ETag", tag);
        return reply;
    });
    std::cout << server.hostPort() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
