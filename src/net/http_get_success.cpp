// The whole-body GET for callers that must not take an error page for content (the lyrics).
#include "net/http_fetch.h"

#include "platform/http_transport.h"
#include "text/codepages.h"

Bytes httpGetSuccessBody(const Text& url) {
    try {
        if (url.empty())
            return Bytes();
        platform::HttpRequest request;
        request.url = gbkToUtf8(url);
        request.headerLines = {"User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)",
                               "Accept: */*"};
        request.followRedirects = true;
        platform::HttpReply reply = platform::httpTransfer(request);
        if (reply.failed != platform::HttpStep::None || reply.status >= 400)
            return Bytes();
        return std::move(reply.body);
    } catch (...) {
        return Bytes();
    }
}
