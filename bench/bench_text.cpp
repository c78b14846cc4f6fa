// Benchmarks of the link extractor's regular-expression scan and of the song-link reply reading.
// "bench_text --write-page=FILE" writes the generated song page, for the comparison with grep.
#include "text/codepages.h"
#include "text/json_document.h"
#include "text/regex_matcher.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Group 1 of the pattern holds the song id's digits, which the scan below reads back through
// subMatchText(i, 1).
const char* const kLinkPattern = "<a href=\"/song/(\\d+)\" target=.*";
// 2u << 20 is 2 MiB, 2,097,152 bytes, the size the page is padded towards.
constexpr std::size_t kPageBytes = 2u << 20;
constexpr int kPageLinks = 20000;

// A 2 MiB song list page with 20,000 song links among other markup, the same on every run.
std::string makeSongPage() {
    // A fixed seed makes every run, and every file written by --write-page, hold the same bytes.
    std::uint32_t seed = 12345;
    // Each call steps the seed and drops its low 8 bits, giving a value in 0 to 999,999; song ids
    // built from it thus run from 100000 to 1099999.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % 1000000u;
    };
    const std::string name = gbkFromUtf8("歌曲");
    const std::string artist = gbkFromUtf8("歌手");
    std::string page =
        "<!DOCTYPE html>\n<html><head><meta charset=\"gbk\"><title>list</title></head><body>\n";
    page.reserve(kPageBytes + 256);
    for (int i = 0; i < kPageLinks; ++i) {
        const std::string id = std::to_string(100000 + next());
        // Before each song link comes one of four other kinds of markup in turn; the album anchor
        // also carries target="_blank" but its href starts /album/, so it must not count as a
        // match.
        switch (i % 4) {
        case 0:
            page += "<div class=\"song-item\"><span class=\"index\">" + std::to_string(i) + "</span>\n";
            break;
        case 1:
            page += "<span class=\"author\"><a href=\"/artist/" + std::to_string(next()) + "\">" + artist +
                    "</a></span>\n";
            break;
        case 2:
            page += "<a href=\"/album/" + std::to_string(next()) + "\" target=\"_blank\">album</a>\n";
            break;
        default:
            page += "<li class=\"row\"><em>" + std::to_string(next()) + "</em></li>\n";
            break;
        }
        page += "<a href=\"/song/" + id + "\" target=\"_blank\">" + name + std::to_string(i) + "</a>\n";
        // Spread the rest of the 2 MiB evenly as plain markup.
        const std::size_t due = kPageBytes * static_cast<std::size_t>(i + 1) / kPageLinks;
        // The 20-byte margin keeps due - page.size() - 20 from wrapping round as an unsigned value
        // and skips fillers too small to matter.
        if (page.size() + 20 < due) {
            page += "<p class=\"desc\">" + std::string(due - page.size() - 20, 'x') + "</p>\n";
        }
    }
    page += "</body></html>\n";
    return page;
}

const std::string& songPage() {
    // Built once on first use and shared by the benchmark and --write-page.
    static const std::string page = makeSongPage();
    return page;
}

void LinkPatternOver2MiBPage(benchmark::State& state) {
    const std::string& page = songPage();
    std::size_t digits = 0;
    for (auto _ : state) {
        // A fresh matcher each iteration, so every search starts from nothing.
        RegexMatcher matcher;
        matcher.search(kLinkPattern, page);
        const int count = matcher.matchCount();
        // Matches are numbered from 1; summing the digit lengths makes the loop read every
        // submatch.
        for (int i = 1; i <= count; ++i) {
            digits += matcher.subMatchText(i, 1).size();
        }
        // A wrong count stops the benchmark with an error instead of timing a broken scan.
        if (count != kPageLinks) {
            state.SkipWithError("wrong number of links");
            break;
        }
    }
    benchmark::DoNotOptimize(digits);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}
BENCHMARK(LinkPatternOver2MiBPage)->Unit(benchmark::kMillisecond);

// A song-link reply of about 2 KB as the song-link query reads it: escapes decoded, code page 936.
std::string makeReply() {
    std::string filler;
    // 24 members of 40 letters each, 'a' to 'x', pad the reply to about 2 KB; being ASCII they
    // need no conversion.
    for (int i = 0; i < 24; ++i) {
        filler += ",\"extra" + std::to_string(i) + "\":\"" +
                  std::string(40, static_cast<char>('a' + i % 26)) + "\"";
    }
    return gbkFromUtf8(
               "{\"errorCode\":22000,\"data\":{\"xcode\":\"d41d8cd98f00b204e9800998ecf8427e\","
               "\"songList\":[{\"queryId\":\"877578\",\"songId\":877578,\"songName\":\"海阔天空\","
               "\"artistId\":\"1100\",\"artistName\":\"乐队\",\"albumId\":197864,\"albumName\":\"乐与怒\","
               "\"songPicSmall\":\"http://music.example.invalid/pic/877578_s.jpg\","
               "\"songLink\":\"http://file.example.invalid/data2/music/877578/877578.flac?xcode=1\","
               "\"lrcLink\":\"/data2/lrc/877578/877578.lrc\",\"format\":\"flac\",\"rate\":887,"
               "\"size\":34001234,\"time\":326,\"linkinfo\":null") +
           filler + "}]}}";
}

void SongLinkReplyParseAndRead(benchmark::State& state) {
    const std::string reply = makeReply();
    std::size_t bytes = 0;
    for (auto _ : state) {
        JsonDocument doc;
        // Each iteration parses the whole reply, then reads the four fields the query uses.
        doc.parse(reply);
        bytes += doc.getText("data.songList[0].songName").size();
        bytes += doc.getText("data.songList[0].artistName").size();
        bytes += doc.getText("data.songList[0].songLink").size();
        bytes += doc.getText("data.songList[0].lrcLink").size();
    }
    benchmark::DoNotOptimize(bytes);
    state.SetLabel(std::to_string(reply.size()) + " bytes");
}
BENCHMARK(SongLinkReplyParseAndRead)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    const char* const flag = "--write-page=";
    for (int i = 1; i < argc; ++i) {
        // The flag is handled before benchmark::Initialize, so it never reaches the library's
        // check for unknown arguments; the exit code reports whether the write succeeded.
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) {
            std::ofstream out(argv[i] + std::strlen(flag), std::ios::binary);
            out << songPage();
            return out ? 0 : 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    // Any argument left over after Initialize ends the run with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
