// The whole-body GET and the URL-to-file download, over the HTTP transport.
#include "net/http_fetch.h"

#include "net/http_download.h"
#include "net/http_transport.h"
#include "text/codepages.h"

#include <cerrno>

namespace {

// Plain requests still say who asks: some servers turn away a request without an agent.
platform::HttpRequest plainGet(const Text& url) {
    platform::HttpRequest request;
    request.url = gbkToUtf8(url);
    request.headerLines = {"User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)", "Accept: */*"};
    request.followRedirects = true;
    return request;
}

platform::HttpRequest limitedGet(const Text& url, const FetchLimits& limits, std::stop_token stop) {
    platform::HttpRequest request = plainGet(url);
    request.connectTimeoutMs = limits.connectMilliseconds;
    request.totalTimeoutMs = limits.totalMilliseconds;
    request.memoryBodyLimit = limits.memoryBytes;
    request.stop = std::move(stop);
    return request;
}

} // namespace

Bytes httpGet(const Text& url) {
    return httpGet(url, FetchLimits{});
}

Bytes httpGet(const Text& url, const FetchLimits& limits, std::stop_token stop) {
    try {
        if (url.empty())
            return Bytes();
        // Whatever the status and however far it got: the body that arrived.
        return platform::httpTransfer(limitedGet(url, limits, std::move(stop))).body;
    } catch (...) {
        return Bytes();
    }
}

platform::Result<Bytes> httpGetSuccessBody(const Text& url, const FetchLimits& limits, std::stop_token stop) {
    try {
        if (url.empty())
            return platform::failureOf(platform::Reason::Address);
        platform::HttpReply reply = platform::httpTransfer(limitedGet(url, limits, std::move(stop)));
        // An error page or a body that broke off is no content.
        if (platform::Failure failure = platform::transferFailure(reply); failure.failed())
            return failure;
        return std::move(reply.body);
    } catch (...) {
        return platform::failureOf(platform::Reason::Internal);
    }
}

platform::DownloadResult downloadUrlToFile(const Text& url, const Text& path,
                                           const platform::DownloadOptions& options, std::stop_token stop) {
    try {
        if (url.empty())
            return {platform::failureOf(platform::Reason::Address)};
        if (path.empty())
            return {platform::writeFailure(ENOENT)};
        platform::HttpRequest request = plainGet(url);
        request.stop = std::move(stop);
        return platform::httpDownloadToFile(request, path, options);
    } catch (...) {
        return {platform::failureOf(platform::Reason::Internal)};
    }
}

platform::DownloadResult downloadUrlToFile(const Text& url, const Text& path,
                                           const platform::DownloadProgress& progress, std::stop_token stop) {
    try {
        platform::DownloadOptions options;
        options.ownerKey = url;
        options.progress = progress;
        return downloadUrlToFile(url, path, options, std::move(stop));
    } catch (...) {
        return {platform::failureOf(platform::Reason::Internal)};
    }
}
