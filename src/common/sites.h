// The fixed addresses of the music service and of the author's sites. The environment variable
// MUSIC_SITE (host:port) replaces every host, for tests and the demo.
#pragma once

#include "base/bytes.h"

struct Sites {
    Text songPageHost; // song pages: http://<host>/song/<number>
    Text playDataHost; // the song-link interface
    Text blogHost;     // the author's blog and the notice page
    Text blogDomain;
    Text secondSiteHost;
    Text secondSiteDomain;
    Text contactNumber;
    Text forumName; // code page 936
};

// Read once; MUSIC_SITE is looked at on the first call.
const Sites& sites();

// "http://" + song-page host + "/song/"
Text songPagePrefix();
// The pattern a song link on one of the service's pages matches, as the service writes its links; its
// first group is the song number.
inline constexpr const char* kSongLinkPattern = R"re(<a href="/song/(\d+)" target=.*)re";
// "http://" + blog host
Text blogAddress();
// "http://" + blog host + "/?post=11"
Text noticeAddress();
