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
    int album = 1;             // the album page (/album/N) that lists it
    bool damaged = false;      // its audio is spoiled after encoding: the MD5 signature no longer holds
};

// Every song of every album, each album's in the order its page lists them.
const std::vector<DemoSong>& demoCatalogue();

// The songs of one album, in page order.
std::vector<const DemoSong*> demoAlbum(int album);

// The song with that number, or null.
const DemoSong* findDemoSong(int number);
