// Who a file or folder belongs to, kept with the file itself: an extended attribute, or, where the
// file system holds none, a note in a hidden ".velmora-owners" folder beside it. An index kept
// elsewhere (Velmora's catalogue) is only an index of these: losing it never lets one owner's files
// be taken for another's.
#pragma once

#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace storage {

// The attribute a marked file or folder carries.
inline constexpr const char* kOwnerAttribute = "user.velmora.owner";
// The hidden folder of notes where the file system cannot hold the attribute.
inline constexpr const char* kOwnerNotesFolder = ".velmora-owners";

struct FileOwner {
    std::string key;     // who: compared byte for byte (Velmora: a song number); never empty in a mark
    std::string address; // where it came from, for people reading the mark

    bool empty() const { return key.empty(); }
    // "<key>\n<address>": the key cannot hold a line feed, the address may hold anything.
    std::string text() const;
    static std::optional<FileOwner> parse(std::string_view text);
};

// What stands at a name, as seen by the owner with the given key.
enum class Ownership {
    Absent,     // nothing
    Mine,       // a file or folder marked with this key
    Unmarked,   // a file or folder nobody marked (from before marks, or copied without them)
    Other,      // marked with another key
    NotRegular, // a link, a pipe, a device or a socket: never taken over
};

// The mark of the entry name in the folder open as dirFd (any descriptor of it, O_PATH too); nullopt
// when it carries none. Symbolic links are not followed.
std::optional<FileOwner> readOwner(int dirFd, const std::string& name);
// Marks the open file or folder fd, which is, or is about to be, the entry name in the folder dirFd.
// Fails as a Write with the errno of the note's write when neither the attribute nor a note could be
// written, and as Internal for an owner that cannot be a mark (empty, or a key with a line break).
Result<void> markOwner(int fd, int dirFd, const std::string& name, const FileOwner& owner);
// Where the entry name in dirFd stands for the key. Folders count as Mine, Unmarked or Other like
// files.
Ownership ownershipOf(int dirFd, const std::string& name, const std::string& key);
// The same for a UTF-8 path.
Ownership ownershipOf(const std::string& path, const std::string& key);

// Tests: behave as a file system without user attributes, so the notes are used.
void setOwnerAttributesUsable(bool usable);

} // namespace storage
