/*
 * Keeps the task list's rows, options and per-row progress and failure records in plain
 * containers. Every method holds the one mutex for its whole body, so callers on any thread see
 * each read and write whole. A row is a fixed array of column texts indexed by the Column enum's
 * value. Progress and failures are kept in maps keyed by row number, separate from the rows. They
 * are emptied only by clearRows, and they may hold entries for numbers that are no rows at all.
 */
#include "velmora/memory_task_list.h"

#include <utility>

int MemoryTaskList::rowCount() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(rows_.size());
}

Text MemoryTaskList::cell(int row, Column column) {
    std::lock_guard lock(mutex_);
    // A row of -1 or of rowCount() reads as the empty text rather than failing.
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return {};
    return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

void MemoryTaskList::setCell(int row, Column column, const Text& text) {
    std::lock_guard lock(mutex_);
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return;
    rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
    // The observer runs while the mutex is still held. It must not call back into this list:
    // std::mutex is not recursive, and such a call would deadlock.
    if (observer_)
        observer_(row, column, text);
}

void MemoryTaskList::clearRows() {
    std::lock_guard lock(mutex_);
    rows_.clear();
    // All three containers are emptied together, so records from the old rows do not carry over to
    // rows appended at the same numbers.
    failures_.clear();
    progress_.clear();
}

void MemoryTaskList::appendRow(const Text& id, const Text& link) {
    std::lock_guard lock(mutex_);
    Row row;
    row[static_cast<std::size_t>(Column::Id)] = id;
    row[static_cast<std::size_t>(Column::Link)] = link;
    rows_.push_back(std::move(row));
}

bool MemoryTaskList::saveTextLyricsTicked() {
    std::lock_guard lock(mutex_);
    return saveTextLyrics_;
}

bool MemoryTaskList::downloadLyricsTicked() {
    std::lock_guard lock(mutex_);
    return downloadLyrics_;
}

Text MemoryTaskList::threadCountText() {
    std::lock_guard lock(mutex_);
    return threadCount_;
}

void MemoryTaskList::setOptions(bool saveTextLyrics, bool downloadLyrics) {
    std::lock_guard lock(mutex_);
    saveTextLyrics_ = saveTextLyrics;
    downloadLyrics_ = downloadLyrics;
}

void MemoryTaskList::setThreadCountText(const Text& text) {
    std::lock_guard lock(mutex_);
    threadCount_ = text;
}

void MemoryTaskList::setWriteObserver(WriteObserver observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

std::vector<MemoryTaskList::Row> MemoryTaskList::rows() {
    std::lock_guard lock(mutex_);
    return rows_;
}

void MemoryTaskList::setProgress(int row, long long received, long long total) {
    std::lock_guard lock(mutex_);
    // Unlike setCell, there is no range check here: any row number gets an entry, and a later
    // report for the same row replaces the earlier one.
    progress_[row] = {received, total};
}

void MemoryTaskList::setFailure(int row, RowFailure failure) {
    std::lock_guard lock(mutex_);
    failures_[row] = failure;
}

RowFailure MemoryTaskList::failure(int row) {
    std::lock_guard lock(mutex_);
    const auto found = failures_.find(row);
    return found == failures_.end() ? RowFailure::None : found->second;
}

std::pair<long long, long long> MemoryTaskList::progress(int row) {
    std::lock_guard lock(mutex_);
    const auto found = progress_.find(row);
    // A row never reported gives {0, -1}, using the same -1 for "no total" that a transfer with an
    // unknown size reports.
    return found == progress_.end() ? std::pair<long long, long long>{0, -1} : found->second;
}
