// Streams an HTTP body into a file: written beside the target under a temporary name and moved
// over the target only once the whole body has arrived, so the target is complete or untouched.
#pragma once

#include "platform/bytes.h"
#include "platform/http_transport.h"

namespace platform {

// True after a complete transfer with a final status below 400, the body now at path (code page 936).
// On any failure (status, broken-off or short body, write or rename error) no file is left behind.
bool httpDownloadToFile(const HttpRequest& request, const Text& path);

} // namespace platform
