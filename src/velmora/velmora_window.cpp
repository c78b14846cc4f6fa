/*
 * Builds the window's controls at fixed rectangles, wraps the table, check boxes and thread count
 * edit in a QtTaskList, and gives that list and the Music folder to a DownloadRun that the
 * Download button starts. The constructor also registers an event pump so that waits on the
 * window's thread keep processing events. Import and a file drop both clear the rows and then
 * import a link file into the task list. runStartup must follow construction: it reads the remote
 * notice, may prompt for an update, shows the disclaimer, then registers the table for drops and
 * makes the Music folder. Closing the window emits closed.
 */
#include "velmora/velmora_window.h"

#include "common/shell_open.h"
#include "common/sites.h"
#include "common/threads.h"
#include "gui/message_box.h"
#include "gui/qt_text.h"
#include "notice/remote_notice.h"
#include "platform/user_folders.h"
#include "velmora/dispatcher.h"
#include "velmora/file_drop_target.h"
#include "velmora/link_file.h"
#include "velmora/qt_task_list.h"
#include "velmora/startup_texts.h"
#include "velmora/thread_count_edit.h"
#include "velmora/velmora_texts.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>

#include <vector>

namespace {

QString qt(const Text& text) {
    return toQString(text);
}

// The Windows filter "description|pattern" as Qt's file dialog writes it: "description(pattern)".
QString qtFilter(const Text& filter) {
    const QString both = qt(filter);
    // Only the first bar is replaced: "Links|*.txt" becomes "Links(*.txt)", and a filter with no
    // bar passes unchanged.
    const qsizetype bar = both.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return both;
    return both.left(bar) + QLatin1Char('(') + both.mid(bar + 1) + QLatin1Char(')');
}

QString defaultChooseFile(QFileDialog& dialog) {
    // Both a cancelled dialog and an accepted one with no selection give the empty QString, which
    // importClicked treats as no new choice.
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

struct ColumnLook {
    const char* title;
    int width;
};
// Indexed by the Column values, so the order must stay Id, Link, SongName, ArtistName, State;
// widths are pixels.
constexpr ColumnLook kColumns[kColumnCount] = {
    {"ID", 30}, {"Link", 100}, {"SongName", 80}, {"ArtistName", 80}, {"State", 120}};

// A cell shows at most the beginning of its text; the rest lies far beyond the column's edge. A name
// or link of millions of characters would otherwise be laid out anew on every repaint of the list.
class CellDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        constexpr qsizetype kShownCharacters = 1024;
        if (option->text.size() > kShownCharacters) {
            qsizetype cut = kShownCharacters;
            // A character outside the BMP takes two QChars; cutting between them would leave a
            // lone high surrogate, so the cut drops it. With a pair at 1023 and 1024, 1023
            // characters remain.
            if (option->text.at(cut - 1).isHighSurrogate())
                --cut;
            option->text.truncate(cut);
        }
    }
};

} // namespace

VelmoraWindow::VelmoraWindow(const Text& programFolder, QWidget* parent)
    : QWidget(parent), musicFolder_(platform::ownFilesFolder(programFolder, "Music",
                                                             platform::UserFolderKind::Music, "Velmora")),
      messageBox_(showMessageBox), chooseFile_(defaultChooseFile),
      readNotice_([] { return readRemoteNotice(velmoraMarkers()); }) {
    // Waits on this thread (pumpWait) keep the window working. The thread sleeps until an event comes
    // or the slice is over: a plain processEvents returns at once when nothing is queued, and the wait
    // would poll the queue for its whole length.
    registerEventPump([](int ms) {
        // The single-shot timer's expiry is the event that ends the sleep when nothing else
        // arrives within ms; the timer is destroyed when the lambda returns.
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(ms);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    });
    buildControls();
    // Needs the widgets that buildControls created; built earlier, it would hold null pointers.
    taskList_ = std::make_unique<QtTaskList>(table_, saveTextLyrics_, downloadLyrics_, threadCount_);
    // The lambda reads messageBox_ at each call, so a later setMessageBox also changes the prompts
    // the run shows. The run is built after taskList_ because it keeps a reference to it.
    run_ = std::make_unique<DownloadRun>(
        *taskList_, musicFolder_,
        defaultRunServices([this](const Text& title, const Text& heading, const Text& body, int a, int b,
                                  int c) { return messageBox_(title, heading, body, a, b, c); }));
}

VelmoraWindow::~VelmoraWindow() = default;

TaskList& VelmoraWindow::taskList() {
    return *taskList_;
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
    setGeometry(50, 50, 431, 530);

    auto* monitor = new QGroupBox(QStringLiteral("Monitor"), this);
    monitor->setObjectName(QString::fromUtf8("分组框1"));
    monitor->setGeometry(2, 2, 422, 422);
    buildTaskList(monitor);

    fileDialog_ = new QFileDialog(monitor);
    fileDialog_->setObjectName(QString::fromUtf8("通用对话框1"));
    fileDialog_->setFileMode(QFileDialog::ExistingFile);
    fileDialog_->setAcceptMode(QFileDialog::AcceptOpen);
    // The link file filter is stored in the Windows "description|pattern" form and converted for
    // Qt.
    fileDialog_->setNameFilter(qtFilter(velmora_text::linkFileFilter()));

    dropTarget_ = new FileDropTarget(monitor);
    dropTarget_->setObjectName(QString::fromUtf8("拖放对象1"));
    connect(dropTarget_, &FileDropTarget::filesDropped, this, &VelmoraWindow::filesDropped);

    auto* console = new QGroupBox(qt(velmora_text::consoleGroup()), this);
    console->setObjectName(QString::fromUtf8("分组框2"));
    console->setGeometry(1, 423, 422, 58);

    downloadButton_ = new QPushButton(qt(velmora_text::downloadButton()), console);
    downloadButton_->setObjectName(QStringLiteral("按钮_Download"));
    downloadButton_->setGeometry(8, 17, 86, 31);
    connect(downloadButton_, &QPushButton::clicked, this, &VelmoraWindow::downloadClicked);

    importButton_ = new QPushButton(qt(velmora_text::importButton()), console);
    importButton_->setObjectName(QStringLiteral("按钮_Import"));
    importButton_->setGeometry(109, 17, 86, 31);
    connect(importButton_, &QPushButton::clicked, this, &VelmoraWindow::importClicked);

    auto* label = new QLabel(qt(velmora_text::threadCountLabel()), console);
    label->setObjectName(QString::fromUtf8("标签1"));
    label->setGeometry(204, 19, 40, 24);

    threadCount_ = new ThreadCountEdit(console);
    threadCount_->setObjectName(QString::fromUtf8("编辑框_线程"));
    threadCount_->setGeometry(246, 20, 49, 20);
    // The run reads this text through the task list at the moment of use, not here.
    threadCount_->setText(QStringLiteral("4"));

    saveTextLyrics_ = new QCheckBox(qt(velmora_text::saveTextLyrics()), console);
    saveTextLyrics_->setObjectName(QString::fromUtf8("选择框_str歌词"));
    saveTextLyrics_->setGeometry(319, 7, 95, 24);
    saveTextLyrics_->setChecked(false);
    // Only a click by the user triggers this; setChecked calls from code do not.
    connect(saveTextLyrics_, &QCheckBox::clicked, this, &VelmoraWindow::saveTextLyricsClicked);

    downloadLyrics_ = new QCheckBox(qt(velmora_text::downloadLyrics()), console);
    downloadLyrics_->setObjectName(QString::fromUtf8("选择框_下载歌词"));
    downloadLyrics_->setGeometry(319, 28, 94, 24);
    // Lyrics download is on from the start; the text copy is off.
    downloadLyrics_->setChecked(true);

    // Created last so that it lies above the Monitor group box it overlaps.
    buildStatusBar();
}

namespace {
constexpr int kStatusBarHeight = 20;
} // namespace

void VelmoraWindow::buildStatusBar() {
    statusBar_ = new QWidget(this);
    statusBar_->setObjectName(QString::fromUtf8("状态条2"));
    // A status bar docks itself along the bottom edge of its window, whatever the form's rectangle
    // says; at that rectangle it would cover the task list's header.
    statusBar_->setGeometry(0, height() - kStatusBarHeight, width(), kStatusBarHeight);
    // The bar overlaps the Monitor group box, so it paints its own background instead of letting
    // the box show through.
    statusBar_->setAutoFillBackground(true);

    const Sites& site = sites();
    struct Part {
        Text text;
        int width;
        Text tip;
    };
    // The four widths sum to 420 pixels, laid side by side from the left edge; an empty tip gives
    // the last part no tooltip.
    const std::vector<Part> parts = {
        {velmora_text::statusBlog() + site.blogHost, 125, velmora_text::tipVisitSite()},
        {velmora_text::statusSecondSite() + site.secondSiteHost, 140, velmora_text::tipVisitSite()},
        {velmora_text::statusContact() + site.contactNumber, 85, velmora_text::tipContact()},
        {velmora_text::statusAuthor(), 70, Text()},
    };
    int left = 0;
    int index = 1;
    for (const Part& part : parts) {
        auto* label = new QLabel(qt(part.text), statusBar_);
        label->setObjectName(QStringLiteral("statusPart%1").arg(index++));
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setGeometry(left, 0, part.width, 20);
        label->setToolTip(qt(part.tip));
        left += part.width;
    }
    // Hidden until runNoticeSteps shows it, if the notice asks for it.
    statusBar_->hide();
}

void VelmoraWindow::buildTaskList(QGroupBox* monitor) {
    table_ = new QTableWidget(0, kColumnCount, monitor);
    table_->setObjectName(QString::fromUtf8("超级列表框_Monitor"));
    table_->setGeometry(-5, 12, 415, 406);
    table_->setShowGrid(true);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells change only through the task list.
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Sorting would move rows under the row numbers that the run and its workers write to.
    table_->setSortingEnabled(false);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    // The table owns the delegate, which limits how much of each cell's text is laid out.
    table_->setItemDelegate(new CellDelegate(table_));
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setSortIndicatorShown(false);
    header->setStretchLastSection(false);
    for (int column = 0; column < kColumnCount; ++column) {
        auto* title = new QTableWidgetItem(QLatin1String(kColumns[column].title));
        title->setTextAlignment(columnAlignment(column));
        table_->setHorizontalHeaderItem(column, title);
        table_->setColumnWidth(column, kColumns[column].width);
    }
}

void VelmoraWindow::importClicked() {
    // The rows are cleared before the dialog, so cancelling it imports the last confirmed file
    // again; before any file was confirmed, the empty path goes to importLinkFile.
    taskList_->clearRows();
    const QString chosen = chooseFile_(*fileDialog_);
    if (!chosen.isEmpty())
        lastConfirmedFile_ = chosen;
    importLinkFile(*taskList_, fromQString(lastConfirmedFile_));
}

void VelmoraWindow::downloadClicked() {
    startDownload(*run_);
}

void VelmoraWindow::saveTextLyricsClicked() {
    // Ticking the text copy also ticks the lyrics download and unticking clears both, since the
    // worker writes the copy only when it downloads lyrics.
    downloadLyrics_->setChecked(saveTextLyrics_->isChecked());
}

void VelmoraWindow::filesDropped(const QStringList& paths) {
    std::vector<Text> texts;
    for (const QString& path : paths)
        texts.push_back(fromQString(path));
    // A drop replaces the list just as Import does, with the dropped paths turned into one text by
    // droppedFilesText.
    taskList_->clearRows();
    importLinkFile(*taskList_, droppedFilesText(texts));
}

void VelmoraWindow::runStartup() {
    // The notice steps come first; the drop target and the Music folder are set up only after the
    // disclaimer has been answered.
    runNoticeSteps();
    runStartupTail();
}

void VelmoraWindow::runNoticeSteps() {
    const RemoteNotice notice = readNotice_();
    const StartupTexts texts = startupTexts(notice);
    if (texts.showUpdatePrompt) {
        const int answer = messageBox_(velmora_text::promptTitle(), velmora_text::updateHeading(),
                                       texts.updateText, 2, 1, 0);
        // 5 is the accepted answer; only then is the notice's download address considered.
        if (answer == 5) {
            // The address comes from a remote page: only a web address goes to the shell.
            if (isWebAddress(notice.download))
                openInShell(notice.download);
        } else {
            // The close is queued, not done here, so it takes effect when this thread next
            // processes events; the closed signal then ends the process.
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        }
    }
    setWindowTitle(qt(texts.caption));
    statusBar_->setVisible(texts.showStatusBar);
    // The disclaimer's answer is not used; the call only returns once the prompt is answered.
    messageBox_(velmora_text::promptTitle(), velmora_text::disclaimerHeading(), texts.hint, 0, 0, 1);
    // The run keeps the notice's information text.
    run_->information = notice.information;
}

void VelmoraWindow::runStartupTail() {
    // Drops on an item view arrive at its viewport, not at the table itself.
    dropTarget_->registerWidget(table_->viewport());
    if (!platform::pathExists(musicFolder_))
        platform::createFolder(musicFolder_);
}

void VelmoraWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // runVelmoraProgram connects this signal to std::_Exit, so the process ends here with any
    // transfer still running.
    emit closed();
}
