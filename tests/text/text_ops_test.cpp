#include "text/codepages.h"
#include "text/text_ops.h"

#include <gtest/gtest.h>

namespace {

Text gbk(const char* utf8) {
    return gbkFromUtf8(utf8);
}

TEST(TextBetween, Markers) {
    struct Case {
        Text text, left, right, expected;
    };
    const Case cases[] = {
        {"a[bc]d", "[", "]", "bc"},
        {"a[bc]d", "(", "]", ""},
        {"a[bc]d", "[", ")", ""},
        {"a[]d", "[", "]", ""},
        {"x]y[z", "[", "]", ""},                              // right marker only before the left one
        {"k=\"v\";", "k=" + gbk("#引号"), gbk("#引号"), "v"}, // "#引号" stands for a double quote
        {"<1>A<1><1>B<1>", "<1>", "<1>", "A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textBetween(c.text, c.left, c.right), c.expected) << c.text;
    }
    EXPECT_EQ(textBetween("[a][b]", "[", "]", 4), "b");
    EXPECT_EQ(textBetween("[A]", "[a", "]", 0, true), "");
    EXPECT_EQ(textBetween("xAy", "a", "Y", 0, true), "");
    EXPECT_EQ(textBetween("xaAy", "A", "Y", 0, true), "A");
}

TEST(TextSearch, NeverMatchesOnASecondByte) {
    // 0xD5 0x5C is one character whose second byte is a backslash; 0xB1 0x7C holds a '|'.
    const Text text = "\xD5\x5C"
                      "a\\b\xB1\x7C|";
    EXPECT_EQ(findText(text, "\\"), 3u);
    EXPECT_EQ(findText(text, "|"), 7u);
    EXPECT_EQ(findLastText(text, "\\"), 3u);
    EXPECT_EQ(replaceAll(text, "\\", "/"), "\xD5\x5C"
                                           "a/b\xB1\x7C|");
    EXPECT_EQ(splitText(text, "|"), (std::vector<Text>{"\xD5\x5C"
                                                       "a\\b\xB1\x7C"}));
    EXPECT_EQ(textBetween("\xB1[x]", "[", "]"), ""); // the '[' is the second byte of a character
}

// A character is what the code page reads as one: the euro sign 0x80 and a lead byte whose next byte
// is no trail byte stand alone, GB18030's four-byte forms are whole.
TEST(TextSearch, CharacterBoundariesFollowTheCodePage) {
    const Text euro = "\x80";
    EXPECT_EQ(findText(euro + "abc", "abc"), 1u);
    EXPECT_EQ(findLastText(euro + "'x'", "'"), 3u);
    EXPECT_EQ(findLastText(euro + "'x", "'"), 1u);
    EXPECT_EQ(replaceAll(euro + "{$}", "{$}", "\r\n"), euro + "\r\n");
    EXPECT_EQ(splitText(euro + "|a", "|"), (std::vector<Text>{euro, "a"}));
    EXPECT_EQ(asciiLower(euro + "AB"), euro + "ab");
    EXPECT_EQ(trimSpaces(euro + " "), euro);
    EXPECT_EQ(textBetween(euro + "[x]", "[", "]"), "x");

    EXPECT_EQ(findText("\x81\"x\"", "\""), 1u); // 0x22 is no trail byte: the quote is a character
    EXPECT_EQ(findText("\x81", "\x81"), 0u);
    const Text emoji = "\x94\x39\xC1\x39"; // U+1F3B5 in GB18030
    EXPECT_EQ(findText(emoji + "9", "9"), 4u);
    EXPECT_EQ(replaceAll(emoji + "\xC1\x39", "\xC1\x39", "x"), emoji + "x");
}

TEST(TextSearch, SplitPieces) {
    EXPECT_EQ(splitText("a\r\nb\r\n", "\r\n"), (std::vector<Text>{"a", "b"}));
    EXPECT_EQ(splitText("a\r\n\r\nb", "\r\n"), (std::vector<Text>{"a", "", "b"}));
    EXPECT_EQ(splitText("\r\na", "\r\n"), (std::vector<Text>{"", "a"}));
    EXPECT_TRUE(splitText("", "\r\n").empty());
    EXPECT_EQ(splitText("a\nb\n", "\r\n"), (std::vector<Text>{"a\nb\n"}));
}

TEST(TextSearch, SpacesCaseAndNumbers) {
    EXPECT_EQ(trimSpaces("\xA1\xA1 a b \xA1\xA1"), "a b");
    EXPECT_EQ(trimSpaces("\xB0\xA1"), "\xB0\xA1"); // ends in A1 but is no ideographic space
    EXPECT_EQ(removeSpaces(" a = 1 ;\xA1\xA1"
                           "b"),
              "a=1;b");
    EXPECT_EQ(asciiLower("HTTP://\xC4\x41"), "http://\xC4\x41");
    EXPECT_EQ(replaceAll("set-cookie SET-COOKIE", "Set-Cookie", "Set-Cookie", true), "Set-Cookie Set-Cookie");
    struct Number {
        const char* text;
        long long value;
    };
    const Number numbers[] = {{"  42abc", 42},
                              {"-7", -7},
                              {"+3", 3},
                              {"", 0},
                              {"x1", 0},
                              {"99999999999999999999", 9223372036854775807LL},
                              {"-99999999999999999999", -9223372036854775807LL - 1},
                              {"123456?from=x", 123456}};
    for (const Number& n : numbers) {
        EXPECT_EQ(readDecimal(n.text), n.value) << n.text;
    }
    EXPECT_EQ(textAfterLast("http://h/song/1http://h/song/22", "http://h/song/"), "22");
    EXPECT_EQ(textAfterLast("nothing", "http://h/song/"), "");
}

} // namespace
