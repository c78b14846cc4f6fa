// Large in-memory buffers made ready before they are written: huge pages where the kernel grants
// them, and the room just ahead of the writes made resident in one call. Filling a 10 MB page body
// otherwise costs thousands of page faults, which on a virtual machine take longer than the copying.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Advice only: the bytes and their owner are untouched, and a kernel that declines changes nothing.
// Buffers under a few MiB are left alone (they would gain nothing).
void preferHugePages(const void* data, std::size_t size) noexcept;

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

} // namespace platform
