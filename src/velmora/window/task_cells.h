// What the task table's cells hold beyond their text, and how much of a text they show: shared by the
// table model that fills them and the delegate that draws them.
#pragma once

#include <QString>
#include <Qt>

// Where a State cell keeps its transfer for the progress bar: bytes so far and the announced total
// (-1: none). Absent while no transfer runs.
inline constexpr int kReceivedRole = Qt::UserRole + 1;
inline constexpr int kTotalRole = Qt::UserRole + 2;
// What a header click sorts by: numbers for the ID and the transfer's columns, texts otherwise.
inline constexpr int kSortRole = Qt::UserRole + 3;
// True for a row that ended as failed.
inline constexpr int kFailedRole = Qt::UserRole + 4;

// The beginning of a cell's text that is shown, in the cell and in its tool tip: the rest lies far
// beyond any column's edge, and a name or link of millions of characters would otherwise be laid out
// anew on every repaint.
QString shownCellText(QString text);
