#include "velmora/engine/song_names.h"

#include "text/codepages.h"
#include "velmora/engine/safe_file_name.h"

#include <string>

Text claimSongName(platform::Catalogue& catalogue, const Text& songName, int songNumber,
                   std::size_t maxUtf8Bytes) {
    if (const std::optional<Text> owned = catalogue.nameOf(songNumber);
        owned && !owned->empty() && gb18030ToUtf8(*owned).size() <= maxUtf8Bytes)
        return *owned;
    const Text number = std::to_string(songNumber);
    // The suffix is ASCII, so its bytes are the same in every code page.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const Text suffix = attempt == 0   ? Text()
                            : attempt == 1 ? " (" + number + ")"
                                           : " (" + number + "-" + std::to_string(attempt) + ")";
        if (suffix.size() >= maxUtf8Bytes)
            break;
        const Text name = safeFileName(songName, number, maxUtf8Bytes - suffix.size()) + suffix;
        if (catalogue.claimName(songNumber, name, songName))
            return name;
    }
    // No name could be claimed (a catalogue that cannot be written): the number alone is this song's.
    return number;
}
