/*
 * Holds the service's fixed hosts in one Sites value built on first use. loadSites fills in the
 * defaults. A non-empty MUSIC_SITE replaces every host and domain field but leaves the contact
 * number and the forum name. The address helpers build their texts from sites().
 */
#include "common/sites.h"

#include "text/codepages.h"

#include <cstdlib>

namespace {

Sites loadSites() {
    Sites s;
    s.songPageHost = "music.tunebox.invalid";
    s.playDataHost = "play.tunebox.invalid";
    s.blogHost = "blog.quennel.invalid";
    s.blogDomain = "quennel.invalid";
    s.secondSiteHost = "res.quennel.invalid";
    s.secondSiteDomain = "quennel-res.invalid";
    s.contactNumber = "10001";
    s.forumName = gbkFromUtf8("软件交流论坛");
    if (const char* site = std::getenv("MUSIC_SITE"); site != nullptr && *site != '\0') {
        const Text host(site);
        for (Text* field : {&s.songPageHost, &s.playDataHost, &s.blogHost, &s.blogDomain, &s.secondSiteHost,
                            &s.secondSiteDomain}) {
            *field = host;
        }
    }
    return s;
}

} // namespace

const Sites& sites() {
    // This function-local static is built once, even across threads, so a MUSIC_SITE set after the
    // first call is never seen.
    static const Sites s = loadSites();
    return s;
}

Text songPagePrefix() {
    return "http://" + sites().songPageHost + "/song/";
}
Text blogAddress() {
    return "http://" + sites().blogHost;
}
Text noticeAddress() {
    return blogAddress() + "/?post=11";
}
