#include "velmora/window/velmora_window.h"

#include "common/prompt_style.h"
#include "common/shell_open.h"
#include "common/sites.h"
#include "common/threads.h"
#include "gui/desktop_notification.h"
#include "gui/desktop_open.h"
#include "gui/file_dialog_columns.h"
#include "gui/qt_text.h"
#include "gui/window_role.h"
#include "gui/window_settings.h"
#include "notice/remote_notice.h"
#include "platform/user_folders.h"
#include "text/codepages.h"
#include "velmora/engine/link_file.h"
#include "velmora/engine/run_progress.h"
#include "velmora/engine/safe_file_name.h"
#include "velmora/engine/startup_texts.h"
#include "velmora/engine/thread_count.h"
#include "velmora/engine/velmora_texts.h"
#include "velmora/window/file_drop_target.h"
#include "velmora/window/message_box.h"
#include "velmora/window/task_cell_delegate.h"
#include "velmora/window/task_table_model.h"
#include "velmora/window/thread_count_edit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStringBuilder>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

QString qt(const Text& text) {
    return toQString(text);
}

// The filter "description|pattern" as Qt's file dialog writes it: "description (pattern)".
QString qtFilter(const Text& filter) {
    const QString both = qt(filter);
    const qsizetype bar = both.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return both;
    return fileDialogFilter(both.left(bar), both.mid(bar + 1));
}

QString defaultChooseFile(QFileDialog& dialog) {
    fitFileDialogColumns(dialog);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

// The columns' opening widths: the task list's five, then size, speed and time left.
constexpr int kColumnWidths[kTableColumnCount] = {30, 100, 80, 80, 120, 70, 80, 70};

// The opening sizes of the window and of the console strip's controls.
constexpr QSize kWindowSize(431, 530);
constexpr QPoint kWindowPlace(50, 50);
constexpr QSize kButtonSize(86, 31);
constexpr int kThreadCountWidth = 49;
constexpr int kSummaryRefreshMs = 250;

// Something the user asked for could not be done: a warning, one button.

// The user's settings: an INI file in the user's config folder, shared by both programs' windows.
QSettings userSettings() {
    return windowSettings(QStringLiteral("Velmora"));
}

} // namespace

VelmoraWindow::VelmoraWindow(const Text& programFolder, QWidget* parent)
    : QWidget(parent), programFolder_(programFolder),
      musicFolder_(
          platform::ownFilesFolder(programFolder, "Music", platform::UserFolderKind::Music, "Velmora")),
      messageBox_([this](const Text& title, const Text& heading, const Text& body, int icon, int buttons,
                         int defaultButton) {
          centreNextPrompt();
          return showMessageBox(title, heading, body, icon, buttons, defaultButton);
      }),
      chooseFile_(defaultChooseFile), readNotice_([] { return readRemoteNotice(velmoraMarkers()); }) {
    // Waits on this thread (pumpWait) keep the window working. The thread sleeps until an event comes
    // or the slice is over: a plain processEvents returns at once when nothing is queued, and the wait
    // would poll the queue for its whole length.
    registerEventPump([](int ms) {
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(ms);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    });
    reportAsWindow("VelmoraWindow");
    setWindowIcon(programIcon(QStringLiteral("net.velmora.Velmora")));
    engine_ = std::make_unique<DownloadEngine>(musicFolder_);
    setPauseLength(nullptr);
    buildControls();
    setOpeningSize();
    restoreSettings();
    updateButtons();
}

VelmoraWindow::~VelmoraWindow() {
    // The run's threads end before anything they report to goes.
    importThread_ = {};
    engine_.reset();
}

void VelmoraWindow::setPauseLength(std::function<std::chrono::nanoseconds(int)> pauseLength) {
    EngineHooks hooks;
    hooks.pauseLength = std::move(pauseLength);
    // Both arrive on the engine's threads and are handed to the window's thread; the engine goes on.
    hooks.rowStarted = [this](int row) {
        QMetaObject::invokeMethod(
            this, [this, row] { keepRowInSight(row); }, Qt::QueuedConnection);
    };
    hooks.runEnded = [this](const RunEnd& end) {
        QMetaObject::invokeMethod(
            this, [this, end] { runEnded(end); }, Qt::QueuedConnection);
    };
    engine_->setHooks(std::move(hooks));
}

void VelmoraWindow::setMessageBox(MessageBoxFunction messageBox) {
    messageBox_ = std::move(messageBox);
}

void VelmoraWindow::setFileChooser(FileChooser chooser) {
    chooseFile_ = std::move(chooser);
}

void VelmoraWindow::setNoticeReader(NoticeReader reader) {
    readNotice_ = std::move(reader);
}

void VelmoraWindow::buildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 0);
    layout->setSpacing(2);

    auto* monitor = new QGroupBox(QStringLiteral("Monitor"), this);
    monitor->setObjectName(QString::fromUtf8("分组框1"));
    buildTaskList(monitor);
    layout->addWidget(monitor, 1);

    fileDialog_ = new QFileDialog(monitor);
    fileDialog_->setObjectName(QString::fromUtf8("通用对话框1"));
    fileDialog_->setFileMode(QFileDialog::ExistingFile);
    fileDialog_->setAcceptMode(QFileDialog::AcceptOpen);
    fileDialog_->setNameFilter(qtFilter(velmora_text::linkFileFilter()));
    // Krastel saves its link file beside itself, or in the documents folder when installed; the dialog
    // starts where that file is.
    const Text startFolder = platform::keepsOwnFiles(programFolder_)
                                 ? programFolder_
                                 : platform::userFolder(platform::UserFolderKind::Documents);
    fileDialog_->setDirectory(qt(startFolder.empty() ? programFolder_ : startFolder));

    dropTarget_ = new FileDropTarget(monitor);
    dropTarget_->setObjectName(QString::fromUtf8("拖放对象1"));
    connect(dropTarget_, &FileDropTarget::filesDropped, this, &VelmoraWindow::filesDropped);

    layout->addWidget(buildConsole());

    // How the run goes: done / total, failed and speed; stays with the final counts after the run.
    runSummary_ = new QLabel(this);
    runSummary_->setObjectName(QStringLiteral("runSummary"));
    runSummary_->setTextFormat(Qt::PlainText);
    runSummary_->setContentsMargins(6, 0, 6, 2);
    // Its line, as high as its text, is kept while it is hidden: the buttons above it must not move
    // as a run starts or a new list comes in.
    RunProgress sample;
    sample.startRun(0, RunProgress::Clock::now());
    runSummary_->setText(qt(sample.summaryText(RunProgress::Clock::now())));
    runSummary_->setMinimumHeight(runSummary_->sizeHint().height());
    runSummary_->clear();
    QSizePolicy summaryPolicy = runSummary_->sizePolicy();
    summaryPolicy.setRetainSizeWhenHidden(true);
    runSummary_->setSizePolicy(summaryPolicy);
    runSummary_->hide();
    layout->addWidget(runSummary_);
    summaryTimer_ = new QTimer(this);
    summaryTimer_->setInterval(kSummaryRefreshMs);
    connect(summaryTimer_, &QTimer::timeout, this, &VelmoraWindow::refreshRunSummary);

    buildStatusBar();
    layout->addWidget(statusBar_);

    // One stop for the whole task list (the arrow keys move inside it), then the console strip.
    setTabOrder(table_, downloadButton_);
    setTabOrder(downloadButton_, importButton_);
    setTabOrder(importButton_, threadCount_);
    setTabOrder(threadCount_, saveTextLyrics_);
    setTabOrder(saveTextLyrics_, downloadLyrics_);
}

QWidget* VelmoraWindow::buildConsole() {
    auto* console = new QGroupBox(qt(velmora_text::consoleGroup()), this);
    console->setObjectName(QString::fromUtf8("分组框2"));
    auto* strip = new QHBoxLayout(console);
    strip->setContentsMargins(8, 2, 8, 4);

    // Each control keeps at least its size in the form, and grows to what its text needs.
    auto addButton = [&](const Text& text, const char* name) {
        auto* button = new QPushButton(qt(text), console);
        button->setObjectName(QString::fromUtf8(name));
        button->setMinimumSize(button->sizeHint().expandedTo(kButtonSize));
        strip->addWidget(button);
        return button;
    };
    downloadButton_ = addButton(velmora_text::downloadButton(), "按钮_Download");
    connect(downloadButton_, &QPushButton::clicked, this, &VelmoraWindow::downloadClicked);
    importButton_ = addButton(velmora_text::importButton(), "按钮_Import");
    connect(importButton_, &QPushButton::clicked, this, &VelmoraWindow::importClicked);
    stopButton_ = addButton(velmora_text::stopButton(), "按钮_Stop");
    connect(stopButton_, &QPushButton::clicked, this, &VelmoraWindow::stopClicked);
    strip->addSpacing(4);

    auto* label = new QLabel(qt(velmora_text::threadCountLabel()), console);
    label->setObjectName(QString::fromUtf8("标签1"));
    label->setMinimumWidth(label->sizeHint().width());
    strip->addWidget(label);

    threadCount_ = new ThreadCountEdit(console);
    threadCount_->setObjectName(QString::fromUtf8("编辑框_线程"));
    threadCount_->setText(QStringLiteral("4"));
    // The engine reads the count at each start decision; the box keeps it current as it is typed.
    connect(threadCount_, &QLineEdit::textChanged, this, [this](const QString& text) {
        engine_->options().threadCount.store(threadLimitOf(fromQString(text)));
    });
    // Room for the form's width, and at least for four digits in the current font.
    const int digits = threadCount_->fontMetrics().horizontalAdvance(QStringLiteral("8888")) + 12;
    threadCount_->setFixedWidth(std::max(kThreadCountWidth, digits));
    label->setBuddy(threadCount_);
    strip->addWidget(threadCount_);
    strip->addSpacing(8);

    auto* options = new QVBoxLayout;
    options->setSpacing(0);
    saveTextLyrics_ = new QCheckBox(qt(velmora_text::saveTextLyrics()), console);
    saveTextLyrics_->setObjectName(QString::fromUtf8("选择框_str歌词"));
    saveTextLyrics_->setChecked(false);
    connect(saveTextLyrics_, &QCheckBox::clicked, this, &VelmoraWindow::saveTextLyricsClicked);
    connect(saveTextLyrics_, &QCheckBox::toggled, this,
            [this](bool ticked) { engine_->options().saveTextLyrics.store(ticked); });
    options->addWidget(saveTextLyrics_);
    downloadLyrics_ = new QCheckBox(qt(velmora_text::downloadLyrics()), console);
    downloadLyrics_->setObjectName(QString::fromUtf8("选择框_下载歌词"));
    downloadLyrics_->setChecked(true);
    connect(downloadLyrics_, &QCheckBox::toggled, this,
            [this](bool ticked) { engine_->options().downloadLyrics.store(ticked); });
    options->addWidget(downloadLyrics_);
    strip->addLayout(options);
    strip->addStretch(1);
    return console;
}

void VelmoraWindow::buildStatusBar() {
    statusBar_ = new QWidget(this);
    statusBar_->setObjectName(QString::fromUtf8("状态条2"));
    auto* parts = new QHBoxLayout(statusBar_);
    parts->setContentsMargins(0, 0, 0, 0);
    parts->setSpacing(0);

    const Sites& site = sites();
    struct Part {
        Text text;
        int width;
        Text tip;
    };
    const std::vector<Part> texts = {
        {velmora_text::statusBlog() + site.blogHost, 125, velmora_text::tipVisitSite()},
        {velmora_text::statusSecondSite() + site.secondSiteHost, 140, velmora_text::tipVisitSite()},
        {velmora_text::statusContact() + site.contactNumber, 85, velmora_text::tipContact()},
        {velmora_text::statusAuthor(), 70, Text()},
    };
    int index = 1;
    for (const Part& part : texts) {
        auto* label = new QLabel(qt(part.text), statusBar_);
        label->setObjectName(QStringLiteral("statusPart%1").arg(index++));
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setTextFormat(Qt::PlainText);
        label->setToolTip(qt(part.tip));
        // The form's width, or what the text needs when that is more.
        label->setMinimumWidth(std::max(part.width, label->sizeHint().width()));
        parts->addWidget(label);
    }
    parts->addStretch(1);
    statusBar_->hide();
}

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
        const int width = std::max(kColumnWidths[column], header->sectionSizeHint(column));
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

void VelmoraWindow::copySelectedLinks() {
    QStringList links;
    for (const int row : selectedRows())
        links << qt(engine_->model().cell(row, Column::Link));
    if (!links.isEmpty())
        QGuiApplication::clipboard()->setText(links.join(QLatin1Char('\n')));
}

void VelmoraWindow::removeSelectedRows() {
    // New rows under a running dispatcher would take the old run's places.
    if (engine_->running() || importing_)
        return;
    const std::vector<int> removed = selectedRows();
    if (removed.empty())
        return;
    TaskModel& tasks = engine_->model();
    std::vector<TaskRecord> kept;
    std::vector<platform::Failure> reasons;
    std::vector<LinkLine> lines;
    std::size_t next = 0;
    for (int row = 0; row < tasks.rowCount(); ++row) {
        if (next < removed.size() && removed[next] == row) {
            ++next;
            continue;
        }
        kept.push_back(tasks.row(row));
        reasons.push_back(tasks.failure(row));
        lines.push_back({kept.back().id, kept.back().link});
    }
    // The rows that stay keep their IDs, names, States and reasons.
    tasks.replaceRows(std::move(lines));
    for (int row = 0; row < static_cast<int>(kept.size()); ++row) {
        const TaskRecord& record = kept[static_cast<std::size_t>(row)];
        tasks.setNames(row, record.songName, record.artistName);
        if (record.state != RowState::Empty)
            tasks.setState(row, record.state);
        if (platform::Failure& reason = reasons[static_cast<std::size_t>(row)]; reason.failed())
            tasks.setFailure(row, std::move(reason));
    }
    tableModel_->refresh();
}

void VelmoraWindow::openSelectedFolder() {
    const std::vector<int> rows = selectedRows();
    if (rows.size() != 1)
        return;
    // With its lyrics a song has a folder of its own; without, its file lies in the Music folder.
    const Text name = safeFileName(engine_->model().row(rows.front()).songName, Text());
    const Text songFolder = musicFolder_ + "/" + name;
    const bool ownFolder = !name.empty() && platform::pathExists(songFolder) && !platform::isFile(songFolder);
    openOrSay(ownFolder ? songFolder : musicFolder_);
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

QRect openingGeometry(QSize wanted, QSize least, QPoint place, QRect room, int titleBar) {
    if (!room.isValid())
        return QRect(place, wanted);
    // The whole window, title bar included, on the screen; never below what the contents need.
    const QSize fits(room.width(), room.height() - titleBar);
    const QSize size = wanted.boundedTo(fits).expandedTo(least);
    const int x = std::max(room.left(), std::min(place.x(), room.right() + 1 - size.width()));
    const int y = std::max(room.top(), std::min(place.y(), room.bottom() + 1 - size.height() - titleBar));
    return QRect(QPoint(x, y), size);
}

void VelmoraWindow::setOpeningSize() {
    // The form's size, or what the contents need in the current font when that is more; at a large
    // scale on a small screen, no more than the screen holds.
    const QScreen* shownOn = screen();
    const QRect room = shownOn ? shownOn->availableGeometry() : QRect();
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    const QRect opening = openingGeometry(kWindowSize.expandedTo(minimumSizeHint()), minimumSizeHint(),
                                          kWindowPlace, room, titleBar);
    resize(opening.size());
    move(opening.topLeft());
}

void VelmoraWindow::restoreSettings() {
    // A first start finds nothing here and looks as the form does.
    const QSettings settings = userSettings();
    restoreWindowPlace(*this, settings);
    if (const QByteArray columns = settings.value(QStringLiteral("window/columns")).toByteArray();
        !columns.isEmpty())
        table_->horizontalHeader()->restoreState(columns);
    // The list opens in its own order whatever the last one was sorted by.
    table_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    if (settings.contains(QStringLiteral("run/threads")))
        threadCount_->setText(settings.value(QStringLiteral("run/threads")).toString());
    if (settings.contains(QStringLiteral("run/saveTextLyrics")))
        saveTextLyrics_->setChecked(settings.value(QStringLiteral("run/saveTextLyrics")).toBool());
    if (settings.contains(QStringLiteral("run/downloadLyrics")))
        downloadLyrics_->setChecked(settings.value(QStringLiteral("run/downloadLyrics")).toBool());
    if (const QString folder = settings.value(QStringLiteral("import/folder")).toString(); !folder.isEmpty())
        fileDialog_->setDirectory(folder);
}

void VelmoraWindow::saveSettings() const {
    QSettings settings = userSettings();
    saveWindowPlace(*this, settings);
    settings.setValue(QStringLiteral("window/columns"), table_->horizontalHeader()->saveState());
    settings.setValue(QStringLiteral("run/threads"), threadCount_->text());
    settings.setValue(QStringLiteral("run/saveTextLyrics"), saveTextLyrics_->isChecked());
    settings.setValue(QStringLiteral("run/downloadLyrics"), downloadLyrics_->isChecked());
    if (!lastConfirmedFile_.isEmpty())
        settings.setValue(QStringLiteral("import/folder"), QFileInfo(lastConfirmedFile_).absolutePath());
}

bool VelmoraWindow::refusedDuringRun(bool sayItLater) {
    if (!engine_->running() && !importing_)
        return false;
    // New rows under a running dispatcher would take the old run's States.
    notify(velmora_text::runningHeading(), velmora_text::runningBody(), sayItLater);
    return true;
}

void VelmoraWindow::notify(const Text& heading, const Text& body, bool sayItLater) {
    say(heading, body, prompt::kNotice, sayItLater);
}

void VelmoraWindow::complain(const Text& heading, const Text& body, bool sayItLater) {
    say(heading, body, prompt::kError, sayItLater);
}

void VelmoraWindow::say(const Text& heading, const Text& body, prompt::Style style, bool sayItLater) {
    auto say = [this, heading, body, style] {
        messageBox_(velmora_text::promptTitle(), heading, body, style.icon, style.buttons,
                    style.defaultButton);
    };
    if (sayItLater)
        QMetaObject::invokeMethod(this, say, Qt::QueuedConnection);
    else
        say();
}

void VelmoraWindow::importClicked() {
    if (refusedDuringRun(false))
        return;
    const QString chosen = chooseFile_(*fileDialog_);
    if (!chosen.isEmpty()) {
        lastConfirmedFile_ = chosen;
        fileDialog_->setDirectory(QFileInfo(chosen).absolutePath());
    }
    if (lastConfirmedFile_.isEmpty()) {
        // Cancelled before any file was ever chosen: the list is emptied, as an import of nothing.
        engine_->model().clearRows();
        tableModel_->refresh();
        runSummary_->hide();
        return;
    }
    startImport(fromQString(lastConfirmedFile_), false);
}

void VelmoraWindow::importFile(const Text& path) {
    if (!refusedDuringRun(false))
        startImport(path, false);
}

void VelmoraWindow::startImport(const Text& path, bool sayItLater) {
    importing_ = true;
    updateButtons();
    runSummary_->setText(qt(gbkFromUtf8("正在读取链接文件…")));
    runSummary_->show();
    // A large file is read and split on a thread of its own; the window stays with its user.
    importThread_ = std::jthread([this, path, sayItLater] {
        auto read = std::make_shared<LinkFileRead>(readLinkFile(path));
        QMetaObject::invokeMethod(
            this,
            [this, path, sayItLater, read] {
                importing_ = false;
                if (read->refusal != LinkFileRefusal::None) {
                    // The list stays as it was, and so does what the summary said of it.
                    refreshRunSummary();
                    runSummary_->setVisible(engine_->model().runStarted());
                    updateButtons();
                    complain(velmora_text::refusedImportHeading(), linkFileRefusalText(read->refusal, path),
                             sayItLater);
                    return;
                }
                engine_->model().replaceRows(std::move(read->lines));
                tableModel_->refresh();
                runSummary_->hide(); // the last run's counts are not the new list's
                updateButtons();
            },
            Qt::QueuedConnection);
    });
}

void VelmoraWindow::downloadClicked() {
    if (engine_->model().rowCount() == 0 && !engine_->running()) {
        // A run over nothing would end at once in the completion prompt and "完成 0/0".
        notify(gbkFromUtf8("没有可下载的歌曲"), gbkFromUtf8("请先导入链接文件，或把链接文件拖到任务列表上。"),
               false);
        return;
    }
    started(engine_->start());
}

void VelmoraWindow::centreNextPrompt() {
    // The module's prompt belongs to no window; once it shows, it is put over this one.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible())
            return;
        for (QWidget* shown : QApplication::topLevelWidgets()) {
            if (shown->objectName() != QLatin1String("messageBoxDialog") || !shown->isVisible())
                continue;
            QRect place = shown->frameGeometry();
            place.moveCenter(frameGeometry().center());
            shown->move(place.topLeft());
        }
    });
}

void VelmoraWindow::openOrSay(const Text& target) {
    if (desktopCanOpen()) {
        openInShell(target);
        return;
    }
    const Text body = gbkFromUtf8("没有找到可以打开它的程序（xdg-open）。请自行打开：\r\n") + target;
    complain(gbkFromUtf8("无法打开"), body, false);
}

void VelmoraWindow::stopClicked() {
    engine_->stop();
}

void VelmoraWindow::retryClicked() {
    started(engine_->startUnfinished());
}

void VelmoraWindow::started(StartResult result) {
    switch (result) {
    case StartResult::Started: {
        followRows_ = true;
        runSummary_->show();
        refreshRunSummary();
        summaryTimer_->start();
        updateButtons();
        // A damaged catalogue found as the run began was set aside: said once, the run goes on.
        const Text catalogue = engine_->takeCatalogueNotice();
        if (!catalogue.empty())
            notify(velmora_text::catalogueHeading(), catalogue, true);
        return;
    }
    case StartResult::NoThreadCount:
        notify(velmora_text::threadCountHeading(), velmora_text::threadCountBody(), false);
        return;
    case StartResult::Busy:
    case StartResult::NothingToDo:
        return;
    }
}

void VelmoraWindow::runEnded(const RunEnd& end) {
    tableModel_->refresh();
    summaryTimer_->stop();
    refreshRunSummary();
    updateButtons();
    // A stopped run asks nothing; nor does a run that ends as the window closes.
    if (!end.stopped && !closeAsked_) {
        // The user may be elsewhere: the desktop says so too, before the prompt waits for them.
        if (!isActiveWindow())
            notifyDesktop(this, QStringLiteral("Velmora"),
                          qt(gbkFromUtf8("下载已结束：")) + runSummary_->text());
        completionPrompt();
    }
}

void VelmoraWindow::updateButtons() {
    const bool busy = engine_->running() || importing_;
    downloadButton_->setEnabled(!busy);
    importButton_->setEnabled(!busy);
    stopButton_->setEnabled(engine_->running());
}

void VelmoraWindow::refreshRunSummary() {
    runSummary_->setText(qt(engine_->model().summaryText()));
    if (engine_->running()) {
        // Speeds and times left change with the clock, also while no byte arrives.
        table_->viewport()->update();
        refreshOpenToolTip();
    }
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

void VelmoraWindow::completionPrompt() {
    if (completionOpen_) {
        // Two runs ended while the first prompt waits: it comes to the front instead of a second one.
        const QString shown = qt(velmora_text::completionTitle());
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && window->windowTitle() == shown) {
                window->raise();
                window->activateWindow();
            }
        }
        return;
    }
    completionOpen_ = true;
    constexpr prompt::Style style = prompt::kCompletion;
    const Text information = engine_->information();
    // Shown on the window's thread; the window stays usable while the prompt waits.
    const int answer =
        messageBox_(velmora_text::completionTitle(), velmora_text::completionHeading(),
                    completionBody(information), style.icon, style.buttons, style.defaultButton);
    completionOpen_ = false;
    if (answer == prompt::kAccepted && isYes(information))
        openOrSay(blogAddress());
}

void VelmoraWindow::saveTextLyricsClicked() {
    downloadLyrics_->setChecked(saveTextLyrics_->isChecked());
}

void VelmoraWindow::filesDropped(const QStringList& paths) {
    // Said once the drop is over: the desktop's drag waits for the drop to end.
    if (refusedDuringRun(true))
        return;
    std::vector<Text> texts;
    for (const QString& path : paths)
        texts.push_back(fromQString(path));
    startImport(droppedFilesText(texts), true);
}

void VelmoraWindow::runStartup() {
    runNoticeSteps();
    runStartupTail();
}

void VelmoraWindow::runNoticeSteps() {
    const RemoteNotice notice = readNotice_();
    const StartupTexts texts = startupTexts(notice);
    if (texts.showUpdatePrompt) {
        const prompt::Style style = prompt::kUpdate;
        const int answer = messageBox_(velmora_text::promptTitle(), velmora_text::updateHeading(),
                                       texts.updateText, style.icon, style.buttons, style.defaultButton);
        if (answer == prompt::kAccepted) {
            // The address comes from a remote page: only a web address goes to the shell.
            if (isWebAddress(notice.download))
                openInShell(notice.download);
        } else {
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        }
    }
    setWindowTitle(qt(texts.caption));
    statusBar_->setVisible(texts.showStatusBar);
    const prompt::Style style = prompt::kDisclaimer;
    messageBox_(velmora_text::promptTitle(), velmora_text::disclaimerHeading(), texts.hint, style.icon,
                style.buttons, style.defaultButton);
    engine_->setInformation(notice.information);
}

void VelmoraWindow::runStartupTail() {
    dropTarget_->registerWidget(table_->viewport());
    if (!platform::pathExists(musicFolder_))
        (void)platform::createFolder(musicFolder_);
}

void VelmoraWindow::closeEvent(QCloseEvent* event) {
    if (engine_->running() && !closeAsked_) {
        constexpr prompt::Style style = prompt::kCloseQuestion;
        const int answer =
            messageBox_(velmora_text::promptTitle(), velmora_text::closeHeading(), velmora_text::closeBody(),
                        style.icon, style.buttons, style.defaultButton);
        if (answer != prompt::kAccepted || !engine_->running()) {
            // 否 keeps the run going; a run that ended meanwhile needs no answer either way.
            if (answer != prompt::kAccepted) {
                event->ignore();
                return;
            }
        }
        closeAsked_ = true;
    }
    // Stops the run and joins its threads; a resumable partial file stays for the next run.
    engine_->stop();
    engine_->wait();
    importThread_ = {};
    saveSettings();
    QWidget::closeEvent(event);
    emit closed();
}
