// Every song's files have one owner whatever happens to the catalogue: the files carry their song
// number, a lost catalogue is learned again from them, and no song ever replaces another's file.
#include "fixtures/sqlite_database.h"
#include "storage/file_owner.h"
#include "velmora/catalogue/catalogue.h"
#include "velmora/engine/song_names.h"
#include "velmora/engine_fixture.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

class SongOwnershipTest : public EngineTest {
  protected:
    void restart() {
        EngineTest::restart();
        options(false, true);
        threads(1);
    }
    // Songs 19 and 1 share a name: 19 took it first, 1 has it with its number.
    void twoOwners() {
        service.addSong(19, {.name = "X", .audio = audioBytes(19, 30000), .lyrics = "nineteen"});
        service.addSong(1, {.name = "X", .audio = audioBytes(1, 20000), .lyrics = "one"});
        options(false, true);
        threads(1);
        runSongs({19, 1});
        ASSERT_EQ(list().state(0), RowState::Succeeded);
        ASSERT_EQ(list().state(1), RowState::Succeeded);
        expectBothIntact("after the first run");
    }
    void expectBothIntact(const std::string& what) {
        const fs::path m(music);
        EXPECT_EQ(readFileBytes(m / "X/X.flac"), audioBytes(19, 30000)) << what;
        EXPECT_EQ(readFileBytes(m / "X/X歌词.lrc"), "nineteen") << what;
        EXPECT_EQ(readFileBytes(m / "X (1)/X (1).flac"), audioBytes(1, 20000)) << what;
        EXPECT_EQ(readFileBytes(m / "X (1)/X (1)歌词.lrc"), "one") << what;
    }
    void removeCatalogue() {
        for (const char* end : {"", "-wal", "-shm", "-journal"})
            fs::remove(fs::path(music) / (std::string(kCatalogueFileName) + end));
    }
};

// However the catalogue is lost, the songs keep their own files: each runs again into its own name.
TEST_F(SongOwnershipTest, ALostCatalogueNeverLetsOneSongTakeAnothersFiles) {
    const struct {
        const char* what;
        std::function<void(const std::string& path)> lose;
    } cases[] = {
        {"random bytes", [](const std::string& path) { std::ofstream(path) << "\x13\x37 random bytes"; }},
        {"another program's table",
         [](const std::string& path) { makeDatabase(path, "CREATE TABLE t(x);"); }},
        {"another schema version",
         [](const std::string& path) {
             makeDatabase(path, "CREATE TABLE song(x); PRAGMA user_version = 7;");
         }},
        {"a zero-byte file", [](const std::string& path) { std::ofstream{path}; }},
        {"a folder", [](const std::string& path) { fs::create_directory(path); }},
        {"a symbolic link",
         [](const std::string& path) { fs::create_symlink("/nonexistent/elsewhere", path); }},
        {"copied without it", [](const std::string&) {}},
    };
    for (const bool attributes : {true, false}) {
        storage::setOwnerAttributesUsable(attributes);
        for (const auto& c : cases) {
            const std::string what = std::string(c.what) + (attributes ? "" : ", marks in notes");
            fs::remove_all(music);
            fs::create_directory(music);
            restart();
            twoOwners();
            engine.reset();
            removeCatalogue();
            c.lose((fs::path(music) / kCatalogueFileName).string());
            restart();
            runSongs({1});
            EXPECT_EQ(list().state(0), RowState::Succeeded) << what;
            expectBothIntact(what + ": song 1 again");
            runSongs({19});
            EXPECT_EQ(list().state(0), RowState::Succeeded) << what;
            expectBothIntact(what + ": song 19 again");
            EXPECT_FALSE(fs::exists(fs::path(music) / "X (19)")) << what;
        }
    }
    storage::setOwnerAttributesUsable(true);
}

// A new catalogue learns the names from the files and says so once.
TEST_F(SongOwnershipTest, ANewCatalogueLearnsTheNamesFromTheFiles) {
    twoOwners();
    engine.reset();
    removeCatalogue();
    restart();
    service.addSong(5, {.name = "Y", .audio = audioBytes(5, 100), .lyrics = "y"});
    runSongs({5});
    const Text notice = engine->takeCatalogueNotice();
    EXPECT_NE(notice.find(gbk("已根据歌曲文件重建：2 首歌")), Text::npos) << notice;
    EXPECT_EQ(engine->takeCatalogueNotice(), Text());
    Catalogue catalogue(music);
    EXPECT_EQ(*catalogue.ownerOf("X"), std::optional<int>(19));
    EXPECT_EQ(*catalogue.ownerOf("X (1)"), std::optional<int>(1));
}

// Files nobody marked (an older program's, or copied without their marks) are never replaced by other
// bytes; the same bytes are taken over, and the lyrics follow only then.
TEST_F(SongOwnershipTest, FilesNobodyMarkedAreTakenOnlyByTheSameBytes) {
    const fs::path m(music);
    fs::create_directories(m / "Z");
    std::ofstream(m / "Z/Z.flac", std::ios::binary) << "someone's own recording";
    std::ofstream(m / "Z/Z歌词.lrc", std::ios::binary) << "their lyrics";
    fs::create_directories(m / "W");
    std::ofstream(m / "W/W.flac", std::ios::binary) << audioBytes(8, 4000);
    std::ofstream(m / "W/W歌词.lrc", std::ios::binary) << "old words";
    service.addSong(7, {.name = "Z", .audio = audioBytes(7, 4000), .lyrics = "seven"});
    service.addSong(8, {.name = "W", .audio = audioBytes(8, 4000), .lyrics = "eight"});
    options(false, true);
    runSongs({7, 8});
    EXPECT_EQ(list().state(0), RowState::Succeeded);
    EXPECT_EQ(readFileBytes(m / "Z/Z.flac"), "someone's own recording");
    EXPECT_EQ(readFileBytes(m / "Z/Z歌词.lrc"), "their lyrics");
    EXPECT_EQ(readFileBytes(m / "Z (7)/Z (7).flac"), audioBytes(7, 4000));
    EXPECT_EQ(readFileBytes(m / "Z (7)/Z (7)歌词.lrc"), "seven");
    // The row knows where its song went.
    ASSERT_TRUE(list().files(0).has_value());
    EXPECT_EQ(list().files(0)->folder, "Z (7)");
    EXPECT_EQ(list().files(0)->files.front(), "Z (7)/Z (7).flac");

    EXPECT_EQ(list().state(1), RowState::Succeeded);
    EXPECT_FALSE(fs::exists(m / "W (8)"));
    EXPECT_EQ(readFileBytes(m / "W/W歌词.lrc"), "eight");
    EXPECT_EQ(storage::ownershipOf((m / "W/W.flac").string(), "8"), storage::Ownership::Mine);
    EXPECT_EQ(storage::ownershipOf((m / "W").string(), "8"), storage::Ownership::Mine);
}

// A catalogue another program keeps locked is a failure of its own, never a name taken: the song is
// not renamed for good, and the wait ends with a stop.
TEST_F(SongOwnershipTest, ABusyCatalogueIsNoNameConflict) {
    fs::create_directories(music);
    { Catalogue first(music); }
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open((fs::path(music) / kCatalogueFileName).c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    Catalogue catalogue(music);
    std::stop_source stop;
    stop.request_stop();
    catalogue.waitsEndWith(stop.get_token());
    const Result<SongPlace> place = claimSongName(catalogue, "Busy", 3, 200, music);
    ASSERT_FALSE(place.has_value());
    EXPECT_EQ(place.error().reason, Reason::CatalogueBusy);
    EXPECT_EQ(catalogue.claimName(3, "Busy", "Busy").error().reason, Reason::CatalogueBusy);
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    const Result<SongPlace> later = claimSongName(catalogue, "Busy", 3, 200, music);
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(later->name, "Busy");
}

// Stop reaches a run whose window is waiting for it on another thread.
TEST_F(SongOwnershipTest, StopNeverWaitsForAWaitingThread) {
    service.addSong(2, {.name = "held", .audio = audioBytes(2, 5000)});
    service.holdAudio(true);
    options(false, false);
    importSongs({2});
    ASSERT_EQ(engine->start(), StartResult::Started);
    while (list().state(0) != RowState::Downloading)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::thread waiter([this] { engine->wait(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    engine->stop(); // with the control lock held by wait(), this used to wait for the run itself
    waiter.join();
    service.holdAudio(false);
    EXPECT_EQ(list().state(0), RowState::Stopped);
}

} // namespace
