/*
 * Tests the Catalogue kept in a Music folder: names claimed with one owner each, records of
 * partial files and completed songs, completed songs read back after a reopen, races for one name
 * between connections in one process and between two forked processes, a file in the catalogue's
 * place that cannot be used being renamed aside, and a catalogue held in memory when the folder
 * cannot be written. Each test works in its own TempFolder. Several close a Catalogue in an inner
 * scope before opening another on the same folder, so the second one sees only what was stored.
 * valueOf unwraps every Result and turns an error into a test failure.
 */
#include "velmora/catalogue/catalogue.h"

#include "fixtures/temp_folder.h"

#include "fixtures/sqlite_database.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Kind = net::Validator::Kind;

const std::string kFile = kCatalogueFileName;

// The value of an operation that must not fail here.
template <class T> T valueOf(Result<T> result) {
    // EXPECT rather than ASSERT lets the test go on. On an error it yields T{} (false for a bool,
    // an empty optional), so later checks fail with their own message instead of crashing.
    EXPECT_TRUE(result.has_value()) << (result ? std::string() : result.error().detail);
    return result ? std::move(*result) : T{};
}

// Fills every field so that a reopen can be checked field by field. servedName gets a trailing "?"
// so it differs from safeName, which shows the two are stored apart. Both files sit in a folder
// named after the song.
SongRecord completed(int number, const Text& name) {
    SongRecord song;
    song.songNumber = number;
    song.servedName = name + "?";
    song.safeName = name;
    song.files = {name + "/" + name + ".flac", name + "/" + name + ".lrc"};
    song.audioSize = 300000;
    song.validator = {Kind::ETag, "\"v1\""};
    song.lyricsSize = 120;
    song.completedAt = 1800000000;
    return song;
}

// The folder's entries besides the catalogue's own files.
std::vector<std::string> setAsideFiles(const TempFolder& folder) {
    // Picks only the renamed copies, which start with the catalogue's file name followed by
    // ".damaged-".
    std::vector<std::string> found;
    for (const std::string& name : folder.entries())
        if (name.rfind(kFile + ".damaged-", 0) == 0)
            found.push_back(name);
    return found;
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(Catalogue, NamesHaveOwnersAndCompletedSongsAreRememberedAcrossAReopen) {
    TempFolder music;
    // Text carries code page bytes, and the catalogue must keep them exactly as given.
    const Text name = "\xD2\xB9\xC7\xFA"; // 夜曲 in code page 936
    {
        Catalogue catalogue(music.path());
        EXPECT_EQ(catalogue.opening(), CatalogueOpening::Created) << catalogue.detail();
        EXPECT_TRUE(valueOf(catalogue.claimName(1, name, name)));
        // A claim succeeds when the name is free or is already held by the same song number.
        // Another number gets false, so song 19 has to claim a variant of the name.
        EXPECT_TRUE(valueOf(catalogue.claimName(1, name, name))); // its own name again
        EXPECT_FALSE(valueOf(catalogue.claimName(19, name, name)));
        EXPECT_TRUE(valueOf(catalogue.claimName(19, name + " (19)", name)));
        EXPECT_EQ(valueOf(catalogue.ownerOf(name)), 1);
        EXPECT_EQ(valueOf(catalogue.nameOf(19)), name + " (19)");
        EXPECT_FALSE(valueOf(catalogue.ownerOf("nobody's")).has_value());
        // Song 7 never claimed the name that song 1 owns, so recording it as completed is refused
        // and leaves no song record behind.
        EXPECT_FALSE(catalogue.recordCompleted(completed(7, name))); // owned by 1: nothing changes
        EXPECT_FALSE(valueOf(catalogue.song(7)).has_value());

        // A partial file's record holds its path, song number, link, expected total size and
        // validator, in that order, as the field checks below confirm.
        PartRecord part{name + "/" + name + ".flac.part",
                        1,
                        "http://x/1.flac",
                        300000,
                        {Kind::LastModified, "Sat, 12 Dec 2026 10:00:00 GMT"}};
        EXPECT_TRUE(catalogue.recordPart(part));
        const std::optional<PartRecord> found = valueOf(catalogue.part(part.path));
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->songNumber, 1);
        EXPECT_EQ(found->total, 300000);
        EXPECT_EQ(found->validator, part.validator);
        EXPECT_TRUE(catalogue.recordPart({"other.part", 19, "http://x/19.flac", 5, {}}));
        EXPECT_TRUE(catalogue.forgetPart("other.part"));
        EXPECT_FALSE(valueOf(catalogue.part("other.part")).has_value());
        // Belongs to song 19, so completing song 1 must leave it in place.
        EXPECT_TRUE(catalogue.recordPart({"again.part", 19, "http://x/19.flac", 5, {}}));

        // Completing song 1 drops its partial file's record, not song 19's.
        EXPECT_TRUE(catalogue.recordCompleted(completed(1, name)));
        EXPECT_FALSE(valueOf(catalogue.part(part.path)).has_value());
        EXPECT_TRUE(valueOf(catalogue.part("again.part")).has_value());
    }
    // The first Catalogue has closed, so this one reads the file back and reports Opened instead
    // of Created.
    Catalogue reopened(music.path());
    EXPECT_EQ(reopened.opening(), CatalogueOpening::Opened);
    const std::optional<SongRecord> song = valueOf(reopened.song(1));
    ASSERT_TRUE(song.has_value());
    const SongRecord expected = completed(1, name);
    EXPECT_EQ(song->servedName, expected.servedName);
    EXPECT_EQ(song->safeName, name);
    EXPECT_EQ(song->files, expected.files);
    EXPECT_EQ(song->audioSize, 300000);
    EXPECT_EQ(song->validator, expected.validator);
    EXPECT_EQ(song->lyricsSize, 120);
    EXPECT_EQ(song->completedAt, 1800000000);
    // Ownership survives the reopen: the name still belongs to song 1.
    EXPECT_FALSE(valueOf(reopened.claimName(19, name, name)));
    // A song that only claimed a name still has a record, with no files and a completedAt of 0.
    const std::optional<SongRecord> claimedOnly = valueOf(reopened.song(19));
    ASSERT_TRUE(claimedOnly.has_value());
    EXPECT_TRUE(claimedOnly->files.empty());
    EXPECT_EQ(claimedOnly->completedAt, 0);
    EXPECT_EQ(music.entries().front(), kFile); // its WAL files may sit beside it; nothing else
}

// Instances on one Music folder each hold their own connection; one name goes to one of them.
TEST(Catalogue, ConnectionsRacingForOneNameGiveItToOneSong) {
    TempFolder music;
    { Catalogue first(music.path()); }
    constexpr int kRacers = 6;
    std::atomic<int> winners{0}, winner{0};
    std::vector<std::thread> racers;
    for (int number = 1; number <= kRacers; ++number)
        racers.emplace_back([&, number] {
            Catalogue catalogue(music.path());
            if (valueOf(catalogue.claimName(number, "Song", "Song"))) {
                ++winners;
                winner = number;
            }
        });
    for (std::thread& racer : racers)
        racer.join();
    // There is exactly one winner, and the stored owner is the number that was told it won.
    EXPECT_EQ(winners.load(), 1);
    Catalogue catalogue(music.path());
    EXPECT_EQ(valueOf(catalogue.ownerOf("Song")), winner.load());
}

// Two processes claiming the same names at once: each name ends with exactly one owner, and each
// process is told the truth about which claims it won.
TEST(Catalogue, TwoProcessesClaimingTheSameNamesAgreeOnEveryOwner) {
    TempFolder music;
    { Catalogue first(music.path()); }
    constexpr int kNames = 40;
    // Claims "Song 0" to "Song 39" under the numbers numberBase+i and notes the index of each
    // claim it won.
    const auto claimAll = [&music](int numberBase, std::vector<int>* won) {
        Catalogue catalogue(music.path());
        for (int i = 0; i < kNames; ++i)
            if (valueOf(catalogue.claimName(numberBase + i, "Song " + std::to_string(i), "Song")) && won)
                won->push_back(i);
    };
    // The pipe carries the child's count of wins back to the parent.
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    // The child claims with the numbers 1000+i, writes its count, and calls _exit so it never
    // returns into the rest of the test. Its exit status is 0 only if the write succeeded.
    if (child == 0) {
        std::vector<int> won;
        claimAll(1000, &won);
        const std::string text = std::to_string(won.size());
        ::_exit(::write(channel[1], text.data(), text.size()) > 0 ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    ::close(channel[1]);
    std::vector<int> won;
    // The parent claims with the numbers 0 to 39 while the child runs.
    claimAll(0, &won);
    char reply[16] = {};
    // Reads at most 15 bytes, leaving the final zero for atoi. For example, a child that won 17
    // names sends "17".
    ASSERT_GT(::read(channel[0], reply, sizeof reply - 1), 0);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(status, 0);
    // Every name has exactly one winner between the two processes, for example 23 for the parent
    // and 17 for the child.
    EXPECT_EQ(static_cast<int>(won.size()) + std::atoi(reply), kNames);
    Catalogue catalogue(music.path());
    for (int i = 0; i < kNames; ++i) {
        const bool mine = std::find(won.begin(), won.end(), i) != won.end();
        // The stored owner must match what each process was told: i for names the parent won,
        // otherwise 1000+i.
        EXPECT_EQ(valueOf(catalogue.ownerOf("Song " + std::to_string(i))), mine ? i : 1000 + i) << i;
    }
}

// Whatever sits where the catalogue belongs and is not ours is kept under a dated name; a new
// catalogue takes its place and keeps what is recorded in it.
TEST(Catalogue, AFileThatIsNotOurCatalogueIsSetAsideNeverDeleted) {
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> make;
    };
    const Case cases[] = {
        {"not a database", [](const std::string& path) { writeBytes(path, "garbage, not SQLite"); }},
        {"a cut database",
         [](const std::string& path) { writeBytes(path, std::string("SQLite format 3\0", 16) + "cut"); }},
        {"another schema version",
         [](const std::string& path) {
             // A user_version the catalogue does not expect, on a table named like one of its own.
             makeDatabase(path, "CREATE TABLE song(x); PRAGMA user_version = 99;");
         }},
        {"another program's database",
         [](const std::string& path) { makeDatabase(path, "CREATE TABLE t(x);"); }},
        {"a folder", [](const std::string& path) { fs::create_directory(path); }},
    };
    for (const Case& c : cases) {
        TempFolder music;
        const std::string path = music.file(kFile);
        c.make(path);
        // A folder has no bytes to compare, so it is checked with is_directory instead.
        const bool wasFolder = fs::is_directory(path);
        const std::string before = wasFolder ? "" : readFileBytes(path);
        {
            Catalogue catalogue(music.path());
            EXPECT_EQ(catalogue.opening(), CatalogueOpening::SetAside) << c.what;
            EXPECT_TRUE(catalogue.persistent()) << c.what;
            // Exactly one renamed entry exists, and it is the name the catalogue reports.
            EXPECT_EQ(setAsideFiles(music), std::vector<std::string>{catalogue.setAsideName()}) << c.what;
            // Only the suffix's length of 24 characters is checked, not its value.
            EXPECT_EQ(catalogue.setAsideName().size(), kFile.size() + 24) << catalogue.setAsideName();
            if (wasFolder)
                EXPECT_TRUE(fs::is_directory(music.file(catalogue.setAsideName()))) << c.what;
            else
                EXPECT_TRUE(readFileBytes(music.file(catalogue.setAsideName())) == before) << c.what;
            // The new catalogue accepts claims, and the reopen below finds them stored.
            EXPECT_TRUE(valueOf(catalogue.claimName(1, "Song", "Song"))) << c.what;
        }
        Catalogue reopened(music.path());
        EXPECT_EQ(reopened.opening(), CatalogueOpening::Opened) << c.what;
        EXPECT_EQ(valueOf(reopened.ownerOf("Song")), 1) << c.what;
    }
}

// A folder that cannot hold a catalogue still gets one for the run, and nothing in it is touched.
TEST(Catalogue, AReadOnlyFolderGivesACatalogueInMemory) {
    // Root ignores permission bits, so the folder would not be read-only.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    // The same outcome is expected whether or not a catalogue with a claim already exists in the
    // folder.
    for (const bool withCatalogue : {false, true}) {
        TempFolder music;
        if (withCatalogue) {
            Catalogue earlier(music.path());
            EXPECT_TRUE(valueOf(earlier.claimName(1, "Song", "Song")));
        }
        music.write("Song.flac", "the song");
        const std::vector<std::string> before = music.entries();
        // Read and search permission only: entries can be listed and read, but none can be
        // created, renamed or removed.
        fs::permissions(music.path(), fs::perms::owner_read | fs::perms::owner_exec);
        {
            Catalogue catalogue(music.path());
            // Claims still work, and still refuse a second owner, but only for this run.
            EXPECT_EQ(catalogue.opening(), CatalogueOpening::NotPersisted) << withCatalogue;
            EXPECT_FALSE(catalogue.persistent());
            EXPECT_TRUE(valueOf(catalogue.claimName(2, "Other", "Other")));
            EXPECT_EQ(valueOf(catalogue.ownerOf("Other")), 2);
            EXPECT_FALSE(valueOf(catalogue.claimName(3, "Other", "Other")));
        }
        fs::permissions(music.path(), fs::perms::owner_all);
        // Permissions are restored before the comparison. Identical entries show that nothing was
        // added, renamed or removed.
        EXPECT_EQ(music.entries(), before) << withCatalogue;
        EXPECT_EQ(readFileBytes(music.file("Song.flac")), "the song");
    }
    // A catalogue file that cannot be written, in a folder that can: set aside, a new one made.
    TempFolder music;
    { Catalogue earlier(music.path()); }
    // The file is read-only while its folder can be written, so it is renamed aside and a new
    // catalogue is made.
    fs::permissions(music.file(kFile), fs::perms::owner_read);
    Catalogue catalogue(music.path());
    EXPECT_EQ(catalogue.opening(), CatalogueOpening::SetAside);
    EXPECT_TRUE(valueOf(catalogue.claimName(1, "Song", "Song")));
}

} // namespace
