// The task list as a view: its columns, its header menu, the rows it follows and its tool tips.
#include "velmora/window/velmora_window.h"

#include "velmora/window/task_cell_delegate.h"
#include "velmora/window/task_table_model.h"
#include "velmora/window/velmora_window_layout.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCursor>
#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

using namespace velmora_layout;

void VelmoraWindow::buildTaskList(QGroupBox* monitor) {
    table_ = new QTableView(monitor);
    tableModel_ = new TaskTableModel(engine_->model(), table_);
    viewModel_ = new TaskViewModel(tableModel_, table_);
    table_->setModel(viewModel_);
    connect(tableModel_, &TaskTableModel::rowsWritten, this, [this] {
        if (engine_->running())
            refreshRunSummary();
        refreshOpenToolTip();
    });
    table_->setAccessibleName(QString::fromUtf8("任务列表"));
    table_->setObjectName(QString::fromUtf8("超级列表框_Monitor"));
    auto* frame = new QVBoxLayout(monitor);
    frame->setContentsMargins(2, 2, 2, 2);
    frame->addWidget(table_);
    table_->setShowGrid(true);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->setTabKeyNavigation(false);
    table_->verticalHeader()->hide();
    // Every row as high as the first: a list of a million rows is never measured row by row.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 8);
    table_->setItemDelegate(new TaskCellDelegate(table_));
    QHeaderView* header = table_->horizontalHeader();
    header->setHighlightSections(false);
    // A click on a header sorts the view; until then the rows stand in the list's order.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    table_->setSortingEnabled(true);
    header->setSectionsMovable(true);
    // The Link column takes the room a larger window gives (fitLinkColumn); the others keep theirs.
    table_->viewport()->installEventFilter(this);
    // However narrow the window, the task list's five columns keep their widths and the room for their
    // titles; the transfer's columns follow them, behind a scroll bar when the window is narrow.
    int needed = 0;
    for (int column = 0; column < kTableColumnCount; ++column) {
        int width = std::max(kColumnWidths[column], header->sectionSizeHint(column));
        // A list of a million lines has seven-digit IDs: they read whole at the opening width.
        if (column == static_cast<int>(Column::Id))
            width = std::max(width, table_->fontMetrics().horizontalAdvance(QStringLiteral("8888888")) + 12);
        table_->setColumnWidth(column, width);
        if (column < kColumnCount)
            needed += width;
    }
    table_->setMinimumWidth(needed + 2 * table_->frameWidth() +
                            table_->verticalScrollBar()->sizeHint().width());
    buildHeaderMenu();
    connect(table_->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] {
        if (engine_->running())
            followRows_ = false;
    });
    buildTaskMenu();
}

bool VelmoraWindow::eventFilter(QObject* watched, QEvent* event) {
    if (table_ && watched == table_->viewport() && event->type() == QEvent::Resize)
        fitLinkColumn();
    return QWidget::eventFilter(watched, event);
}

void VelmoraWindow::fitLinkColumn() {
    QHeaderView* header = table_->horizontalHeader();
    const int link = static_cast<int>(Column::Link);
    if (header->isSectionHidden(link))
        return;
    int others = 0;
    for (int column = 0; column < kTableColumnCount; ++column)
        if (column != link && !header->isSectionHidden(column))
            others += header->sectionSize(column);
    const int least = std::max(kColumnWidths[link], header->sectionSizeHint(link));
    header->resizeSection(link, std::max(least, table_->viewport()->width() - others));
}

void VelmoraWindow::buildHeaderMenu() {
    QHeaderView* header = table_->horizontalHeader();
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this, [this, header](const QPoint& place) {
        QMenu menu(header);
        menu.setObjectName(QStringLiteral("columnMenu"));
        int shown = 0;
        for (int column = 0; column < kTableColumnCount; ++column)
            shown += header->isSectionHidden(column) ? 0 : 1;
        for (int column = 0; column < kTableColumnCount; ++column) {
            QAction* item = menu.addAction(viewModel_->headerData(column, Qt::Horizontal).toString());
            item->setCheckable(true);
            item->setChecked(!header->isSectionHidden(column));
            // The last column shown stays: a table without columns could not bring them back.
            item->setEnabled(header->isSectionHidden(column) || shown > 1);
            connect(item, &QAction::toggled, header, [this, header, column](bool show) {
                header->setSectionHidden(column, !show);
                fitLinkColumn();
            });
        }
        menu.exec(header->mapToGlobal(place));
    });
}

void VelmoraWindow::keepRowInSight(int row) {
    // Also just after the run: the last rows start as it ends.
    if (followRows_) {
        tableModel_->refresh();
        const QModelIndex shown = viewModel_->mapFromSource(tableModel_->index(row, 0));
        if (shown.isValid())
            table_->scrollTo(shown);
    }
}

void VelmoraWindow::refreshOpenToolTip() {
    if (!QToolTip::isVisible() || !table_->isVisible())
        return;
    const QPoint pointer = table_->viewport()->mapFromGlobal(QCursor::pos());
    if (!table_->viewport()->rect().contains(pointer))
        return;
    const QModelIndex under = table_->indexAt(pointer);
    const QString tip = under.isValid() ? under.data(Qt::ToolTipRole).toString() : QString();
    if (!tip.isEmpty() && tip != QToolTip::text())
        QToolTip::showText(QCursor::pos(), tip, table_->viewport(), table_->visualRect(under));
}

std::vector<int> VelmoraWindow::selectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& shown : table_->selectionModel()->selectedRows())
        rows.push_back(viewModel_->mapToSource(shown).row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void VelmoraWindow::showFailedOnly(bool failedOnly) {
    failedOnlyAction_->setChecked(failedOnly);
    viewModel_->setFailedOnly(failedOnly);
}
