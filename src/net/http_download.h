// Streams an HTTP body into a file through the target's partial file "<target>.part": a download that
// stops keeps what arrived, and the next download of the same target by the same owner continues it
// with a range request, but only when the server's bytes prove to be the same file. The target is
// only ever a complete file.
#pragma once

#include "base/bytes.h"
#include "net/http_transport.h"
#include "storage/atomic_file.h"

#include <functional>
#include <string>

namespace storage {
class AtomicFile;
}

namespace net {

// How a server identifies one version of a file: its ETag or, without one, its Last-Modified date.
struct Validator {
    enum class Kind { None, ETag, LastModified };
    Kind kind = Kind::None;
    std::string value; // the header's value as sent

    bool empty() const { return kind == Kind::None || value.empty(); }
    // A strong ETag names the exact bytes; a weak one (W/"...") or a date does not.
    bool strong() const { return kind == Kind::ETag && !value.empty() && value.rfind("W/", 0) != 0; }
    bool operator==(const Validator&) const = default;
};

struct DownloadResult {
    Failure failure;          // Reason::None on success
    long status = 0;          // the final reply's status code
    long long received = 0;   // bytes of the file now on disk (partial or complete); 0 when not modified
    long long total = -1;     // the file's announced size; -1 when none was announced
    bool resumed = false;     // the transfer continued an earlier partial file
    bool notModified = false; // a conditional request was answered 304: nothing was written
    bool partKept = false;    // on failure: "<target>.part" stays, continuable by the same owner
    Validator validator = {}; // the server's validator of the file (complete or partial); may be empty
    bool ok() const { return !failure.failed(); }
};

// Sees the file grow: bytes on disk so far and the announced size (-1: none). Called on the
// downloading thread, for every chunk that arrives.
using DownloadProgress = std::function<void(long long received, long long total)>;

// What the finishing step made of a file whose every byte arrived.
struct FinishVerdict {
    Failure failure;      // set: the download fails with it
    bool keep = false;    // with a failure: the file takes its name all the same, as it is now
    bool damaged = false; // with a failure: the bytes are not a whole file (a resume fetches it whole once)
};
// Sees the complete file before it is flushed and named, and may rewrite it (through the file's own
// writes, so that the flush before the name covers them). resumed: the bytes were continued from an
// earlier partial file. Called on the downloading thread.
using DownloadFinish = std::function<FinishVerdict(storage::AtomicFile& file, bool resumed)>;

struct DownloadOptions {
    // Whose partial file this is, e.g. the song number and the address. A ".part" is continued only
    // when it was written under the same non-empty key; any other is started over. Empty: the
    // download neither continues a partial file nor leaves one that could be continued.
    std::string ownerKey;
    // The validator recorded for the target already on disk: the request is made conditional
    // (If-None-Match for an ETag, If-Modified-Since for a date) and a 304 ends it as not modified.
    Validator recorded;
    DownloadProgress progress;
    // When set, the target must lie below this folder (a text path, like the target): no folder on
    // the way and no file is reached through a symbolic link that leads out of it (OutsideFolder).
    Text confineTo;
    // Whose the file is once it has its name, and what it may replace (storage::AtomicFile::commit): with an
    // owner, a file of another owner at the target fails the download as Taken and stays as it was.
    storage::CommitRules commitRules;
    // When set, called once the file is complete. A damaged file that was resumed is fetched again
    // whole, once, and finished again; the result's received is then the file's size as finished.
    DownloadFinish finish;
};

// Downloads to the file at path (a text path). A partial file is continued only when a strong ETag
// vouches for it on both replies, or when the server's first 64 KiB and its 64 KiB before the cut both
// equal the partial file's; a weak ETag never goes into If-Range. A transfer that has every announced
// byte is committed even when a stop arrives after its last byte. A success needs a 2xx reply, at least one
// byte and every announced byte, or a 304 to a conditional request (ok() and notModified: the target is as it
// was). On failure the target is untouched, and a partial file is kept only when it can be continued
// (the owner key is set and the server announced the file's size).
DownloadResult httpDownloadToFile(const HttpRequest& request, const Text& path,
                                  const DownloadOptions& options);

} // namespace net
