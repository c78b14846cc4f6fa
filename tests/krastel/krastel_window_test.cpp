// Krastel's window, driven through its controls' form names against a loopback site.
#include "common/shell_open.h"
#include "common/sites.h"
#include "fixtures/forward_proxy.h"
#include "fixtures/loopback_server.h"
#include "gui/desktop_open.h"
#include "gui/network_settings.h"
#include "gui/qt_text.h"
#include "gui/text_fit.h"
#include "krastel/window/krastel_window.h"
#include "net/http_transport.h"
#include "storage/files.h"
#include "text/codepages.h"

#include <QAccessible>
#include <QSettings>

#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>

namespace {

// Turns a UTF-8 literal, such as the Chinese object names and texts, into a QString.
QString u8(const char* text) {
    return QString::fromUtf8(text);
}

using Message = std::pair<Text, Text>; // title, text

// Collects what scan threads ask to show.
class MessageLog {
  public:
    // Scan threads call the returned shower, so each append is locked. The shower captures this,
    // so every test declares its log before the window, and the window is destroyed first.
    KrastelWindow::MessageShower shower() {
        return [this](const Text& title, const Text& text) {
            const std::lock_guard lock(mutex_);
            messages_.emplace_back(title, text);
        };
    }
    // Returns a copy taken under the lock, so the test reads a stable snapshot while a scan may
    // still append.
    std::vector<Message> messages() {
        const std::lock_guard lock(mutex_);
        return messages_;
    }

  private:
    std::mutex mutex_;
    std::vector<Message> messages_;
};

// A page that is held back until the test lets it go.
class Gate {
  public:
    // Once opened, the gate stays open for the rest of the run. Later requests to /slow are
    // answered at once.
    void open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // A call made after open returns immediately. Otherwise the call waits at most 30 s and then
    // returns even if the gate is still shut, so a handler is never stuck for good.
    void waitOpen() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(30), [this] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Each link is 79 bytes: a fixed 44-byte head with a 7-digit id from 1000000 upwards, 25 'n', then
// 10 closing bytes. For 100,000 links that is 7,900,000 bytes. Resizing to 8U << 20 (8,388,608)
// therefore pads the page with spaces and never cuts a link.
Text bigPage(int links) {
    Text page;
    for (int i = 0; i < links; ++i) {
        page += "<li><a href=\"/song/" + std::to_string(1000000 + i) + "\" target=\"_blank\">";
        page.append(25, 'n');
        page += "</a></li>\n";
    }
    page.resize(8U << 20, ' ');
    return page;
}

} // namespace

// The tests drive each window through its controls' object names, against one loopback site.
// folder_ is the save folder and config_ holds the settings. cleanup returns both to a first start
// after each test.
class KrastelWindowTest : public QObject {
    Q_OBJECT

  private slots:
    // The routes are: /album with two links, /slow held back by gate_, /held with no reply at all,
    // and /big with the 8 MiB page.
    void initTestCase() {
        QVERIFY(folder_.isValid());
        // The user's own settings are neither read nor written.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config_.path());
        // The desktop is reported able to open links, so the site label goes through the shell
        // opener. One test turns this off, and cleanup turns it back on.
        setDesktopCanOpen([] { return true; });
        site_ = std::make_unique<loopback::Server>();
        // Every fixed host points at the loopback site; read once, before the first window.
        ::setenv("MUSIC_SITE", site_->hostPort().c_str(), 1);
        // The second link's target has no quotes and its tag is never closed. The expected count
        // of 2 shows that both forms are found.
        site_->on("GET", "/album", [](const loopback::Request&) {
            return loopback::Reply::ok(
                "<a href=\"/song/11\" target=\"_blank\">a</a>\n<a href=\"/song/12\" target=_blank>");
        });
        site_->on("GET", "/slow", [this](const loopback::Request&) {
            gate_.waitOpen();
            return loopback::Reply::ok("<a href=\"/song/5\" target=\"_blank\">");
        });
        site_->on("GET", "/held", [](const loopback::Request&) { return loopback::Reply::silence(); });
        // The big page is built once, and the handler holds its own copy.
        const Text big = bigPage(100000);
        site_->on("GET", "/big", [big](const loopback::Request&) { return loopback::Reply::ok(big); });
    }

    // The gate is opened first, so a handler still waiting in waitOpen returns before the server
    // is destroyed.
    void cleanupTestCase() {
        gate_.open();
        site_.reset();
    }

    void cleanup() {
        // Each test starts as a first start does.
        QSettings(QSettings::IniFormat, QSettings::UserScope, u8("Velmora"), u8("Krastel")).clear();
        setDesktopCanOpen([] { return true; });
        // Every file in the save folder is removed, so the empty-folder check holds and old
        // results never count.
        for (const QString& name : QDir(folder_.path()).entryList(QDir::Files)) {
            QFile::remove(folder_.filePath(name));
        }
    }

    void controlsKeepTheFormsRows() {
        auto window = makeWindow();
        // About the form's size.
        const QString size = QStringLiteral("%1x%2").arg(window->width()).arg(window->height());
        // The width must lie between 397 and 476. The height must lie between 100 and 197.
        QVERIFY2(window->width() >= 397 && window->width() < 397 + 80, qPrintable(size));
        QVERIFY2(window->height() >= 100 && window->height() < 138 + 60, qPrintable(size));
        QCOMPARE(window->windowTitle(), u8("Krastel V1.0 By:Quennel"));

        struct Control {
            const char* name;
            int row;
            const char* text;
        };
        // The rows are listed top to bottom, with each row's controls left to right. A null text
        // skips the text check. The save box's text is the folder-based path, checked after the
        // loop.
        const Control controls[] = {
            {"标签1", 0, "链接："},
            {"编辑框2", 0, ""},
            {"按钮1", 0, "开始分析"},
            {"标签2", 1, "保存地址："},
            {"编辑框1", 1, nullptr},
            {"按钮2", 1, "..."},
            {"透明标签1", 2, "点击访问：作者博客获得更多好玩软件！"},
        };
        // The site label starts hidden; it is shown here before the window.
        child<QWidget>(*window, "透明标签1")->show();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        int left = -1;
        int row = 0;
        // left is reset at each new row, so each control only has to lie right of the one before
        // it in the same row.
        for (const Control& control : controls) {
            QWidget* widget = window->findChild<QWidget*>(u8(control.name));
            QVERIFY2(widget != nullptr, control.name);
            // Rows top to bottom, each row's controls left to right.
            if (control.row != row) {
                row = control.row;
                left = -1;
            }
            QVERIFY2(widget->x() > left, control.name);
            left = widget->x();
            if (control.text == nullptr) {
                continue;
            }
            if (auto* label = qobject_cast<QLabel*>(widget)) {
                QCOMPARE(label->text(), u8(control.text));
            } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
                QCOMPARE(button->text(), u8(control.text));
            } else {
                // Any control that is neither a label nor a button is taken to be a line edit.
                QCOMPARE(qobject_cast<QLineEdit*>(widget)->text(), u8(control.text));
            }
        }
        QCOMPARE(child<QLineEdit>(*window, "编辑框1")->text(), folder_.path() + u8("/歌词链接.txt"));

        const auto top = [&window](const char* name) { return child<QWidget>(*window, name)->y(); };
        QVERIFY(top("编辑框2") < top("编辑框1") && top("编辑框1") < top("透明标签1"));

        auto* siteLabel = child<QLabel>(*window, "透明标签1");
        QCOMPARE(siteLabel->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(!siteLabel->autoFillBackground());

        // The status bar lies along the bottom edge; hidden while the notice does not ask for it.
        auto fresh = makeWindow();
        QVERIFY(child<QLabel>(*fresh, "透明标签1")->isHidden());
        QVERIFY(child<QStatusBar>(*fresh, "状态条2")->isHidden());
        auto* statusBar = child<QStatusBar>(*window, "状态条2");
        statusBar->show();
        QCoreApplication::processEvents();
        // A widget's bottom() is y + height - 1, so this places the bar's last pixel row on the
        // window's last row.
        QCOMPARE(statusBar->geometry().bottom(), window->height() - 1);
        QCOMPARE(statusBar->width(), window->width());
        // Only direct children count, so labels nested deeper inside the bar are left out.
        const QList<QLabel*> panels = statusBar->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(panels.size(), 3);
        const QString host = QString::fromStdString(site_->hostPort());
        const QString panelTexts[] = {u8("Blog :http://") + host, u8("资源网:http://") + host,
                                      u8("Qq:") + toQString(sites().contactNumber)};
        // These are minimum widths; a panel may be wider.
        const int widths[] = {135, 150, 105};
        const QString tips[] = {u8("单击进入网站！"), u8("单击进入网站！"), u8("单击联系Quennel！")};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(panels[i]->text(), panelTexts[i]);
            QVERIFY(panels[i]->width() >= widths[i]);
            QCOMPARE(panels[i]->toolTip(), tips[i]);
        }

        auto* timer = child<QTimer>(*window, "时钟1");
        QCOMPARE(timer->interval(), 500);
        QVERIFY(timer->isActive());

        // This is the window's own save dialog. It saves rather than opens, offers only .txt
        // files, adds the txt suffix, and still asks before overwriting.
        auto* dialog = child<QFileDialog>(*window, "通用对话框1");
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(dialog->nameFilters(), QStringList{u8("文本文件 (*.txt)")});
        QCOMPARE(dialog->defaultSuffix(), u8("txt"));
        QVERIFY(!dialog->testOption(QFileDialog::DontConfirmOverwrite));
    }

    // Each text has the room it needs: as the window opens, shrunk to its least size and enlarged.
    // The test programs run again with QT_SCALE_FACTOR 1.5 and 2.
    void everyTextFitsAtEverySize() {
        auto window = makeWindow();
        child<QWidget>(*window, "透明标签1")->show();
        child<QWidget>(*window, "状态条2")->show();
        child<QWidget>(*window, "scanStateLabel")->show();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto* linkBox = child<QLineEdit>(*window, "编辑框2");
        const struct {
            const char* name;
            QSize size;
        } sizes[] = {{"opening", window->size()}, {"least", QSize(1, 1)}, {"enlarged", QSize(1200, 400)}};
        for (const auto& size : sizes) {
            window->resize(size.size);
            QCoreApplication::processEvents();
            // Any text that is cut off is listed with the size's name, which makes the failure
            // message point at the culprit.
            const QStringList clipped = text_fit::clippedTexts(*window);
            QVERIFY2(clipped.isEmpty(), qPrintable(QLatin1String(size.name) % QLatin1String(": ") %
                                                   clipped.join(QLatin1String("; "))));
            QCOMPARE(child<QWidget>(*window, "状态条2")->geometry().bottom(), window->height() - 1);
        }
        // A wider window gives its room to the boxes.
        QVERIFY(linkBox->width() > 900);
        QCOMPARE(child<QLineEdit>(*window, "编辑框1")->width(), linkBox->width());
    }

    // An empty link box leads to exactly one error message and no file. QTRY is needed because the
    // scan reports from its own thread.
    void anEmptyLinkBoxOnlyAsksForALink() {
        MessageLog log;
        auto window = makeWindow(&log);
        click(*window, "按钮1");
        QTRY_COMPARE(window->runningScans(), 0);
        QCOMPARE(log.messages(), (std::vector<Message>{{gbkFromUtf8("错误！"), gbkFromUtf8("输入链接")}}));
        QVERIFY(QDir(folder_.path()).isEmpty());
    }

    void theLinkBoxIsScannedAsItStands_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("count");
        // The file expects one line per link, each ending in CRLF: the song-page prefix plus the
        // id from the page, in page order.
        const QByteArray prefix = QByteArray::fromStdString(songPagePrefix());
        QTest::newRow("a page") << QString::fromStdString(site_->url("/album"))
                                << prefix + "11\r\n" + prefix + "12\r\n"
                                << 2;
    }
    void theLinkBoxIsScannedAsItStands() {
        QFETCH(QString, link);
        QFETCH(QByteArray, file);
        QFETCH(int, count);
        MessageLog log;
        auto window = makeWindow(&log);
        child<QLineEdit>(*window, "编辑框2")->setText(link);
        click(*window, "按钮1");
        QTRY_COMPARE(window->runningScans(), 0);
        // The window's Text is GBK, so the expected path is built in GBK too.
        const Text path = fromQString(folder_.path()) + gbkFromUtf8("/歌词链接.txt");
        QCOMPARE(storage::readWholeFile(path), Bytes(file.toStdString()));
        const std::vector<Message> messages = log.messages();
        QCOMPARE(messages.size(), 1U);
        QCOMPARE(messages[0].first, gbkFromUtf8("提示"));
        const Text head =
            gbkFromUtf8("共匹配到：") + std::to_string(count) + "\r\n" + gbkFromUtf8("已经保存到：") + path;
        // Only the first head.size() bytes of the message are compared: the count, a CRLF, and the
        // saved path.
        QCOMPARE(messages[0].second.substr(0, head.size()), head);
    }

    // Each scan goes through the proxy as Velmora's window last saved it; none saved, it goes direct.
    void aScanGoesThroughTheProxyVelmoraSaved() {
        loopback::ForwardProxy proxy;
        MessageLog log;
        auto window = makeWindow(&log);
        child<QLineEdit>(*window, "编辑框2")->setText(QString::fromStdString(site_->url("/album")));
        // The proxy sees one request in both passes. The first scan goes through it. The second,
        // with the saved proxy cleared, goes direct and leaves the count at 1.
        for (const bool saved : {true, false}) {
            saveProxy(saved ? QString::fromStdString(proxy.hostPort()) : QString());
            // The button comes back once the window has taken the scan's end, which the scan's thread
            // hands it after its count has dropped: the next click waits for it, as a user's would.
            QTRY_VERIFY(child<QPushButton>(*window, "按钮1")->isEnabled());
            click(*window, "按钮1");
            QTRY_COMPARE(window->runningScans(), 0);
            QCOMPARE(proxy.requestCount(), 1U);
        }
        QTRY_COMPARE(log.messages().size(), 2U);
        // The other program's settings and the process-wide HTTP proxy are cleared, so later tests
        // scan direct.
        QSettings(QSettings::IniFormat, QSettings::UserScope, u8("Velmora"), u8("Velmora")).clear();
        net::setHttpProxy({});
    }

    // The boxes a scan asks for belong to no window and leave the window usable; the scan waits.
    void scanMessagesWaitForOkWithoutBlockingTheWindow() {
        auto window = makeWindow();
        // The browse button gets a scripted answer here, so no real dialog opens while the error
        // box is up.
        window->setSaveDialogRunner([](const Text&) { return std::optional<Text>("chosen.txt"); });
        click(*window, "按钮1");
        QMessageBox* box = nullptr;
        QTRY_VERIFY((box = messageBox()) != nullptr);
        QCOMPARE(box->parentWidget(), nullptr);
        QVERIFY(!box->isModal());
        QCOMPARE(box->windowTitle(), u8("错误！"));
        QCOMPARE(box->text(), u8("输入链接"));
        QCOMPARE(box->icon(), QMessageBox::Critical); // an error looks like one
        QCOMPARE(box->textFormat(), Qt::PlainText);
        // The scan is still counted while its box waits for OK.
        QCOMPARE(window->runningScans(), 1);

        click(*window, "按钮2");
        QCOMPARE(child<QLineEdit>(*window, "编辑框1")->text(), u8("chosen.txt"));
        // After 50 ms the scan is still waiting, which shows that browsing did not release it.
        QTest::qWait(50);
        QCOMPARE(window->runningScans(), 1);

        box->button(QMessageBox::Ok)->click();
        QTRY_COMPARE(window->runningScans(), 0);
        QTRY_VERIFY(messageBox() == nullptr);
    }

    // A result names the file it saved to: the box keeps that path on one line, however long.
    void aResultKeepsItsPathOnOneLine() {
        auto window = makeWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The file name is 24 'x', a Chinese part, 24 'y' and ".txt". It is long enough that a
        // narrow box would break it.
        const QString path = folder_.filePath(QString(24, QLatin1Char('x')) + u8("的歌词链接-") +
                                              QString(24, QLatin1Char('y')) + QStringLiteral(".txt"));
        child<QLineEdit>(*window, "编辑框1")->setText(path);
        child<QLineEdit>(*window, "编辑框2")->setText(QString::fromStdString(site_->url("/album")));
        click(*window, "按钮1");
        QMessageBox* box = nullptr;
        QTRY_VERIFY((box = messageBox()) != nullptr);
        QCOMPARE(box->icon(), QMessageBox::Information);
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label);
        // The box may lay itself out again after it is shown (a font for the Chinese text found on
        // the way): what counts is how it settles.
        QTRY_VERIFY(label->width() >= label->fontMetrics().horizontalAdvance(path));
        // As many lines as the text has: none broken.
        const int lines = static_cast<int>(box->text().count(QLatin1Char('\n'))) + 1;
        QTRY_VERIFY2(label->height() < (lines + 1) * label->fontMetrics().lineSpacing(),
                     qPrintable(QString::number(label->height())));
        box->button(QMessageBox::Ok)->click();
        QTRY_COMPARE(window->runningScans(), 0);
    }

    // A scan runs on its own thread and says so; meanwhile the start button and Enter start no
    // second one, the window goes on, and the result goes to the path the box held at the start.
    void oneScanAtATimeToThePathReadAtItsStart() {
        MessageLog log;
        auto window = makeWindow(&log);
        auto* button = child<QPushButton>(*window, "按钮1");
        auto* linkBox = child<QLineEdit>(*window, "编辑框2");
        auto* savePath = child<QLineEdit>(*window, "编辑框1");
        const QString startPath = savePath->text();
        linkBox->setText(QString::fromStdString(site_->url("/slow")));
        // Return in the link box starts a scan as the button does. The count is already 1 right
        // after, before the event loop runs.
        QTest::keyClick(linkBox, Qt::Key_Return);
        QCOMPARE(window->runningScans(), 1);
        QVERIFY(!button->isEnabled());
        QVERIFY(child<QLabel>(*window, "scanStateLabel")->isVisibleTo(window.get()));
        QCOMPARE(child<QLabel>(*window, "scanStateLabel")->text(), u8("正在分析…"));
        // A click and a second Return made during the scan must not start another scan. The count
        // is still 1 further down.
        button->click();
        QTest::keyClick(linkBox, Qt::Key_Return);
        // The save path changes after the start. The result must still go to startPath, and
        // elsewhere.txt must never be created.
        savePath->setText(folder_.filePath(QStringLiteral("elsewhere.txt")));
        // The colour timer keeps ticking on the window's thread meanwhile.
        int ticks = 0;
        connect(child<QTimer>(*window, "时钟1"), &QTimer::timeout, this, [&ticks] { ++ticks; });
        QTRY_VERIFY(ticks >= 2);
        QCOMPARE(window->runningScans(), 1);
        // Releases the held /slow reply, so the scan can finish and report.
        gate_.open();
        QTRY_COMPARE(window->runningScans(), 0);
        QTRY_VERIFY(button->isEnabled());
        QVERIFY(!child<QLabel>(*window, "scanStateLabel")->isVisibleTo(window.get()));
        const std::vector<Message> messages = log.messages();
        QCOMPARE(messages.size(), 1U);
        QVERIFY(messages[0].second.starts_with(gbkFromUtf8("共匹配到：1\r\n已经保存到：") +
                                               fromQString(startPath)));
        QVERIFY(QFile::exists(startPath));
        QVERIFY(!QFile::exists(folder_.filePath(QStringLiteral("elsewhere.txt"))));
    }

    // An 8 MiB page with 100,000 links: the window keeps handling events until the scan reports.
    void aHugePageKeepsTheWindowResponsive() {
        MessageLog log;
        auto window = makeWindow(&log);
        child<QLineEdit>(*window, "编辑框2")->setText(QString::fromStdString(site_->url("/big")));
        int turns = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, &ticker, [&turns] { ++turns; });
        // A 1 ms timer counts event-loop turns. Any turn during the scan shows that the window
        // thread was not blocked.
        ticker.start(1);
        click(*window, "按钮1");
        // The scan has up to 60 s to parse 100,000 links.
        QTRY_COMPARE_WITH_TIMEOUT(window->runningScans(), 0, 60000);
        QVERIFY(turns > 0);
        QCOMPARE(log.messages().size(), 1U);
        QVERIFY(log.messages()[0].second.starts_with(gbkFromUtf8("共匹配到：100000\r\n")));
    }

    // Closing the window stops a scan whose server holds its reply and waits for its thread, quickly.
    void closingStopsTheScanAndJoinsItsThread() {
        auto window = makeWindow();
        child<QLineEdit>(*window, "编辑框2")->setText(QString::fromStdString(site_->url("/held")));
        window->show();
        click(*window, "按钮1");
        // The pause lets the request reach the silent /held route before the window closes.
        QTest::qWait(200);
        QCOMPARE(window->runningScans(), 1);
        QElapsedTimer closing;
        closing.start();
        QVERIFY(window->close());
        QVERIFY2(closing.elapsed() < 2000, qPrintable(QString::number(closing.elapsed())));
        QCOMPARE(window->runningScans(), 0);
        QVERIFY(!window->isVisible());
        QTest::qWait(50);
        // A stopped scan shows no box afterwards.
        QVERIFY(messageBox() == nullptr);
    }

    // A scan waiting for the OK of its box ends with the window, and its box closes too.
    void closingClosesTheBoxAScanWaitsOn() {
        auto window = makeWindow();
        window->show();
        // The link box is empty, so the scan shows its error box and waits there for OK.
        click(*window, "按钮1");
        QTRY_VERIFY(messageBox() != nullptr);
        QCOMPARE(window->runningScans(), 1);
        QVERIFY(window->close());
        QCOMPARE(window->runningScans(), 0);
        QTRY_VERIFY(messageBox() == nullptr);
    }

    // The dialog opens on the current path; a chosen file goes into the box, a cancel keeps the box.
    void theSaveDialogOpensOnTheCurrentPathAndACancelKeepsIt() {
        auto window = makeWindow();
        // The answers are cancel, /a/one.txt, cancel, /b/two.txt. Traced: the box keeps start,
        // becomes /a/one.txt, keeps /a/one.txt, then becomes /b/two.txt. Each dialog opens on the
        // text the box held before that click.
        std::deque<std::optional<Text>> answers{std::nullopt, Text("/a/one.txt"), std::nullopt,
                                                Text("/b/two.txt")};
        std::vector<Text> openedOn;
        window->setSaveDialogRunner([&](const Text& currentPath) {
            openedOn.push_back(currentPath);
            const std::optional<Text> answer = answers.front();
            answers.pop_front();
            return answer;
        });
        auto* savePath = child<QLineEdit>(*window, "编辑框1");
        const QString start = savePath->text();
        const QString after[] = {start, u8("/a/one.txt"), u8("/a/one.txt"), u8("/b/two.txt")};
        for (const QString& expected : after) {
            click(*window, "按钮2");
            QCOMPARE(savePath->text(), expected);
        }
        QCOMPARE(openedOn,
                 (std::vector<Text>{fromQString(start), fromQString(start), "/a/one.txt", "/a/one.txt"}));
    }

    // No dialog runner is set, so the button shows the window's own QFileDialog. The zero timer
    // acts on it once it is up.
    void theSystemSaveDialogFillsTheBox() {
        auto window = makeWindow();
        const QString chosen = folder_.filePath(u8("选择.txt"));
        QTimer::singleShot(0, window.get(), [&] {
            auto* dialog = child<QFileDialog>(*window, "通用对话框1");
            QVERIFY(dialog->isVisible());
            dialog->selectFile(chosen);
            // accept is called through the meta-object as a slot, the way the dialog's own button
            // would trigger it.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        click(*window, "按钮2");
        QCOMPARE(child<QLineEdit>(*window, "编辑框1")->text(), chosen);
        QTimer::singleShot(0, window.get(), [&] {
            auto* dialog = child<QFileDialog>(*window, "通用对话框1");
            // It opens in the folder of the path the box holds.
            QCOMPARE(QDir(dialog->directory()).absolutePath(), QDir(folder_.path()).absolutePath());
            // Rejecting leaves the chosen path in the box.
            dialog->reject();
        });
        click(*window, "按钮2");
        QCOMPARE(child<QLineEdit>(*window, "编辑框1")->text(), chosen);
    }

    void colourCyclingDrawsOnlyTheSevenColours() {
        // The window is used without runStartup at first, so its colour table is still empty.
        KrastelWindow window(fromQString(folder_.path()));
        // Before the table is filled a tick has nothing to draw.
        window.cycleLabelColour();
        QCOMPARE(window.labelColour(), 0U);
        window.setUpdatePrompt([](const Text&, const Text&) { return true; });
        window.runStartup();
        // Only after runStartup does the table hold its seven entries, in this order.
        const KrastelWindow::ColourTable expected{255, 33023, 65535, 65280, 8445952, 16711680, 16711824};
        QCOMPARE(window.labelColours(), expected);
        const QSet<std::uint32_t> allowed(expected.begin(), expected.end());
        QSet<std::uint32_t> seen;
        auto* label = child<QLabel>(window, "透明标签1");
        for (int i = 0; i < 40; ++i) {
            QTest::qWait(3);
            window.cycleLabelColour();
            const std::uint32_t colour = window.labelColour();
            QVERIFY(allowed.contains(colour));
            QCOMPARE(label->palette().color(QPalette::WindowText),
                     QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
            seen.insert(colour);
        }
        // Over 40 ticks the label must show more than one of the seven colours.
        QVERIFY(seen.size() > 1);
    }

    void theSiteLabelOpensTheAuthorsSite() {
        std::vector<Text> opened;
        setShellOpener([&opened](const Text& target) { opened.push_back(target); });
        auto window = makeWindow();
        auto* label = child<QLabel>(*window, "透明标签1");
        label->show();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // A right click opens nothing. The left press alone opens the site, without a release.
        QTest::mousePress(label, Qt::RightButton);
        QTest::mouseRelease(label, Qt::RightButton);
        QVERIFY(opened.empty());
        QTest::mousePress(label, Qt::LeftButton);
        QCOMPARE(opened, std::vector<Text>{"http://" + site_->hostPort()});

        // The keyboard reaches it after the browse button; Enter opens the site as a click does.
        opened.clear();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        child<QPushButton>(*window, "按钮2")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), label);
        QTest::keyClick(label, Qt::Key_Return);
        // cleanup does not reset the opener, so it is cleared here, before the local vector it
        // writes to goes out of scope.
        setShellOpener({});
        QCOMPARE(opened, std::vector<Text>{"http://" + site_->hostPort()});
    }

    // Without a desktop opener the label says which address to open.
    void theSiteLabelNamesTheAddressWhenNothingOpensIt() {
        std::vector<Text> opened;
        setShellOpener([&opened](const Text& target) { opened.push_back(target); });
        // With the desktop unable to open links, the label must not call the shell opener. It
        // reports the address as a message instead.
        setDesktopCanOpen([] { return false; });
        MessageLog log;
        auto window = makeWindow(&log);
        auto* label = child<QLabel>(*window, "透明标签1");
        label->show();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTest::mousePress(label, Qt::LeftButton);
        // The opener is cleared here for the same reason as in the test before: its lambda refers
        // to a local vector.
        setShellOpener({});
        QVERIFY(opened.empty());
        const std::vector<Message> messages = log.messages();
        QCOMPARE(messages.size(), 1U);
        QVERIFY(messages[0].second.find("http://" + site_->hostPort()) != Text::npos);
    }

    // Starting a scan leaves the focus in the link box: the next key must not replace the save path.
    void theFocusStaysInTheLinkBox() {
        MessageLog log;
        auto window = makeWindow(&log);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        auto* linkBox = child<QLineEdit>(*window, "编辑框2");
        auto* start = child<QPushButton>(*window, "按钮1");
        linkBox->setText(QString::fromStdString(site_->url("/album")));
        // A real mouse click, unlike click(), could move the focus to the button. The test checks
        // that focus is back in the link box at once and stays there after the scan.
        QTest::mouseClick(start, Qt::LeftButton);
        QVERIFY(!start->isEnabled());
        QCOMPARE(QApplication::focusWidget(), linkBox);
        QTRY_COMPARE(window->runningScans(), 0);
        QCOMPARE(QApplication::focusWidget(), linkBox);
    }

    // The window's place and size and the save path come back in the next window.
    void settingsAreWrittenAndReadBack() {
        const QString chosen = folder_.filePath(u8("别处.txt"));
        QSize left;
        {
            auto window = makeWindow();
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            window->resize(window->width() + 120, window->height() + 40);
            left = window->size();
            child<QLineEdit>(*window, "编辑框1")->setText(chosen);
            window->close();
        }
        auto again = makeWindow();
        QCOMPARE(child<QLineEdit>(*again, "编辑框1")->text(), chosen);
        QCOMPARE(again->size(), left);
    }

    // Screen readers name the "..." button and hear the window as a window.
    void accessibleNames() {
        auto window = makeWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(child<QPushButton>(*window, "按钮2")->accessibleName(), u8("另存为"));
        QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(window.get());
        QVERIFY(shown);
        QCOMPARE(shown->role(), QAccessible::Window);
    }

  private:
    // A message shower is installed only when a log is given, and before runStartup. Without one,
    // the window shows real boxes, which messageBox() then finds.
    std::unique_ptr<KrastelWindow> makeWindow(MessageLog* log = nullptr) {
        auto window = std::make_unique<KrastelWindow>(fromQString(folder_.path()));
        if (log != nullptr) {
            window->setMessageShower(log->shower());
        }
        window->runStartup();
        return window;
    }

    // A missing control ends the whole run with its name, rather than returning null to the test.
    template <typename T> static T* child(QWidget& window, const char* name) {
        T* found = window.findChild<T*>(u8(name));
        if (found == nullptr) {
            qFatal("no control %s", name);
        }
        return found;
    }

    // Clicks the button directly, without a mouse event, so the focus does not move.
    static void click(QWidget& window, const char* name) { child<QPushButton>(window, name)->click(); }

    // Returns the first visible top-level widget with the scan box's object name. qobject_cast
    // gives null if that widget is not a QMessageBox.
    static QMessageBox* messageBox() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == u8("信息框") && widget->isVisible()) {
                return qobject_cast<QMessageBox*>(widget);
            }
        }
        return nullptr;
    }

    // This is the save folder passed to every window. cleanup empties it after each test.
    QTemporaryDir folder_;
    // The window settings go here through QSettings::setPath, away from the user's own.
    QTemporaryDir config_;
    std::unique_ptr<loopback::Server> site_;
    // A single gate serves /slow for the whole run. After oneScanAtATimeToThePathReadAtItsStart
    // opens it, it stays open.
    Gate gate_;
};

QTEST_MAIN(KrastelWindowTest)
#include "krastel_window_test.moc"
