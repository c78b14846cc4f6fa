// How large buffers take their memory. Filling a 10 MB page body, or sorting a million rows, costs
// thousands of page faults when the memory is fresh, and on a virtual machine those take longer than
// the work itself: buffers are made resident ahead of their writes, on huge pages where the kernel
// grants them, and a process that works in bursts keeps what it freed for the next one.
#pragma once

#include <cstddef>
#include <string>

namespace sys {

// Advice only: the bytes and their owner are untouched, and a kernel that declines changes nothing.
// Buffers under a few MiB are left alone (they would gain nothing).
void preferHugePages(const void* data, std::size_t size) noexcept;

// Makes a fresh buffer's room resident in one call before it is written: for the large scratch
// arrays of a sort, which are filled at once. The bytes in it are left as they are. (Huge pages
// were tried for them and measured no faster.)
void prepareRoom(const void* data, std::size_t size) noexcept;

// Follows one string as it is filled: before each append, the room the append will write (and a few
// MiB beyond, within the string's capacity) is made resident at once. Never more than that ahead, so
// a reply that announces a large body and sends little costs little memory.
class RoomAhead {
  public:
    void prepare(const std::string& buffer, std::size_t incoming) noexcept;

  private:
    const char* data_ = nullptr;
    std::size_t readyTo_ = 0;
};

// For the window's process: memory freed by one burst of work on a large list (a sort, a filter, an
// import) stays with the process for the next one instead of going back to the kernel, to be faulted
// in again page by page. Blocks up to 32 MiB come from the heap, and up to 256 MiB of free heap is
// kept. Called once, before the work starts.
void keepFreedMemoryForReuse() noexcept;

} // namespace sys
