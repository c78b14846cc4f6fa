// What is said of a song that was saved: never a failure, only what its user may want to know, with
// a text for people and a stable code for scripts.
#pragma once

#include "base/bytes.h"
#include "base/failure.h"

#include <cstdint>
#include <string>

enum class NoteKind : std::uint8_t {
    LyricsNotSaved, // the lyrics could not be fetched or written (cause: why); earlier lyrics files stay
    LyricsAbsent,   // the service lists the song without lyrics: there were none to fetch
    NotRecorded,    // the Music folder's catalogue could not note the song (cause: why); the files are
                    // whole, and the next run only asks the service again
};

struct Note {
    NoteKind kind = NoteKind::LyricsAbsent;
    Failure cause; // LyricsNotSaved and NotRecorded: why, as the transport or the file system saw it

    bool operator==(const Note&) const = default;
};

inline Note noteOf(NoteKind kind, Failure cause = {}) {
    return Note{kind, std::move(cause)};
}

// The note as the task list's tool tip and the command line say it (code page 936).
Text noteText(const Note& note);

// The note's code for scripts: "lyrics_not_saved", "lyrics_absent" or "not_recorded". Never changed
// once given.
std::string noteCode(const Note& note);
