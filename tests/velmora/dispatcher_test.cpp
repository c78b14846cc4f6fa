/*
 * Drives the download dispatcher through the EngineTest fixture. Each test adds songs to the fake
 * service, imports their numbers as rows, and sets the thread-count text and options on the list.
 * It then starts a run, either with downloadAndWait or with startDownload and startRetry on the
 * fixture's run followed by waitForThreads. Afterwards it checks row states, the files under the
 * music folder, the completion prompts and the run's shared counters. StartResult says why a start
 * was refused: Busy, NoThreadCount or NothingToDo.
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
class DispatcherTest : public EngineTest {};

// Ten songs go through two workers. The test expects each row to go through the same four state
// texts in order and each file to hold its song's own bytes.
TEST_F(DispatcherTest, NeverRunsMoreWorkersThanAllowedAndMarksRowsInOrder) {
    std::vector<int> numbers;
    for (int n = 1; n <= 10; ++n) {
        service.addSong(n,
                        {.name = "song" + std::to_string(n), .audio = audioBytes(n, 20000), .lyrics = "l"});
        numbers.push_back(n);
    }
    // Each audio reply waits 40 ms, so workers overlap and the two-worker caps below are really
    // put to the test.
    service.setAudioPause(40ms);
    importSongs(numbers);
    // The thread count is given as text, the way the window's box holds it.
    list.setThreadCountText("2");
    list.setOptions(false, false);
    answer = 5; // accepted, but without the notice's "yes" nothing is opened

    downloadAndWait();

    EXPECT_LE(service.maxConcurrentAudio(), 2);
    EXPECT_LE(maxRunning, 2);
    // Rows become ready strictly in list order, even though two workers take them.
    EXPECT_EQ(readyOrder, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    for (int row = 0; row < 10; ++row) {
        EXPECT_EQ(stateHistory(row), (std::vector<Text>{gbk("线程准备!"), gbk("准备解析!"),
                                                        gbk("音乐全速下载中！!"), gbk("下载音乐成功!")}))
            << row;
        const std::string name = "song" + std::to_string(row + 1);
        EXPECT_EQ(list.cell(row, Column::SongName), name);
        EXPECT_EQ(readFileBytes(fs::path(music) / (name + ".flac")), audioBytes(row + 1, 20000));
    }
    // Exactly ten entries, one per song, so nothing besides the finished files stays in the
    // folder.
    EXPECT_EQ(filesBelow(fs::path(music)).size(), 10u);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].title, gbk("线程处理完毕！"));
    EXPECT_EQ(prompts[0].heading, gbk("您好线程处理结束"));
    EXPECT_EQ(prompts[0].body, gbk("更多软件访问软件交流论坛"));
    // The completion prompt carries the three integers 1, 1 and 1.
    EXPECT_EQ((std::vector<int>{prompts[0].a, prompts[0].b, prompts[0].c}), (std::vector<int>{1, 1, 1}));
    EXPECT_TRUE(opened.empty());
    // After the run, the next row index, the running-worker count and the in-progress flag are all
    // back at their idle values.
    EXPECT_EQ(run->nextRowIndex.load(), 0);
    EXPECT_EQ(run->runningWorkers.load(), 0);
    EXPECT_FALSE(run->inProgress.load());
}

TEST_F(DispatcherTest, CompletionPromptOpensTheBlogOnlyForYesAndAcceptance) {
    const struct {
        Text information;
        int answer;
        bool opens;
    } cases[] = {{"yes", 5, true}, {"yes", 6, false}, {"yes", 0, false}, {"Yes", 5, false}, {"", 5, false}};
    for (const auto& c : cases) {
        {
            // The fixture's mutex guards the prompts, the opened links and the answer, so each
            // case resets them under it before its run.
            std::lock_guard lock(mutex);
            prompts.clear();
            opened.clear();
            answer = c.answer;
        }
        // Set directly on the run, so each case changes only what the prompt is built from.
        run->information = c.information;
        downloadAndWait(); // an empty list: the prompt comes at once
        ASSERT_EQ(prompts.size(), 1u);
        const Sites& site = sites();
        // The expected "yes" body names the blog domain twice, with the second site's domain
        // between them.
        const Text yesBody = gbk("更多软件访问") + site.blogDomain + gbk("或") + site.secondSiteDomain +
                             gbk("是否前往") + site.blogDomain + gbk("！");
        EXPECT_EQ(prompts[0].body, c.information == "yes" ? yesBody : gbk("更多软件访问软件交流论坛"));
        EXPECT_EQ(opened, c.opens ? std::vector<Text>{"http://" + site.blogHost} : std::vector<Text>{})
            << c.information << " " << c.answer;
    }
}

// On an empty list the only start is the dispatcher's, and one prompt appears. After a finished
// run, a second Download again starts only the dispatcher, sends no new audio request and adds the
// third prompt.
TEST_F(DispatcherTest, EmptyListAndFinishedListPromptAtOnceAndStartNoWorker) {
    downloadAndWait();
    EXPECT_EQ(starts.load(), 1); // the dispatcher only
    EXPECT_EQ(prompts.size(), 1u);

    // After a finished run the last row is not empty: again nothing starts.
    service.addSong(1, {.name = "one", .audio = "fLaC"});
    importSongs({1});
    list.setOptions(false, false);
    downloadAndWait();
    EXPECT_EQ(list.cell(0, Column::State), gbk("下载音乐成功!"));
    const int startsAfterRun = starts.load();
    downloadAndWait();
    // One more start than before, which is the dispatcher alone; no worker is started.
    EXPECT_EQ(starts.load(), startsAfterRun + 1);
    EXPECT_EQ(service.audioRequests(), 1);
    EXPECT_EQ(prompts.size(), 3u);
}

// While the first run's 300 ms audio reply is pending, a second start returns Busy. The single
// audio request and the single readying of row 0 show it started nothing.
TEST_F(DispatcherTest, DownloadDuringARunIsIgnored) {
    service.addSong(1, {.name = "slow", .audio = "fLaC"});
    service.setAudioPause(300ms);
    importSongs({1});
    list.setOptions(false, false);
    ASSERT_EQ(startDownload(*run), StartResult::Started);
    EXPECT_EQ(startDownload(*run), StartResult::Busy);
    waitForThreads();
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_EQ(service.audioRequests(), 1);
    EXPECT_EQ(stateHistory(0).front(), gbk("线程准备!"));
    EXPECT_EQ(std::count(readyOrder.begin(), readyOrder.end(), 0), 1);
}

// Three of six rows are expected to fail because their worker could not start. Only three audio
// requests go out, and the run still ends with one prompt and no worker counted as running.
TEST_F(DispatcherTest, UnstartableWorkersEndTheirRowsAndTheRunStillEnds) {
    std::vector<int> numbers;
    for (int n = 1; n <= 6; ++n) {
        service.addSong(n, {.name = "s" + std::to_string(n), .audio = "fLaC"});
        numbers.push_back(n);
    }
    importSongs(numbers);
    list.setOptions(false, false);
    failStart = [](int attempt) { return attempt > 0 && attempt % 2 == 0; }; // every second worker
    downloadAndWait();
    int failed = 0;
    for (int row = 0; row < 6; ++row) {
        const Text state = list.cell(row, Column::State);
        // Each row ends either succeeded or failed; none is left in between.
        EXPECT_TRUE(state == gbk("下载音乐成功!") || state == gbk("下载音乐失败!")) << row;
        failed += state == gbk("下载音乐失败!");
    }
    EXPECT_EQ(failed, 3);
    EXPECT_EQ(service.audioRequests(), 3);
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_EQ(run->runningWorkers.load(), 0);
}

// A zero, empty, negative or non-numeric box counts as below one. Nothing starts, no run is marked
// in progress, and row 0's state stays empty.
TEST_F(DispatcherTest, ThreadCountBelowOneStartsNothing) {
    service.addSong(1, {.name = "one", .audio = "fLaC"});
    importSongs({1});
    list.setOptions(false, false);
    for (const Text box : {"0", "", "-3", "abc"}) {
        list.setThreadCountText(box);
        EXPECT_EQ(startDownload(*run), StartResult::NoThreadCount) << box;
    }
    EXPECT_EQ(starts.load(), 0);
    EXPECT_FALSE(run->inProgress.load());
    EXPECT_EQ(list.cell(0, Column::State), "");
}

// Three copies of one song run with one thread. Lowering the count to 0 mid-run keeps row 1
// untouched for 150 ms, and raising it to 3 lets the run finish. This shows the count is read
// again before each start, not once at the beginning.
TEST_F(DispatcherTest, ThreadCountIsReadOnEveryPass) {
    service.addSong(1, {.name = "one", .audio = "fLaC"});
    service.setAudioPause(20ms);
    importSongs({1, 1, 1});
    list.setOptions(false, false);
    list.setThreadCountText("1");
    ASSERT_EQ(startDownload(*run), StartResult::Started);
    // A bounded poll of up to 5000 one-millisecond sleeps, until row 0 has been written.
    for (int wait = 0; wait < 5000 && list.cell(0, Column::State).empty(); ++wait)
        std::this_thread::sleep_for(1ms);
    list.setThreadCountText("0"); // lowered during the run: no further start
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(list.cell(1, Column::State), "");
    list.setThreadCountText("3");
    waitForThreads();
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(list.cell(row, Column::State), gbk("下载音乐成功!"));
}

TEST_F(DispatcherTest, ImportDuringARunLeavingFewerRowsEndsTheRun) {
    for (int n = 1; n <= 3; ++n)
        service.addSong(n, {.name = "s" + std::to_string(n), .audio = "fLaC"});
    service.setAudioPause(100ms);
    importSongs({1, 2, 3, 1, 2, 3});
    list.setOptions(false, false);
    list.setThreadCountText("1");
    ASSERT_EQ(startDownload(*run), StartResult::Started);
    for (int wait = 0; wait < 5000 && run->nextRowIndex.load() < 3; ++wait)
        std::this_thread::sleep_for(1ms);
    // Rows 0 and 1 are done and a worker is on row 2 of six; the new list has two rows, both empty,
    // and no worker left that writes into its last row.
    list.clearRows();
    // The list is replaced while the old run is still going. The run is expected to end with a
    // single prompt and to start no worker for the new rows.
    importSongs({1, 2});
    waitForThreads();
    EXPECT_EQ(starts.load(), 4); // the dispatcher and the three workers of the old rows
    EXPECT_EQ(prompts.size(), 1u);
}

// Two songs named "Intro" and one named "Intro?" check name clashes; the '?' reaches the disk as
// the fullwidth '？'. When a name is taken, the suffix is the song's own number. With one thread,
// song 1 gets Intro.flac and song 2 gets Intro (2).flac, and the repeated song 1 overwrites its
// own file.
TEST_F(DispatcherTest, SongsSharingANameKeepTheirOwnFiles) {
    service.addSong(1, {.name = "Intro", .audio = audioBytes(1, 200000), .lyrics = "one"});
    service.addSong(2, {.name = "Intro", .audio = audioBytes(2, 150000), .lyrics = "two"});
    service.addSong(3, {.name = "Intro?", .audio = audioBytes(3, 1000), .lyrics = "three"});
    // Maps each lyrics text to that song's audio and number, so the test can tell which song a
    // folder holds.
    const std::map<std::string, std::pair<std::string, std::string>> songs = {
        {"one", {audioBytes(1, 200000), "1"}}, {"two", {audioBytes(2, 150000), "2"}}};

    // One at a time, the first song keeps the plain name.
    importSongs({1, 2, 1, 3}); // the same song twice replaces its own files
    list.setOptions(false, false);
    list.setThreadCountText("1");
    downloadAndWait();
    EXPECT_EQ(filesBelow(fs::path(music)),
              (std::vector<std::string>{"Intro (2).flac", "Intro.flac", "Intro？.flac"}));
    EXPECT_TRUE(readFileBytes(fs::path(music) / "Intro.flac") == audioBytes(1, 200000));
    EXPECT_TRUE(readFileBytes(fs::path(music) / "Intro (2).flac") == audioBytes(2, 150000));
    EXPECT_EQ(list.cell(1, Column::SongName), "Intro"); // the cell keeps the service's name

    // At the same time, with lyrics: whichever comes first, every folder holds one song's own files.
    fs::remove_all(fs::path(music));
    list.clearRows();
    importSongs({1, 2, 1, 3});
    // With the second option on, the expected layout becomes one folder per song, holding its
    // .flac and its lyrics file.
    list.setOptions(false, true);
    list.setThreadCountText("4");
    downloadAndWait();
    std::vector<std::string> folders;
    for (const auto& entry : fs::directory_iterator(fs::path(music)))
        folders.push_back(entry.path().filename().string());
    std::sort(folders.begin(), folders.end());
    // Three folders: "Intro", then the suffixed one, then the one for "Intro?". They sort this way
    // because a space sorts before '？'.
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[0], "Intro");
    // Whichever of songs 1 and 2 takes the plain name first, the other gets its own number as the
    // suffix, either (1) or (2).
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
        EXPECT_EQ(list.cell(row, Column::State), gbk("下载音乐成功!")) << row;
}

// The music folder is deleted before the run; the run is expected to create it again and write the
// file into it.
TEST_F(DispatcherTest, ARemovedMusicFolderIsMadeAgainAtTheStartOfARun) {
    service.addSong(1, {.name = "one", .audio = "fLaC"});
    importSongs({1});
    list.setOptions(false, false);
    fs::remove_all(fs::path(music));
    downloadAndWait();
    EXPECT_EQ(list.cell(0, Column::State), gbk("下载音乐成功!"));
    EXPECT_EQ(filesBelow(fs::path(music)), std::vector<std::string>{"one.flac"});
}

// Song 2 answers 404 and song 4 is unknown. After song 2 is fixed, a retry sends exactly one more
// audio request and leaves row 0's history empty. It clears row 1 and runs it again under its
// earlier name, Intro (2).flac, and row 3 still ends in the parse failure.
TEST_F(DispatcherTest, RetryRunsOnlyTheFailedRowsAndKeepsTheirNames) {
    service.addSong(1, {.name = "Intro", .audio = audioBytes(1, 5000)});
    service.addSong(2, {.name = "Intro", .audio = audioBytes(2, 5000), .audioStatus = 404});
    service.addSong(3, {.name = "ok", .audio = "fLaC"});
    importSongs({1, 2, 3, 4}); // song 4 is unknown to the service
    list.setOptions(false, false);
    list.setThreadCountText("1");
    downloadAndWait();
    EXPECT_EQ(list.cell(1, Column::State), gbk("下载音乐失败!"));
    EXPECT_EQ(list.failure(1), RowFailure::NotFound);
    EXPECT_EQ(list.cell(3, Column::State), gbk("解析失败!"));
    EXPECT_EQ(list.failure(3), RowFailure::NoSuchSong);
    const int audioBefore = service.audioRequests();

    service.addSong(2, {.name = "Intro", .audio = audioBytes(2, 5000)});
    // Clears the recorded history, so stateHistory shows only what the retry writes.
    states.clear();
    ASSERT_EQ(startRetry(*run), StartResult::Started);
    waitForThreads();
    EXPECT_EQ(service.audioRequests(), audioBefore + 1);
    EXPECT_EQ(stateHistory(0), std::vector<Text>{});
    EXPECT_EQ(stateHistory(1).front(), Text()); // cleared, then run again
    EXPECT_EQ(list.cell(1, Column::State), gbk("下载音乐成功!"));
    EXPECT_EQ(list.failure(1), RowFailure::None);
    EXPECT_EQ(readFileBytes(fs::path(music) / "Intro (2).flac"), audioBytes(2, 5000));
    EXPECT_EQ(list.cell(3, Column::State), gbk("解析失败!"));
    EXPECT_EQ(prompts.size(), 2u);

    // Once row 3 also shows the success text, no row is left to retry, and the retry returns
    // NothingToDo.
    list.setCell(3, Column::State, gbk("下载音乐成功!"));
    EXPECT_EQ(startRetry(*run), StartResult::NothingToDo);
}

} // namespace
