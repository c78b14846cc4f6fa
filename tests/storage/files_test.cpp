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
    ASSERT_TRUE(storage::writeWholeFile(path, bytes));
    EXPECT_TRUE(fs::exists(dir_ / "歌词链接.txt")); // stored under its UTF-8 name
    EXPECT_EQ(storage::readWholeFile(path), bytes);
    ASSERT_TRUE(storage::writeWholeFile(path, "x"));
    EXPECT_EQ(storage::readWholeFile(path), "x");                                        // replaced whole
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1); // no temporary left
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    // What cannot be read says why; a pipe returns at once, with no writer needed.
    const struct {
        Text path;
        Failure failure;
    } refused[] = {
        {base_ + "/missing", readFailure(ENOENT)},
        {"", readFailure(ENOENT)},
        {base_, readFailure(EISDIR)},
        {base_ + "/pipe", failureOf(Reason::SpecialFile)},
    };
    for (const auto& c : refused) {
        const Result<Bytes> read = storage::readWholeFile(c.path);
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
        Reason reason;
        int errorNumber;
    } cases[] = {
        {"/dev/full", Reason::Write, ENOSPC}, // what it stands for: a full disk
        {"/dev/null", Reason::SpecialFile, 0},
        {base_ + "/pipe", Reason::SpecialFile, 0},
        {base_ + "/folder", Reason::Write, EISDIR},
    };
    for (const auto& c : cases) {
        const fs::file_type before = fs::symlink_status(c.path).type();
        const Result<void> written = storage::writeWholeFile(c.path, "x");
        ASSERT_FALSE(written) << c.path;
        EXPECT_EQ(written.error().reason, c.reason) << c.path;
        EXPECT_EQ(written.error().errorNumber, c.errorNumber) << c.path;
        EXPECT_EQ(fs::symlink_status(c.path).type(), before) << c.path;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2); // no temporary left

    // The same below a root (a song's lyrics in the Music folder).
    const Result<void> below = storage::writeWholeFileBelow(base_, base_ + "/pipe", "x");
    ASSERT_FALSE(below);
    EXPECT_EQ(below.error().reason, Reason::SpecialFile);
    EXPECT_EQ(fs::symlink_status(dir_ / "pipe").type(), fs::file_type::fifo);
}

// A failed write says what the system said, so the user reads why.
// A size is only a regular file's; anything else says what stands there.
TEST_F(FilesTest, ARegularFilesSizeOrWhatStandsThere) {
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    fs::create_directory(dir_ / "folder");
    std::ofstream(dir_ / "five", std::ios::binary) << "12345";
    EXPECT_EQ(storage::regularFileSize(base_ + "/five"), 5LL);
    const struct {
        Text path;
        Reason reason;
        int errorNumber;
    } cases[] = {
        {base_ + "/missing", Reason::Read, ENOENT},
        {base_ + "/five/below", Reason::Read, ENOTDIR},
        {Text(), Reason::Read, ENOENT},
        {base_ + "/folder", Reason::NotAFile, 0},
        {base_ + "/pipe", Reason::SpecialFile, 0},
        {"/dev/null", Reason::SpecialFile, 0},
    };
    for (const auto& c : cases) {
        const Result<long long> size = storage::regularFileSize(c.path);
        ASSERT_FALSE(size) << c.path;
        EXPECT_EQ(size.error().reason, c.reason) << c.path;
        EXPECT_EQ(size.error().errorNumber, c.errorNumber) << c.path;
    }
}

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
        const Result<void> written = storage::writeWholeFile(c.path, "x");
        ASSERT_FALSE(written) << c.path;
        EXPECT_EQ(written.error().reason, Reason::Write) << c.path;
        EXPECT_EQ(written.error().errorNumber, c.errorNumber) << c.path;
    }
    if (::geteuid() != 0) { // root writes into read-only folders anyway
        fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
        const Result<void> written = storage::writeWholeFile(base_ + "/f.txt", "x");
        EXPECT_EQ(written ? 0 : written.error().errorNumber, EACCES);
        fs::permissions(dir_, fs::perms::owner_all);
    }
    EXPECT_TRUE(fs::is_empty(dir_));
    // A name as long as names get still writes: the temporary name does not grow it.
    const Text longName = base_ + "/" + std::string(255, 'n');
    EXPECT_TRUE(storage::writeWholeFile(longName, "x"));
}

TEST_F(FilesTest, FoldersAndExistence) {
    const Text music = base_ + "/Music";
    EXPECT_FALSE(storage::pathExists(music));
    EXPECT_TRUE(storage::createFolder(music));
    EXPECT_EQ(storage::createFolder(music).error(), writeFailure(EEXIST));
    EXPECT_TRUE(storage::pathExists(music));
    EXPECT_FALSE(storage::isFile(music));
    EXPECT_EQ(storage::createFolder(base_ + "/a/b").error(), writeFailure(ENOENT));
    EXPECT_TRUE(storage::writeWholeFile(music + "/x", "x"));
    EXPECT_TRUE(storage::removeFile(music + "/x"));
    EXPECT_EQ(storage::removeFile(music + "/x").error(), writeFailure(ENOENT));
    EXPECT_FALSE(storage::programFolder().empty());
    EXPECT_NE(storage::programFolder().back(), '/');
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
