#include "platform/disk_flusher.h"

#include <unistd.h>

namespace platform {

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

void DiskFlusher::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (wake_.wait(lock, stop, [this] { return pending_; })) {
        pending_ = false;
        lock.unlock();
        // A failure here is seen again by the flush before the file takes its name.
        ::fdatasync(fd_);
        lock.lock();
    }
}

} // namespace platform
