// The one HTTP transport under every request routine: a single libcurl transfer per call that sends
// exactly the header lines it is given and reports which step of the exchange failed.
#pragma once

#include "base/failure.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace net {

// Initialises libcurl for the process, once; later calls do nothing. Every transfer and address check
// calls it itself, so a program need not: calling it early only moves the set-up's cost there.
void initHttp();

// Bounds that hold wherever a request does not set its own. The programs keep the defaults; tests
// shrink them so a stall or an oversized body shows up in milliseconds and megabytes.
struct HttpBounds {
    long connectTimeoutMs = 30000;           // resolve, connect and TLS handshake together
    long stallTimeoutMs = 60000;             // no byte in either direction for this long: give up
    std::size_t memoryBodyLimit = 64u << 20; // a body read into memory stops here (a broken-off read)
    // Once rateWindowSeconds have passed since the first connection, a transfer whose average rate
    // over the whole time so far is below the floor is given up, bursts or not, so a server that
    // trickles a lump now and then cannot hold a caller for good. 0: no floor.
    long rateFloorBytesPerSecond = 1024;
    long rateWindowSeconds = 60;
};
HttpBounds httpBounds();
void setHttpBounds(const HttpBounds& bounds);

// The proxy a transfer goes through when its request names none of its own. Each program sets it once
// from its settings and command line; every request routine then follows it without being told.
struct HttpProxy {
    enum class Source {
        Environment, // http_proxy, https_proxy, all_proxy and no_proxy, read as curl reads them
        None,        // always direct, whatever the environment says
        Given,       // address, for every host no_proxy does not name
    };
    Source source = Source::Environment;
    std::string address; // "host:port" or a proxy URL ("http://host:port", "socks5h://host:port")
};
HttpProxy httpProxy();
void setHttpProxy(const HttpProxy& proxy);

// The most body bytes a second that all the process's transfers receive together; 0: no limit. A
// change holds for transfers already running too, from their next chunk on.
long long httpRateLimit();
void setHttpRateLimit(long long bytesPerSecond);

// What goes on the wire: the request line, "Host:", "Authorization:" / "Proxy-Authorization:" when
// credentials are set, then headerLines exactly (order, case, empty values), then "Content-Length:"
// when there is a body, and "Cookie:" only from the call's own cookie store (after a redirect hop
// set one). libcurl's own User-Agent, Accept, Expect, Content-Type and Proxy-Connection never go out.
struct HttpRequest {
    std::string url;                      // absolute http or https URL, bytes as they go on the wire
    std::string verb = "GET";             // GET, POST, HEAD, PUT or any other token
    std::vector<std::string> headerLines; // "Name: value" lines without CR LF, sent in this order
    std::optional<std::string> body;      // sent with a Content-Length, whatever the verb
    bool followRedirects = true;          // http and https targets only, at most 10 hops
    bool cookieEngine = false;            // keep cookies set during this one call (redirect chains)
    std::string proxy; // "host:port", used for every host whatever no_proxy says; empty: httpProxy()
    std::string userName, password; // Basic credentials for the server, used when both are set
    std::string proxyUserName, proxyPassword;
    long connectTimeoutMs = 0;       // 0: httpBounds()
    long stallTimeoutMs = 0;         // 0: httpBounds()
    long totalTimeoutMs = 0;         // 0: no bound on the whole call
    std::size_t memoryBodyLimit = 0; // 0: httpBounds()
    // A stop asked for here ends the exchange within about a second, wherever it stands.
    std::stop_token stop;
};

// The step of the exchange that failed. The reply's failure says why for every caller; the step is
// kept for the numbered texts of webRequest, which tell the set-up steps apart.
enum class HttpStep {
    None,
    Handle,  // no transfer handle could be made, or the transfer failed inside (no memory)
    Address, // the URL (or a redirect target) is unparsable or not http/https
    Options, // an option the transfer needs was refused
    Timeouts,
    Credentials,
    Cookies,
    Redirects,
    HeaderLines, // a header line without ":" or with a CR or LF inside
    Connect,     // resolve, connect, proxy or TLS (certificates are always verified)
    Send,        // the request could not be written
    Reply,       // no reply, an invalid one, or silence before the status line
    Body,        // the body broke off, stalled, fell short of its length or passed the memory limit
    Sink,        // the body receiver refused a chunk (a write error)
};

struct HttpReply {
    // Why the exchange did not end in a whole success reply (Reason::None when it did), with the final
    // reply's status, its Retry-After, and libcurl's own words where they tell more than the reason. A
    // body cut at the memory limit is TooLarge; callers that accept a cut read look at
    // bodyLimitReached first.
    Failure failure;
    HttpStep step = HttpStep::None; // where it failed
    long status = 0;                // status code of the final reply
    std::string rawHeaders;         // final reply: status line first, every line ended by CR LF, then CR LF
    std::string body; // read into memory (when no sink was given): what arrived, up to the limit
    bool bodyLimitReached = false;
    long long bodyBytes = 0;      // body bytes delivered, to memory or to the sink
    long long contentLength = -1; // the final reply's announced body length; -1 when none was announced
};

// Receives the final reply instead of HttpReply::body: its head once (status and header block, the
// status line first) before any of its body, then the body chunk by chunk. Either returning false
// stops the transfer (HttpStep::Sink). Replies to redirects that are followed never reach it.
struct HttpBodySink {
    std::function<bool(long status, const std::string& rawHeaders)> head; // optional
    std::function<bool(std::string_view chunk)> body;
};

// Runs one exchange. Without a sink the body is collected in HttpReply::body. Never throws.
HttpReply httpTransfer(const HttpRequest& request, const HttpBodySink* sink = nullptr);

// The value of the first header line called name (compared ignoring case) in a raw header block,
// without surrounding blanks; nullopt when there is none.
std::optional<std::string> headerValue(std::string_view rawHeaders, std::string_view name);

// True when the URL is one httpTransfer would try: parsable, with an http or https scheme and a host.
bool isFetchableUrl(const std::string& url);

} // namespace net
