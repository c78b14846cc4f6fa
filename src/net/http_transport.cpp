// The HTTP transport over libcurl: one easy handle per call, headers exactly as given, and the
// step that failed worked out from how far the exchange got.
#include "net/http_transport.h"

#include "system/memory_use.h"

#include "net/rate_limiter.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>

namespace net {

namespace {

using Clock = std::chrono::steady_clock;

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct CurlString {
    char* text = nullptr;
    CurlString() = default;
    CurlString(const CurlString&) = delete;
    CurlString& operator=(const CurlString&) = delete;
    ~CurlString() { curl_free(text); }
};

std::mutex gBoundsMutex;
HttpBounds gBounds;
HttpProxy gProxy;
RateLimiter gRateLimiter;

constexpr long kMaxRedirects = 10;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// Parses the URL the way the transfer will; empty result when it must not be fetched.
UrlHandle parseFetchableUrl(const std::string& url) {
    UrlHandle handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(),
                                CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) != CURLUE_OK)
        return nullptr;
    CurlString scheme, host;
    if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme.text, 0) != CURLUE_OK ||
        curl_url_get(handle.get(), CURLUPART_HOST, &host.text, 0) != CURLUE_OK)
        return nullptr;
    std::string_view schemeName(scheme.text);
    if (!equalsIgnoringCase(schemeName, "http") && !equalsIgnoringCase(schemeName, "https"))
        return nullptr;
    if (std::string_view(host.text).empty())
        return nullptr;
    return handle;
}

// What the callbacks learn while the exchange runs.
struct Transfer {
    HttpReply* reply = nullptr;
    const HttpBodySink* sink = nullptr;
    std::size_t memoryLimit = 0;
    bool followRedirects = true;
    bool stopAfterHeaders = false; // a HEAD sent with a body: libcurl would wait for a body that never comes
    long stallMs = 0;
    long rateFloor = 0;                    // bytes a second, on average since the first connection
    std::chrono::milliseconds rateGrace{}; // the average is not judged before this much time
    RateLimiter* limiter = nullptr;        // the process's receive rate (no wait while it sets none)
    Clock::duration throttled{};           // time spent waiting for it: not the server's slowness
    sys::RoomAhead room;                   // the in-memory body's room, made resident ahead of it

    bool connected = false;       // a connection is up for the current request
    bool statusSeen = false;      // the current reply's status line arrived
    bool headersComplete = false; // ... and its empty line
    bool awaitingRedirect = false;
    bool draining = false; // a followed redirect's own body is still being read off its connection
    bool stalled = false;
    bool tooSlow = false;
    bool sinkRefused = false;
    bool internalError = false; // an exception in a callback (no memory): ours, not the server's
    bool stoppedAfterHeaders = false;
    bool stopRequested = false; // the caller's stop token fired
    std::stop_token stop;
    long currentStatus = 0;
    bool currentHasLocation = false;
    std::string block;
    std::string lastCompleteBlock;
    Clock::time_point lastActivity = Clock::now();
    std::optional<Clock::time_point> firstConnected;
    curl_off_t lastDown = 0, lastUp = 0;
};

long statusOf(std::string_view statusLine) {
    std::size_t space = statusLine.find(' ');
    if (space == std::string_view::npos)
        return 0;
    long code = 0;
    for (std::size_t i = space + 1; i < statusLine.size() && statusLine[i] >= '0' && statusLine[i] <= '9';
         ++i)
        code = code * 10 + (statusLine[i] - '0');
    return code;
}

// The final reply's head is complete: the body that follows is the caller's.
bool finalHeadArrived(Transfer& t) {
    const std::optional<std::string> length = headerValue(t.block, "Content-Length");
    if (length && !t.sink) {
        // A body that announces its size gets its room at once, never more than the limit allows.
        const long long announced = std::strtoll(length->c_str(), nullptr, 10);
        if (announced > 0)
            t.reply->body.reserve(std::min<std::size_t>(static_cast<std::size_t>(announced), t.memoryLimit));
    }
    if (t.sink && t.sink->head && !t.sink->head(t.currentStatus, t.block)) {
        t.sinkRefused = true;
        return false;
    }
    return true;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::size_t length = size * count;
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    t.lastActivity = Clock::now();
    try {
        if (line.starts_with("HTTP/")) {
            t.block.assign(line);
            t.block += "\r\n";
            t.statusSeen = true;
            t.headersComplete = false;
            t.currentStatus = statusOf(line);
            t.currentHasLocation = false;
        } else if (!t.statusSeen || t.headersComplete) {
            // Trailers after a chunked body belong to no block.
        } else if (line.empty()) {
            t.block += "\r\n";
            bool interim = t.currentStatus >= 100 && t.currentStatus < 200;
            if (interim) {
                // "100 Continue" and its kind are no reply: the real one is still to come.
                t.statusSeen = false;
                return length;
            }
            t.headersComplete = true;
            t.lastCompleteBlock = t.block;
            t.reply->status = t.currentStatus;
            bool redirect = t.currentStatus >= 300 && t.currentStatus < 400 && t.currentStatus != 304;
            if (t.stopAfterHeaders) {
                t.stoppedAfterHeaders = true;
                return 0;
            }
            if (t.followRedirects && redirect && t.currentHasLocation) {
                // libcurl goes on to the next address; until it connects, failures are its.
                t.awaitingRedirect = true;
                t.draining = true;
                t.connected = false;
                t.statusSeen = false;
            } else {
                t.awaitingRedirect = false;
                if (!finalHeadArrived(t))
                    return 0;
            }
        } else {
            if (line.size() >= 9 && equalsIgnoringCase(line.substr(0, 9), "Location:"))
                t.currentHasLocation = true;
            t.block.append(line);
            t.block += "\r\n";
        }
    } catch (...) {
        t.internalError = true;
        return 0;
    }
    return length;
}

// Appends to the in-memory body without letting its room grow past the limit.
void appendWithinLimit(std::string& body, std::string_view chunk, std::size_t limit, sys::RoomAhead& room) {
    const std::size_t needed = body.size() + chunk.size();
    if (needed > body.capacity())
        body.reserve(std::min(limit, std::max(needed, 2 * body.capacity())));
    room.prepare(body, chunk.size());
    body.append(chunk);
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::size_t length = size * count;
    t.lastActivity = Clock::now();
    try {
        if (t.sink) {
            if (!t.sink->body || !t.sink->body(std::string_view(data, length))) {
                t.sinkRefused = true;
                return 0;
            }
        } else {
            std::string& body = t.reply->body;
            if (length > t.memoryLimit - body.size()) {
                appendWithinLimit(body, std::string_view(data, t.memoryLimit - body.size()), t.memoryLimit,
                                  t.room);
                t.reply->bodyBytes = static_cast<long long>(body.size());
                t.reply->bodyLimitReached = true;
                return 0;
            }
            appendWithinLimit(body, std::string_view(data, length), t.memoryLimit, t.room);
        }
    } catch (...) {
        t.internalError = true;
        return 0;
    }
    t.reply->bodyBytes += static_cast<long long>(length);
    // Without a limit a chunk costs no clock reading and no lock; a stop still ends the read at once.
    if (t.limiter && t.limiter->rate() > 0) {
        const Clock::time_point before = Clock::now();
        if (!t.limiter->take(length, t.stop)) {
            t.stopRequested = true;
            return 0;
        }
        t.lastActivity = Clock::now();
        t.throttled += t.lastActivity - before;
    } else if (t.stop.stop_requested()) {
        t.stopRequested = true;
        return 0;
    }
    return length;
}

int onConnected(void* user, char*, char*, int, int) {
    auto& t = *static_cast<Transfer*>(user);
    t.connected = true;
    if (!t.firstConnected)
        t.firstConnected = Clock::now();
    t.draining = false;
    t.statusSeen = false;
    t.headersComplete = false;
    t.lastActivity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

// A socket for the next connection: whatever a redirect left to read is over, the connect time-out rules.
int onSocket(void* user, curl_socket_t, curlsocktype) {
    static_cast<Transfer*>(user)->draining = false;
    return CURL_SOCKOPT_OK;
}

// True when the bytes moved since the first connection, averaged over the whole time, fall below the
// floor. Bursts do not reset it: a server that sends a lump now and then is judged by its average. A
// server that sent nothing at all is left to the stall limit.
bool belowRateFloor(const Transfer& t, Clock::time_point now, curl_off_t moved) {
    if (t.rateFloor <= 0 || !t.firstConnected || moved <= 0)
        return false;
    const auto elapsed = now - *t.firstConnected - t.throttled;
    if (elapsed < t.rateGrace)
        return false;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    return static_cast<double>(moved) < static_cast<double>(t.rateFloor) * seconds;
}

// Gives up on a connection that has gone quiet or too slow; libcurl calls this at least once a second.
int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto& t = *static_cast<Transfer*>(user);
    if (t.stop.stop_requested()) {
        t.stopRequested = true;
        return 1;
    }
    Clock::time_point now = Clock::now();
    if (belowRateFloor(t, now, downloaded + uploaded)) {
        t.tooSlow = true;
        return 1;
    }
    if (downloaded != t.lastDown || uploaded != t.lastUp) {
        t.lastDown = downloaded;
        t.lastUp = uploaded;
        t.lastActivity = now;
        return 0;
    }
    if ((!t.connected && !t.draining) || t.stallMs <= 0)
        return 0;
    if (now - t.lastActivity > std::chrono::milliseconds(t.stallMs)) {
        t.stalled = true;
        return 1;
    }
    return 0;
}

HttpStep stepOfFailure(CURLcode code, const Transfer& t) {
    if (t.internalError)
        return HttpStep::Handle;
    if (t.sinkRefused)
        return HttpStep::Sink;
    if (t.reply->bodyLimitReached)
        return HttpStep::Body;
    if (code == CURLE_TOO_MANY_REDIRECTS)
        return HttpStep::Reply;
    if (!t.connected) {
        if (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL)
            return HttpStep::Address;
        // Only a redirect whose own body went quiet stalls between connections.
        return t.stalled ? HttpStep::Reply : HttpStep::Connect;
    }
    if (!t.statusSeen)
        return code == CURLE_SEND_ERROR ? HttpStep::Send : HttpStep::Reply;
    if (!t.headersComplete)
        return HttpStep::Reply;
    return HttpStep::Body;
}

bool appendEntry(HeaderList& list, const char* entry) {
    curl_slist* grown = curl_slist_append(list.get(), entry);
    if (!grown)
        return false;
    (void)list.release(); // the head stays the same node; reset must not free it
    list.reset(grown);
    return true;
}

// A header line as libcurl takes it: "Name:" alone would tell libcurl to drop a header of its own,
// so an empty value is written "Name;", which goes out as "Name:".
bool addHeaderLine(HeaderList& list, const std::string& line) {
    if (line.empty())
        return true;
    if (line.find_first_of("\r\n") != std::string::npos)
        return false;
    std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    if (line.find_first_not_of(" \t", colon + 1) == std::string::npos)
        return appendEntry(list, (line.substr(0, colon) + ";").c_str());
    return appendEntry(list, line.c_str());
}

class Setup {
  public:
    explicit Setup(CURL* handle) : handle_(handle) {}
    template <typename Value> bool set(CURLoption option, Value value) {
        return curl_easy_setopt(handle_, option, value) == CURLE_OK;
    }

  private:
    CURL* handle_;
};

// Everything one exchange owns while libcurl runs it.
// What an exchange saw on its way to its end, read once into the reply's failure (failureFrom).
struct Signs {
    bool timedOut = false;         // the server went silent past the stall limit, or the call's time ran out
    bool tooSlow = false;          // the average rate fell below the floor
    bool stopped = false;          // the caller asked the exchange to stop
    bool connectionLost = false;   // the request went out and the connection ended before a whole head
    bool proxyUnreachable = false; // the proxy could not be resolved or reached, or refused the tunnel
    long proxyStatus = 0;          // the proxy's own reply to a tunnel it refused
    std::string detail;            // libcurl's own words
};

struct Exchange {
    UrlHandle url;
    EasyHandle easy;
    Transfer transfer;
    HeaderList headerList;
    HeaderList proxyList;
    HttpProxy proxy; // the process's choice when the exchange began
    char errorText[CURL_ERROR_SIZE] = {};
    Signs signs;
};

// libcurl reads the proxy variables itself only while CURLOPT_PROXY is unset; an empty text turns them
// off. A request's own proxy takes every host: no_proxy is the environment's, not the caller's.
bool configureProxy(Exchange& x, const HttpRequest& request) {
    Setup setup(x.easy.get());
    if (!request.proxy.empty())
        return setup.set(CURLOPT_PROXY, request.proxy.c_str()) && setup.set(CURLOPT_NOPROXY, "");
    switch (x.proxy.source) {
    case HttpProxy::Source::Environment:
        return true;
    case HttpProxy::Source::None:
        return setup.set(CURLOPT_PROXY, "");
    case HttpProxy::Source::Given:
        return setup.set(CURLOPT_PROXY, x.proxy.address.c_str());
    }
    return false;
}

// libcurl's own chunk, for files too: larger reads make a download from a paced server end later,
// and at full speed the disk, not the reads, is the slower part.
// Under a rate limit each chunk waits for its share before the next is read: smaller chunks keep the
// waits short, so the rate holds over a second and not only over a whole song.
long receiveBufferSize() {
    const long long rate = gRateLimiter.rate();
    if (rate <= 0)
        return CURL_MAX_WRITE_SIZE;
    return static_cast<long>(std::clamp<long long>(rate / 10, 1024, CURL_MAX_WRITE_SIZE));
}

// A variable as curl reads it: set and not empty.
const char* environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// True when the no_proxy list (comma separated; "*" for every host) names the host: the host itself, a
// domain it lies in, or for an IPv4 address its network ("10.0.0.0/8").
bool noProxyNames(std::string_view host, std::string_view list) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        std::string_view entry = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t'))
            entry.remove_prefix(1);
        while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t'))
            entry.remove_suffix(1);
        if (entry == "*")
            return true;
        if (entry.starts_with('.'))
            entry.remove_prefix(1);
        if (entry.empty())
            continue;
        if (const std::size_t slash = entry.find('/'); slash != std::string_view::npos) {
            in_addr hostAddress{}, network{};
            const std::string address(entry.substr(0, slash));
            const int bits = std::atoi(std::string(entry.substr(slash + 1)).c_str());
            if (inet_pton(AF_INET, std::string(host).c_str(), &hostAddress) == 1 &&
                inet_pton(AF_INET, address.c_str(), &network) == 1 && bits >= 0 && bits <= 32) {
                const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t(0) << (32 - bits);
                if ((ntohl(hostAddress.s_addr) & mask) == (ntohl(network.s_addr) & mask))
                    return true;
            }
            continue;
        }
        if (host.size() >= entry.size() &&
            equalsIgnoringCase(host.substr(host.size() - entry.size()), entry) &&
            (host.size() == entry.size() || host[host.size() - entry.size() - 1] == '.'))
            return true;
    }
    return false;
}

// Whether the exchange with this address went through a proxy, by the rules libcurl followed for it.
bool proxiedAddress(const char* address, const HttpRequest& request, const HttpProxy& proxy) {
    if (!request.proxy.empty())
        return true;
    if (proxy.source == HttpProxy::Source::None || !address)
        return false;
    UrlHandle url = parseFetchableUrl(address);
    CurlString scheme, host;
    if (!url || curl_url_get(url.get(), CURLUPART_SCHEME, &scheme.text, 0) != CURLUE_OK ||
        curl_url_get(url.get(), CURLUPART_HOST, &host.text, 0) != CURLUE_OK)
        return false;
    const char* noProxy = environmentValue("no_proxy");
    if (!noProxy)
        noProxy = environmentValue("NO_PROXY");
    if (noProxy && noProxyNames(host.text, noProxy))
        return false;
    if (proxy.source == HttpProxy::Source::Given)
        return true;
    // curl never reads HTTP_PROXY in capitals: a CGI program gets the client's Proxy header there.
    const bool http = equalsIgnoringCase(scheme.text, "http");
    const bool named = http ? environmentValue("http_proxy") != nullptr
                            : environmentValue("https_proxy") || environmentValue("HTTPS_PROXY");
    return named || environmentValue("all_proxy") || environmentValue("ALL_PROXY");
}

// A connection that failed through a proxy failed at the proxy: through one, the server is never
// dialled by this program at all. A tunnel the proxy refused says so in its own status.
void findProxyFault(CURLcode code, Exchange& x, const HttpRequest& request) {
    long tunnelStatus = 0;
    if (curl_easy_getinfo(x.easy.get(), CURLINFO_HTTP_CONNECTCODE, &tunnelStatus) == CURLE_OK &&
        tunnelStatus != 0 && (tunnelStatus < 200 || tunnelStatus >= 300)) {
        x.signs.proxyUnreachable = true;
        x.signs.proxyStatus = tunnelStatus;
        return;
    }
    char* address = nullptr;
    if (code == CURLE_COULDNT_RESOLVE_PROXY ||
        (code == CURLE_COULDNT_CONNECT &&
         curl_easy_getinfo(x.easy.get(), CURLINFO_EFFECTIVE_URL, &address) == CURLE_OK &&
         proxiedAddress(address, request, x.proxy)))
        x.signs.proxyUnreachable = true;
}

// The options every exchange runs with: protocols, TLS, callbacks and the bounds.
HttpStep configureTransfer(Exchange& x, const HttpRequest& request, const HttpBounds& bounds) {
    Setup setup(x.easy.get());
    Transfer& t = x.transfer;
    const bool ok = setup.set(CURLOPT_CURLU, x.url.get()) && setup.set(CURLOPT_NOSIGNAL, 1L) &&
                    setup.set(CURLOPT_ERRORBUFFER, x.errorText) &&
                    setup.set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1)) &&
                    setup.set(CURLOPT_PROTOCOLS_STR, "http,https") &&
                    setup.set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https") &&
                    setup.set(CURLOPT_HTTP_CONTENT_DECODING, 0L) && setup.set(CURLOPT_SSL_VERIFYPEER, 1L) &&
                    setup.set(CURLOPT_SSL_VERIFYHOST, 2L) &&
                    setup.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) &&
                    setup.set(CURLOPT_HEADERFUNCTION, onHeader) && setup.set(CURLOPT_HEADERDATA, &t) &&
                    setup.set(CURLOPT_WRITEFUNCTION, onBody) && setup.set(CURLOPT_WRITEDATA, &t) &&
                    setup.set(CURLOPT_PREREQFUNCTION, onConnected) && setup.set(CURLOPT_PREREQDATA, &t) &&
                    setup.set(CURLOPT_SOCKOPTFUNCTION, onSocket) && setup.set(CURLOPT_SOCKOPTDATA, &t) &&
                    setup.set(CURLOPT_XFERINFOFUNCTION, onProgress) && setup.set(CURLOPT_XFERINFODATA, &t) &&
                    setup.set(CURLOPT_NOPROGRESS, 0L) && setup.set(CURLOPT_BUFFERSIZE, receiveBufferSize());
    if (!ok)
        return HttpStep::Options;
    if (!configureProxy(x, request))
        return HttpStep::Options;

    const long connectMs = request.connectTimeoutMs > 0 ? request.connectTimeoutMs : bounds.connectTimeoutMs;
    if (!setup.set(CURLOPT_CONNECTTIMEOUT_MS, connectMs) ||
        !setup.set(CURLOPT_TIMEOUT_MS, std::max(0L, request.totalTimeoutMs)))
        return HttpStep::Timeouts;
    return HttpStep::None;
}

// Credentials, cookies and redirects as the request asks for them.
HttpStep configureRequestOptions(Exchange& x, const HttpRequest& request) {
    Setup setup(x.easy.get());
    if (!request.userName.empty() && !request.password.empty()) {
        if (!setup.set(CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC)) ||
            !setup.set(CURLOPT_USERNAME, request.userName.c_str()) ||
            !setup.set(CURLOPT_PASSWORD, request.password.c_str()))
            return HttpStep::Credentials;
    }
    if (!request.proxyUserName.empty() && !request.proxyPassword.empty()) {
        if (!setup.set(CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC)) ||
            !setup.set(CURLOPT_PROXYUSERNAME, request.proxyUserName.c_str()) ||
            !setup.set(CURLOPT_PROXYPASSWORD, request.proxyPassword.c_str()))
            return HttpStep::Credentials;
    }
    // An empty cookie file name turns on libcurl's in-memory cookie store for this handle only.
    if (request.cookieEngine && !setup.set(CURLOPT_COOKIEFILE, ""))
        return HttpStep::Cookies;
    if (!setup.set(CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L) ||
        !setup.set(CURLOPT_MAXREDIRS, kMaxRedirects))
        return HttpStep::Redirects;
    return HttpStep::None;
}

// The header lines, the verb and the body: exactly what goes on the wire.
HttpStep configureMessage(Exchange& x, const HttpRequest& request) {
    Setup setup(x.easy.get());
    // The caller's lines, then empty entries that stop libcurl from adding headers of its own.
    for (const std::string& line : request.headerLines)
        if (!addHeaderLine(x.headerList, line))
            return HttpStep::HeaderLines;
    for (const char* suppressed : {"Accept:", "Expect:", "Content-Type:", "Proxy-Connection:"})
        if (!appendEntry(x.headerList, suppressed))
            return HttpStep::HeaderLines;
    if (!appendEntry(x.proxyList, "Proxy-Connection:") ||
        !setup.set(CURLOPT_HTTPHEADER, x.headerList.get()) ||
        !setup.set(CURLOPT_PROXYHEADER, x.proxyList.get()))
        return HttpStep::HeaderLines;

    // POST uses libcurl's own POST so that a 301/302/303 turns into a GET without a body, as browsers
    // do; other verbs are written out as given.
    const std::string& verb = request.verb;
    const std::string* body = request.body ? &*request.body : nullptr;
    bool ok = true;
    if (verb == "HEAD" && !body) {
        ok = setup.set(CURLOPT_NOBODY, 1L);
    } else {
        // libcurl sends no body with its own HEAD; a HEAD with a body ends at the first reply's headers.
        x.transfer.stopAfterHeaders = verb == "HEAD";
        if (body)
            ok = setup.set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body->size())) &&
                 setup.set(CURLOPT_POSTFIELDS, body->data());
        if (ok && !(verb == "POST" && body) && !(verb == "GET" && !body))
            ok = setup.set(CURLOPT_CUSTOMREQUEST, verb.c_str());
    }
    return ok ? HttpStep::None : HttpStep::Options;
}

bool hasBody(const HttpRequest& request, long status) {
    return request.verb != "HEAD" && status >= 200 && status != 204 && status != 304;
}

// The final reply's announced length against what arrived. libcurl reads a length it cannot hold
// (say 10^23) as no length at all and the body then ends wherever the connection does, so the
// header is read here too.
void checkAnnouncedLength(const HttpRequest& request, HttpReply& reply, Signs& signs) {
    if (!hasBody(request, reply.status))
        return;
    const std::optional<std::string> chunked = headerValue(reply.rawHeaders, "Transfer-Encoding");
    if (chunked && chunked->find("chunked") != std::string::npos)
        return;
    const std::optional<std::string> announced = headerValue(reply.rawHeaders, "Content-Length");
    if (!announced)
        return;
    long long length = 0;
    bool readable = !announced->empty();
    for (char c : *announced) {
        if (c < '0' || c > '9' || length > (std::numeric_limits<long long>::max() - 9) / 10) {
            readable = false;
            break;
        }
        length = length * 10 + (c - '0');
    }
    if (!readable) {
        reply.step = HttpStep::Body;
        signs.detail = "unreadable Content-Length";
    } else if (reply.bodyBytes != length) {
        reply.step = HttpStep::Body;
        signs.detail = "body length differs from its Content-Length";
    }
    reply.contentLength = readable ? length : -1;
}

// What the exchange came to, from libcurl's result and what the callbacks saw.
void finishTransfer(CURLcode code, Exchange& x, const HttpRequest& request, HttpReply& reply) {
    Transfer& t = x.transfer;
    if (t.stoppedAfterHeaders && code == CURLE_WRITE_ERROR)
        code = CURLE_OK;
    if (code == CURLE_OK || !t.awaitingRedirect)
        reply.rawHeaders = t.lastCompleteBlock;
    else
        reply.status = 0;
    Signs& signs = x.signs;
    if (code != CURLE_OK) {
        reply.step = stepOfFailure(code, t);
        signs.detail = x.errorText[0] ? x.errorText : curl_easy_strerror(code);
        if (reply.step == HttpStep::Connect)
            findProxyFault(code, x, request);
        signs.connectionLost = reply.step == HttpStep::Reply && !t.statusSeen &&
                               (code == CURLE_GOT_NOTHING || code == CURLE_RECV_ERROR);
        if (t.stopRequested) {
            signs.stopped = true;
            return;
        }
        if (t.tooSlow)
            signs.tooSlow = true;
        else
            signs.timedOut = t.stalled || code == CURLE_OPERATION_TIMEDOUT; // silence, connect or call limit
        return;
    }
    if (!t.headersComplete) {
        // libcurl calls a connection that closes inside the reply's head a finished transfer; no reply
        // arrived, whatever an earlier hop said.
        reply.status = 0;
        reply.rawHeaders.clear();
        reply.step = HttpStep::Reply;
        signs.connectionLost = true;
        signs.detail = "the connection closed inside the reply's head";
        return;
    }
    curl_off_t length = -1;
    if (curl_easy_getinfo(x.easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
        reply.contentLength = length;
    checkAnnouncedLength(request, reply, signs);
}

// Runs the exchange into reply; what it saw on the way stays in x.signs.
void exchange(const HttpRequest& request, const HttpBodySink* sink, Exchange& x, HttpReply& reply) {
    x.url = parseFetchableUrl(request.url);
    if (!x.url) {
        reply.step = HttpStep::Address;
        return;
    }
    x.easy.reset(curl_easy_init());
    if (!x.easy) {
        reply.step = HttpStep::Handle;
        return;
    }
    const HttpBounds bounds = httpBounds();
    Transfer& t = x.transfer;
    t.reply = &reply;
    t.sink = sink;
    t.memoryLimit = request.memoryBodyLimit > 0 ? request.memoryBodyLimit : bounds.memoryBodyLimit;
    t.followRedirects = request.followRedirects;
    t.stallMs = request.stallTimeoutMs > 0 ? request.stallTimeoutMs : bounds.stallTimeoutMs;
    t.rateFloor = bounds.rateFloorBytesPerSecond;
    t.rateGrace = std::chrono::seconds(std::max(0L, bounds.rateWindowSeconds));
    t.stop = request.stop;
    // Always on the shared schedule, so a limit set while the transfer runs holds for it as well.
    t.limiter = &gRateLimiter;
    x.proxy = httpProxy();
    if (t.stop.stop_requested()) {
        reply.step = HttpStep::Connect;
        x.signs.stopped = true;
        return;
    }

    for (HttpStep step : {configureTransfer(x, request, bounds), configureRequestOptions(x, request),
                          configureMessage(x, request)}) {
        if (step != HttpStep::None) {
            reply.step = step;
            return;
        }
    }
    finishTransfer(curl_easy_perform(x.easy.get()), x, request, reply);
}

} // namespace

void initHttp() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpBounds httpBounds() {
    std::lock_guard lock(gBoundsMutex);
    return gBounds;
}

void setHttpBounds(const HttpBounds& bounds) {
    std::lock_guard lock(gBoundsMutex);
    gBounds = bounds;
}

HttpProxy httpProxy() {
    std::lock_guard lock(gBoundsMutex);
    return gProxy;
}

void setHttpProxy(const HttpProxy& proxy) {
    std::lock_guard lock(gBoundsMutex);
    gProxy = proxy;
}

long long httpRateLimit() {
    return gRateLimiter.rate();
}

void setHttpRateLimit(long long bytesPerSecond) {
    gRateLimiter.setRate(bytesPerSecond);
}

namespace {

Reason reasonOf(const HttpReply& reply, const Signs& signs) {
    if (signs.stopped)
        return Reason::Stopped;
    if (signs.tooSlow)
        return Reason::TooSlow;
    if (signs.timedOut)
        return Reason::TimedOut;
    // 407 is the proxy's own answer, whether to a tunnel or to a request it was to pass on.
    if (signs.proxyStatus == 407 || reply.status == 407)
        return Reason::ProxyCredentials;
    if (signs.proxyUnreachable)
        return Reason::ProxyUnreachable;
    switch (reply.step) {
    case HttpStep::Handle:
        return Reason::Internal;
    case HttpStep::Address:
        return Reason::Address;
    case HttpStep::Connect:
    case HttpStep::Send:
        return Reason::Connect;
    default:
        break;
    }
    if (reply.status != 0 && (reply.status < 200 || reply.status >= 300))
        return Reason::Status;
    switch (reply.step) {
    case HttpStep::None:
        return Reason::None;
    case HttpStep::Body:
        return reply.bodyLimitReached ? Reason::TooLarge : Reason::Incomplete;
    case HttpStep::Sink:
        return Reason::Write;
    default:
        return signs.connectionLost ? Reason::ConnectionLost : Reason::BadReply;
    }
}

// Why the exchange did not end in a whole success reply, with the final reply's status and libcurl's
// own words where they help.
Failure failureFrom(const HttpReply& reply, const Signs& signs) {
    const Reason reason = reasonOf(reply, signs);
    if (reason == Reason::None)
        return {};
    if (reason == Reason::Status || (reason == Reason::ProxyCredentials && reply.status == 407)) {
        // The reply's own words: its status line, not what the refused body made the transport say.
        Failure failure = statusFailure(reply.status);
        failure.reason = reason;
        failure.detail = reply.rawHeaders.substr(0, reply.rawHeaders.find("\r\n"));
        // A busy server may say when to come back; whoever tries again reads it.
        failure.retryAfter = headerValue(reply.rawHeaders, "Retry-After").value_or(std::string());
        return failure;
    }
    Failure failure = failureOf(reason);
    // libcurl's words only where they tell more than the reason: a stall, a stop, a slow or oversized
    // body is ended by our own callbacks, and libcurl could only say it was aborted.
    if (reason != Reason::Stopped && reason != Reason::TooSlow && reason != Reason::TimedOut &&
        reason != Reason::TooLarge)
        failure.detail = signs.detail;
    return failure;
}

HttpReply runTransfer(const HttpRequest& request, const HttpBodySink* sink) {
    HttpReply reply;
    Exchange x;
    exchange(request, sink, x, reply);
    reply.failure = failureFrom(reply, x.signs);
    return reply;
}

} // namespace

std::optional<std::string> headerValue(std::string_view rawHeaders, std::string_view name) {
    std::size_t at = rawHeaders.find("\r\n"); // past the status line
    while (at != std::string_view::npos && at + 2 < rawHeaders.size()) {
        at += 2;
        std::size_t end = rawHeaders.find("\r\n", at);
        std::string_view line = rawHeaders.substr(at, end == std::string_view::npos ? end : end - at);
        if (line.size() > name.size() && line[name.size()] == ':' &&
            equalsIgnoringCase(line.substr(0, name.size()), name)) {
            std::string_view value = line.substr(name.size() + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                value.remove_suffix(1);
            return std::string(value);
        }
        at = end;
    }
    return std::nullopt;
}

HttpReply httpTransfer(const HttpRequest& request, const HttpBodySink* sink) {
    try {
        initHttp();
        return runTransfer(request, sink);
    } catch (...) {
        HttpReply reply;
        reply.step = HttpStep::Handle;
        reply.failure = failureOf(Reason::Internal);
        return reply;
    }
}

bool isFetchableUrl(const std::string& url) {
    try {
        initHttp();
        return parseFetchableUrl(url) != nullptr;
    } catch (...) {
        return false;
    }
}

} // namespace net
