// The file names the songs of one run take in the Music folder: two different songs never share a
// name, so neither replaces the other's files.
#pragma once

#include "platform/bytes.h"

#include <cstddef>
#include <map>
#include <mutex>

class SongNames {
  public:
    // The name for the song's folder and files: its safe file name, or, when another song number
    // already took that, the safe name followed by " (song number)". The same song number always
    // gets the same name back. The result fits maxUtf8Bytes. Safe to call from any thread.
    Text claim(const Text& songName, int songNumber, std::size_t maxUtf8Bytes);

    // Forgets every name: a new run begins.
    void clear();

  private:
    std::mutex mutex_;
    std::map<Text, int> owners_; // name -> song number that took it
};
