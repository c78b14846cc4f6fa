// The HTTP transport over libcurl: one easy handle per call, headers exactly as given, and the
// step that failed worked out from how far the exchange got.
#include "platform/http_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace platform {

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

std::atomic<long> gConnectTimeoutMs{HttpBounds{}.connectTimeoutMs};
std::atomic<long> gStallTimeoutMs{HttpBounds{}.stallTimeoutMs};
std::atomic<std::size_t> gMemoryBodyLimit{HttpBounds{}.memoryBodyLimit};

constexpr long kMaxRedirects = 10;
constexpr long kSinkBufferSize = 128 * 1024;

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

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

    bool connected = false;       // a connection is up for the current request
    bool statusSeen = false;      // the current reply's status line arrived
    bool headersComplete = false; // ... and its empty line
    bool awaitingRedirect = false;
    bool draining = false; // a followed redirect's own body is still being read off its connection
    bool stalled = false;
    bool sinkRefused = false;
    bool stoppedAfterHeaders = false;
    long currentStatus = 0;
    bool currentHasLocation = false;
    std::string block;
    std::string lastCompleteBlock;
    Clock::time_point lastActivity = Clock::now();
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

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::size_t length = size * count;
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    t.lastActivity = Clock::now();
    try {
        if (startsWith(line, "HTTP/")) {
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
            }
        } else {
            if (line.size() >= 9 && equalsIgnoringCase(line.substr(0, 9), "Location:"))
                t.currentHasLocation = true;
            t.block.append(line);
            t.block += "\r\n";
        }
    } catch (...) {
        return 0;
    }
    return length;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::size_t length = size * count;
    t.lastActivity = Clock::now();
    try {
        if (t.sink && *t.sink) {
            if (!(*t.sink)(t.currentStatus, std::string_view(data, length))) {
                t.sinkRefused = true;
                return 0;
            }
        } else {
            std::string& body = t.reply->body;
            if (length > t.memoryLimit - body.size()) {
                body.append(data, t.memoryLimit - body.size());
                t.reply->bodyBytes = static_cast<long long>(body.size());
                t.reply->bodyLimitReached = true;
                return 0;
            }
            body.append(data, length);
        }
    } catch (...) {
        t.sinkRefused = true;
        return 0;
    }
    t.reply->bodyBytes += static_cast<long long>(length);
    return length;
}

int onConnected(void* user, char*, char*, int, int) {
    auto& t = *static_cast<Transfer*>(user);
    t.connected = true;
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

// Gives up on a connection that has gone quiet; libcurl calls this at least once a second.
int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto& t = *static_cast<Transfer*>(user);
    Clock::time_point now = Clock::now();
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

HttpReply runTransfer(const HttpRequest& request, const HttpBodySink& sink) {
    HttpReply reply;
    auto fail = [&reply](HttpStep step) {
        reply.failed = step;
        return reply;
    };

    UrlHandle url = parseFetchableUrl(request.url);
    if (!url)
        return fail(HttpStep::Address);

    EasyHandle easy(curl_easy_init());
    if (!easy)
        return fail(HttpStep::Session);
    CURL* handle = easy.get();
    Setup setup(handle);

    Transfer t;
    t.reply = &reply;
    t.sink = &sink;
    t.memoryLimit = gMemoryBodyLimit.load();
    t.followRedirects = request.followRedirects;
    t.stallMs = request.stallTimeoutMs > 0 ? request.stallTimeoutMs : gStallTimeoutMs.load();
    long connectMs = request.connectTimeoutMs > 0 ? request.connectTimeoutMs : gConnectTimeoutMs.load();

    char errorText[CURL_ERROR_SIZE] = {};
    bool ok = setup.set(CURLOPT_CURLU, url.get()) && setup.set(CURLOPT_NOSIGNAL, 1L) &&
              setup.set(CURLOPT_ERRORBUFFER, errorText) &&
              setup.set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1)) &&
              setup.set(CURLOPT_PROTOCOLS_STR, "http,https") &&
              setup.set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https") &&
              setup.set(CURLOPT_HTTP_CONTENT_DECODING, 0L) && setup.set(CURLOPT_SSL_VERIFYPEER, 1L) &&
              setup.set(CURLOPT_SSL_VERIFYHOST, 2L) && setup.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) &&
              setup.set(CURLOPT_PROXY, request.proxy.c_str()) &&
              setup.set(CURLOPT_HEADERFUNCTION, onHeader) && setup.set(CURLOPT_HEADERDATA, &t) &&
              setup.set(CURLOPT_WRITEFUNCTION, onBody) && setup.set(CURLOPT_WRITEDATA, &t) &&
              setup.set(CURLOPT_PREREQFUNCTION, onConnected) && setup.set(CURLOPT_PREREQDATA, &t) &&
              setup.set(CURLOPT_SOCKOPTFUNCTION, onSocket) && setup.set(CURLOPT_SOCKOPTDATA, &t) &&
              setup.set(CURLOPT_XFERINFOFUNCTION, onProgress) && setup.set(CURLOPT_XFERINFODATA, &t) &&
              setup.set(CURLOPT_NOPROGRESS, 0L);
    if (ok && sink)
        ok = setup.set(CURLOPT_BUFFERSIZE, kSinkBufferSize);
    if (!ok)
        return fail(HttpStep::Options);

    if (!setup.set(CURLOPT_CONNECTTIMEOUT_MS, connectMs) ||
        !setup.set(CURLOPT_TIMEOUT_MS, std::max(0L, request.totalTimeoutMs)))
        return fail(HttpStep::Timeouts);

    if (!request.userName.empty() && !request.password.empty()) {
        if (!setup.set(CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC)) ||
            !setup.set(CURLOPT_USERNAME, request.userName.c_str()) ||
            !setup.set(CURLOPT_PASSWORD, request.password.c_str()))
            return fail(HttpStep::Credentials);
    }
    if (!request.proxyUserName.empty() && !request.proxyPassword.empty()) {
        if (!setup.set(CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC)) ||
            !setup.set(CURLOPT_PROXYUSERNAME, request.proxyUserName.c_str()) ||
            !setup.set(CURLOPT_PROXYPASSWORD, request.proxyPassword.c_str()))
            return fail(HttpStep::Credentials);
    }

    // An empty cookie file name turns on libcurl's in-memory cookie store for this handle only.
    if (request.cookieEngine && !setup.set(CURLOPT_COOKIEFILE, ""))
        return fail(HttpStep::Cookies);

    if (!setup.set(CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L) ||
        !setup.set(CURLOPT_MAXREDIRS, kMaxRedirects))
        return fail(HttpStep::Redirects);

    // The caller's lines, then empty entries that stop libcurl from adding headers of its own.
    HeaderList headerList;
    for (const std::string& line : request.headerLines)
        if (!addHeaderLine(headerList, line))
            return fail(HttpStep::HeaderLines);
    for (const char* suppressed : {"Accept:", "Expect:", "Content-Type:", "Proxy-Connection:"})
        if (!appendEntry(headerList, suppressed))
            return fail(HttpStep::HeaderLines);
    HeaderList proxyList;
    if (!appendEntry(proxyList, "Proxy-Connection:") || !setup.set(CURLOPT_HTTPHEADER, headerList.get()) ||
        !setup.set(CURLOPT_PROXYHEADER, proxyList.get()))
        return fail(HttpStep::HeaderLines);

    // The verb and the body. POST uses libcurl's own POST so that a 301/302/303 turns into a GET
    // without a body, as browsers do; other verbs are written out as given.
    const std::string& verb = request.verb;
    const std::string* body = request.body ? &*request.body : nullptr;
    if (verb == "HEAD" && !body) {
        ok = setup.set(CURLOPT_NOBODY, 1L);
    } else {
        // libcurl sends no body with its own HEAD; a HEAD with a body ends at the first reply's headers.
        t.stopAfterHeaders = verb == "HEAD";
        if (body)
            ok = setup.set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body->size())) &&
                 setup.set(CURLOPT_POSTFIELDS, body->data());
        if (ok && !(verb == "POST" && body) && !(verb == "GET" && !body))
            ok = setup.set(CURLOPT_CUSTOMREQUEST, verb.c_str());
    }
    if (!ok)
        return fail(HttpStep::Options);

    CURLcode code = curl_easy_perform(handle);
    if (t.stoppedAfterHeaders && code == CURLE_WRITE_ERROR)
        code = CURLE_OK;

    curl_off_t length = -1;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
        reply.contentLength = length;
    if (code == CURLE_OK || !t.awaitingRedirect)
        reply.rawHeaders = t.lastCompleteBlock;
    else
        reply.status = 0;
    if (code != CURLE_OK) {
        reply.failed = stepOfFailure(code, t);
        reply.detail = errorText[0] ? errorText : curl_easy_strerror(code);
    } else if (reply.contentLength >= 0 && request.verb != "HEAD" && reply.status >= 200 &&
               reply.status != 204 && reply.status != 304 && reply.bodyBytes < reply.contentLength) {
        reply.failed = HttpStep::Body;
        reply.detail = "body shorter than its Content-Length";
    }
    return reply;
}

} // namespace

void initHttp() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpBounds httpBounds() {
    HttpBounds bounds;
    bounds.connectTimeoutMs = gConnectTimeoutMs.load();
    bounds.stallTimeoutMs = gStallTimeoutMs.load();
    bounds.memoryBodyLimit = gMemoryBodyLimit.load();
    return bounds;
}

void setHttpBounds(const HttpBounds& bounds) {
    gConnectTimeoutMs.store(bounds.connectTimeoutMs);
    gStallTimeoutMs.store(bounds.stallTimeoutMs);
    gMemoryBodyLimit.store(bounds.memoryBodyLimit);
}

HttpReply httpTransfer(const HttpRequest& request, const HttpBodySink& sink) {
    try {
        initHttp();
        return runTransfer(request, sink);
    } catch (...) {
        HttpReply reply;
        reply.failed = HttpStep::Session;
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

} // namespace platform
