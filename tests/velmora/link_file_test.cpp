#include "fixtures/memory_task_list.h"
#include "fixtures/temp_folder.h"
#include "velmora/link_file.h"
#include "velmora/thread_count.h"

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

using Rows = std::vector<std::pair<Text, Text>>; // ID, Link

Rows importedRows(const Text& path) {
    MemoryTaskList list;
    importLinkFile(list, path);
    Rows rows;
    for (const auto& row : list.rows())
        rows.emplace_back(row[static_cast<int>(Column::Id)], row[static_cast<int>(Column::Link)]);
    return rows;
}

TEST(ImportLinkFile, OneRowPerLineWhateverEndsIt) {
    TempFolder folder;
    const struct {
        std::string content;
        Rows rows;
    } cases[] = {
        {"a\r\nb\r\n", {{"1", "a"}, {"2", "b"}}},
        {"a\r\n\r\nb", {{"1", "a"}, {"2", ""}, {"3", "b"}}},
        {"a\nb\n", {{"1", "a"}, {"2", "b"}}},
        {"a\rb\r", {{"1", "a"}, {"2", "b"}}},
        {"a\r\n\nb\rc\n\rd", {{"1", "a"}, {"2", ""}, {"3", "b"}, {"4", "c"}, {"5", ""}, {"6", "d"}}},
        {"\xEF\xBB\xBF"
         "a\r\nb",
         {{"1", "a"}, {"2", "b"}}},
        {"a\r\n\xEF\xBB\xBF", {{"1", "a"}, {"2", "\xEF\xBB\xBF"}}},
        {"", {}},
        {std::string("\0a\r\nb", 5), {}},
        {std::string("a\r\nb\0c\r\nd", 9), {{"1", "a"}, {"2", "b"}}},
        {"\xd6\xd0\r\n\xce\xc4", {{"1", "\xd6\xd0"}, {"2", "\xce\xc4"}}},
    };
    for (const auto& c : cases) {
        folder.write("links.txt", c.content);
        EXPECT_EQ(importedRows(folder.file("links.txt")), c.rows) << c.content;
    }
}

TEST(ImportLinkFile, UnreadablePathsAddNothingAndTheListIsNotCleared) {
    TempFolder folder;
    EXPECT_TRUE(importedRows("").empty());
    EXPECT_TRUE(importedRows(folder.file("missing.txt")).empty());
    EXPECT_TRUE(importedRows(folder.path()).empty()); // a folder

    folder.write("links.txt", "x\r\n");
    MemoryTaskList list;
    list.appendRow("9", "kept");
    importLinkFile(list, folder.file("links.txt"));
    ASSERT_EQ(list.rowCount(), 2);
    EXPECT_EQ(list.cell(0, Column::Link), "kept");
    EXPECT_EQ(list.cell(1, Column::Id), "1");
}

// A huge file chosen or dropped by mistake would stall the window and fill the memory; up to the limit
// a file imports as always. (Sparse files of zeros: the test costs no disk.)
TEST(ImportLinkFile, AFileOverTheLimitAddsNothing) {
    TempFolder folder;
    const struct {
        long long size;
        bool imported;
    } cases[] = {{kLinkFileLimitBytes, true}, {kLinkFileLimitBytes + 1, false}, {8LL << 30, false}};
    for (const auto& c : cases) {
        folder.write("links.txt", "http://h/song/1\r\n");
        ASSERT_EQ(::truncate(folder.file("links.txt").c_str(), c.size), 0);
        EXPECT_EQ(isOversizedLinkFile(folder.file("links.txt")), !c.imported) << c.size;
        EXPECT_EQ(importedRows(folder.file("links.txt")).size(), c.imported ? 1u : 0u)
            << c.size; // the zeros end the text
    }
}

// A named pipe dropped on the list or chosen in the dialog would keep the window waiting for a writer.
TEST(ImportLinkFile, ANamedPipeAddsNothingAndDoesNotWait) {
    TempFolder folder;
    const std::string pipe = folder.file("links.txt");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    auto imported = std::async(std::launch::async, [&pipe] { return importedRows(pipe); });
    const bool returned = imported.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!returned) {
        // Let the waiting open go on, so that the test can end.
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    EXPECT_TRUE(returned);
    EXPECT_TRUE(imported.get().empty());
}

TEST(ImportLinkFile, DroppedFilesGiveOnePathOrEveryPathWithCrLf) {
    EXPECT_EQ(droppedFilesText({"/a/links.txt"}), "/a/links.txt");
    EXPECT_EQ(droppedFilesText({"/a/1.txt", "/b/2.txt"}), "/a/1.txt\r\n/b/2.txt\r\n");
    // Several paths make one text that names no file: the list stays empty.
    TempFolder folder;
    folder.write("1.txt", "a\r\n");
    folder.write("2.txt", "b\r\n");
    EXPECT_TRUE(importedRows(droppedFilesText({folder.file("1.txt"), folder.file("2.txt")})).empty());
    EXPECT_EQ(importedRows(droppedFilesText({folder.file("1.txt")})).size(), 1u);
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
