/*
 * Keeps the task rows in one vector guarded by one mutex. Each row gets a key from nextKey_ that
 * stays with it however its index shifts, and progress_ and files_ are indexed by that key, so
 * removing rows never moves a transfer, reason or file list onto another row. Writers record the
 * indexes they change in touched_. takeChanges drains those indexes into sorted, merged spans; it
 * reports one span over the whole list past kTouchedBound, and a reset after replaceRows.
 * failedRows_ is adjusted on every state write and removal, so it never needs a scan of the list.
 */
#include "velmora/engine/task_model.h"

#include "system/memory_use.h"

#include "velmora/engine/text_order.h"
#include "velmora/engine/velmora_texts.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace {

// More rows written between two looks than this, and the view repaints them all: a list of spans
// that long would cost more than the repaint.
constexpr std::size_t kTouchedBound = 4096;

} // namespace

// Callers hold mutex_. A negative index or one at or past the end gives null, which is how every
// write to a missing row becomes a no-op.
TaskRecord* TaskModel::at(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= rows_.size())
        return nullptr;
    return &rows_[static_cast<std::size_t>(index)];
}

const TaskRecord* TaskModel::at(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= rows_.size())
        return nullptr;
    return &rows_[static_cast<std::size_t>(index)];
}

// The vector is reserved before the lock is taken, but keys are drawn under it. nextKey_ only
// grows across replacements, so a new row never takes the key of a row that came before it.
void TaskModel::replaceRows(std::vector<LinkLine> lines) {
    std::vector<TaskRecord> rows;
    rows.reserve(lines.size());
    std::lock_guard lock(mutex_);
    for (LinkLine& line : lines) {
        TaskRecord& record = rows.emplace_back();
        record.link = std::move(line.link);
        record.id = line.number;
        record.key = nextKey_++;
    }
    rows_.swap(rows);
    progress_.clearRows();
    files_.clear();
    failedRows_ = 0;
    touched_.clear();
    touchedAll_ = false;
    // With reset_ set, the next takeChanges reports only a reset, whatever is written in between.
    reset_ = true;
    // The old rows (now in rows) are freed as the lock is let go.
}

void TaskModel::clearRows() {
    replaceRows(std::vector<LinkLine>{});
}

void TaskModel::removeRows(int first, int last) {
    std::lock_guard lock(mutex_);
    // The range is clamped to the list: on 10 rows, first -3 and last 100 become 0..9. On an empty
    // list last becomes -1, and the early return below is taken.
    first = std::max(first, 0);
    last = std::min(last, static_cast<int>(rows_.size()) - 1);
    if (first > last)
        return;
    const auto begin = rows_.begin() + first;
    const auto end = rows_.begin() + last + 1;
    for (auto row = begin; row != end; ++row) {
        // Each removed failed row leaves the count, and its run data and files are dropped by key
        // before the records go.
        if (isFailed(row->state))
            --failedRows_;
        progress_.forgetRow(row->key);
        files_.erase(row->key);
    }
    rows_.erase(begin, end);
    // Rows written and not yet looked at move up with their rows; the removed ones are gone.
    const int removed = last - first + 1;
    // Example: touched {2, 5, 9}, removing rows 4..6 (removed = 3): 5 is dropped and 9 becomes 6,
    // the index that row now has.
    std::erase_if(touched_, [&](int index) { return index >= first && index <= last; });
    for (int& index : touched_)
        if (index > last)
            index -= removed;
}

int TaskModel::rowCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(rows_.size());
}

TaskRecord TaskModel::row(int index) const {
    std::lock_guard lock(mutex_);
    const TaskRecord* record = at(index);
    return record ? *record : TaskRecord{};
}

Text TaskModel::cell(int index, Column column) const {
    std::lock_guard lock(mutex_);
    const TaskRecord* record = at(index);
    if (!record)
        return {};
    switch (column) {
    case Column::Id:
        return std::to_string(record->id);
    case Column::Link:
        return record->link;
    case Column::SongName:
        return record->songName;
    case Column::ArtistName:
        return record->artistName;
    case Column::State:
        // A waiting row shows its try numbers instead of the plain state text.
        if (record->state == RowState::WaitingRetry)
            return velmora_text::waitingRetry(record->retry, record->retries);
        return stateText(record->state);
    }
    return {};
}

void TaskModel::setFiles(int index, RowFiles files) {
    std::lock_guard lock(mutex_);
    if (const TaskRecord* record = at(index))
        files_[record->key] = std::move(files);
}

std::optional<RowFiles> TaskModel::files(int index) const {
    std::lock_guard lock(mutex_);
    const TaskRecord* record = at(index);
    if (!record)
        return std::nullopt;
    const auto found = files_.find(record->key);
    if (found == files_.end())
        return std::nullopt;
    return found->second;
}

std::vector<int> TaskModel::sortedByText(std::vector<int> rows, Column column, bool descending) const {
    std::lock_guard lock(mutex_);
    // Missing rows are dropped first because the lambda below indexes rows_ without a check.
    std::erase_if(rows, [this](int row) { return !at(row); });
    // The column's text of a row, where it is: a copy of a million texts would cost more than the sort.
    auto text = [this, column](int row) -> const Text& {
        static const Text none;
        const TaskRecord& record = rows_[static_cast<std::size_t>(row)];
        switch (column) {
        case Column::Link:
            return record.link;
        case Column::SongName:
            return record.songName;
        case Column::ArtistName:
            return record.artistName;
        case Column::State:
            return stateText(record.state);
        // Id has no text here, so every row gets the same empty text and the stable order leaves
        // the rows as given.
        case Column::Id:
            break;
        }
        return none;
    };
    // These views point into the records and stay valid only while the lock is held, which lasts
    // until the sort is done.
    std::vector<std::string_view> texts;
    texts.reserve(rows.size());
    sys::prepareRoom(texts.data(), rows.size() * sizeof(std::string_view));
    for (const int row : rows)
        texts.emplace_back(text(row));
    // order holds positions in texts. Example: rows {7, 2, 5} with order {1, 2, 0} give {2, 5, 7}.
    const std::vector<int> order = orderByText(texts, descending);
    std::vector<int> sorted;
    sorted.reserve(rows.size());
    for (const int position : order)
        sorted.push_back(rows[static_cast<std::size_t>(position)]);
    return sorted;
}

std::vector<int> TaskModel::ids() const {
    std::vector<int> ids;
    std::lock_guard lock(mutex_);
    ids.reserve(rows_.size());
    for (const TaskRecord& record : rows_)
        ids.push_back(record.id);
    return ids;
}

RowState TaskModel::state(int index) const {
    std::lock_guard lock(mutex_);
    const TaskRecord* record = at(index);
    return record ? record->state : RowState::Empty;
}

// Called with mutex_ held. Duplicates are allowed, since takeChanges merges them. Once 4096
// indexes are listed, the list is emptied and touchedAll_ ignores further writes until the next
// take.
void TaskModel::touched(int index) {
    if (touchedAll_)
        return;
    if (touched_.size() >= kTouchedBound) {
        touched_.clear();
        touchedAll_ = true;
        return;
    }
    touched_.push_back(index);
}

void TaskModel::setStateObserver(StateObserver observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

void TaskModel::setState(int index, RowState state) {
    StateObserver observer;
    {
        std::lock_guard lock(mutex_);
        TaskRecord* record = at(index);
        if (!record)
            return;
        // The change in the failed count is the new row's failed flag minus the old one's: failed
        // to failed adds 0, ok to failed adds 1, failed to ok subtracts 1.
        failedRows_ += (isFailed(state) ? 1 : 0) - (isFailed(record->state) ? 1 : 0);
        record->state = state;
        progress_.stateChanged(record->key, state);
        touched(index);
        // The observer is copied under the lock and called after it is released, so an observer
        // may call back into the model without deadlocking on the non-recursive mutex.
        observer = observer_;
    }
    if (observer)
        observer(index, state);
}

void TaskModel::setWaitingRetry(int index, int retry, int retries) {
    StateObserver observer;
    {
        std::lock_guard lock(mutex_);
        TaskRecord* record = at(index);
        if (!record)
            return;
        // A failed row that now waits leaves the failed count, and nothing is added back, so a
        // waiting row is not counted as failed here.
        failedRows_ -= isFailed(record->state) ? 1 : 0;
        record->state = RowState::WaitingRetry;
        // The values are clamped to fit a byte: a retry of 300 is stored as 255, and -1 as 0.
        record->retry = static_cast<std::uint8_t>(std::clamp(retry, 0, 255));
        record->retries = static_cast<std::uint8_t>(std::clamp(retries, 0, 255));
        progress_.stateChanged(record->key, RowState::WaitingRetry);
        touched(index);
        observer = observer_;
    }
    if (observer)
        observer(index, RowState::WaitingRetry);
}

void TaskModel::setNames(int index, Text songName, Text artistName) {
    std::lock_guard lock(mutex_);
    TaskRecord* record = at(index);
    if (!record)
        return;
    record->songName = std::move(songName);
    record->artistName = std::move(artistName);
    touched(index);
}

void TaskModel::setFailure(int index, Failure failure) {
    // writeProgress does the lookup and the change mark under one lock, so a missing row writes
    // nothing.
    writeProgress(index, [&](RunProgress::RowKey key) { progress_.failed(key, std::move(failure)); });
}

void TaskModel::setNotes(int index, std::vector<Note> notes) {
    writeProgress(index, [&](RunProgress::RowKey key) { progress_.noted(key, std::move(notes)); });
}

std::vector<Note> TaskModel::notes(int index) const {
    std::lock_guard lock(mutex_);
    const TaskRecord* record = at(index);
    return record ? progress_.notes(record->key) : std::vector<Note>();
}

Failure TaskModel::failure(int index) const {
    std::lock_guard lock(mutex_);
    const TaskRecord* record = at(index);
    return record ? progress_.failure(record->key) : Failure();
}

void TaskModel::setProgress(int index, long long received, long long total) {
    std::lock_guard lock(mutex_);
    const TaskRecord* record = at(index);
    if (!record)
        return;
    progress_.transferred(record->key, received, total, Clock::now());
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

// test runs under the lock for each row, so it must not call back into the model.
std::vector<int> TaskModel::rowsWhere(bool (*test)(RowState)) const {
    std::vector<int> found;
    std::lock_guard lock(mutex_);
    for (std::size_t k = 0; k < rows_.size(); ++k)
        if (test(rows_[k].state))
            found.push_back(static_cast<int>(k));
    return found;
}

int TaskModel::failedRows() const {
    std::lock_guard lock(mutex_);
    return failedRows_;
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

Text TaskModel::summaryText(bool holdPlace) const {
    std::lock_guard lock(mutex_);
    // A retry runs over some rows; what is still failed is counted over the whole list.
    return progress_.summaryText(Clock::now(), failedRows_, holdPlace);
}

Text TaskModel::toolTip(int index) const {
    std::lock_guard lock(mutex_);
    const TaskRecord* record = at(index);
    if (!record)
        return Text();
    Text tip = progress_.toolTip(record->key);
    // The audio check's line under whatever the run says of the row.
    const Text check = audioCheckText(record->audioCheck);
    // A newline is put between the two parts only when the run's text is not empty.
    if (!check.empty())
        tip += (tip.empty() ? Text() : Text("\n")) + check;
    return tip;
}

std::optional<RunProgress::Transfer> TaskModel::transfer(int index) const {
    std::lock_guard lock(mutex_);
    const TaskRecord* record = at(index);
    if (!record)
        return std::nullopt;
    return progress_.transfer(record->key);
}

TaskModel::Counts TaskModel::counts() const {
    std::lock_guard lock(mutex_);
    return {progress_.total(),
            progress_.done(),
            progress_.failedCount(),
            progress_.stoppedCount(),
            progress_.speed(Clock::now()),
            progress_.retries()};
}

TaskModel::Changes TaskModel::takeChanges() {
    Changes taken;
    std::vector<int> written;
    int rows = 0;
    bool all = false;
    {
        std::lock_guard lock(mutex_);
        taken.reset = std::exchange(reset_, false);
        written.swap(touched_);
        all = std::exchange(touchedAll_, false);
        rows = static_cast<int>(rows_.size());
    }
    // A reset makes every row new to the view, so any written indexes are dropped.
    if (taken.reset)
        return taken;
    if (all) {
        // An empty list has no span to report even when every row was marked.
        if (rows > 0)
            taken.spans.push_back({0, rows - 1});
        return taken;
    }
    // Sorting lets a single pass merge indexes that are equal or adjacent. Example: {5, 3, 4, 4,
    // 9} sorts to {3, 4, 4, 5, 9} and gives the spans {3, 5} and {9, 9}.
    std::sort(written.begin(), written.end());
    for (const int index : written) {
        if (!taken.spans.empty() && index <= taken.spans.back().last + 1)
            taken.spans.back().last = std::max(taken.spans.back().last, index);
        else
            taken.spans.push_back({index, index});
    }
    return taken;
}
