// Writes a large file's bytes past the page cache (O_DIRECT), in aligned blocks, on a thread of its
// own while more bytes arrive: the disk takes them at its own pace and the flush before the file
// takes its name finds almost nothing left, where dirty pages would all wait for that flush.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <thread>
#include <vector>

namespace platform {

class DirectWrites {
  public:
    // Writes that continue the file open as fd from offset on: a descriptor of its own with O_DIRECT,
    // a few buffers of one block each and the thread that writes them. Null where the file system, the
    // memory or the threads refuse, or while a few other files of the process write this way (the
    // file's own writes then go on as before).
    static std::unique_ptr<DirectWrites> open(int fd, long long offset);
    // Ends the thread after the write under way and closes its own descriptor; bytes still staged are
    // lost (drain() first to keep them).
    ~DirectWrites();
    DirectWrites(const DirectWrites&) = delete;
    DirectWrites& operator=(const DirectWrites&) = delete;

    // Appends the bytes: those up to the next aligned offset through the file's own descriptor, the
    // rest staged, each full block handed to the thread. Where the file system takes no direct write
    // after all, the blocks go through the file's own descriptor. False with errno when a write
    // failed, this one or one the thread made since the last call; the file then ends at a whole
    // prefix of what was appended.
    bool append(std::string_view bytes);
    // Waits for the thread, then writes what is staged through the file's own descriptor, so the file
    // holds every byte appended. Appending may go on afterwards. False with errno on a failed write.
    bool drain();

  private:
    struct FreeBytes {
        void operator()(char* bytes) const;
    };
    struct Block {
        std::unique_ptr<char, FreeBytes> bytes;
        long long at = 0;
        std::size_t size = 0;
    };

    static std::unique_ptr<DirectWrites> start(int fd, long long offset);
    DirectWrites(int fd, int directFd, std::vector<Block> blocks, long long offset);
    // Waits until the thread has written every block handed to it: false with its errno when one of
    // its writes failed.
    bool waitForWriter(std::unique_lock<std::mutex>& lock);
    bool handOver();
    void run(std::stop_token stop);
    int writeOut(const Block& block); // on the thread: 0, or the errno of the failed write

    const int fd_;       // the file's own descriptor, not closed here
    const int directFd_; // with O_DIRECT, owned
    // A ring: the thread writes from first_ on, queued_ blocks; the caller fills the one after them.
    std::vector<Block> blocks_;
    std::size_t filling_ = 0;
    long long start_;       // the file offset of the first staged byte
    std::size_t used_ = 0;  // bytes staged in the block being filled
    std::size_t unaligned_; // bytes that go through fd_ before the next aligned offset
    bool direct_ = true;    // the thread's: false once the file system refused a direct write

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::size_t first_ = 0;
    std::size_t queued_ = 0;
    int error_ = 0; // the errno of the thread's failed write; it writes nothing after it
    std::jthread thread_;
};

} // namespace platform
