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
    progress.stateChanged(0, RowState::ThreadReady);
    progress.transferred(0, 0, 4096, start);
    progress.transferred(0, 4096, 4096, start + 1s);
    progress.stateChanged(0, RowState::Succeeded);
    progress.stateChanged(0, RowState::Succeeded); // written again: still one row
    progress.stateChanged(1, RowState::ParseFailed);
    progress.failed(1, platform::failureOf(platform::Reason::NoSuchSong));
    EXPECT_EQ(progress.done(), 2);
    EXPECT_EQ(progress.failedCount(), 1);
    EXPECT_EQ(progress.summaryText(start + 2s), gbk("进度 2/3  失败 1  速度 2.0 KiB/s  剩余 0:01"));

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
    progress.failed(1, platform::failureOf(platform::Reason::TimedOut));
    EXPECT_FALSE(progress.transfer(1, start + 4s).has_value());
    EXPECT_EQ(progress.toolTip(1, start + 4s), failureText(platform::failureOf(platform::Reason::TimedOut)));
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

    // One row of four ended after 10 s: about 30 s for the other three.
    progress.stateChanged(1, RowState::Succeeded);
    EXPECT_EQ(progress.summaryText(start + 10s), gbk("进度 1/4  失败 0  速度 100.0 KiB/s  剩余 0:30"));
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
