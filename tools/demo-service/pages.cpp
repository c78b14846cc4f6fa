/*
 * Builds the demo service's HTML pages and its song-link JSON reply as complete UTF-8 strings.
 * Each page starts from kPageHead and is closed by hand. Song names and artists pass through
 * htmlEscape. The JSON is concatenated directly, and only its string values go through jsonString.
 */
#include "pages.h"

#include "json_string.h"

#include <cstddef>

namespace {

const char* const kPageHead = "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n";

} // namespace

// Only the four characters &, <, > and " are replaced. Every other byte, UTF-8 sequences included,
// is copied unchanged, which is enough for text and for attribute values written inside double
// quotes.
std::string htmlEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string albumPage(int album) {
    std::string page = kPageHead;
    if (album == 1) {
        page += "<title>演示专辑 - 演示音乐</title>\n</head>\n<body>\n<div class=\"album-info\">\n"
                "<h1>演示专辑</h1>\n"
                "<p>歌手：<a href=\"/artist/1\" target=\"_blank\">演示乐队</a> 等</p>\n"
                "<p>本页由演示服务生成，供 Krastel 与 Velmora 演示使用。</p>\n</div>\n"
                "<ul class=\"song-list\">\n";
    } else {
        page += "<title>破损专辑 - 演示音乐</title>\n</head>\n<body>\n<div class=\"album-info\">\n"
                "<h1>破损专辑</h1>\n"
                "<p>其中一首歌的音频在编码之后被改动过，下载后无法通过校验。</p>\n</div>\n"
                "<ul class=\"song-list\">\n";
    }
    // The shown index counts from 1 in list order and is independent of the song number used in
    // the link.
    int index = 1;
    for (const DemoSong* song : demoAlbum(album)) {
        page += "<li><span class=\"index\">" + std::to_string(index++) + "</span>";
        page += "<a href=\"/song/" + std::to_string(song->number) + "\" target=\"_blank\">" +
                htmlEscape(song->name) + "</a>";
        page += "<span class=\"artist\">" + htmlEscape(song->artist) + "</span></li>\n";
    }
    // Each album page ends with a link to the other album.
    page += album == 1 ? "</ul>\n<p class=\"more\"><a href=\"/album/2\" target=\"_blank\">更多专辑</a></p>\n"
                       : "</ul>\n<p class=\"more\"><a href=\"/album/1\" target=\"_blank\">演示专辑</a></p>\n";
    page += "</body>\n</html>\n";
    return page;
}

std::string songPage(const DemoSong& song) {
    const std::string number = std::to_string(song.number);
    std::string page = kPageHead;
    page +=
        "<title>" + htmlEscape(song.name) + " - " + htmlEscape(song.artist) + "</title>\n</head>\n<body>\n";
    page += "<h1 class=\"song-title\">" + htmlEscape(song.name) + "</h1>\n";
    page += "<p class=\"artist\">歌手：" + htmlEscape(song.artist) + "</p>\n";
    page += "<audio controls src=\"/audio/" + number + ".flac\"></audio>\n";
    // The lyrics link is written only for songs with lyrics, while the audio element above is
    // written for every song.
    if (!song.lyrics.empty()) {
        page += "<p><a href=\"/lrc/" + number + ".lrc\">歌词</a></p>\n";
    }
    page += "<p><a href=\"/album/" + std::to_string(song.album) + "\">返回专辑</a></p>\n</body>\n</html>\n";
    return page;
}

std::string noticePage() {
    // The block is placed twice. In the Velmora copy the <123> markers are raw markup, and in the
    // Krastel copy they are escaped, so the page holds them in two forms; the JSON itself is
    // escaped in neither.
    const std::string block = R"({"Toupdate":"no","data":"","download":"","information":"yes"})";
    std::string page = kPageHead;
    page += "<title>软件公告 - 作者博客</title>\n</head>\n<body>\n<article>\n<h1>软件公告</h1>\n"
            "<p>感谢使用！当前版本为最新版本。</p>\n"
            "<pre><123>#Velmora" +
            block + "#Velmora<123></pre>\n<pre>&lt;123&gt;#Krastel" + block +
            "#Krastel&lt;123&gt;</pre>\n</article>\n</body>\n</html>\n";
    return page;
}

std::string notFoundPage() {
    return std::string(kPageHead) +
           "<title>404</title>\n</head>\n<body>\n<p>页面不存在</p>\n</body>\n</html>\n";
}

std::string songLinkReply(const DemoSong* song, const std::string& origin, std::size_t audioSize) {
    std::string list;
    // A null song leaves songList empty, and errorCode is the same either way.
    if (song != nullptr) {
        const std::string number = std::to_string(song->number);
        // A song without lyrics gets an empty lrcLink string rather than a missing key.
        const std::string lrcLink = song->lyrics.empty() ? "" : origin + "/lrc/" + number + ".lrc";
        // time is whole seconds at 0.4 s per note, truncated: 7 notes give 28 / 10 = 2. albumName
        // is the first album's for every song.
        list = "{\"songId\":" + number + ",\"songName\":" + jsonString(song->name) +
               ",\"artistName\":" + jsonString(song->artist) + ",\"albumName\":" + jsonString("演示专辑") +
               ",\"songPicSmall\":\"\",\"lrcLink\":" + jsonString(lrcLink) +
               ",\"songLink\":" + jsonString(origin + "/audio/" + number + ".flac") +
               ",\"format\":\"flac\",\"rate\":1411,\"size\":" + std::to_string(audioSize) +
               ",\"time\":" + std::to_string(song->notes.size() * 4 / 10) + ",\"linkCode\":22000}";
    }
    return "{\"errorCode\":22000,\"data\":{\"xcode\":\"\",\"songList\":[" + list + "]}}";
}
