/*
 * Presents the engine's TaskModel to Qt in two layers. TaskTableModel reads cells, sort keys,
 * failure flags and transfer figures straight from the task model, and learns of changes by
 * polling takeChanges on a timer. Its rows_ is the row count the views have been told, which can
 * trail the task model until the next refresh or reset. TaskViewModel is a proxy on top that keeps
 * only failed rows on request and orders rows by a sort column. It keeps two mirrored maps, shown_
 * and place_, and follows the table's reset, dataChanged and removal signals to keep them in step.
 */
#include "velmora/window/task_table_model.h"

#include "gui/qt_text.h"

#include <QApplication>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace {

// How often a running list is repainted: often enough to look live, rarely enough that sixteen busy
// workers never keep the window's thread from its user.
constexpr int kRefreshMs = 100;

// Titles by column index, read by headerData; the last three head the size, speed and time-left
// columns.
constexpr const char* kColumnTitles[kTableColumnCount] = {"ID",    "Link", "SongName", "ArtistName",
                                                          "State", "大小", "速度",     "剩余时间"};

// Appends "/s" to byteCountText's figure for the speed column.
QString speedText(double bytesPerSecond) {
    return toQString(byteCountText(bytesPerSecond) + "/s");
}

} // namespace

// Columns from kSizeColumn on hold numbers; of the rest, those ordered before SongName in Column
// are left-aligned and the others centred.
Qt::Alignment columnAlignment(int column) {
    if (column >= kSizeColumn)
        return Qt::AlignRight | Qt::AlignVCenter;
    const bool centred = column >= static_cast<int>(Column::SongName);
    return (centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter;
}

// rows_ starts at the task model's current count; the timer, owned by this model, calls refresh
// every kRefreshMs.
TaskTableModel::TaskTableModel(TaskModel& tasks, QObject* parent)
    : QAbstractTableModel(parent), tasks_(tasks), rows_(tasks.rowCount()), timer_(new QTimer(this)) {
    timer_->setInterval(kRefreshMs);
    connect(timer_, &QTimer::timeout, this, &TaskTableModel::refresh);
    timer_->start();
}

int TaskTableModel::rowCount(const QModelIndex& parent) const {
    // Flat table: only the invisible root has rows, and their count is rows_, not the task model's
    // own count.
    return parent.isValid() ? 0 : rows_;
}

int TaskTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kTableColumnCount;
}

QVariant TaskTableModel::data(const QModelIndex& index, int role) const {
    // Rows the task model already has but the view has not been told of answer nothing until
    // refresh reports them.
    if (!index.isValid() || index.row() >= rows_)
        return {};
    const int row = index.row();
    // The transfer columns have no Column value, so transferData serves them.
    if (index.column() >= kSizeColumn)
        return transferData(row, index.column(), role);
    const auto column = static_cast<Column>(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return toQString(tasks_.cell(row, column));
    // The ID sorts as a number, so 10 comes after 9; other columns sort by their text.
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
        // Falls back to the State cell's text when the task model has no tool tip for the row.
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
        // An absent or ended transfer gives no value, so these roles hold something only while a
        // transfer runs.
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

// Only alignment, the failure flag, display, sort key and tool tip answer here; display and tool
// tip get the same text.
QVariant TaskTableModel::transferData(int row, int column, int role) const {
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(columnAlignment(column));
    if (role == kFailedRole)
        return isFailed(tasks_.state(row));
    if (role != Qt::DisplayRole && role != kSortRole && role != Qt::ToolTipRole)
        return {};
    const auto transfer = tasks_.transfer(row);
    // A row without a transfer sorts as -1, below any real size, speed or time, and shows an empty
    // cell.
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
        // Once the transfer ends, speed and time left clear and sort as -1, like rows without a
        // transfer.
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
    // Only horizontal display titles come from the list; row headers fall through to the base
    // class's numbering.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < kTableColumnCount)
        return QString::fromUtf8(kColumnTitles[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

void TaskTableModel::refresh() {
    // Each tick takes the changes the task model gathered since the last call.
    const TaskModel::Changes changes = tasks_.takeChanges();
    // A reset sets the new row count inside begin/endResetModel, so views rebuild and no spans are
    // reported.
    if (changes.reset) {
        beginResetModel();
        rows_ = tasks_.rowCount();
        endResetModel();
        return;
    }
    // Each span on its own: two rows far apart do not repaint (and re-sort) everything between them.
    bool written = false;
    for (const TaskModel::Span& span : changes.spans) {
        // The loop stops at the first span that starts past the known rows, so any later spans are
        // not reported either.
        if (span.first >= rows_)
            break;
        // The end is clamped: with rows_ 10, span 8..12 reports rows 8 to 9.
        emit dataChanged(index(span.first, 0), index(std::min(span.last, rows_ - 1), kTableColumnCount - 1));
        written = true;
    }
    // rowsWritten goes out only when at least one span was reported.
    if (written)
        emit rowsWritten();
}

void TaskTableModel::removeTaskRows(std::vector<int> rows) {
    // What was written before is told first, at the places it was written.
    refresh();
    // Descending and without duplicates: {3, 5, 4, 4, 9} becomes {9, 5, 4, 3}.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // From the bottom up, one run of neighbouring rows at a time: the places above stay valid.
    for (std::size_t k = 0; k < rows.size();) {
        const int last = rows[k];
        int first = last;
        // Gathers a run of consecutive rows: from {9, 5, 4, 3} the runs are 9..9 and then 3..5.
        while (++k < rows.size() && rows[k] == first - 1)
            first = rows[k];
        // A run that starts below 0 or ends past the known rows is skipped whole.
        if (first < 0 || last >= rows_)
            continue;
        beginRemoveRows(QModelIndex(), first, last);
        // The task model changes between begin and end; rows_ shrinks before endRemoveRows, so
        // rowCount is already right when the removal is announced.
        tasks_.removeRows(first, last);
        rows_ -= last - first + 1;
        endRemoveRows();
    }
}

std::vector<int> TaskTableModel::sortedRows(std::vector<int> rows, int column, Qt::SortOrder order) const {
    const bool descending = order == Qt::DescendingOrder;
    // Descending swaps the comparison instead of reversing the result, so rows with equal keys
    // keep their input order in both directions.
    auto arrange = [&rows, descending](const auto& keys) {
        std::stable_sort(rows.begin(), rows.end(), [&keys, descending](int a, int b) {
            // Keys are indexed by table row, so every row passed in must be below rows_, as
            // arrangedRows gives them.
            const auto& first = keys[static_cast<std::size_t>(a)];
            const auto& second = keys[static_cast<std::size_t>(b)];
            return descending ? second < first : first < second;
        });
    };
    // The keys of every row, read once; rows the task model no longer has sort with an empty key.
    const std::size_t count = static_cast<std::size_t>(rows_);
    if (column >= kSizeColumn) {
        // Each key starts at -1 and is then overwritten with the row's transferData sort key.
        std::vector<double> keys(count, -1.);
        for (std::size_t row = 0; row < count; ++row)
            keys[row] = transferData(static_cast<int>(row), column, kSortRole).toDouble();
        arrange(keys);
    } else if (column == static_cast<int>(Column::Id)) {
        // The ID list is cut to the known rows; a shorter list is padded with 0.
        std::vector<int> keys = tasks_.ids();
        keys.resize(count);
        arrange(keys);
    } else if (column >= 0 && column < kColumnCount) {
        // Out-of-range rows are dropped here rather than sorted; a column outside every branch
        // returns the rows unchanged.
        std::erase_if(rows, [count](int row) { return row < 0 || static_cast<std::size_t>(row) >= count; });
        rows = tasks_.sortedByText(std::move(rows), static_cast<Column>(column), descending);
    }
    return rows;
}

TaskViewModel::TaskViewModel(TaskTableModel* table, QObject* parent)
    : QAbstractProxyModel(parent), table_(table) {
    // The four connections keep shown_ and place_ in step with the table; other changes reach the
    // proxy only through them.
    setSourceModel(table);
    connect(table, &QAbstractItemModel::modelReset, this, &TaskViewModel::tableReset);
    connect(table, &QAbstractItemModel::dataChanged, this, &TaskViewModel::tableChanged);
    connect(table, &QAbstractItemModel::rowsAboutToBeRemoved, this, &TaskViewModel::tableRowsGoing);
    connect(table, &QAbstractItemModel::rowsRemoved, this, &TaskViewModel::tableRowsGone);
    // The first order comes from the table as it is now, before any view is attached.
    shown_ = arrangedRows();
    placeRows();
}

// Reads the task model's current state, which can be newer than what the table last reported for
// the row.
bool TaskViewModel::shownAsFailed(int sourceRow) const {
    return isFailed(table_->tasks().state(sourceRow));
}

std::vector<int> TaskViewModel::arrangedRows() const {
    std::vector<int> rows;
    if (failedOnly_) {
        rows = table_->tasks().rowsWhere(isFailed);
        // Failed rows the table has not yet reported are left out until they are.
        std::erase_if(rows, [this](int row) { return row >= table_->rowCount(); });
    } else {
        // Without the filter, every known row is listed in table order.
        rows.resize(static_cast<std::size_t>(table_->rowCount()));
        for (std::size_t row = 0; row < rows.size(); ++row)
            rows[row] = static_cast<int>(row);
    }
    // A sortColumn_ of -1 keeps table order; sort sets it.
    if (sortColumn_ >= 0)
        rows = table_->sortedRows(std::move(rows), sortColumn_, sortOrder_);
    return rows;
}

void TaskViewModel::placeRows() {
    // One entry per known table row, -1 unless shown: shown_ {4, 1} gives place_[4] = 0, place_[1]
    // = 1. It is rebuilt whole after every change to shown_.
    place_.assign(static_cast<std::size_t>(table_->rowCount()), -1);
    for (std::size_t shown = 0; shown < shown_.size(); ++shown)
        place_[static_cast<std::size_t>(shown_[shown])] = static_cast<int>(shown);
}

// Must run between layoutAboutToBeChanged and layoutChanged: it records the table row behind each
// persistent index, rebuilds the order, then moves each index to its row's new place, or to an
// invalid index if the row is no longer shown.
void TaskViewModel::rearrange() {
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    QList<int> sourceRows;
    sourceRows.reserve(before.size());
    for (const QModelIndex& kept : before)
        sourceRows << shown_[static_cast<std::size_t>(kept.row())];
    shown_ = arrangedRows();
    placeRows();
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype k = 0; k < before.size(); ++k) {
        const int place = place_[static_cast<std::size_t>(sourceRows[k])];
        after << (place < 0 ? QModelIndex() : index(place, before[k].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

void TaskViewModel::setFailedOnly(bool failedOnly) {
    // An unchanged filter returns early, so no layout change is sent.
    if (failedOnly == failedOnly_)
        return;
    failedOnly_ = failedOnly;
    rearrange();
}

// Always rearranges, even for the same column and order, so a repeated click also places rows
// written since the last sort.
void TaskViewModel::sort(int column, Qt::SortOrder order) {
    sortColumn_ = column;
    sortOrder_ = order;
    rearrange();
}

QModelIndex TaskViewModel::mapToSource(const QModelIndex& proxyIndex) const {
    // Rows past the shown list map to nothing.
    if (!proxyIndex.isValid() || proxyIndex.row() >= static_cast<int>(shown_.size()))
        return {};
    return table_->index(shown_[static_cast<std::size_t>(proxyIndex.row())], proxyIndex.column());
}

QModelIndex TaskViewModel::mapFromSource(const QModelIndex& sourceIndex) const {
    // Table rows the proxy does not know yet, or does not show, map to an invalid index.
    if (!sourceIndex.isValid() || sourceIndex.row() >= static_cast<int>(place_.size()))
        return {};
    const int place = place_[static_cast<std::size_t>(sourceIndex.row())];
    return place < 0 ? QModelIndex() : index(place, sourceIndex.column());
}

QModelIndex TaskViewModel::index(int row, int column, const QModelIndex& parent) const {
    // Indexes carry only view row and column; mapToSource turns the row into a table row through
    // shown_.
    if (parent.isValid() || row < 0 || row >= static_cast<int>(shown_.size()) || column < 0 ||
        column >= kTableColumnCount)
        return {};
    return createIndex(row, column);
}

// Flat list: no index has a parent.
QModelIndex TaskViewModel::parent(const QModelIndex&) const {
    return {};
}

int TaskViewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int TaskViewModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kTableColumnCount;
}

void TaskViewModel::tableReset() {
    beginResetModel();
    shown_ = arrangedRows();
    placeRows();
    endResetModel();
}

void TaskViewModel::tableChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                 const QList<int>& roles) {
    const int first = topLeft.row();
    // Rows past place_ are not yet known to the proxy and are left out.
    const int last = std::min(bottomRight.row(), static_cast<int>(place_.size()) - 1);
    // A row that failed, or was made ready again, comes into or leaves the failed rows where the
    // list's order puts it (or last, in a sorted view).
    if (failedOnly_ && last - first > 1000) {
        // Most of the list at once: the failed rows are found again in one pass.
        rearrange();
    } else if (failedOnly_) {
        // Each row is checked: a newly failed row is inserted, and a row that is no longer failed
        // is removed.
        for (int row = first; row <= last; ++row) {
            const int place = place_[static_cast<std::size_t>(row)];
            const bool failed = shownAsFailed(row);
            if (failed && place < 0) {
                const auto at =
                    sortColumn_ >= 0 ? shown_.end() : std::lower_bound(shown_.begin(), shown_.end(), row);
                const int position = static_cast<int>(at - shown_.begin());
                beginInsertRows(QModelIndex(), position, position);
                shown_.insert(at, row);
                // Places after the insertion shift, so place_ is rebuilt before endInsertRows lets
                // views read it.
                placeRows();
                endInsertRows();
            } else if (!failed && place >= 0) {
                // The row leaves at its current view place; the rows below it move up one.
                beginRemoveRows(QModelIndex(), place, place);
                shown_.erase(shown_.begin() + place);
                placeRows();
                endRemoveRows();
            }
        }
    }
    // More than 1000 rows (1002 or more) are sent as one dataChanged over every shown row rather
    // than one signal per row.
    if (last - first > 1000) {
        // Most of the list: one repaint of everything shown.
        if (!shown_.empty())
            emit dataChanged(index(0, topLeft.column()),
                             index(static_cast<int>(shown_.size()) - 1, bottomRight.column()), roles);
        return;
    }
    for (int row = first; row <= last; ++row) {
        // Rows not shown are skipped; each shown row gets its own signal at its view place.
        const int place = place_[static_cast<std::size_t>(row)];
        if (place >= 0)
            emit dataChanged(index(place, topLeft.column()), index(place, bottomRight.column()), roles);
    }
}

void TaskViewModel::tableRowsGoing(const QModelIndex&, int first, int last) {
    // The view rows of the table rows going, from the bottom up, a run of neighbours at a time.
    std::vector<int> going;
    // Read while place_ still maps the rows about to be removed.
    for (int row = first; row <= last && row < static_cast<int>(place_.size()); ++row)
        if (const int place = place_[static_cast<std::size_t>(row)]; place >= 0)
            going.push_back(place);
    // Sorted bottom-up and grouped into runs, as in removeTaskRows, so erasing one run leaves the
    // places above it valid.
    std::sort(going.begin(), going.end(), std::greater<>());
    for (std::size_t k = 0; k < going.size();) {
        const int end = going[k];
        int start = end;
        while (++k < going.size() && going[k] == start - 1)
            start = going[k];
        // Each run is announced and erased on its own, and place_ is rebuilt before views are told
        // it is gone.
        beginRemoveRows(QModelIndex(), start, end);
        shown_.erase(shown_.begin() + start, shown_.begin() + end + 1);
        placeRows();
        endRemoveRows();
    }
}

void TaskViewModel::tableRowsGone(const QModelIndex&, int first, int last) {
    // The rows below the removed ones moved up in the table.
    const int removed = last - first + 1;
    for (int& row : shown_)
        if (row > last)
            row -= removed;
    // Rebuilt at the table's new, smaller row count.
    placeRows();
}
