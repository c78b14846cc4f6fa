// Velmora's page request over the HTTP transport: browser-like default headers, numbered failure
// texts, cookies collected and merged, and the body re-decoded by the charset its meta tag declares.
#include "net/web_request.h"

#include "net/cookies.h"
#include "net/http_transport.h"
#include "net/request_method.h"
#include "text/codepage.h"
#include "text/codepages.h"
#include "text/regex_matcher.h"
#include "text/text_ops.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The failure texts by number, 700 to 713 (706 is never used).
const Text& failureText(int number) {
    static const std::array<Text, 14> texts = [] {
        std::array<Text, 14> t;
        t[0] = gbkFromUtf8("700 当前系统不支持WinHttp服务!");
        t[1] = gbkFromUtf8("701 解析URL地址失败!");
        t[2] = gbkFromUtf8("702 创建WinHttp会话失败!");
        t[3] = gbkFromUtf8("703 创建WinHttp连接失败!");
        t[4] = gbkFromUtf8("704 创建WinHttp请求失败!");
        t[5] = gbkFromUtf8("705 设置超时时间失败!");
        t[7] = gbkFromUtf8("707 设置代理凭证失败!");
        t[8] = gbkFromUtf8("708 禁止自动设置Cookies失败!");
        t[9] = gbkFromUtf8("709 重定向设置失败!");
        t[10] = gbkFromUtf8("710 设置协议头失败!");
        t[11] = gbkFromUtf8("711 发送请求失败!");
        t[12] = gbkFromUtf8("712 服务器未响应!");
        t[13] = gbkFromUtf8("713 读取数据失败!");
        return t;
    }();
    return texts[static_cast<std::size_t>(number - 700)];
}

int failureNumber(net::HttpStep step) {
    using net::HttpStep;
    switch (step) {
    case HttpStep::Address:
        return 701;
    case HttpStep::Handle:
        return 702;
    case HttpStep::Options:
        return 704;
    case HttpStep::Timeouts:
        return 705;
    case HttpStep::Credentials:
        return 707;
    case HttpStep::Cookies:
        return 708;
    case HttpStep::Redirects:
        return 709;
    case HttpStep::HeaderLines:
        return 710;
    case HttpStep::Connect:
    case HttpStep::Send:
        return 711;
    case HttpStep::Reply:
        return 712;
    case HttpStep::Body:
    case HttpStep::Sink:
    case HttpStep::None:
        break;
    }
    return 713;
}

struct DefaultLine {
    std::string_view key;
    bool ignoreCase;
    std::string_view line;
};

constexpr std::array<DefaultLine, 6> kDefaultLines{{
    {"User-Agent: ", true,
     "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)"},
    {"Accept: ", true, "Accept: text/html, application/xhtml+xml, */*"},
    {"Accept-Encoding: ", true, "Accept-Encoding: gbk, GB2312"},
    {"Accept-Language: ", true, "Accept-Language: zh-cn"},
    {"Content-Type:", false, "Content-Type: application/x-www-form-urlencoded"},
    {"Cache-Control: ", true, "Cache-Control: no-cache"},
}};

// The extra headers completed with the default lines whose key they lack; every line ends with CR LF.
Text headerBlock(const WebRequestOptions& options) {
    Text block = options.extraHeaders.empty() ? Text() : options.extraHeaders + "\r\n";
    for (const DefaultLine& row : kDefaultLines) {
        if (findText(block, row.key, 0, row.ignoreCase) == kNotFound) {
            block += row.line;
            block += "\r\n";
        }
    }
    const Text* cookies = options.submittedCookies;
    if (cookies && !cookies->empty() && findText(block, "Cookie: ", 0, true) == kNotFound)
        block += "Cookie: " + *cookies + "\r\n";
    return block;
}

// The status line's text from byte 10 up to its CR LF: "200 OK" for "HTTP/1.1 200 OK".
Text statusOf(const Text& rawHeaders) {
    if (rawHeaders.size() < 10)
        return Text();
    std::size_t end = rawHeaders.find("\r\n", 9);
    if (end == Text::npos)
        return Text();
    return rawHeaders.substr(9, end - 9);
}

// The charset a Content-Type header line of the head names; empty when none does.
Text headerCharset(const Text& rawHeaders) {
    Text charset;
    for (const Text& line : splitText(rawHeaders, "\r\n")) {
        if (!asciiLower(std::string_view(line).substr(0, 13)).starts_with("content-type:"))
            continue;
        const std::size_t at = findText(line, "charset=", 13, true);
        if (at == kNotFound)
            continue;
        charset = line.substr(at + 8);
        charset = charset.substr(0, charset.find_first_of("; \t"));
        if (charset.size() >= 2 && (charset.front() == '"' || charset.front() == '\''))
            charset = charset.substr(1, charset.size() - 2);
    }
    return charset;
}

// True when the reply's Content-Type is JSON (application/json, text/json or a "+json" type).
bool isJsonReply(const Text& rawHeaders) {
    const std::optional<std::string> type = net::headerValue(rawHeaders, "Content-Type");
    if (!type)
        return false;
    const Text media = asciiLower(trimSpaces(type->substr(0, type->find(';'))));
    return media == "application/json" || media == "text/json" || media.ends_with("+json");
}

bool namesUtf8(const Text& charset) {
    const Text name = asciiLower(charset);
    return name == "utf-8" || name == "utf8";
}

// The body as text. A body that its head or its meta tag says is UTF-8, and that is, reads as UTF-8;
// so does a JSON reply that names no charset at all and is valid UTF-8 (JSON's own encoding).
// Otherwise it is re-decoded from the charset a meta tag in its first 1024 bytes declares, or taken as
// it is (code page 936). Takes the body over: a large page is never held twice over as bytes and as text.
Text bodyText(Bytes body, const Text& rawHeaders, int codePage) {
    RegexMatcher matcher;
    const Text head = asText(std::string_view(body).substr(0, 1024));
    Text charset;
    if (matcher.search(kCharsetMetaPattern, head))
        charset = matcher.subMatchText(1, 1);
    // A byte-order mark opens the stream, it is no character of the page (it has no form in GBK
    // either).
    const Text declared = headerCharset(rawHeaders);
    const bool utf8ByDefault = charset.empty() && declared.empty() && isJsonReply(rawHeaders);
    if ((namesUtf8(charset) || namesUtf8(declared) || utf8ByDefault) && codepage::isValidUtf8(body)) {
        const std::size_t mark = body.starts_with("\xEF\xBB\xBF") ? 3 : 0;
        Text text = codepage::fromUtf8(std::string_view(body).substr(mark), codePage);
        Bytes().swap(body);
        return asText(std::move(text));
    }
    if (!charset.empty()) {
        std::optional<std::u16string> units = codepage::decodeCharset(body, charset);
        if (units) {
            Bytes().swap(body);
            if (!units->empty() && units->front() == u'\uFEFF')
                units->erase(0, 1);
            return asText(codepage::fromWide(*units, codePage));
        }
    }
    body.resize(std::min(body.size(), body.find('\0'))); // the text ends at its first zero byte
    return body;
}

Text runWebRequest(const Text& url, const WebRequestOptions& options) {
    auto report = [&options](int number) {
        if (options.statusText)
            *options.statusText = failureText(number);
    };

    net::HttpRequest request;
    // The address goes out with its characters in UTF-8, the form servers expect of non-ASCII addresses.
    request.url = gbkToUtf8(url);
    const RequestMethod method = requestMethodOf(options.method, RequestMethod::Put);
    request.verb = verbOf(method);
    if (!options.postData.empty() || method == RequestMethod::Post || method == RequestMethod::Put)
        request.body = options.postData;
    request.followRedirects = !options.noRedirects;
    request.cookieEngine = options.submittedCookies != nullptr;
    request.proxy = options.proxy;
    request.userName = options.userName;
    request.password = options.password;
    request.proxyUserName = options.proxyUserName;
    request.proxyPassword = options.proxyPassword;
    long timeoutMs = options.timeoutSeconds > 0 ? static_cast<long>(options.timeoutSeconds) * 1000 : 30000;
    request.connectTimeoutMs = timeoutMs;
    request.stallTimeoutMs = options.silenceMs > 0 ? options.silenceMs : timeoutMs;
    request.headerLines = splitText(headerBlock(options), "\r\n");
    request.memoryBodyLimit = options.replyLimitBytes;
    request.stop = options.stop;

    net::HttpReply reply = net::httpTransfer(request);
    if (options.outcome)
        *options.outcome = {reply.failure, reply.status, reply.bodyLimitReached};
    bool bodyBrokeOff = reply.step == net::HttpStep::Body || reply.step == net::HttpStep::Sink;
    if (reply.step != net::HttpStep::None && !bodyBrokeOff) {
        report(failureNumber(reply.step));
        return Text();
    }
    // A body that broke off keeps its failure text: the bytes so far are no reply to report as "200 OK".
    if (bodyBrokeOff)
        report(713);
    if (reply.rawHeaders.empty())
        return Text();

    Text rawHeaders = reply.rawHeaders;
    if (!bodyBrokeOff && options.statusText)
        *options.statusText = statusOf(rawHeaders);
    rawHeaders = normalizeSetCookie(rawHeaders);

    Text returnedCookies = collectSetCookies(rawHeaders);

    std::optional<Text> location;
    for (const Text& line : splitText(rawHeaders, "\r\n")) {
        if (asciiLower(std::string_view(line).substr(0, 10)).starts_with("location: "))
            location = line.substr(10);
    }

    if (options.submittedCookies)
        mergeCookies(*options.submittedCookies, returnedCookies);

    if (options.returnedHeaders)
        *options.returnedHeaders = rawHeaders;
    if (options.returnedCookies)
        *options.returnedCookies = returnedCookies;
    if (options.redirectLocation && location)
        *options.redirectLocation = *location;
    if (options.responseBytes)
        *options.responseBytes = reply.body;
    return bodyText(std::move(reply.body), rawHeaders, options.codePage);
}

} // namespace

Text webRequest(const Text& url, const WebRequestOptions& options) {
    try {
        return runWebRequest(url, options);
    } catch (...) {
        if (options.outcome)
            *options.outcome = {failureOf(Reason::Internal), 0, false};
        return Text();
    }
}
