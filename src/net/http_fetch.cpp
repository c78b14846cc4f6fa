// The whole-body GET and the URL-to-file download, over the HTTP transport.
#include "net/http_fetch.h"

#include "net/http_download.h"
#include "net/http_transport.h"
#include "text/codepages.h"

#include <cerrno>

namespace {

// Plain requests still say who asks: some servers turn away a request without an agent.
net::HttpRequest plainGet(const Text& url) {
    // The address goes to the transport as gbkToUtf8 gives it, and redirects are followed up to
    // the transport's limit of ten.
    net::HttpRequest request;
    request.url = gbkToUtf8(url);
    request.headerLines = {"User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)", "Accept: */*"};
    request.followRedirects = true;
    return request;
}

// A zero in limits keeps the transport's choice: a connect time of 0 uses the process bounds, a
// memory limit of 0 uses the bounds' body limit, and a total time of 0 means no bound.
net::HttpRequest limitedGet(const Text& url, const FetchLimits& limits, std::stop_token stop) {
    net::HttpRequest request = plainGet(url);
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
        return net::httpTransfer(limitedGet(url, limits, std::move(stop))).body;
    } catch (...) {
        // An exception gives the same empty bytes as an empty address, so callers cannot tell the
        // two apart.
        return Bytes();
    }
}

Result<Bytes> httpGetSuccessBody(const Text& url, const FetchLimits& limits, std::stop_token stop) {
    try {
        if (url.empty())
            return failureOf(Reason::Address);
        // reply.failure is already worked out by the transport: a non-2xx status, a body that
        // differs from its Content-Length, or one cut at the memory limit all fail here.
        net::HttpReply reply = net::httpTransfer(limitedGet(url, limits, std::move(stop)));
        // An error page or a body that broke off is no content.
        if (Failure failure = reply.failure; failure.failed())
            return failure;
        return std::move(reply.body);
    } catch (...) {
        return failureOf(Reason::Internal);
    }
}

net::DownloadResult downloadUrlToFile(const Text& url, const Text& path, const net::DownloadOptions& options,
                                      std::stop_token stop) {
    try {
        if (url.empty())
            return {failureOf(Reason::Address)};
        // Both inputs are checked before any transfer, and an empty path is reported as a write
        // failure with ENOENT.
        if (path.empty())
            return {writeFailure(ENOENT)};
        // Here the request is built with plainGet, not limitedGet, so the stop token is the
        // caller's only hand on time.
        net::HttpRequest request = plainGet(url);
        request.stop = std::move(stop);
        return net::httpDownloadToFile(request, path, options);
    } catch (...) {
        return {failureOf(Reason::Internal)};
    }
}

net::DownloadResult downloadUrlToFile(const Text& url, const Text& path,
                                      const net::DownloadProgress& progress, std::stop_token stop) {
    try {
        // The options are built fresh on each call: only the owner key and progress are set.
        net::DownloadOptions options;
        options.ownerKey = url;
        options.progress = progress;
        return downloadUrlToFile(url, path, options, std::move(stop));
    } catch (...) {
        return {failureOf(Reason::Internal)};
    }
}
