#include "velmora/engine/song_names.h"

#include "storage/file_owner.h"
#include "storage/files.h"
#include "text/codepages.h"
#include "velmora/catalogue/song_files.h"
#include "velmora/engine/safe_file_name.h"

#include <algorithm>
#include <string>

namespace {

using storage::Ownership;

// How the files under a name stand for the song: Other when any is another song's, Unmarked when any
// is nobody's, else Mine (or Absent when nothing is there).
Ownership standingOf(const Text& musicFolder, const Text& name, const std::string& key) {
    Ownership worst = Ownership::Absent;
    const auto take = [&worst](Ownership seen) {
        // A link or a special file is nobody's to take: the write that meets it fails the song with
        // its reason, rather than the song moving to a name of its own.
        if (seen == Ownership::NotRegular)
            seen = Ownership::Absent;
        const auto rank = [](Ownership o) {
            switch (o) {
            case Ownership::Absent:
                return 0;
            case Ownership::Mine:
                return 1;
            case Ownership::Unmarked:
                return 2;
            default:
                return 3;
            }
        };
        if (rank(seen) > rank(worst))
            worst = seen;
    };
    const std::string folder = storage::toNativePath(musicFolder + "/" + name);
    const Ownership folderStanding = storage::ownershipOf(folder, key);
    // A folder counts by its mark only when it names another song; the files inside decide the rest.
    if (folderStanding == Ownership::Other)
        take(Ownership::Other);
    for (const Text& file : songFilesUnder(name, true))
        take(storage::ownershipOf(storage::toNativePath(musicFolder + "/" + file), key));
    for (const Text& file : songFilesUnder(name, false))
        take(storage::ownershipOf(storage::toNativePath(musicFolder + "/" + file), key));
    return worst;
}

} // namespace

Result<SongPlace> claimSongName(Catalogue& catalogue, const Text& songName, int songNumber,
                                std::size_t maxUtf8Bytes, const Text& musicFolder,
                                const std::vector<Text>& avoid) {
    const std::string key = std::to_string(songNumber);
    const auto avoided = [&avoid](const Text& name) {
        return std::find(avoid.begin(), avoid.end(), name) != avoid.end();
    };
    const Result<std::optional<Text>> owned = catalogue.nameOf(songNumber);
    if (!owned)
        return owned.error();
    if (*owned && !(*owned)->empty() && gb18030ToUtf8(**owned).size() <= maxUtf8Bytes && !avoided(**owned)) {
        const Ownership standing = standingOf(musicFolder, **owned, key);
        if (standing != Ownership::Other)
            return SongPlace{**owned, true, false};
    }
    const Text number = key;
    // The suffix is ASCII, so its bytes are the same in every code page.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const Text suffix = attempt == 0   ? Text()
                            : attempt == 1 ? " (" + number + ")"
                                           : " (" + number + "-" + std::to_string(attempt) + ")";
        if (suffix.size() >= maxUtf8Bytes)
            break;
        const Text name = safeFileName(songName, number, maxUtf8Bytes - suffix.size()) + suffix;
        if (avoided(name))
            continue;
        const Result<std::optional<int>> owner = catalogue.ownerOf(name);
        if (!owner)
            return owner.error();
        if (*owner && **owner != songNumber)
            continue;
        const Ownership standing = standingOf(musicFolder, name, key);
        if (standing == Ownership::Other)
            continue;
        const Result<bool> claimed = catalogue.claimName(songNumber, name, songName);
        if (!claimed)
            return claimed.error();
        if (!*claimed)
            continue;
        const bool vouched = owner->has_value();
        return SongPlace{name, vouched, standing == Ownership::Unmarked && !vouched};
    }
    return failureOf(Reason::Taken);
}
