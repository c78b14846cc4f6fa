// The plain HTTP services the programs take from the platform: a whole-body GET and a URL-to-file
// download that leaves a complete file or none.
#pragma once

#include "platform/bytes.h"

// The body whatever the status; nothing for an empty address or a failure to connect or send; the
// bytes read so far when a read breaks off. Only http and https are fetched.
Bytes httpGet(const Text& url);

// Like httpGet, but empty for a status of 400 or above or a failed fetch.
Bytes httpGetSuccessBody(const Text& url);

// Downloads the address to the file at path (code page 936). True only after a complete transfer
// with a status below 400; on failure neither the file nor a temporary file is left.
bool downloadUrlToFile(const Text& url, const Text& path);

// Bounds for a fetch that must not keep its caller waiting (the start-up notice).
struct FetchLimits {
    long connectMilliseconds = 30000;
    long totalMilliseconds = 0; // 0: no bound on the whole transfer (the 60 s stall limit still holds)
};
Bytes httpGet(const Text& url, const FetchLimits& limits);
