// How every file of the programs is put in place: the bytes go to a file beside the target, which
// only a complete, flushed write moves over the target. The target is whole or untouched.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Files are created with mode 0666 less the umask, like any file a user's program writes, and
// flushed to the disk (fsync) before they replace their target.
class AtomicFile {
  public:
    // A new, empty file for the target: unnamed while it is written (a hidden temporary name where
    // the file system cannot hold unnamed files), so nothing of it outlives the process unless it
    // is committed. Paths are the UTF-8 paths of the file system.
    static AtomicFile fresh(const std::string& target);
    // The target's visible partial file "<target>.part", which stays across runs so that a download
    // can continue where it stopped. It is held under an exclusive lock while this object lives, so
    // two writers never share it: while another one (thread or process) holds it, this waits.
    static AtomicFile partial(const std::string& target);

    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&& other) noexcept;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    // A fresh file that was not committed is gone; a partial file stays unless discarded.
    ~AtomicFile();

    bool isOpen() const { return fd_ >= 0; }
    bool isPartial() const { return partial_; }

    long long size() const; // bytes in the file now; -1 when it cannot be told
    bool truncate();        // empties the file; further writes start at its beginning
    bool write(std::string_view bytes);

    // A short note kept with a partial file (what a download needs to continue it); empty when none.
    std::string note() const;
    bool setNote(const std::string& note);

    // Flushes the bytes and moves the file over the target. False on any failure; the target is then
    // untouched and the file is discarded.
    bool commit();
    // Removes the file now.
    void discard();

  private:
    AtomicFile() = default;
    void close();

    int fd_ = -1;
    std::string target_;
    std::string name_; // the partial or temporary file's name; empty for an unnamed file
    bool partial_ = false;
};

} // namespace platform
