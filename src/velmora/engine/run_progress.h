// How a download run is going, for the summary line and the State tool tips: the rows done and
// failed, each transfer's bytes and speed, and the speed of the whole run. Kept by the task model
// under its lock; knows nothing of widgets.
#pragma once

#include "base/bytes.h"
#include "base/failure.h"
#include "velmora/engine/row_note.h"
#include "velmora/engine/row_state.h"

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <vector>

class RunProgress {
  public:
    using Clock = std::chrono::steady_clock;
    // Rows are known by an identity that outlives their place in the list: removing other rows keeps
    // what is known of a row.
    using RowKey = long long;

    struct Transfer {
        long long received = 0;
        long long total = -1;       // -1: the server announced no length
        double bytesPerSecond = 0.; // over the last few seconds, so a stalled transfer falls to 0
        double secondsLeft = -1.;   // -1: not known (no length, or nothing arriving)
        bool active = true;         // false: a song that arrived or was stopped, kept for its size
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
    // The row was removed from the list: its transfer and reason go; the run's counts stay.
    void forgetRow(RowKey row);

    void stateChanged(RowKey row, RowState state);
    void transferred(RowKey row, long long received, long long total, Clock::time_point now);
    void failed(RowKey row, Failure failure);
    void noted(RowKey row, std::vector<Note> notes);

    // The row's transfer while its audio is on the way, and the size reached by a song that finished
    // or was stopped; none before it starts and once a row failed. Speeds are taken as of now.
    std::optional<Transfer> transfer(RowKey row, Clock::time_point now) const;
    std::optional<Transfer> transfer(RowKey row) const { return transfer(row, Clock::now()); }
    Failure failure(RowKey row) const;
    std::vector<Note> notes(RowKey row) const;

    int total() const { return total_; }
    int done() const { return static_cast<int>(done_.size()); }
    int failedCount() const { return static_cast<int>(failed_.size()); }
    int stoppedCount() const { return static_cast<int>(stopped_.size()); }
    // Tries again this run made: every time a row began to wait for one.
    int retries() const { return retries_; }
    // Bytes a second over the last few seconds of a run, or over the whole run once it ended.
    double speed(Clock::time_point now) const;
    // The audio bytes the run still has to fetch: what the running transfers lack of their sizes, and
    // for each row without a known size (not started yet, or no length announced) the average size
    // of the songs seen so far. -1 while no size is known.
    double bytesLeft() const;
    // Seconds until the run is over: the bytes left at the run's recent overall rate; -1 while that
    // is not known (no size seen, nothing arriving, or no run in progress).
    double secondsLeft(Clock::time_point now) const;

    // "进度 done/total  失败 n  速度 …  剩余 m:ss" during a run (with "  重试 r" after the failed count
    // once the run has tried a song again), "完成 done/total  失败 n  平均 …" after it,
    // "已停止 done/total  …" after a stopped one (code page 936); empty before the first run. The
    // failed count is the caller's (the rows of the whole list still failed), or the run's own. With
    // holdPlace, a running run whose time left is not known yet says "剩余 --:--", so a line that is
    // redrawn in place keeps its length.
    Text summaryText(Clock::time_point now, int failedRows, bool holdPlace = false) const;
    Text summaryText(Clock::time_point now) const { return summaryText(now, failedCount()); }
    // The State cell's tool tip: the failure reason of a failed row, bytes, total and speed of a
    // running transfer, the notes of a song that was saved, otherwise empty (code page 936).
    Text toolTip(RowKey row, Clock::time_point now) const;
    Text toolTip(RowKey row) const { return toolTip(row, Clock::now()); }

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
    // The transfer ended (arrived or stopped): kept for its size, no longer running.
    void settle(RowKey row, bool arrived);

    bool running_ = false;
    bool started_ = false;
    bool stoppedRun_ = false;
    int total_ = 0;
    Clock::time_point runStart_;
    Clock::time_point runEnd_;
    long long runBytes_ = 0;
    Samples runSamples_;
    std::map<RowKey, RowTransfer> transfers_;
    std::set<RowKey> activeTransfers_; // few at a time, while transfers_ grows with the run
    // Rows with a reason: a failed or stopped row's why, or the failure a row waits out before its
    // next try. Most rows have none.
    std::map<RowKey, Failure> failures_;
    // Songs that were saved with something to say of them (no lyrics at the service, say).
    std::map<RowKey, std::vector<Note>> notes_;
    std::set<RowKey> done_;
    std::set<RowKey> failed_;
    std::set<RowKey> stopped_;
    // Songs of this run that arrived with a known size: their number and bytes, for the average size.
    long long sizedSongs_ = 0;
    long long sizedBytes_ = 0;
    int retries_ = 0;
};

// A byte count for people: "512 B", "1.5 KiB", "3.2 MiB", "1.1 GiB".
Text byteCountText(double bytes);
// A time left for people: "0:42", "12:05", "1:02:03"; empty for a negative (unknown) time.
Text durationText(double seconds);
