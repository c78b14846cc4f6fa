#include "common/failure_text.h"
#include "text/codepages.h"
#include "velmora/engine/run_progress.h"
#include "velmora/engine/velmora_texts.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = RunProgress::Clock;

Text gbk(const char* utf8) {
    return gbkFromUtf8(utf8);
}

TEST(RunProgress, CountsEachRowOnceAndKeepsTheFinalCountsAfterTheRun) {
    RunProgress progress;
    const Clock::time_point start{};
    EXPECT_EQ(progress.summaryText(start), Text());
    progress.startRun(3, start);
    // Before anything is known of the time left, a line redrawn in place holds its place, once.
    EXPECT_EQ(progress.summaryText(start, 0, true), gbk("进度 0/3  失败 0  速度 0 B/s  剩余 --:--"));
    progress.stateChanged(0, RowState::ThreadReady);
    progress.transferred(0, 0, 4096, start);
    progress.transferred(0, 4096, 4096, start + 1s);
    progress.stateChanged(0, RowState::Succeeded);
    progress.stateChanged(0, RowState::Succeeded); // written again: still one row
    progress.stateChanged(1, RowState::ParseFailed);
    progress.failed(1, failureOf(Reason::NoSuchSong));
    EXPECT_EQ(progress.done(), 2);
    EXPECT_EQ(progress.failedCount(), 1);
    EXPECT_EQ(progress.summaryText(start + 2s), gbk("进度 2/3  失败 1  速度 2.0 KiB/s  剩余 0:02"));
    EXPECT_EQ(progress.summaryText(start + 2s, 1, true), progress.summaryText(start + 2s));

    progress.stateChanged(2, RowState::Failed);
    progress.endRun(start + 4s);
    // After the run the average stays as it ended, whenever it is read.
    EXPECT_EQ(progress.summaryText(start + 60s), gbk("完成 3/3  失败 2  平均 1.0 KiB/s"));
}

TEST(RunProgress, ToolTipsGiveTheTransferOrTheReason) {
    RunProgress progress;
    const Clock::time_point start{};
    progress.startRun(2, start);
    EXPECT_EQ(progress.toolTip(0, start), Text());
    progress.transferred(0, 1024, 4 * 1048576, start);
    progress.transferred(0, 1048576 + 1024, 4 * 1048576, start + 2s);
    EXPECT_EQ(progress.toolTip(0, start + 2s),
              gbk("已下载 1.0 MiB / 4.0 MiB (25%)，速度 512.0 KiB/s，剩余 0:06"));
    progress.transferred(1, 300, -1, start);
    EXPECT_EQ(progress.transfer(1, start)->total, -1);
    EXPECT_EQ(progress.toolTip(1, start + 1s), gbk("已下载 300 B / 大小未知，速度 0 B/s"));

    // A transfer that begins again counts its speed afresh.
    progress.transferred(0, 0, 4 * 1048576, start + 3s);
    progress.transferred(0, 2048, 4 * 1048576, start + 4s);
    EXPECT_DOUBLE_EQ(progress.transfer(0, start + 4s)->bytesPerSecond, 2048.);

    // A failed row says why; made ready again, it says nothing.
    progress.stateChanged(1, RowState::Failed);
    progress.failed(1, failureOf(Reason::TimedOut));
    EXPECT_FALSE(progress.transfer(1, start + 4s).has_value());
    EXPECT_EQ(progress.toolTip(1, start + 4s), failureText(failureOf(Reason::TimedOut)));
    progress.stateChanged(1, RowState::Empty);
    EXPECT_EQ(progress.toolTip(1, start + 4s), Text());

    // A song that arrived keeps its size, but no longer counts as a transfer in progress.
    progress.transferred(0, 4 * 1048576, 4 * 1048576, start + 5s);
    progress.stateChanged(0, RowState::Succeeded);
    const auto finished = progress.transfer(0, start + 6s);
    ASSERT_TRUE(finished.has_value());
    EXPECT_FALSE(finished->active);
    EXPECT_EQ(finished->total, 4 * 1048576);
    EXPECT_EQ(progress.toolTip(0, start + 6s), Text());
    progress.stateChanged(0, RowState::Empty);
    EXPECT_FALSE(progress.transfer(0, start + 6s).has_value());
}

TEST(RunProgress, SpeedsFallSoonAfterATransferStalls) {
    RunProgress progress;
    const Clock::time_point start{};
    progress.startRun(4, start);
    // 100 KiB a second for ten seconds, then nothing more arrives.
    for (int second = 0; second <= 10; ++second)
        progress.transferred(0, second * 102400LL, 2048000, start + std::chrono::seconds(second));
    EXPECT_NEAR(progress.transfer(0, start + 10s)->bytesPerSecond, 102400., 1.);
    EXPECT_NEAR(progress.speed(start + 10s), 102400., 1.);
    EXPECT_NEAR(progress.transfer(0, start + 10s)->secondsLeft, 10., 0.01);

    const double stalling = progress.transfer(0, start + 12s)->bytesPerSecond;
    EXPECT_LT(stalling, 102400. * 0.75);
    EXPECT_GT(stalling, 0.);
    EXPECT_EQ(progress.transfer(0, start + 16s)->bytesPerSecond, 0.);
    EXPECT_LT(progress.transfer(0, start + 16s)->secondsLeft, 0.);
    EXPECT_EQ(progress.speed(start + 16s), 0.);

    // Half of row 0 is left, and two rows not started count as one such song each: 5 sizes of
    // 1000 KiB... at 100 KiB a second.
    progress.stateChanged(1, RowState::Succeeded);
    EXPECT_EQ(progress.summaryText(start + 10s), gbk("进度 1/4  失败 0  速度 100.0 KiB/s  剩余 0:50"));
}

// The run's time left is the bytes left at the recent overall rate: small rows that end quickly do
// not make it short, and it falls as the last big song arrives instead of climbing.
TEST(RunProgress, TimeLeftFollowsTheBytesLeft) {
    RunProgress progress;
    const Clock::time_point start{};
    progress.startRun(4, start);
    EXPECT_LT(progress.secondsLeft(start), 0.); // no size seen yet
    // Two small songs end at once; the big one arrives at 1 MiB a second.
    for (RunProgress::RowKey row : {0, 1}) {
        progress.transferred(row, 1024, 1024, start);
        progress.stateChanged(row, RowState::Succeeded);
    }
    constexpr long long kBig = 10 * 1048576;
    for (int second = 0; second <= 5; ++second)
        progress.transferred(2, second * 1048576LL, kBig, start + std::chrono::seconds(second));
    // Row 2 lacks 5 MiB; row 3 counts as the average of the three sizes seen.
    const double average = (1024. + 1024. + kBig) / 3.;
    EXPECT_NEAR(progress.bytesLeft(), 5. * 1048576 + average, 1.);
    const double rate = progress.speed(start + 5s);
    EXPECT_NEAR(progress.secondsLeft(start + 5s), (5. * 1048576 + average) / rate, 0.01);

    // Row 3 starts without a length: its share, less what arrived of it, stays counted.
    progress.transferred(3, 1048576, -1, start + 6s);
    progress.transferred(2, 7 * 1048576LL, kBig, start + 6s);
    EXPECT_NEAR(progress.bytesLeft(), 3. * 1048576 + average - 1048576, 1.);
    double before = progress.secondsLeft(start + 6s);
    for (int second = 7; second <= 9; ++second) {
        progress.transferred(2, (second + 1) * 1048576LL, kBig, start + std::chrono::seconds(second));
        const double now = progress.secondsLeft(start + std::chrono::seconds(second));
        EXPECT_LT(now, before) << second;
        before = now;
    }
    progress.stateChanged(2, RowState::Succeeded);
    progress.transferred(3, 2 * 1048576, -1, start + 10s);
    progress.stateChanged(3, RowState::Succeeded);
    EXPECT_EQ(progress.secondsLeft(start + 10s), 0.);
    progress.endRun(start + 10s);
    EXPECT_LT(progress.secondsLeft(start + 10s), 0.);
}

// A stopped transfer keeps the size it reached; a row forgotten (removed) keeps nothing, while the
// run's counts stay as they were.
TEST(RunProgress, StoppedRowsKeepTheirSizeAndForgottenRowsGo) {
    RunProgress progress;
    const Clock::time_point start{};
    progress.startRun(2, start);
    progress.transferred(7, 3000, 9000, start);
    progress.stateChanged(7, RowState::Stopped);
    const auto stopped = progress.transfer(7, start + 1s);
    ASSERT_TRUE(stopped.has_value());
    EXPECT_FALSE(stopped->active);
    EXPECT_EQ(stopped->received, 3000);
    progress.stateChanged(8, RowState::Failed);
    progress.failed(8, failureOf(Reason::TimedOut));
    progress.forgetRow(8);
    EXPECT_EQ(progress.toolTip(8, start), Text());
    EXPECT_EQ(progress.failedCount(), 1);
    EXPECT_EQ(progress.stoppedCount(), 1);
}

TEST(RunProgress, Durations) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{-1, ""},       {0, "0:00"},       {59.6, "1:00"},
                 {725, "12:05"}, {3723, "1:02:03"}, {1e12, "99:59:59"}};
    for (const auto& c : cases)
        EXPECT_EQ(durationText(c.seconds), c.text) << c.seconds;
}

TEST(RunProgress, ByteCounts) {
    const struct {
        double bytes;
        const char* text;
    } cases[] = {{0, "0 B"},          {1023, "1023 B"},     {1024, "1.0 KiB"},
                 {1536, "1.5 KiB"},   {1048576, "1.0 MiB"}, {3.5 * 1073741824, "3.5 GiB"},
                 {5e12, "4656.6 GiB"}};
    for (const auto& c : cases)
        EXPECT_EQ(byteCountText(c.bytes), c.text) << c.bytes;
}

} // namespace
