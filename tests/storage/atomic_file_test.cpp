#include "storage/atomic_file.h"
#include "storage/files.h"

#include "fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <stop_token>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What a write below a root came to: its reason and errno, (None, 0) when it succeeded.
std::pair<Reason, int> outcome(const Result<void>& result) {
    return result ? std::pair{Reason::None, 0} : std::pair{result.error().reason, result.error().errorNumber};
}

// Song folders and files below the Music folder are never reached through a link that leads out of it.
TEST(FilesBelowARoot, NoLinkLeadsOutOfTheRoot) {
    TempFolder music, elsewhere;
    const std::string root = music.path();
    fs::create_directory(music.file("inside"));
    music.write("a file", "x");
    elsewhere.write("victim.flac", "someone's file");
    fs::create_directory_symlink(elsewhere.path(), music.file("out"));
    fs::create_directory_symlink(music.file("inside"), music.file("alias"));
    fs::create_symlink(elsewhere.file("victim.flac"), music.file("inside/song.flac"));
    // The same outcome for createFolderBelow and for writeWholeFileBelow of path + "/f.lrc".
    const struct {
        std::string path;
        std::pair<Reason, int> outcome;
    } cases[] = {
        {root + "/new/deeper", {Reason::None, 0}},
        {root + "/alias/sub", {Reason::None, 0}},
        {root + "/out", {Reason::OutsideFolder, 0}},
        {root + "/out/sub", {Reason::OutsideFolder, 0}},
        {root + "/a file", {Reason::Write, ENOTDIR}},
        {root + "/inside/../out", {Reason::Write, EINVAL}},
        {elsewhere.path() + "/x", {Reason::Write, EINVAL}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(storage::createFolderBelow(root, c.path)), c.outcome) << c.path;
        EXPECT_EQ(outcome(storage::writeWholeFileBelow(root, c.path + "/f.lrc", "lyrics")), c.outcome)
            << c.path;
    }
    EXPECT_EQ(readFileBytes(music.file("inside/sub/f.lrc")), "lyrics");
    // A link in the file's own place is replaced by the file, and what it led to is left alone.
    EXPECT_TRUE(storage::writeWholeFileBelow(root, root + "/inside/song.flac", "new"));
    EXPECT_FALSE(fs::is_symlink(music.file("inside/song.flac")));
    EXPECT_EQ(readFileBytes(music.file("inside/song.flac")), "new");
    EXPECT_EQ(elsewhere.entries(), std::vector<std::string>{"victim.flac"});
    EXPECT_EQ(readFileBytes(elsewhere.file("victim.flac")), "someone's file");
}

// A process killed between naming its temporary and moving it in place leaves a hidden file; a later
// run removes it, and only it.
TEST(AtomicFile, TemporariesOfProcessesThatAreGoneAreRemoved) {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    TempFolder folder;
    const std::string gone = ".vk-" + std::to_string(child) + "-abc123";
    const std::string mine = ".vk-" + std::to_string(::getpid()) + "-abc123";
    for (const std::string& name : {gone, mine, std::string(".vk-oldstyle1"), std::string("song.flac")})
        folder.write(name, "x");
    EXPECT_EQ(storage::removeStaleTemporaries(folder.path()), 1);
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{mine, ".vk-oldstyle1", "song.flac"}));

    // A committed file leaves nothing hidden behind.
    storage::AtomicFile file = storage::AtomicFile::fresh(folder.file("new.flac"));
    ASSERT_TRUE(file.write("bytes") && file.commit());
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{mine, ".vk-oldstyle1", "new.flac", "song.flac"}));
}

} // namespace

namespace {

// A large file is flushed on a thread of its own while it grows; the file that results is the bytes
// written, in order, whether the writer was moved meanwhile, committed or dropped.
TEST(AtomicFile, ALargeFileFlushedWhileItGrowsIsExactlyItsBytes) {
    TempFolder folder;
    const std::string target = folder.file("big.flac");
    std::string chunk(1 << 20, '\0');
    auto fill = [&chunk](int n) {
        for (std::size_t i = 0; i < chunk.size(); i += 4096)
            chunk[i] = static_cast<char>(n + static_cast<int>(i >> 12));
    };
    std::string expected;
    storage::AtomicFile file = storage::AtomicFile::fresh(target);
    ASSERT_TRUE(file.isOpen());
    for (int n = 0; n < 40; ++n) { // past the first flush
        fill(n);
        ASSERT_TRUE(file.write(chunk));
        expected += chunk;
    }
    storage::AtomicFile moved = std::move(file); // the flush under way goes with it
    for (int n = 40; n < 72; ++n) {
        fill(n);
        ASSERT_TRUE(moved.write(chunk));
        expected += chunk;
    }
    ASSERT_TRUE(moved.commit());
    EXPECT_TRUE(readFileBytes(target) == expected);
    {
        storage::AtomicFile dropped = storage::AtomicFile::fresh(folder.file("dropped.flac"));
        for (int n = 0; n < 40; ++n)
            ASSERT_TRUE(dropped.write(chunk));
    }
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"big.flac"});
}

} // namespace

namespace {

// A commit with an owner marks the file and replaces only what is its owner's: never a file of another
// owner, a file nobody marked with other bytes, a link or a folder.
TEST(AtomicFile, ACommitWithAnOwnerReplacesOnlyItsOwnersFile) {
    const storage::FileOwner mine{"1", "http://x/song/1"};
    const auto commitOver = [&mine](const std::string& target, const std::string& bytes,
                                    bool unmarkedIsOurs) {
        storage::AtomicFile file = storage::AtomicFile::fresh(target);
        EXPECT_TRUE(file.write(bytes));
        return file.commit({mine, unmarkedIsOurs});
    };
    for (const bool attributes : {true, false}) {
        storage::setOwnerAttributesUsable(attributes);
        TempFolder folder;
        const std::string target = folder.file("song.flac");
        ASSERT_TRUE(commitOver(target, "first", false)) << attributes;
        EXPECT_EQ(storage::ownershipOf(target, "1"), storage::Ownership::Mine);
        EXPECT_EQ(storage::ownershipOf(target, "2"), storage::Ownership::Other);
        EXPECT_TRUE(commitOver(target, "second", false)) << attributes;
        EXPECT_EQ(readFileBytes(target), "second");

        const std::string theirs = folder.file("theirs.flac");
        {
            storage::AtomicFile file = storage::AtomicFile::fresh(theirs);
            ASSERT_TRUE(file.write("theirs"));
            ASSERT_TRUE(file.commit({{"2", "http://x/song/2"}, false}));
        }
        const Result<void> taken = commitOver(theirs, "mine", true);
        ASSERT_FALSE(taken) << attributes;
        EXPECT_EQ(taken.error().reason, Reason::Taken);
        EXPECT_EQ(readFileBytes(theirs), "theirs");

        folder.write("unmarked.flac", "old bytes");
        EXPECT_EQ(commitOver(folder.file("unmarked.flac"), "new bytes", false).error().reason, Reason::Taken);
        EXPECT_EQ(readFileBytes(folder.file("unmarked.flac")), "old bytes");
        EXPECT_TRUE(commitOver(folder.file("unmarked.flac"), "old bytes", false)); // the same bytes
        EXPECT_EQ(storage::ownershipOf(folder.file("unmarked.flac"), "1"), storage::Ownership::Mine);
        folder.write("vouched.flac", "old bytes");
        EXPECT_TRUE(commitOver(folder.file("vouched.flac"), "new bytes", true)); // the index says it's ours
        EXPECT_EQ(readFileBytes(folder.file("vouched.flac")), "new bytes");

        folder.write("elsewhere", "kept");
        fs::create_symlink(folder.file("elsewhere"), folder.file("link.flac"));
        EXPECT_EQ(commitOver(folder.file("link.flac"), "x", true).error().reason, Reason::NotAFile);
        EXPECT_TRUE(fs::is_symlink(folder.file("link.flac")));
        EXPECT_EQ(readFileBytes(folder.file("elsewhere")), "kept");
        fs::create_directory(folder.file("dir.flac"));
        EXPECT_EQ(commitOver(folder.file("dir.flac"), "x", true).error().reason, Reason::NotAFile);
        // Nothing was left behind by the refused commits.
        for (const std::string& name : folder.entries())
            EXPECT_NE(name.rfind(".vk-", 0), 0u) << name;
    }
    storage::setOwnerAttributesUsable(true);
}

// The wait for a partial file another program holds ends with a stop.
TEST(AtomicFile, TheWaitForAPartialFileAnotherProgramHoldsEndsWithAStop) {
    TempFolder folder;
    const std::string target = folder.file("song.flac");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        // The other program: holds the partial file for as long as it lives.
        const storage::AtomicFile held = storage::AtomicFile::partial(target);
        const char said = held.isOpen() ? 'y' : 'n';
        if (::write(ready[1], &said, 1) != 1)
            ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(holder, 0);
    char said = 0;
    ASSERT_EQ(::read(ready[0], &said, 1), 1);
    ASSERT_EQ(said, 'y');
    std::stop_source stop;
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.request_stop();
    });
    const storage::AtomicFile waiter = storage::AtomicFile::partial(target, stop.get_token());
    stopper.join();
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_FALSE(waiter.isOpen());
    EXPECT_EQ(waiter.error(), ECANCELED);
    // Once the other program is gone, the file is this one's.
    EXPECT_TRUE(storage::AtomicFile::partial(target).isOpen());
}

} // namespace

namespace {

// Bytes that differ from one offset to the next, so a byte out of place shows.
std::string bytesFrom(long long offset, std::size_t length) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        const auto at = static_cast<unsigned long long>(offset) + i;
        bytes[i] = static_cast<char>((at * 2654435761ull) >> 13);
    }
    return bytes;
}

// Appends the bytes from the file's end up to end, in pieces of odd sizes like a network's.
void growTo(storage::AtomicFile& file, std::string& expected, long long end) {
    std::size_t piece = 1000;
    while (static_cast<long long>(expected.size()) < end) {
        const auto n = std::min<std::size_t>(piece, static_cast<std::size_t>(end) - expected.size());
        const std::string bytes = bytesFrom(static_cast<long long>(expected.size()), n);
        ASSERT_TRUE(file.write(bytes));
        expected += bytes;
        piece = piece * 7 % 262139 + 1;
    }
}

// Once a file has grown large a thread of its own writes its bytes from a ring of blocks: wherever a
// file continues, whatever reads it mid-way, however it ends, it holds exactly its bytes.
TEST(AtomicFile, AFileWrittenBehindHoldsExactlyItsBytes) {
    for (const long long resumedAt : {0ll, 4095ll, (10ll << 20) + 3}) {
        TempFolder folder;
        const std::string target = folder.file("song.flac");
        std::string expected;
        {
            storage::AtomicFile file = storage::AtomicFile::partial(target);
            growTo(file, expected, resumedAt);
        }
        {
            storage::AtomicFile file = storage::AtomicFile::partial(target);
            ASSERT_EQ(file.size(), resumedAt);
            growTo(file, expected, resumedAt + (20 << 20) + 12345);
            // Read mid-way, the bytes still on their way to the disk are there.
            EXPECT_TRUE(file.readAt(static_cast<long long>(expected.size()) - 5000, 5000) ==
                        expected.substr(expected.size() - 5000))
                << resumedAt;
            EXPECT_EQ(file.size(), static_cast<long long>(expected.size())) << resumedAt;
            growTo(file, expected, static_cast<long long>(expected.size()) + (3 << 20) + 7);
        } // stopped: the partial file keeps every byte it was given
        EXPECT_TRUE(readFileBytes(target + ".part") == expected) << resumedAt;
        storage::AtomicFile file = storage::AtomicFile::partial(target);
        growTo(file, expected, static_cast<long long>(expected.size()) + (9 << 20));
        ASSERT_TRUE(file.commit());
        EXPECT_TRUE(readFileBytes(target) == expected) << resumedAt;
    }
}

// Many large files at once (more than have writing threads together), one of them emptied half-way:
// each ends as its own bytes.
TEST(AtomicFile, ManyLargeFilesAtOnceEachEndAsTheirOwnBytes) {
    TempFolder folder;
    constexpr int kFiles = 5;
    std::vector<storage::AtomicFile> files;
    std::vector<std::string> expected(kFiles);
    for (int i = 0; i < kFiles; ++i)
        files.push_back(storage::AtomicFile::fresh(folder.file(std::to_string(i) + ".flac")));
    for (long long end = 1 << 20; end <= (14 << 20); end += 1 << 20)
        for (int i = 0; i < kFiles; ++i)
            growTo(files[i], expected[i], end + i);
    ASSERT_TRUE(files[0].truncate());
    expected[0].clear();
    growTo(files[0], expected[0], 10 << 20);
    for (int i = 0; i < kFiles; ++i) {
        ASSERT_TRUE(files[i].commit()) << i;
        EXPECT_TRUE(readFileBytes(folder.file(std::to_string(i) + ".flac")) == expected[i]) << i;
    }
}

// A write the disk refuses while the bytes are on their way fails the file, never its commit's
// success: the target stays as it was.
TEST(AtomicFile, AWriteTheDiskRefusesLaterStillFailsTheFile) {
    TempFolder folder;
    const std::string target = folder.file("song.flac");
    folder.write("song.flac", "earlier");
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit capped = before;
    capped.rlim_cur = 13 << 20; // past where the file's own thread takes over the writes
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &capped), 0);
    storage::AtomicFile file = storage::AtomicFile::fresh(target);
    std::string expected;
    bool failed = false;
    for (long long end = 1 << 20; !failed && end <= (20 << 20); end += 1 << 20) {
        const std::string bytes = bytesFrom(static_cast<long long>(expected.size()), 1 << 20);
        failed = !file.write(bytes);
        expected += bytes;
    }
    const Result<void> committed = failed ? Result<void>() : file.commit();
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(failed || !committed);
    EXPECT_EQ(file.error(), EFBIG);
    if (!failed) {
        EXPECT_EQ(committed.error().reason, Reason::Write);
    }
    EXPECT_EQ(readFileBytes(target), "earlier");
}

} // namespace
