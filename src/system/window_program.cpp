/*
 * Finds a window program beside the launcher or else in the installed layout, then replaces the
 * process with it. On the window side, it points the program folder back at the launcher's folder.
 */
#include "system/window_program.h"

#include "storage/files.h"
#include "system/install_layout.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace sys {

namespace {

bool isProgram(const Text& path) {
    return ::access(storage::toNativePath(path).c_str(), X_OK) == 0;
}

} // namespace

std::string startWindowProgram(const Text& launcherFolder, std::string_view name, char** argv) {
    const Text beside = launcherFolder + "/" + Text(name);
    // An executable beside the launcher is preferred, so a build tree with both in one folder runs
    // its own window program rather than any installed copy.
    const Text path = isProgram(beside) ? beside : installedWindowFolder(launcherFolder) + "/" + Text(name);
    const std::string native = storage::toNativePath(path);
    ::execv(native.c_str(), argv);
    // execv returns only on failure, so errno still holds its reason here.
    return "cannot start " + native + ": " + std::strerror(errno);
}

void useLauncherFolder(std::string_view launcherName) {
    const Text own = storage::ownFolder();
    // Without a known own folder, the program folder is left as it was.
    if (own.empty())
        return;
    // Beside it in a build tree (or wherever both were put in one folder), else the installed layout.
    if (isProgram(own + "/" + Text(launcherName)))
        storage::setProgramFolder(own);
    else
        storage::setProgramFolder(
            storage::fromNativePath(std::filesystem::path(storage::toNativePath(installedLauncherFolder(own)))
                                        .lexically_normal()
                                        .string()));
}

} // namespace sys
