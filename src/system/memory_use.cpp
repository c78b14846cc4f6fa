#include "system/memory_use.h"

#include <algorithm>
#include <cstdint>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace sys {

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
constexpr std::size_t kAhead = std::size_t{4} << 20;

std::uintptr_t pageSize() {
    static const auto size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

} // namespace

void preferHugePages(const void* data, std::size_t size) noexcept {
    if (size < 2 * kHugePage)
        return;
    // Only whole huge pages inside the buffer: the advice must not reach memory that is not ours.
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (start + size) & ~(kHugePage - 1);
    if (end > first)
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void prepareRoom(const void* data, std::size_t size) noexcept {
    if (size < kAhead)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t from = (start + pageSize() - 1) & ~(pageSize() - 1);
    const std::uintptr_t to = (start + size) & ~(pageSize() - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

void RoomAhead::prepare(const std::string& buffer, std::size_t incoming) noexcept {
    if (buffer.capacity() < kAhead)
        return;
    if (buffer.data() != data_) {
        // A new room: what the string holds was written by its copy, the rest is untouched.
        data_ = buffer.data();
        readyTo_ = buffer.size();
        preferHugePages(buffer.data(), buffer.capacity());
    }
    const std::size_t needed = buffer.size() + incoming;
    if (needed <= readyTo_)
        return;
    const std::size_t end = std::min(buffer.capacity(), std::max(needed, readyTo_ + kAhead));
    // Whole pages only, inside the room: a page already resident is left as it is, bytes and all.
    const auto base = reinterpret_cast<std::uintptr_t>(data_);
    const std::uintptr_t from = (base + readyTo_) & ~(pageSize() - 1);
    const std::uintptr_t to = (base + end) & ~(pageSize() - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    readyTo_ = end;
}

void keepFreedMemoryForReuse() noexcept {
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

} // namespace sys
