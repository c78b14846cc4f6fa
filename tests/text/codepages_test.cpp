#include "text/codepages.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

TEST(CodePages, Conversions) {
    EXPECT_EQ(utf8ToGbk("\xE4\xB8\xAD\xE6\x96\x87"), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(utf8ToGbk(""), "");
    EXPECT_EQ(textToWide(""), "\0\0"s);
    EXPECT_EQ(gbkToWide(""), "");
    EXPECT_EQ(gbkToWide("A"), "A\0\0\0"s);
    EXPECT_EQ(gbkToWide("A", true), "A\0"s);
    EXPECT_EQ(wideToGbk(""), "");
    EXPECT_EQ(wideToGbk("A\0B\0"s), "AB");    // no terminator: the whole text
    EXPECT_EQ(wideToGbk("A\0\0\0B\0"s), "A"); // ends at the first zero unit
    EXPECT_EQ(wideToGbk("A\0B"s), "A");       // an odd last byte is ignored
    EXPECT_EQ(wideToText(textToWide("\xE4\xB8\xAD")), "\xD6\xD0");
    EXPECT_EQ(wideToText(gbkToWide("\xD6\xD0"), 65001, true), "\xE4\xB8\xAD");
}

TEST(CodePages, OddInputAndCharactersWithoutAForm) {
    EXPECT_EQ(gbkToWide("\x80", true), "\xAC\x20"s); // 0x80 is the euro sign
    EXPECT_EQ(wideToGbk("\xAC\x20"s), "\x80");
    EXPECT_EQ(wideToGbk("\x01\x0E"s), "?");          // Thai letter: no form in GBK
    EXPECT_EQ(wideToGbk("\x00\xD8"s), "?");          // lone surrogate
    EXPECT_EQ(gbkToWide("\xD6", true), "\xFD\xFF"s); // lead byte at the end
    EXPECT_EQ(utf8ToGbk("a\xFF"
                        "b"),
              "a?b");                       // invalid UTF-8 -> U+FFFD -> '?'
    EXPECT_EQ(utf8ToGbk("\xE4\xB8"), "?");  // truncated sequence
    EXPECT_EQ(utf8ToGbk("\xC0\xAF"), "??"); // overlong: each byte invalid
    EXPECT_EQ(gbkToUtf8(gbkFromUtf8("歌词链接")), "歌词链接");
    EXPECT_EQ(textToWide("\xF0\x9F\x8E\xB5"), "\x3C\xD8\xB5\xDF\0\0"s); // surrogate pair
}

} // namespace
