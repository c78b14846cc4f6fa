#include "velmora/engine/run_progress.h"

#include "text/codepages.h"
#include "velmora/engine/velmora_texts.h"

#include <array>
#include <cstdio>

namespace {

double secondsBetween(RunProgress::Clock::time_point from, RunProgress::Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

Text number(long long value) {
    return std::to_string(value);
}

} // namespace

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

void RunProgress::startRun(int rows, Clock::time_point now) {
    running_ = true;
    started_ = true;
    stoppedRun_ = false;
    total_ = rows;
    runStart_ = now;
    runEnd_ = now;
    runBytes_ = 0;
    done_.clear();
    failed_.clear();
    stopped_.clear();
}

void RunProgress::endRun(Clock::time_point now, bool stopped) {
    if (!running_)
        return;
    running_ = false;
    stoppedRun_ = stopped;
    runEnd_ = now;
}

void RunProgress::clearRows() {
    transfers_.clear();
    failures_.clear();
    done_.clear();
    failed_.clear();
    stopped_.clear();
}

void RunProgress::stateChanged(int row, RowState state) {
    if (state == RowState::Stopped) {
        transfers_.erase(row);
        if (running_)
            stopped_.insert(row);
    } else if (isFinal(state)) {
        // A row ends once per run; its transfer is over either way.
        transfers_.erase(row);
        if (running_) {
            done_.insert(row);
            if (isFailed(state))
                failed_.insert(row);
        }
    } else if (state == RowState::Empty) {
        // A row made ready for another attempt starts with nothing kept.
        transfers_.erase(row);
        failures_.erase(row);
    }
}

void RunProgress::transferred(int row, long long received, long long total, Clock::time_point now) {
    auto [place, fresh] = transfers_.try_emplace(row);
    RowTransfer& transfer = place->second;
    // A transfer that begins again (a resumed or restarted download) counts its speed afresh.
    if (fresh || received < transfer.received) {
        transfer.start = now;
        transfer.startReceived = received;
        transfer.received = received;
    }
    if (running_)
        runBytes_ += received - transfer.received;
    transfer.received = received;
    transfer.total = total;
    transfer.last = now;
}

void RunProgress::failed(int row, RowFailure failure) {
    if (failure == RowFailure::None)
        failures_.erase(row);
    else
        failures_[row] = failure;
}

std::optional<RunProgress::Transfer> RunProgress::transfer(int row) const {
    const auto found = transfers_.find(row);
    if (found == transfers_.end())
        return std::nullopt;
    const RowTransfer& transfer = found->second;
    const double seconds = secondsBetween(transfer.start, transfer.last);
    const double speed =
        seconds > 0. ? static_cast<double>(transfer.received - transfer.startReceived) / seconds : 0.;
    return Transfer{transfer.received, transfer.total, speed};
}

RowFailure RunProgress::failure(int row) const {
    const auto found = failures_.find(row);
    return found == failures_.end() ? RowFailure::None : found->second;
}

double RunProgress::speed(Clock::time_point now) const {
    const double seconds = secondsBetween(runStart_, running_ ? now : runEnd_);
    return seconds > 0. ? static_cast<double>(runBytes_) / seconds : 0.;
}

Text RunProgress::summaryText(Clock::time_point now) const {
    if (!started_)
        return Text();
    const char* lead = running_ ? "进度 " : stoppedRun_ ? "已停止 " : "完成 ";
    Text text = gbkFromUtf8(lead) + number(done()) + "/" + number(total_);
    text += gbkFromUtf8("  失败 ") + number(failedCount());
    text += gbkFromUtf8(running_ ? "  速度 " : "  平均 ") + byteCountText(speed(now)) + "/s";
    return text;
}

Text RunProgress::toolTip(int row) const {
    if (const RowFailure reason = failure(row); reason != RowFailure::None)
        return rowFailureText(reason);
    const std::optional<Transfer> running = transfer(row);
    if (!running)
        return Text();
    Text text = gbkFromUtf8("已下载 ") + byteCountText(static_cast<double>(running->received));
    if (running->total >= 0) {
        text += " / " + byteCountText(static_cast<double>(running->total));
        if (running->total > 0)
            text += " (" + number(running->received * 100 / running->total) + "%)";
    } else {
        text += gbkFromUtf8(" / 大小未知");
    }
    text += gbkFromUtf8("，速度 ") + byteCountText(running->bytesPerSecond) + "/s";
    return text;
}
