#include "storage/files.h"

#include "fixtures/temp_folder.h"
#include "text/codepages.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(folder_.path().empty()); }
    TempFolder folder_;
    fs::path dir_ = folder_.path();
    Text base_ = gbkFromUtf8(folder_.path());
};

TEST_F(FilesTest, WritesAndReadsWholeFilesUnderGbkNames) {
    const Text path = base_ + "/" + gbkFromUtf8("歌词链接.txt");
    const std::string bytes("a\0b\r\n", 5);
    ASSERT_TRUE(platform::writeWholeFile(path, bytes));
    EXPECT_TRUE(fs::exists(dir_ / "歌词链接.txt")); // stored under its UTF-8 name
    EXPECT_EQ(platform::readWholeFile(path), bytes);
    ASSERT_TRUE(platform::writeWholeFile(path, "x"));
    EXPECT_EQ(platform::readWholeFile(path), "x");                                       // replaced whole
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1); // no temporary left
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    // What cannot be read says why; a pipe returns at once, with no writer needed.
    const struct {
        Text path;
        platform::Failure failure;
    } refused[] = {
        {base_ + "/missing", platform::writeFailure(ENOENT)},
        {"", platform::writeFailure(ENOENT)},
        {base_, platform::writeFailure(EISDIR)},
        {base_ + "/pipe", platform::failureOf(platform::Reason::SpecialFile)},
    };
    for (const auto& c : refused) {
        const platform::Result<Bytes> read = platform::readWholeFile(c.path);
        ASSERT_FALSE(read.has_value()) << c.path;
        EXPECT_EQ(read.error(), c.failure) << c.path;
    }
}

// Only a regular file or a new name is written: a device, a pipe or a folder at the path is refused
// with its reason and left as it was (as root too, where a rename would have replaced the device).
TEST_F(FilesTest, TargetsThatAreNoRegularFileAreRefusedAndKept) {
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    fs::create_directory(dir_ / "folder");
    const struct {
        Text path;
        platform::Reason reason;
        int errorNumber;
    } cases[] = {
        {"/dev/full", platform::Reason::Write, ENOSPC}, // what it stands for: a full disk
        {"/dev/null", platform::Reason::SpecialFile, 0},
        {base_ + "/pipe", platform::Reason::SpecialFile, 0},
        {base_ + "/folder", platform::Reason::Write, EISDIR},
    };
    for (const auto& c : cases) {
        const fs::file_type before = fs::symlink_status(c.path).type();
        const platform::Result<void> written = platform::writeWholeFile(c.path, "x");
        ASSERT_FALSE(written) << c.path;
        EXPECT_EQ(written.error().reason, c.reason) << c.path;
        EXPECT_EQ(written.error().errorNumber, c.errorNumber) << c.path;
        EXPECT_EQ(fs::symlink_status(c.path).type(), before) << c.path;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2); // no temporary left

    // The same below a root (a song's lyrics in the Music folder).
    const platform::Result<void> below = platform::writeWholeFileBelow(base_, base_ + "/pipe", "x");
    ASSERT_FALSE(below);
    EXPECT_EQ(below.error().reason, platform::Reason::SpecialFile);
    EXPECT_EQ(fs::symlink_status(dir_ / "pipe").type(), fs::file_type::fifo);
}

// A failed write says what the system said, so the user reads why.
TEST_F(FilesTest, FailedWritesLeaveNothingBehindAndSayWhy) {
    const struct {
        Text path;
        int errorNumber;
    } cases[] = {
        {"", ENOENT},
        {base_ + "/no/such/folder.txt", ENOENT},
        {base_ + "/" + std::string(256, 'n'), ENAMETOOLONG},
    };
    for (const auto& c : cases) {
        const platform::Result<void> written = platform::writeWholeFile(c.path, "x");
        ASSERT_FALSE(written) << c.path;
        EXPECT_EQ(written.error().reason, platform::Reason::Write) << c.path;
        EXPECT_EQ(written.error().errorNumber, c.errorNumber) << c.path;
    }
    if (::geteuid() != 0) { // root writes into read-only folders anyway
        fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
        const platform::Result<void> written = platform::writeWholeFile(base_ + "/f.txt", "x");
        EXPECT_EQ(written ? 0 : written.error().errorNumber, EACCES);
        fs::permissions(dir_, fs::perms::owner_all);
    }
    EXPECT_TRUE(fs::is_empty(dir_));
    // A name as long as names get still writes: the temporary name does not grow it.
    const Text longName = base_ + "/" + std::string(255, 'n');
    EXPECT_TRUE(platform::writeWholeFile(longName, "x"));
}

TEST_F(FilesTest, FoldersAndExistence) {
    const Text music = base_ + "/Music";
    EXPECT_FALSE(platform::pathExists(music));
    EXPECT_TRUE(platform::createFolder(music));
    EXPECT_EQ(platform::createFolder(music).error(), platform::writeFailure(EEXIST));
    EXPECT_TRUE(platform::pathExists(music));
    EXPECT_FALSE(platform::isFile(music));
    EXPECT_EQ(platform::createFolder(base_ + "/a/b").error(), platform::writeFailure(ENOENT));
    EXPECT_TRUE(platform::writeWholeFile(music + "/x", "x"));
    EXPECT_TRUE(platform::removeFile(music + "/x"));
    EXPECT_EQ(platform::removeFile(music + "/x").error(), platform::writeFailure(ENOENT));
    EXPECT_FALSE(platform::programFolder().empty());
    EXPECT_NE(platform::programFolder().back(), '/');
}

// A program folder named in any script: the program finds itself there and makes its Music folder.
TEST_F(FilesTest, ProgramFolderNamedInKoreanAndEmoji) {
    const fs::path folder = dir_ / "음악 프로그램 🎵 𠮷";
    fs::create_directory(folder);
    const fs::path probe = folder / "program_folder_probe";
    fs::copy_file(fs::read_symlink("/proc/self/exe").parent_path() / "program_folder_probe", probe);
    const std::string command = "'" + probe.string() + "'";
    FILE* output = ::popen(command.c_str(), "r");
    ASSERT_NE(output, nullptr);
    char line[4096] = {};
    const bool read = std::fgets(line, sizeof line, output) != nullptr;
    const int status = ::pclose(output);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(line), folder.string() + "\n");
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(fs::is_regular_file(folder / "Music" / "probe.txt"));
}

} // namespace
