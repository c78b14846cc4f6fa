#include "velmora/song_link_query.h"

#include "common/sites.h"
#include "net/request_method.h"
#include "net/web_request.h"
#include "platform/codepage.h"
#include "text/escapes.h"
#include "text/json_document.h"

#include <exception>
#include <string>

namespace {

// A reply names one song in a couple of kilobytes; anything near this size is no reply to read.
constexpr std::size_t kReplyLimitBytes = 4u << 20;

} // namespace

Text songLinkAddress() {
    return "http://" + sites().playDataHost + "/data/music/songlink";
}

Text songLinkRequestText(int songNumber) {
    return "songIds=" + std::to_string(songNumber) +
           "&hq=&type=flac&rate=&pt=0&flag=-1&s2p=-1&prerate=-1&bwt=-1&dur=-1&bat=-1&bp=-1&pos=-1&auto=-1";
}

SongLink songLinkFromReply(const Text& reply) {
    try {
        // Names are kept and shown, so they travel in the lossless extension of code page 936; every
        // name code page 936 can hold keeps the bytes it always had.
        constexpr int kNames = platform::kGb18030;
        JsonDocument document;
        // Unescaping first turns \" and \\ inside a name into bare characters that break the JSON;
        // the raw reply carries the same values with its escapes intact, so it is the second choice.
        if (!document.parse(unicodeUnescape(reply, kNames), kNames))
            document.parse(reply, kNames);
        SongLink link;
        link.songName = document.getText("data.songList[0].songName", false, kNames);
        link.artistName = document.getText("data.songList[0].artistName", false, kNames);
        link.songLink = document.getText("data.songList[0].songLink");
        link.lrcLink = document.getText("data.songList[0].lrcLink");
        return link;
    } catch (const std::exception&) {
        return {};
    }
}

SongLink songLinkQuery(int songNumber) {
    try {
        WebRequestOptions options;
        options.method = methodNumber(RequestMethod::Post);
        options.postData = songLinkRequestText(songNumber);
        Text statusText;
        options.statusText = &statusText;
        options.replyLimitBytes = kReplyLimitBytes;
        SongLink link = songLinkFromReply(webRequest(songLinkAddress(), options));
        link.statusText = std::move(statusText);
        return link;
    } catch (const std::exception&) {
        return {};
    }
}
