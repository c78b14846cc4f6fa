// The task list as the window's table shows it: the engine's task model read through Qt's model
// interface. Changes are picked up on a timer, so a busy run repaints at a steady rate and no worker
// ever waits for the window.
#pragma once

#include "velmora/engine/task_model.h"

#include <QAbstractTableModel>

class QTimer;

// ID and Link are left-aligned, the other columns centred.
Qt::Alignment columnAlignment(int column);

// Where a State cell keeps its transfer for the progress bar: bytes so far and the announced total
// (-1: none). Absent while no transfer runs.
inline constexpr int kReceivedRole = Qt::UserRole + 1;
inline constexpr int kTotalRole = Qt::UserRole + 2;

class TaskTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    TaskTableModel(TaskModel& tasks, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Takes in what changed in the task model since the last look. Runs on a timer; call it directly
    // after replacing the rows.
    void refresh();

  signals:
    // Rows were written since the last refresh (first..last); not sent for a reset.
    void rowsWritten(int first, int last);

  private:
    TaskModel& tasks_;
    int rows_ = 0; // the row count the view knows
    QTimer* timer_;
};
