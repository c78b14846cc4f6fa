#include "velmora/engine/task_model.h"

#include <algorithm>
#include <string>

void TaskModel::replaceRows(std::vector<LinkLine> lines) {
    std::vector<TaskRecord> rows;
    rows.reserve(lines.size());
    for (LinkLine& line : lines) {
        TaskRecord& record = rows.emplace_back();
        record.link = std::move(line.link);
        record.id = line.number;
    }
    lines = {};
    {
        std::lock_guard lock(mutex_);
        rows_.swap(rows);
        progress_.clearRows();
        changes_ = {true, -1, -1};
    }
    // The old rows (now in rows) are freed here, outside the lock.
}

void TaskModel::appendRow(Text link) {
    std::lock_guard lock(mutex_);
    TaskRecord& record = rows_.emplace_back();
    record.link = std::move(link);
    record.id = static_cast<int>(rows_.size());
    changes_.reset = true;
}

void TaskModel::clearRows() {
    replaceRows(std::vector<LinkLine>{});
}

int TaskModel::rowCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(rows_.size());
}

TaskRecord TaskModel::row(int index) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || static_cast<std::size_t>(index) >= rows_.size())
        return {};
    return rows_[static_cast<std::size_t>(index)];
}

Text TaskModel::cell(int index, Column column) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || static_cast<std::size_t>(index) >= rows_.size())
        return {};
    const TaskRecord& record = rows_[static_cast<std::size_t>(index)];
    switch (column) {
    case Column::Id:
        return std::to_string(record.id);
    case Column::Link:
        return record.link;
    case Column::SongName:
        return record.songName;
    case Column::ArtistName:
        return record.artistName;
    case Column::State:
        return stateText(record.state);
    }
    return {};
}

RowState TaskModel::state(int index) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || static_cast<std::size_t>(index) >= rows_.size())
        return RowState::Empty;
    return rows_[static_cast<std::size_t>(index)].state;
}

void TaskModel::touched(int index) {
    if (changes_.first < 0 || index < changes_.first)
        changes_.first = index;
    changes_.last = std::max(changes_.last, index);
}

void TaskModel::setStateObserver(StateObserver observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

void TaskModel::setState(int index, RowState state) {
    StateObserver observer;
    {
        std::lock_guard lock(mutex_);
        if (index < 0 || static_cast<std::size_t>(index) >= rows_.size())
            return;
        rows_[static_cast<std::size_t>(index)].state = state;
        progress_.stateChanged(index, state);
        touched(index);
        observer = observer_;
    }
    if (observer)
        observer(index, state);
}

void TaskModel::setNames(int index, Text songName, Text artistName) {
    std::lock_guard lock(mutex_);
    if (index < 0 || static_cast<std::size_t>(index) >= rows_.size())
        return;
    TaskRecord& record = rows_[static_cast<std::size_t>(index)];
    record.songName = std::move(songName);
    record.artistName = std::move(artistName);
    touched(index);
}

void TaskModel::setFailure(int index, platform::Failure failure) {
    std::lock_guard lock(mutex_);
    if (index < 0 || static_cast<std::size_t>(index) >= rows_.size())
        return;
    progress_.failed(index, std::move(failure));
    touched(index);
}

platform::Failure TaskModel::failure(int index) const {
    std::lock_guard lock(mutex_);
    return progress_.failure(index);
}

void TaskModel::setProgress(int index, long long received, long long total) {
    std::lock_guard lock(mutex_);
    if (index < 0 || static_cast<std::size_t>(index) >= rows_.size())
        return;
    progress_.transferred(index, received, total, Clock::now());
    touched(index);
}

void TaskModel::setAudioCheck(int index, AudioCheck check) {
    std::lock_guard lock(mutex_);
    if (index < 0 || static_cast<std::size_t>(index) >= rows_.size())
        return;
    rows_[static_cast<std::size_t>(index)].audioCheck = check;
    touched(index);
}

AudioCheck TaskModel::audioCheck(int index) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || static_cast<std::size_t>(index) >= rows_.size())
        return AudioCheck::NotChecked;
    return rows_[static_cast<std::size_t>(index)].audioCheck;
}

std::vector<int> TaskModel::rowsWhere(bool (*test)(RowState)) const {
    std::vector<int> found;
    std::lock_guard lock(mutex_);
    for (std::size_t k = 0; k < rows_.size(); ++k)
        if (test(rows_[k].state))
            found.push_back(static_cast<int>(k));
    return found;
}

void TaskModel::startRun(int rows) {
    std::lock_guard lock(mutex_);
    progress_.startRun(rows, Clock::now());
}

void TaskModel::endRun(bool stopped) {
    std::lock_guard lock(mutex_);
    progress_.endRun(Clock::now(), stopped);
}

bool TaskModel::runStarted() const {
    std::lock_guard lock(mutex_);
    return progress_.started();
}

Text TaskModel::summaryText() const {
    std::lock_guard lock(mutex_);
    return progress_.summaryText(Clock::now());
}

Text TaskModel::toolTip(int index) const {
    std::lock_guard lock(mutex_);
    Text tip = progress_.toolTip(index);
    // The audio check's line under whatever the run says of the row.
    if (index >= 0 && static_cast<std::size_t>(index) < rows_.size()) {
        const Text check = audioCheckText(rows_[static_cast<std::size_t>(index)].audioCheck);
        if (!check.empty())
            tip += (tip.empty() ? Text() : Text("\n")) + check;
    }
    return tip;
}

std::optional<RunProgress::Transfer> TaskModel::transfer(int index) const {
    std::lock_guard lock(mutex_);
    return progress_.transfer(index);
}

TaskModel::Counts TaskModel::counts() const {
    std::lock_guard lock(mutex_);
    return {progress_.total(), progress_.done(), progress_.failedCount(), progress_.stoppedCount(),
            progress_.speed(Clock::now())};
}

TaskModel::Changes TaskModel::takeChanges() {
    std::lock_guard lock(mutex_);
    const Changes taken = changes_;
    changes_ = {};
    return taken;
}
