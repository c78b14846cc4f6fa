#include "text/codepage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using codepage::fromWide;
using codepage::kGb18030;
using codepage::kGbk;
using codepage::toWide;

TEST(LosslessCodePage, CodePage936TextsKeepTheirBytes) {
    // Every two-byte code of code page 936 reads the same in its extension, and every character it
    // has is written with the same bytes.
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
            const std::u16string gbk = toWide(pair, kGbk);
            if (gbk.size() == 1 && gbk[0] != u'\uFFFD') {
                ASSERT_EQ(toWide(pair, kGb18030), gbk) << lead << ' ' << trail;
                ASSERT_EQ(fromWide(gbk, kGb18030), fromWide(gbk, kGbk)) << lead << ' ' << trail;
            }
        }
    }
    EXPECT_EQ(fromWide(u"\u20AC", kGb18030), "\x80");
    EXPECT_EQ(toWide("\x80", kGb18030), u"\u20AC");
    EXPECT_EQ(toWide("abc\r\n", kGb18030), u"abc\r\n");
}

TEST(LosslessCodePage, OtherCharactersTakeTheirGb18030Form) {
    const struct {
        std::u16string units;
        std::string bytes;
    } cases[] = {
        {u"\uC548", "\x83\x32\xE0\x37"},     // Korean
        {u"\uFF7B", "\x84\x31\x98\x33"},     // half-width katakana
        {u"\u0080", "\x81\x30\x81\x30"},     // the first four-byte form
        {u"\uFFFF", "\x84\x31\xA4\x39"},     // the last one of the BMP
        {u"\U0001F3B5", "\x94\x39\xC1\x39"}, // emoji
        {u"\U00020BB7", "\x95\x34\xB2\x35"}, // Extension B
        {u"\U00010000", "\x90\x30\x81\x30"}, // the first supplementary character
        {u"\U0010FFFF", "\xE3\x32\x9A\x35"}, // the last one
        {u"\uE000", "\xAA\xA1"},             // a user-defined code of code page 936's range
        {u"a\uC548b\U0001F3B5", "a\x83\x32\xE0\x37"
                                "b\x94\x39\xC1\x39"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fromWide(c.units, kGb18030), c.bytes);
        EXPECT_EQ(toWide(c.bytes, kGb18030), c.units);
    }
    EXPECT_EQ(fromWide(u"a\uC548b\U0001F3B5", kGbk), "a?b?")
        << "code page 936 keeps its '?', one a character";
}

// Private-use characters that once had two-byte codes keep a form: the old code where it is still
// free, otherwise the four-byte code the standard character now at that code gave up. Two-byte codes
// that glibc reads as characters beyond the BMP read as these private-use ones again, and A2E3 is the
// euro sign.
TEST(LosslessCodePage, FormerTwoByteCodesKeepTheirCharacters) {
    const struct {
        std::u16string units;
        std::string bytes;
    } roundTrips[] = {
        {u"\uE78D", "\x84\x31\x82\x36"}, {u"\uE78E", "\x84\x31\x82\x38"}, {u"\uE796", "\x84\x31\x83\x35"},
        {u"\uE81E", "\x82\x35\x90\x37"}, {u"\uE864", "\x82\x35\x91\x34"}, {u"\uE816", "\xFE\x51"},
        {u"\uE817", "\xFE\x52"},         {u"\uE818", "\xFE\x53"},         {u"\uE831", "\xFE\x6C"},
        {u"\uE83B", "\xFE\x76"},         {u"\uE855", "\xFE\x91"},         {u"\uFE10", "\xA6\xD9"},
        {u"\u9FB4", "\xFE\x59"},
    };
    for (const auto& c : roundTrips) {
        EXPECT_EQ(fromWide(c.units, kGb18030), c.bytes) << static_cast<unsigned>(c.units[0]);
        EXPECT_EQ(toWide(c.bytes, kGb18030), c.units) << static_cast<unsigned>(c.units[0]);
    }
    EXPECT_EQ(toWide("\xA2\xE3", kGb18030), u"\u20AC");
    EXPECT_EQ(fromWide(u"\u20AC", kGb18030), "\x80");
    for (const char16_t unit : {u'\uE78D', u'\uE816', u'\uE864'})
        EXPECT_EQ(fromWide(std::u16string(1, unit), kGbk), "?");
}

TEST(LosslessCodePage, EveryCharacterComesBack) {
    std::u16string all;
    for (char32_t c = 1; c <= 0xFFFF; ++c)
        if (c < 0xD800 || c > 0xDFFF)
            all.push_back(static_cast<char16_t>(c));
    for (char32_t c = 0x10000; c <= 0x10FFFF; c += 0x3FF) {
        all.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        all.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
    const std::string bytes = fromWide(all, kGb18030);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '?'), 1) << "only the question mark itself";
    const std::u16string back = toWide(bytes, kGb18030);
    const auto differ = std::mismatch(all.begin(), all.end(), back.begin(), back.end());
    EXPECT_TRUE(differ.first == all.end() && differ.second == back.end())
        << "first difference at unit " << (differ.first - all.begin());
}

TEST(LosslessCodePage, BrokenInputReadsAsReplacementCharacters) {
    const struct {
        std::string bytes;
        std::u16string units;
    } cases[] = {
        {"\x83\x32", u"\uFFFD"
                     "2"}, // a four-byte form cut short
        {"\x83\x32\xE0", u"\uFFFD"
                         "2\uFFFD"},
        {"\x84\x31\xA5\x30", u"\uFFFD"}, // beyond the BMP's four-byte forms
        {"\xE3\x32\x9A\x36", u"\uFFFD"}, // beyond U+10FFFF
        {"\xFF"
         "a",
         u"\uFFFD"
         "a"},
        {"\xD8", u"\uFFFD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toWide(c.bytes, kGb18030), c.units);
    EXPECT_EQ(fromWide(u"a\xD83C"
                       "b",
                       kGb18030),
              "a?b"); // a lone surrogate
}

} // namespace

namespace {

TEST(Utf8, WellFormedness) {
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"abc\xE4\xB8\xAD\xF0\x9F\x8E\xB5\xC2\x80\xF4\x8F\xBF\xBF", true},
        {"\xC0\x80", false},         // overlong
        {"\xE0\x80\x80", false},     // overlong
        {"\xED\xA0\x80", false},     // a surrogate
        {"\xF4\x90\x80\x80", false}, // past U+10FFFF
        {"\xE4\xB8", false},         // cut short
        {"\x80", false},
        {"\xD6\xD0", false}, // code page 936
    };
    for (const auto& c : cases)
        EXPECT_EQ(codepage::isValidUtf8(c.bytes), c.valid) << c.bytes;
}

// Converted a slice at a time, a long text comes out as it would in one piece, whatever falls on the
// slices' edges: characters of every length and broken sequences.
TEST(Utf8, SlicedConversionEqualsWholeConversion) {
    std::string text;
    const std::string pieces[] = {"a",        "\xE4\xB8\xAD", "\xF0\x9F\x8E\xB5",
                                  "\xC2\xA9", "\xE4\xB8",     "\x80\x80\x80\x80\x80"};
    for (std::size_t i = 0; text.size() < 300 * 1024; ++i)
        text += pieces[i * 7 % 6];
    for (std::size_t shift = 0; shift < 5; ++shift) {
        const std::string shifted = std::string(shift, 'x') + text;
        for (const int codePage : {kGbk, kGb18030})
            EXPECT_TRUE(codepage::fromUtf8(shifted, codePage) ==
                        fromWide(toWide(shifted, codepage::kUtf8), codePage))
                << codePage << ' ' << shift;
    }
}

} // namespace
