/*
 * Turns one name into a single path component. The name is decoded from GB18030 into code points,
 * and control and direction-control characters are dropped. Reserved characters become their
 * full-width forms, trailing dots and spaces are stripped, and a leading dot is replaced. The
 * result is then cut at a code-point boundary to fit a UTF-8 byte budget, stripped again, and
 * re-encoded. An empty result, or any std::exception thrown on the way, gives the fallback.
 */
#include "velmora/engine/safe_file_name.h"

#include "text/codepage.h"

#include <exception>
#include <string>

namespace {

// The full-width form of a character no file name may hold, or 0 when the character may stay.
char32_t fullWidthForm(char32_t c) {
    switch (c) {
    case U'\\':
    case U'/':
    case U':':
    case U'*':
    case U'?':
    case U'"':
    case U'<':
    case U'>':
    case U'|':
        // Example: ':' is 0x3A, so 0x3A - 0x21 + 0xFF01 gives 0xFF1A.
        return c - 0x21 + 0xFF01; // the full-width block mirrors ASCII 0x21..0x7E
    default:
        return 0;
    }
}

bool isControl(char32_t c) {
    // Covers the C0 controls, DEL and the C1 range.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// The controls that turn the direction of text: in a file name they can show "flac.exe" as "exe.flac".
bool isDirectionControl(char32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F;
}

// A surrogate left unpaired by toCodePoints counts as 3 bytes here.
std::size_t utf8Length(char32_t c) {
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    if (c < 0x10000)
        return 3;
    return 4;
}

std::u32string toCodePoints(const std::u16string& units) {
    std::u32string points;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t u = units[i];
        // A high surrogate without a following low one is kept as its own code point.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            points.push_back(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            points.push_back(u);
        }
    }
    return points;
}

std::u16string toUnits(const std::u32string& points) {
    std::u16string units;
    for (const char32_t c : points) {
        if (c >= 0x10000) {
            units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(c));
        }
    }
    return units;
}

void dropTrailingDotsAndSpaces(std::u32string& points) {
    while (!points.empty() && (points.back() == U'.' || points.back() == U' '))
        points.pop_back();
}

// A name that begins with a dot would be hidden in the Music folder.
void unhide(std::u32string& points) {
    if (!points.empty() && points.front() == U'.')
        points.front() = U'\uFF0E';
}

} // namespace

Text safeFileName(const Text& name, const Text& fallback, std::size_t maxUtf8Bytes) {
    try {
        std::u32string kept;
        for (const char32_t c : toCodePoints(codepage::toWide(name, codepage::kGb18030))) {
            if (isControl(c) || isDirectionControl(c))
                continue;
            const char32_t wide = fullWidthForm(c);
            kept.push_back(wide ? wide : c);
        }
        dropTrailingDotsAndSpaces(kept);
        unhide(kept);

        std::size_t bytes = 0;
        std::size_t fits = 0;
        // Greedy fit that stops at the first character that would overflow. Example: with 5 bytes,
        // "ab中x" keeps "ab中" (1+1+3) and drops "x".
        while (fits < kept.size() && bytes + utf8Length(kept[fits]) <= maxUtf8Bytes)
            bytes += utf8Length(kept[fits++]);
        kept.resize(fits);
        // The cut can leave dots or spaces at the new end.
        dropTrailingDotsAndSpaces(kept);

        // A name like "..." is stripped to nothing and lands here.
        if (kept.empty())
            return fallback;
        return codepage::fromWide(toUnits(kept), codepage::kGb18030);
    } catch (const std::exception&) {
        return fallback;
    }
}
