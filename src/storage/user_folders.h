// Where a program keeps the files it makes: in its own folder when that folder is a portable one it
// may write, otherwise in the user's folder of the matching kind (the XDG user directories).
#pragma once

#include "base/bytes.h"

namespace storage {

enum class UserFolderKind { Music, Documents };

// The user's folder of that kind as the desktop names it (user-dirs.dirs under XDG_CONFIG_HOME or
// ~/.config), else ~/Music or ~/Documents; empty when no home folder is known.
Text userFolder(UserFolderKind kind);

// The user's settings folder: XDG_CONFIG_HOME when it is absolute, else ~/.config; empty when no home
// folder is known.
Text userConfigFolder();

// True when the program folder may hold the program's own files: this process can write it and it
// is not the bin folder of an installed tree (a "bin" beside a "share"), where files do not belong
// even for a user or root who could write there.
bool keepsOwnFiles(const Text& programFolder);

// The folder for a program's own files: programFolder/besideProgram (programFolder itself when empty)
// when keepsOwnFiles or no home folder is known, else the user's folder of that kind, created when
// missing, followed by /inUserFolder when given.
Text ownFilesFolder(const Text& programFolder, const Text& besideProgram, UserFolderKind kind,
                    const Text& inUserFolder);

} // namespace storage
