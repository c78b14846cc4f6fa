// Paths are texts inside the programs (code page 936, extended losslessly) and UTF-8 on disk; each
// call converts the path once, right before the system call.
#include "storage/files.h"

#include "storage/atomic_file.h"
#include "storage/file_owner.h"
#include "text/codepage.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace storage {
namespace {

// A file descriptor owned by one object.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and tells whether the close (the last chance to see a write error) succeeded.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

} // namespace

std::string toNativePath(const Text& path) {
    return codepage::fromWide(codepage::toWide(path, codepage::kGb18030), codepage::kUtf8);
}

Text fromNativePath(const std::string& path) {
    return codepage::fromWide(codepage::toWide(path, codepage::kUtf8), codepage::kGb18030);
}

Result<Bytes> readWholeFile(const Text& path) {
    if (path.empty())
        return readFailure(ENOENT);
    try {
        // Non-blocking open: a named pipe at the path must not hold the caller until something writes.
        FileDescriptor fd(::open(toNativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (fd.get() < 0)
            return readFailure(errno);
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0)
            return readFailure(errno);
        if (S_ISDIR(st.st_mode))
            return readFailure(EISDIR);
        if (!S_ISREG(st.st_mode))
            return failureOf(Reason::SpecialFile);
        Bytes content;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return readFailure(errno);
            }
            if (n == 0)
                break;
            content.append(buffer, static_cast<std::size_t>(n));
        }
        return content;
    } catch (...) {
        return failureOf(Reason::Internal);
    }
}

namespace {

// A file is only ever written over a regular file or a new name. A new file put in the place of a
// device, a pipe or a socket would take the name of something the system or another program owns
// (as root, /dev/full would become a file), so such a target is refused; /dev/full reads as what it
// stands for, a full disk. st is what stat (a link judged by what it leads to) or a stat that does
// not follow links (a link there is replaced, so it may stay) said; statResult is its return value.
Result<void> writableTarget(int statResult, const struct stat& st) {
    if (statResult != 0)
        return errno == ENOENT ? Result<void>() : writeFailure(errno);
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))
        return {};
    if (S_ISDIR(st.st_mode))
        return writeFailure(EISDIR);
    if (S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 && minor(st.st_rdev) == 7)
        return writeFailure(ENOSPC);
    return failureOf(Reason::SpecialFile);
}

Result<void> writeWhole(AtomicFile file, std::string_view bytes, const CommitRules& rules = {}) {
    if (!file.isOpen() || !file.write(bytes))
        return writeFailure(file.error());
    return file.commit(rules);
}

} // namespace

Result<void> writeWholeFile(const Text& path, std::string_view bytes) {
    if (path.empty())
        return writeFailure(ENOENT);
    try {
        const std::string native = toNativePath(path);
        struct stat st {};
        if (const Result<void> target = writableTarget(::stat(native.c_str(), &st), st); !target)
            return target;
        return writeWhole(AtomicFile::fresh(native), bytes);
    } catch (...) {
        return failureOf(Reason::Internal);
    }
}

Result<void> createFolder(const Text& path) {
    if (path.empty())
        return writeFailure(ENOENT);
    if (::mkdir(toNativePath(path).c_str(), 0755) != 0)
        return writeFailure(errno);
    return {};
}

namespace {

// The native path of `path` relative to `root`; nullopt when it does not lie below it.
std::optional<std::string> relativeBelow(const Text& root, const Text& path) {
    std::string base = toNativePath(root);
    const std::string full = toNativePath(path);
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (base.empty() || full.size() <= base.size() + 1 || full.compare(0, base.size(), base) != 0 ||
        full[base.size()] != '/')
        return std::nullopt;
    return full.substr(base.size() + 1);
}

} // namespace

Result<void> createFolderBelow(const Text& root, const Text& path) {
    try {
        const std::optional<std::string> relative = relativeBelow(root, path);
        if (!relative)
            return writeFailure(EINVAL);
        FolderRefusal refusal = FolderRefusal::None;
        FolderHandle::openBelow(toNativePath(root), *relative, true, &refusal);
        if (refusal != FolderRefusal::None)
            return failureOf(refusal, errno);
        return {};
    } catch (...) {
        return failureOf(Reason::Internal);
    }
}

namespace {

// The folder an entry below root lies in, held open (confined as openBelow confines it), and the
// entry's own name.
struct EntryBelow {
    FolderHandle folder;
    std::string name;
};
Result<EntryBelow> entryBelow(const Text& root, const Text& path) {
    const std::optional<std::string> relative = relativeBelow(root, path);
    if (!relative || relative->back() == '/')
        return writeFailure(EINVAL);
    const std::size_t slash = relative->rfind('/');
    FolderRefusal refusal = FolderRefusal::None;
    FolderHandle folder = FolderHandle::openBelow(
        toNativePath(root), slash == std::string::npos ? std::string() : relative->substr(0, slash), false,
        &refusal);
    if (!folder.isOpen())
        return failureOf(refusal, errno);
    return EntryBelow{std::move(folder), relative->substr(slash == std::string::npos ? 0 : slash + 1)};
}

} // namespace

Result<void> writeWholeFileBelow(const Text& root, const Text& path, std::string_view bytes,
                                 const CommitRules& rules) {
    try {
        const Result<EntryBelow> entry = entryBelow(root, path);
        if (!entry)
            return entry.error();
        const auto& [folder, name] = *entry;
        // A link in the file's place is replaced, never followed; anything else but a file is kept.
        struct stat st {};
        if (const Result<void> target =
                writableTarget(::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW), st);
            !target)
            return target;
        return writeWhole(AtomicFile::fresh(folder, name), bytes, rules);
    } catch (...) {
        return failureOf(Reason::Internal);
    }
}

Result<void> markOwnerBelow(const Text& root, const Text& path, const FileOwner& owner) {
    try {
        const Result<EntryBelow> entry = entryBelow(root, path);
        if (!entry)
            return entry.error();
        const auto& [folder, name] = *entry;
        switch (ownershipOf(folder.fd(), name, owner.key)) {
        case Ownership::Mine:
            return {};
        case Ownership::Other:
            return failureOf(Reason::Taken);
        case Ownership::NotRegular:
            return failureOf(Reason::NotAFile);
        case Ownership::Absent:
            return writeFailure(ENOENT);
        case Ownership::Unmarked:
            break;
        }
        // Opened without following a link, so the mark lands on what was judged.
        FileDescriptor opened(
            ::openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (opened.get() < 0)
            return writeFailure(errno);
        return markOwner(opened.get(), folder.fd(), name, owner);
    } catch (...) {
        return failureOf(Reason::Internal);
    }
}

void removeEmptyFolder(const Text& path) {
    if (!path.empty())
        ::rmdir(toNativePath(path).c_str());
}

bool pathExists(const Text& path) {
    struct stat st {};
    return !path.empty() && ::lstat(toNativePath(path).c_str(), &st) == 0;
}

bool isFile(const Text& path) {
    struct stat st {};
    return !path.empty() && ::stat(toNativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<long long> regularFileSize(const Text& path) {
    struct stat st {};
    if (path.empty())
        return readFailure(ENOENT);
    if (::stat(toNativePath(path).c_str(), &st) != 0)
        return readFailure(errno);
    if (S_ISDIR(st.st_mode))
        return failureOf(Reason::NotAFile);
    if (!S_ISREG(st.st_mode))
        return failureOf(Reason::SpecialFile);
    return static_cast<long long>(st.st_size);
}

Result<void> removeFile(const Text& path) {
    if (path.empty())
        return writeFailure(ENOENT);
    if (::unlink(toNativePath(path).c_str()) != 0)
        return writeFailure(errno);
    return {};
}

namespace {
// Set once by a window program, before any thread starts.
Text& launcherFolderSet() {
    static Text folder;
    return folder;
}
} // namespace

void setProgramFolder(const Text& folder) {
    launcherFolderSet() = folder;
}

Text programFolder() {
    if (!launcherFolderSet().empty())
        return launcherFolderSet();
    return ownFolder();
}

Text ownFolder() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return Text();
    }
    return fromNativePath(exe.parent_path().string());
}

} // namespace storage
