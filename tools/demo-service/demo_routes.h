// What the demo service serves, prepared once at start-up, and the routes that serve it.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace httplib {
class Server;
}

// The FLAC file and the lyrics of every song, exactly as the routes send them.
struct DemoContent {
    std::map<int, std::string> audio;  // song number -> FLAC bytes (songs whose audio answers 404 absent)
    std::map<int, std::string> lyrics; // song number -> LRC bytes (songs without lyrics absent)
};

// Encodes every song's tone; throws std::runtime_error when libFLAC fails.
DemoContent prepareDemoContent();

// Writes <number>.flac and <number>.lrc for everything /album/1 lists, and songs.tsv (number, name,
// artist, audio yes/no, lyrics yes/no; UTF-8, tab-separated) into the folder, which is created when
// missing; the same for /album/2 (its damaged audio included) in its subfolder album2.
void dumpDemoContent(const DemoContent& content, const std::filesystem::path& folder);

// Serves the album and song pages, the song-link interface, audio, lyrics and the notice page.
// boundPort stands in for the Host header when a request has none (or an odd one). With flaky, each
// song's audio is refused that many times (503, "Retry-After: 1") before it is served: a busy service.
void installDemoRoutes(httplib::Server& server, const DemoContent& content, const int& boundPort,
                       int flaky = 0);
