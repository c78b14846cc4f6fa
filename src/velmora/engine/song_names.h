// The file names songs take in the Music folder: a song number keeps the name it was given, across
// runs, lists and restarts, and two different songs never share one, so neither replaces the other's
// files. The Music folder's catalogue remembers who owns which name.
#pragma once

#include "platform/bytes.h"
#include "platform/catalogue.h"

#include <cstddef>

// The name for the song's folder and files: the one the number owns already; else its safe file
// name, or, when another song number owns that, the safe name followed by " (song number)". The
// result fits maxUtf8Bytes. Safe to call from any thread and any process sharing the folder.
Text claimSongName(platform::Catalogue& catalogue, const Text& songName, int songNumber,
                   std::size_t maxUtf8Bytes);
