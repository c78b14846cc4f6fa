#include "velmora/qt_task_list.h"

#include "gui/qt_text.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QThread>

#include <type_traits>

Qt::Alignment columnAlignment(int column) {
    const bool centred = column >= static_cast<int>(Column::SongName);
    return (centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter;
}

QtTaskList::QtTaskList(QTableWidget* table, QCheckBox* saveTextLyrics, QCheckBox* downloadLyrics,
                       QLineEdit* threadCount)
    : table_(table), saveTextLyrics_(saveTextLyrics), downloadLyrics_(downloadLyrics),
      threadCount_(threadCount) {}

template <typename Operation> auto QtTaskList::onWindowThread(Operation operation) {
    using Result = std::invoke_result_t<Operation>;
    if (QThread::currentThread() == table_->thread())
        return operation();
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(table_, operation, Qt::BlockingQueuedConnection);
    } else {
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
        if (QTableWidgetItem* item = table_->item(row, static_cast<int>(column)))
            item->setText(toQString(text));
    });
}

void QtTaskList::clearRows() {
    onWindowThread([this] { table_->setRowCount(0); });
}

void QtTaskList::appendRow(const Text& id, const Text& link) {
    onWindowThread([this, &id, &link] {
        const int row = table_->rowCount();
        table_->insertRow(row);
        for (int column = 0; column < kColumnCount; ++column) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(columnAlignment(column));
            table_->setItem(row, column, item);
        }
        table_->item(row, static_cast<int>(Column::Id))->setText(toQString(id));
        table_->item(row, static_cast<int>(Column::Link))->setText(toQString(link));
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
