// The user-dirs.dirs file is read the way xdg-user-dir reads it (a shell assignment per folder, its
// value absolute or starting with $HOME), without starting a shell for it.
#include "storage/user_folders.h"

#include "storage/files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace storage {
namespace {

namespace fs = std::filesystem;

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return home;
    if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return std::string();
}

// The value of NAME="..." in user-dirs.dirs, with $HOME expanded; empty when unset or not a path.
fs::path configFolder(const std::string& home) {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    return configHome != nullptr && configHome[0] == '/' ? fs::path(configHome) : fs::path(home) / ".config";
}

std::string userDirsEntry(const std::string& home, const std::string& name) {
    std::ifstream file(configFolder(home) / "user-dirs.dirs");
    std::string found;
    for (std::string line; std::getline(file, line);) {
        if (line.rfind(name + "=", 0) != 0)
            continue;
        std::string value = line.substr(name.size() + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value == "$HOME" || value.rfind("$HOME/", 0) == 0)
            value = home + value.substr(5);
        // The last assignment wins, as when the shell reads the file.
        found = !value.empty() && value.front() == '/' ? value : std::string();
    }
    return found;
}

} // namespace

Text userFolder(UserFolderKind kind) {
    const std::string home = homeFolder();
    if (home.empty())
        return Text();
    const bool music = kind == UserFolderKind::Music;
    std::string folder = userDirsEntry(home, music ? "XDG_MUSIC_DIR" : "XDG_DOCUMENTS_DIR");
    if (folder.empty())
        folder = home + (music ? "/Music" : "/Documents");
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return fromNativePath(folder);
}

Text userConfigFolder() {
    const std::string home = homeFolder();
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (home.empty() && (configHome == nullptr || configHome[0] != '/'))
        return Text();
    return fromNativePath(configFolder(home).string());
}

bool keepsOwnFiles(const Text& programFolder) {
    if (programFolder.empty())
        return false;
    const std::string native = toNativePath(programFolder);
    if (::access(native.c_str(), W_OK) != 0)
        return false;
    const fs::path folder(native);
    std::error_code error;
    return !(folder.filename() == "bin" && fs::is_directory(folder.parent_path() / "share", error));
}

Text ownFilesFolder(const Text& programFolder, const Text& besideProgram, UserFolderKind kind,
                    const Text& inUserFolder) {
    const Text beside = besideProgram.empty() ? programFolder : programFolder + "/" + besideProgram;
    const Text base = keepsOwnFiles(programFolder) ? Text() : userFolder(kind);
    // Without a home folder the program folder stays, where a write fails and says so.
    if (base.empty())
        return beside;
    // The program itself creates only the last level of its folder.
    std::error_code error;
    fs::create_directories(toNativePath(base), error);
    return inUserFolder.empty() ? base : base + "/" + inUserFolder;
}

} // namespace storage
