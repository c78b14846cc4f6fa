/*
 * Builds the relative paths of a song's files from its name, and maps an audio file name back to
 * its song name. songLayout puts the paths together, songFilesUnder lists the ones a song keeps,
 * and songNameRoom limits the name's length so that the longest file name still fits. The lyrics
 * suffixes are converted to code page 936 once and then cached.
 */
#include "velmora/catalogue/song_files.h"

#include "storage/atomic_file.h"
#include "text/codepages.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr std::string_view kAudioSuffix = ".flac";
// As the file system spells them (UTF-8); a song's texts hold them in code page 936.
constexpr std::string_view kLyricsSuffix = "歌词.lrc";
constexpr std::string_view kLyricsCopySuffix = "歌词.txt";
constexpr std::size_t kLongestFileName = 255;

// The conversion runs on the first call, and later calls reuse the stored text.
const Text& lyricsSuffix() {
    static const Text text = gbkFromUtf8(kLyricsSuffix);
    return text;
}

const Text& lyricsCopySuffix() {
    static const Text text = gbkFromUtf8(kLyricsCopySuffix);
    return text;
}

} // namespace

SongLayout songLayout(const Text& name, bool withLyrics) {
    SongLayout layout;
    if (withLyrics) {
        layout.folder = name;
        const Text inFolder = name + "/" + name;
        layout.lyrics = inFolder + lyricsSuffix();
        layout.lyricsCopy = inFolder + lyricsCopySuffix();
    }
    // For the name "a": "a/a.flac" with lyrics, and "a.flac" in the Music folder itself without
    // them.
    layout.audio = (withLyrics ? name + "/" : Text()) + songAudioName(name);
    layout.partial = layout.audio + storage::kPartialSuffix;
    return layout;
}

std::vector<Text> songFilesUnder(const Text& name, bool withLyrics) {
    SongLayout layout = songLayout(name, withLyrics);
    if (!withLyrics)
        return {std::move(layout.audio)};
    return {std::move(layout.audio), std::move(layout.lyrics), std::move(layout.lyricsCopy)};
}

std::string songAudioName(const std::string& name) {
    return name + std::string(kAudioSuffix);
}

std::string songNameOfAudio(const std::string& fileName) {
    // A name of exactly ".flac" leaves no song name, so it gives empty just like a file that is
    // not audio.
    if (fileName.size() <= kAudioSuffix.size() || !fileName.ends_with(kAudioSuffix))
        return {};
    return fileName.substr(0, fileName.size() - kAudioSuffix.size());
}

std::size_t songNameRoom() {
    const std::size_t partial = kAudioSuffix.size() + std::string_view(storage::kPartialSuffix).size();
    // The suffix with the most bytes decides the room. Each lyrics suffix takes 10 UTF-8 bytes,
    // since "歌词" alone takes six.
    return kLongestFileName - std::max({kLyricsSuffix.size(), kLyricsCopySuffix.size(), partial});
}
