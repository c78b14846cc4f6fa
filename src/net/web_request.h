// Velmora's page request: fetches a page or posts a form with browser-like default headers and
// reports failures as numbered texts.
#pragma once

#include "base/bytes.h"
#include "net/http_transport.h"
#include "net/request_outcome.h"
#include "text/codepage.h"

#include <cstddef>
#include <stop_token>

// How a request is made and where its results go; every field has a default. Outputs are written
// only when given (non-null).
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
    Text proxy; // host:port, for every host; empty: the program's proxy (net::httpProxy())
    Text proxyUserName;
    Text proxyPassword;
    int timeoutSeconds = 0;           // above 0: seconds for each time-out; otherwise 30
    long silenceMs = 0;               // above 0: how long the server may stay silent, whatever the above
    Text* redirectLocation = nullptr; // out
    Text* statusText = nullptr;       // out: "200 OK" or one of the 700-713 texts
    Bytes* responseBytes = nullptr;   // out: the whole body
    std::size_t replyLimitBytes = 0;  // the body read stops here (713); 0: the transport's limit (64 MiB)
    std::stop_token stop;             // ends the request early, as a failed read
    // The code page of a body read from its charset: 936, or codepage::kGb18030 to keep every
    // character. A body taken as it is keeps its bytes either way.
    int codePage = codepage::kGbk;
    // out: how the exchange went, in the transport's terms (the status texts above stay as they are).
    RequestOutcome* outcome = nullptr;
};

// The pattern that finds the charset a page's meta tag declares (its first group).
inline constexpr const char* kCharsetMetaPattern = R"re(<meta.+?charset=[^\w]?([-\w]+))re";

// The reply body as text: read as UTF-8 when its Content-Type header or meta tag says utf-8 and it is
// valid UTF-8, else re-decoded by the charset its meta tag declares, else its bytes up to the first
// zero byte. Empty when no reply came; a body that broke off (713) gives what arrived of it.
Text webRequest(const Text& url, const WebRequestOptions& options = {});
