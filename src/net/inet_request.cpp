// Krastel's page request over the HTTP transport, and the URL parts it is addressed by.
#include "net/inet_request.h"

#include "net/cookies.h"
#include "net/http_transport.h"
#include "net/request_method.h"
#include "net/web_address.h"
#include "text/text_ops.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kDefaultAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
constexpr std::size_t kRawHeaderRoom = 5000; // terminator included

// The caller's agent, or the default one; only its first line, so it cannot smuggle in headers.
Text agentFrom(const Text& headers) {
    if (findText(headers, "User-Agent:", 0, true) == kNotFound)
        return Text(kDefaultAgent);
    Text agent = trimSpaces(textBetween(headers + "\r\n", "User-Agent:", "\r\n"));
    if (agent.empty())
        agent = textAfterColon(headers);
    return agent.substr(0, agent.find_first_of("\r\n"));
}

// The headers completed with the default lines they lack; lines joined by CR LF, none at the end.
Text headerBlock(const Text& headers, const Text& url, const Text* submittedCookies) {
    Text block = headers;
    if (block.empty())
        block = "Accept: */*";
    else if (findText(block, "Accept:") == kNotFound)
        block += "\r\nAccept: */*";
    if (findText(block, "Referer:") == kNotFound)
        block += "\r\nReferer: " + url;
    if (findText(block, "Accept-Language:") == kNotFound)
        block += "\r\nAccept-Language: zh-cn";
    if (findText(block, "Content-Type:") == kNotFound)
        block += "\r\nContent-Type: application/x-www-form-urlencoded";
    if (submittedCookies && !submittedCookies->empty()) {
        if (findText(*submittedCookies, "Cookie:") == kNotFound)
            block += "\r\nCookie: " + *submittedCookies;
        else
            block += "\r\n" + *submittedCookies;
    }
    return block;
}

// The block's lines as they go out: any User-Agent line in the block gives way to the one agent,
// which goes out last, after every other line.
std::vector<Text> linesToSend(const Text& block, const Text& agent) {
    std::vector<Text> lines;
    for (Text& line : splitText(block, "\r\n")) {
        if (!asciiLower(line).starts_with("user-agent:"))
            lines.push_back(std::move(line));
    }
    if (!agent.empty())
        lines.push_back("User-Agent: " + agent);
    return lines;
}

Bytes runInetRequest(const Text& url, const InetRequestOptions& options) {
    const RequestMethod method = requestMethodOf(options.method, RequestMethod::Head);
    bool secure = asciiLower(url.substr(0, 8)) == "https://";
    const Text headers = options.headers ? *options.headers : Text();
    Text agent = agentFrom(headers);

    // An address no request can be opened for gives no bytes; the outcome says why.
    const auto refusedAddress = [&options] {
        if (options.outcome)
            options.outcome->failure = failureOf(Reason::Address);
        return Bytes();
    };

    // Another scheme, a bare word or "host:port/page" is no address: said as such, never looked up.
    if (!isWebAddress(url))
        return refusedAddress();

    // What opening the session, the connection and the request would refuse.
    Text host = urlHost(url);
    int port = urlPort(url);
    if (port == 0)
        port = secure ? 443 : 80;
    if (host.empty() || port < 0 || port > 65535)
        return refusedAddress();
    net::HttpRequest request;
    request.url = (secure ? "https://" : "http://") + host + ":" + std::to_string(port) + urlPath(url);
    if (!net::isFetchableUrl(request.url))
        return refusedAddress();

    Text block = headerBlock(headers, url, options.submittedCookies);
    if (options.headers)
        *options.headers = block;

    request.verb = verbOf(method);
    if (method != RequestMethod::Get) {
        if (options.postBytes && !options.postBytes->empty()) {
            request.body = *options.postBytes;
        } else {
            if (options.postBytes)
                *options.postBytes = options.postData;
            if (method == RequestMethod::Post || !options.postData.empty())
                request.body = options.postData;
        }
    }
    request.headerLines = linesToSend(block, agent);
    request.followRedirects = !options.noRedirect;
    request.cookieEngine = options.submittedCookies == nullptr;
    request.proxy = options.proxy;
    request.stop = options.stop;

    // Whatever happened, what arrived is the answer; a failed exchange simply delivered nothing.
    net::HttpReply reply = net::httpTransfer(request);

    Text rawHeaders(kRawHeaderRoom, ' ');
    if (!reply.rawHeaders.empty() && reply.rawHeaders.size() + 1 <= kRawHeaderRoom)
        rawHeaders = reply.rawHeaders;
    rawHeaders = normalizeSetCookie(rawHeaders);

    Text returnedCookies = collectSetCookies(rawHeaders);
    if (options.submittedCookies) {
        returnedCookies = mergeCookiePairs(*options.submittedCookies, returnedCookies);
        *options.submittedCookies = returnedCookies;
    }
    if (options.returnedHeaders)
        *options.returnedHeaders = rawHeaders;
    if (options.returnedCookies)
        *options.returnedCookies = returnedCookies;
    if (options.outcome) {
        options.outcome->failure = reply.failure;
        if (reply.bodyLimitReached && options.outcome->failure.reason == Reason::TooLarge)
            options.outcome->failure = {};
        options.outcome->status = reply.status;
        options.outcome->cut = reply.bodyLimitReached;
    }
    return std::move(reply.body);
}

} // namespace

Bytes inetRequest(const Text& url, const InetRequestOptions& options) {
    try {
        return runInetRequest(url, options);
    } catch (...) {
        if (options.outcome)
            options.outcome->failure = failureOf(Reason::Internal);
        return Bytes();
    }
}

Text urlHost(const Text& url, bool keepPort) {
    Text text = asciiLower(url);
    if (text.empty() || text.back() != '/')
        text += '/';
    Text marker = "https://";
    if (!text.starts_with(marker)) {
        marker = "http://";
        if (findText(text, marker) == kNotFound)
            text = marker + text;
    }
    Text host = textBetween(text, marker, "/");
    std::size_t colon = findText(host, ":");
    if (keepPort || colon == kNotFound)
        return host;
    return host.substr(0, colon);
}

int urlPort(const Text& url) {
    Text host = urlHost(url, true);
    std::size_t colon = host.rfind(':');
    if (colon == Text::npos)
        return asciiLower(url.substr(0, 5)).starts_with("https") ? 443 : 80;
    long long port = readDecimal(std::string_view(host).substr(colon + 1));
    if (port > INT_MAX)
        return INT_MAX;
    if (port < INT_MIN)
        return INT_MIN;
    return static_cast<int>(port);
}

Text urlPath(const Text& url) {
    Text host = urlHost(url);
    // The host is looked for after the scheme, so that a host such as "h" or "tp" is not found inside "http".
    std::size_t scheme = findText(url, "://");
    std::size_t at = findText(url, host, scheme == kNotFound ? 0 : scheme + 3, true);
    std::size_t slash = at == kNotFound ? kNotFound : findText(url, "/", at, true);
    if (slash == kNotFound)
        return "/";
    return url.substr(slash);
}

Text textAfterColon(const Text& text) {
    std::size_t colon = findText(text, ":");
    if (colon == kNotFound)
        return Text();
    return trimSpaces(std::string_view(text).substr(colon + 1));
}
