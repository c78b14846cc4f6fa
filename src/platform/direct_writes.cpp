#include "platform/direct_writes.h"

#include "platform/write_all.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

// The alignment every device here takes (its logical block size divides it), the size of one direct
// write (large enough that the disk streams) and how many may wait for the disk while the next one
// fills (enough to ride out a slow write).
constexpr std::size_t kAlignment = 4096;
constexpr std::size_t kBlock = 2u << 20;
constexpr std::size_t kBlocks = 4;
// The memory all files of the process may hold for their direct writes: a few downloads at once
// write past the page cache, the others as before, so many workers do not mean many buffers.
constexpr std::size_t kFilesAtOnce = 3;
std::atomic<std::size_t> filesWritingDirect{0};

std::size_t unalignedFrom(long long offset) {
    const auto rest = static_cast<std::size_t>(offset) % kAlignment;
    return rest == 0 ? 0 : kAlignment - rest;
}

} // namespace

void DirectWrites::FreeBytes::operator()(char* bytes) const {
    std::free(bytes);
}

std::unique_ptr<DirectWrites> DirectWrites::open(int fd, long long offset) {
    if (fd < 0 || offset < 0)
        return nullptr;
    std::size_t writing = filesWritingDirect.load();
    do {
        if (writing >= kFilesAtOnce)
            return nullptr;
    } while (!filesWritingDirect.compare_exchange_weak(writing, writing + 1));
    std::unique_ptr<DirectWrites> writes = start(fd, offset);
    if (!writes)
        --filesWritingDirect;
    return writes;
}

std::unique_ptr<DirectWrites> DirectWrites::start(int fd, long long offset) {
    std::vector<Block> blocks(kBlocks);
    for (Block& block : blocks) {
        block.bytes.reset(static_cast<char*>(std::aligned_alloc(kAlignment, kBlock)));
        if (!block.bytes)
            return nullptr;
    }
    // A second open file description: the flag must not change how the file's own descriptor writes.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int directFd = ::open(self.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
    if (directFd < 0)
        return nullptr;
    try {
        return std::unique_ptr<DirectWrites>(new DirectWrites(fd, directFd, std::move(blocks), offset));
    } catch (const std::system_error&) {
        ::close(directFd); // no thread to spare
        return nullptr;
    }
}

DirectWrites::DirectWrites(int fd, int directFd, std::vector<Block> blocks, long long offset)
    : fd_(fd), directFd_(directFd), blocks_(std::move(blocks)), start_(offset),
      unaligned_(unalignedFrom(offset)), thread_([this](std::stop_token stop) { run(stop); }) {}

DirectWrites::~DirectWrites() {
    thread_.request_stop();
    thread_.join(); // never left writing to a descriptor that is closed
    ::close(directFd_);
    --filesWritingDirect;
}

bool DirectWrites::append(std::string_view bytes) {
    while (!bytes.empty()) {
        if (unaligned_ > 0) {
            const std::size_t n = std::min(unaligned_, bytes.size());
            if (!writeAllAt(fd_, bytes.substr(0, n), start_))
                return false;
            start_ += static_cast<long long>(n);
            unaligned_ -= n;
            bytes.remove_prefix(n);
            continue;
        }
        const std::size_t n = std::min(kBlock - used_, bytes.size());
        std::memcpy(blocks_[filling_].bytes.get() + used_, bytes.data(), n);
        used_ += n;
        bytes.remove_prefix(n);
        if (used_ == kBlock && !handOver())
            return false;
    }
    return true;
}

bool DirectWrites::waitForWriter(std::unique_lock<std::mutex>& lock) {
    wake_.wait(lock, [this] { return queued_ == 0; });
    if (error_ == 0)
        return true;
    errno = error_;
    return false;
}

bool DirectWrites::handOver() {
    Block& full = blocks_[filling_];
    full.at = start_;
    full.size = used_;
    start_ += static_cast<long long>(used_);
    used_ = 0;
    std::unique_lock lock(mutex_);
    ++queued_;
    wake_.notify_all();
    // The next block to fill is the oldest one once the thread is done with it.
    wake_.wait(lock, [this] { return queued_ < blocks_.size() || error_ != 0; });
    filling_ = (first_ + queued_) % blocks_.size();
    if (error_ == 0)
        return true;
    errno = error_;
    return false;
}

bool DirectWrites::drain() {
    {
        std::unique_lock lock(mutex_);
        if (!waitForWriter(lock))
            return false;
    }
    if (used_ > 0) {
        if (!writeAllAt(fd_, {blocks_[filling_].bytes.get(), used_}, start_))
            return false;
        start_ += static_cast<long long>(used_);
        used_ = 0;
    }
    unaligned_ = unalignedFrom(start_);
    return true;
}

void DirectWrites::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (wake_.wait(lock, stop, [this] { return queued_ > 0; })) {
        const Block& block = blocks_[first_];
        const bool failedBefore = error_ != 0;
        lock.unlock();
        const int failed = failedBefore ? 0 : writeOut(block);
        lock.lock();
        if (error_ == 0)
            error_ = failed;
        first_ = (first_ + 1) % blocks_.size();
        --queued_;
        wake_.notify_all();
    }
}

int DirectWrites::writeOut(const Block& block) {
    std::size_t done = 0;
    while (done < block.size) {
        // A short direct write leaves an unaligned rest: it goes the ordinary way.
        const bool direct = direct_ && done % kAlignment == 0;
        const ssize_t n = ::pwrite(direct ? directFd_ : fd_, block.bytes.get() + done, block.size - done,
                                   static_cast<off_t>(block.at) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EINVAL && direct) {
            // The file system opened the file for direct writes but takes none of this size or place.
            direct_ = false;
            continue;
        }
        if (n <= 0)
            return n == 0 ? EIO : errno;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace platform
