#include "storage/write_behind.h"

#include "storage/write_all.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <system_error>
#include <utility>

namespace storage {

namespace {

// The size of one write (large enough that the disk streams) and how many may wait for the thread
// while the next one fills (enough to ride out a slow write).
constexpr std::size_t kBlock = 2u << 20;
constexpr std::size_t kBlocks = 4;
// How far the disk may lag behind the writes before the thread waits for it: far enough that it has
// many writes queued at once, which is what makes it fast, near enough that the page cache never
// holds much of a download that is not on the disk yet.
constexpr long long kLag = 32ll << 20;
// The memory all files of the process may hold for their blocks: a few downloads at once write this
// way, the others as before, so many workers do not mean many buffers.
constexpr std::size_t kFilesAtOnce = 3;
std::atomic<std::size_t> filesWritingBehind{0};

} // namespace

std::unique_ptr<WriteBehind> WriteBehind::open(int fd, long long offset) {
    if (fd < 0 || offset < 0)
        return nullptr;
    std::size_t writing = filesWritingBehind.load();
    do {
        if (writing >= kFilesAtOnce)
            return nullptr;
    } while (!filesWritingBehind.compare_exchange_weak(writing, writing + 1));
    std::unique_ptr<WriteBehind> writes = start(fd, offset);
    if (!writes)
        --filesWritingBehind;
    return writes;
}

std::unique_ptr<WriteBehind> WriteBehind::start(int fd, long long offset) {
    try {
        std::vector<Block> blocks(kBlocks);
        for (Block& block : blocks)
            block.bytes = std::make_unique_for_overwrite<char[]>(kBlock);
        return std::unique_ptr<WriteBehind>(new WriteBehind(fd, std::move(blocks), offset));
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::system_error&) {
        return nullptr; // no thread to spare
    }
}

WriteBehind::WriteBehind(int fd, std::vector<Block> blocks, long long offset)
    : fd_(fd), blocks_(std::move(blocks)), start_(offset), settled_(offset),
      thread_([this](std::stop_token stop) { run(stop); }) {}

WriteBehind::~WriteBehind() {
    thread_.request_stop();
    thread_.join(); // never left writing to a descriptor that is closed
    --filesWritingBehind;
}

bool WriteBehind::append(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t n = std::min(kBlock - used_, bytes.size());
        std::memcpy(blocks_[filling_].bytes.get() + used_, bytes.data(), n);
        used_ += n;
        bytes.remove_prefix(n);
        if (used_ == kBlock && !handOver())
            return false;
    }
    return true;
}

bool WriteBehind::writerSucceeded() const {
    if (error_ == 0)
        return true;
    errno = error_;
    return false;
}

bool WriteBehind::waitForWriter(std::unique_lock<std::mutex>& lock) {
    wake_.wait(lock, [this] { return queued_ == 0; });
    return writerSucceeded();
}

bool WriteBehind::handOver() {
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
    return writerSucceeded();
}

bool WriteBehind::drain() {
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
    return true;
}

void WriteBehind::run(std::stop_token stop) {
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

int WriteBehind::writeOut(const Block& block) {
    if (!writeAllAt(fd_, {block.bytes.get(), block.size}, block.at))
        return errno;
    // Only pacing: a write-back that fails is reported by the flush before the file takes its name.
    const auto end = static_cast<off_t>(block.at + static_cast<long long>(block.size));
    ::sync_file_range(fd_, block.at, static_cast<off_t>(block.size), SYNC_FILE_RANGE_WRITE);
    if (end - settled_ > kLag) {
        const long long upTo = end - kLag;
        ::sync_file_range(fd_, settled_, upTo - settled_,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        settled_ = upTo;
    }
    return 0;
}

} // namespace storage
