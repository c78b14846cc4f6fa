/*
 * Builds Krastel's fixed-size window: a link box, a save-path box, start and browse buttons, a
 * site label whose colour changes every half second, a status bar and a save dialog. The
 * constructor only lays these out. runStartup must follow it to read the remote notice, set the
 * caption and what is visible, fill the colour table and put the default save path in its box.
 * Each start click runs a scan on a new thread through WindowScan, which reads the boxes and shows
 * message boxes by passing work to the GUI thread. A shared counter tracks how many scans are
 * running. The message box, save dialog and update prompt can each be replaced through a setter.
 */
#include "krastel/krastel_window.h"

#include "common/shell_open.h"
#include "common/sites.h"
#include "common/threads.h"
#include "gui/qt_text.h"
#include "krastel/krastel_texts.h"
#include "krastel/scan_page.h"
#include "krastel/site_label.h"
#include "krastel/startup_notice.h"
#include "notice/remote_notice.h"
#include "platform/user_folders.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <chrono>
#include <future>
#include <random>

namespace t = krastel_text;

namespace {

// Seven values, matching the 1 to 7 draw in cycleLabelColour; changing the count means changing
// that range too.
constexpr KrastelWindow::ColourTable kLabelColourValues{255,     33023,    65535,   65280,
                                                        8445952, 16711680, 16711824};
// Used both as the bar's height and as its distance from the bottom edge.
constexpr int kStatusBarHeight = 20;

QString name(const Text& formName) {
    return toQString(formName);
}

// A scan thread's view of the window. The boxes are read on the GUI thread, which owns them; a box
// whose window has gone reads as empty.
class WindowScan final : public ScanWindow {
  public:
    // The raw pointers become QPointers, which turn null when their box is destroyed.
    WindowScan(QLineEdit* linkBox, QLineEdit* savePathBox, KrastelWindow::MessageShower shower)
        : linkBox_(linkBox), savePathBox_(savePathBox), shower_(std::move(shower)) {}

    Text linkBoxText() override { return readBox(linkBox_); }
    Text savePathText() override { return readBox(savePathBox_); }
    void showMessage(const Text& title, const Text& text) override { shower_(title, text); }

  private:
    // Blocks the calling thread until the GUI thread has run the lambda. It must not be called on
    // the GUI thread itself, where a blocking queued call can never complete.
    static Text readBox(const QPointer<QLineEdit>& box) {
        Text text;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&text, box] {
                if (box) {
                    text = fromQString(box->text());
                }
            },
            Qt::BlockingQueuedConnection);
        return text;
    }

    QPointer<QLineEdit> linkBox_;
    QPointer<QLineEdit> savePathBox_;
    KrastelWindow::MessageShower shower_;
};

// Counts a scan thread from its click to its end, however it ends.
class ScanCount {
  public:
    // Holding the counter through a shared_ptr keeps it alive for a thread that outlives the
    // window.
    explicit ScanCount(std::shared_ptr<std::atomic<int>> counter) : counter_(std::move(counter)) {}
    ScanCount(const ScanCount&) = delete;
    ScanCount& operator=(const ScanCount&) = delete;
    // Runs when the scan lambda returns or unwinds, so the count drops once per thread.
    ~ScanCount() { counter_->fetch_sub(1); }

  private:
    std::shared_ptr<std::atomic<int>> counter_;
};

// Returns true only for Yes. No, Escape or closing the box all read as false.
bool askUpdate(const Text& title, const Text& text) {
    QMessageBox box(QMessageBox::Warning, toQString(title), promptText(toQString(text)),
                    QMessageBox::Yes | QMessageBox::No);
    box.setObjectName(name(t::updatePromptName()));
    // The text carries the notice's own values: shown as written, never as markup that could load
    // files or offer links of its own.
    box.setTextFormat(Qt::PlainText);
    // ApplicationModal with exec: start-up waits here while no other window of the program takes
    // input.
    box.setWindowModality(Qt::ApplicationModal);
    return box.exec() == QMessageBox::Yes;
}

// The widgets made by makeLabel, makeEditBox and makeButton get the window as parent, which then
// deletes them. Their object names come from the krastel_text form names.
QLabel* makeLabel(QWidget* parent, const Text& formName, const Text& text, const QRect& rect) {
    auto* label = new QLabel(toQString(text), parent);
    label->setObjectName(name(formName));
    label->setGeometry(rect);
    return label;
}

QLineEdit* makeEditBox(QWidget* parent, const Text& formName, const QRect& rect) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name(formName));
    box->setGeometry(rect);
    return box;
}

QPushButton* makeButton(QWidget* parent, const Text& formName, const Text& text, const QRect& rect) {
    auto* button = new QPushButton(toQString(text), parent);
    button->setObjectName(name(formName));
    button->setGeometry(rect);
    return button;
}

void addPanel(QStatusBar* bar, const Text& text, int width, const Text& toolTip) {
    auto* panel = new QLabel(toQString(text), bar);
    panel->setFixedWidth(width);
    panel->setToolTip(toQString(toolTip));
    bar->addWidget(panel);
}

} // namespace

// All positions are fixed pixels inside a 397 by 138 window. The caption shown here lasts until
// runStartup replaces it.
KrastelWindow::KrastelWindow(const Text& programFolder, QWidget* parent)
    : QWidget(parent), programFolder_(programFolder) {
    setWindowTitle(toQString(t::designCaption()));
    setFixedSize(397, 138);

    makeLabel(this, t::linkCaptionName(), t::linkCaption(), QRect(7, 8, 32, 24));
    linkBox_ = makeEditBox(this, t::linkBoxName(), QRect(61, 10, 257, 20));
    QPushButton* startButton =
        makeButton(this, t::startButtonName(), t::startButton(), QRect(326, 6, 63, 28));
    makeLabel(this, t::saveCaptionName(), t::saveCaption(), QRect(6, 40, 56, 19));
    savePathBox_ = makeEditBox(this, t::savePathBoxName(), QRect(61, 39, 259, 20));
    QPushButton* browseButton =
        makeButton(this, t::browseButtonName(), t::browseButton(), QRect(328, 40, 28, 19));

    siteLabel_ = new SiteLabel(this);
    siteLabel_->setObjectName(name(t::siteLabelName()));
    siteLabel_->setText(toQString(t::siteLabel()));
    siteLabel_->setGeometry(7, 65, 377, 20);

    // A status bar docks along the bottom edge of its window, across the whole width.
    statusBar_ = new QStatusBar(this);
    statusBar_->setObjectName(name(t::statusBarName()));
    statusBar_->setSizeGripEnabled(false);
    // With the fixed size, the bar sits at y = 138 - 20 = 118 and spans the full 397 pixels.
    statusBar_->setGeometry(0, height() - kStatusBarHeight, width(), kStatusBarHeight);
    const Sites& site = sites();
    // The panel widths 135 + 150 + 105 add up to 390 of the 397 pixels.
    addPanel(statusBar_, t::statusBlog() + blogAddress(), 135, t::tipVisitSite());
    addPanel(statusBar_, t::statusSecondSite() + "http://" + site.secondSiteHost, 150, t::tipVisitSite());
    addPanel(statusBar_, t::statusContact() + site.contactNumber, 105, t::tipContact());

    saveDialog_ = new QFileDialog(this);
    saveDialog_->setObjectName(name(t::saveDialogName()));
    saveDialog_->setAcceptMode(QFileDialog::AcceptSave);
    saveDialog_->setFileMode(QFileDialog::AnyFile);
    // Qt reads a filter as "name (pattern)", so this yields the filter name followed by "
    // (*.txt)".
    saveDialog_->setNameFilter(toQString(t::linkFileFilterName()) + QStringLiteral(" (") +
                               toQString(t::linkFilePattern()) + QLatin1Char(')'));
    saveDialog_->setDefaultSuffix(QStringLiteral("txt"));

    colourTimer_ = new QTimer(this);
    colourTimer_->setObjectName(name(t::colourTimerName()));
    colourTimer_->setInterval(500);
    connect(colourTimer_, &QTimer::timeout, this, &KrastelWindow::cycleLabelColour);
    // Ticks start at once, but cycleLabelColour ignores them until runStartup has filled the
    // table.
    colourTimer_->start();

    connect(startButton, &QPushButton::clicked, this, &KrastelWindow::startScan);
    connect(browseButton, &QPushButton::clicked, this, &KrastelWindow::chooseSavePath);
    connect(siteLabel_, &SiteLabel::leftPressed, this, [] { openInShell(blogAddress()); });
}

KrastelWindow::~KrastelWindow() = default;

void KrastelWindow::runStartup() {
    const RemoteNotice notice = readRemoteNotice(krastelMarkers());
    if (wantsUpdatePrompt(notice)) {
        // An injected prompt replaces the real box, so start-up can run without user input.
        const UpdatePrompt prompt = updatePrompt_ ? updatePrompt_ : UpdatePrompt(askUpdate);
        if (prompt(t::updateTitle(), krastelUpdatePromptText(notice))) {
            openDownloadAddress(notice.download);
        } else {
            // Queued: the rest of the start-up still runs, and the program ends once the window closes.
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        }
    }
    setWindowTitle(toQString(krastelCaption(notice)));
    const bool siteInformation = showsSiteInformation(notice);
    statusBar_->setVisible(siteInformation);
    siteLabel_->setVisible(siteInformation);

    // The table is filled before the flag is set. Both happen on the GUI thread, where the timer
    // also fires.
    labelColours_ = kLabelColourValues;
    coloursFilled_ = true;
    const Text folder =
        platform::ownFilesFolder(programFolder_, Text(), platform::UserFolderKind::Documents, Text());
    savePathBox_->setText(toQString(folder + "/" + t::defaultFileName()));
}

void KrastelWindow::setMessageShower(MessageShower shower) {
    messageShower_ = std::move(shower);
}

void KrastelWindow::setSaveDialogRunner(SaveDialogRunner runner) {
    saveDialogRunner_ = std::move(runner);
}

void KrastelWindow::setUpdatePrompt(UpdatePrompt prompt) {
    updatePrompt_ = std::move(prompt);
}

void KrastelWindow::cycleLabelColour() {
    // A tick before the table is filled has nothing to draw from.
    if (!coloursFilled_) {
        return;
    }
    const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    // Reseeded from the clock on every tick; a generator whose seeding mixes well, since consecutive
    // seeds lie close together.
    std::mt19937 generator(static_cast<std::mt19937::result_type>(ticks));
    // An entry from 1 to 7 is drawn, and the index is one less, 0 to 6.
    const int entry = std::uniform_int_distribution<int>(1, 7)(generator);
    labelColour_ = labelColours_[static_cast<std::size_t>(entry - 1)];

    QPalette palette = siteLabel_->palette();
    // The low byte is red, the next is green and the third is blue, e.g. 0x123456 gives red 0x56,
    // green 0x34, blue 0x12.
    palette.setColor(QPalette::WindowText, QColor(static_cast<int>(labelColour_ & 0xFF),
                                                  static_cast<int>((labelColour_ >> 8) & 0xFF),
                                                  static_cast<int>((labelColour_ >> 16) & 0xFF)));
    siteLabel_->setPalette(palette);
}

// Meant for scan threads: it queues the box onto the GUI thread and blocks until the box is
// destroyed. Called on the GUI thread, the wait would never end.
void KrastelWindow::showMessageAndWait(const Text& title, const Text& text) {
    // Shared because both the queued lambda and the destroyed connection must keep the promise
    // alive after this frame has returned.
    auto dismissed = std::make_shared<std::promise<void>>();
    std::future<void> done = dismissed->get_future();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [dismissed, title, text] {
            QString body = toQString(text);
            // The scan texts break lines with CR LF, and the box gets plain LF instead.
            body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            // No owner and not modal: the window stays usable while the box is open.
            auto* box = new QMessageBox(QMessageBox::Information, toQString(title), body, QMessageBox::Ok);
            box->setObjectName(name(t::messageBoxName()));
            box->setTextFormat(Qt::PlainText);
            box->setWindowModality(Qt::NonModal);
            box->setAttribute(Qt::WA_DeleteOnClose);
            QObject::connect(box, &QDialog::finished, box, &QObject::deleteLater);
            // destroyed fires once per box, so set_value runs only once.
            QObject::connect(box, &QObject::destroyed, [dismissed] { dismissed->set_value(); });
            box->show();
        },
        Qt::QueuedConnection);
    done.wait();
}

// Every click starts its own thread, so several scans may run at once. Each gets its own
// WindowScan, which reads the boxes when the scan runs.
void KrastelWindow::startScan() {
    auto scan = std::make_shared<WindowScan>(
        linkBox_, savePathBox_, messageShower_ ? messageShower_ : MessageShower(showMessageAndWait));
    // The count is taken before the thread starts, so a scan is never running uncounted.
    runningScans_->fetch_add(1);
    auto counter = runningScans_;
    const ThreadHandle handle = startThread([scan, counter](int) {
        const ScanCount count(counter);
        runScan(*scan);
    });
    // With no handle, the increment taken for this click is undone here.
    if (!handle) {
        runningScans_->fetch_sub(1);
    }
}

// The default runner shows the dialog modally, preset to the last name. An accepted dialog that
// returns no file gives empty text, which still replaces the last name.
void KrastelWindow::chooseSavePath() {
    const SaveDialogRunner run =
        saveDialogRunner_ ? saveDialogRunner_ : SaveDialogRunner([this](const Text& lastName) {
            saveDialog_->selectFile(toQString(lastName));
            if (saveDialog_->exec() != QDialog::Accepted) {
                return std::optional<Text>();
            }
            const QStringList files = saveDialog_->selectedFiles();
            return std::optional<Text>(files.isEmpty() ? Text() : fromQString(files.first()));
        });
    // The dialog keeps the last name it returned; a cancel hands that one back, empty at first.
    if (const std::optional<Text> chosen = run(lastDialogName_)) {
        lastDialogName_ = *chosen;
    }
    // The box is set from lastDialogName_ whether or not a name was chosen, replacing any path
    // typed into it by hand.
    savePathBox_->setText(toQString(lastDialogName_));
}
