// Any song name becomes one safe path component: no separator, zero byte or control character,
// never empty, "." or "..", and with the longest suffix a song's files take it fits 255 bytes on disk.
#include "fuzz_check.h"
#include "text/codepage.h"
#include "text/codepages.h"
#include "velmora/catalogue/catalogue.h"
#include "velmora/catalogue/song_files.h"
#include "velmora/engine/safe_file_name.h"
#include "velmora/engine/song_names.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

namespace {

void checkName(const Text& name, std::size_t budget) {
    const std::string onDisk = gb18030ToUtf8(name); // names are stored in the lossless code page
    FUZZ_CHECK(!onDisk.empty() && onDisk != "." && onDisk != "..");
    FUZZ_CHECK(onDisk.size() <= budget);
    for (const char16_t unit : codepage::toWide(onDisk, codepage::kUtf8)) {
        FUZZ_CHECK(unit != u'/' && unit != u'\\');
        FUZZ_CHECK(unit >= 0x20 && !(unit >= 0x7F && unit <= 0x9F));
        FUZZ_CHECK(!(unit >= 0x202A && unit <= 0x202E) && !(unit >= 0x2066 && unit <= 0x2069) &&
                   unit != 0x200E && unit != 0x200F);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const int songNumber = input.ConsumeIntegralInRange(0, 99'999'999);
    const Text songName = asText(input.ConsumeRemainingBytesAsString());
    const std::size_t budget = songNameRoom();

    checkName(safeFileName(songName, std::to_string(songNumber), budget), budget);
    // A Music folder that cannot exist: the catalogue lives in memory, names are claimed all the same.
    static const Text music = "/nonexistent/fuzz/Music";
    static Catalogue catalogue(music);
    for (const int number : {songNumber, songNumber + 1}) { // another song, one name
        const Result<SongPlace> place = claimSongName(catalogue, songName, number, budget, music);
        FUZZ_CHECK(place.has_value());
        checkName(place->name, budget);
    }
    return 0;
}
