/*
 * Tests a request call that takes a URL and an options struct of optional in/out pointers and
 * returns the body bytes, along with helpers that split a URL into host, port and path. The checks
 * run against a loopback server and compare what went on the wire byte for byte. They cover the
 * default header block, where the user agent goes, the verb chosen from a method number, cookie
 * collection and merging, raw reply headers, outcome fields and failure reasons, redirects and
 * proxies. Several pointers are written as well as read: headers receives the block that was sent,
 * and submittedCookies and postBytes can be rewritten by the call.
 */
#include "net/inet_request.h"

#include "fixtures/loopback_server.h"

#include "fixtures/http_bounds.h"

#include <gtest/gtest.h>

namespace {

using loopback::Reply;
using loopback::Request;

// The default agent line; the tests expect it last among the header lines unless the caller's
// headers carry their own User-Agent.
const Text kAgentLine = "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)\r\n";

TEST(UrlParts, HostPortAndPath) {
    struct Case {
        Text url;
        Text host, hostWithPort;
        int port;
        Text path;
    };
    // The host is lower-cased in both forms. The port form keeps the port text as given even when
    // it is not a number, and "h:abc" then gives port 0. Without a port, http and a missing scheme
    // give 80 and https gives 443. The path defaults to "/" and keeps its case, query and
    // fragment.
    const Case cases[] = {
        {"HTTP://MyHost:8080/a/b", "myhost", "myhost:8080", 8080, "/a/b"},
        {"MyHost", "myhost", "myhost", 80, "/"},
        {"https://Secure.Example/x?y=1#f", "secure.example", "secure.example", 443, "/x?y=1#f"},
        {"http://h/a/b?c=1", "h", "h", 80, "/a/b?c=1"},
        {"http://MyHost/A", "myhost", "myhost", 80, "/A"},
        {"http://h:abc/", "h", "h:abc", 0, "/"},
        {"example.com:81/p", "example.com", "example.com:81", 81, "/p"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(urlHost(c.url), c.host) << c.url;
        EXPECT_EQ(urlHost(c.url, true), c.hostWithPort) << c.url;
        EXPECT_EQ(urlPort(c.url), c.port) << c.url;
        EXPECT_EQ(urlPath(c.url), c.path) << c.url;
    }
    // The trailing bytes are trimmed along with the spaces.
    EXPECT_EQ(textAfterColon("Name:  value \xA1\xA1"), "value");
    // Only the first colon splits, so later colons stay in the value.
    EXPECT_EQ(textAfterColon("a: b: c"), "b: c");
    EXPECT_EQ(textAfterColon("no colon"), "");
}

TEST(InetRequest, DefaultCallSendsTheDefaultBlockThenTheAgent) {
    loopback::Server server;
    server.on("GET", "/page", [](const Request&) { return Reply::ok(std::string(5000, 'p')); });
    const Text url = server.url("/page?q=1");
    Text headers;
    InetRequestOptions o;
    o.headers = &headers;
    EXPECT_EQ(inetRequest(url, o), std::string(5000, 'p'));
    // Written back to headers: Accept, a Referer equal to the requested URL, Accept-Language and
    // Content-Type, joined by CRLF with no trailing one. The block is added even for a GET.
    const Text block = "Accept: */*\r\nReferer: " + url +
                       "\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded";
    EXPECT_EQ(headers, block);
    // The agent goes out last, after the caller's lines.
    EXPECT_EQ(server.lastRequest().raw, "GET /page?q=1 HTTP/1.1\r\nHost: " + server.hostPort() + "\r\n" +
                                            block + "\r\n" + kAgentLine + "\r\n");
}

TEST(InetRequest, CallerHeadersAndCookies) {
    loopback::Server server;
    server.fallback([](const Request&) { return Reply::ok(""); });
    const Text url = server.url("/");
    const Text tail = "\r\nReferer: " + url +
                      "\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded";
    struct Case {
        Text headers;
        const char* cookies; // null: not given
        Text block;          // what the headers argument holds afterwards
        Text sent;           // header lines after Host
    };
    const Case cases[] = {
        // Keys are searched with their case: a lower-case accept still gets the default one.
        {"accept: text/html", nullptr, "accept: text/html\r\nAccept: */*" + tail,
         "accept: text/html\r\nAccept: */*" + tail + "\r\n" + kAgentLine},
        // The caller's agent replaces the default one and goes out last, trimmed.
        {"User-Agent:  Spider 1 ", nullptr, "User-Agent:  Spider 1 \r\nAccept: */*" + tail,
         "Accept: */*" + tail + "\r\nUser-Agent: Spider 1\r\n"},
        {"", "a=1", "Accept: */*" + tail + "\r\nCookie: a=1",
         "Accept: */*" + tail + "\r\nCookie: a=1\r\n" + kAgentLine},
        {"", "Cookie: b=2", "Accept: */*" + tail + "\r\nCookie: b=2",
         "Accept: */*" + tail + "\r\nCookie: b=2\r\n" + kAgentLine},
        {"", "", "Accept: */*" + tail, "Accept: */*" + tail + "\r\n" + kAgentLine},
    };
    for (const Case& c : cases) {
        Text headers = c.headers;
        // A null pointer means no cookies were given, which differs from an empty string. Both
        // "a=1" and "Cookie: b=2" become one Cookie line after the block, and an empty string adds
        // none.
        Text cookies = c.cookies ? c.cookies : "";
        InetRequestOptions o;
        o.headers = &headers;
        o.submittedCookies = c.cookies ? &cookies : nullptr;
        inetRequest(url, o);
        // All rows share one server, so lastRequest is the request this row just sent.
        EXPECT_EQ(headers, c.block) << c.headers;
        EXPECT_EQ(server.lastRequest().headerBlock(), "Host: " + server.hostPort() + "\r\n" + c.sent)
            << c.headers;
    }
}

TEST(InetRequest, VerbsAndBodies) {
    loopback::Server server;
    server.fallback([](const Request&) { return Reply::ok("r"); });
    struct Case {
        int method;
        Text postData;
        const char* postBytes; // null: not given
        Text verb;
        Text body;
        Text postBytesAfter;
    };
    // Methods 0, 1 and 2 give GET, POST and HEAD; other numbers such as 7 or -1 fall back to GET
    // with no body. A non-empty postBytes replaces postData as the body. An empty postBytes is
    // sent as postData and filled with it afterwards, and HEAD still carries the body.
    const Case cases[] = {
        {0, "a=1", "", "GET", "", ""},          {1, "a=1", "", "POST", "a=1", "a=1"},
        {1, "a=1", nullptr, "POST", "a=1", ""}, {1, "a=1", "xyz", "POST", "xyz", "xyz"},
        {2, "a=1", "", "HEAD", "a=1", "a=1"},   {7, "a=1", "", "GET", "", ""},
        {-1, "", nullptr, "GET", "", ""},
    };
    for (const Case& c : cases) {
        Bytes postBytes = c.postBytes ? c.postBytes : "";
        InetRequestOptions o;
        o.method = c.method;
        o.postData = c.postData;
        o.postBytes = c.postBytes ? &postBytes : nullptr;
        Bytes result = inetRequest(server.url("/v"), o);
        Request r = server.lastRequest();
        EXPECT_EQ(r.method, c.verb) << c.method;
        EXPECT_EQ(r.body, c.body) << c.method;
        // A HEAD reply carries no body, so the result is empty.
        EXPECT_EQ(result, c.verb == "HEAD" ? "" : "r") << c.method;
        if (c.postBytes) {
            EXPECT_EQ(postBytes, c.postBytesAfter) << c.method;
        }
    }
}

TEST(InetRequest, CookiesCollectedAndMerged) {
    loopback::Server server;
    server.fallback([](const Request&) {
        // Both headers are collected even though their names differ in case.
        return Reply::ok("ok").header("Set-Cookie", "a=1; path=/").header("set-cookie", "b=2");
    });
    Text returned = "old";
    Text rawHeaders;
    InetRequestOptions o;
    o.returnedCookies = &returned;
    o.returnedHeaders = &rawHeaders;
    inetRequest(server.url(), o);
    // Only the name=value pairs are kept, joined by "; ", and attributes such as path are dropped.
    // The earlier "old" content is replaced.
    EXPECT_EQ(returned, "a=1; b=2");
    EXPECT_EQ(rawHeaders.substr(0, 17), "HTTP/1.1 200 OK\r\n");
    EXPECT_NE(rawHeaders.find("\r\nSet-Cookie: b=2\r\n"), Text::npos);

    // "a=0; c=3" merges with the reply's cookies: a takes the new value 1, c is kept and b is
    // appended. The merged form uses ";" with no spaces and a trailing ";", and it goes to both
    // pointers.
    Text submitted = "a=0; c=3";
    o.submittedCookies = &submitted;
    inetRequest(server.url(), o);
    EXPECT_EQ(submitted, "a=1;c=3;b=2;");
    EXPECT_EQ(returned, "a=1;c=3;b=2;");
}

TEST(InetRequest, RawHeadersThatDoNotFitAreSpaces) {
    loopback::Server server;
    server.fallback([](const Request&) {
        return Reply::ok("body").header("Set-Cookie", "a=1").header("X-Long", std::string(5000, 'l'));
    });
    Text returned = "old", rawHeaders;
    InetRequestOptions o;
    o.returnedCookies = &returned;
    o.returnedHeaders = &rawHeaders;
    EXPECT_EQ(inetRequest(server.url(), o), "body");
    // A header too long to fit turns the whole raw text into the same number of spaces. The
    // returned cookies come back empty even though Set-Cookie was sent, while the body still
    // arrives.
    EXPECT_EQ(rawHeaders, Text(5000, ' '));
    EXPECT_EQ(returned, "");
}

TEST(InetRequest, UnreachableHostGivesNothing) {
    const Text url = "http://127.0.0.1:" + std::to_string(loopback::closedPort()) + "/";
    Text headers, rawHeaders = "old", returned = "old";
    InetRequestOptions o;
    o.headers = &headers;
    o.returnedHeaders = &rawHeaders;
    o.returnedCookies = &returned;
    EXPECT_EQ(inetRequest(url, o), "");
    // After a failed connection the raw headers hold only spaces, if anything, and the returned
    // cookies are emptied.
    EXPECT_EQ(rawHeaders.find_first_not_of(' '), Text::npos);
    EXPECT_EQ(returned, "");
    // The header block is still built and written back even though no connection was made.
    EXPECT_EQ(headers.substr(0, 13), "Accept: */*\r\n");

    // A request that cannot even be opened leaves the headers argument alone.
    Text untouched = "X: 1";
    o.headers = &untouched;
    EXPECT_EQ(inetRequest("", o), "");
    EXPECT_EQ(untouched, "X: 1");
}

// What Krastel needs to tell a page that was read from one that was not; the bytes stay as they were.
TEST(InetRequest, OutcomeSaysHowTheExchangeWent) {
    loopback::Server server;
    server.on("GET", "/page", [](const Request&) { return Reply::ok("page"); });
    server.on("GET", "/big", [](const Request&) { return Reply::ok(std::string(3000, 'b')); });
    server.fallback([](const Request&) { return Reply::withStatus(404, "Not Found", "gone"); });
    // A 1000-byte memory limit cuts /big's 3000 bytes to 1000 and sets cut, without any failure
    // reason.
    const ScopedHttpBounds bounds([](net::HttpBounds& b) { b.memoryBodyLimit = 1000; });
    const struct {
        Text url;
        Bytes body;
        Reason failure;
        long status;
        bool cut;
    } cases[] = {
        {server.url("/page"), "page", Reason::None, 200, false},
        {server.url("/big"), std::string(1000, 'b'), Reason::None, 200, true},
        {server.url("/missing"), "gone", Reason::Status, 404, false},
        {"http://127.0.0.1:" + std::to_string(loopback::closedPort()) + "/", "", Reason::Connect, 0, false},
        {"ftp://127.0.0.1/", "", Reason::Address, 0, false},
        {" FILE:///etc/passwd", "", Reason::Address, 0, false},
        {"", "", Reason::Address, 0, false},
        {" " + server.url("/page"), "page", Reason::None, 200, false},
        {server.url("/missing?next=ftp://x"), "gone", Reason::Status, 404, false},
        // No scheme, another scheme or a bare word is no address, and nothing is looked up for it.
        {server.hostPort() + "/page", "", Reason::Address, 0, false},
        {"hello", "", Reason::Address, 0, false},
        {"mailto:x@y", "", Reason::Address, 0, false},
        {"javascript:alert(1)", "", Reason::Address, 0, false},
        {"http://", "", Reason::Address, 0, false},
        {"http://:80/", "", Reason::Address, 0, false},
    };
    for (const auto& c : cases) {
        RequestOutcome outcome;
        InetRequestOptions o;
        o.outcome = &outcome;
        EXPECT_EQ(inetRequest(c.url, o), c.body) << c.url;
        EXPECT_EQ(outcome.failure.reason, c.failure) << c.url;
        // failure.status carries the status only when the reason is Status; outcome.status holds
        // it whenever a reply came. The table also shows a leading space is trimmed, and a scheme
        // in the query does not change how the URL is read.
        EXPECT_EQ(outcome.failure.status, c.failure == Reason::Status ? c.status : 0) << c.url;
        EXPECT_EQ(outcome.status, c.status) << c.url;
        EXPECT_EQ(outcome.cut, c.cut) << c.url;
    }
}

TEST(InetRequest, RedirectsAndThePlatformCookieStore) {
    loopback::Server server;
    server.on("GET", "/from", [](const Request&) {
        return Reply::redirect(302, "/to", "moved").header("Set-Cookie", "hop=1");
    });
    server.on("GET", "/to", [](const Request&) { return Reply::ok("arrived"); });
    server.on("GET", "/file",
              [](const Request&) { return Reply::redirect(302, "file:///etc/passwd", "moved"); });

    // No submitted cookies: the platform keeps the hop's cookie for the next request.
    EXPECT_EQ(inetRequest(server.url("/from")), "arrived");
    // Without submitted cookies, the cookie set on the redirect hop goes out with the next
    // request.
    EXPECT_EQ(server.lastRequest().header("Cookie"), "hop=1");

    Text submitted;
    InetRequestOptions o;
    o.submittedCookies = &submitted;
    EXPECT_EQ(inetRequest(server.url("/from"), o), "arrived");
    // Once submitted cookies are given, even empty ones, the stored hop cookie is not sent.
    EXPECT_FALSE(server.lastRequest().hasHeader("Cookie"));

    o.noRedirect = true;
    // With noRedirect the redirect reply's own body is returned and the target is never requested.
    EXPECT_EQ(inetRequest(server.url("/from"), o), "moved");
    EXPECT_EQ(server.lastRequest().path(), "/from");

    // A redirect to a file URL is not followed and gives an empty result.
    EXPECT_EQ(inetRequest(server.url("/file")), "");
}

TEST(InetRequest, ProxyGetsTheAbsoluteAddress) {
    loopback::Server proxy;
    proxy.fallback([](const Request&) { return Reply::ok("via proxy"); });
    InetRequestOptions o;
    o.proxy = proxy.hostPort();
    EXPECT_EQ(inetRequest("http://Song.Invalid:8080/a?b=1", o), "via proxy");
    // The proxy's target has its host lower-cased and keeps the port and query; the Referer keeps
    // the caller's text unchanged.
    EXPECT_EQ(proxy.lastRequest().target, "http://song.invalid:8080/a?b=1");
    EXPECT_EQ(proxy.lastRequest().header("Referer"), "http://Song.Invalid:8080/a?b=1");
}

} // namespace
