#include "fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// Closing the window while a worker is stuck in a transfer ends the whole process promptly.
TEST(VelmoraProgram, ClosingTheWindowEndsTheProcessWithATransferInFlight) {
    TempFolder folder;
    const std::string probe =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "velmora_close_probe";
    char* argv[] = {const_cast<char*>(probe.c_str()), const_cast<char*>(folder.path().c_str()), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, probe.c_str(), nullptr, nullptr, argv, environ), 0) << probe;

    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            FAIL() << "the program did not end after its window was closed";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The transfer never completed: no audio file under its own name, and nothing hidden stays behind;
    // what arrived waits in the visible partial file for the next download of the song.
    EXPECT_FALSE(std::filesystem::exists(folder.file("Music/held/held.flac")));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.file("Music"))) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(".velmora-catalogue.sqlite")) { // the Music folder's catalogue
            EXPECT_NE(name.front(), '.') << entry.path();
        }
    }
    EXPECT_TRUE(std::filesystem::exists(folder.file("Music/held/held.flac.part")));
}

} // namespace
