/*
 * Writes a whole buffer at a file offset with pwrite, retrying after signals and continuing after
 * each short write until every byte is written.
 */
#include "storage/write_all.h"

#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace storage {

bool writeAllAt(int fd, std::string_view bytes, long long at) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A zero-byte write makes no progress and would repeat forever, so it ends the loop
            // with EIO for the caller to report.
            if (n == 0)
                errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        at += n;
    }
    return true;
}

} // namespace storage
