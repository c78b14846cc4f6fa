// The songs the demo service offers: names, artists, lyrics and the notes of their tones, all in UTF-8.
#pragma once

#include <string>
#include <vector>

struct DemoSong {
    int number = 0;
    std::string name;          // UTF-8
    std::string artist;        // UTF-8
    std::string lyrics;        // LRC text in UTF-8; empty when the song has no lyrics
    bool audioServed = true;   // false: its audio address answers 404
    std::vector<double> notes; // frequencies in Hz, played one after the other
};

// Every song, in the order the album page lists them.
const std::vector<DemoSong>& demoCatalogue();

// The song with that number, or null.
const DemoSong* findDemoSong(int number);
