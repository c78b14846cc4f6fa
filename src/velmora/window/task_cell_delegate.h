// How the task list draws a cell: only the beginning of a huge text, and in the State column a
// progress bar behind the State text, with the share that arrived written on it, while the row's audio
// transfers.
#pragma once

#include <QStyledItemDelegate>

class TaskCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// The part of the cell rectangle the bar fills: the share of the total that arrived, or, with no
// total announced, a quarter-wide block that moves on with the bytes (a busy bar).
QRect progressBarRect(const QRect& cell, long long received, long long total);

// The share that arrived, written at the right end of the State cell's bar ("42%"); empty while no
// length is known.
QString progressShareText(long long received, long long total);
