// Krastel's scan as the window runs it: on a thread of its own, with the link box and save path read
// at the click, and its messages in boxes of no window that the scan waits on.
#include "krastel/window/krastel_window.h"

#include "gui/network_settings.h"
#include "gui/qt_text.h"
#include "krastel/engine/krastel_texts.h"
#include "krastel/engine/scan_page.h"
#include "text/codepages.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace t = krastel_text;

namespace {

QString name(const Text& formName) {
    return toQString(formName);
}

using ScanShower = std::function<void(const Text& title, const Text& text, std::stop_token stop)>;

// A scan thread's view of the window: the link box and the save path as they stood at the click, so
// an edit during the scan changes neither the page scanned nor where its result goes.
class WindowScan final : public ScanWindow {
  public:
    WindowScan(Text link, Text savePath, ScanShower shower, std::function<void()> pageRead,
               std::stop_token stop)
        : link_(std::move(link)), savePath_(std::move(savePath)), shower_(std::move(shower)),
          pageRead_(std::move(pageRead)), stop_(std::move(stop)) {}

    Text linkBoxText() override { return link_; }
    Text savePathText() override { return savePath_; }
    void showMessage(const Text& title, const Text& text) override {
        // Whatever the scan shows, its page work is over.
        pageRead_();
        if (!stop_.stop_requested())
            shower_(title, text, stop_);
    }

  private:
    const Text link_;
    const Text savePath_;
    ScanShower shower_;
    std::function<void()> pageRead_;
    std::stop_token stop_;
};

// Runs on the GUI thread once it gets there, if the window still exists.
void onWindow(QPointer<KrastelWindow> window, std::function<void(KrastelWindow&)> step) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [window, step] {
            if (window)
                step(*window);
        },
        Qt::QueuedConnection);
}

// Counts a scan thread from its click to its end, however it ends.
class ScanCount {
  public:
    explicit ScanCount(std::shared_ptr<std::atomic<int>> counter) : counter_(std::move(counter)) {}
    ScanCount(const ScanCount&) = delete;
    ScanCount& operator=(const ScanCount&) = delete;
    ~ScanCount() { counter_->fetch_sub(1); }

  private:
    std::shared_ptr<std::atomic<int>> counter_;
};

} // namespace

void KrastelWindow::showMessageAndWait(const Text& title, const Text& text, std::stop_token stop,
                                       QPointer<KrastelWindow> window) {
    struct Dismissal {
        std::mutex mutex;
        std::condition_variable_any changed;
        bool done = false;
    };
    auto dismissal = std::make_shared<Dismissal>();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [dismissal, title, text, window] {
            QString body = toQString(text);
            body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            // No owner and not modal: the window stays usable while the box is open. An error says so
            // with its icon too.
            const QMessageBox::Icon icon =
                title == t::errorTitle() ? QMessageBox::Critical : QMessageBox::Information;
            auto* box = new QMessageBox(icon, toQString(title), body, QMessageBox::Ok);
            box->setObjectName(name(t::messageBoxName()));
            box->setTextFormat(Qt::PlainText);
            box->setWindowModality(Qt::NonModal);
            box->setAttribute(Qt::WA_DeleteOnClose);
            // The result names a path or an address: each stays on one line. The box wraps a long
            // text to a width of its own choosing whenever it lays itself out; a label at least as
            // wide as its longest line (and no wider than the screen) leaves it nothing to break.
            if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
                int widest = 0;
                for (const QString& line : body.split(QLatin1Char('\n')))
                    widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
                const QScreen* screen = window ? window->screen() : QGuiApplication::primaryScreen();
                const int room = screen ? screen->availableGeometry().width() * 9 / 10 : widest;
                label->setMinimumWidth(std::min(widest + 2, room));
            }
            QObject::connect(box, &QDialog::finished, box, &QObject::deleteLater);
            QObject::connect(box, &QObject::destroyed, box, [dismissal] {
                const std::lock_guard lock(dismissal->mutex);
                dismissal->done = true;
                dismissal->changed.notify_all();
            });
            if (window)
                window->scanBoxes_.append(box);
            box->show();
            // Over the window it belongs to, though it is not owned by it.
            if (window && window->isVisible()) {
                box->adjustSize();
                QRect place = box->frameGeometry();
                place.moveCenter(window->frameGeometry().center());
                box->move(place.topLeft());
            }
        },
        Qt::QueuedConnection);
    std::unique_lock lock(dismissal->mutex);
    dismissal->changed.wait(lock, stop, [&dismissal] { return dismissal->done; });
}

void KrastelWindow::startScan() {
    // Enter in the link box while a scan runs starts nothing either.
    if (scanInProgress_) {
        return;
    }
    const QPointer<KrastelWindow> window(this);
    ScanShower shower;
    if (messageShower_) {
        shower = [custom = messageShower_](const Text& title, const Text& text, std::stop_token) {
            custom(title, text);
        };
    } else {
        shower = [window](const Text& title, const Text& text, std::stop_token stop) {
            showMessageAndWait(title, text, std::move(stop), window);
        };
    }
    // Both boxes are read here, once, on the thread that owns them; the proxy as Velmora's window last
    // saved it, so a change there holds from Krastel's next scan.
    applySavedProxy();
    Text link = fromQString(linkBox_->text());
    Text savePath = fromQString(savePathBox_->text());
    scanInProgress_ = true;
    // A disabled button hands the focus on to the save path, whose text the next key would replace.
    if (startButton_->hasFocus())
        linkBox_->setFocus(Qt::OtherFocusReason);
    startButton_->setEnabled(false);
    scanState_->show();
    runningScans_->fetch_add(1);
    auto counter = runningScans_;
    try {
        // The previous scan has ended (its button came back), so replacing it joins at once.
        scanThread_ = std::jthread([link = std::move(link), savePath = std::move(savePath),
                                    shower = std::move(shower), counter, window](std::stop_token stop) {
            {
                const ScanCount count(counter);
                WindowScan scan(
                    link, savePath, shower,
                    [window] { onWindow(window, [](KrastelWindow& self) { self.pageRead(); }); }, stop);
                runScan(scan, stop);
            }
            onWindow(window, [](KrastelWindow& self) { self.scanEnded(); });
        });
    } catch (...) {
        runningScans_->fetch_sub(1);
        scanEnded();
    }
}

void KrastelWindow::pageRead() {
    scanState_->hide();
}

void KrastelWindow::scanEnded() {
    scanInProgress_ = false;
    scanState_->hide();
    startButton_->setEnabled(true);
}
