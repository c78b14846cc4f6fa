#include "text/regex_matcher.h"

#include "text/codepages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char* const kLinkPattern = "<a href=\"/song/(\\d+)\" target=.*";

std::vector<Text> allMatches(const RegexMatcher& m) {
    std::vector<Text> out;
    for (int i = 1; i <= m.matchCount(); ++i) {
        out.push_back(m.matchText(i));
    }
    return out;
}

TEST(RegexMatcher, DefaultOptions) {
    RegexMatcher m;
    ASSERT_TRUE(m.search("abc", "xABCx abc"));
    EXPECT_EQ(allMatches(m), (std::vector<Text>{"ABC", "abc"})); // case ignored, global

    ASSERT_TRUE(m.search("^\\w+$", "one\ntwo\r\nthree"));
    EXPECT_EQ(allMatches(m), (std::vector<Text>{"one", "two", "three"})); // ^ and $ per line

    ASSERT_TRUE(m.search("a.b", "a\nb a-b"));
    EXPECT_EQ(allMatches(m), (std::vector<Text>{"a-b"})); // "." never takes a line feed

    ASSERT_TRUE(m.search("x*", "ab")); // empty matches move on by one unit
    EXPECT_EQ(m.matchCount(), 3);
}

TEST(RegexMatcher, GivenOptions) {
    RegexMatcher m;
    ASSERT_TRUE(m.search("abc", "ABC abc", true));
    EXPECT_EQ(allMatches(m), (std::vector<Text>{"abc"}));

    ASSERT_TRUE(m.search("^\\w+$", "one\ntwo", std::nullopt, false));
    EXPECT_EQ(m.matchCount(), 0);
    ASSERT_TRUE(m.search("^\\w+$", "one", std::nullopt, false));
    EXPECT_EQ(m.matchCount(), 1);

    ASSERT_TRUE(m.search("a", "aaa", std::nullopt, std::nullopt, false));
    EXPECT_EQ(m.matchCount(), 1);
}

TEST(RegexMatcher, NoMatchAndInvalidPattern) {
    RegexMatcher m;
    EXPECT_EQ(m.getPattern(), "");
    EXPECT_EQ(m.replace("x"), "");
    EXPECT_EQ(m.matchText(1), "");

    ASSERT_TRUE(m.search("(z)", "abc"));
    EXPECT_EQ(m.matchCount(), 0);
    EXPECT_EQ(m.subMatchCount(), 0);
    EXPECT_EQ(m.subMatchText(1, 1), "");
    EXPECT_EQ(m.replace("x"), "abc");

    ASSERT_TRUE(m.search("(b)", "abc"));
    EXPECT_FALSE(m.search("(abc", "abc")); // an earlier search's matches do not survive
    EXPECT_EQ(m.matchCount(), 0);
    EXPECT_EQ(m.subMatchCount(), 0);
    EXPECT_EQ(m.matchText(1), "");
    EXPECT_EQ(m.subMatchText(1, 1), "");
    EXPECT_EQ(m.replace("x"), "");
    EXPECT_EQ(m.getPattern(), "(abc");
}

TEST(RegexMatcher, QuoteEscapes) {
    const Text pattern = gbkFromUtf8("href=#引号(\\d+)#引号");
    const Text page = gbkFromUtf8("<a href=\"12\"> href=#引号34#引号");
    RegexMatcher m;
    ASSERT_TRUE(m.search(pattern, page, std::nullopt, std::nullopt, std::nullopt, true));
    EXPECT_EQ(m.getPattern(), "href=\"(\\d+)\"");
    ASSERT_EQ(m.matchCount(), 1);
    EXPECT_EQ(m.subMatchText(1, 1), "12");

    ASSERT_TRUE(m.search(pattern, page));
    EXPECT_EQ(m.getPattern(), pattern);
    ASSERT_EQ(m.matchCount(), 1);
    EXPECT_EQ(m.subMatchText(1, 1), "34");
}

TEST(RegexMatcher, NumbersOutOfRangeAndUnmatchedGroups) {
    RegexMatcher m;
    ASSERT_TRUE(m.search("(a)|(b)", "b a"));
    ASSERT_EQ(m.matchCount(), 2);
    EXPECT_EQ(m.subMatchCount(), 2);
    EXPECT_EQ(m.subMatchText(1, 1), ""); // the group took no part
    EXPECT_EQ(m.subMatchText(1, 2), "b");
    EXPECT_EQ(m.subMatchText(2, 1), "a");
    int position = 99;
    EXPECT_EQ(m.matchText(0, &position), "");
    EXPECT_EQ(position, -2);
    EXPECT_EQ(m.matchText(3, &position), "");
    EXPECT_EQ(position, -2);
    EXPECT_EQ(m.matchText(-1), "");
    EXPECT_EQ(m.subMatchText(1, 0), "");
    EXPECT_EQ(m.subMatchText(1, 3, &position), "");
    EXPECT_EQ(position, -2);
}

TEST(RegexMatcher, BytePositions) {
    RegexMatcher m;
    const Text subject = gbkFromUtf8("中文ab中x");
    ASSERT_TRUE(m.search("x", subject));
    int position = 0;
    EXPECT_EQ(m.matchText(1, &position), "x");
    EXPECT_EQ(position, 8); // unit index 5 plus three two-byte characters

    // The start (unit index 2 as a 1-based byte) falls on a second byte: the search begins at the character.
    ASSERT_TRUE(m.search("x", gbkFromUtf8("中中x")));
    EXPECT_EQ(m.matchText(1, &position), "x");
    EXPECT_EQ(position, 4);

    // The character that start falls in begins before the match: an earlier copy in it is never found.
    ASSERT_TRUE(m.search(gbkFromUtf8("(中)"), gbkFromUtf8("中文中")));
    ASSERT_EQ(m.matchCount(), 2);
    EXPECT_EQ(m.matchText(2, &position), gbkFromUtf8("中"));
    EXPECT_EQ(position, 4);
    EXPECT_EQ(m.subMatchText(2, 1, &position), gbkFromUtf8("中"));
    EXPECT_EQ(position, 4);

    ASSERT_TRUE(m.search("song/(\\d+)", gbkFromUtf8("中 song/12 song/34")));
    EXPECT_EQ(m.subMatchText(2, 1, &position), "34");
    EXPECT_EQ(position, 16);
    EXPECT_EQ(m.matchText(2, &position), "song/34");
    EXPECT_EQ(position, 11);

    // After a search that ignored case, the value is looked for exactly...
    const Text mixed = gbkFromUtf8("中中ABCabc");
    ASSERT_TRUE(m.search("abc", mixed));
    EXPECT_EQ(m.matchText(2, &position), "abc");
    EXPECT_EQ(position, 7);
    // ...and after a case-sensitive one without regard to case, so an earlier "ABC" is what is found.
    ASSERT_TRUE(m.search("abc", mixed, true));
    ASSERT_EQ(m.matchCount(), 1);
    EXPECT_EQ(m.matchText(1, &position), "abc");
    EXPECT_EQ(position, 4);

    // The euro sign (0x80) is one byte, so the match right after it is where it is.
    ASSERT_TRUE(m.search("abc", "\x80"
                                "abc"));
    EXPECT_EQ(m.matchText(1, &position), "abc");
    EXPECT_EQ(position, 1);
}

TEST(RegexMatcher, Replace) {
    struct Case {
        const char* pattern;
        const char* subject;
        const char* replacement;
        const char* expected;
    };
    const Case cases[] = {
        {"(\\w+)@(\\w+)", "a@b c@d", "$2@$1", "b@a d@c"},
        {"b", "abc", "[$&|$`|$']", "a[b|a|c]c"},
        {"b", "abc", "$$", "a$c"},
        {"(b)", "abc", "$2$0$", "a$2$0$c"}, // no such group, no group 0, trailing "$": literal
        {"(b)", "abc", "$10", "ab0c"},      // one group: $1 then "0"
        {"(a)|(b)", "ab", "<$2>", "<><b>"}, // a group that took no part is empty
        {"x*", "ab", "-", "-a-b-"},
        {"b", "abc", "", "ac"},
    };
    RegexMatcher m;
    for (const Case& c : cases) {
        ASSERT_TRUE(m.search(c.pattern, c.subject)) << c.pattern;
        EXPECT_EQ(m.replace(c.replacement), c.expected) << c.pattern << " / " << c.replacement;
    }
    ASSERT_TRUE(m.search("a", "aXa", std::nullopt, std::nullopt, false));
    EXPECT_EQ(m.replace("-"), "-Xa");

    ASSERT_TRUE(m.search(gbkFromUtf8("歌(\\d)"), gbkFromUtf8("一歌1二歌2")));
    EXPECT_EQ(m.replace(gbkFromUtf8("曲$1")), gbkFromUtf8("一曲1二曲2"));
}

TEST(RegexMatcher, LinkExtractorPattern) {
    const Text page =
        "<html><body>\r\n"
        "<A HREF=\"/song/111\" TARGET=\"_blank\">One</A>\r\n"
        "<a href=\"/song/222\" target=\"_blank\">Two</a><a href=\"/song/333\" target=\"_blank\">3</a>\r\n"
        "<li><a href=\"/song/111\" target=\"_blank\">One again</a></li>\r\n"
        "<a href='/song/444' target='_blank'>single quotes</a>\r\n"
        "<a class=\"x\" href=\"/song/555\" target=\"_blank\">extra attribute</a>\r\n"
        "<a href=\"/song/666\"  target=\"_blank\">two blanks</a>\r\n"
        "<a href=\"/album/777\" target=\"_blank\">album</a>\r\n";
    RegexMatcher m;
    ASSERT_TRUE(m.search(kLinkPattern, page));
    std::vector<Text> songs;
    for (int i = 1; i <= m.matchCount(); ++i) {
        songs.push_back(m.subMatchText(i, 1));
    }
    EXPECT_EQ(songs, (std::vector<Text>{"111", "222", "111"}));
    EXPECT_EQ(m.matchText(1), "<A HREF=\"/song/111\" TARGET=\"_blank\">One</A>"); // the CR is no part of it
}

TEST(RegexMatcher, CharsetPattern) {
    const Text pattern = "<meta.+?charset=[^\\w]?([-\\w]+)";
    RegexMatcher m;
    ASSERT_TRUE(m.search(pattern, "<head>\n<meta http-equiv=\"Content-Type\" "
                                  "content=\"text/html; charset=utf-8\">\n</head>"));
    EXPECT_EQ(m.subMatchText(1, 1), "utf-8");
    ASSERT_TRUE(m.search(pattern, "<META CHARSET=\"GBK\">"));
    EXPECT_EQ(m.subMatchText(1, 1), "GBK");
}

TEST(RegexMatcher, RunawayPatternsEndAndKeepEarlierMatches) {
    RegexMatcher m;
    const Text hostile = std::string(30, 'a') + "b";
    EXPECT_TRUE(m.search("(a+)+$", hostile));
    EXPECT_EQ(m.matchCount(), 0);

    // The limit is reached after the first match: that one is kept.
    EXPECT_TRUE(m.search("x|(a+)+$", "x" + hostile));
    EXPECT_EQ(allMatches(m), (std::vector<Text>{"x"}));

    // An 8 MiB page of one long line with nested repeats.
    const Text page = std::string(8 << 20, 'a');
    EXPECT_TRUE(m.search("(a|aa)+c", page));
    EXPECT_EQ(m.matchCount(), 0);
    EXPECT_TRUE(m.search("a{1000}", page));
    EXPECT_EQ(m.matchCount(), (8 << 20) / 1000);
}

} // namespace
