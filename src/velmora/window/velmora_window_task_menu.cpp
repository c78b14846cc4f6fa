// The task list's context menu and its actions on the selected rows: retry, folder, copy, remove.
#include "velmora/window/velmora_window.h"

#include "velmora/engine/velmora_texts.h"
#include "velmora/window/task_table_model.h"
#include "velmora/window/velmora_window_layout.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QMenu>
#include <QStringList>
#include <QTableView>

#include <algorithm>
#include <vector>

using namespace velmora_layout;

void VelmoraWindow::buildTaskMenu() {
    retryAction_ = new QAction(qt(velmora_text::retryFailedAction()), this);
    retryAction_->setObjectName(QStringLiteral("retryFailedAction"));
    connect(retryAction_, &QAction::triggered, this, &VelmoraWindow::retryClicked);
    openMusicAction_ = new QAction(qt(velmora_text::openMusicFolder()), this);
    openMusicAction_->setObjectName(QStringLiteral("openMusicFolderAction"));
    connect(openMusicAction_, &QAction::triggered, this, [this] { openOrSay(musicFolder_); });

    failedOnlyAction_ = new QAction(QString::fromUtf8("只显示失败的歌曲"), this);
    failedOnlyAction_->setObjectName(QStringLiteral("failedOnlyAction"));
    failedOnlyAction_->setCheckable(true);
    connect(failedOnlyAction_, &QAction::toggled, this, &VelmoraWindow::showFailedOnly);

    retrySelectedAction_ = new QAction(QString::fromUtf8("重试选中的歌曲"), this);
    retrySelectedAction_->setObjectName(QStringLiteral("retrySelectedAction"));
    // The engine takes up every unfinished row; the selected ones are among them.
    connect(retrySelectedAction_, &QAction::triggered, this,
            [this] { started(engine_->startRows(selectedRows())); });
    openSongFolderAction_ = new QAction(QString::fromUtf8("打开歌曲所在文件夹"), this);
    openSongFolderAction_->setObjectName(QStringLiteral("openSongFolderAction"));
    connect(openSongFolderAction_, &QAction::triggered, this, &VelmoraWindow::openSelectedFolder);
    copyLinksAction_ = new QAction(QString::fromUtf8("复制链接"), this);
    copyLinksAction_->setObjectName(QStringLiteral("copyLinksAction"));
    copyLinksAction_->setShortcut(QKeySequence::Copy);
    copyLinksAction_->setShortcutContext(Qt::WidgetShortcut);
    connect(copyLinksAction_, &QAction::triggered, this, &VelmoraWindow::copySelectedLinks);
    table_->addAction(copyLinksAction_);
    // Enabled with the selection, not only as the menu opens: a disabled action lets Ctrl+C through
    // to the table, which copies the current cell instead of the selected rows' links.
    copyLinksAction_->setEnabled(false);
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { copyLinksAction_->setEnabled(table_->selectionModel()->hasSelection()); });
    removeRowsAction_ = new QAction(QString::fromUtf8("移除选中的行"), this);
    removeRowsAction_->setObjectName(QStringLiteral("removeRowsAction"));
    removeRowsAction_->setShortcut(QKeySequence::Delete);
    removeRowsAction_->setShortcutContext(Qt::WidgetShortcut);
    connect(removeRowsAction_, &QAction::triggered, this, &VelmoraWindow::removeSelectedRows);
    table_->addAction(removeRowsAction_);
    menuSeparator_ = new QAction(this);
    menuSeparator_->setSeparator(true);

    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QWidget::customContextMenuRequested, this, [this](const QPoint& place) {
        const QList<QAction*> offered = taskMenuActions();
        if (!offered.isEmpty())
            QMenu::exec(offered, table_->viewport()->mapToGlobal(place), nullptr, table_);
    });
    // Shift+F10 is the Menu key of keyboards without one.
    auto* menuKey = new QAction(this);
    menuKey->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10));
    menuKey->setShortcutContext(Qt::WidgetShortcut);
    connect(menuKey, &QAction::triggered, this, [this] {
        const QModelIndex current = table_->currentIndex();
        const QRect cell = current.isValid() ? table_->visualRect(current) : QRect();
        const QPoint place = cell.isValid() ? cell.center() : QPoint(0, 0);
        emit table_->customContextMenuRequested(place);
    });
    table_->addAction(menuKey);
}

QList<QAction*> VelmoraWindow::taskMenuActions() {
    const std::vector<int> selected = selectedRows();
    const bool busy = engine_->running() || importing_;
    copyLinksAction_->setEnabled(!selected.empty());
    if (busy) {
        if (selected.empty())
            return {failedOnlyAction_};
        return {copyLinksAction_, menuSeparator_, failedOnlyAction_};
    }
    retryAction_->setEnabled(!engine_->model().rowsWhere(isUnfinished).empty());
    QList<QAction*> offered;
    if (!selected.empty()) {
        const bool anyUnfinished = std::any_of(selected.begin(), selected.end(), [this](int row) {
            return isUnfinished(engine_->model().state(row));
        });
        retrySelectedAction_->setEnabled(anyUnfinished);
        openSongFolderAction_->setEnabled(selected.size() == 1);
        removeRowsAction_->setEnabled(true);
        offered << retrySelectedAction_ << openSongFolderAction_ << copyLinksAction_ << removeRowsAction_
                << menuSeparator_;
    }
    offered << retryAction_ << openMusicAction_ << failedOnlyAction_;
    return offered;
}

void VelmoraWindow::copySelectedLinks() {
    QStringList links;
    for (const int row : selectedRows())
        links << qt(engine_->model().cell(row, Column::Link));
    if (!links.isEmpty())
        QGuiApplication::clipboard()->setText(links.join(QLatin1Char('\n')));
}

void VelmoraWindow::removeSelectedRows() {
    // Rows taken from under a running dispatcher would leave it writing to other rows' places.
    if (engine_->running() || importing_)
        return;
    // The rows that stay keep their IDs, names, States, reasons and sizes.
    tableModel_->removeTaskRows(selectedRows());
}

void VelmoraWindow::openSelectedFolder() {
    const std::vector<int> rows = selectedRows();
    if (rows.size() != 1)
        return;
    // The row knows where its song went: its own folder with lyrics, the Music folder without (or
    // before the song has a place).
    const std::optional<RowFiles> files = engine_->model().files(rows.front());
    const Text songFolder = files && !files->folder.empty() ? musicFolder_ + "/" + files->folder : Text();
    const bool ownFolder =
        !songFolder.empty() && storage::pathExists(songFolder) && !storage::isFile(songFolder);
    openOrSay(ownFolder ? songFolder : musicFolder_);
}
