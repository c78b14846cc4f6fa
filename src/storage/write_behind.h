// Writes a large file's bytes on a thread of its own while more bytes are appended, and starts the
// disk on each block as soon as it is written: appending only copies, the disk always has work
// queued, and the flush before the file takes its name finds almost nothing left.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <thread>
#include <vector>

namespace storage {

class WriteBehind {
  public:
    // Writes that continue the file open as fd from offset on: a few buffers of one block each and
    // the thread that writes them. Null where the memory or the threads refuse, or while a few other
    // files of the process write this way (the file's own writes then go on as before).
    static std::unique_ptr<WriteBehind> open(int fd, long long offset);
    // Ends the thread after the write under way; bytes still staged are lost (drain() first to keep
    // them).
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Appends the bytes: staged, each full block handed to the thread. False with errno when a write
    // failed, one the thread made since the last call; the file then ends at a whole prefix of what
    // was appended.
    bool append(std::string_view bytes);
    // Waits for the thread, then writes what is staged, so the file holds every byte appended.
    // Appending may go on afterwards. False with errno on a failed write.
    bool drain();

  private:
    struct Block {
        std::unique_ptr<char[]> bytes;
        long long at = 0;
        std::size_t size = 0;
    };

    static std::unique_ptr<WriteBehind> start(int fd, long long offset);
    WriteBehind(int fd, std::vector<Block> blocks, long long offset);
    // Waits until the thread has written every block handed to it: false with its errno when one of
    // its writes failed.
    bool waitForWriter(std::unique_lock<std::mutex>& lock);
    // True when the thread has written without failing; else false with its errno. Under the lock.
    bool writerSucceeded() const;
    bool handOver();
    void run(std::stop_token stop);
    int writeOut(const Block& block); // on the thread: 0, or the errno of the failed write

    const int fd_; // the file's own descriptor, not closed here
    // A ring: the thread writes from first_ on, queued_ blocks; the caller fills the one after them.
    std::vector<Block> blocks_;
    std::size_t filling_ = 0;
    long long start_;      // the file offset of the first staged byte
    std::size_t used_ = 0; // bytes staged in the block being filled
    long long settled_;    // the thread's: bytes before this offset were waited for on the disk

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::size_t first_ = 0;
    std::size_t queued_ = 0;
    int error_ = 0; // the errno of the thread's failed write; it writes nothing after it
    std::jthread thread_;
};

} // namespace storage
