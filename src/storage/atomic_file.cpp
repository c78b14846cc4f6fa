#include "storage/atomic_file.h"

#include "storage/write_all.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace storage {

namespace {

constexpr mode_t kFileMode = 0666; // less the umask
constexpr const char* kNoteAttribute = "user.vk.resume";
constexpr const char* kTemporaryPrefix = ".vk-";
// How much a growing file may hold in the page cache before its write-back is started.
constexpr long long kWriteBackStep = 8ll << 20;
// How much a growing file may hold that the disk has not confirmed (its own cache included).
constexpr long long kFlushStep = 32ll << 20;

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".")
           : slash == 0               ? std::string("/")
                                      : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name beside the target that no one else uses, kept short (the target's own name may already be
// as long as names get), and carrying the creator's process id so that a later run can tell a
// leftover from a file another running process is about to commit.
std::string hiddenName() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device entropy;
    std::string name = kTemporaryPrefix + std::to_string(::getpid()) + "-";
    for (int i = 0; i < 6; ++i)
        name += kLetters[entropy() % (sizeof kLetters - 1)];
    return name;
}

int closeQuietly(int fd) {
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// The path the kernel has for an open file or folder.
std::string realPathOf(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char buffer[4096];
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    return n > 0 && static_cast<std::size_t>(n) < sizeof buffer
               ? std::string(buffer, static_cast<std::size_t>(n))
               : std::string();
}

bool isBelow(const std::string& path, const std::string& root) {
    if (path.empty() || root.empty())
        return false;
    if (root == "/")
        return true;
    return path == root ||
           (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

} // namespace

Failure failureOf(FolderRefusal refusal, int errorNumber) {
    switch (refusal) {
    case FolderRefusal::None:
        return {};
    case FolderRefusal::OutsideRoot:
        return failureOf(Reason::OutsideFolder);
    case FolderRefusal::Invalid:
        return writeFailure(EINVAL);
    case FolderRefusal::Missing:
        return writeFailure(ENOENT);
    case FolderRefusal::NotFolder:
        return writeFailure(ENOTDIR);
    case FolderRefusal::Denied:
        break;
    }
    return writeFailure(errorNumber);
}

FolderHandle FolderHandle::open(const std::string& path) {
    FolderHandle folder;
    folder.fd_ = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder.fd_ < 0)
        folder.error_ = errno;
    return folder;
}

FolderHandle FolderHandle::openBelow(const std::string& root, const std::string& relative, bool create,
                                     FolderRefusal* refusal) {
    FolderRefusal ignored;
    FolderRefusal& why = refusal ? *refusal : ignored;
    why = FolderRefusal::None;
    FolderHandle folder = open(root);
    if (!folder.isOpen()) {
        why = errno == ENOENT    ? FolderRefusal::Missing
              : errno == ENOTDIR ? FolderRefusal::NotFolder
                                 : FolderRefusal::Denied;
        return folder;
    }
    const std::string rootPath = realPathOf(folder.fd_);
    std::size_t at = 0;
    while (at <= relative.size()) {
        std::size_t slash = relative.find('/', at);
        if (slash == std::string::npos)
            slash = relative.size();
        const std::string level = relative.substr(at, slash - at);
        at = slash + 1;
        if (level.empty() || level == ".")
            continue;
        if (level == "..") {
            why = FolderRefusal::Invalid;
            return FolderHandle();
        }
        int next = ::openat(folder.fd_, level.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && create) {
            if (::mkdirat(folder.fd_, level.c_str(), 0777) == 0 || errno == EEXIST)
                next = ::openat(folder.fd_, level.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
        if (next < 0) {
            why = errno == ENOENT    ? FolderRefusal::Missing
                  : errno == ENOTDIR ? FolderRefusal::NotFolder
                                     : FolderRefusal::Denied;
            return FolderHandle();
        }
        FolderHandle opened;
        opened.fd_ = next;
        // Checked on what was opened, not on the name: a link swapped in meanwhile is caught too.
        if (!isBelow(realPathOf(next), rootPath)) {
            why = FolderRefusal::OutsideRoot;
            return FolderHandle();
        }
        folder = std::move(opened);
    }
    return folder;
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(other.error_) {}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
    if (this != &other) {
        closeQuietly(fd_);
        fd_ = std::exchange(other.fd_, -1);
        error_ = other.error_;
    }
    return *this;
}

FolderHandle::~FolderHandle() {
    closeQuietly(fd_);
}

AtomicFile AtomicFile::fresh(const std::string& target) {
    return fresh(FolderHandle::open(folderOf(target)), nameOf(target));
}

AtomicFile AtomicFile::inFolder(const FolderHandle& folder, const std::string& name) {
    AtomicFile file;
    if (!folder.isOpen() || name.empty() || name.find('/') != std::string::npos) {
        file.error_ = folder.isOpen() ? EINVAL : folder.error();
        return file;
    }
    file.dir_ = ::fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0);
    if (file.dir_ >= 0)
        file.target_ = name;
    else
        file.error_ = errno;
    return file;
}

AtomicFile AtomicFile::fresh(const FolderHandle& folder, const std::string& name) {
    AtomicFile file = inFolder(folder, name);
    if (file.dir_ >= 0)
        file.openUnnamed();
    return file;
}

AtomicFile AtomicFile::scratch() const {
    AtomicFile file;
    file.dir_ = dir_ >= 0 ? ::fcntl(dir_, F_DUPFD_CLOEXEC, 0) : -1;
    if (file.dir_ < 0) {
        file.error_ = dir_ >= 0 ? errno : EBADF;
        return file;
    }
    file.target_ = target_;
    file.openUnnamed();
    return file;
}

// Readable too: whoever finishes a file (a tagger, a check) reads what was written.
void AtomicFile::openUnnamed() {
    fd_ = ::openat(dir_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, kFileMode);
    if (fd_ >= 0)
        return;
    // No unnamed files here: a hidden name, removed again unless committed.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        std::string hidden = hiddenName();
        fd_ = ::openat(dir_, hidden.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kFileMode);
        if (fd_ >= 0)
            name_ = std::move(hidden);
        else if (errno != EEXIST)
            break;
    }
    if (fd_ < 0)
        error_ = errno;
}

AtomicFile AtomicFile::partial(const std::string& target, std::stop_token stop) {
    return partial(FolderHandle::open(folderOf(target)), nameOf(target), std::move(stop));
}

AtomicFile AtomicFile::partial(const FolderHandle& folder, const std::string& name, std::stop_token stop) {
    AtomicFile file = inFolder(folder, name);
    if (file.dir_ < 0)
        return file;
    file.partial_ = true;
    file.name_ = name + kPartialSuffix;
    // The holder before us may have finished and moved its file over the target: the lock we got is
    // then on that file, and the name must be opened again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        file.fd_ =
            ::openat(file.dir_, file.name_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kFileMode);
        if (file.fd_ < 0) {
            file.error_ = errno;
            break;
        }
        struct stat held {
        }, named{};
        // Another writer may hold it for a whole transfer: the wait ends with a stop.
        int locked;
        while ((locked = ::flock(file.fd_, LOCK_EX | LOCK_NB)) != 0 &&
               (errno == EINTR || errno == EWOULDBLOCK)) {
            if (stop.stop_requested()) {
                errno = ECANCELED;
                break;
            }
            ::usleep(20000);
        }
        const bool same = locked == 0 && ::fstat(file.fd_, &held) == 0 && S_ISREG(held.st_mode) &&
                          ::fstatat(file.dir_, file.name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                          held.st_ino == named.st_ino && held.st_dev == named.st_dev;
        const off_t end = same ? ::lseek(file.fd_, 0, SEEK_END) : -1;
        if (end >= 0) {
            // Writes go to the end; truncate() empties the file when it starts over.
            file.position_ = file.writtenBack_ = file.flushAskedAt_ = end;
            return file;
        }
        if (locked != 0)
            file.error_ = errno;
        file.fd_ = closeQuietly(file.fd_);
        if (locked != 0)
            break;
    }
    file.name_.clear();
    file.partial_ = false;
    return file;
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : dir_(std::exchange(other.dir_, -1)), fd_(std::exchange(other.fd_, -1)),
      target_(std::move(other.target_)), name_(std::move(other.name_)), partial_(other.partial_),
      position_(other.position_), writtenBack_(other.writtenBack_), flushAskedAt_(other.flushAskedAt_),
      behind_(std::move(other.behind_)), behindTried_(other.behindTried_),
      flusher_(std::move(other.flusher_)), error_(other.error_) {
    other.name_.clear();
}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this != &other) {
        close();
        dir_ = std::exchange(other.dir_, -1);
        fd_ = std::exchange(other.fd_, -1);
        target_ = std::move(other.target_);
        name_ = std::move(other.name_);
        other.name_.clear();
        partial_ = other.partial_;
        position_ = other.position_;
        writtenBack_ = other.writtenBack_;
        flushAskedAt_ = other.flushAskedAt_;
        behind_ = std::move(other.behind_);
        behindTried_ = other.behindTried_;
        flusher_ = std::move(other.flusher_);
        error_ = other.error_;
    }
    return *this;
}

AtomicFile::~AtomicFile() {
    close();
}

void AtomicFile::close() {
    flusher_.reset(); // never left flushing a descriptor that is closed (and perhaps reused)
    // A partial file keeps every byte it was given, for the next try to go on from.
    if (partial_ && fd_ >= 0)
        (void)settle();
    behind_.reset();
    if (fd_ >= 0) {
        fd_ = closeQuietly(fd_);
        // A temporary name never outlives its file; a partial file is kept for the next try.
        if (!partial_ && !name_.empty())
            ::unlinkat(dir_, name_.c_str(), 0);
    }
    dir_ = closeQuietly(dir_);
    name_.clear();
}

bool AtomicFile::settle() const {
    return !behind_ || behind_->drain();
}

bool AtomicFile::endFlushes() {
    if (!flusher_)
        return true;
    const int failed = flusher_->finish();
    flusher_.reset();
    if (failed == 0)
        return true;
    errno = failed;
    return false;
}

long long AtomicFile::size() const {
    struct stat st {};
    if (fd_ < 0 || !settle() || ::fstat(fd_, &st) != 0)
        return -1;
    return static_cast<long long>(st.st_size);
}

Failure AtomicFile::failedWith(int errorNumber) {
    error_ = errorNumber != 0 ? errorNumber : EIO;
    return writeFailure(error_);
}

Result<void> AtomicFile::truncate() {
    if (fd_ < 0)
        return failedWith(EBADF);
    behind_.reset(); // what it holds is emptied anyway
    behindTried_ = false;
    if (::ftruncate(fd_, 0) != 0)
        return failedWith(errno);
    position_ = writtenBack_ = flushAskedAt_ = 0;
    return {};
}

Result<void> AtomicFile::write(std::string_view bytes) {
    if (fd_ < 0)
        return failedWith(EBADF);
    if (behind_) {
        if (!behind_->append(bytes))
            return failedWith(errno);
        position_ += static_cast<long long>(bytes.size());
        askForFlush();
        return {};
    }
    if (!writeAllAt(fd_, bytes, position_))
        return failedWith(errno);
    position_ += static_cast<long long>(bytes.size());
    if (position_ - writtenBack_ >= kWriteBackStep)
        startWriteBack();
    return {};
}

// Hands the bytes written since the last call to the disk without waiting for them, then waits for
// the step before: the disk works while the transfer goes on, the page cache holds at most two steps
// of unwritten bytes, and the fsync of the commit finds little left to do.
void AtomicFile::startWriteBack() {
    const long long from = writtenBack_;
    ::sync_file_range(fd_, from, position_ - from, SYNC_FILE_RANGE_WRITE);
    if (from > 0) {
        const long long previous = std::max(0ll, from - kWriteBackStep);
        ::sync_file_range(fd_, previous, from - previous,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    }
    writtenBack_ = position_;
    // From here on a thread of the file's own writes the bytes, where the process has one to spare.
    if (!behindTried_) {
        behindTried_ = true;
        behind_ = WriteBehind::open(fd_, position_);
    }
    askForFlush();
}

void AtomicFile::askForFlush() {
    if (position_ - flushAskedAt_ < kFlushStep)
        return;
    flushAskedAt_ = position_;
    try {
        if (!flusher_)
            flusher_ = std::make_unique<DiskFlusher>(fd_);
        flusher_->request();
    } catch (...) {
        // No thread to spare: the flush before the commit does it all.
    }
}

Result<std::string> AtomicFile::readAt(long long offset, std::size_t length) const {
    std::string bytes(length, '\0');
    const long long got = readInto(offset, bytes.data(), length);
    if (got < 0)
        return readFailure(errno != 0 ? errno : EIO);
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
}

long long AtomicFile::readInto(long long offset, char* buffer, std::size_t length) const {
    if (!settle())
        return -1;
    std::size_t got = 0;
    while (fd_ >= 0 && got < length) {
        const ssize_t n = ::pread(fd_, buffer + got, length - got, static_cast<off_t>(offset) + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return fd_ >= 0 ? static_cast<long long>(got) : -1;
}

Result<void> AtomicFile::writeAt(long long offset, std::string_view bytes) {
    if (fd_ < 0 || offset < 0)
        return failedWith(fd_ < 0 ? EBADF : EINVAL);
    if (!settle() || !writeAllAt(fd_, bytes, offset))
        return failedWith(errno);
    return {};
}

std::string AtomicFile::note() const {
    if (fd_ < 0)
        return {};
    char buffer[2048];
    const ssize_t n = ::fgetxattr(fd_, kNoteAttribute, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

Result<void> AtomicFile::setNote(const std::string& note) {
    if (fd_ < 0)
        return failedWith(EBADF);
    if (note.empty() ? ::fremovexattr(fd_, kNoteAttribute) == 0 || errno == ENODATA
                     : ::fsetxattr(fd_, kNoteAttribute, note.data(), note.size(), 0) == 0)
        return {};
    return failedWith(errno);
}

bool AtomicFile::place(bool noReplace) {
    if (name_.empty()) {
        // An unnamed file gets a name for the moment it takes to move it over the target.
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        for (int attempt = 0; attempt < 100 && name_.empty(); ++attempt) {
            std::string hidden = hiddenName();
            if (::linkat(AT_FDCWD, self.c_str(), dir_, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0)
                name_ = std::move(hidden);
            else if (errno != EEXIST)
                return false;
        }
        if (name_.empty())
            return false;
    }
    if (::renameat2(dir_, name_.c_str(), dir_, target_.c_str(), noReplace ? RENAME_NOREPLACE : 0) == 0)
        return true;
    // A file system without the flag: the target was absent a moment ago.
    return noReplace && errno == EINVAL && ::renameat(dir_, name_.c_str(), dir_, target_.c_str()) == 0;
}

bool AtomicFile::sameBytesAsTarget() const {
    const int other = ::openat(dir_, target_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (other < 0)
        return false;
    struct stat mine {
    }, theirs{};
    bool same = ::fstat(fd_, &mine) == 0 && ::fstat(other, &theirs) == 0 && S_ISREG(theirs.st_mode) &&
                mine.st_size == theirs.st_size;
    constexpr std::size_t kChunk = 256 * 1024;
    std::string a(kChunk, '\0'), b(kChunk, '\0');
    for (off_t at = 0; same && at < mine.st_size;) {
        const ssize_t n = ::pread(fd_, a.data(), kChunk, at);
        const ssize_t m = n > 0 ? ::pread(other, b.data(), static_cast<std::size_t>(n), at) : -1;
        same = n > 0 && m == n && std::memcmp(a.data(), b.data(), static_cast<std::size_t>(n)) == 0;
        at += n > 0 ? n : 0;
    }
    ::close(other);
    return same;
}

Result<void> AtomicFile::commit() {
    if (fd_ < 0)
        return failedWith(EBADF);
    if (partial_)
        (void)setNote({});
    // A flush under way ends first: what it did, the fsync need not do again. After the note, whose
    // removal may set errno, so that a failed flush is told with its own.
    const bool flushed = endFlushes();
    if (flushed && settle() && ::fsync(fd_) == 0 && place(false)) {
        name_.clear();
        partial_ = false;
        close();
        return {};
    }
    const Failure failure = failedWith(errno);
    discard();
    return failure;
}

Result<void> AtomicFile::commit(const CommitRules& rules) {
    if (rules.owner.empty())
        return commit();
    if (fd_ < 0)
        return writeFailure(error_ != 0 ? error_ : EBADF);
    if (partial_)
        (void)setNote({});
    const bool flushed = endFlushes();
    const auto fail = [this](Failure failure) {
        discard();
        return failure;
    };
    if (!flushed || !settle() || ::fsync(fd_) != 0) {
        error_ = errno;
        return fail(writeFailure(error_));
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat st {};
        const bool present = ::fstatat(dir_, target_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (!present && errno != ENOENT) {
            error_ = errno;
            return fail(writeFailure(error_));
        }
        if (present && !S_ISREG(st.st_mode))
            return fail(failureOf(S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode) ? Reason::NotAFile
                                                                             : Reason::SpecialFile));
        if (present) {
            const Ownership standing = ownershipOf(dir_, target_, rules.owner.key);
            if (standing == Ownership::Other ||
                (standing == Ownership::Unmarked && !rules.unmarkedIsOwners && !sameBytesAsTarget()))
                return fail(failureOf(Reason::Taken));
        }
        // Marked before it has its name: whoever finds the file finds its owner.
        if (const Result<void> marked = markOwner(fd_, dir_, target_, rules.owner); !marked) {
            error_ = marked.error().errorNumber;
            return fail(marked.error());
        }
        if (place(!present)) {
            name_.clear();
            partial_ = false;
            close();
            return {};
        }
        // Someone put a file there since it was judged: judge that one.
        if (errno != EEXIST) {
            error_ = errno;
            return fail(writeFailure(error_));
        }
    }
    return fail(failureOf(Reason::Taken));
}

void AtomicFile::discard() {
    if (fd_ >= 0 && !name_.empty())
        ::unlinkat(dir_, name_.c_str(), 0);
    partial_ = false;
    name_.clear();
    close();
}

int removeStaleTemporaries(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return 0;
    }
    int removed = 0;
    const std::string_view prefix = kTemporaryPrefix;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name.substr(0, prefix.size()) != prefix)
            continue;
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name + prefix.size(), &end, 10);
        if (pid <= 0 || end == entry->d_name + prefix.size() || *end != '-')
            continue;
        // A process that still runs may be between naming its file and moving it in place.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && ::unlinkat(::dirfd(listing), entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(listing);
    return removed;
}

} // namespace storage
