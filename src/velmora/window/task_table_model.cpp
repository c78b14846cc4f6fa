#include "velmora/window/task_table_model.h"

#include "gui/qt_text.h"
#include "velmora/window/task_cell_delegate.h"

#include <QTimer>

namespace {

// How often a running list is repainted: often enough to look live, rarely enough that sixteen busy
// workers never keep the window's thread from its user.
constexpr int kRefreshMs = 100;

constexpr const char* kColumnTitles[kColumnCount] = {"ID", "Link", "SongName", "ArtistName", "State"};

} // namespace

Qt::Alignment columnAlignment(int column) {
    const bool centred = column >= static_cast<int>(Column::SongName);
    return (centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter;
}

TaskTableModel::TaskTableModel(TaskModel& tasks, QObject* parent)
    : QAbstractTableModel(parent), tasks_(tasks), rows_(tasks.rowCount()), timer_(new QTimer(this)) {
    timer_->setInterval(kRefreshMs);
    connect(timer_, &QTimer::timeout, this, &TaskTableModel::refresh);
    timer_->start();
}

int TaskTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int TaskTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant TaskTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_)
        return {};
    const int row = index.row();
    const auto column = static_cast<Column>(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return toQString(tasks_.cell(row, column));
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(columnAlignment(index.column()));
    case Qt::ToolTipRole:
        if (column == Column::State)
            return toQString(tasks_.toolTip(row));
        // A text longer than its column is cut short with an ellipsis; its tool tip shows it whole.
        return shownCellText(toQString(tasks_.cell(row, column)));
    case kReceivedRole:
    case kTotalRole:
        if (column != Column::State)
            return {};
        if (const auto transfer = tasks_.transfer(row))
            return QVariant::fromValue<qlonglong>(role == kReceivedRole ? transfer->received
                                                                        : transfer->total);
        return {};
    default:
        return {};
    }
}

QVariant TaskTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumnCount)
        return QString::fromLatin1(kColumnTitles[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

void TaskTableModel::refresh() {
    const TaskModel::Changes changes = tasks_.takeChanges();
    if (changes.reset) {
        beginResetModel();
        rows_ = tasks_.rowCount();
        endResetModel();
        return;
    }
    if (changes.first < 0 || changes.first >= rows_)
        return;
    const int last = std::min(changes.last, rows_ - 1);
    emit dataChanged(index(changes.first, 0), index(last, kColumnCount - 1));
    emit rowsWritten(changes.first, last);
}
