// Where a song's files lie in the Music folder, from the safe name it owns: with its lyrics, a folder of
// that name holding "<name>.flac", "<name>歌词.lrc" and the copy "<name>歌词.txt"; without, the audio
// "<name>.flac" in the Music folder itself. The audio arrives in "<name>.flac.part" beside it.
#pragma once

#include "base/bytes.h"

#include <cstddef>
#include <string>
#include <vector>

// A song's files, relative to the Music folder (texts, code page 936).
struct SongLayout {
    Text folder;     // the song's own folder; empty without lyrics: the Music folder itself
    Text audio;      // what a whole transfer becomes
    Text partial;    // the audio while it arrives, kept across runs
    Text lyrics;     // empty without lyrics
    Text lyricsCopy; // the lyrics as a text file, saved on request; empty without lyrics
};

SongLayout songLayout(const Text& name, bool withLyrics);

// Every file the song keeps under the name: its audio first, then, with lyrics, the lyrics and their copy.
std::vector<Text> songFilesUnder(const Text& name, bool withLyrics);

// The audio's file name in its folder: "<name>.flac". The suffix is ASCII, so the name may be the file
// system's (UTF-8) as well as a text.
std::string songAudioName(const std::string& name);
// The name whose audio the file name is; empty when it is no song's audio.
std::string songNameOfAudio(const std::string& fileName);

// The UTF-8 bytes a song's name may take so that the longest name among its files fits the 255 bytes
// a file name may take.
std::size_t songNameRoom();
