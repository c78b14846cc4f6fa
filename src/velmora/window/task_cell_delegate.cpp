/*
 * Paints any task cell that carries a received byte count in kReceivedRole: first the item
 * background, then a translucent progress bar, then a percentage at the right end, then the cell's
 * own text in the space left over. Cells without that role get the default painting.
 * progressBarRect and progressShareText turn received and total into the bar and the percentage. A
 * known total gives a proportional bar, and an unknown one gives a block stepping across the cell.
 */
#include "velmora/window/task_cell_delegate.h"

#include "velmora/window/task_cells.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>
#include <utility>

QRect progressBarRect(const QRect& cell, long long received, long long total) {
    const QRect inner = cell.adjusted(1, 1, -1, -1);
    if (inner.width() <= 0 || received < 0)
        return QRect();
    if (total > 0) {
        // Multiplying before dividing keeps precision: inner width 200, received 250 of 1000 gives
        // 200*250/1000 = 50 pixels; received beyond total is held to the full width.
        const long long width = inner.width() * std::min(received, total) / total;
        return QRect(inner.left(), inner.top(), static_cast<int>(width), inner.height());
    }
    // No length to measure against: the block steps on with every 64 KiB and wraps around.
    const int block = std::max(1, inner.width() / 4);
    const long long travel = inner.width() + block;
    // Inner width 200 gives block 50 and travel 250; after 1 MiB, 16 steps of 8 pixels give 128,
    // minus 50 is offset 78. The offset runs from -block up, and the intersection clips the block
    // as it enters and leaves.
    const int offset = static_cast<int>((received / 65536) * 8 % travel) - block;
    return QRect(inner.left() + offset, inner.top(), block, inner.height()).intersected(inner);
}

void TaskCellDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    option->text = shownCellText(std::move(option->text));
}

void TaskCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const QVariant received = index.data(kReceivedRole);
    if (!received.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem cell = option;
    // The copy gets the shortened text and the style data used for the rest of the painting.
    initStyleOption(&cell, index);
    const QStyle* style = cell.widget ? cell.widget->style() : QApplication::style();
    // Background (the selection, if any), then the bar, then the texts over both.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, cell.widget);
    QColor bar = cell.palette.color(QPalette::Highlight);
    bar.setAlpha(110);
    const long long total = index.data(kTotalRole).toLongLong();
    painter->fillRect(progressBarRect(cell.rect, received.toLongLong(), total), bar);
    // The share keeps its place at the bar's right end, where no State text of any length elides it;
    // the State text has what is left.
    const QString share = progressShareText(received.toLongLong(), total);
    if (!share.isEmpty()) {
        const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, cell.widget);
        const int shareWidth = cell.fontMetrics.horizontalAdvance(share) + 4;
        const QRect sharePlace(text.right() + 1 - shareWidth, text.top(), shareWidth, text.height());
        const bool selected = cell.state & QStyle::State_Selected;
        painter->save();
        painter->setPen(cell.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->setFont(cell.font);
        painter->drawText(sharePlace, Qt::AlignRight | Qt::AlignVCenter, share);
        painter->restore();
        // The State text gets the narrower rectangle, so it is elided before it can reach the
        // share.
        cell.rect.setRight(cell.rect.right() - shareWidth);
    }
    cell.backgroundBrush = Qt::NoBrush;
    // Without these, drawControl would paint the background and selection again over the bar.
    cell.palette.setBrush(QPalette::Highlight, Qt::transparent);
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);
}

QString progressShareText(long long received, long long total) {
    if (total <= 0 || received < 0)
        return QString();
    // Received 250 of 1000 gives "25%"; received beyond total shows "100%".
    return QStringLiteral("%1%").arg(std::min(received, total) * 100 / total);
}
