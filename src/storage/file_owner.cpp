/*
 * markOwner writes the owner's text to the open file's attribute, and falls back to a note file in
 * the notes folder under the entry's folder when attributesUsable is cleared or fsetxattr fails.
 * readOwner reads the attribute through a /proc/self/fd path built from the folder descriptor, and
 * tries the note when no attribute comes back. A note is named by a hash of the entry's name and
 * holds the name, a NUL, then the owner's text, which FileOwner::parse splits at the first line
 * feed. ownershipOf stats the entry without following links before comparing keys.
 */
#include "storage/file_owner.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace storage {

namespace {

// When false, markOwner skips fsetxattr and goes straight to a note.
std::atomic<bool> attributesUsable{true};

// A stable name for the note of an entry: FNV-1a of its name. The note holds the name too, so two
// names that share a hash are told apart.
std::string noteName(const std::string& name) {
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : name) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    // 16 hex digits plus the terminator; %016llx zero-pads, so every note name is exactly 16
    // characters.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::string entryPath(int dirFd, const std::string& name) {
    // lgetxattr has no form relative to a descriptor, so the folder is reached by this path, which
    // works for an O_PATH descriptor too.
    return "/proc/self/fd/" + std::to_string(dirFd) + "/" + name;
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<FileOwner> readNote(int dirFd, const std::string& name) {
    // With O_NOFOLLOW a link named like the notes folder is not entered; a missing folder simply
    // means no note.
    const Descriptor notes(::openat(dirFd, kOwnerNotesFolder, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (notes.get() < 0)
        return std::nullopt;
    const Descriptor note(
        ::openat(notes.get(), noteName(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    // Only a regular file of at most 64 KiB is read, which bounds the buffer below.
    if (note.get() < 0 || ::fstat(note.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 65536)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    // A short read, such as a note shrunk after fstat, counts as no note.
    if (::pread(note.get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
        return std::nullopt;
    const std::size_t end = text.find('\0');
    // Example: the note "a.mp3\0k\nsrc" matches only the name "a.mp3", and parse then receives
    // "k\nsrc".
    if (end == std::string::npos || text.compare(0, end, name) != 0)
        return std::nullopt;
    return FileOwner::parse(std::string_view(text).substr(end + 1));
}

// Writes the owner's note beside the entry; fails with the errno of the step that failed.
Result<void> writeNote(int dirFd, const std::string& name, const FileOwner& owner) {
    // EEXIST is accepted because an earlier mark may have made the folder.
    if (::mkdirat(dirFd, kOwnerNotesFolder, 0777) != 0 && errno != EEXIST)
        return writeFailure(errno);
    const Descriptor notes(::openat(dirFd, kOwnerNotesFolder, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (notes.get() < 0)
        return writeFailure(errno);
    const std::string final = noteName(name);
    // The note is written under a per-process temporary name and renamed over the final one, so a
    // reader sees the old note or the complete new one.
    const std::string temporary = final + ".new-" + std::to_string(::getpid());
    bool written = false;
    int error = 0;
    {
        const Descriptor note(::openat(notes.get(), temporary.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
        written =
            note.get() >= 0 && writeAll(note.get(), name + '\0' + owner.text()) && ::fsync(note.get()) == 0;
        error = written ? 0 : errno;
    }
    // On any failure the temporary is removed; a rename failure replaces the saved errno.
    if (written && ::renameat(notes.get(), temporary.c_str(), notes.get(), final.c_str()) == 0)
        return {};
    if (written)
        error = errno;
    ::unlinkat(notes.get(), temporary.c_str(), 0);
    return writeFailure(error != 0 ? error : EIO);
}

} // namespace

std::string FileOwner::text() const {
    return key + "\n" + address;
}

std::optional<FileOwner> FileOwner::parse(std::string_view text) {
    const std::size_t end = text.find('\n');
    // end == 0 rejects an empty key. Example: "k\n" gives key "k" and an empty address.
    if (end == 0 || end == std::string_view::npos)
        return std::nullopt;
    return FileOwner{std::string(text.substr(0, end)), std::string(text.substr(end + 1))};
}

std::optional<FileOwner> readOwner(int dirFd, const std::string& name) {
    // Refused so the lookup stays one entry directly inside dirFd.
    if (name.empty() || name.find('/') != std::string::npos)
        return std::nullopt;
    char buffer[4096];
    // A longer attribute makes lgetxattr fail (ERANGE), and an empty one returns 0; both fall
    // through to the note.
    const ssize_t n = ::lgetxattr(entryPath(dirFd, name).c_str(), kOwnerAttribute, buffer, sizeof buffer);
    if (n > 0)
        return FileOwner::parse(std::string_view(buffer, static_cast<std::size_t>(n)));
    return readNote(dirFd, name);
}

Result<void> markOwner(int fd, int dirFd, const std::string& name, const FileOwner& owner) {
    // A line feed in the key would make parse split the text in the wrong place.
    if (owner.empty() || owner.key.find('\n') != std::string::npos)
        return failureOf(Reason::Internal);
    const std::string text = owner.text();
    // Any fsetxattr failure, not only a file system without attributes, falls back to the note.
    if (attributesUsable.load() && ::fsetxattr(fd, kOwnerAttribute, text.data(), text.size(), 0) == 0)
        return {};
    return writeNote(dirFd, name, owner);
}

Ownership ownershipOf(int dirFd, const std::string& name, const std::string& key) {
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Ownership::Absent : Ownership::NotRegular;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return Ownership::NotRegular;
    const std::optional<FileOwner> owner = readOwner(dirFd, name);
    if (!owner)
        return Ownership::Unmarked;
    return owner->key == key ? Ownership::Mine : Ownership::Other;
}

Ownership ownershipOf(const std::string& path, const std::string& key) {
    const std::size_t slash = path.rfind('/');
    // Example: "a/b" gives folder "a" and name "b", "/b" gives "/" and "b", "b" gives "." and "b".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const Descriptor dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return errno == ENOENT ? Ownership::Absent : Ownership::NotRegular;
    return ownershipOf(dir.get(), slash == std::string::npos ? path : path.substr(slash + 1), key);
}

void setOwnerAttributesUsable(bool usable) {
    attributesUsable.store(usable);
}

} // namespace storage
