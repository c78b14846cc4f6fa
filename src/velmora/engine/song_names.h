// The file names songs take in the Music folder: a song number keeps the name it was given, across
// runs, lists and restarts, and two different songs never share one, so neither replaces the other's
// files. The files carry their owner themselves; the catalogue is the index that remembers it.
#pragma once

#include "base/bytes.h"
#include "base/result.h"
#include "velmora/catalogue/catalogue.h"

#include <cstddef>
#include <vector>

// Where a song's files go, and what the song may replace there.
struct SongPlace {
    Text name; // the name of the song's folder and files (code page 936 text)
    // The catalogue says the name is this song's: files there that nobody marked are its own.
    bool unmarkedAreOurs = false;
    // Files nobody marked stand under the name and the catalogue does not vouch for them: the song's
    // audio must prove to be the same bytes before anything of the song is written there.
    bool mustProve = false;
};

// The name for the song's folder and files: the one the number owns already, unless its files say
// they are another song's; else its safe file name, or, when another song number owns that (in the
// catalogue or in its files' marks), the safe name followed by " (song number)". Names in `avoid`
// (found taken by the song's own writes) are passed over. The result fits maxUtf8Bytes. Fails with the
// catalogue's failure (a busy catalogue is never taken for a name conflict). Safe to call from any
// thread and any process sharing the folder.
Result<SongPlace> claimSongName(Catalogue& catalogue, const Text& songName, int songNumber,
                                std::size_t maxUtf8Bytes, const Text& musicFolder,
                                const std::vector<Text>& avoid = {});
