// The task list as the engine keeps it: one record per imported link, written by the workers and read
// by whichever view shows it (the window's table, the command line's lines). Every operation may be
// called from any thread and returns at once; views learn what changed by asking, never by being called.
#pragma once

#include "base/bytes.h"
#include "velmora/engine/audio_check.h"
#include "velmora/engine/row_state.h"
#include "velmora/engine/run_progress.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

enum class Column { Id = 0, Link = 1, SongName = 2, ArtistName = 3, State = 4 };
inline constexpr int kColumnCount = 5;

// One row. Kept small: a list may hold a million of them.
struct TaskRecord {
    Text link;
    Text songName;
    Text artistName;
    int id = 0; // the 1-based line of the link file
    RowState state = RowState::Empty;
    // Who the row is while it lives, whatever place it takes as other rows are removed: what the run
    // knows of the row (its transfer, its reason) is kept under it.
    RunProgress::RowKey key = 0;
    AudioCheck audioCheck = AudioCheck::NotChecked; // what the last transfer's check found
    // WaitingRetry: the try again about to come and the most the run allows.
    std::uint8_t retry = 0;
    std::uint8_t retries = 0;
};

// Where a row's song lives once its name is claimed, relative to the Music folder: every view finds
// the song's files here instead of working their names out again.
struct RowFiles {
    Text folder;             // the song's own folder; empty when its files lie in the Music folder
    std::vector<Text> files; // the files the song has now (the audio first), complete on disk
};

// One line of a link file: its 1-based line number (the row's ID) and the address.
struct LinkLine {
    int number = 0;
    Text link;
};

class TaskModel {
  public:
    using Clock = RunProgress::Clock;

    // Replaces every row, one per line. Not during a run.
    void replaceRows(std::vector<LinkLine> lines);
    void clearRows();
    // Removes the rows first..last (inclusive); the others keep their records, transfers and reasons.
    // Not during a run.
    void removeRows(int first, int last);

    int rowCount() const;
    // A copy of the row; an empty record for a row that does not exist.
    TaskRecord row(int index) const;
    // The cell's text as the task list shows it (code page 936); empty for a row that does not exist.
    Text cell(int index, Column column) const;
    RowState state(int index) const;
    // Every row's ID in list order, read under one lock: the keys a sort of a long list compares
    // without asking row by row.
    std::vector<int> ids() const;
    // These rows in the byte order of the column's texts (rows with equal texts keep their order),
    // sorted in place under one lock; rows that do not exist are left out.
    std::vector<int> sortedByText(std::vector<int> rows, Column column, bool descending) const;

    // Hears every state written, on the writing thread, after the write (outside the model's lock).
    // Set before a run; the command line prints the rows that end, tests keep each row's history.
    using StateObserver = std::function<void(int index, RowState state)>;
    void setStateObserver(StateObserver observer);

    // Writes to a row that does not exist do nothing.
    void setState(int index, RowState state);
    // The row waits for its retry-th try again of at most retries (WaitingRetry): the run counts it.
    void setWaitingRetry(int index, int retry, int retries);
    void setNames(int index, Text songName, Text artistName);
    // A row's reason, kept beside it: a failed or stopped row's why, or a succeeded row's note.
    void setFailure(int index, Failure failure);
    Failure failure(int index) const;
    // What is said of a song that was saved; never a failure.
    void setNotes(int index, std::vector<Note> notes);
    std::vector<Note> notes(int index) const;
    void setProgress(int index, long long received, long long total);
    // The song's place and files, once known; nullopt for a row that has none (yet).
    void setFiles(int index, RowFiles files);
    std::optional<RowFiles> files(int index) const;
    // What the check of the row's audio found; shown in its tool tip.
    void setAudioCheck(int index, AudioCheck check);
    AudioCheck audioCheck(int index) const;

    // Rows whose state is one of the given kind, in list order.
    std::vector<int> rowsWhere(bool (*test)(RowState)) const;

    // Rows of the whole list whose State says they failed.
    int failedRows() const;

    // The run's counts and speeds.
    void startRun(int rows);
    void endRun(bool stopped);
    bool runStarted() const;
    // The run's summary (RunProgress::summaryText), with holdPlace for a line redrawn in place.
    Text summaryText(bool holdPlace = false) const;
    Text toolTip(int index) const;
    std::optional<RunProgress::Transfer> transfer(int index) const;
    struct Counts {
        int total = 0, done = 0, failed = 0, stopped = 0;
        double bytesPerSecond = 0;
        int retries = 0; // tries again the run made (or is waiting for)
    };
    Counts counts() const;

    // What changed since the last call: the rows were replaced, or the rows in these spans (first,
    // last, inclusive; in list order, apart from each other) were written. Removed rows are not
    // changes: whoever removes them says so.
    struct Span {
        int first = 0;
        int last = 0;
        bool operator==(const Span&) const = default;
    };
    struct Changes {
        bool reset = false;
        std::vector<Span> spans;
        bool any() const { return reset || !spans.empty(); }
    };
    Changes takeChanges();

  private:
    void touched(int index);
    // Writes what the run knows of the row at index under its key, and marks the row changed.
    template <class Write> void writeProgress(int index, Write&& write) {
        std::lock_guard lock(mutex_);
        if (const TaskRecord* record = at(index)) {
            write(record->key);
            touched(index);
        }
    }
    // The row at index, or null; under the lock.
    TaskRecord* at(int index);
    const TaskRecord* at(int index) const;

    mutable std::mutex mutex_;
    std::vector<TaskRecord> rows_;
    RunProgress progress_;
    RunProgress::RowKey nextKey_ = 1;
    int failedRows_ = 0;
    // Rows written since the last look, unsorted; past a bound, every row counts as written.
    std::vector<int> touched_;
    bool touchedAll_ = false;
    bool reset_ = false;
    StateObserver observer_;
    std::unordered_map<RunProgress::RowKey, RowFiles> files_; // only rows whose song has a place
};
