// Krastel's page request: fetches a page (or posts a form) with a few default headers. It returns
// what arrived; a caller that must know why nothing did asks for the outcome.
#pragma once

#include "base/bytes.h"
#include "net/http_transport.h"
#include "net/request_outcome.h"

#include <stop_token>

// What a caller may add to a request. In/out and out arguments are written only when given.
struct InetRequestOptions {
    int method = 0;                   // 0 GET, 1 POST, 2 HEAD; other values GET
    Text postData;                    // body source for POST and HEAD when the post bytes are empty
    Text* submittedCookies = nullptr; // in/out; null means "not given"
    Text* returnedCookies = nullptr;  // out
    Text* headers = nullptr;          // in/out: completed with the default lines, holds the block sent
    Text* returnedHeaders = nullptr;  // out
    bool noRedirect = false;
    Bytes* postBytes = nullptr;        // in/out: body for POST and HEAD
    Text proxy;                        // host:port, for every host; empty: the program's proxy
    RequestOutcome* outcome = nullptr; // out: how it went; a body cut at the limit is no failure
    std::stop_token stop;              // ends the request early (the outcome says Stopped)
};

Bytes inetRequest(const Text& url, const InetRequestOptions& options = {});

// URL parts as the request uses them.
Text urlHost(const Text& url, bool keepPort = false);
int urlPort(const Text& url);
Text urlPath(const Text& url);
Text textAfterColon(const Text& text);
