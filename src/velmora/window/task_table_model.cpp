#include "velmora/window/task_table_model.h"

#include "gui/qt_text.h"
#include "velmora/window/task_cell_delegate.h"

#include <QApplication>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace {

// How often a running list is repainted: often enough to look live, rarely enough that sixteen busy
// workers never keep the window's thread from its user.
constexpr int kRefreshMs = 100;

constexpr const char* kColumnTitles[kTableColumnCount] = {"ID",    "Link", "SongName", "ArtistName",
                                                          "State", "大小", "速度",     "剩余时间"};

QString speedText(double bytesPerSecond) {
    return toQString(byteCountText(bytesPerSecond) + "/s");
}

} // namespace

Qt::Alignment columnAlignment(int column) {
    if (column >= kSizeColumn)
        return Qt::AlignRight | Qt::AlignVCenter;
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
    return parent.isValid() ? 0 : kTableColumnCount;
}

QVariant TaskTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_)
        return {};
    const int row = index.row();
    if (index.column() >= kSizeColumn)
        return transferData(row, index.column(), role);
    const auto column = static_cast<Column>(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return toQString(tasks_.cell(row, column));
    case kSortRole:
        if (column == Column::Id)
            return tasks_.row(row).id;
        return toQString(tasks_.cell(row, column));
    case kFailedRole:
        return isFailed(tasks_.state(row));
    case Qt::DecorationRole:
        // Failed rows carry the style's error sign: it reads in light and dark palettes alike.
        if (column == Column::State && isFailed(tasks_.state(row)))
            return QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical);
        return {};
    case Qt::AccessibleDescriptionRole: {
        // A screen reader hears how the row goes: its progress or why it failed.
        const Text said = tasks_.toolTip(row);
        return toQString(said.empty() ? tasks_.cell(row, Column::State) : said);
    }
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
        if (const auto transfer = tasks_.transfer(row); transfer && transfer->active)
            return QVariant::fromValue<qlonglong>(role == kReceivedRole ? transfer->received
                                                                        : transfer->total);
        return {};
    default:
        return {};
    }
}

QVariant TaskTableModel::transferData(int row, int column, int role) const {
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(columnAlignment(column));
    if (role == kFailedRole)
        return isFailed(tasks_.state(row));
    if (role != Qt::DisplayRole && role != kSortRole && role != Qt::ToolTipRole)
        return {};
    const auto transfer = tasks_.transfer(row);
    if (!transfer)
        return role == kSortRole ? QVariant(-1.) : QVariant();
    const bool sorting = role == kSortRole;
    switch (column) {
    case kSizeColumn: {
        // While the length is unknown, what arrived so far; once the transfer ended (arrived or
        // stopped), the size it reached.
        const long long size =
            transfer->active && transfer->total >= 0 ? transfer->total : transfer->received;
        if (sorting)
            return static_cast<double>(size);
        return toQString(byteCountText(static_cast<double>(size)));
    }
    case kSpeedColumn:
        if (!transfer->active)
            return sorting ? QVariant(-1.) : QVariant();
        return sorting ? QVariant(transfer->bytesPerSecond) : QVariant(speedText(transfer->bytesPerSecond));
    case kTimeLeftColumn:
        if (!transfer->active)
            return sorting ? QVariant(-1.) : QVariant();
        return sorting ? QVariant(transfer->secondsLeft)
                       : QVariant(toQString(durationText(transfer->secondsLeft)));
    default:
        return {};
    }
}

QVariant TaskTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < kTableColumnCount)
        return QString::fromUtf8(kColumnTitles[section]);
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
    // Each span on its own: two rows far apart do not repaint (and re-sort) everything between them.
    bool written = false;
    for (const TaskModel::Span& span : changes.spans) {
        if (span.first >= rows_)
            break;
        emit dataChanged(index(span.first, 0), index(std::min(span.last, rows_ - 1), kTableColumnCount - 1));
        written = true;
    }
    if (written)
        emit rowsWritten();
}

void TaskTableModel::removeTaskRows(std::vector<int> rows) {
    // What was written before is told first, at the places it was written.
    refresh();
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // From the bottom up, one run of neighbouring rows at a time: the places above stay valid.
    for (std::size_t k = 0; k < rows.size();) {
        const int last = rows[k];
        int first = last;
        while (++k < rows.size() && rows[k] == first - 1)
            first = rows[k];
        if (first < 0 || last >= rows_)
            continue;
        beginRemoveRows(QModelIndex(), first, last);
        tasks_.removeRows(first, last);
        rows_ -= last - first + 1;
        endRemoveRows();
    }
}

TaskViewModel::TaskViewModel(TaskTableModel* table, QObject* parent)
    : QSortFilterProxyModel(parent), table_(table) {
    setSourceModel(table);
    setSortRole(kSortRole);
    setFilterRole(kFailedRole);
}

void TaskViewModel::setFailedOnly(bool failedOnly) {
    if (failedOnly == failedOnly_)
        return;
    failedOnly_ = failedOnly;
    invalidateRowsFilter();
}

bool TaskViewModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (!failedOnly_)
        return true;
    return table_->index(sourceRow, 0, sourceParent).data(kFailedRole).toBool();
}
