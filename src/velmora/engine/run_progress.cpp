/*
 * Keeps what the task list and status line show of a run: each row's transfer with its recent
 * speed samples, its failure and notes, and the run's counts, bytes and speed. The summary and
 * tool-tip texts are built from these. startRun opens a run and endRun closes it. In between,
 * transferred feeds bytes in, stateChanged sorts rows into the done, failed and stopped sets and
 * settles their transfers, and failed and noted keep each row's texts. Time left is an estimate of
 * the remaining bytes, which averages known song sizes over rows of unknown size, divided by the
 * speed over kSpeedWindow.
 */
#include "velmora/engine/run_progress.h"

#include "common/failure_text.h"
#include "text/codepages.h"
#include "velmora/engine/velmora_texts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace {

double secondsBetween(RunProgress::Clock::time_point from, RunProgress::Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

Text number(long long value) {
    return std::to_string(value);
}

} // namespace

// Divides by 1024 until the value is below 1024 or the unit is GiB: 900 gives "900 B", 1536 gives
// "1.5 KiB", and 5 TiB stays "5120.0 GiB".
Text byteCountText(double bytes) {
    static constexpr std::array<const char*, 4> units = {"B", "KiB", "MiB", "GiB"};
    std::size_t unit = 0;
    while (bytes >= 1024. && unit + 1 < units.size()) {
        bytes /= 1024.;
        ++unit;
    }
    char text[32];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%.0f %s", bytes, units[unit]);
    else
        std::snprintf(text, sizeof text, "%.1f %s", bytes, units[unit]);
    return text;
}

Text durationText(double seconds) {
    // The negated test also turns away NaN, which compares false with everything; an unknown time
    // shows as no text.
    if (!(seconds >= 0.))
        return Text();
    // Capped at 359999 s, so the hours never pass 99: 3725 s shows "1:02:05" and 65 s shows
    // "1:05".
    const long long whole = std::llround(std::min(seconds, 360000. - 1.));
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

// At least two samples always stay, so a rate always has both a start point and an end point.
void RunProgress::Samples::add(Clock::time_point when, long long bytes) {
    seen.emplace_back(when, bytes);
    // Keep the newest sample that is older than the window: the window's rate is measured from it.
    while (seen.size() > 2 && seen[1].first <= when - kSpeedWindow)
        seen.pop_front();
}

// The rate runs from the anchor to now, not to the newest sample. A stalled transfer therefore
// slows toward zero, and reads exactly 0 once every sample lies outside the window, because the
// anchor is then the newest sample.
double RunProgress::Samples::rate(Clock::time_point now) const {
    if (seen.empty())
        return 0.;
    // The anchor is the last sample at or before the window's start, or the first one seen.
    std::size_t anchor = 0;
    while (anchor + 1 < seen.size() && seen[anchor + 1].first <= now - kSpeedWindow)
        ++anchor;
    const double seconds = secondsBetween(seen[anchor].first, now);
    // An anchor taken at now itself, as right after startRun, gives 0 instead of a division by
    // zero.
    if (seconds <= 0.)
        return 0.;
    return static_cast<double>(seen.back().second - seen[anchor].second) / seconds;
}

// Only the run's counts are reset. Each row's transfer, failure and notes outlive the reset until
// clearRows, forgetRow or the row's return to Empty. The sample at zero bytes gives the first rate
// its anchor at the run's start.
void RunProgress::startRun(int rows, Clock::time_point now) {
    running_ = true;
    started_ = true;
    stoppedRun_ = false;
    total_ = rows;
    runStart_ = now;
    runEnd_ = now;
    runBytes_ = 0;
    runSamples_ = {};
    runSamples_.add(now, 0);
    done_.clear();
    failed_.clear();
    stopped_.clear();
    sizedSongs_ = 0;
    sizedBytes_ = 0;
    retries_ = 0;
}

// A second call changes nothing, so the first end's time and stopped flag stand; runEnd_ closes
// the span that speed averages over once the run is over.
void RunProgress::endRun(Clock::time_point now, bool stopped) {
    if (!running_)
        return;
    running_ = false;
    stoppedRun_ = stopped;
    runEnd_ = now;
}

// The run's totals, counts and speed stay; only what each row keeps is dropped.
void RunProgress::clearRows() {
    transfers_.clear();
    activeTransfers_.clear();
    failures_.clear();
    notes_.clear();
    done_.clear();
    failed_.clear();
    stopped_.clear();
}

// The row stays among the run's done, failed and stopped rows, so the counts and bytesLeft's ended
// rows do not change.
void RunProgress::forgetRow(RowKey row) {
    transfers_.erase(row);
    activeTransfers_.erase(row);
    failures_.erase(row);
    notes_.erase(row);
}

void RunProgress::settle(RowKey row, bool arrived) {
    activeTransfers_.erase(row);
    const auto found = transfers_.find(row);
    if (found == transfers_.end())
        return;
    RowTransfer& transfer = found->second;
    // A size counts once per run, and only for a song that arrived whole while the run was on and
    // whose total was known; bytesLeft averages these sizes over rows that have none.
    if (arrived && running_ && !transfer.finished && transfer.total >= 0) {
        ++sizedSongs_;
        sizedBytes_ += transfer.total;
    }
    transfer.finished = true;
    // Received and total stay, so the row still shows its bytes.
    transfer.samples = {};
}

// States that do not end a row (ThreadReady, Parsing, LyricsSaving, Downloading) change nothing
// here.
void RunProgress::stateChanged(RowKey row, RowState state) {
    if (state == RowState::Stopped) {
        // What arrived before the stop stays shown: the partial file holds it for the next run.
        settle(row, false);
        // Stopped rows are kept apart from done_, yet bytesLeft counts both as ended.
        if (running_)
            stopped_.insert(row);
    } else if (isFinal(state)) {
        // A row ends once per run; its transfer is over either way. A song that arrived keeps its size.
        if (state == RowState::Succeeded) {
            settle(row, true);
        } else {
            // Any other final state drops the transfer, so a failed row shows no bytes.
            transfers_.erase(row);
            activeTransfers_.erase(row);
        }
        if (running_) {
            // These are sets, so a row reported final twice is counted once.
            done_.insert(row);
            if (isFailed(state))
                failed_.insert(row);
        }
    } else if (state == RowState::WaitingRetry) {
        // The failed try's transfer is over; the next one counts its bytes and speed afresh, and the
        // reason the row waits for stays in its tool tip.
        transfers_.erase(row);
        activeTransfers_.erase(row);
        // Each wait counts, so a row that waits twice adds two retries.
        if (running_)
            ++retries_;
    } else if (state == RowState::Empty) {
        // A row made ready for another attempt starts with nothing kept.
        transfers_.erase(row);
        activeTransfers_.erase(row);
        failures_.erase(row);
        notes_.erase(row);
    }
}

void RunProgress::transferred(RowKey row, long long received, long long total, Clock::time_point now) {
    auto [place, fresh] = transfers_.try_emplace(row);
    RowTransfer& transfer = place->second;
    // A transfer that begins again (a resumed or restarted download) counts its speed afresh.
    if (fresh || transfer.finished || received < transfer.received) {
        transfer.samples = {};
        transfer.received = received;
        transfer.finished = false;
    }
    // Every row in activeTransfers_ has an entry in transfers_, because every removal drops it
    // from both maps or from the active set alone; bytesLeft relies on this when it calls at().
    activeTransfers_.insert(row);
    if (running_) {
        // The reset above already set received to the new value, so a restart adds nothing. After
        // 400 bytes, a restart at 100 adds 0 and the next report of 150 adds 50; a row whose first
        // report is 300 (a resumed file) also adds 0.
        runBytes_ += received - transfer.received;
        runSamples_.add(now, runBytes_);
    }
    transfer.received = received;
    transfer.total = total;
    transfer.samples.add(now, received);
}

void RunProgress::failed(RowKey row, Failure failure) {
    // A Failure that reports no failure clears the row's reason instead of being kept.
    if (!failure.failed())
        failures_.erase(row);
    else
        failures_[row] = std::move(failure);
}

std::optional<RunProgress::Transfer> RunProgress::transfer(RowKey row, Clock::time_point now) const {
    const auto found = transfers_.find(row);
    if (found == transfers_.end())
        return std::nullopt;
    const RowTransfer& transfer = found->second;
    // A finished transfer reports no speed and -1, unknown, for the time left.
    if (transfer.finished)
        return Transfer{transfer.received, transfer.total, 0., -1., false};
    const double speed = transfer.samples.rate(now);
    double left = -1.;
    // An unknown total (below what arrived) or a speed of zero leaves -1. With 6 MB missing at 1
    // MB/s, 6 seconds are left.
    if (transfer.total >= transfer.received && speed > 0.)
        left = static_cast<double>(transfer.total - transfer.received) / speed;
    return Transfer{transfer.received, transfer.total, speed, left, true};
}

void RunProgress::noted(RowKey row, std::vector<Note> notes) {
    if (notes.empty())
        notes_.erase(row);
    else
        notes_[row] = std::move(notes);
}

std::vector<Note> RunProgress::notes(RowKey row) const {
    const auto found = notes_.find(row);
    return found == notes_.end() ? std::vector<Note>() : found->second;
}

Failure RunProgress::failure(RowKey row) const {
    const auto found = failures_.find(row);
    return found == failures_.end() ? Failure() : found->second;
}

double RunProgress::speed(Clock::time_point now) const {
    // While running, this is the speed over the last window. Afterwards it is the run's average,
    // all its bytes over the span from start to end, or 0 for a run that took no time.
    if (running_)
        return runSamples_.rate(now);
    const double seconds = secondsBetween(runStart_, runEnd_);
    return seconds > 0. ? static_cast<double>(runBytes_) / seconds : 0.;
}

double RunProgress::bytesLeft() const {
    long long sizes = sizedBytes_;
    long long sized = sizedSongs_;
    long long lacking = 0;
    long long unsizedReceived = 0;
    int unsized = 0;
    for (const RowKey row : activeTransfers_) {
        const RowTransfer& transfer = transfers_.at(row);
        if (transfer.total >= 0) {
            sizes += transfer.total;
            ++sized;
            lacking += std::max(0LL, transfer.total - transfer.received);
        } else {
            ++unsized;
            unsizedReceived += transfer.received;
        }
    }
    // Rows waiting for a retry are neither active nor ended, so they count as not started.
    const long long ended = static_cast<long long>(done_.size() + stopped_.size());
    const long long notStarted =
        std::max(0LL, total_ - ended - static_cast<long long>(activeTransfers_.size()));
    // When no row of unknown size remains, the exact missing bytes are the answer.
    if (notStarted + unsized == 0)
        return static_cast<double>(lacking);
    // No size has been seen yet, so there is no estimate.
    if (sized == 0)
        return -1.;
    // Rows without a size are counted by their share of the sizes seen; what arrived of them is
    // already on its way.
    const double average = static_cast<double>(sizes) / static_cast<double>(sized);
    // Example: two songs settled at 10 MB each, one active of 10 MB with 4 MB in, and six rows of
    // which two are done. The average is 10 MB, three rows are not started, and 6 + 30 = 36 MB are
    // left.
    const double shares = average * static_cast<double>(notStarted + unsized);
    // What rows of unknown size already received comes off their share, never below zero.
    return static_cast<double>(lacking) + std::max(0., shares - static_cast<double>(unsizedReceived));
}

double RunProgress::secondsLeft(Clock::time_point now) const {
    // -1 means unknown: no run under way, no size estimate or no speed yet.
    if (!running_)
        return -1.;
    const double left = bytesLeft();
    if (left < 0.)
        return -1.;
    if (left == 0.)
        return 0.;
    const double rate = runSamples_.rate(now);
    return rate > 0. ? left / rate : -1.;
}

Text RunProgress::summaryText(Clock::time_point now, int failedRows, bool holdPlace) const {
    // There is no text until the first run starts; after a run ends, its figures stay.
    if (!started_)
        return Text();
    const char* lead = running_ ? "进度 " : stoppedRun_ ? "已停止 " : "完成 ";
    Text text = gbkFromUtf8(lead) + number(done()) + "/" + number(total_);
    // The failed count is the caller's figure; failed_ is not read here.
    text += gbkFromUtf8("  失败 ") + number(failedRows);
    if (retries_ > 0)
        text += gbkFromUtf8("  重试 ") + number(retries_);
    text += gbkFromUtf8(running_ ? "  速度 " : "  平均 ") + byteCountText(speed(now)) + "/s";
    // With holdPlace, a running summary shows a dash placeholder when no time left can be
    // estimated; without it, that part is left out.
    if (const double left = secondsLeft(now); left >= 0.)
        text += gbkFromUtf8("  剩余 ") + durationText(left);
    else if (holdPlace && running_)
        text += gbkFromUtf8("  剩余 --:--");
    return text;
}

Text RunProgress::toolTip(RowKey row, Clock::time_point now) const {
    // A recorded failure outranks notes and progress.
    if (const auto found = failures_.find(row); found != failures_.end())
        return failureText(found->second);
    const std::optional<Transfer> running = transfer(row, now);
    // With no transfer, or a finished one, the tip shows the notes, one per line, or nothing.
    if (!running || !running->active) {
        Text said;
        if (const auto found = notes_.find(row); found != notes_.end())
            for (const Note& note : found->second)
                said += (said.empty() ? Text() : Text("\n")) + noteText(note);
        return said;
    }
    Text text = gbkFromUtf8("已下载 ") + byteCountText(static_cast<double>(running->received));
    if (running->total >= 0) {
        text += " / " + byteCountText(static_cast<double>(running->total));
        // The percent is an integer, truncated: 1500 of 4000 bytes shows 37%. A total of 0 shows
        // no percent, so nothing is divided by zero.
        if (running->total > 0)
            text += " (" + number(running->received * 100 / running->total) + "%)";
    } else {
        text += gbkFromUtf8(" / 大小未知");
    }
    text += gbkFromUtf8("，速度 ") + byteCountText(running->bytesPerSecond) + "/s";
    if (running->secondsLeft >= 0.)
        text += gbkFromUtf8("，剩余 ") + durationText(running->secondsLeft);
    return text;
}
