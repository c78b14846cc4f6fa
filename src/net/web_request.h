// Velmora's page request: fetches a page or posts a form with browser-like default headers and
// reports failures as numbered texts.
#pragma once

#include "platform/bytes.h"

#include <cstddef>
#include <stop_token>

// The optional arguments, in their order. Outputs are written only when given (non-null).
struct WebRequestOptions {
    int method = 0;                   // 0 GET, 1 POST, 2 HEAD, 3 PUT; other values GET
    Text postData;                    // sent as the body whatever the method; empty: no body
    Text* submittedCookies = nullptr; // in/out; null means "not given", which differs from empty
    Text* returnedCookies = nullptr;  // out
    Text extraHeaders;                // header lines joined by CR LF, no final CR LF
    Text* returnedHeaders = nullptr;  // out: raw headers of the final reply
    bool noRedirects = false;
    Text userName;
    Text password;
    Text proxy; // host:port; empty: no proxy
    Text proxyUserName;
    Text proxyPassword;
    int timeoutSeconds = 0;           // above 0: seconds for each time-out; otherwise 30
    Text* redirectLocation = nullptr; // out
    Text* statusText = nullptr;       // out: "200 OK" or one of the 700-713 texts
    Bytes* responseBytes = nullptr;   // out: the whole body
    std::size_t replyLimitBytes = 0;  // the body read stops here (713); 0: the transport's limit (64 MiB)
    std::stop_token stop;             // ends the request early, as a failed read
};

// The pattern that finds the charset a page's meta tag declares (its first group).
inline constexpr const char* kCharsetMetaPattern = R"re(<meta.+?charset=[^\w]?([-\w]+))re";

// The reply body as text, re-decoded by the charset its meta tag declares; empty after a failure.
Text webRequest(const Text& url, const WebRequestOptions& options = {});
