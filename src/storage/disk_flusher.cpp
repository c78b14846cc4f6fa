/*
 * One worker thread runs fdatasync on fd_ whenever request sets pending_; the sync runs with
 * mutex_ released so request never waits on the disk, and finish hands back error_.
 */
#include "storage/disk_flusher.h"

#include <unistd.h>

namespace storage {

DiskFlusher::DiskFlusher(int fd) : fd_(fd), thread_([this](std::stop_token stop) { run(stop); }) {}

// The thread is asked to stop and joined by its own destructor.
DiskFlusher::~DiskFlusher() = default;

void DiskFlusher::request() {
    {
        std::lock_guard lock(mutex_);
        pending_ = true;
    }
    wake_.notify_one();
}

int DiskFlusher::finish() {
    thread_.request_stop();
    if (thread_.joinable())
        thread_.join();
    return error_;
}

void DiskFlusher::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // Once a stop is asked, wait returns pending_ itself, so a request made before finish still
    // gets one last flush before the loop ends.
    while (wake_.wait(lock, stop, [this] { return pending_; })) {
        pending_ = false;
        lock.unlock();
        const int failed = ::fdatasync(fd_) == 0 ? 0 : errno;
        lock.lock();
        if (error_ == 0)
            error_ = failed;
    }
}

} // namespace storage
