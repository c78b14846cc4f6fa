/*
 * Implements the header's conversions by passing every text through codepage's UTF-16 converters.
 * In a UTF-16 byte array each unit is stored low byte first; unitsToBytes writes them and
 * bytesToUnits reads pairs back up to the first zero unit, so a terminated array returns the same
 * units. Conversions between two code pages always go through UTF-16.
 */
#include "text/codepages.h"

#include "text/codepage.h"

namespace {

// Each unit becomes two bytes, low byte first: U+4E2D gives 2D 4E. With terminate set, a zero unit
// (two zero bytes) closes the array.
Bytes unitsToBytes(std::u16string_view units, bool terminate) {
    Bytes out;
    out.reserve(units.size() * 2 + 2);
    for (const char16_t u : units) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    if (terminate) {
        out.append(2, '\0');
    }
    return out;
}

// The code units of a UTF-16 byte array, up to its first zero unit; an odd last byte is ignored.
std::u16string bytesToUnits(const Bytes& wide) {
    std::u16string units;
    units.reserve(wide.size() / 2);
    for (std::size_t i = 0; i + 1 < wide.size(); i += 2) {
        const auto u = static_cast<char16_t>(static_cast<unsigned char>(wide[i]) |
                                             static_cast<unsigned char>(wide[i + 1]) << 8);
        if (u == 0) {
            break;
        }
        units.push_back(u);
    }
    return units;
}

} // namespace

Bytes textToWide(const Text& text, int codePage, bool useCodePage) {
    return unitsToBytes(codepage::toWide(asText(text), useCodePage ? codePage : codepage::kUtf8), true);
}

Text wideToText(const Bytes& wide, int codePage, bool useCodePage) {
    // Unlike textToWide, useCodePage off means the system code page here, not UTF-8.
    return asText(codepage::fromWide(bytesToUnits(wide), useCodePage ? codePage : codepage::kSystemCodePage));
}

Text utf8ToGbk(const Text& utf8) {
    return asText(codepage::fromWide(codepage::toWide(asText(utf8), codepage::kUtf8), codepage::kGbk));
}

Bytes gbkToWide(const Text& text, bool dropTerminator) {
    const Text t = asText(text);
    // Empty text yields an empty array, with no terminator even when dropTerminator is unset.
    if (t.empty()) {
        return Bytes();
    }
    return unitsToBytes(codepage::toWide(t, codepage::kGbk), !dropTerminator);
}

Text wideToGbk(const Bytes& wide) {
    return codepage::fromWide(bytesToUnits(wide), codepage::kGbk);
}

Text gbkFromUtf8(std::string_view utf8) {
    return codepage::fromWide(codepage::toWide(utf8, codepage::kUtf8), codepage::kGbk);
}

std::string gbkToUtf8(const Text& text) {
    return codepage::fromWide(codepage::toWide(text, codepage::kGbk), codepage::kUtf8);
}

Text gb18030FromUtf8(std::string_view utf8) {
    return codepage::fromWide(codepage::toWide(utf8, codepage::kUtf8), codepage::kGb18030);
}

std::string gb18030ToUtf8(const Text& text) {
    return codepage::fromWide(codepage::toWide(text, codepage::kGb18030), codepage::kUtf8);
}
