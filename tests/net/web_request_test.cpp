/*
 * Tests webRequest end to end against loopback servers that record each raw request and reply with
 * scripted bytes. Each test fills WebRequestOptions and points the call at a server URL. It then
 * checks both sides: what reached the wire (verb, target, header block, body), and what came back
 * through the return value and the output pointers. Outputs aims every optional output at a
 * marker-filled field, so an output that was never written can be told from one written empty.
 * Failures are matched by their numbered status texts, converted from UTF-8 with gbkFromUtf8
 * before they are compared.
 */
#include "net/web_request.h"

#include "fixtures/http_bounds.h"
#include "fixtures/loopback_server.h"
#include "fixtures/temp_folder.h"
#include "net/http_transport.h"
#include "text/codepages.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

using loopback::Reply;
using loopback::Request;

// The header block expected after Host on every request, in this exact order. Tests compare whole
// raw requests against it, so any change to the defaults webRequest sends must be mirrored here
// byte for byte.
const Text kDefaultBlock =
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n"
    "Accept: text/html, application/xhtml+xml, */*\r\n"
    "Accept-Encoding: gbk, GB2312\r\n"
    "Accept-Language: zh-cn\r\n"
    "Content-Type: application/x-www-form-urlencoded\r\n"
    "Cache-Control: no-cache\r\n";

// Every output given, each holding a marker, so that "not written" can be told from "written empty".
struct Outputs {
    Text returnedCookies = "untouched";
    Text returnedHeaders = "untouched";
    Text redirectLocation = "untouched";
    Text statusText = "untouched";
    Bytes responseBytes = "untouched";

    // Returns a copy of o with all five output pointers aimed at this object's fields. The Outputs
    // object must outlive the call, because webRequest writes through those pointers.
    WebRequestOptions options(WebRequestOptions o = {}) {
        o.returnedCookies = &returnedCookies;
        o.returnedHeaders = &returnedHeaders;
        o.redirectLocation = &redirectLocation;
        o.statusText = &statusText;
        o.responseBytes = &responseBytes;
        return o;
    }
};

// The whole raw request is compared, not single headers, so any extra, missing or reordered header
// fails. The final CRLF is the empty line that ends the head.
TEST(WebRequest, DefaultCallSendsExactlyTheDefaultBlock) {
    loopback::Server server;
    server.on("GET", "/page", [](const Request&) { return Reply::ok("hello"); });
    Outputs out;
    EXPECT_EQ(webRequest(server.url("/page"), out.options()), "hello");
    EXPECT_EQ(out.statusText, "200 OK");
    EXPECT_EQ(out.responseBytes, "hello");
    // Host is HTTP's own; nothing else reaches the wire beyond the block.
    EXPECT_EQ(server.lastRequest().raw,
              "GET /page HTTP/1.1\r\nHost: " + server.hostPort() + "\r\n" + kDefaultBlock + "\r\n");
}

// Each case sends one request and compares the header block that starts at Host. Per the
// expectations, caller headers come first, then the defaults they leave standing, then Cookie
// last. Submitted cookies are dropped when the caller already gives a COOKIE header, and an empty
// cookie string adds no Cookie line.
TEST(WebRequest, ExtraHeadersAndCookiesCompleteTheBlock) {
    loopback::Server server;
    server.fallback([](const Request&) { return Reply::ok(""); });
    struct Case {
        Text extra;
        const char* cookies; // null: not given
        Text expected;
    };
    const Case cases[] = {
        // A lower-case user-agent suppresses the default one; a lower-case content-type does not.
        {"user-agent: x\r\ncontent-type: y", nullptr,
         "user-agent: x\r\ncontent-type: y\r\n"
         "Accept: text/html, application/xhtml+xml, */*\r\nAccept-Encoding: gbk, GB2312\r\n"
         "Accept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded\r\nCache-Control: "
         "no-cache\r\n"},
        {"", "a=1; b=2", kDefaultBlock + "Cookie: a=1; b=2\r\n"},
        {"", "", kDefaultBlock},
        {"COOKIE: z=9", "a=1", "COOKIE: z=9\r\n" + kDefaultBlock},
        {"X-Empty:", nullptr, "X-Empty:\r\n" + kDefaultBlock},
    };
    for (const Case& c : cases) {
        // The local keeps the cookie string alive for the call. The pointer is set only when the
        // case gives cookies, so null (not given) and empty stay distinct.
        Text cookies = c.cookies ? c.cookies : "";
        WebRequestOptions o;
        o.extraHeaders = c.extra;
        o.submittedCookies = c.cookies ? &cookies : nullptr;
        webRequest(server.url(), o);
        // Extra headers given without a trailing CRLF, like "X-Empty:", are expected on the wire
        // with one.
        EXPECT_EQ(server.lastRequest().headerBlock(), "Host: " + server.hostPort() + "\r\n" + c.expected)
            << c.extra;
    }
}

// method is an integer: 0 sends GET, 1 POST, 2 HEAD and 3 PUT. Per the table, 5 and -1 fall back
// to GET. postData goes out as the body for every verb, GET and HEAD included.
TEST(WebRequest, VerbsAndBodies) {
    loopback::Server server;
    server.fallback([](const Request&) { return Reply::ok("body"); });
    struct Case {
        int method;
        Text postData;
        Text verb;
        Text body;
    };
    const Case cases[] = {
        {0, "", "GET", ""},        {0, "a=1", "GET", "a=1"}, {1, "a=1", "POST", "a=1"}, {1, "", "POST", ""},
        {2, "a=1", "HEAD", "a=1"}, {3, "a=1", "PUT", "a=1"}, {5, "a=1", "GET", "a=1"},  {-1, "", "GET", ""},
    };
    for (const Case& c : cases) {
        WebRequestOptions o;
        o.method = c.method;
        o.postData = c.postData;
        Text status;
        o.statusText = &status;
        Text result = webRequest(server.url("/v"), o);
        Request r = server.lastRequest();
        EXPECT_EQ(r.method, c.verb) << c.method;
        EXPECT_EQ(r.body, c.body) << c.method;
        EXPECT_EQ(status, "200 OK") << c.method;
        // A HEAD reply carries no body, so the returned text is empty even though the status is
        // 200 OK.
        EXPECT_EQ(result, c.verb == "HEAD" ? "" : "body") << c.method;
        // Content-Length is expected whenever a body is sent, and for POST and PUT even with an
        // empty body. For example, case {1, "", POST} expects "0". GET with no body sends no
        // Content-Length at all.
        bool lengthSent = !c.body.empty() || c.verb == "POST" || c.verb == "PUT";
        EXPECT_EQ(r.header("Content-Length"), lengthSent ? std::to_string(c.body.size()) : "") << c.method;
    }
}

// An address with no path requests "/". A query and its percent-escapes reach the target
// unchanged.
TEST(WebRequest, ObjectNames) {
    loopback::Server server;
    server.fallback([](const Request&) { return Reply::ok(""); });
    webRequest("http://" + server.hostPort());
    EXPECT_EQ(server.lastRequest().target, "/");
    webRequest(server.url("/a/b?c=1&d=%20x"));
    EXPECT_EQ(server.lastRequest().target, "/a/b?c=1&d=%20x");
}

// The server writes Set-Cookie in two different letter cases between another header; both cookies
// must be collected.
TEST(WebRequest, ReplyStatusHeadersAndCookies) {
    loopback::Server server;
    server.fallback([](const Request&) {
        return Reply::withStatus(201, "Created Fine", "made")
            .header("set-cookie", "a=1; path=/")
            .header("X-Other", "v")
            .header("SET-COOKIE", "b=2");
    });
    Outputs out;
    EXPECT_EQ(webRequest(server.url(), out.options()), "made");
    EXPECT_EQ(out.statusText, "201 Created Fine");
    // Without submitted cookies, returnedCookies holds each cookie's name=value only, attributes
    // such as path dropped, joined by "; ".
    EXPECT_EQ(out.returnedCookies, "a=1; b=2");
    // returnedHeaders is the status line plus every header in arrival order, names in canonical
    // case, including the server's Content-Length, closed by an empty line.
    EXPECT_EQ(out.returnedHeaders, "HTTP/1.1 201 Created Fine\r\nSet-Cookie: a=1; path=/\r\nX-Other: v\r\n"
                                   "Set-Cookie: b=2\r\nContent-Length: 4\r\n\r\n");
    // The reply has no Location, so the redirect output keeps its marker.
    EXPECT_EQ(out.redirectLocation, "untouched");

    Text submitted = "a=0; c=3";
    WebRequestOptions o = out.options();
    o.submittedCookies = &submitted;
    webRequest(server.url(), o);
    // Reply cookies merge into the submitted string in place. a=0 is replaced by a=1, b=2 is added
    // and c=3 is kept, giving a, b, c order.
    EXPECT_EQ(submitted, "a=1; b=2; c=3");
    // With submitted cookies given, returnedCookies is expected joined by ";" with no space,
    // unlike the first call.
    EXPECT_EQ(out.returnedCookies, "a=1;b=2");

    // An interim "100 Continue" is no reply of its own: status and headers are the final reply's.
    server.fallback([](const Request&) {
        // The interim reply and the final reply arrive in one write; only the second may count.
        return Reply::rawBytes("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    });
    Outputs continued;
    EXPECT_EQ(webRequest(server.url(), continued.options()), "ok");
    EXPECT_EQ(continued.statusText, "200 OK");
    EXPECT_EQ(continued.returnedHeaders, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n");
}

TEST(WebRequest, Redirects) {
    loopback::Server server;
    server.on("GET", "/from", [](const Request&) {
        return Reply::redirect(302, "/to", "moved").header("Set-Cookie", "hop=1");
    });
    server.on("GET", "/to", [](const Request&) { return Reply::ok("arrived"); });

    Outputs followed;
    // Redirects are followed by default. The final page's body and status come back, and
    // redirectLocation is left unwritten.
    EXPECT_EQ(webRequest(server.url("/from"), followed.options()), "arrived");
    EXPECT_EQ(followed.statusText, "200 OK");
    EXPECT_EQ(followed.redirectLocation, "untouched");
    EXPECT_EQ(server.lastRequest().header("Cookie"), ""); // cookie handling off without submitted cookies

    // Submitted cookies given: the platform's own cookie handling carries the hop's cookie along.
    Text submitted;
    WebRequestOptions withCookies = followed.options();
    withCookies.submittedCookies = &submitted;
    webRequest(server.url("/from"), withCookies);
    EXPECT_EQ(server.lastRequest().header("Cookie"), "hop=1");

    Outputs stopped;
    WebRequestOptions o = stopped.options();
    // With noRedirects the 302 itself is the result: its body, status, Location and cookies.
    // requestCount proves exactly one request reached the server.
    o.noRedirects = true;
    std::size_t before = server.requestCount();
    EXPECT_EQ(webRequest(server.url("/from"), o), "moved");
    EXPECT_EQ(stopped.statusText, "302 Found");
    EXPECT_EQ(stopped.redirectLocation, "/to");
    EXPECT_EQ(stopped.returnedCookies, "hop=1");
    EXPECT_EQ(server.requestCount(), before + 1);
}

// Every case must return empty text, write its numbered failure text to statusText, and leave the
// other outputs as markers. 701 covers addresses that are empty, unparsable or not http(s),
// including ones reached by a redirect. 710 covers header text with no colon or with a lone CR or
// LF. 711 is no connection. 712 is no usable reply head: silence, non-HTTP bytes, an interim reply
// alone, or a redirect whose body stalls.
TEST(WebRequest, FailuresGiveTheirTextAndNoOtherOutput) {
    loopback::Server server;
    server.on("", "/silent", [](const Request&) { return Reply::silence(); });
    server.on("", "/garbage", [](const Request&) { return Reply::rawBytes("SSH-2.0-nonsense\r\n\r\n"); });
    server.on("", "/hop-stall", [](const Request&) {
        return Reply::rawBytes("HTTP/1.1 302 Found\r\nLocation: /\r\nContent-Length: 100\r\n\r\nab",
                               loopback::Then::Hold);
    });
    server.on("", "/interim", [](const Request&) {
        return Reply::rawBytes("HTTP/1.1 100 Continue\r\n\r\n", loopback::Then::Hold);
    });
    server.on("", "/file", [](const Request&) { return Reply::redirect(302, "file:///etc/passwd"); });
    server.on("", "/ftp", [](const Request&) { return Reply::redirect(302, "ftp://127.0.0.1/x"); });
    server.fallback([](const Request&) { return Reply::ok("fine"); });
    // A port with nothing listening, taken from the fixture, to produce the 711 case.
    const Text closed = "http://127.0.0.1:" + std::to_string(loopback::closedPort()) + "/";

    struct Case {
        Text url;
        Text extraHeaders;
        const char* expected;
    };
    const Case cases[] = {
        {"", "", "701 解析URL地址失败!"},
        {"not a url", "", "701 解析URL地址失败!"},
        {"ftp://127.0.0.1/x", "", "701 解析URL地址失败!"},
        {"file:///etc/passwd", "", "701 解析URL地址失败!"},
        {server.url("/file"), "", "701 解析URL地址失败!"},
        {server.url("/ftp"), "", "701 解析URL地址失败!"},
        {server.url("/"), "no colon here", "710 设置协议头失败!"},
        {server.url("/"), "A: 1\nB: 2", "710 设置协议头失败!"},
        {server.url("/"), "A: 1\rB: 2", "710 设置协议头失败!"},
        {closed, "", "711 发送请求失败!"},
        {server.url("/silent"), "", "712 服务器未响应!"},
        {server.url("/garbage"), "", "712 服务器未响应!"},
        {server.url("/interim"), "", "712 服务器未响应!"},
        {server.url("/hop-stall"), "", "712 服务器未响应!"},
    };
    for (const Case& c : cases) {
        Outputs out;
        WebRequestOptions o = out.options();
        o.extraHeaders = c.extraHeaders;
        // A one-second timeout keeps the silent and held cases short.
        o.timeoutSeconds = 1;
        EXPECT_EQ(webRequest(c.url, o), "") << c.url;
        EXPECT_EQ(out.statusText, gbkFromUtf8(c.expected)) << c.url;
        EXPECT_EQ(out.returnedHeaders, "untouched") << c.url;
        EXPECT_EQ(out.responseBytes, "untouched") << c.url;
        EXPECT_EQ(out.returnedCookies, "untouched") << c.url;
    }
}

// Narrows the transport bounds for this test. A body is kept in memory up to 1 MiB, and a transfer
// below 1000 bytes per second, measured over one-second windows, counts as stalled.
TEST(WebRequest, BodyThatBreaksOffKeepsWhatArrivedAnd713) {
    const ScopedHttpBounds bounds([](net::HttpBounds& b) {
        b.memoryBodyLimit = 1 << 20;
        b.rateFloorBytesPerSecond = 1000;
        b.rateWindowSeconds = 1;
    });

    loopback::Server server;
    // Never silent for long, but far below the rate floor: given up like a stall.
    server.on("", "/trickle", [](const Request&) {
        // 4000 bytes sent slowly enough to fall under the rate floor, though never silent for a
        // full second.
        Reply r = Reply::ok(std::string(4000, 't'));
        r.trickle = std::chrono::milliseconds(20);
        return r;
    });
    server.on("", "/cut", [](const Request&) {
        return Reply::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
    });
    server.on("", "/stall", [](const Request&) {
        return Reply::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc", loopback::Then::Hold);
    });
    server.on("", "/huge", [](const Request&) {
        Reply r = Reply::ok(std::string(256 * 1024, 'x'));
        r.repeat = 8; // 2 MiB, twice the limit
        return r;
    });
    struct Case {
        const char* path;
        std::size_t bytes; // 0: some, fewer than were announced
    };
    // Each case breaks the body off differently. The connection closes after 10 of 100 bytes,
    // holds after 3, runs past the 1 MiB limit, or drips too slowly. All must give 713, return and
    // store exactly the bytes kept, and still write the 200 status line into returnedHeaders.
    for (Case c : {Case{"/cut", 10}, Case{"/stall", 3}, Case{"/huge", 1 << 20}, Case{"/trickle", 0}}) {
        Outputs out;
        WebRequestOptions o = out.options();
        o.timeoutSeconds = 1;
        Text text = webRequest(server.url(c.path), o);
        EXPECT_EQ(out.statusText, gbkFromUtf8("713 读取数据失败!")) << c.path;
        // A byte count of 0 means the trickle case, where only an upper bound is known.
        if (c.bytes == 0)
            EXPECT_LT(out.responseBytes.size(), 4000u) << c.path;
        else
            EXPECT_EQ(out.responseBytes.size(), c.bytes) << c.path;
        EXPECT_EQ(text, out.responseBytes) << c.path;
        EXPECT_EQ(out.returnedHeaders.substr(0, 17), "HTTP/1.1 200 OK\r\n") << c.path;
    }
}

// The returned text is converted from UTF-8 only when a charset meta naming utf-8 sits near the
// page start. Per the cases, one after 1100 bytes, an unknown charset or gb2312 leaves the bytes
// as they are. Text stops at the first zero byte, and a leading byte-order mark is dropped.
// responseBytes always keeps the raw body.
TEST(WebRequest, BodyReDecodedByItsMetaCharset) {
    const Text chinese = "\xe4\xb8\xad\xe6\x96\x87"; // two characters in UTF-8
    const Text utf8Page =
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
        "</head><body>" +
        chinese + "</body></html>";
    const Text latePage =
        "<html>" + std::string(1100, ' ') + "<meta charset=\"utf-8\"><body>" + chinese + "</body>";
    const Text unknownPage = "<meta charset=x-no-such-set><body>" + chinese + "</body>";
    const Text gbkPage = "<meta charset='gb2312'>" + gbkFromUtf8(chinese);
    const Text markedPage = "\xef\xbb\xbf<meta charset=utf-8>" + chinese;
    struct Case {
        Text body;
        Text expected;
    };
    const Case cases[] = {
        {utf8Page, gbkFromUtf8(utf8Page)},  {latePage, latePage},
        {unknownPage, unknownPage},         {gbkPage, gbkPage},
        {Text("plain\0tail", 10), "plain"}, {markedPage, gbkFromUtf8("<meta charset=utf-8>" + chinese)},
    };
    loopback::Server server;
    for (const Case& c : cases) {
        server.fallback([&](const Request&) { return Reply::ok(c.body); });
        Bytes bytes;
        WebRequestOptions o;
        o.responseBytes = &bytes;
        EXPECT_EQ(webRequest(server.url(), o), c.expected);
        EXPECT_EQ(bytes, c.body);
    }
}

// A reply that says it is UTF-8, in its head or its meta tag, and is, reads as UTF-8; one that only
// says so keeps its bytes. JSON that names no charset is UTF-8 when it is valid UTF-8 (JSON's own
// encoding) and code page 936 otherwise; a charset that is named wins.
TEST(WebRequest, BodyThatIsUtf8AsDeclaredReadsAsUtf8) {
    const Text name = "\xe5\xa4\x9c\xe6\x9b\xb2\xe7\xbb\x83\xe4\xb9\xa0"; // 夜曲练习
    const Text korean = "\xec\x95\x88";                                   // U+C548
    const Text reply = "{\"songName\":\"" + name + "\"}";
    const Text gbkReply = gbkFromUtf8(reply);
    struct Case {
        const char* contentType;
        Text body;
        int codePage;
        Text expected;
    };
    // Each case pairs a Content-Type and a body with the target code page. A named charset beats
    // the JSON rule, and a UTF-8 claim that the bytes fail keeps them unchanged. A character with
    // no GBK form becomes "?" under kGbk but a four-byte sequence under kGb18030.
    const Case cases[] = {
        {"application/json; charset=utf-8", reply, codepage::kGbk, gbkReply},
        {"text/html;charset=\"UTF-8\"", "\xef\xbb\xbf" + reply, codepage::kGbk, gbkReply},
        {"text/plain; charset=utf8; x=y", reply, codepage::kGbk, gbkReply},
        {"text/html; charset=gbk", "<meta charset=\"utf-8\">" + name, codepage::kGbk,
         gbkFromUtf8("<meta charset=\"utf-8\">" + name)},
        {"application/json; charset=utf-8", gbkReply, codepage::kGbk, gbkReply}, // not UTF-8 after all
        {"application/json", reply, codepage::kGbk, gbkReply},                   // says nothing: JSON's own
        {"application/json", gbkReply, codepage::kGbk, gbkReply},                // not UTF-8: code page 936
        {"text/json", reply, codepage::kGb18030, gbkReply},
        {"application/problem+json", reply, codepage::kGbk, gbkReply},
        {"application/json; charset=gbk", reply, codepage::kGbk, reply}, // the named charset wins
        {"text/plain", reply, codepage::kGbk, reply},                    // no JSON, no charset
        {"application/json; charset=utf-8", korean + name, codepage::kGbk, "?" + gbkFromUtf8(name)},
        {"application/json; charset=utf-8", korean + name, codepage::kGb18030,
         "\x83\x32\xE0\x37" + gbkFromUtf8(name)},
        {"text/html", "<meta charset=utf-8>" + korean, codepage::kGb18030,
         "<meta charset=utf-8>\x83\x32\xE0\x37"},
    };
    loopback::Server server;
    for (const Case& c : cases) {
        server.fallback([&](const Request&) { return Reply::ok(c.body, c.contentType); });
        WebRequestOptions o;
        // codePage picks the encoding the returned text is converted into.
        o.codePage = c.codePage;
        EXPECT_EQ(webRequest(server.url(), o), c.expected) << c.contentType << ' ' << c.codePage;
    }
}

TEST(WebRequest, ProxyAndCredentials) {
    loopback::Server proxy;
    proxy.fallback([](const Request& r) {
        return r.method == "CONNECT" ? Reply::withStatus(403, "Forbidden") : Reply::ok("via proxy");
    });
    WebRequestOptions o;
    o.proxy = proxy.hostPort();
    o.proxyUserName = "pu";
    o.proxyPassword = "pp";
    o.userName = "su";
    o.password = "sp";
    EXPECT_EQ(webRequest("http://song.invalid/a?b=1", o), "via proxy");
    Request r = proxy.lastRequest();
    EXPECT_EQ(r.target, "http://song.invalid/a?b=1");
    EXPECT_EQ(r.header("Host"), "song.invalid");
    EXPECT_EQ(r.header("Proxy-Authorization"), "Basic cHU6cHA=");
    EXPECT_EQ(r.header("Authorization"), "Basic c3U6c3A=");
    EXPECT_FALSE(r.hasHeader("Proxy-Connection"));

    // An https address goes through the proxy too, as a tunnel.
    Text status;
    o.statusText = &status;
    // An https address asks the proxy for a CONNECT tunnel to host:443. The proxy's 403 refusal
    // surfaces as 711 with empty text.
    EXPECT_EQ(webRequest("https://song.invalid/a", o), "");
    EXPECT_EQ(proxy.lastRequest().method, "CONNECT");
    EXPECT_EQ(proxy.lastRequest().target, "song.invalid:443");
    EXPECT_EQ(status, gbkFromUtf8("711 发送请求失败!"));

    // Credentials count only as a pair.
    loopback::Server server;
    server.fallback([](const Request&) { return Reply::ok(""); });
    // A user name without a password counts as no credentials, so no Authorization header is sent.
    // The proxy user name is inert here, since no proxy is set.
    WebRequestOptions half;
    half.userName = "su";
    half.proxyUserName = "pu";
    webRequest(server.url(), half);
    EXPECT_FALSE(server.lastRequest().hasHeader("Authorization"));
}

TEST(WebRequest, SelfSignedCertificateIsRefused) {
    const TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string cert = folder.file("cert.pem"), key = folder.file("key.pem");
    std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1"
                          " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                          key + " -out " + cert + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);

    httplib::SSLServer tls(cert.c_str(), key.c_str());
    ASSERT_TRUE(tls.is_valid());
    tls.Get("/",
            [](const httplib::Request&, httplib::Response& res) { res.set_content("secret", "text/plain"); });
    // Binds any free loopback port first, so the port is known before listen_after_bind starts
    // serving on the runner thread.
    int port = tls.bind_to_any_port("127.0.0.1");
    std::thread runner([&] { tls.listen_after_bind(); });

    Outputs out;
    EXPECT_EQ(webRequest("https://127.0.0.1:" + std::to_string(port) + "/", out.options()), "");
    EXPECT_EQ(out.statusText, gbkFromUtf8("711 发送请求失败!"));
    EXPECT_EQ(out.responseBytes, "untouched");

    // stop makes listen_after_bind return, so the thread can be joined.
    tls.stop();
    runner.join();
}

} // namespace
