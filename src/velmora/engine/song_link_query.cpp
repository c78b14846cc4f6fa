#include "velmora/engine/song_link_query.h"

#include "common/sites.h"
#include "net/http_transport.h"
#include "net/request_method.h"
#include "net/web_request.h"
#include "text/codepage.h"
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
        constexpr int kNames = codepage::kGb18030;
        JsonDocument document;
        // The reply as it came is JSON whose strings decode themselves whole (a "," or \u0000 inside a
        // name is part of it); unescaping first is only for a reply that is not JSON as it stands.
        SongLink link;
        if (!document.parse(reply, kNames) && !document.parse(unicodeUnescape(reply, kNames), kNames)) {
            link.failure = failureOf(Reason::UnreadableReply);
            return link;
        }
        link.songName = document.getText("data.songList[0].songName", false, kNames);
        link.artistName = document.getText("data.songList[0].artistName", false, kNames);
        link.songLink = document.getText("data.songList[0].songLink");
        link.lrcLink = document.getText("data.songList[0].lrcLink");
        if (link.songLink.empty())
            link.failure = failureOf(Reason::NoSuchSong);
        return link;
    } catch (const std::exception&) {
        SongLink link;
        link.failure = failureOf(Reason::UnreadableReply);
        return link;
    }
}

SongLink songLinkQuery(int songNumber, std::stop_token stop) {
    try {
        WebRequestOptions options;
        options.method = methodNumber(RequestMethod::Post);
        options.postData = songLinkRequestText(songNumber);
        Text statusText;
        options.statusText = &statusText;
        options.replyLimitBytes = kReplyLimitBytes;
        options.stop = stop;
        // The programs' one rule for a silent server (60 s), not the request's own default.
        options.silenceMs = net::httpBounds().stallTimeoutMs;
        // Names are shown and stored: a reply in UTF-8 keeps every character it holds.
        options.codePage = codepage::kGb18030;
        RequestOutcome outcome;
        options.outcome = &outcome;
        const Text reply = webRequest(songLinkAddress(), options);
        // A reply that did not arrive whole is not read for a song: its reason is the transport's. An
        // error status is still the service's answer and is read like any other; when it names no
        // song, the status is the reason.
        const bool errorStatus = outcome.failure.reason == Reason::Status;
        SongLink link;
        if (stop.stop_requested()) {
            link.failure = failureOf(Reason::Stopped);
        } else if (outcome.failure.failed() && !errorStatus) {
            link.failure = std::move(outcome.failure);
        } else {
            link = songLinkFromReply(reply);
            if (errorStatus && link.songLink.empty())
                link.failure = std::move(outcome.failure);
        }
        link.statusText = std::move(statusText);
        return link;
    } catch (const std::exception&) {
        SongLink link;
        link.failure = failureOf(Reason::Internal);
        return link;
    }
}
