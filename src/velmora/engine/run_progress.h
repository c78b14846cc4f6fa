// How a download run is going, for the summary line and the State tool tips: the rows done and
// failed, each transfer's bytes and speed, and the speed of the whole run. Kept by the task model
// under its lock; knows nothing of widgets.
#pragma once

#include "platform/bytes.h"
#include "platform/failure.h"
#include "velmora/engine/row_state.h"

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <set>

class RunProgress {
  public:
    using Clock = std::chrono::steady_clock;

    struct Transfer {
        long long received = 0;
        long long total = -1;       // -1: the server announced no length
        double bytesPerSecond = 0.; // over the last few seconds, so a stalled transfer falls to 0
        double secondsLeft = -1.;   // -1: not known (no length, or nothing arriving)
        bool active = true;         // false: a finished song, kept for its size
    };

    // How far back speeds look: long enough to smooth a bursty transfer, short enough that a stall
    // shows within seconds.
    static constexpr std::chrono::seconds kSpeedWindow{5};

    // A run over this many rows begins; the counts of the previous run are dropped.
    void startRun(int rows, Clock::time_point now);
    // The run is over: the counts and the average speed stay as they ended. A stopped run says so.
    void endRun(Clock::time_point now, bool stopped = false);
    bool running() const { return running_; }
    bool started() const { return started_; }

    // The rows were replaced: nothing of them is kept.
    void clearRows();

    void stateChanged(int row, RowState state);
    void transferred(int row, long long received, long long total, Clock::time_point now);
    void failed(int row, platform::Failure failure);

    // The row's transfer while its audio is on the way, and the size of a song that finished; none
    // before it starts and once a row ended otherwise. Speeds are taken as of now.
    std::optional<Transfer> transfer(int row, Clock::time_point now) const;
    std::optional<Transfer> transfer(int row) const { return transfer(row, Clock::now()); }
    platform::Failure failure(int row) const;

    int total() const { return total_; }
    int done() const { return static_cast<int>(done_.size()); }
    int failedCount() const { return static_cast<int>(failed_.size()); }
    int stoppedCount() const { return static_cast<int>(stopped_.size()); }
    bool wasStopped() const { return stoppedRun_; }
    // Bytes a second over the last few seconds of a run, or over the whole run once it ended.
    double speed(Clock::time_point now) const;
    // Seconds until the run is over, judged by the pace at which rows have ended so far; -1 while
    // that is not known (no row ended yet, or no run in progress).
    double secondsLeft(Clock::time_point now) const;

    // "进度 done/total  失败 n  速度 …  剩余 m:ss" during a run, "完成 done/total  失败 n  平均 …" after it,
    // "已停止 done/total  …" after a stopped one (code page 936); empty before the first run.
    Text summaryText(Clock::time_point now) const;
    // The State cell's tool tip: the failure reason of a failed row, bytes, total and speed of a
    // running transfer, otherwise empty (code page 936).
    Text toolTip(int row, Clock::time_point now) const;
    Text toolTip(int row) const { return toolTip(row, Clock::now()); }

  private:
    // Byte counts as they were seen, the oldest first; trimmed to the speed window (plus the one
    // sample just before it, which anchors the window's start).
    struct Samples {
        std::deque<std::pair<Clock::time_point, long long>> seen;
        void add(Clock::time_point when, long long bytes);
        double rate(Clock::time_point now) const;
    };
    struct RowTransfer {
        long long received = 0;
        long long total = -1;
        Samples samples;
        bool finished = false;
    };

    bool running_ = false;
    bool started_ = false;
    bool stoppedRun_ = false;
    int total_ = 0;
    Clock::time_point runStart_;
    Clock::time_point runEnd_;
    long long runBytes_ = 0;
    Samples runSamples_;
    std::map<int, RowTransfer> transfers_;
    std::map<int, platform::Failure> failures_; // failed rows only: most rows have none
    std::set<int> done_;
    std::set<int> failed_;
    std::set<int> stopped_;
};

// A byte count for people: "512 B", "1.5 KiB", "3.2 MiB", "1.1 GiB".
Text byteCountText(double bytes);
// A time left for people: "0:42", "12:05", "1:02:03"; empty for a negative (unknown) time.
Text durationText(double seconds);
