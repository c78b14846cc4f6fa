/*
 * Checks the cookie string helpers on fixed strings: splitting a name=value pair, finding a name,
 * dropping repeats, merging the cookies a request sent with those a reply set, and gathering
 * Set-Cookie pairs. Each merge case also checks what both in-out arguments hold afterwards.
 */
#include "net/cookies.h"

#include <gtest/gtest.h>

namespace {

// The name is the trimmed text before the first '=', or the whole pair when there is none. The
// value is everything after the first '=', so a=b=c gives b=c.
TEST(Cookies, Pieces) {
    EXPECT_EQ(cookieName(" a =1"), "a");
    EXPECT_EQ(cookieName("flag"), "flag");
    EXPECT_EQ(cookieName("=x"), "");
    EXPECT_EQ(cookieValue("a=b=c"), "b=c");
    EXPECT_EQ(cookieValue("flag"), "");
    EXPECT_EQ(cookieValue("a="), "");
    EXPECT_TRUE(hasCookieName({"x=1", " a=2"}, "a"));
    EXPECT_FALSE(hasCookieName({"ab=1"}, "a"));
    EXPECT_EQ(joinUnique("a=1; b=2; a=1", "; "), "a=1; b=2");
    EXPECT_EQ(joinUnique("", "; "), "");
}

struct MergeCase {
    Text submitted, received, result, submittedAfter, receivedAfter;
};

// Received pairs come first and win by name. A value of deleted drops the name, the first of
// repeated names stays, and submitted is set to the result.
TEST(Cookies, MergeCookies) {
    const MergeCase cases[] = {
        {"a=1; b=2", "b=3; c=4", "b=3; c=4; a=1", "b=3; c=4; a=1", "b=3;c=4"},
        {"a=1", "a=deleted", "", "", "a=deleted"},
        {"a = 1 ;b = 2", "", "a=1; b=2", "a=1; b=2", ""},
        {"x=1", "x=1", "x=1", "x=1", "x=1"},
        {"a=1;a=2", "", "a=1", "a=1", ""},
        {"", "a=;a=;b=1", "a=; b=1", "a=; b=1", "a=;a=;b=1"},
    };
    for (const MergeCase& c : cases) {
        Text submitted = c.submitted;
        Text received = c.received;
        EXPECT_EQ(mergeCookies(submitted, received), c.result) << c.submitted << " | " << c.received;
        EXPECT_EQ(submitted, c.submittedAfter);
        EXPECT_EQ(received, c.receivedAfter);
    }
}

// Submitted keeps its order: a=1;b=2 with b=3;c=4 gives a=1;b=3;c=4; with b replaced in place. The
// last repeat wins, pairs with an empty value or no '=' are dropped, and with nothing received no
// ';' is added at the end.
TEST(Cookies, MergeCookiePairs) {
    const MergeCase cases[] = {
        {"a=1;b=2", "b=3;c=4", "a=1;b=3;c=4;", "a=1;b=3;c=4;", "b=3;c=4"},
        {"a=1", "a=deleted", "", "", "a=deleted"},
        {"a=1; b=2", "", "a=1;b=2", "a=1;b=2", ""},
        {"", "a=;flag;c=3", "c=3;", "c=3;", "a=;flag;c=3"},
        {"", "a=1;a=2", "a=2;", "a=2;", "a=1;a=2"},
    };
    for (const MergeCase& c : cases) {
        Text submitted = c.submitted;
        Text received = c.received;
        EXPECT_EQ(mergeCookiePairs(submitted, received), c.result) << c.submitted << " | " << c.received;
        EXPECT_EQ(submitted, c.submittedAfter);
        EXPECT_EQ(received, c.receivedAfter);
    }
}

// Header names match whatever their case, and only the pair before each line's first ';' is kept.
TEST(Cookies, SetCookieHeaders) {
    EXPECT_EQ(normalizeSetCookie("set-cookie: a=1\r\nSET-COOKIE: b=2\r\n"),
              "Set-Cookie: a=1\r\nSet-Cookie: b=2\r\n");
    const Text headers = "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nSet-Cookie: b=2\r\n\r\n";
    EXPECT_EQ(collectSetCookies(headers), "a=1; b=2");
    EXPECT_EQ(collectSetCookies("HTTP/1.1 200 OK\r\nContent-Type: x\r\n\r\n"), "");
    // A line whose value comes out empty still adds its separator.
    EXPECT_EQ(collectSetCookies("X-Set-Cookie-Note; y\r\nSet-Cookie: c=3\r\n"), "; c=3");
}

} // namespace
