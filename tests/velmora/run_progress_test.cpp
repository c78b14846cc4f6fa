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
    progress.failed(1, RowFailure::NoSuchSong);
    EXPECT_EQ(progress.done(), 2);
    EXPECT_EQ(progress.failedCount(), 1);
    EXPECT_EQ(progress.summaryText(start + 2s), gbk("进度 2/3  失败 1  速度 2.0 KiB/s"));

    progress.stateChanged(2, RowState::Failed);
    progress.endRun(start + 4s);
    // After the run the average stays as it ended, whenever it is read.
    EXPECT_EQ(progress.summaryText(start + 60s), gbk("完成 3/3  失败 2  平均 1.0 KiB/s"));
}

TEST(RunProgress, ToolTipsGiveTheTransferOrTheReason) {
    RunProgress progress;
    const Clock::time_point start{};
    progress.startRun(2, start);
    EXPECT_EQ(progress.toolTip(0), Text());
    progress.transferred(0, 1024, 4 * 1048576, start);
    progress.transferred(0, 1048576 + 1024, 4 * 1048576, start + 2s);
    EXPECT_EQ(progress.toolTip(0), gbk("已下载 1.0 MiB / 4.0 MiB (25%)，速度 512.0 KiB/s"));
    progress.transferred(1, 300, -1, start);
    EXPECT_EQ(progress.transfer(1)->total, -1);
    EXPECT_EQ(progress.toolTip(1), gbk("已下载 300 B / 大小未知，速度 0 B/s"));

    // A transfer that begins again counts its speed afresh.
    progress.transferred(0, 0, 4 * 1048576, start + 3s);
    progress.transferred(0, 2048, 4 * 1048576, start + 4s);
    EXPECT_DOUBLE_EQ(progress.transfer(0)->bytesPerSecond, 2048.);

    // A failed row says why; made ready again, it says nothing.
    progress.stateChanged(1, RowState::Failed);
    progress.failed(1, RowFailure::TimedOut);
    EXPECT_FALSE(progress.transfer(1).has_value());
    EXPECT_EQ(progress.toolTip(1), rowFailureText(RowFailure::TimedOut));
    progress.stateChanged(1, RowState::Empty);
    EXPECT_EQ(progress.toolTip(1), Text());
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
