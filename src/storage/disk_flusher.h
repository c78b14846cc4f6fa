// Flushes a growing file to the disk on a thread of its own while the file is still being written, so
// that the flush before it takes its name finds little left: the device's own write cache included,
// which handing pages to the disk (sync_file_range) never empties.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace storage {

class DiskFlusher {
  public:
    // The file stays its owner's: the flusher is ended (destroyed) before the descriptor is closed.
    // Throws std::system_error when no thread can be started.
    explicit DiskFlusher(int fd);
    // Waits for a flush under way, then ends the thread.
    ~DiskFlusher();
    DiskFlusher(const DiskFlusher&) = delete;
    DiskFlusher& operator=(const DiskFlusher&) = delete;

    // Asks for the bytes written so far to be flushed; returns at once. Asked while a flush runs, one
    // more follows it.
    void request();
    // Waits for a flush under way and ends the thread: 0, or the errno of the first flush that failed.
    // A failed write-back is reported to one flush only, so its owner must hear it from here.
    int finish();

  private:
    void run(std::stop_token stop);

    const int fd_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    bool pending_ = false;
    int error_ = 0;
    std::jthread thread_; // last: joined before the rest goes
};

} // namespace storage
