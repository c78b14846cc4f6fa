/*
 * Adapts the TaskList interface to a QTableWidget and three option controls, sending every access
 * through onWindowThread so widgets are touched only on the table's thread. A write to a State
 * cell also goes to the RunProgress record. showRowProgress then copies that record's transfer
 * counts and tool tip into the State item's data roles and tool tip. appendRow creates an item in
 * every column, so a lookup finds no item only for a row that does not exist. The methods check
 * for that before acting.
 */
#include "velmora/qt_task_list.h"

#include "gui/qt_text.h"
#include "velmora/task_cell_delegate.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QThread>

#include <type_traits>

// This relies on the enum order: SongName and any column declared after it are centred, with no
// change needed here.
Qt::Alignment columnAlignment(int column) {
    const bool centred = column >= static_cast<int>(Column::SongName);
    return (centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter;
}

QtTaskList::QtTaskList(QTableWidget* table, QCheckBox* saveTextLyrics, QCheckBox* downloadLyrics,
                       QLineEdit* threadCount)
    : table_(table), saveTextLyrics_(saveTextLyrics), downloadLyrics_(downloadLyrics),
      threadCount_(threadCount) {}

// An operation already on the table's thread runs directly, because a blocking queued call to
// one's own thread would deadlock. From any other thread, the caller waits until the window
// thread's event loop runs the operation. The window thread must therefore never block waiting for
// that caller.
template <typename Operation> auto QtTaskList::onWindowThread(Operation operation) {
    using Result = std::invoke_result_t<Operation>;
    if (QThread::currentThread() == table_->thread())
        return operation();
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(table_, operation, Qt::BlockingQueuedConnection);
    } else {
        // Capturing result and operation by reference works because the call returns only after
        // the lambda has run. Result must be default-constructible.
        Result result{};
        QMetaObject::invokeMethod(
            table_, [&result, &operation] { result = operation(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

int QtTaskList::rowCount() {
    return onWindowThread([this] { return table_->rowCount(); });
}

Text QtTaskList::cell(int row, Column column) {
    return onWindowThread([this, row, column] {
        const QTableWidgetItem* item = table_->item(row, static_cast<int>(column));
        return item ? fromQString(item->text()) : Text();
    });
}

void QtTaskList::setCell(int row, Column column, const Text& text) {
    onWindowThread([this, row, column, &text] {
        QTableWidgetItem* item = table_->item(row, static_cast<int>(column));
        if (!item)
            return;
        item->setText(toQString(text));
        // Columns other than State get only a tool tip. Only a State write reaches the run's
        // progress and the stateWritten_ callback.
        if (column != Column::State) {
            // A name longer than its column is cut short with an ellipsis; its tool tip shows it whole.
            item->setToolTip(shownCellText(item->text()));
            return;
        }
        // The progress record takes the new state before showRowProgress reads it back, so the bar
        // and tool tip already reflect this write.
        progress_.stateChanged(row, text);
        showRowProgress(row);
        if (stateWritten_)
            stateWritten_(row, text);
    });
}

void QtTaskList::clearRows() {
    onWindowThread([this] {
        table_->setRowCount(0);
        progress_.clearRows();
    });
}

void QtTaskList::setProgress(int row, long long received, long long total) {
    onWindowThread([this, row, received, total] {
        // A row removed by clearRows, or never appended, has no State item, so a late report from
        // a worker is dropped.
        if (!table_->item(row, static_cast<int>(Column::State)))
            return;
        progress_.transferred(row, received, total, RunProgress::Clock::now());
        showRowProgress(row);
    });
}

void QtTaskList::setFailure(int row, RowFailure failure) {
    onWindowThread([this, row, failure] {
        if (!table_->item(row, static_cast<int>(Column::State)))
            return;
        progress_.failed(row, failure);
        showRowProgress(row);
    });
}

void QtTaskList::showRowProgress(int row) {
    QTableWidgetItem* item = table_->item(row, static_cast<int>(Column::State));
    if (!item)
        return;
    // With no transfer, both roles are set to an invalid QVariant, leaving them absent instead of
    // holding the previous transfer's counts.
    if (const std::optional<RunProgress::Transfer> transfer = progress_.transfer(row)) {
        item->setData(kReceivedRole, QVariant::fromValue<qlonglong>(transfer->received));
        item->setData(kTotalRole, QVariant::fromValue<qlonglong>(transfer->total));
    } else {
        item->setData(kReceivedRole, QVariant());
        item->setData(kTotalRole, QVariant());
    }
    item->setToolTip(toQString(progress_.toolTip(row)));
}

void QtTaskList::appendRow(const Text& id, const Text& link) {
    onWindowThread([this, &id, &link] {
        const int row = table_->rowCount();
        table_->insertRow(row);
        for (int column = 0; column < kColumnCount; ++column) {
            // setItem hands each item to the table, which owns it from then on. Filling every
            // column up front lets setCell, setProgress and setFailure find an item for any
            // existing row.
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(columnAlignment(column));
            table_->setItem(row, column, item);
        }
        table_->item(row, static_cast<int>(Column::Id))->setText(toQString(id));
        QTableWidgetItem* linkItem = table_->item(row, static_cast<int>(Column::Link));
        linkItem->setText(toQString(link));
        linkItem->setToolTip(shownCellText(linkItem->text()));
    });
}

bool QtTaskList::saveTextLyricsTicked() {
    return onWindowThread([this] { return saveTextLyrics_->isChecked(); });
}

bool QtTaskList::downloadLyricsTicked() {
    return onWindowThread([this] { return downloadLyrics_->isChecked(); });
}

Text QtTaskList::threadCountText() {
    return onWindowThread([this] { return fromQString(threadCount_->text()); });
}
