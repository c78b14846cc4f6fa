#include "velmora/window/velmora_window.h"

#include "common/prompt_style.h"
#include "common/shell_open.h"
#include "common/sites.h"
#include "common/threads.h"
#include "gui/qt_text.h"
#include "notice/remote_notice.h"
#include "platform/user_folders.h"
#include "text/codepages.h"
#include "velmora/engine/link_file.h"
#include "velmora/engine/run_progress.h"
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
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStringBuilder>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

QString qt(const Text& text) {
    return toQString(text);
}

// The filter "description|pattern" as Qt's file dialog writes it: "description(pattern)".
QString qtFilter(const Text& filter) {
    const QString both = qt(filter);
    const qsizetype bar = both.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return both;
    return both.left(bar) % QLatin1Char('(') % both.mid(bar + 1) % QLatin1Char(')');
}

QString defaultChooseFile(QFileDialog& dialog) {
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

// The columns' opening widths, in the order of Column.
constexpr int kColumnWidths[kColumnCount] = {30, 100, 80, 80, 120};

// The opening sizes of the window and of the console strip's controls.
constexpr QSize kWindowSize(431, 530);
constexpr QPoint kWindowPlace(50, 50);
constexpr QSize kButtonSize(86, 31);
constexpr int kThreadCountWidth = 49;
constexpr int kSummaryRefreshMs = 250;

} // namespace

VelmoraWindow::VelmoraWindow(const Text& programFolder, QWidget* parent)
    : QWidget(parent), programFolder_(programFolder),
      musicFolder_(
          platform::ownFilesFolder(programFolder, "Music", platform::UserFolderKind::Music, "Velmora")),
      messageBox_(showMessageBox), chooseFile_(defaultChooseFile),
      readNotice_([] { return readRemoteNotice(velmoraMarkers()); }) {
    // Waits on this thread (pumpWait) keep the window working. The thread sleeps until an event comes
    // or the slice is over: a plain processEvents returns at once when nothing is queued, and the wait
    // would poll the queue for its whole length.
    registerEventPump([](int ms) {
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(ms);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    });
    engine_ = std::make_unique<DownloadEngine>(musicFolder_);
    setPauseLength(nullptr);
    buildControls();
    setOpeningSize();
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
    table_->setModel(tableModel_);
    connect(tableModel_, &TaskTableModel::rowsWritten, this, [this] {
        if (engine_->running())
            refreshRunSummary();
    });
    table_->setObjectName(QString::fromUtf8("超级列表框_Monitor"));
    auto* frame = new QVBoxLayout(monitor);
    frame->setContentsMargins(2, 2, 2, 2);
    frame->addWidget(table_);
    table_->setShowGrid(true);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSortingEnabled(false);
    table_->setWordWrap(false);
    table_->setTabKeyNavigation(false);
    table_->verticalHeader()->hide();
    // Every row as high as the first: a list of a million rows is never measured row by row.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 8);
    table_->setItemDelegate(new TaskCellDelegate(table_));
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setSortIndicatorShown(false);
    // The Link column takes the room a larger window gives; the others keep their widths.
    int needed = 0;
    for (int column = 0; column < kColumnCount; ++column) {
        const int width = std::max(kColumnWidths[column], header->sectionSizeHint(column));
        table_->setColumnWidth(column, width);
        needed += width;
    }
    header->setSectionResizeMode(static_cast<int>(Column::Link), QHeaderView::Stretch);
    // However narrow the window, every column keeps its width and the room for its title.
    table_->setMinimumWidth(needed + 2 * table_->frameWidth() +
                            table_->verticalScrollBar()->sizeHint().width());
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
    connect(openMusicAction_, &QAction::triggered, this, [this] { openInShell(musicFolder_); });

    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QWidget::customContextMenuRequested, this, [this](const QPoint& place) {
        const QList<QAction*> offered = taskMenuActions();
        if (!offered.isEmpty())
            QMenu::exec(offered, table_->viewport()->mapToGlobal(place), nullptr, table_);
    });
}

QList<QAction*> VelmoraWindow::taskMenuActions() {
    if (engine_->running() || importing_)
        return {};
    retryAction_->setEnabled(!engine_->model().rowsWhere(isUnfinished).empty());
    return {retryAction_, openMusicAction_};
}

void VelmoraWindow::setOpeningSize() {
    // The form's size, or what the contents need in the current font when that is more.
    resize(kWindowSize.expandedTo(minimumSizeHint()));
    move(kWindowPlace);
}

bool VelmoraWindow::refusedDuringRun(bool sayItLater) {
    if (!engine_->running() && !importing_)
        return false;
    // New rows under a running dispatcher would take the old run's States.
    notify(velmora_text::runningHeading(), velmora_text::runningBody(), sayItLater);
    return true;
}

void VelmoraWindow::notify(const Text& heading, const Text& body, bool sayItLater) {
    auto say = [this, heading, body] {
        const prompt::Style style = prompt::kNotice;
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
                    notify(velmora_text::refusedImportHeading(), linkFileRefusalText(read->refusal, path),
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
    started(engine_->start());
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
    if (!end.stopped && !closeAsked_)
        completionPrompt();
}

void VelmoraWindow::updateButtons() {
    const bool busy = engine_->running() || importing_;
    downloadButton_->setEnabled(!busy);
    importButton_->setEnabled(!busy);
    stopButton_->setEnabled(engine_->running());
}

void VelmoraWindow::refreshRunSummary() {
    runSummary_->setText(qt(engine_->model().summaryText()));
}

void VelmoraWindow::keepRowInSight(int row) {
    // Also just after the run: the last rows start as it ends.
    if (followRows_) {
        tableModel_->refresh();
        table_->scrollTo(tableModel_->index(row, 0));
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
        openInShell(blogAddress());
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
        platform::createFolder(musicFolder_);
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
    QWidget::closeEvent(event);
    emit closed();
}
