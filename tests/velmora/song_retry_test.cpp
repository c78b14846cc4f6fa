#include "common/failure_text.h"
#include "fixtures/http_bounds.h"
#include "velmora/engine_fixture.h"

#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Fault = FakeMusicService::Fault;

// An HTTP date this many seconds from now.
std::string httpDateIn(int seconds) {
    const std::time_t when = std::time(nullptr) + seconds;
    std::tm parts{};
    gmtime_r(&when, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return text;
}

class SongRetryTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Beside the fixture's history: what each row said, and the reason it held, as it began to wait.
        list().setStateObserver([this](int row, RowState state) {
            std::lock_guard lock(mutex);
            states[row].push_back(stateText(state));
            if (state == RowState::WaitingRetry) {
                waits[row].push_back(
                    {list().cell(row, Column::State), list().failure(row), list().toolTip(row)});
                waited.notify_all();
            }
        });
    }

    struct Wait {
        Text state;
        Failure failure;
        Text toolTip;
    };
    std::vector<Wait> waitsOf(int row) {
        std::lock_guard lock(mutex);
        return waits[row];
    }
    bool waitedFor(int row, RowState state) {
        const std::vector<Text> history = stateHistory(row);
        return std::find(history.begin(), history.end(), stateText(state)) != history.end();
    }

    std::map<int, std::vector<Wait>> waits;
    std::condition_variable_any waited;
};

// A batch in which every song fails twice, each in its own way that may pass, and then is served:
// every song ends done, nothing is asked of anyone, and the run counts each try again.
TEST_F(SongRetryTest, EverySongThatFailsTwiceInAWayThatMayPassEndsDone) {
    const ScopedHttpBounds bounds([](net::HttpBounds& b) { b.stallTimeoutMs = 300; });
    const Fault unavailable{.status = 503};
    const Fault busy{.status = 429, .retryAfter = "1"};
    const Fault busyUntil{.status = 429, .retryAfter = httpDateIn(2)};
    const struct {
        const char* name;
        std::vector<Fault> linkFaults, audioFaults;
        Reason reason;
        long status;
        std::string retryAfter;
    } cases[] = {
        {"link 503", {unavailable, unavailable}, {}, Reason::Status, 503, ""},
        {"link 429 seconds", {busy, busy}, {}, Reason::Status, 429, "1"},
        {"audio 503", {}, {unavailable, unavailable}, Reason::Status, 503, ""},
        {"audio 429 date", {}, {busyUntil, busyUntil}, Reason::Status, 429, busyUntil.retryAfter},
        {"audio cut short", {}, {{.cut = true}, {.cut = true}}, Reason::Incomplete, 0, ""},
        {"audio stalls", {}, {{.stall = true}, {.stall = true}}, Reason::TimedOut, 0, ""},
        {"link dropped without a reply",
         {{.dropped = true}, {.dropped = true}},
         {},
         Reason::ConnectionLost,
         0,
         ""},
    };
    std::vector<int> numbers;
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const int number = static_cast<int>(k) + 1;
        service.addSong(number, {.name = "song" + std::to_string(number),
                                 .audio = audioBytes(number, 200000),
                                 .etag = "\"v" + std::to_string(number) + "\"",
                                 .linkFaults = cases[k].linkFaults,
                                 .audioFaults = cases[k].audioFaults});
        numbers.push_back(number);
    }
    options(false, false);
    threads(3);
    runSongs(numbers);

    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const int row = static_cast<int>(k);
        SCOPED_TRACE(cases[k].name);
        EXPECT_EQ(list().state(row), RowState::Succeeded);
        EXPECT_EQ(readFileBytes(fs::path(music) / ("song" + std::to_string(row + 1) + ".flac")),
                  audioBytes(row + 1, 200000));
        const std::vector<Wait> seen = waitsOf(row);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].state, gbk("等待重试 (1/3)…"));
        EXPECT_EQ(seen[1].state, gbk("等待重试 (2/3)…"));
        // The reason of the try that failed, as it came, in the tool tip while the row waits.
        EXPECT_EQ(seen[1].failure.reason, cases[k].reason);
        EXPECT_EQ(seen[1].failure.status, cases[k].status);
        EXPECT_EQ(seen[1].failure.retryAfter, cases[k].retryAfter);
        EXPECT_EQ(seen[1].toolTip, failureText(seen[1].failure));
        EXPECT_FALSE(list().failure(row).failed());
    }
    // The cut-off song went on from its partial file rather than from its first byte.
    EXPECT_GE(service.rangeReplies(), 1);
    ASSERT_EQ(runEnds.size(), 1u);
    const int songs = static_cast<int>(std::size(cases));
    EXPECT_EQ(runEnds[0].counts.done, songs);
    EXPECT_EQ(runEnds[0].counts.failed, 0);
    EXPECT_EQ(runEnds[0].counts.retries, 2 * songs);
    EXPECT_NE(list().summaryText().find(gbk("  重试 ") + std::to_string(2 * songs)), Text::npos);
}

// What fails the same way every time is tried once.
TEST_F(SongRetryTest, PermanentFailuresAreTriedOnce) {
    const struct {
        const char* name;
        FakeMusicService::Song song;
        RowState state;
        Reason reason;
        int audioRequests;
    } cases[] = {
        {"audio 404", {.audioFaults = {{.status = 404}}}, RowState::Failed, Reason::Status, 1},
        {"audio 410", {.audioFaults = {{.status = 410}}}, RowState::Failed, Reason::Status, 1},
        {"link reply unreadable",
         {.rawReply = "not json"},
         RowState::ParseFailed,
         Reason::UnreadableReply,
         0},
        {"link reply not HTTP",
         {.rawHttp = "HELLO THERE\r\n\r\n"},
         RowState::ParseFailed,
         Reason::BadReply,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.reset();
        FakeMusicService::Song song = c.song;
        song.name = "one";
        song.audio = "fLaC";
        service.addSong(1, song);
        options(false, false);
        const std::size_t queries = service.songLinkRequests().size();
        runSongs({1});
        EXPECT_EQ(list().state(0), c.state);
        EXPECT_EQ(list().failure(0).reason, c.reason);
        EXPECT_EQ(service.songLinkRequests().size(), queries + 1);
        EXPECT_EQ(service.audioRequests(), c.audioRequests);
        EXPECT_FALSE(waitedFor(0, RowState::WaitingRetry));
        EXPECT_EQ(runEnds.back().counts.retries, 0);
    }
}

// The count of tries again is the run's option: none is one try, and the last try's reason is the row's.
TEST_F(SongRetryTest, ASongIsTriedAgainAsOftenAsTheOptionSaysAndNoMore) {
    const struct {
        int retries;
        int faults;
        RowState state;
        int audioRequests;
    } cases[] = {
        {0, 1, RowState::Failed, 1},
        {3, 4, RowState::Failed, 4},
        {1, 1, RowState::Succeeded, 2},
        {10, 2, RowState::Succeeded, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.retries);
        service.reset();
        service.addSong(
            1, {.name = "one",
                .audio = "fLaC",
                .audioFaults = std::vector<Fault>(static_cast<std::size_t>(c.faults), {.status = 503})});
        {
            std::lock_guard lock(mutex);
            waits.clear();
            states.clear();
        }
        options(false, false);
        engine->options().retries.store(c.retries);
        runSongs({1});
        EXPECT_EQ(list().state(0), c.state);
        EXPECT_EQ(service.audioRequests(), c.audioRequests);
        const std::vector<Wait> seen = waitsOf(0);
        EXPECT_EQ(static_cast<int>(seen.size()), c.audioRequests - 1);
        if (!seen.empty()) {
            EXPECT_EQ(seen.back().state, gbk("等待重试 (" + std::to_string(seen.size()) + "/" +
                                             std::to_string(c.retries) + ")…"));
        }
        if (c.state == RowState::Failed) {
            EXPECT_EQ(list().failure(0).status, 503);
        }
        EXPECT_EQ(runEnds.back().counts.retries, c.audioRequests - 1);
    }
}

// Stop ends a wait for a try again as it ends a transfer: the row is stopped and the run is over.
TEST_F(SongRetryTest, StopEndsAWaitForATryAgain) {
    EngineHooks waitsLong = hooks();
    // Any pause of a second or more (every wait before a try again) lasts an hour, unless it is stopped.
    waitsLong.pauseLength = [](int ms) {
        return ms >= 1000 ? std::chrono::nanoseconds(std::chrono::hours(1))
                          : std::chrono::nanoseconds(std::chrono::microseconds(ms * 10));
    };
    engine->setHooks(waitsLong);
    service.addSong(1,
                    {.name = "one", .audio = "fLaC", .audioFaults = {{.status = 503, .retryAfter = "60"}}});
    options(false, false);
    importSongs({1});
    ASSERT_EQ(engine->start(), StartResult::Started);
    {
        std::unique_lock lock(mutex);
        waited.wait(lock, [this] { return !waits[0].empty(); });
    }
    engine->stop();
    engine->wait();
    EXPECT_EQ(list().state(0), RowState::Stopped);
    EXPECT_EQ(list().failure(0).reason, Reason::Stopped);
    EXPECT_EQ(service.audioRequests(), 1);
    ASSERT_EQ(runEnds.size(), 1u);
    EXPECT_TRUE(runEnds[0].stopped);
    EXPECT_EQ(runEnds[0].counts.stopped, 1);
    EXPECT_EQ(runEnds[0].counts.retries, 1);
}

} // namespace
