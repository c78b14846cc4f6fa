// The window itself: its controls put together, the start-up sequence, prompts, and closing.
#include "velmora/window/velmora_window.h"

#include "common/prompt_style.h"
#include "common/shell_open.h"
#include "common/sites.h"
#include "gui/desktop_notification.h"
#include "gui/desktop_open.h"
#include "gui/file_dialog_columns.h"
#include "gui/window_role.h"
#include "notice/remote_notice.h"
#include "storage/user_folders.h"
#include "text/codepages.h"
#include "velmora/engine/run_progress.h"
#include "velmora/engine/startup_texts.h"
#include "velmora/engine/velmora_texts.h"
#include "velmora/window/file_drop_target.h"
#include "velmora/window/message_box.h"
#include "velmora/window/thread_count_edit.h"
#include "velmora/window/velmora_window_layout.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSizePolicy>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

using namespace velmora_layout;

namespace {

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

} // namespace

VelmoraWindow::VelmoraWindow(const Text& programFolder, QWidget* parent)
    : QWidget(parent), programFolder_(programFolder),
      musicFolder_(
          storage::ownFilesFolder(programFolder, "Music", storage::UserFolderKind::Music, "Velmora")),
      messageBox_([this](const Text& title, const Text& heading, const Text& body, int icon, int buttons,
                         int defaultButton) {
          centreNextPrompt();
          return showMessageBox(title, heading, body, icon, buttons, defaultButton);
      }),
      chooseFile_(defaultChooseFile), readNotice_([] { return readRemoteNotice(velmoraMarkers()); }) {
    reportAsWindow("VelmoraWindow");
    setWindowIcon(programIcon(QStringLiteral("net.velmora.Velmora")));
    // The prompts (the start-up disclaimer first, before the window shows) carry the program's icon.
    QApplication::setWindowIcon(windowIcon());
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
    const Text startFolder = storage::keepsOwnFiles(programFolder_)
                                 ? programFolder_
                                 : storage::userFolder(storage::UserFolderKind::Documents);
    fileDialog_->setDirectory(qt(startFolder.empty() ? programFolder_ : startFolder));

    dropTarget_ = new FileDropTarget(monitor);
    dropTarget_->setObjectName(QString::fromUtf8("拖放对象1"));
    connect(dropTarget_, &FileDropTarget::filesDropped, this, &VelmoraWindow::filesDropped);

    layout->addWidget(buildConsole());
    layout->addWidget(buildNetworkStrip());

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
    setTabOrder(threadCount_, retries_);
    setTabOrder(retries_, saveTextLyrics_);
    setTabOrder(saveTextLyrics_, downloadLyrics_);
    setTabOrder(downloadLyrics_, writeTags_);
    setTabOrder(writeTags_, proxy_);
    setTabOrder(proxy_, rateLimit_);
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
    if (!storage::pathExists(musicFolder_))
        (void)storage::createFolder(musicFolder_);
}

void VelmoraWindow::closeEvent(QCloseEvent* event) {
    if (engine_->running() && !closeAsked_) {
        constexpr prompt::Style style = prompt::kCloseQuestion;
        const int answer =
            messageBox_(velmora_text::promptTitle(), velmora_text::closeHeading(), velmora_text::closeBody(),
                        style.icon, style.buttons, style.defaultButton);
        // 否 keeps the window, and the run while it lasts: also when the run ended while the question
        // waited, the user chose to stay.
        if (answer != prompt::kAccepted) {
            event->ignore();
            return;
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
