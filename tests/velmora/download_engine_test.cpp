/*
 * Exercises DownloadEngine through the EngineTest fixture. engine->start, startUnfinished and
 * startRows begin a run over the imported rows, engine->wait blocks until it ends, and
 * engine->stop or destroying the engine cuts it short. The tests expect each run to report exactly
 * once through runEnds, with a stopped flag and done, failed and stopped counts. Rows carry a
 * RowState, a state text in the State column and a Reason. Thread count and options are set with
 * threads and options, and the checks cover files, partial .part files and a model read from
 * another thread.
 */
#include "common/sites.h"
#include "velmora/engine_fixture.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Adds nothing to EngineTest; it only gives these tests their own suite name.
class DownloadEngineTest : public EngineTest {};

// Ten songs go through two workers with 40 ms audio pauses, so the caps on concurrent audio and
// running workers are really put to the test. Rows ready in order, each row passes through the
// same four state texts, and a single run end reports 10 done, 0 failed and no stop.
TEST_F(DownloadEngineTest, NeverRunsMoreWorkersThanAllowedAndMarksRowsInOrder) {
    std::vector<int> numbers;
    for (int n = 1; n <= 10; ++n) {
        service.addSong(n,
                        {.name = "song" + std::to_string(n), .audio = audioBytes(n, 20000), .lyrics = "l"});
        numbers.push_back(n);
    }
    service.setAudioPause(40ms);
    importSongs(numbers);
    threads(2);
    options(false, false);

    downloadAndWait();

    EXPECT_LE(service.maxConcurrentAudio(), 2);
    EXPECT_LE(maxRunning, 2);
    EXPECT_EQ(readyOrder, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    for (int row = 0; row < 10; ++row) {
        EXPECT_EQ(stateHistory(row), (std::vector<Text>{gbk("线程准备!"), gbk("准备解析!"),
                                                        gbk("音乐全速下载中！!"), gbk("下载音乐成功!")}))
            << row;
        const std::string name = "song" + std::to_string(row + 1);
        EXPECT_EQ(cell(row, Column::SongName), name);
        EXPECT_EQ(readFileBytes(fs::path(music) / (name + ".flac")), audioBytes(row + 1, 20000));
    }
    EXPECT_EQ(filesBelow(fs::path(music)).size(), 10u);
    ASSERT_EQ(runEndCount(), 1u);
    EXPECT_FALSE(runEnds[0].stopped);
    EXPECT_EQ(runEnds[0].counts.done, 10);
    EXPECT_EQ(runEnds[0].counts.failed, 0);
    EXPECT_EQ(engine->runningWorkers(), 0);
    EXPECT_FALSE(engine->running());
}

// With true, the body names the blog domain twice with the second site's domain between them; with
// false, it is the generic text.
TEST(CompletionBody, NamesTheAuthorsSitesOnlyWhenAsked) {
    const Sites& site = sites();
    EXPECT_EQ(completionBody(true), gbk("更多软件访问") + site.blogDomain + gbk("或") +
                                        site.secondSiteDomain + gbk("是否前往") + site.blogDomain +
                                        gbk("！"));
    EXPECT_EQ(completionBody(false), gbk("更多软件访问软件交流论坛"));
}

// An empty list ends at once with one run end and no row readied. Once every row has ended, start
// returns AllEnded and still produces a second run end. It sends no new audio request, readies no
// row and leaves the summary text as it was.
TEST_F(DownloadEngineTest, EmptyListEndsAtOnceAndAFinishedListStartsNothing) {
    downloadAndWait();
    EXPECT_TRUE(readyOrder.empty());
    EXPECT_EQ(runEndCount(), 1u);

    // After a finished run the last row is not empty: nothing starts, and the run's counts stay.
    service.addSong(1, {.name = "one", .audio = "fLaC"});
    importSongs({1});
    options(false, false);
    downloadAndWait();
    EXPECT_EQ(cell(0, Column::State), gbk("下载音乐成功!"));
    const Text summary = list().summaryText();
    // AllEnded is a refusal that still counts as a run end: runEndCount goes from 1 to 2.
    EXPECT_EQ(engine->start(), StartResult::AllEnded);
    engine->wait();
    EXPECT_FALSE(engine->running());
    EXPECT_EQ(readyOrder.size(), 1u);
    EXPECT_EQ(service.audioRequests(), 1);
    EXPECT_EQ(runEndCount(), 2u);
    EXPECT_EQ(list().summaryText(), summary);
}

// Both start and startUnfinished return Busy while the 300 ms reply is pending. There is one run
// end, one audio request, and row 0 is readied only once.
TEST_F(DownloadEngineTest, DownloadDuringARunIsIgnored) {
    service.addSong(1, {.name = "slow", .audio = "fLaC"});
    service.setAudioPause(300ms);
    importSongs({1});
    options(false, false);
    ASSERT_EQ(engine->start(), StartResult::Started);
    EXPECT_EQ(engine->start(), StartResult::Busy);
    EXPECT_EQ(engine->startUnfinished(), StartResult::Busy);
    engine->wait();
    EXPECT_EQ(runEndCount(), 1u);
    EXPECT_EQ(service.audioRequests(), 1);
    EXPECT_EQ(stateHistory(0).front(), gbk("线程准备!"));
    EXPECT_EQ(std::count(readyOrder.begin(), readyOrder.end(), 0), 1);
}

// Rows 1, 3 and 5 end failed with Reason::NoThread. Only rows 0, 2 and 4 request audio, and the
// single run end counts 3 failures.
TEST_F(DownloadEngineTest, UnstartableWorkersEndTheirRowsAndTheRunStillEnds) {
    std::vector<int> numbers;
    for (int n = 1; n <= 6; ++n) {
        service.addSong(n, {.name = "s" + std::to_string(n), .audio = "fLaC"});
        numbers.push_back(n);
    }
    importSongs(numbers);
    options(false, false);
    failStart = [](int attempt) { return attempt % 2 == 1; }; // the workers of rows 1, 3 and 5
    downloadAndWait();
    for (int row = 0; row < 6; ++row) {
        // The row whose worker could not start is the one that fails, and it says why.
        EXPECT_EQ(cell(row, Column::State), gbk(row % 2 ? "下载音乐失败!" : "下载音乐成功!")) << row;
        EXPECT_EQ(failure(row), row % 2 ? Reason::NoThread : Reason::None) << row;
    }
    EXPECT_EQ(service.audioRequests(), 3);
    EXPECT_EQ(runEndCount(), 1u);
    EXPECT_EQ(runEnds[0].counts.failed, 3);
    EXPECT_EQ(engine->runningWorkers(), 0);
}

// Both 0 and -3 make start and startUnfinished return NoThreadCount. No row is readied, the engine
// is not running, and row 0's state stays empty.
TEST_F(DownloadEngineTest, ThreadCountBelowOneStartsNothing) {
    service.addSong(1, {.name = "one", .audio = "fLaC"});
    importSongs({1});
    options(false, false);
    for (const int count : {0, -3}) {
        threads(count);
        EXPECT_EQ(engine->start(), StartResult::NoThreadCount) << count;
        EXPECT_EQ(engine->startUnfinished(), StartResult::NoThreadCount) << count;
    }
    EXPECT_TRUE(readyOrder.empty());
    EXPECT_FALSE(engine->running());
    EXPECT_EQ(cell(0, Column::State), "");
}

// Lowering the count to 0 after row 0 starts keeps row 1 untouched for 150 ms. Raising it to 3
// lets the run finish all three rows, which shows the count is read before each start.
TEST_F(DownloadEngineTest, ThreadCountIsReadOnEveryPass) {
    service.addSong(1, {.name = "one", .audio = "fLaC"});
    service.setAudioPause(20ms);
    importSongs({1, 1, 1});
    options(false, false);
    threads(1);
    ASSERT_EQ(engine->start(), StartResult::Started);
    for (int wait = 0; wait < 5000 && cell(0, Column::State).empty(); ++wait)
        std::this_thread::sleep_for(1ms);
    threads(0); // lowered during the run: no further start
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(cell(1, Column::State), "");
    threads(3);
    engine->wait();
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(cell(row, Column::State), gbk("下载音乐成功!"));
}

TEST_F(DownloadEngineTest, SongsSharingANameKeepTheirOwnFiles) {
    service.addSong(1, {.name = "Intro", .audio = audioBytes(1, 200000), .lyrics = "one"});
    service.addSong(2, {.name = "Intro", .audio = audioBytes(2, 150000), .lyrics = "two"});
    service.addSong(3, {.name = "Intro?", .audio = audioBytes(3, 1000), .lyrics = "three"});
    // Maps each lyrics text to that song's audio and number, so the test can tell which song a
    // folder holds.
    const std::map<std::string, std::pair<std::string, std::string>> songs = {
        {"one", {audioBytes(1, 200000), "1"}}, {"two", {audioBytes(2, 150000), "2"}}};

    // One at a time, the first song keeps the plain name.
    importSongs({1, 2, 1, 3}); // the same song twice replaces its own files
    options(false, false);
    threads(1);
    downloadAndWait();
    EXPECT_EQ(filesBelow(fs::path(music)),
              (std::vector<std::string>{"Intro (2).flac", "Intro.flac", "Intro？.flac"}));
    EXPECT_TRUE(readFileBytes(fs::path(music) / "Intro.flac") == audioBytes(1, 200000));
    EXPECT_TRUE(readFileBytes(fs::path(music) / "Intro (2).flac") == audioBytes(2, 150000));
    EXPECT_EQ(cell(1, Column::SongName), "Intro"); // the cell keeps the service's name

    // At the same time, with lyrics: whichever comes first, every folder holds one song's own files.
    fs::remove_all(fs::path(music));
    importSongs({1, 2, 1, 3});
    // With the second option on, the expected layout becomes one folder per song, holding its
    // .flac and its lyrics file.
    options(false, true);
    threads(4);
    downloadAndWait();
    std::vector<std::string> folders;
    // Only folders count here; any plain file directly under the music folder is left out of this
    // tally.
    for (const auto& entry : fs::directory_iterator(fs::path(music)))
        if (entry.is_directory())
            folders.push_back(entry.path().filename().string());
    std::sort(folders.begin(), folders.end());
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[0], "Intro");
    // Whichever of songs 1 and 2 takes the plain name first, the other gets its own number as the
    // suffix.
    EXPECT_TRUE(folders[1] == "Intro (1)" || folders[1] == "Intro (2)") << folders[1];
    for (const std::string& name : {folders[0], folders[1]}) {
        const std::string lyrics = readFileBytes(fs::path(music) / name / (name + "歌词.lrc"));
        ASSERT_EQ(songs.count(lyrics), 1u) << name;
        EXPECT_TRUE(readFileBytes(fs::path(music) / name / (name + ".flac")) == songs.at(lyrics).first)
            << name;
        if (name != "Intro") {
            EXPECT_EQ(name, "Intro (" + songs.at(lyrics).second + ")");
        }
    }
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(cell(row, Column::State), gbk("下载音乐成功!")) << row;
}

TEST_F(DownloadEngineTest, ARemovedMusicFolderIsMadeAgainAtTheStartOfARun) {
    service.addSong(1, {.name = "one", .audio = "fLaC"});
    importSongs({1});
    options(false, false);
    fs::remove_all(fs::path(music));
    downloadAndWait();
    EXPECT_EQ(cell(0, Column::State), gbk("下载音乐成功!"));
    EXPECT_EQ(filesBelow(fs::path(music)), std::vector<std::string>{"one.flac"});
}

// Song 2 first answers 404, and row 1 records Reason::Status with that 404 in its failure. Song 4
// is unknown, so row 3 fails with NoSuchSong. After song 2 is fixed, startUnfinished sends one
// more audio request, leaves row 0 alone and runs row 1 again into Intro (2).flac.
TEST_F(DownloadEngineTest, TakingUpUnfinishedRowsRunsOnlyThoseAndKeepsTheirNames) {
    service.addSong(1, {.name = "Intro", .audio = audioBytes(1, 5000)});
    service.addSong(2, {.name = "Intro", .audio = audioBytes(2, 5000), .audioStatus = 404});
    service.addSong(3, {.name = "ok", .audio = "fLaC"});
    importSongs({1, 2, 3, 4}); // song 4 is unknown to the service
    options(false, false);
    threads(1);
    downloadAndWait();
    EXPECT_EQ(cell(1, Column::State), gbk("下载音乐失败!"));
    EXPECT_EQ(failure(1), Reason::Status);
    EXPECT_EQ(list().failure(1).status, 404); // the reply's own status, nothing parsed back
    EXPECT_EQ(cell(3, Column::State), gbk("解析失败!"));
    EXPECT_EQ(failure(3), Reason::NoSuchSong);
    const int audioBefore = service.audioRequests();

    service.addSong(2, {.name = "Intro", .audio = audioBytes(2, 5000)});
    {
        std::lock_guard lock(mutex);
        states.clear();
    }
    ASSERT_EQ(engine->startUnfinished(), StartResult::Started);
    engine->wait();
    EXPECT_EQ(service.audioRequests(), audioBefore + 1);
    EXPECT_EQ(stateHistory(0), std::vector<Text>{});
    // Row 1's first recorded state is the empty text: the engine cleared it before running it
    // again.
    EXPECT_EQ(stateHistory(1).front(), Text()); // cleared, then run again
    EXPECT_EQ(cell(1, Column::State), gbk("下载音乐成功!"));
    EXPECT_EQ(failure(1), Reason::None);
    EXPECT_EQ(readFileBytes(fs::path(music) / "Intro (2).flac"), audioBytes(2, 5000));
    EXPECT_EQ(cell(3, Column::State), gbk("解析失败!"));
    EXPECT_EQ(runEndCount(), 2u);

    // A selection takes up only its unfinished rows: row 3 alone here.
    {
        std::lock_guard lock(mutex);
        states.clear();
    }
    // Rows 0 to 2 have all succeeded, so this selection has nothing unfinished.
    EXPECT_EQ(engine->startRows({0, 1, 2}), StartResult::NothingToDo);
    // From this selection only row 3 is unfinished. Row 0 has succeeded, and neither the repeated
    // 3 nor the row index 99, past the end of the four-row list, stops the start. Row 0 gets no
    // state, and row 3 ends in the parse failure again.
    ASSERT_EQ(engine->startRows({3, 0, 3, 99}), StartResult::Started);
    engine->wait();
    EXPECT_TRUE(stateHistory(0).empty());
    EXPECT_EQ(stateHistory(3).back(), gbk("解析失败!"));

    // Once row 3 is marked Succeeded, no row is unfinished, and startUnfinished returns
    // NothingToDo.
    list().setState(3, RowState::Succeeded);
    EXPECT_EQ(engine->startUnfinished(), StartResult::NothingToDo);
}

// Stop at any moment: every started row ends in a final state, unstarted rows stay as they were, a
// partial file stays for the next run, and a run that takes up the unfinished rows completes the list.
TEST_F(DownloadEngineTest, StopAtAnyMomentEndsEveryStartedRowAndALaterRunCompletesTheList) {
    // Each of 24 songs is 256 KiB and four threads run. Stops come at 0, 5, 40 and 120 ms, so each
    // round stops at a different point in the transfers.
    constexpr int kSongs = 24;
    std::vector<int> numbers;
    for (int n = 1; n <= kSongs; ++n) {
        service.addSong(n, {.name = "s" + std::to_string(n), .audio = audioBytes(n, 256 * 1024)});
        numbers.push_back(n);
    }
    service.setAudioPause(30ms); // each audio reply waits: stops land before, during and after rows
    options(false, false);
    threads(4);
    for (const int stopAfterMs : {0, 5, 40, 120}) {
        // Each round starts from an empty music folder and a fresh import of all 24 songs.
        fs::remove_all(fs::path(music));
        importSongs(numbers);
        ASSERT_EQ(engine->start(), StartResult::Started);
        std::this_thread::sleep_for(std::chrono::milliseconds(stopAfterMs));
        const auto asked = std::chrono::steady_clock::now();
        engine->stop();
        engine->wait();
        // The stop plus the wait must take less than two seconds.
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s) << stopAfterMs;
        EXPECT_FALSE(engine->running());
        for (int row = 0; row < kSongs; ++row) {
            const RowState state = list().state(row);
            // A stop never turns into Failed. Each row is either untouched (Empty) or final, and
            // the stopped ones carry Reason::Stopped.
            EXPECT_TRUE(isFinal(state) || state == RowState::Empty) << row << " after " << stopAfterMs;
            EXPECT_NE(state, RowState::Failed) << row;
            if (state == RowState::Stopped) {
                EXPECT_EQ(failure(row), Reason::Stopped) << row;
            }
        }
        // Nothing incomplete carries a song's name.
        for (const std::string& file : filesBelow(fs::path(music))) {
            // Any file without the .part ending must hold the full 262144 bytes (256 × 1024).
            if (!file.ends_with(".part")) {
                EXPECT_EQ(readFileBytes(fs::path(music) / file).size(), 256u * 1024) << file;
            }
        }

        // Taking up the unfinished rows completes all 24. Exactly 24 files then remain, so no
        // .part file is left beside the finished songs.
        ASSERT_EQ(engine->startUnfinished(), StartResult::Started);
        engine->wait();
        for (int row = 0; row < kSongs; ++row)
            EXPECT_EQ(list().state(row), RowState::Succeeded) << row << " after " << stopAfterMs;
        EXPECT_EQ(filesBelow(fs::path(music)).size(), static_cast<std::size_t>(kSongs));
    }
}

// The transfer is held until row 0 has received bytes, and then the run is stopped. One run end
// reports stopped with one stopped row, and row 0 shows the stopped text. Row 1 stays Empty
// because the single thread never reached it, and the partial file stays on disk.
TEST_F(DownloadEngineTest, AStoppedRunSaysSoAndAStopAfterTheEndStopsNothing) {
    service.addSong(1, {.name = "held", .audio = audioBytes(1, 200000)});
    service.holdAudio(true);
    importSongs({1, 1, 1});
    options(false, false);
    threads(1);
    ASSERT_EQ(engine->start(), StartResult::Started);
    // Until the first bytes are on disk: a partial file that holds some is kept for the next run.
    for (int wait = 0; wait < 5000 && !(list().transfer(0) && list().transfer(0)->received > 0); ++wait)
        std::this_thread::sleep_for(1ms);
    engine->stop();
    engine->wait();
    service.holdAudio(false);
    ASSERT_EQ(runEndCount(), 1u);
    EXPECT_TRUE(runEnds[0].stopped);
    EXPECT_EQ(runEnds[0].counts.stopped, 1);
    EXPECT_EQ(list().state(0), RowState::Stopped);
    EXPECT_EQ(list().state(1), RowState::Empty);
    EXPECT_EQ(cell(0, Column::State), gbk("已停止"));
    EXPECT_TRUE(fs::exists(fs::path(music) / "held.flac.part")); // its size was announced: resumable
    // The summary text starts with the stop text followed by a space; only that prefix is
    // compared.
    EXPECT_EQ(list().summaryText().substr(0, gbk("已停止 ").size()), gbk("已停止 "));

    engine->stop(); // nothing runs: nothing happens
    // Taking up the unfinished rows finishes all three, and the second run end is not marked
    // stopped.
    ASSERT_EQ(engine->startUnfinished(), StartResult::Started);
    engine->wait();
    EXPECT_FALSE(runEnds[1].stopped);
    EXPECT_EQ(runEnds[1].counts.done, 3);
}

// Sixteen workers over a long list all write into the model while a reader looks at it the way the
// window does; the counts come out exact (run under ThreadSanitizer in the test script).
TEST_F(DownloadEngineTest, SixteenWorkersOverThousandsOfRows) {
    // Of 2000 rows, every row with k % 10 == 9 uses the 404 song, which gives 200 failures; the
    // rest use the tiny song. The reader thread keeps pulling change spans and reading cells,
    // tooltips and the summary while sixteen workers write.
    constexpr int kRows = 2000;
    service.addSong(1, {.name = "tiny", .audio = "fLaC-tiny"});
    service.addSong(2, {.name = "gone", .audio = "x", .audioStatus = 404});
    std::vector<int> numbers;
    for (int k = 0; k < kRows; ++k)
        numbers.push_back(k % 10 == 9 ? 2 : 1);
    importSongs(numbers);
    options(false, false);
    threads(16);
    std::atomic<bool> reading{true};
    std::thread reader([this, &reading] {
        while (reading.load()) {
            // Each span covers rows first through last inclusive, so every row in it is read.
            const TaskModel::Changes changes = list().takeChanges();
            for (const TaskModel::Span& span : changes.spans) {
                for (int row = span.first; row <= span.last; ++row) {
                    (void)list().cell(row, Column::State);
                    (void)list().toolTip(row);
                }
            }
            (void)list().summaryText();
        }
    });
    downloadAndWait();
    reading.store(false);
    reader.join();
    EXPECT_LE(maxRunning, 16);
    const TaskModel::Counts counts = list().counts();
    EXPECT_EQ(counts.total, kRows);
    // Done equals all 2000 rows while failed is 200, so the done count includes failed rows as
    // well as succeeded ones.
    EXPECT_EQ(counts.done, kRows);
    EXPECT_EQ(counts.failed, kRows / 10);
    EXPECT_EQ(list().rowsWhere(isFailed).size(), static_cast<std::size_t>(kRows / 10));
}

// Destroying the engine during a run (the window closing) stops the transfers and joins every thread.
TEST_F(DownloadEngineTest, DestroyedDuringARunJoinsItsThreadsAndKeepsThePartialFile) {
    // The engine is destroyed while its one transfer is held. Destruction must return within two
    // seconds, leaving held.flac.part and no held.flac.
    service.addSong(1, {.name = "held", .audio = audioBytes(1, 200000)});
    service.holdAudio(true);
    importSongs({1});
    options(false, false);
    ASSERT_EQ(engine->start(), StartResult::Started);
    for (int wait = 0; wait < 5000 && service.audioRequests() == 0; ++wait)
        std::this_thread::sleep_for(1ms);
    // Waits a further 50 ms past the first audio request before the engine is destroyed.
    std::this_thread::sleep_for(50ms);
    const auto asked = std::chrono::steady_clock::now();
    engine.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
    // The service releases the hold only after destruction has been timed, so the measured time
    // comes from the engine ending the transfer itself.
    service.holdAudio(false);
    EXPECT_FALSE(fs::exists(fs::path(music) / "held.flac"));
    EXPECT_TRUE(fs::exists(fs::path(music) / "held.flac.part"));
}

} // namespace
