#include "common/shell_open.h"

#include "storage/files.h"

#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

std::mutex openerMutex;
std::function<void(const Text&)> customOpener;

void openWithDesktop(const Text& target) {
    std::string native = storage::toNativePath(target);
    std::string program = "xdg-open";
    char* argv[] = {program.data(), native.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        return;
    }
    // Reap the helper process without making the caller wait for the desktop.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
}

} // namespace

void openInShell(const Text& target) {
    std::function<void(const Text&)> opener;
    {
        std::lock_guard lock(openerMutex);
        opener = customOpener;
    }
    try {
        if (opener) {
            opener(target);
        } else {
            openWithDesktop(target);
        }
    } catch (...) {
        // Opening is a courtesy to the user; a failure changes nothing in the program.
    }
}

void setShellOpener(std::function<void(const Text&)> opener) {
    std::lock_guard lock(openerMutex);
    customOpener = std::move(opener);
}
