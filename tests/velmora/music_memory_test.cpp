// The Music folder remembers its songs across runs, lists and restarts: names keep their owners, an
// unchanged song is not fetched again, and nothing is written through a link out of the folder.
#include "storage/file_owner.h"
#include "velmora/catalogue/catalogue.h"
#include "velmora/engine_fixture.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class MusicMemoryTest : public EngineTest {
  protected:
    void restart() {
        EngineTest::restart();
        options(false, true);
    }
};

TEST_F(MusicMemoryTest, AnUnchangedSongIsAskedForConditionallyAndNotFetchedAgain) {
    service.addSong(1, {.name = "tagged", .audio = audioBytes(1, 50000), .lyrics = "la", .etag = "\"v1\""});
    service.addSong(2, {.name = "plain", .audio = audioBytes(2, 30000), .lyrics = "la"});
    options(false, true);
    runSongs({1, 2});
    ASSERT_EQ(list().state(0), RowState::Succeeded);
    EXPECT_EQ(service.notModifiedReplies(), 0);

    restart();
    runSongs({1, 2});
    EXPECT_EQ(list().state(0), RowState::UpToDate);
    EXPECT_EQ(cell(0, Column::State), gbk("已是最新"));
    EXPECT_EQ(list().state(1), RowState::Succeeded); // no validator: fetched whole, as ever
    EXPECT_EQ(service.notModifiedReplies(), 1);
    EXPECT_EQ(list().counts().done, 2);
    EXPECT_EQ(readFileBytes(fs::path(music) / "tagged/tagged.flac"), audioBytes(1, 50000));

    // A file that went, or changed its size, is fetched whole again.
    fs::remove(fs::path(music) / "tagged/tagged.flac");
    runSongs({1});
    EXPECT_EQ(list().state(0), RowState::Succeeded);
    std::ofstream(fs::path(music) / "tagged/tagged.flac", std::ios::app) << "x";
    runSongs({1});
    EXPECT_EQ(list().state(0), RowState::Succeeded);
    EXPECT_EQ(readFileBytes(fs::path(music) / "tagged/tagged.flac"), audioBytes(1, 50000));
    EXPECT_EQ(service.notModifiedReplies(), 1);

    // The server's file changed: its new validator does not match, the new file comes.
    service.addSong(1, {.name = "tagged", .audio = audioBytes(3, 40000), .lyrics = "la", .etag = "\"v2\""});
    runSongs({1});
    EXPECT_EQ(list().state(0), RowState::Succeeded);
    EXPECT_EQ(readFileBytes(fs::path(music) / "tagged/tagged.flac"), audioBytes(3, 40000));
}

// Two songs of one name: the one that took the name keeps it in every later run, list and start.
TEST_F(MusicMemoryTest, ASongNumberKeepsItsNameAcrossRunsListsAndRestarts) {
    service.addSong(1, {.name = "Intro", .audio = audioBytes(1, 20000)});
    service.addSong(19, {.name = "Intro", .audio = audioBytes(19, 25000)});
    options(false, false);
    threads(1);
    runSongs({1, 19});
    EXPECT_EQ(filesBelow(fs::path(music)), (std::vector<std::string>{"Intro (19).flac", "Intro.flac"}));

    for (const bool restarted : {false, true}) {
        if (restarted) {
            restart();
            options(false, false);
        }
        runSongs({19});
        EXPECT_EQ(readFileBytes(fs::path(music) / "Intro.flac"), audioBytes(1, 20000)) << restarted;
        EXPECT_EQ(readFileBytes(fs::path(music) / "Intro (19).flac"), audioBytes(19, 25000)) << restarted;
        EXPECT_EQ(cell(0, Column::SongName), "Intro");
    }
    // A file nobody marked is taken by a song only when the song's audio is the same bytes.
    std::ofstream(fs::path(music) / "Old.flac", std::ios::binary) << "old";
    service.addSong(7, {.name = "Old", .audio = audioBytes(7, 1000)});
    runSongs({7});
    EXPECT_EQ(list().state(0), RowState::Succeeded);
    EXPECT_EQ(readFileBytes(fs::path(music) / "Old.flac"), "old");
    EXPECT_EQ(readFileBytes(fs::path(music) / "Old (7).flac"), audioBytes(7, 1000));
    std::ofstream(fs::path(music) / "Same.flac", std::ios::binary) << audioBytes(8, 1000);
    service.addSong(8, {.name = "Same", .audio = audioBytes(8, 1000)});
    runSongs({8});
    EXPECT_EQ(list().state(0), RowState::Succeeded);
    EXPECT_FALSE(fs::exists(fs::path(music) / "Same (8).flac"));
    EXPECT_EQ(storage::ownershipOf((fs::path(music) / "Same.flac").string(), "8"), storage::Ownership::Mine);
}

// A song folder that is a link out of the Music folder is not written through.
TEST_F(MusicMemoryTest, ALinkOutOfTheMusicFolderFailsTheSong) {
    service.addSong(3, {.name = "linked", .audio = "fLaC", .lyrics = "la"});
    const fs::path outside = fs::path(folder.path()) / "outside";
    fs::create_directory(outside);
    fs::create_directory_symlink(outside, fs::path(music) / "linked");
    options(true, true);
    runSongs({3});
    EXPECT_EQ(list().state(0), RowState::Failed);
    EXPECT_EQ(failure(0), Reason::OutsideFolder);
    EXPECT_TRUE(fs::is_empty(outside));

    // A link in the audio's own place is neither written through nor replaced.
    fs::remove(fs::path(music) / "linked");
    fs::create_directory(fs::path(music) / "linked");
    std::ofstream(outside / "theirs.flac", std::ios::binary) << "theirs";
    fs::create_symlink(outside / "theirs.flac", fs::path(music) / "linked/linked.flac");
    runSongs({3});
    EXPECT_EQ(list().state(0), RowState::Failed);
    EXPECT_EQ(failure(0), Reason::NotAFile);
    EXPECT_TRUE(fs::is_symlink(fs::path(music) / "linked/linked.flac"));
    EXPECT_EQ(readFileBytes(outside / "theirs.flac"), "theirs");
}

// A catalogue file that is not ours is set aside under a dated name, said once, and costs no song.
TEST_F(MusicMemoryTest, ADamagedCatalogueIsSetAsideAndSaidOnce) {
    std::ofstream(fs::path(music) / kCatalogueFileName, std::ios::binary) << "not a database";
    std::ofstream(fs::path(music) / "kept.flac", std::ios::binary) << "kept";
    service.addSong(4, {.name = "new", .audio = "fLaC"});
    options(false, false);
    runSongs({4});
    EXPECT_EQ(list().state(0), RowState::Succeeded);
    const Text notice = engine->takeCatalogueNotice();
    EXPECT_NE(notice.find(".velmora-catalogue.sqlite.damaged-"), Text::npos) << notice;
    EXPECT_EQ(engine->takeCatalogueNotice(), Text());
    EXPECT_EQ(readFileBytes(fs::path(music) / "kept.flac"), "kept");
    bool setAside = false;
    for (const auto& entry : fs::directory_iterator(fs::path(music)))
        setAside = setAside || entry.path().filename().string().find(".damaged-") != std::string::npos;
    EXPECT_TRUE(setAside);
}

} // namespace
