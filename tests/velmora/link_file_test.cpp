#include "fixtures/temp_folder.h"
#include "text/codepages.h"
#include "velmora/engine/link_file.h"
#include "velmora/engine/thread_count.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Rows = std::vector<std::pair<int, Text>>; // line number (the ID), link

Rows rowsOf(const LinkFileRead& read) {
    Rows rows;
    for (const LinkLine& line : read.lines)
        rows.emplace_back(line.number, line.link);
    return rows;
}

TEST(ReadLinkFile, OneRowPerAddressLineWhateverEndsIt) {
    TempFolder folder;
    const struct {
        std::string content;
        Rows rows;
    } cases[] = {
        {"h://a\r\nh://b\r\n", {{1, "h://a"}, {2, "h://b"}}},
        // A blank line is no song: it gives no row, and the rows keep the numbers of their lines.
        {"h://a\r\n\r\nh://b", {{1, "h://a"}, {3, "h://b"}}},
        {"h://a\r\n  \t\r\nh://b\n\n\n", {{1, "h://a"}, {3, "h://b"}}},
        {"h://a\nh://b\n", {{1, "h://a"}, {2, "h://b"}}},
        {"h://a\rh://b\r", {{1, "h://a"}, {2, "h://b"}}},
        {"h://a\r\n\nb\rc\n\rd", {{1, "h://a"}, {3, "b"}, {4, "c"}, {6, "d"}}},
        {"\xEF\xBB\xBF"
         "h://a\r\nh://b",
         {{1, "h://a"}, {2, "h://b"}}},
        {"h://\xd6\xd0\r\n\xce\xc4", {{1, "h://\xd6\xd0"}, {2, "\xce\xc4"}}},
    };
    for (const auto& c : cases) {
        folder.write("links.txt", c.content);
        const LinkFileRead read = readLinkFile(folder.file("links.txt"));
        EXPECT_EQ(read.refusal, LinkFileRefusal::None) << c.content;
        EXPECT_EQ(rowsOf(read), c.rows) << c.content;
    }
}

// A file that cannot be a link file is refused with its reason; the caller keeps its list.
TEST(ReadLinkFile, RefusesWhatIsNoLinkFileAndSaysWhy) {
    TempFolder folder;
    folder.write("nul.txt", std::string("h://a\r\nh://b\0c\r\n", 14));
    folder.write("nul-first.txt", std::string("\0h://a\r\n", 8));
    folder.write("utf16.txt", std::string("\xFF\xFEh\0:\0/\0/\0a\0", 12));
    folder.write("picture.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    folder.write("prose.txt", "no address\r\nhere either\r\n");
    folder.write("empty.txt", "");
    folder.write("blanks.txt", " \t\r\n\r\n");
    folder.write("feeds.txt", std::string(2 << 20, '\n'));
    const std::string pipe = folder.file("pipe.txt");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const struct {
        std::string path;
        LinkFileRefusal refusal;
    } cases[] = {
        {folder.file("nul.txt"), LinkFileRefusal::Binary},
        {folder.file("nul-first.txt"), LinkFileRefusal::Binary},
        {folder.file("utf16.txt"), LinkFileRefusal::Binary},
        {folder.file("picture.png"), LinkFileRefusal::Binary},
        {folder.file("prose.txt"), LinkFileRefusal::NoAddress},
        {folder.file("empty.txt"), LinkFileRefusal::NoAddress},
        {folder.file("blanks.txt"), LinkFileRefusal::NoAddress},
        {folder.file("feeds.txt"), LinkFileRefusal::NoAddress},
        {folder.file("missing.txt"), LinkFileRefusal::NotAFile},
        {folder.path(), LinkFileRefusal::NotAFile},
        {pipe, LinkFileRefusal::NotAFile},
        {"", LinkFileRefusal::NotAFile},
    };
    for (const auto& c : cases) {
        // A pipe must not keep the reader waiting for a writer that never comes.
        auto read = std::async(std::launch::async, [&c] { return readLinkFile(c.path); });
        ASSERT_EQ(read.wait_for(std::chrono::seconds(5)), std::future_status::ready) << c.path;
        const LinkFileRead result = read.get();
        EXPECT_EQ(result.refusal, c.refusal) << c.path;
        EXPECT_TRUE(result.lines.empty()) << c.path;
        EXPECT_NE(linkFileRefusalText(c.refusal, c.path).find(c.path), Text::npos) << c.path;
    }
}

// A file that cannot be read says what the file system said of it, not only that it failed.
TEST(ReadLinkFile, ARefusalSaysWhatTheFileSystemSaid) {
    TempFolder folder;
    const std::string pipe = folder.file("pipe.txt");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* said;
    } cases[] = {
        {folder.file("missing.txt"), "无法读取文件：文件不存在。"},
        {folder.file("missing/below.txt"), "无法读取文件：文件不存在。"},
        {folder.path(), "（是文件夹）"},
        {pipe, "（不是普通文件：设备、命名管道或套接字）"},
    };
    for (const auto& c : cases) {
        const LinkFileRead read = readLinkFile(c.path);
        EXPECT_EQ(read.refusal, LinkFileRefusal::NotAFile) << c.path;
        const Text text = linkFileRefusalText(read.refusal, c.path, read.why);
        EXPECT_NE(text.find(gbkFromUtf8(c.said)), Text::npos) << gb18030ToUtf8(text);
        EXPECT_TRUE(text.ends_with(gbkFromUtf8("当前的任务列表保持不变。"))) << gb18030ToUtf8(text);
    }
}

// A huge file chosen or dropped by mistake is refused before it is read; up to the limit a file reads
// as always. (Sparse files: the test costs no disk.)
TEST(ReadLinkFile, AFileOverTheLimitIsRefusedUnread) {
    TempFolder folder;
    folder.write("links.txt", "http://h/song/1\r\n");
    ASSERT_EQ(::truncate(folder.file("links.txt").c_str(), kLinkFileLimitBytes + 1), 0);
    EXPECT_EQ(readLinkFile(folder.file("links.txt")).refusal, LinkFileRefusal::TooLarge);
    ASSERT_EQ(::truncate(folder.file("links.txt").c_str(), 8LL << 30), 0);
    EXPECT_EQ(readLinkFile(folder.file("links.txt")).refusal, LinkFileRefusal::TooLarge);
}

// Rows cost memory whatever their line's length: the count is bounded too, so short lines cannot
// turn a file within the byte limit into gigabytes of rows. The refusal names both limits.
TEST(ReadLinkFile, AFileWithMoreRowsThanTheLimitIsRefused) {
    TempFolder folder;
    std::string lines;
    lines.reserve(static_cast<std::size_t>(kLinkFileMostRows + 1) * 2 + 20);
    lines += "http://h/song/1\n";
    for (int i = 1; i < kLinkFileMostRows; ++i)
        lines += "x\n";
    folder.write("at-limit.txt", lines);
    EXPECT_EQ(readLinkFile(folder.file("at-limit.txt")).lines.size(),
              static_cast<std::size_t>(kLinkFileMostRows));
    lines += "\n\nx\n"; // blank lines are no rows; one more song is
    folder.write("over-limit.txt", lines);
    const LinkFileRead over = readLinkFile(folder.file("over-limit.txt"));
    EXPECT_EQ(over.refusal, LinkFileRefusal::TooManyRows);
    EXPECT_TRUE(over.lines.empty());
    const Text refusal = linkFileRefusalText(LinkFileRefusal::TooManyRows, "f");
    for (const char* limit : {"100 万", "128 MB"})
        EXPECT_NE(refusal.find(gbkFromUtf8(limit)), Text::npos) << limit;
}

TEST(ReadLinkFile, DroppedFilesGiveOnePathOrEveryPathWithCrLf) {
    EXPECT_EQ(droppedFilesText({"/a/links.txt"}), "/a/links.txt");
    EXPECT_EQ(droppedFilesText({"/a/1.txt", "/b/2.txt"}), "/a/1.txt\r\n/b/2.txt\r\n");
    // Several paths make one text that names no file: nothing is read.
    TempFolder folder;
    folder.write("1.txt", "h://a\r\n");
    folder.write("2.txt", "h://b\r\n");
    EXPECT_EQ(readLinkFile(droppedFilesText({folder.file("1.txt"), folder.file("2.txt")})).refusal,
              LinkFileRefusal::NotAFile);
    EXPECT_EQ(readLinkFile(droppedFilesText({folder.file("1.txt")})).lines.size(), 1u);
}

TEST(ThreadCount, BoxTextIsReadAndTidiedAsA32BitNumber) {
    const struct {
        Text typed;
        int limit;
        Text shown;
    } cases[] = {
        {"4", 4, "4"},
        {"007", 7, "7"},
        {"0", 0, ""},
        {"", 0, ""},
        {"-", 0, ""},
        {"-3", -3, "-3"},
        {"12-5", 12, "12"},
        {"99999999999", 2147483647, "2147483647"},
        {"-99999999999", -2147483647 - 1, "-2147483648"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(threadLimitOf(c.typed), c.limit) << c.typed;
        EXPECT_EQ(normalisedThreadCount(c.typed), c.shown) << c.typed;
    }
}

} // namespace
