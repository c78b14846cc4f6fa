#include "velmora/engine/song_names.h"

#include "velmora/engine/safe_file_name.h"

#include <string>

Text SongNames::claim(const Text& songName, int songNumber, std::size_t maxUtf8Bytes) {
    const Text number = std::to_string(songNumber);
    std::lock_guard lock(mutex_);
    // The suffix is ASCII, so its bytes are the same in every code page.
    for (int attempt = 0;; ++attempt) {
        const Text suffix = attempt == 0   ? Text()
                            : attempt == 1 ? " (" + number + ")"
                                           : " (" + number + "-" + std::to_string(attempt) + ")";
        if (suffix.size() >= maxUtf8Bytes)
            return number; // no room for any name: the number alone is this song's own
        const Text name = safeFileName(songName, number, maxUtf8Bytes - suffix.size()) + suffix;
        const auto [owner, taken] = owners_.try_emplace(name, songNumber);
        if (taken || owner->second == songNumber)
            return name;
    }
}

void SongNames::clear() {
    std::lock_guard lock(mutex_);
    owners_.clear();
}
