// The texts the demo service answers with: pages in the service's markup, the song-link reply,
// and the author's notice page. All UTF-8.
#pragma once

#include "catalogue.h"

#include <string>
#include <string_view>

// An album's song-list page (1 or 2): one song link per line, as the service's album pages have them.
std::string albumPage(int album);

// One song's page.
std::string songPage(const DemoSong& song);

// The notice page carrying both programs' notice blocks.
std::string noticePage();

// A page for an address the service does not know.
std::string notFoundPage();

// The song-link interface's JSON reply for the song (null: an unknown song, an empty song list).
// origin is "http://host:port"; every non-ASCII character is written as a \u escape.
std::string songLinkReply(const DemoSong* song, const std::string& origin, std::size_t audioSize);

// Text for HTML content and attribute values.
std::string htmlEscape(std::string_view text);
