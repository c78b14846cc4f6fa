// Searching, splitting and replacing inside code page 936 texts. Every search steps over a character
// as the code page reads it, so a match never begins inside a two-byte or four-byte character.
#pragma once

#include "base/bytes.h"

#include <cstddef>
#include <string_view>
#include <vector>

inline constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

// The number of bytes of the character that begins at byte at (below text.size()), read as the code
// page reads it: a lead byte (0x81-0xFE) with a trail byte (0x40-0xFE but 0x7F) is two bytes, a lead
// byte, digit, lead byte, digit is GB18030's four-byte form; everything else is one byte on its own,
// 0x80 (the euro sign) and a lead byte without its trail included.
inline std::size_t characterWidth(std::string_view text, std::size_t at) {
    auto byteAt = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    auto isLead = [](unsigned char b) { return b >= 0x81 && b <= 0xFE; };
    auto isDigit = [](unsigned char b) { return b >= 0x30 && b <= 0x39; };
    if (!isLead(byteAt(at)) || at + 1 >= text.size()) {
        return 1;
    }
    const unsigned char second = byteAt(at + 1);
    if (second >= 0x40 && second <= 0xFE && second != 0x7F) {
        return 2;
    }
    if (isDigit(second) && at + 3 < text.size() && isLead(byteAt(at + 2)) && isDigit(byteAt(at + 3))) {
        return 4;
    }
    return 1;
}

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
