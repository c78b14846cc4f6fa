// The task list as the window's table shows it: the engine's task model read through Qt's model
// interface. Changes are picked up on a timer, so a busy run repaints at a steady rate and no worker
// ever waits for the window.
#pragma once

#include "velmora/engine/task_model.h"
#include "velmora/window/task_cells.h"

#include <QAbstractProxyModel>
#include <QAbstractTableModel>

#include <vector>

class QTimer;

// The table's columns: the task list's five, then the transfer's size, speed and time left.
inline constexpr int kSizeColumn = kColumnCount;
inline constexpr int kSpeedColumn = kColumnCount + 1;
inline constexpr int kTimeLeftColumn = kColumnCount + 2;
inline constexpr int kTableColumnCount = kColumnCount + 3;

// ID and Link are left-aligned, the numbers right-aligned, the other columns centred.
Qt::Alignment columnAlignment(int column);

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
    // Removes these rows of the task model (any order) and tells the view row by row; the other rows
    // keep everything they had. Not during a run.
    void removeTaskRows(std::vector<int> rows);
    // These rows in the order a header click on the column asks for; rows with equal keys keep their
    // order.
    std::vector<int> sortedRows(std::vector<int> rows, int column, Qt::SortOrder order) const;
    TaskModel& tasks() const { return tasks_; }

  signals:
    // Rows were written since the last refresh; not sent for a reset.
    void rowsWritten();

  private:
    QVariant transferData(int row, int column, int role) const;

    TaskModel& tasks_;
    int rows_ = 0; // the row count the view knows
    QTimer* timer_;
};

// What the view shows of the table: sorted as the user clicked a header (the rows' IDs and the run's
// order stay as they are) and, on request, the failed rows only. The order is one list of the table's
// rows, made at the click from keys read in one pass: a million rows sort without a row-by-row
// conversion per comparison. Rows written later keep their places until the next click; a row that
// fails or is tried again comes into or leaves the failed rows at once.
class TaskViewModel : public QAbstractProxyModel {
    Q_OBJECT
  public:
    explicit TaskViewModel(TaskTableModel* table, QObject* parent = nullptr);
    TaskTableModel* table() const { return table_; }

    void setFailedOnly(bool failedOnly);
    bool failedOnly() const { return failedOnly_; }

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;

  private:
    // The rows shown, in the order shown, from the table as it is now.
    std::vector<int> arrangedRows() const;
    // Replaces the rows shown; what the view keeps of them (selection, current row) follows its rows.
    void rearrange();
    void placeRows();
    void tableReset();
    void tableChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles);
    void tableRowsGoing(const QModelIndex& parent, int first, int last);
    void tableRowsGone(const QModelIndex& parent, int first, int last);
    bool shownAsFailed(int sourceRow) const;

    TaskTableModel* table_;
    bool failedOnly_ = false;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    std::vector<int> shown_; // view row -> table row
    std::vector<int> place_; // table row -> view row, -1 when not shown
};
