#include "krastel/window/krastel_window.h"

#include "common/shell_open.h"
#include "common/sites.h"
#include "gui/desktop_notification.h"
#include "gui/desktop_open.h"
#include "gui/file_dialog_columns.h"
#include "gui/qt_text.h"
#include "gui/window_role.h"
#include "gui/window_settings.h"
#include "krastel/engine/krastel_texts.h"
#include "krastel/engine/scan_page.h"
#include "krastel/engine/startup_notice.h"
#include "krastel/window/site_label.h"
#include "notice/remote_notice.h"
#include "text/codepages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QStringBuilder>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>

namespace t = krastel_text;

namespace {

constexpr KrastelWindow::ColourTable kLabelColourValues{255,     33023,    65535,   65280,
                                                        8445952, 16711680, 16711824};
// The least sizes: the window as it opens and the two buttons.
constexpr QSize kWindowSize(397, 138);
constexpr QSize kStartButtonSize(63, 28);
constexpr QSize kBrowseButtonSize(28, 19);

QString name(const Text& formName) {
    return toQString(formName);
}

bool askUpdate(const Text& title, const Text& text) {
    QMessageBox box(QMessageBox::Warning, toQString(title), promptText(toQString(text)),
                    QMessageBox::Yes | QMessageBox::No);
    box.setObjectName(name(t::updatePromptName()));
    // The text carries the notice's own values: shown as written, never as markup that could load
    // files or offer links of its own.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    return box.exec() == QMessageBox::Yes;
}

QLabel* makeLabel(QWidget* parent, const Text& formName, const Text& text) {
    auto* label = new QLabel(toQString(text), parent);
    label->setObjectName(name(formName));
    label->setTextFormat(Qt::PlainText);
    label->setMinimumWidth(label->sizeHint().width());
    return label;
}

QLineEdit* makeEditBox(QWidget* parent, const Text& formName) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name(formName));
    // A line edit's own least width allows for the widest glyph of the font, which a CJK font makes
    // huge; a box scrolls its text, so a dozen average characters are enough.
    box->setMinimumWidth(box->fontMetrics().averageCharWidth() * 12);
    return box;
}

// A button as large as the form drew it, and as large as its text needs. The style's own least
// width for a text button is left out: it would make "..." as wide as 开始分析.
QPushButton* makeButton(QWidget* parent, const Text& formName, const Text& text, QSize formSize) {
    auto* button = new QPushButton(toQString(text), parent);
    button->setObjectName(name(formName));
    const QStyle* style = button->style();
    const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
    const QFontMetrics metrics = button->fontMetrics();
    const QSize textNeeds(metrics.horizontalAdvance(button->text()) + 2 * (margin + frame),
                          metrics.height() + 2 * frame + 4);
    button->setFixedSize(textNeeds.expandedTo(formSize));
    return button;
}

void addPanel(QStatusBar* bar, const Text& text, int width, const Text& toolTip) {
    auto* panel = new QLabel(toQString(text), bar);
    panel->setTextFormat(Qt::PlainText);
    // The panel's designed width, or what the text needs when that is more.
    panel->setMinimumWidth(std::max(width, panel->sizeHint().width()));
    panel->setToolTip(toQString(toolTip));
    bar->addWidget(panel);
}

QSettings krastelSettings() {
    return windowSettings(QStringLiteral("Krastel"));
}

} // namespace

KrastelWindow::KrastelWindow(const Text& programFolder, QWidget* parent)
    : QWidget(parent), programFolder_(programFolder) {
    reportAsWindow("KrastelWindow");
    setWindowIcon(programIcon(QStringLiteral("net.velmora.Krastel")));
    // The boxes, which belong to no window, carry the program's icon too.
    QApplication::setWindowIcon(windowIcon());
    setWindowTitle(toQString(t::designCaption()));

    QLabel* linkCaption = makeLabel(this, t::linkCaptionName(), t::linkCaption());
    linkBox_ = makeEditBox(this, t::linkBoxName());
    startButton_ = makeButton(this, t::startButtonName(), t::startButton(), kStartButtonSize);
    QLabel* saveCaption = makeLabel(this, t::saveCaptionName(), t::saveCaption());
    savePathBox_ = makeEditBox(this, t::savePathBoxName());
    QPushButton* browseButton = makeButton(this, t::browseButtonName(), t::browseButton(), kBrowseButtonSize);
    linkCaption->setBuddy(linkBox_);
    saveCaption->setBuddy(savePathBox_);
    // "..." says nothing to a screen reader.
    browseButton->setAccessibleName(QString::fromUtf8("另存为"));

    siteLabel_ = new SiteLabel(this);
    siteLabel_->setObjectName(name(t::siteLabelName()));
    siteLabel_->setText(toQString(t::siteLabel()));
    siteLabel_->setMinimumWidth(siteLabel_->sizeHint().width());
    // A link reached with the keyboard too: Tab stops on it, Enter or Space opens the site.
    siteLabel_->setFocusPolicy(Qt::StrongFocus);
    siteLabel_->setAccessibleName(siteLabel_->text());

    // Says that a scan is fetching its page; the start button is disabled until the scan has ended.
    scanState_ = new QLabel(toQString(t::scanRunning()), this);
    scanState_->setObjectName(QStringLiteral("scanStateLabel"));
    scanState_->setMinimumWidth(scanState_->sizeHint().width());
    scanState_->hide();

    statusBar_ = new QStatusBar(this);
    statusBar_->setObjectName(name(t::statusBarName()));
    statusBar_->setSizeGripEnabled(false);
    const Sites& site = sites();
    addPanel(statusBar_, t::statusBlog() + blogAddress(), 135, t::tipVisitSite());
    addPanel(statusBar_, t::statusSecondSite() + "http://" + site.secondSiteHost, 150, t::tipVisitSite());
    addPanel(statusBar_, t::statusContact() + site.contactNumber, 105, t::tipContact());

    buildLayout(linkCaption, startButton_, saveCaption, browseButton);
    // Both stay hidden until the start-up notice asks for them.
    siteLabel_->hide();
    statusBar_->hide();

    saveDialog_ = new QFileDialog(this);
    saveDialog_->setObjectName(name(t::saveDialogName()));
    saveDialog_->setAcceptMode(QFileDialog::AcceptSave);
    saveDialog_->setFileMode(QFileDialog::AnyFile);
    saveDialog_->setNameFilter(
        fileDialogFilter(toQString(t::linkFileFilterName()), toQString(t::linkFilePattern())));
    saveDialog_->setDefaultSuffix(QStringLiteral("txt"));

    colourTimer_ = new QTimer(this);
    colourTimer_->setObjectName(name(t::colourTimerName()));
    colourTimer_->setInterval(500);
    connect(colourTimer_, &QTimer::timeout, this, &KrastelWindow::cycleLabelColour);
    colourTimer_->start();

    connect(startButton_, &QPushButton::clicked, this, &KrastelWindow::startScan);
    connect(linkBox_, &QLineEdit::returnPressed, this, &KrastelWindow::startScan);
    connect(browseButton, &QPushButton::clicked, this, &KrastelWindow::chooseSavePath);
    connect(siteLabel_, &SiteLabel::leftPressed, this, &KrastelWindow::openSite);

    // The opening size, or what the contents need in the current font when that is more; then where
    // the user left the window last time.
    resize(kWindowSize.expandedTo(minimumSizeHint()));
    restoreWindowPlace(*this, krastelSettings());
}

void KrastelWindow::openSite() {
    if (desktopCanOpen()) {
        openInShell(blogAddress());
        return;
    }
    const Text title = gbkFromUtf8("无法打开");
    const Text text =
        gbkFromUtf8("没有找到可以打开网址的程序（xdg-open）。请在浏览器中打开：\r\n") + blogAddress();
    if (messageShower_) {
        messageShower_(title, text);
        return;
    }
    QString body = toQString(text);
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(QMessageBox::Warning, toQString(title), body, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void KrastelWindow::saveSettings() const {
    QSettings settings = krastelSettings();
    saveWindowPlace(*this, settings);
    settings.setValue(QStringLiteral("scan/savePath"), savePathBox_->text());
}

void KrastelWindow::buildLayout(QWidget* linkCaption, QWidget* startButton, QWidget* saveCaption,
                                QWidget* browseButton) {
    // The rows: link, save path, the site label; the status bar along the bottom edge. The
    // boxes take the width a larger window gives.
    auto* rows = new QGridLayout;
    rows->setHorizontalSpacing(6);
    rows->setVerticalSpacing(6);
    rows->addWidget(linkCaption, 0, 0);
    rows->addWidget(linkBox_, 0, 1);
    rows->addWidget(startButton, 0, 2, Qt::AlignLeft);
    rows->addWidget(saveCaption, 1, 0);
    rows->addWidget(savePathBox_, 1, 1);
    rows->addWidget(browseButton, 1, 2, Qt::AlignLeft);
    rows->setColumnStretch(1, 1);

    auto* siteRow = new QHBoxLayout;
    siteRow->addWidget(siteLabel_);
    siteRow->addStretch(1);
    siteRow->addWidget(scanState_);

    auto* controls = new QVBoxLayout;
    controls->setContentsMargins(7, 6, 7, 6);
    controls->setSpacing(6);
    controls->addLayout(rows);
    controls->addLayout(siteRow);
    controls->addStretch(1);

    // The status bar reaches from edge to edge.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(controls, 1);
    layout->addWidget(statusBar_);
}

KrastelWindow::~KrastelWindow() {
    stopScan();
}

void KrastelWindow::stopScan() {
    if (scanThread_.joinable()) {
        scanThread_.request_stop();
        scanThread_.join();
    }
    for (const QPointer<QWidget>& box : std::as_const(scanBoxes_)) {
        if (box)
            box->close();
    }
    scanBoxes_.clear();
}

void KrastelWindow::closeEvent(QCloseEvent* event) {
    stopScan();
    saveSettings();
    QWidget::closeEvent(event);
}

void KrastelWindow::runStartup() {
    const RemoteNotice notice = readRemoteNotice(krastelMarkers());
    if (wantsUpdatePrompt(notice)) {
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

    labelColours_ = kLabelColourValues;
    coloursFilled_ = true;
    savePathBox_->setText(toQString(defaultSavePath(programFolder_)));
    // The path the user chose last time, if they chose one.
    const QString saved = krastelSettings().value(QStringLiteral("scan/savePath")).toString();
    if (!saved.isEmpty())
        savePathBox_->setText(saved);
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
    const int entry = std::uniform_int_distribution<int>(1, 7)(generator);
    labelColour_ = labelColours_[static_cast<std::size_t>(entry - 1)];

    QPalette palette = siteLabel_->palette();
    palette.setColor(QPalette::WindowText, QColor(static_cast<int>(labelColour_ & 0xFF),
                                                  static_cast<int>((labelColour_ >> 8) & 0xFF),
                                                  static_cast<int>((labelColour_ >> 16) & 0xFF)));
    siteLabel_->setPalette(palette);
}

void KrastelWindow::chooseSavePath() {
    const SaveDialogRunner run =
        saveDialogRunner_ ? saveDialogRunner_ : SaveDialogRunner([this](const Text& currentPath) {
            // The dialog opens in the folder of the current path, with its name filled in.
            if (currentPath.empty()) {
                saveDialog_->setDirectory(toQString(programFolder_));
            } else {
                saveDialog_->selectFile(toQString(currentPath));
            }
            fitFileDialogColumns(*saveDialog_);
            if (saveDialog_->exec() != QDialog::Accepted) {
                return std::optional<Text>();
            }
            const QStringList files = saveDialog_->selectedFiles();
            return files.isEmpty() ? std::optional<Text>() : std::optional<Text>(fromQString(files.first()));
        });
    // A cancelled dialog leaves the path as it was.
    if (const std::optional<Text> chosen = run(fromQString(savePathBox_->text()))) {
        savePathBox_->setText(toQString(*chosen));
    }
}
