// The plain HTTP services the programs take from the transport: a whole-body GET and a URL-to-file
// download that leaves a complete file or none.
#pragma once

#include "base/bytes.h"
#include "base/result.h"
#include "net/http_download.h"

#include <cstddef>
#include <stop_token>

// The body whatever the status; nothing for an empty address or a failure to connect or send; the
// bytes read so far when a read breaks off. Only http and https are fetched.
Bytes httpGet(const Text& url);

// Bounds for a fetch that must not keep its caller waiting (the start-up notice) or that has no use
// for a large body (lyrics). Plain numbers, so that callers keep theirs as constants.
struct FetchLimits {
    long connectMilliseconds = 30000;
    long totalMilliseconds = 0;  // 0: no bound on the whole transfer (the stall and rate limits still hold)
    std::size_t memoryBytes = 0; // the body read stops here; 0: the transport's limit (64 MiB)
};
// A stop asked for ends the fetch early; what arrived until then is returned.
Bytes httpGet(const Text& url, const FetchLimits& limits, std::stop_token stop = {});

// Like httpGet, but only a success reply (2xx) that arrived whole within the limits is a body; anything
// else is the transfer's failure.
Result<Bytes> httpGetSuccessBody(const Text& url, const FetchLimits& limits = {}, std::stop_token stop = {});

// Downloads the address to the file at path as net::httpDownloadToFile does (see there for the
// options: whose a partial file is, a recorded validator, progress, a confining folder). A success
// needs a 2xx reply, at least one byte and every announced byte, or a 304 to a conditional request;
// on failure the target is untouched and the result says why.
net::DownloadResult downloadUrlToFile(const Text& url, const Text& path, const net::DownloadOptions& options,
                                      std::stop_token stop = {});
// The same with the address itself as the partial file's owner: a partial file left by a download
// of another address to the same path is started over, never continued.
net::DownloadResult downloadUrlToFile(const Text& url, const Text& path,
                                      const net::DownloadProgress& progress = nullptr,
                                      std::stop_token stop = {});
