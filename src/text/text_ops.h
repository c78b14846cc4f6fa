// Searching, splitting and replacing inside code page 936 texts. Every search steps over a two-byte
// character (lead byte 0x80 or above) as one unit, so a match never begins on its second byte.
#pragma once

#include "platform/bytes.h"

#include <cstddef>
#include <string_view>
#include <vector>

inline constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

// 0-based offset of the first occurrence of needle at or after from (a character boundary), or kNotFound.
std::size_t findText(std::string_view text, std::string_view needle, std::size_t from = 0,
                     bool ignoreCase = false);

// 0-based offset of the last occurrence of needle, or kNotFound.
std::size_t findLastText(std::string_view text, std::string_view needle);

bool containsText(std::string_view text, std::string_view needle, bool ignoreCase = false);

// Every occurrence of from replaced by to, left to right, without overlaps.
Text replaceAll(std::string_view text, std::string_view from, std::string_view to, bool ignoreCase = false);

// The pieces between separators: adjacent separators give an empty piece, a separator at the very
// end gives no final empty piece, the empty text gives no pieces.
std::vector<Text> splitText(std::string_view text, std::string_view separator);

// Spaces are the ASCII space and the ideographic space (A1 A1).
Text trimSpaces(std::string_view text);
Text removeSpaces(std::string_view text);

// ASCII letters lower-cased; two-byte characters untouched.
Text asciiLower(std::string_view text);

// Decimal reading as the C library does it: leading blanks, optional sign, digits up to the first
// other byte; no digits give 0. Clamped to the 64-bit range.
long long readDecimal(std::string_view text);

// The text between the first left marker at or after start (1-based; below 1 is the first byte) and
// the first right marker after it; "#引号" in a marker stands for a double quote. Empty when either
// marker is missing.
Text textBetween(const Text& text, const Text& left, const Text& right, int start = 0,
                 bool ignoreCase = false);

// The value of a hexadecimal digit of either case, -1 for any other character.
constexpr int hexDigitValue(char32_t c) {
    if (c >= '0' && c <= '9') {
        return static_cast<int>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<int>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<int>(c - 'A' + 10);
    }
    return -1;
}

// Everything after the last occurrence of prefix; empty when it does not occur.
Text textAfterLast(const Text& text, const Text& prefix);
