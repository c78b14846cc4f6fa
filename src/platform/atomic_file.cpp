#include "platform/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

constexpr mode_t kFileMode = 0666; // less the umask
constexpr const char* kNoteAttribute = "user.vk.resume";

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// A name beside the target that no one else uses, kept short: the target's own name may already be
// as long as names get.
std::string hiddenNameBeside(const std::string& target) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device entropy;
    std::string name = folderOf(target) + ".vk-";
    for (int i = 0; i < 10; ++i)
        name += kLetters[entropy() % (sizeof kLetters - 1)];
    return name;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

AtomicFile AtomicFile::fresh(const std::string& target) {
    AtomicFile file;
    file.target_ = target;
    file.fd_ = ::open(folderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kFileMode);
    if (file.fd_ >= 0)
        return file;
    // No unnamed files here: a hidden name, removed again unless committed.
    for (int attempt = 0; attempt < 100 && file.fd_ < 0; ++attempt) {
        std::string name = hiddenNameBeside(target);
        file.fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
        if (file.fd_ >= 0)
            file.name_ = std::move(name);
        else if (errno != EEXIST)
            break;
    }
    return file;
}

AtomicFile AtomicFile::partial(const std::string& target) {
    AtomicFile file;
    file.target_ = target;
    file.partial_ = true;
    file.name_ = target + ".part";
    // The holder before us may have finished and moved its file over the target: the lock we got is
    // then on that file, and the name must be opened again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        file.fd_ = ::open(file.name_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kFileMode);
        if (file.fd_ < 0)
            break;
        struct stat held {
        }, named{};
        int locked;
        do
            locked = ::flock(file.fd_, LOCK_EX);
        while (locked != 0 && errno == EINTR);
        const bool same = locked == 0 && ::fstat(file.fd_, &held) == 0 && S_ISREG(held.st_mode) &&
                          ::stat(file.name_.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
                          held.st_dev == named.st_dev;
        if (same && ::lseek(file.fd_, 0, SEEK_END) >= 0)
            return file; // writes go to the end; truncate() empties the file when it starts over
        ::close(file.fd_);
        file.fd_ = -1;
        if (locked != 0)
            break;
    }
    file.name_.clear();
    return file;
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), target_(std::move(other.target_)), name_(std::move(other.name_)),
      partial_(other.partial_) {
    other.name_.clear();
}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        target_ = std::move(other.target_);
        name_ = std::move(other.name_);
        other.name_.clear();
        partial_ = other.partial_;
    }
    return *this;
}

AtomicFile::~AtomicFile() {
    close();
}

void AtomicFile::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        // A temporary name never outlives its file; a partial file is kept for the next try.
        if (!partial_ && !name_.empty())
            ::unlink(name_.c_str());
    }
    name_.clear();
}

long long AtomicFile::size() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        return -1;
    return static_cast<long long>(st.st_size);
}

bool AtomicFile::truncate() {
    return fd_ >= 0 && ::ftruncate(fd_, 0) == 0 && ::lseek(fd_, 0, SEEK_SET) == 0;
}

bool AtomicFile::write(std::string_view bytes) {
    return fd_ >= 0 && writeAll(fd_, bytes);
}

std::string AtomicFile::note() const {
    if (fd_ < 0)
        return {};
    char buffer[512];
    const ssize_t n = ::fgetxattr(fd_, kNoteAttribute, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

bool AtomicFile::setNote(const std::string& note) {
    if (fd_ < 0)
        return false;
    if (note.empty())
        return ::fremovexattr(fd_, kNoteAttribute) == 0 || errno == ENODATA;
    return ::fsetxattr(fd_, kNoteAttribute, note.data(), note.size(), 0) == 0;
}

bool AtomicFile::commit() {
    if (fd_ < 0)
        return false;
    bool placed = false;
    if (partial_)
        setNote({});
    if (::fsync(fd_) == 0) {
        if (name_.empty()) {
            // An unnamed file gets a name for the moment it takes to move it over the target.
            const std::string self = "/proc/self/fd/" + std::to_string(fd_);
            for (int attempt = 0; attempt < 100 && name_.empty(); ++attempt) {
                std::string name = hiddenNameBeside(target_);
                if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                    name_ = std::move(name);
                else if (errno != EEXIST)
                    break;
            }
        }
        placed = !name_.empty() && std::rename(name_.c_str(), target_.c_str()) == 0;
    }
    if (placed) {
        name_.clear();
        ::close(fd_);
        fd_ = -1;
        return true;
    }
    discard();
    return false;
}

void AtomicFile::discard() {
    if (fd_ >= 0 && !name_.empty())
        ::unlink(name_.c_str());
    partial_ = false;
    name_.clear();
    close();
}

} // namespace platform
