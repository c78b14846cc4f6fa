// Asking the music service's song-link interface about one song.
#pragma once

#include "base/bytes.h"
#include "base/failure.h"

#include <stop_token>

struct SongLink {
    Text songName; // names in code page 936 extended losslessly (codepage::kGb18030)
    Text artistName;
    Text songLink; // the FLAC address; empty means the song cannot be fetched
    Text lrcLink;
    Text statusText; // the request's status: "200 OK" and the like, or its numbered failure text
    // Why songLink is empty: the request's failure as the transport saw it, an unreadable reply, or
    // no such song.
    Failure failure;
};

// "http://" + play-data host + "/data/music/songlink"
Text songLinkAddress();

// The form body posted for a song number.
Text songLinkRequestText(int songNumber);

// The first song of the reply's song list; every value empty when the request or the reply fails.
SongLink songLinkQuery(int songNumber, std::stop_token stop = {});

// The four values read out of a reply body (a text in code page 936 or its lossless extension);
// failure says whether the reply was JSON at all.
SongLink songLinkFromReply(const Text& reply);
