#include "demo_routes.h"

#include "catalogue.h"
#include "pages.h"
#include "tone_flac.h"

#include <httplib.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace {

const char* const kHtml = "text/html; charset=utf-8";

// A song number from the digits of a route or a form value; -1 for anything else.
int parseNumber(const std::string& digits) {
    int value = -1;
    const char* end = digits.data() + digits.size();
    auto [ptr, ec] = std::from_chars(digits.data(), end, value);
    return ec == std::errc() && ptr == end ? value : -1;
}

// The form value of songIds, from the parsed parameters or, when the body came without the form
// content type, from the body itself.
std::string songIdsOf(const httplib::Request& request) {
    if (request.has_param("songIds")) {
        return request.get_param_value("songIds");
    }
    httplib::Params form;
    httplib::detail::parse_query_text(request.body, form);
    auto it = form.find("songIds");
    return it == form.end() ? std::string() : it->second;
}

// A strong ETag for a file's bytes (FNV-1a over them).
std::string etagOf(const std::string& bytes) {
    unsigned long long hash = 14695981039346656037ull;
    for (const unsigned char c : bytes)
        hash = (hash ^ c) * 1099511628211ull;
    char text[40];
    std::snprintf(text, sizeof text, "\"%016llx\"", hash);
    return text;
}

// "http://" and the address the client used, so the links it gets back lead to this service.
std::string originOf(const httplib::Request& request, int boundPort) {
    const std::string host = request.get_header_value("Host");
    const bool plain = !host.empty() && host.size() < 256 &&
                       host.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"
                                              "ABCDEFGHIJKLMNOPQRSTUVWXYZ.-:[]") == std::string::npos;
    return "http://" + (plain ? host : "127.0.0.1:" + std::to_string(boundPort));
}

// Changes a few bytes well inside the audio frames, as a bad copy would: the file still starts as FLAC
// and mostly plays, but a frame no longer matches its CRC and the samples no longer match the MD5.
void spoilFrames(std::string& flac) {
    for (std::size_t at = flac.size() / 2; at < flac.size() / 2 + 64 && at < flac.size(); at += 8) {
        flac[at] = static_cast<char>(flac[at] ^ 0x5A);
    }
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// The album's files and its songs.tsv in the folder.
void dumpAlbum(const DemoContent& content, int album, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    std::string table;
    for (const DemoSong* listed : demoAlbum(album)) {
        const DemoSong& song = *listed;
        const std::string number = std::to_string(song.number);
        const bool audio = content.audio.contains(song.number);
        const bool lyrics = content.lyrics.contains(song.number);
        if (audio) {
            writeFile(folder / (number + ".flac"), content.audio.at(song.number));
        }
        if (lyrics) {
            writeFile(folder / (number + ".lrc"), content.lyrics.at(song.number));
        }
        table += number + "\t" + song.name + "\t" + song.artist + "\t" + (audio ? "yes" : "no") + "\t" +
                 (lyrics ? "yes" : "no") + "\n";
    }
    writeFile(folder / "songs.tsv", table);
}

} // namespace

DemoContent prepareDemoContent() {
    DemoContent content;
    for (const DemoSong& song : demoCatalogue()) {
        if (song.audioServed) {
            content.audio[song.number] = encodeToneFlac(song.notes);
            if (song.damaged) {
                spoilFrames(content.audio[song.number]);
            }
        }
        if (!song.lyrics.empty()) {
            content.lyrics[song.number] = song.lyrics;
        }
    }
    return content;
}

void dumpDemoContent(const DemoContent& content, const std::filesystem::path& folder) {
    dumpAlbum(content, 1, folder);
    dumpAlbum(content, 2, folder / "album2");
}

void installDemoRoutes(httplib::Server& server, const DemoContent& content, const int& boundPort, int flaky) {
    // "/" is the author's blog (the notice is post 11) and, without a post, the service's front page.
    server.Get("/", [](const httplib::Request& request, httplib::Response& response) {
        if (!request.has_param("post")) {
            response.set_content(albumPage(1), kHtml);
        } else if (request.get_param_value("post") == "11") {
            response.set_content(noticePage(), kHtml);
        } else {
            response.status = 404;
            response.set_content(notFoundPage(), kHtml);
        }
    });
    server.Get(R"(/album/([12]))", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(albumPage(parseNumber(request.matches[1])), kHtml);
    });
    server.Get(R"(/song/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        const DemoSong* song = findDemoSong(parseNumber(request.matches[1]));
        if (song == nullptr) {
            response.status = 404;
            response.set_content(notFoundPage(), kHtml);
            return;
        }
        response.set_content(songPage(*song), kHtml);
    });

    auto songLink = [&content, &boundPort](const httplib::Request& request, httplib::Response& response) {
        const DemoSong* song = findDemoSong(parseNumber(songIdsOf(request)));
        std::size_t size = 0;
        if (song != nullptr && content.audio.contains(song->number)) {
            size = content.audio.at(song->number).size();
        }
        response.set_content(songLinkReply(song, originOf(request, boundPort), size),
                             "application/json; charset=utf-8");
    };
    server.Post("/data/music/songlink", songLink);
    server.Get("/data/music/songlink", songLink);

    // Refusals so far, per song; shared by the server's threads.
    auto refused = std::make_shared<std::pair<std::mutex, std::map<int, int>>>();
    server.Get(R"(/audio/(\d+)\.flac)",
               [&content, flaky, refused](const httplib::Request& request, httplib::Response& response) {
                   const int number = parseNumber(request.matches[1]);
                   auto it = content.audio.find(number);
                   if (it == content.audio.end()) {
                       response.status = 404;
                       response.set_content(notFoundPage(), kHtml);
                       return;
                   }
                   if (flaky > 0) {
                       std::lock_guard lock(refused->first);
                       if (refused->second[number]++ < flaky) {
                           response.status = 503;
                           response.set_header("Retry-After", "1");
                           return;
                       }
                   }
                   // A strong validator of the file's bytes: a client that has them asks with it and
                   // gets a 304 without the file.
                   const std::string tag = etagOf(it->second);
                   response.set_header("ETag", tag);
                   if (request.get_header_value("If-None-Match") == tag) {
                       response.status = 304;
                       return;
                   }
                   response.set_content(it->second, "audio/flac");
               });
    server.Get(R"(/lrc/(\d+)\.lrc)",
               [&content](const httplib::Request& request, httplib::Response& response) {
                   auto it = content.lyrics.find(parseNumber(request.matches[1]));
                   if (it == content.lyrics.end()) {
                       response.status = 404;
                       response.set_content(notFoundPage(), kHtml);
                       return;
                   }
                   response.set_content(it->second, "text/plain; charset=utf-8");
               });
}
