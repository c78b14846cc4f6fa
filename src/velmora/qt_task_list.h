// The task list over the window's controls. Every operation runs on the window's thread: called from
// another thread it is delivered there and the caller waits until it has been done.
#pragma once

#include "velmora/task_list.h"

#include <Qt>

class QCheckBox;
class QLineEdit;
class QTableWidget;

// ID and Link are left-aligned, the other columns centred.
Qt::Alignment columnAlignment(int column);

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

  private:
    template <typename Operation> auto onWindowThread(Operation operation);

    QTableWidget* table_;
    QCheckBox* saveTextLyrics_;
    QCheckBox* downloadLyrics_;
    QLineEdit* threadCount_;
};
