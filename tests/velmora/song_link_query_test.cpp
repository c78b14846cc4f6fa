#include "fixtures/http_bounds.h"
#include "text/codepages.h"
#include "velmora/engine/song_link_query.h"
#include "velmora/fake_music_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

Text gbk(const std::string& utf8) {
    return gbkFromUtf8(utf8);
}

const std::string kTail =
    "&hq=&type=flac&rate=&pt=0&flag=-1&s2p=-1&prerate=-1&bwt=-1&dur=-1&bat=-1&bp=-1&pos=-1&auto=-1";

TEST(SongLinkQuery, PostsTheFormForTheSongNumber) {
    FakeMusicService& service = FakeMusicService::instance();
    service.reset();
    service.addSong(123, {.name = "晴天", .artist = "周杰伦", .audio = "audio"});

    for (const int number : {123, 0, -5, 2147483647}) {
        const SongLink song = songLinkQuery(number);
        const auto requests = service.songLinkRequests();
        ASSERT_FALSE(requests.empty());
        const loopback::Request& sent = requests.back();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.target, "/data/music/songlink");
        EXPECT_EQ(sent.body, "songIds=" + std::to_string(number) + kTail);
        EXPECT_EQ(sent.header("Content-Type"), "application/x-www-form-urlencoded");
        if (number == 123) {
            EXPECT_EQ(song.songName, gbk("晴天"));
            EXPECT_EQ(song.artistName, gbk("周杰伦"));
            EXPECT_EQ(song.songLink, "http://" + service.hostPort() + "/audio/123.flac");
            EXPECT_EQ(song.lrcLink, "http://" + service.hostPort() + "/lrc/123.lrc");
        } else {
            // The service knows no such song: an empty song list gives four empty values.
            EXPECT_EQ(song.songName, "");
            EXPECT_EQ(song.songLink, "");
        }
    }
    EXPECT_EQ(songLinkRequestText(123), "songIds=123" + kTail);
}

TEST(SongLinkQuery, ReadsTheFirstSongOfTheReply) {
    const struct {
        std::string reply;
        std::string name, artist, link, lrc; // UTF-8
    } cases[] = {
        {R"({"data":{"songList":[{"songName":"A","artistName":"B","songLink":"http:\/\/h\/1.flac","lrcLink":"http:\/\/h\/1.lrc"},)"
         R"({"songName":"C","artistName":"D","songLink":"x","lrcLink":"y"}]}})",
         "A", "B", "http://h/1.flac", "http://h/1.lrc"},
        {R"({"data":{"songList":[{"songName":"A","songLink":"http://h/1.flac"}]}})", "A", "",
         "http://h/1.flac", ""},
        {R"({"data":{"songList":[{"songName":"\u4e2d\u6587","artistName":"\u5468","songLink":"l"}]}})",
         "中文", "周", "l", ""},
        // Names holding a quote or a backslash: unescaping breaks the JSON, the raw reply still reads.
        {R"({"data":{"songList":[{"songName":"say \"hi\"","artistName":"a\\b","songLink":"l"}]}})",
         "say \"hi\"", "a\\b", "l", ""},
        {R"({"data":{"songList":[]}})", "", "", "", ""},
        {R"({"data":{}})", "", "", "", ""},
        {"<html>busy</html>", "", "", "", ""},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        const SongLink song = songLinkFromReply(c.reply);
        EXPECT_EQ(song.songName, gbk(c.name)) << c.reply;
        EXPECT_EQ(song.artistName, gbk(c.artist)) << c.reply;
        EXPECT_EQ(song.songLink, gbk(c.link)) << c.reply;
        EXPECT_EQ(song.lrcLink, gbk(c.lrc)) << c.reply;
    }
}

TEST(SongLinkQuery, NamesKeepEveryCharacter) {
    const struct {
        std::string reply;
        std::string name, artist; // UTF-8
    } cases[] = {
        {R"({"data":{"songList":[{"songName":"\uc548\ub155 \ud83c\udfb5","artistName":"\ud842\udfb7\u20ac","songLink":"l"}]}})",
         "안녕 🎵", "𠮷€"},
        // Unescaping breaks this JSON: the raw reply, read by the JSON parser itself, keeps them too.
        {R"({"data":{"songList":[{"songName":"\"\uc548\"","artistName":"\ud83c\udfb5\\","songLink":"l"}]}})",
         "\"안\"", "🎵\\"},
    };
    for (const auto& c : cases) {
        const SongLink song = songLinkFromReply(c.reply);
        EXPECT_EQ(gb18030ToUtf8(song.songName), c.name) << c.reply;
        EXPECT_EQ(gb18030ToUtf8(song.artistName), c.artist) << c.reply;
        EXPECT_EQ(song.songLink, "l");
    }
    // What code page 936 holds keeps its bytes, the euro sign its 0x80.
    EXPECT_EQ(songLinkFromReply(R"({"data":{"songList":[{"songName":"\u4e2d\u20ac"}]}})").songName,
              "\xD6\xD0\x80");
}

// Why a song cannot be had: the transport's own reason for a reply that never arrived whole, the
// status of an error reply that names no song, and "no JSON" for a reply that did arrive but is not
// one. A name is its whole JSON string.
TEST(SongLinkQuery, SaysWhyASongCannotBeHad) {
    FakeMusicService& service = FakeMusicService::instance();
    service.reset();
    service.addSong(1, {.rawReply = "<html>busy</html>"});
    service.addSong(2, {.rawHttp = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"}); // cut in its head
    service.addSong(5, {.rawHttp = "HTTP/1.1 503 Busy\r\nContent-Length: 4\r\n\r\nbusy"});
    service.addSong(3,
                    {.rawReply = R"({"data":{"songList":[{"songName":"a\",\"b\u0000c","songLink":"x"}]}})"});
    const struct {
        int number;
        Reason failure;
        long status;
    } cases[] = {
        {1, Reason::UnreadableReply, 0},
        {2, Reason::ConnectionLost, 0},
        {4, Reason::NoSuchSong, 0},
        {5, Reason::Status, 503},
    };
    for (const auto& c : cases) {
        const SongLink song = songLinkQuery(c.number);
        EXPECT_EQ(song.songLink, "") << c.number;
        EXPECT_EQ(song.failure.reason, c.failure) << c.number;
        EXPECT_EQ(song.failure.status, c.status) << c.number;
    }
    const SongLink named = songLinkQuery(3);
    EXPECT_EQ(named.songName, "a\",\"bc");
    EXPECT_FALSE(named.failure.failed());
}

// The reply's own terms decide how it reads and why it failed: JSON without a charset is UTF-8 when it
// is valid UTF-8, a reply past the query's limit is too large, and a silent server is given up after
// the programs' one silence bound (60 s; shrunk here), with no libcurl words about an abort.
TEST(SongLinkQuery, RepliesAreReadAndRefusedOnTheirOwnTerms) {
    FakeMusicService& service = FakeMusicService::instance();
    service.reset();
    const ScopedHttpBounds bounds([](net::HttpBounds& b) {
        b.stallTimeoutMs = 300;
        b.rateFloorBytesPerSecond = 0;
    });
    const std::string json = R"({"data":{"songList":[{"songName":"夜曲练习","songLink":"x"}]}})";
    service.addSong(1, {.rawHttp = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                   std::to_string(json.size()) + "\r\n\r\n" + json});
    service.addSong(2, {.rawReply = std::string(5u << 20, ' ')});
    service.addSong(3, {.name = "Held", .holdReply = true});
    EXPECT_EQ(songLinkQuery(1).songName, gbk("夜曲练习"));
    const struct {
        int number;
        Reason failure;
    } cases[] = {{2, Reason::TooLarge}, {3, Reason::TimedOut}};
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const SongLink song = songLinkQuery(c.number);
        EXPECT_EQ(song.failure.reason, c.failure) << c.number;
        EXPECT_EQ(song.failure.detail, "") << c.number;
        // The query's own 30 s would be far past this; the bound above is 0.3 s.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << c.number;
    }
}

} // namespace
