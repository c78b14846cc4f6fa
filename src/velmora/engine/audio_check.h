// What a row's audio check found, for its tool tip and the command line's JSON.
#pragma once

#include "base/bytes.h"

#include <cstdint>
#include <string_view>

enum class AudioCheck : std::uint8_t {
    NotChecked,  // no audio arrived in this run (failed before it, stopped, or up to date)
    Verified,    // decoded whole and equal to the signature its encoder stored
    NoSignature, // decoded whole; the encoder stored no signature to compare with
    NotFlac,     // not a FLAC stream: kept as served
    Failed,      // damaged: kept as served, and the row failed
};

// The tool tip's line (code page 936); empty for NotChecked.
Text audioCheckText(AudioCheck check);
// The JSON value: "not_checked", "verified", "no_signature", "not_flac", "failed".
std::string_view audioCheckName(AudioCheck check);
