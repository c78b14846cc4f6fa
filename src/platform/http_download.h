// Streams an HTTP body into a file through the target's partial file "<target>.part": a download that
// stops keeps what arrived, and the next download of the same target continues it with a range
// request when the server still serves the same file. The target is only ever a complete file.
#pragma once

#include "platform/bytes.h"
#include "platform/http_transport.h"

#include <functional>

namespace platform {

using DownloadFailure = TransferFailure;

struct DownloadResult {
    DownloadFailure failure = DownloadFailure::None;
    long status = 0;        // the final reply's status code
    long long received = 0; // bytes of the file now on disk (partial or complete)
    long long total = -1;   // the file's announced size; -1 when none was announced
    bool resumed = false;   // the transfer continued an earlier partial file
    bool ok() const { return failure == DownloadFailure::None; }
};

// Sees the file grow: bytes on disk so far and the announced size (-1: none). Called on the
// downloading thread, for every chunk that arrives.
using DownloadProgress = std::function<void(long long received, long long total)>;

// Downloads to the file at path. A success needs a 2xx reply, at least one byte and every announced
// byte; on failure the target is untouched, and a partial file is kept only when it can be continued
// (the server announced the file's size).
DownloadResult httpDownloadToFile(const HttpRequest& request, const Text& path,
                                  const DownloadProgress& progress = nullptr);

} // namespace platform
