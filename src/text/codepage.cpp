// Code page 936 and its lossless extension go through lookup tables derived once from glibc's iconv
// tables, so conversions are plain table walks, safe on any thread; UTF-8 is coded directly; other code
// pages and charset names go through iconv itself.
#include "text/codepage.h"

#include "text/iconv_handle.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <memory>

namespace codepage {
namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr char16_t kEuro = 0x20AC;

// Lead bytes are 0x81..0xFE; 0x80 is never a lead, because both decoders read it alone as the euro
// sign.
bool isGbkLead(unsigned char b) {
    return b >= 0x81 && b <= 0xFE;
}
// Trail bytes are 0x40..0xFE without 0x7F, so a digit 0x30..0x39 after a lead can only begin a
// GB18030 four-byte form.
bool isGbkTrail(unsigned char b) {
    return b >= 0x40 && b <= 0xFE && b != 0x7F;
}

// Each table has one cell per two-byte code or UTF-16 unit, and 0 means none; NUL is written
// directly by the encoders, so no character depends on cell 0.
struct GbkTables {
    std::array<char16_t, 65536> decode{};      // lead << 8 | trail -> unit; 0: no character
    std::array<std::uint16_t, 65536> encode{}; // unit -> byte (< 0x100) or lead << 8 | trail; 0: none
};

// Asks iconv about every lead and trail pair. Where iconv does not know CP936, decode stays empty
// and only ASCII and the euro encode.
std::unique_ptr<GbkTables> buildGbkTables() {
    auto tables = std::make_unique<GbkTables>();
    IconvHandle cd("UTF-16LE", "CP936");
    if (cd.valid()) {
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail == 0x7F) {
                    continue;
                }
                const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                unsigned char out[8];
                // Exactly two output bytes means one UTF-16 unit, which is the only form a decode
                // cell can hold.
                if (cd.convertPiece({in, 2}, out) != std::optional<std::size_t>(2)) {
                    continue; // unmapped pair, or one that needs a surrogate pair: not a GBK character
                }
                // UTF-16LE puts the low byte first.
                const char16_t unit = static_cast<char16_t>(out[0] | out[1] << 8);
                tables->decode[lead << 8 | trail] = unit;
                // Pairs are visited in ascending order, so when several decode to one unit, the
                // lowest code becomes its encoding.
                if (tables->encode[unit] == 0) {
                    tables->encode[unit] = static_cast<std::uint16_t>(lead << 8 | trail);
                }
            }
        }
    }
    // Set after the pairs, so ASCII always encodes as itself even if some pair decodes to an ASCII
    // unit; b starts at 1 because cell 0 must stay "none".
    for (unsigned b = 1; b < 0x80; ++b) {
        tables->encode[b] = static_cast<std::uint16_t>(b);
    }
    // Matches the decoders, which read 0x80 as the euro, so the euro round-trips as one byte
    // whatever two-byte code iconv gave it.
    tables->encode[kEuro] = 0x80;
    return tables;
}

// A function-local static is built once, on first use, and its initialisation is thread-safe in
// C++11 and later.
const GbkTables& gbkTables() {
    static const std::unique_ptr<GbkTables> tables = buildGbkTables();
    return *tables;
}

// GB18030's four-byte forms count through 0x81..0xFE, 0x30..0x39, 0x81..0xFE, 0x30..0x39. Those from
// 0x90308130 on stand for U+10000 upwards in order; the ones below stand for the BMP characters that
// have no two-byte form, in an order only the standard's table knows.
constexpr std::uint32_t kFourByteBmpCount = 39420;
constexpr std::uint32_t kFourByteSupplementaryStart = 189000; // the index of 0x90308130

// The second and fourth bytes of a four-byte form are the digits 0x30..0x39.
bool isFourByteSecond(unsigned char b) {
    return b >= 0x30 && b <= 0x39;
}

// Mixed radix of 126, 10, 126 and 10. For example, 81 30 81 30 gives 0, 81 30 81 31 gives 1, 81 30
// 82 30 gives 10, and 90 30 81 30 gives (15*10+0)*1260 = 189000.
std::uint32_t fourByteIndex(unsigned char b1, unsigned char b2, unsigned char b3, unsigned char b4) {
    return ((static_cast<std::uint32_t>(b1 - 0x81) * 10 + (b2 - 0x30)) * 126 + (b3 - 0x81)) * 10 +
           (b4 - 0x30);
}

// The inverse of fourByteIndex, using 12600 = 10*126*10 and 1260 = 126*10. For example, 189000
// gives 0x81+15, 0x30+150%10, 0x81+18900%126 and 0x30+0, which is 90 30 81 30.
void appendFourByte(std::string& out, std::uint32_t index) {
    out.push_back(static_cast<char>(0x81 + index / 12600));
    out.push_back(static_cast<char>(0x30 + index / 1260 % 10));
    out.push_back(static_cast<char>(0x81 + index / 10 % 126));
    out.push_back(static_cast<char>(0x30 + index % 10));
}

// Private-use characters that GB18030 once gave two-byte codes and glibc's converter knows no form
// for. Where glibc has since given the two-byte code to a standard character, the private-use one
// takes the four-byte code that character left (as the standard's later edition does).
struct PrivateUseForm {
    char16_t unit;
    std::uint16_t twoByte;
    // A value of 0 means the entry has no four-byte code to fall back to.
    std::uint32_t fourByteIndex;
};
// Each entry is applied by addPrivateUseForms only where neither table already encodes its unit.
constexpr std::array<PrivateUseForm, 24> kPrivateUseForms{{
    {0xE78D, 0xA6D9, 39076}, {0xE78E, 0xA6DA, 39078}, {0xE78F, 0xA6DB, 39077}, {0xE790, 0xA6DC, 39079},
    {0xE791, 0xA6DD, 39080}, {0xE792, 0xA6DE, 39081}, {0xE793, 0xA6DF, 39082}, {0xE794, 0xA6EC, 39083},
    {0xE795, 0xA6ED, 39084}, {0xE796, 0xA6F3, 39085}, {0xE816, 0xFE51, 0},     {0xE817, 0xFE52, 0},
    {0xE818, 0xFE53, 0},     {0xE81E, 0xFE59, 19057}, {0xE826, 0xFE61, 19058}, {0xE82B, 0xFE66, 19059},
    {0xE82C, 0xFE67, 19060}, {0xE831, 0xFE6C, 0},     {0xE832, 0xFE6D, 19061}, {0xE83B, 0xFE76, 0},
    {0xE843, 0xFE7E, 19062}, {0xE854, 0xFE90, 19063}, {0xE855, 0xFE91, 0},     {0xE864, 0xFEA0, 19064},
}};

// What GB18030 adds to code page 936: the two-byte codes 936 leaves undefined (its user-defined
// areas) and the four-byte forms of the BMP. Derived once from glibc's GB18030 converter, completed
// where glibc leaves a gap.
struct Gb18030Tables {
    std::array<char16_t, 65536> twoByte{};              // lead << 8 | trail -> unit; 0: none
    std::array<char16_t, kFourByteBmpCount> fourByte{}; // four-byte index -> unit; 0: none
    // Values below 0x10000 are two-byte codes; 0x10000 plus an index marks a four-byte form, and
    // every BMP index (below 39420) stays clear of the two-byte range.
    std::array<std::uint32_t, 65536> encode{};          // unit -> lead << 8 | trail, or 0x10000 + index
};

// Two-byte codes that read as a character whose bytes lie elsewhere: A2E3 is the euro sign, which
// keeps its one byte 0x80 when written.
void addTwoByteDecodings(Gb18030Tables& tables, const GbkTables& gbk) {
    // Decodes each two-byte code that neither 936 nor buildGb18030Tables has filled. Decoding may
    // map several codes to one unit, but a unit gains an encoding only if it has none yet.
    IconvHandle cd("UTF-16LE", "GB18030");
    if (!cd.valid()) {
        return;
    }
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            const unsigned code = lead << 8 | trail;
            if (trail == 0x7F || gbk.decode[code] != 0 || tables.twoByte[code] != 0) {
                continue;
            }
            const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            unsigned char out[8];
            if (cd.convertPiece({in, 2}, out) != std::optional<std::size_t>(2)) {
                continue;
            }
            const char16_t unit = static_cast<char16_t>(out[0] | out[1] << 8);
            // A surrogate would be half of a pair, and a twoByte cell holds only whole BMP
            // characters.
            if (unit >= 0xD800 && unit <= 0xDFFF) {
                continue;
            }
            tables.twoByte[code] = unit;
            // An encoding that 936 or the first pass already gave stays in place, so such a
            // character is still written in its earlier form.
            if (gbk.encode[unit] == 0 && tables.encode[unit] == 0) {
                tables.encode[unit] = code;
            }
        }
    }
}

// Runs last, so it only fills gaps. It takes the two-byte code if that code is free, else the
// four-byte index if one is given and free; otherwise the unit has no form and wideToGb18030Bytes
// writes '?'.
void addPrivateUseForms(Gb18030Tables& tables, const GbkTables& gbk) {
    for (const PrivateUseForm& form : kPrivateUseForms) {
        if (gbk.encode[form.unit] != 0 || tables.encode[form.unit] != 0) {
            continue;
        }
        if (gbk.decode[form.twoByte] == 0 && tables.twoByte[form.twoByte] == 0) {
            tables.twoByte[form.twoByte] = form.unit;
            tables.encode[form.unit] = form.twoByte;
        } else if (form.fourByteIndex != 0 && tables.fourByte[form.fourByteIndex] == 0) {
            tables.fourByte[form.fourByteIndex] = form.unit;
            tables.encode[form.unit] = 0x10000 + form.fourByteIndex;
        }
    }
}

// Encodes each BMP unit that 936 cannot encode, skipping surrogates, and sorts iconv's output by
// its shape. Without a GB18030 converter the tables stay empty, and only the arithmetic
// supplementary forms remain.
std::unique_ptr<Gb18030Tables> buildGb18030Tables() {
    const GbkTables& gbk = gbkTables();
    auto tables = std::make_unique<Gb18030Tables>();
    IconvHandle cd("GB18030", "UTF-16LE");
    if (!cd.valid()) {
        return tables;
    }
    for (std::uint32_t unit = 0x80; unit <= 0xFFFF; ++unit) {
        if ((unit >= 0xD800 && unit <= 0xDFFF) || gbk.encode[unit] != 0) {
            continue;
        }
        // The input is one UTF-16LE unit, low byte first.
        const char in[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
        unsigned char out[8];
        const std::optional<std::size_t> converted = cd.convertPiece({in, 2}, out);
        if (!converted) {
            continue;
        }
        const std::size_t length = *converted;
        // A two-byte result is taken only where 936 has no character, so 936's decoding is never
        // overridden.
        if (length == 2 && isGbkLead(out[0]) && isGbkTrail(out[1]) && gbk.decode[out[0] << 8 | out[1]] == 0) {
            tables->twoByte[out[0] << 8 | out[1]] = static_cast<char16_t>(unit);
            tables->encode[unit] = static_cast<std::uint32_t>(out[0] << 8 | out[1]);
        } else if (length == 4 && isGbkLead(out[0]) && isFourByteSecond(out[1]) && isGbkLead(out[2]) &&
                   isFourByteSecond(out[3])) {
            const std::uint32_t index = fourByteIndex(out[0], out[1], out[2], out[3]);
            // Indices past the BMP block fall outside the fourByte array and are left to the
            // arithmetic supplementary path.
            if (index < kFourByteBmpCount) {
                tables->fourByte[index] = static_cast<char16_t>(unit);
                tables->encode[unit] = 0x10000 + index;
            }
        }
    }
    addTwoByteDecodings(*tables, gbk);
    addPrivateUseForms(*tables, gbk);
    return tables;
}

// Built on the first text that needs more than code page 936: most never do, and the build asks
// iconv about every UTF-16 unit.
const Gb18030Tables& gb18030Tables() {
    // Building this also builds the 936 tables first, because buildGb18030Tables reads them.
    static const std::unique_ptr<Gb18030Tables> tables = buildGb18030Tables();
    return *tables;
}

// Codes below 0x100 are single bytes, that is ASCII and the euro's 0x80; any other code is written
// lead byte first.
void appendGbkCode(std::string& out, std::uint16_t code) {
    if (code < 0x100) {
        out.push_back(static_cast<char>(code));
    } else {
        out.push_back(static_cast<char>(code >> 8));
        out.push_back(static_cast<char>(code & 0xFF));
    }
}

// Code page 936 first, so that its texts decode exactly as there; then GB18030's additions.
std::u16string gb18030ToWide(std::string_view bytes) {
    const GbkTables& gbk = gbkTables();
    std::u16string out;
    out.reserve(bytes.size());
    const std::size_t n = bytes.size();
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char b = at(i);
        if (b < 0x80) {
            out.push_back(b);
        } else if (b == 0x80) {
            out.push_back(kEuro);
        } else if (isGbkLead(b) && i + 1 < n && isGbkTrail(at(i + 1))) {
            const unsigned code = b << 8 | at(i + 1);
            // The 936 table is tried first. The GB18030 tables are touched only on a miss, so pure
            // 936 text never triggers their build.
            const char16_t unit = gbk.decode[code] != 0 ? gbk.decode[code] : gb18030Tables().twoByte[code];
            // An undefined pair gives one replacement for both of its bytes.
            out.push_back(unit != 0 ? unit : kReplacement);
            ++i;
        } else if (isGbkLead(b) && i + 3 < n && isFourByteSecond(at(i + 1)) && isGbkLead(at(i + 2)) &&
                   isFourByteSecond(at(i + 3))) {
            // Reached only when the second byte is a digit, which no trail byte is, so the
            // two-byte and four-byte readings never compete for the same bytes.
            const std::uint32_t index = fourByteIndex(b, at(i + 1), at(i + 2), at(i + 3));
            const char16_t unit = index < kFourByteBmpCount ? gb18030Tables().fourByte[index] : 0;
            if (unit != 0) {
                out.push_back(unit);
            } else if (index >= kFourByteSupplementaryStart &&
                       index - kFourByteSupplementaryStart <= 0xFFFFF) {
                // Offsets 0..0xFFFFF are U+10000..U+10FFFF, written as a surrogate pair. For
                // example, 90 30 81 30 gives index 189000 and offset 0, which becomes D800 DC00.
                const std::uint32_t offset = index - kFourByteSupplementaryStart;
                out.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
                out.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
            } else {
                out.push_back(kReplacement);
            }
            // All four bytes are consumed, even when they became one replacement.
            i += 3;
        } else {
            // A stray byte, a 0xFF, or a lead without a valid follower gives one replacement for
            // that byte alone, and the next byte is read afresh.
            out.push_back(kReplacement);
        }
    }
    return out;
}

std::string wideToGb18030Bytes(std::u16string_view units) {
    const GbkTables& gbk = gbkTables();
    std::string out;
    out.reserve(units.size() * 2);
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        // NUL is handled before any lookup, because 0 in the tables means "no form".
        if (unit == 0) {
            out.push_back('\0');
        } else if (gbk.encode[unit] != 0) {
            appendGbkCode(out, gbk.encode[unit]);
        } else if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                   units[i + 1] <= 0xDFFF) {
            // For example, D83D DE00 gives offset 0x3D<<10 | 0x200 = 0xF600, which is written as
            // index 189000 + 0xF600.
            const std::uint32_t offset =
                (static_cast<std::uint32_t>(unit - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            appendFourByte(out, kFourByteSupplementaryStart + offset);
            ++i;
        } else if (const std::uint32_t code = gb18030Tables().encode[unit]; code >= 0x10000) {
            // Subtracting the 0x10000 marker gives the four-byte index.
            appendFourByte(out, code - 0x10000);
        } else if (code != 0) {
            appendGbkCode(out, static_cast<std::uint16_t>(code));
        } else {
            out.push_back('?'); // a lone surrogate
        }
    }
    return out;
}

std::u16string gbkToWide(std::string_view bytes) {
    const GbkTables& t = gbkTables();
    std::u16string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out.push_back(b);
        } else if (b == 0x80) {
            out.push_back(kEuro);
        } else if (isGbkLead(b) && i + 1 < bytes.size() &&
                   isGbkTrail(static_cast<unsigned char>(bytes[i + 1]))) {
            // A valid pair with no 936 character still consumes both bytes and gives a single
            // replacement.
            const char16_t unit = t.decode[b << 8 | static_cast<unsigned char>(bytes[i + 1])];
            out.push_back(unit != 0 ? unit : kReplacement);
            ++i;
        } else {
            out.push_back(kReplacement);
        }
    }
    return out;
}

std::string wideToGbkBytes(std::u16string_view units) {
    const GbkTables& t = gbkTables();
    std::string out;
    out.reserve(units.size() * 2);
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (unit == 0) {
            out.push_back('\0');
            continue;
        }
        // Units without a 936 form, including those GB18030 alone could write, become '?'.
        const std::uint16_t code = t.encode[unit];
        if (code != 0) {
            appendGbkCode(out, code);
            continue;
        }
        // A character beyond the BMP is one character without a form: one '?' for its pair.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            ++i;
        }
        out.push_back('?');
    }
    return out;
}

// Decodes UTF-8 to UTF-16. Every malformed sequence becomes one replacement unit and decoding
// resumes after it, so output never holds a lone surrogate.
std::u16string utf8ToWide(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    auto cont = [&](std::size_t k) { return k < n && (at(k) & 0xC0) == 0x80; };
    while (i < n) {
        const unsigned char b = at(i);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        char32_t cp = 0;
        std::size_t len = 0;
        char32_t min = 0;
        // Leads start at 0xC2, because 0xC0 and 0xC1 could only start overlong two-byte forms;
        // bytes 0xF5..0xFF and stray continuation bytes leave len at 0.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2, cp = b & 0x1F, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3, cp = b & 0x0F, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4, cp = b & 0x07, min = 0x10000;
        }
        std::size_t k = 1;
        // Stops at the first byte that is not a continuation, so k counts the bytes that really
        // belong to this lead.
        for (; len != 0 && k < len && cont(i + k); ++k) {
            cp = cp << 6 | (at(i + k) & 0x3F);
        }
        // The min check rejects overlong forms. For example, E0 80 80 decodes to 0, which is below
        // 0x800, and gives one replacement that consumes all three bytes.
        if (len == 0 || k < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            // One replacement for the lead byte and the continuation bytes that belonged to it.
            out.push_back(kReplacement);
            i += len == 0 ? 1 : k;
            continue;
        }
        // For example, U+1F600 minus 0x10000 is 0xF600, which gives D800+0x3D = D83D and
        // DC00+0x200 = DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

std::string wideToUtf8(std::u16string_view units) {
    std::string out;
    // A BMP unit needs at most three bytes, and a surrogate pair needs four bytes for its two
    // units, so this reserve covers the usual output.
    out.reserve(units.size() * 3);
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t cp = units[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // A lone surrogate is written as U+FFFD, the bytes EF BF BD, so the output is always
            // valid UTF-8.
            cp = kReplacement;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | cp >> 6));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | cp >> 12));
            out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | cp >> 18));
            out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// Converts with iconv, replacing what cannot be converted instead of stopping there.
std::string iconvConvert(const IconvHandle& cd, std::string_view in, std::string_view replacement,
                         std::size_t inputUnit) {
    // Converts into a buffer that starts at twice the input plus 16 bytes and grows as needed;
    // used tracks how much of it holds output.
    std::string out;
    out.resize(in.size() * 2 + 16);
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    std::size_t used = 0;
    while (inLeft > 0) {
        char* outPtr = out.data() + used;
        std::size_t outLeft = out.size() - used;
        const std::size_t rc = iconv(cd.get(), &inPtr, &inLeft, &outPtr, &outLeft);
        used = out.size() - outLeft;
        // Any result other than -1 means iconv consumed all the input, so the loop is done.
        if (rc != static_cast<std::size_t>(-1)) {
            break;
        }
        // Output already written is kept through used, and the next pass continues from outPtr in
        // the larger buffer.
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // EILSEQ: an invalid or unconvertible unit; EINVAL: an incomplete one at the end.
        out.replace(used, out.size() - used, replacement);
        used += replacement.size();
        out.resize(used + inLeft * 2 + 16);
        // An incomplete unit can only be at the end, so EINVAL drops the rest of the input;
        // otherwise one input unit is skipped, 1 byte for byte sources and 2 for UTF-16LE.
        const std::size_t skip = errno == EINVAL ? inLeft : std::min(inLeft, inputUnit);
        inPtr += skip;
        inLeft -= skip;
        cd.reset();
    }
    out.resize(used);
    return out;
}

std::u16string fromUtf16Le(const std::string& bytes) {
    // An odd final byte is dropped, because size/2 rounds down.
    std::u16string out(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    }
    return out;
}

// Low byte first, the layout iconv is opened with as "UTF-16LE".
std::string toUtf16Le(std::u16string_view units) {
    std::string out(units.size() * 2, '\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        out[2 * i] = static_cast<char>(units[i] & 0xFF);
        out[2 * i + 1] = static_cast<char>(units[i] >> 8);
    }
    return out;
}

// For example, 1252 becomes "CP1252".
std::string iconvName(int codePage) {
    return "CP" + std::to_string(codePage);
}

// Compares a lowercased copy against names that all decode through the 936 tables, so "GB2312" and
// "EUC-CN" are read as code page 936.
bool isGbkName(std::string name) {
    for (char& c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return name == "gbk" || name == "gb2312" || name == "cp936" || name == "x-gbk" || name == "windows-936" ||
           name == "ms936" || name == "euc-cn";
}

} // namespace

std::u16string toWide(std::string_view bytes, int codePage) {
    // The system code page and kGbk both use the 936 tables, and no iconv converter is opened for
    // them.
    if (codePage == kSystemCodePage || codePage == kGbk) {
        return gbkToWide(bytes);
    }
    if (codePage == kGb18030) {
        return gb18030ToWide(bytes);
    }
    if (codePage == kUtf8) {
        return utf8ToWide(bytes);
    }
    const IconvHandle cd("UTF-16LE", iconvName(codePage));
    if (!cd.valid()) {
        // A code page iconv cannot open gives an empty result.
        return {};
    }
    // With an input unit of 1, each unconvertible byte is replaced on its own.
    return fromUtf16Le(iconvConvert(cd, bytes, std::string("\xFD\xFF", 2), 1));
}

std::string fromWide(std::u16string_view units, int codePage) {
    if (codePage == kSystemCodePage || codePage == kGbk) {
        return wideToGbkBytes(units);
    }
    if (codePage == kGb18030) {
        return wideToGb18030Bytes(units);
    }
    if (codePage == kUtf8) {
        return wideToUtf8(units);
    }
    const IconvHandle cd(iconvName(codePage), "UTF-16LE");
    if (!cd.valid()) {
        return {};
    }
    // With an input unit of 2, one UTF-16 unit is skipped per failure, so each unconvertible unit
    // becomes one '?'.
    return iconvConvert(cd, toUtf16Le(units), "?", 2);
}

// Checks bytes without decoding them. For example, ED A0 80, a surrogate, fails because after ED
// the second byte must be at most 0x9F, and F4 90 fails because it would exceed U+10FFFF.
bool isValidUtf8(std::string_view bytes) {
    const std::size_t n = bytes.size();
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = at(i);
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        unsigned char low = 0x80;  // the range of the second byte, which rules out overlong forms,
        unsigned char high = 0xBF; // surrogates and values past U+10FFFF
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            low = b == 0xE0 ? 0xA0 : 0x80;
            high = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            low = b == 0xF0 ? 0x90 : 0x80;
            high = b == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // The length is checked before any byte past the lead is read.
        if (i + len > n || at(i + 1) < low || at(i + 1) > high) {
            return false;
        }
        for (std::size_t k = 2; k < len; ++k) {
            if ((at(i + k) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += len;
    }
    return true;
}

std::string fromUtf8(std::string_view utf8, int codePage) {
    // Converts in slices of 64 KiB, which bounds the UTF-16 copy built for each slice.
    constexpr std::size_t kSlice = 64 * 1024;
    std::string out;
    out.reserve(utf8.size());
    std::size_t start = 0;
    while (start < utf8.size()) {
        // Backing off is allowed only while end stays past start+1, so each slice keeps at least
        // one byte and the loop always advances.
        std::size_t end = std::min(utf8.size(), start + kSlice);
        // A slice ends before a byte that begins a character. Past three continuation bytes in a row
        // every further one stands alone, so a cut there splits nothing either.
        for (int back = 0; back < 3 && end < utf8.size() && end > start + 1 &&
                           (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80;
             ++back) {
            --end;
        }
        if (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) {
            end = std::min(utf8.size(), start + kSlice);
        }
        // Each slice is decoded and encoded on its own, and the cuts fall only where they split no
        // character.
        out += fromWide(utf8ToWide(utf8.substr(start, end - start)), codePage);
        start = end;
    }
    return out;
}

// Unlike toWide, this returns nullopt for a charset name it cannot use, so callers can tell an
// unknown charset from text that decodes to nothing.
std::optional<std::u16string> decodeCharset(std::string_view bytes, const std::string& charsetName) {
    if (isGbkName(charsetName)) {
        return gbkToWide(bytes);
    }
    std::string lower = charsetName;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (lower == "utf-8" || lower == "utf8") {
        return utf8ToWide(bytes);
    }
    // Empty names and names containing '/' are refused before they reach iconv.
    if (charsetName.empty() || charsetName.find('/') != std::string::npos) {
        return std::nullopt;
    }
    const IconvHandle cd("UTF-16LE", charsetName);
    if (!cd.valid()) {
        return std::nullopt;
    }
    return fromUtf16Le(iconvConvert(cd, bytes, std::string("\xFD\xFF", 2), 1));
}

} // namespace codepage
