// How every file of the programs is put in place: the bytes go to a file beside the target, which
// only a complete, flushed write moves over the target. The target is whole or untouched.
#pragma once

#include "base/failure.h"
#include "base/result.h"
#include "storage/disk_flusher.h"
#include "storage/file_owner.h"
#include "storage/write_behind.h"

#include <memory>
#include <stop_token>

#include <string>
#include <string_view>

namespace storage {

// Why a folder below a root could not be opened.
enum class FolderRefusal {
    None,
    Invalid,     // a path that is not below the root, or has a ".." level
    Missing,     // a level does not exist (and was not to be made, or could not be)
    NotFolder,   // a level is a file
    OutsideRoot, // a level is a symbolic link that leads out of the root
    Denied,      // no permission, or another error of the file system
};

// The failure a refusal stands for: OutsideRoot is OutsideFolder, the rest a Write, with errorNumber
// (the errno seen with the refusal) where the refusal itself does not say more.
Failure failureOf(FolderRefusal refusal, int errorNumber);

// A folder held open, so that what is made in it stays in it whatever is renamed or linked meanwhile.
// Paths are the UTF-8 paths of the file system.
class FolderHandle {
  public:
    // The folder at path, symbolic links followed.
    static FolderHandle open(const std::string& path);
    // The folder at relative below root (empty: root itself), one level at a time, made when missing
    // if create is set.
    // A level may be a symbolic link only when the folder it leads to lies below root too.
    static FolderHandle openBelow(const std::string& root, const std::string& relative, bool create,
                                  FolderRefusal* refusal = nullptr);

    FolderHandle(FolderHandle&& other) noexcept;
    FolderHandle& operator=(FolderHandle&& other) noexcept;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    ~FolderHandle();

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // The system's error number of a failed open; 0 for a folder that is open.
    int error() const { return error_; }

  private:
    FolderHandle() = default;
    int fd_ = -1;
    int error_ = 0;
};

// What a commit may replace, and the owner's mark the file carries from the moment it has its name.
struct CommitRules {
    // Marks the file before it takes its name. Empty: no mark, and any regular file at the target is
    // replaced (files that belong to nobody in particular: link files, settings).
    FileOwner owner;
    // An unmarked file at the target is the owner's (its index says so) and may be replaced. Otherwise
    // an unmarked file is replaced only by the same bytes, which then become the owner's.
    bool unmarkedIsOwners = false;
};

// What a partial file's name adds to its target's: "<target>.part".
inline constexpr const char* kPartialSuffix = ".part";

// Files are created with mode 0666 less the umask, like any file a user's program writes, and
// flushed to the disk (fsync) before they replace their target. Once a file has grown past a few MiB
// its bytes are written and handed to the disk as they come, and flushed every few dozen MiB, on
// threads of the file's own, so the flush before the target is replaced is short.
class AtomicFile {
  public:
    // A new, empty file for the target: unnamed while it is written (a hidden temporary name
    // ".vk-<pid>-<random>" where the file system cannot hold unnamed files, and for the moment a
    // commit takes), so nothing of it outlives the process unless it is committed or the process is
    // killed; removeStaleTemporaries() clears what a killed process left.
    static AtomicFile fresh(const std::string& target);
    static AtomicFile fresh(const FolderHandle& folder, const std::string& name);
    // The target's visible partial file "<target>.part", which stays across runs so that a download
    // can continue where it stopped. It is held under an exclusive lock while this object lives, so
    // two writers never share it: while another one (thread or process) holds it, this waits, until
    // the stop is asked for (then it is not open and error() is ECANCELED). A symbolic link in its
    // place is not opened.
    static AtomicFile partial(const std::string& target, std::stop_token stop = {});
    static AtomicFile partial(const FolderHandle& folder, const std::string& name, std::stop_token stop = {});
    // A new, empty, unnamed file beside this one, for work that rewrites it whole: gone with the
    // object, never committed. Not open when no file could be made.
    AtomicFile scratch() const;

    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&& other) noexcept;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    // A fresh file that was not committed is gone; a partial file stays unless discarded.
    ~AtomicFile();

    bool isOpen() const { return fd_ >= 0; }
    bool isPartial() const { return partial_; }
    // The system's error number of the last call that failed here (opening included); 0 when none did.
    int error() const { return error_; }

    long long size() const; // bytes in the file now; -1 when it cannot be told
    // Each operation that changes the file says why it could not (a Write with the system's errno,
    // also kept as error()).
    Result<void> truncate(); // empties the file; further writes start at its beginning
    Result<void> write(std::string_view bytes);
    // Up to length bytes of the file from offset, fewer at its end; a read error fails as a Read with
    // its errno.
    Result<std::string> readAt(long long offset, std::size_t length) const;
    // The same into a buffer: the count read (short at the file's end), -1 on a read error.
    long long readInto(long long offset, char* buffer, std::size_t length) const;
    // Overwrites the bytes from offset, which are already written (a header rewritten in place);
    // write() goes on where it was.
    Result<void> writeAt(long long offset, std::string_view bytes);

    // A short note kept with a partial file (what a download needs to continue it); empty when none.
    std::string note() const;
    Result<void> setNote(const std::string& note);

    // Flushes the bytes and moves the file over the target; a partial file's note is removed first. On a
    // failure (a Write with the system's errno) the target is untouched and the file, a partial one
    // too, is removed.
    Result<void> commit();
    // The same under the rules: with an owner, the target is never a file of another owner, an unmarked
    // file with other bytes (both fail as Taken), or anything but a regular file (NotAFile). The failure
    // carries errno as a Write when the system refused.
    Result<void> commit(const CommitRules& rules);
    // Removes the file now.
    void discard();

  private:
    AtomicFile() = default;
    // A file of no content yet for the target name in the folder (its own descriptor of the folder);
    // not open, with no folder, when the name is no single name or the folder is not open.
    static AtomicFile inFolder(const FolderHandle& folder, const std::string& name);
    void close();
    void openUnnamed(); // fd_ and name_ for a new file in dir_
    void startWriteBack();
    void askForFlush();
    // Bytes staged for the writing thread are part of the file: whatever reads the file, or changes it
    // elsewhere than at its end, writes them out first. False with errno when that write failed.
    bool settle() const;
    // Ends the flushes under way. False with errno when one of them failed: the system reports a
    // failed write-back to one flush only, and the fsync of a commit would not see it again.
    bool endFlushes();
    bool sameBytesAsTarget() const;
    Failure failedWith(int errorNumber); // keeps errno as error() and says it as a Write
    // Moves the file over the target (or, with noReplace, only where there is none).
    bool place(bool noReplace);

    int dir_ = -1; // the target's folder
    int fd_ = -1;
    std::string target_; // the target's name in its folder
    std::string name_;   // the partial or temporary file's name; empty for an unnamed file
    bool partial_ = false;
    long long position_ = 0;               // where the next write lands
    long long writtenBack_ = 0;            // bytes before this offset were handed to the disk
    long long flushAskedAt_ = 0;           // where the file ended when a flush was last asked for
    std::unique_ptr<WriteBehind> behind_;  // the writing thread, once the file grows large
    bool behindTried_ = false;             // behind_ was asked for since the file was last emptied
    std::unique_ptr<DiskFlusher> flusher_; // started once the file grows large; ended before the file closes
    int error_ = 0;
};

// Removes the hidden temporaries in the folder (a UTF-8 path) that a process killed in the middle of
// a commit left: those named after a process that no longer runs. Returns how many went.
int removeStaleTemporaries(const std::string& folder);

} // namespace storage
