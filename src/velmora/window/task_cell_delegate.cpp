#include "velmora/window/task_cell_delegate.h"

#include "velmora/window/task_table_model.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>
#include <utility>

QRect progressBarRect(const QRect& cell, long long received, long long total) {
    const QRect inner = cell.adjusted(1, 1, -1, -1);
    if (inner.width() <= 0 || received < 0)
        return QRect();
    if (total > 0) {
        const long long width = inner.width() * std::min(received, total) / total;
        return QRect(inner.left(), inner.top(), static_cast<int>(width), inner.height());
    }
    // No length to measure against: the block steps on with every 64 KiB and wraps around.
    const int block = std::max(1, inner.width() / 4);
    const long long travel = inner.width() + block;
    const int offset = static_cast<int>((received / 65536) * 8 % travel) - block;
    return QRect(inner.left() + offset, inner.top(), block, inner.height()).intersected(inner);
}

QString shownCellText(QString text) {
    constexpr qsizetype kShownCharacters = 1024;
    if (text.size() > kShownCharacters) {
        qsizetype cut = kShownCharacters;
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
        text.truncate(cut);
    }
    return text;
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
    initStyleOption(&cell, index);
    const QStyle* style = cell.widget ? cell.widget->style() : QApplication::style();
    // Background (the selection, if any), then the bar, then the text over both.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, cell.widget);
    QColor bar = cell.palette.color(QPalette::Highlight);
    bar.setAlpha(110);
    const long long total = index.data(kTotalRole).toLongLong();
    painter->fillRect(progressBarRect(cell.rect, received.toLongLong(), total), bar);
    cell.text = progressCellText(cell.text, received.toLongLong(), total);
    cell.backgroundBrush = Qt::NoBrush;
    cell.palette.setBrush(QPalette::Highlight, Qt::transparent);
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);
}

QString progressCellText(const QString& state, long long received, long long total) {
    if (total <= 0 || received < 0)
        return state;
    const long long percent = std::min(received, total) * 100 / total;
    return state.isEmpty() ? QStringLiteral("%1%").arg(percent)
                           : QStringLiteral("%1 %2%").arg(state).arg(percent);
}
