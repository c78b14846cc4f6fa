#include "text/escapes.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

TEST(UnicodeUnescape, ScriptLiteralPath) {
    struct Case {
        Text reply, expected;
    };
    const Case cases[] = {
        {"{\"n\":\"\\u4e2d\\u6587\"}", "{\"n\":\"\xD6\xD0\xCE\xC4\"}"},
        {"a\r\nb", "a\r\nb"},
        {"\rab", "ab"}, // a leading lone CR is dropped
        {"http:\\/\\/h\\/x", "http://h/x"},
        {"it's", "it's"},
        {"\xA1\xAF", "'"}, // the stand-in comes back as an apostrophe
        {"{$}", "\r\n"},
        {"100%", "100%"},
        {"%41%u4e2d", "A\xD6\xD0"},
        {"q\\\"x\\\\", "q\"x\\"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unicodeUnescape(c.reply), c.expected) << c.reply;
    }
}

// 0x80 is the euro sign, a character of one byte: what follows it is seen as it is.
TEST(UnicodeUnescape, EuroSignIsOneByte) {
    for (const int codePage : {codepage::kGbk, codepage::kGb18030}) {
        EXPECT_EQ(unicodeUnescape("\\u20ac\r\n", codePage), "\x80\r\n") << codePage;
        EXPECT_EQ(unicodeUnescape("\\u20ac'x", codePage), "\x80'x") << codePage;
        EXPECT_EQ(unicodeUnescape("\x80\r\n\\u0041\n", codePage), "\x80\r\nA\n") << codePage; // fallback path
    }
}

TEST(UnicodeUnescape, FallsBackWhenTheLiteralIsInvalid) {
    // A line feed or an odd backslash at the end is no valid literal: the byte decoder takes over and
    // keeps every plain character, backslashes included.
    EXPECT_EQ(unicodeUnescape("a\\u4e2db\n"), "a\xD6\xD0"
                                              "b\n");
    EXPECT_EQ(unicodeUnescape("x\\n\\u0041\\"), "x\\nA\\");
    EXPECT_EQ(unicodeUnescape("a\rb\\u0041"), "a\rbA");
    // A result that ends at once (a zero unit first) also falls back.
    EXPECT_EQ(unicodeUnescape("\\u0000z"), "z");
}

TEST(PercentUnescape, Escapes) {
    EXPECT_EQ(percentUnescape("%41"), "A");
    EXPECT_EQ(percentUnescape("100%"), "100%");
    EXPECT_EQ(percentUnescape("%u12"), "%u12");
    EXPECT_EQ(percentUnescape("%zz"), "%zz");
    EXPECT_EQ(percentUnescape("%u4e2d"), "\xD6\xD0");
    EXPECT_EQ(percentUnescape("%u0e01%ud83d"), "??");
    EXPECT_EQ(percentUnescape("a%00b"), "ab");
    EXPECT_EQ(hexToNumber("ff"), 255);
    EXPECT_EQ(hexToNumber("0041"), 65);
    EXPECT_EQ(hexToNumber(""), 0);
}

TEST(UrlDecode, Escapes) {
    EXPECT_EQ(urlDecode("a%20b"), "a b");
    EXPECT_EQ(urlDecode("a+b"), "a+b");
    EXPECT_EQ(urlDecode("%E4%B8%AD", true), "\xD6\xD0");
    EXPECT_EQ(urlDecode("\xE4\xB8\xAD", true), "\xD6\xD0");
    // A plain percent sign in lyrics survives, also at the very end.
    EXPECT_EQ(urlDecode("100% sure %", true), "100% sure %");
    EXPECT_EQ(urlDecode("%4", false), "%4");
    EXPECT_EQ(urlDecode("%zz%4a"), "%zzJ");
}

// Song data asks for the lossless extension of code page 936: what 936 holds keeps its bytes, the rest
// (escaped surrogate pairs included, on both decoding paths) takes its GB18030 form.
TEST(LosslessDecoding, KeepsEveryCharacter) {
    constexpr int kLossless = codepage::kGb18030;
    const Text emoji = "\x94\x39\xC1\x39";  // U+1F3B5
    const Text korean = "\x83\x32\xE0\x37"; // U+C548
    EXPECT_EQ(unicodeUnescape("\\u4e2d\\ud83c\\udfb5\\uc548\\u20ac", kLossless),
              "\xD6\xD0" + emoji + korean + "\x80");
    EXPECT_EQ(unicodeUnescape("a\\ud83c\\udfb5\\uc548\n", kLossless),
              "a" + emoji + korean + "\n"); // fallback path
    EXPECT_EQ(unicodeUnescape(emoji + "\r\n'" + korean, kLossless), emoji + "\r\n'" + korean);
    EXPECT_EQ(unicodeUnescape("\\ud83c", kLossless), "?");     // a lone surrogate has no form anywhere
    EXPECT_EQ(unicodeUnescape("\\ud83c\\udfb5\\uc548"), "??"); // code page 936 callers keep their '?'

    EXPECT_EQ(urlDecode("%F0%9F%8E%B5 \xEC\x95\x88 %E4%B8%AD \xE2\x82\xAC", true, kLossless),
              emoji + " " + korean + " \xD6\xD0 \x80");
    EXPECT_EQ(urlDecode("%F0%9F%8E%B5", true), "?");
    EXPECT_EQ(urlDecode("%F0%9F", false, kLossless), "\xF0\x9F"); // no UTF-8 flag: bytes as they are
}

} // namespace
