// FLAC files as libFLAC reads and writes them: the check of a file against the MD5 signature its
// encoder stored, and the Vorbis comments a music player shows. Both work on a file not yet named.
#pragma once

#include "base/result.h"

#include <optional>
#include <string>

namespace storage {
class AtomicFile;
}

namespace audio {

enum class FlacCheck {
    Verified,    // every frame decodes and the samples match the signature in STREAMINFO
    NoSignature, // every frame decodes, every sample is there, but the encoder stored no signature
    NotFlac,     // the file does not start as a FLAC stream with its STREAMINFO block
    Failed,      // a frame does not decode, samples are missing or extra, or the signature differs
};

// Decodes the whole file. Reads only; the file may be large, and this takes as long as decoding it.
FlacCheck checkFlac(const storage::AtomicFile& file);

// The comments a song's file carries, in UTF-8; every byte is kept as given.
struct FlacTags {
    std::string title;
    std::string artist;
    std::optional<std::string> lyrics; // none: no LYRICS comment, and an earlier one is removed
};

// Sets TITLE, ARTIST and LYRICS in the file's Vorbis comment block (made when it has none), replacing
// any earlier ones and keeping every other comment and block. The audio frames stay byte for byte;
// when the padding has no room for the comments, the file is rewritten whole. A file that is no FLAC
// stream, or text that is not UTF-8, is a Write failure (EINVAL) and the file is left as it was; after
// a read or write error (a Write failure with its errno) the file is not to be used.
Result<void> writeFlacTags(storage::AtomicFile& file, const FlacTags& tags);

} // namespace audio
