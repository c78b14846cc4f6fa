// Whole-file reads and writes, folder creation and the program folder. Paths are texts (code page 936
// extended losslessly by GB18030) with '/' separators, converted to UTF-8 at the system call.
#pragma once

#include "base/bytes.h"
#include "base/result.h"
#include "storage/atomic_file.h"

namespace storage {

// The whole content of a regular file. A failure says why: an empty path or a missing file
// (Write with ENOENT), something that is no regular file (SpecialFile, or EISDIR for a folder), or what
// the system said of the open or a read.
Result<Bytes> readWholeFile(const Text& path);

// Replaces the file's content with the bytes through an AtomicFile, so the file is complete or, on
// failure, untouched; the failure is a Write with the system's error number. Only a regular file or
// a new name is written: a device, pipe or socket there is refused as SpecialFile (/dev/full as a
// full disk, ENOSPC), a folder as EISDIR.
Result<void> writeWholeFile(const Text& path, std::string_view bytes);

// Creates one folder level. Fails with what the system said when it cannot be made, EEXIST when
// something is there already.
Result<void> createFolder(const Text& path);

// The same two below a root (the Music folder): path must lie below root, and no level between them
// is reached through a symbolic link that leads out of root. createFolderBelow makes every missing
// level and succeeds when the folder is there; writeWholeFileBelow writes as writeWholeFile does, into
// a folder that exists. Without an owner, a link in the file's own place is replaced, never written
// through; with one, it is kept and the write fails as NotAFile. A level that leads out of root fails
// as OutsideFolder, anything else as Write.
Result<void> createFolderBelow(const Text& root, const Text& path);
// With rules, the file is committed under them (AtomicFile::commit): an owner's mark, and no file of
// another owner replaced.
Result<void> writeWholeFileBelow(const Text& root, const Text& path, std::string_view bytes,
                                 const CommitRules& rules = {});
// Marks the file or folder at path (below root, as above) as the owner's when nobody marked it;
// fails as Taken when another owner did, NotAFile for a link or a special file.
Result<void> markOwnerBelow(const Text& root, const Text& path, const FileOwner& owner);

// Removes the folder when it is empty; anything in it keeps it.
void removeEmptyFolder(const Text& path);
// True when anything (file, folder, link) exists at the path.
bool pathExists(const Text& path);

// True when a regular file exists at the path.
bool isFile(const Text& path);

// The size in bytes of the regular file at the path (links followed). Fails as a Read with the
// system's errno when there is nothing to look at (ENOENT for a missing file), as NotAFile for a folder
// and as SpecialFile for a device, a pipe or a socket.
Result<long long> regularFileSize(const Text& path);

// Removes a file; fails with what the system said (ENOENT when there was none).
Result<void> removeFile(const Text& path);

// The folder that holds the program the user started, without a trailing separator; every character
// of its name kept. For a window program (see window_program.h) that is its launcher's folder, where
// the program's own files are placed from.
Text programFolder();
// The folder that holds this process's executable.
Text ownFolder();
// Makes programFolder() answer the given folder from now on; called before any thread starts.
void setProgramFolder(const Text& folder);

// A path text converted to the UTF-8 bytes the file system stores, and back.
std::string toNativePath(const Text& path);
Text fromNativePath(const std::string& path);

} // namespace storage
