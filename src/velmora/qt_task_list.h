// The task list over the window's controls. Every operation runs on the window's thread: called from
// another thread it is delivered there and the caller waits until it has been done.
#pragma once

#include "velmora/run_progress.h"
#include "velmora/task_list.h"

#include <Qt>

#include <functional>

class QCheckBox;
class QLineEdit;
class QTableWidget;

// ID and Link are left-aligned, the other columns centred.
Qt::Alignment columnAlignment(int column);

// Where a State cell keeps its transfer for the progress bar: bytes so far and the announced total
// (-1: none). Absent while no transfer runs.
inline constexpr int kReceivedRole = Qt::UserRole + 1;
inline constexpr int kTotalRole = Qt::UserRole + 2;

class QtTaskList : public TaskList {
  public:
    QtTaskList(QTableWidget* table, QCheckBox* saveTextLyrics, QCheckBox* downloadLyrics,
               QLineEdit* threadCount);

    int rowCount() override;
    Text cell(int row, Column column) override;
    void setCell(int row, Column column, const Text& text) override;
    void clearRows() override;
    void appendRow(const Text& id, const Text& link) override;
    bool saveTextLyricsTicked() override;
    bool downloadLyricsTicked() override;
    Text threadCountText() override;
    void setProgress(int row, long long received, long long total) override;
    void setFailure(int row, RowFailure failure) override;

    // What the run has done so far; read and changed on the window's thread only.
    RunProgress& progress() { return progress_; }
    // Called on the window's thread after a row's State was written.
    void setStateWritten(std::function<void(int row, const Text& state)> written) {
        stateWritten_ = std::move(written);
    }

  private:
    template <typename Operation> auto onWindowThread(Operation operation);
    // The State cell's progress bar and tool tip as the run's progress has them.
    void showRowProgress(int row);

    QTableWidget* table_;
    QCheckBox* saveTextLyrics_;
    QCheckBox* downloadLyrics_;
    QLineEdit* threadCount_;
    RunProgress progress_;
    std::function<void(int row, const Text& state)> stateWritten_;
};
