/*
 * Tests the file names a song gets from its name: its folder, audio, partial, lyrics and lyrics
 * copy with and without lyrics; the partial name a storage::AtomicFile leaves; how many bytes a
 * name may take; and reading a song's name back from an audio file name. Names go in as code page
 * text built with gbkFromUtf8, and the results are compared as UTF-8.
 */
#include "velmora/catalogue/song_files.h"

#include "fixtures/temp_folder.h"
#include "storage/atomic_file.h"
#include "storage/files.h"
#include "text/codepages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The UTF-8 bytes of the last name in a path.
std::size_t lastNameBytes(const Text& path) {
    // Counts in native path bytes. For example, "晴天.flac" gives 11: three bytes for each character
    // plus five for ".flac".
    return fs::path(storage::toNativePath(path)).filename().string().size();
}

TEST(SongFiles, LyricsGiveTheSongAFolderOfItsOwnAndTheAudioAloneLiesInTheMusicFolder) {
    const Text name = gbkFromUtf8("晴天");
    const struct {
        bool withLyrics;
        SongLayout layout; // UTF-8 here
    } cases[] = {
        {true, {"晴天", "晴天/晴天.flac", "晴天/晴天.flac.part", "晴天/晴天歌词.lrc", "晴天/晴天歌词.txt"}},
        {false, {"", "晴天.flac", "晴天.flac.part", "", ""}},
    };
    // With lyrics, the four files sit in a folder named after the song. Without lyrics, the folder
    // and both lyrics names are empty. songFilesUnder lists the audio, then the lyrics, then the
    // copy, and never the partial file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.withLyrics);
        const SongLayout layout = songLayout(name, c.withLyrics);
        EXPECT_EQ(gbkToUtf8(layout.folder), c.layout.folder);
        EXPECT_EQ(gbkToUtf8(layout.audio), c.layout.audio);
        EXPECT_EQ(gbkToUtf8(layout.partial), c.layout.partial);
        EXPECT_EQ(gbkToUtf8(layout.lyrics), c.layout.lyrics);
        EXPECT_EQ(gbkToUtf8(layout.lyricsCopy), c.layout.lyricsCopy);
        std::vector<Text> files{layout.audio};
        if (c.withLyrics)
            files.insert(files.end(), {layout.lyrics, layout.lyricsCopy});
        EXPECT_EQ(songFilesUnder(name, c.withLyrics), files);
    }
}

// The partial file the layout names is the one a transfer into the audio leaves.
TEST(SongFiles, ThePartialFileIsTheOneATransferKeeps) {
    TempFolder folder;
    const SongLayout layout = songLayout(gbkFromUtf8("晴天"), false);
    {
        // After the AtomicFile goes out of scope, the folder must hold one entry, and its name
        // must be layout.partial.
        storage::AtomicFile part =
            storage::AtomicFile::partial(folder.file(storage::toNativePath(layout.audio)));
        ASSERT_TRUE(part.isOpen());
        ASSERT_TRUE(part.write("abc"));
    }
    EXPECT_EQ(folder.entries(), std::vector<std::string>{storage::toNativePath(layout.partial)});
}

TEST(SongFiles, ANameThatTakesTheRoomLeftFitsEveryFileNameOfTheSong) {
    const std::size_t room = songNameRoom();
    // A Chinese character takes two bytes in the code page and three in UTF-8: the room is in UTF-8.
    for (const Text& name : {Text(room, 'a'), gbkFromUtf8("歌") + Text(room - 3, 'a')}) {
        SCOPED_TRACE(gbkToUtf8(name));
        ASSERT_EQ(gbkToUtf8(name).size(), room);
        const SongLayout layout = songLayout(name, true);
        std::size_t longest = 0;
        for (const Text& file : {layout.audio, layout.partial, layout.lyrics, layout.lyricsCopy})
            longest = std::max(longest, lastNameBytes(file));
        // Tight: a byte more and a file name would not fit.
        EXPECT_EQ(longest, 255u);
        // The folder's name is the song name alone, so it takes exactly the room.
        EXPECT_EQ(lastNameBytes(layout.folder), room);
    }
}

TEST(SongFiles, OnlyAFlacFileNameIsASongsAudio) {
    const struct {
        std::string fileName;
        std::string name;
    } cases[] = {
        {"晴天.flac", "晴天"}, {"a.b.flac", "a.b"}, {".flac", ""},        {"晴天.flac.part", ""},
        {"晴天.FLAC", ""},     {"晴天", ""},        {"晴天歌词.lrc", ""}, {"flac", ""},
    };
    // Only a name ending in lowercase ".flac" with text before it gives a song name. ".flac.part",
    // ".FLAC" and a bare ".flac" all give empty. The round trip through songAudioName is checked
    // only for names that are not empty.
    for (const auto& c : cases) {
        EXPECT_EQ(songNameOfAudio(c.fileName), c.name) << c.fileName;
        if (!c.name.empty()) {
            EXPECT_EQ(songAudioName(c.name), c.fileName);
        }
    }
}

} // namespace
