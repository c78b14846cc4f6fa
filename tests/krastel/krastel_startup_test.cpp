// Krastel's start-up: the notice decides the caption, the site information and the update prompt.
#include "common/shell_open.h"
#include "fixtures/loopback_server.h"
#include "gui/qt_text.h"
#include "krastel/window/krastel_window.h"
#include "text/codepages.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

// Turns a UTF-8 literal into a QString, so the Chinese object names and captions can be looked up
// and compared.
QString u8(const char* text) {
    return QString::fromUtf8(text);
}

// Wraps the JSON between the HTML-escaped left and right markers. For example, {} becomes the left
// marker, then {}, then the right marker. The data rows show that unescaped markers of another
// name, or a right marker that comes before the left one, yield no site information.
std::string krastelBlock(const std::string& json) {
    return "&lt;123&gt;#Krastel" + json + "#Krastel&lt;123&gt;";
}

// One call to the update-prompt seam that startWindow installs. The tests compare both fields
// against gbkFromUtf8 values, so they hold the window's GBK-coded text.
struct Prompt {
    Text title;
    Text text;
};

} // namespace

// Every test sets the notice the loopback site serves, builds a window, runs its start-up and
// checks the caption, the status bar, the site label and the prompt. prompts_ and opened_ record
// the seam calls and are emptied after each test.
class KrastelStartupTest : public QObject {
    Q_OBJECT

  private slots:
    // The order matters: the settings folder is set before any window exists, and the server is
    // made before its host and port go into MUSIC_SITE.
    void initTestCase() {
        QVERIFY(folder_.isValid());
        // A window keeps its save path in the user's settings: these tests start from none, whatever
        // another test program or an earlier run left.
        QVERIFY(settings_.isValid());
        qputenv("XDG_CONFIG_HOME", settings_.path().toLocal8Bit());
        site_ = std::make_unique<loopback::Server>();
        ::setenv("MUSIC_SITE", site_->hostPort().c_str(), 1);
        // The handler runs on the server's thread, so it reads notice_ under noticeMutex_.
        site_->on("GET", "/", [this](const loopback::Request& request) {
            const std::lock_guard lock(noticeMutex_);
            // Only "/?post=11" is answered, and only while a notice is set. Any other target, or
            // an empty notice, gets a 404, which the "no notice page" row relies on.
            if (request.target != "/?post=11" || notice_.empty())
                return loopback::Reply::withStatus(404, "Not Found");
            return loopback::Reply::ok(notice_, "text/html; charset=utf-8");
        });
    }

    // Resets the shell opener and both records, so the size checks in the next test start from
    // zero. notice_ is kept, because each test serves its own notice before it starts a window.
    void cleanup() {
        setShellOpener({});
        prompts_.clear();
        opened_.clear();
    }

    // Only the first row shows the site information. "Yes" with a capital letter does not count.
    // The "no JSON" row lacks its closing brace. The empty page leaves notice_ empty, so the site
    // answers 404. None of the rows asks for an update, because Toupdate is "no" or absent.
    void siteInformationFollowsTheNotice_data() {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<bool>("shown");
        const std::string yes = R"({"Toupdate":"no","information":"yes"})";
        QTest::newRow("information yes") << page("<pre>" + krastelBlock(yes) + "</pre>") << true;
        QTest::newRow("information Yes") << page(krastelBlock(R"({"information":"Yes"})")) << false;
        QTest::newRow("only Velmora's block") << page("<123>#Velmora" + yes + "#Velmora<123>") << false;
        QTest::newRow("right marker before the left")
            << page("#Krastel&lt;123&gt;" + yes + "&lt;123&gt;#Krastel" + yes) << false;
        QTest::newRow("no JSON") << page(krastelBlock(R"({"information":"yes")")) << false;
        QTest::newRow("no notice page") << QByteArray() << false;
    }
    // With the information shown, the caption gains " Blog:~" plus the site's host and port. The
    // second status bar and the transparent label are visible exactly when the caption changes.
    void siteInformationFollowsTheNotice() {
        QFETCH(QByteArray, page);
        QFETCH(bool, shown);
        serveNotice(page.toStdString());
        auto window = startWindow();
        QCOMPARE(window->windowTitle(),
                 shown ? u8("Krastel V1.0 By:Quennel Blog:~") + host() : u8("Krastel V1.0 By:Quennel"));
        QCOMPARE(!child<QStatusBar>(*window, "状态条2")->isHidden(), shown);
        QCOMPARE(!child<QLabel>(*window, "透明标签1")->isHidden(), shown);
        QVERIFY(prompts_.empty());
        // The program's own start-up tail follows in every case.
        QCOMPARE(child<QLineEdit>(*window, "编辑框1")->text(), folder_.path() + u8("/歌词链接.txt"));
        // The label colour table is filled even when the notice is missing, and its first entry is
        // 255.
        QCOMPARE(window->labelColours()[0], 255U);
    }

    // The prompt seam answers false here, so the window must close itself without opening
    // anything.
    void refusingTheUpdateClosesTheWindow() {
        serveUpdate("http://" + site_->hostPort() + "/new.zip");
        auto window = startWindow(false);
        QCOMPARE(prompts_.size(), 1U);
        QCOMPARE(prompts_[0].title, gbkFromUtf8("温馨提示"));
        // The prompt text is built as a fixed lead, then the notice's message, then a fixed
        // phrase, then the download address, then a fixed tail ending in ", ". All of it is
        // compared in GBK.
        QCOMPARE(prompts_[0].text, gbkFromUtf8("软件更新了请前往官网下载！消息：修复了下载请前往http://") +
                                       site_->hostPort() + gbkFromUtf8("/new.zip下载最新版, "));
        // The close is queued: the rest of the start-up still runs first.
        QCOMPARE(window->windowTitle(), u8("Krastel V1.0 By:Quennel Blog:~") + host());
        QCOMPARE(child<QLineEdit>(*window, "编辑框1")->text(), folder_.path() + u8("/歌词链接.txt"));
        // As the program runs it: shown, then the event loop, which ends once the window has closed.
        window->show();
        // If the window never closes, this timer ends the event loop with 1 after 20 s, so the
        // test fails instead of hanging.
        QTimer giveUp;
        giveUp.setSingleShot(true);
        connect(&giveUp, &QTimer::timeout, &giveUp, [] { QCoreApplication::exit(1); });
        giveUp.start(20000);
        // exec returns 0 only when the loop ends because the window closed, not because the timer
        // fired.
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!window->isVisible());
        QVERIFY(opened_.empty());
    }

    // Only http and https addresses are handed to the shell opener, and the scheme is matched
    // without regard to case. A file URL, a plain path and a command line are never passed on.
    void acceptingTheUpdateOpensWebAddressesOnly_data() {
        QTest::addColumn<QString>("download");
        QTest::addColumn<bool>("opens");
        QTest::newRow("http") << u8("http://example.invalid/new.zip") << true;
        QTest::newRow("https") << u8("HTTPS://example.invalid/new.zip") << true;
        QTest::newRow("file") << u8("file:///etc/passwd") << false;
        QTest::newRow("local path") << u8("/usr/bin/xterm") << false;
        QTest::newRow("command") << u8("xterm -e sh") << false;
    }
    // Accepting the update records one prompt, and unlike refusing, it leaves the window open: it
    // is still visible after 100 ms.
    void acceptingTheUpdateOpensWebAddressesOnly() {
        QFETCH(QString, download);
        QFETCH(bool, opens);
        serveUpdate(fromQString(download));
        auto window = startWindow(true);
        QCOMPARE(prompts_.size(), 1U);
        // When the address is opened, opened_ holds exactly the download text as served.
        QCOMPARE(opened_, opens ? std::vector<Text>{fromQString(download)} : std::vector<Text>{});
        window->show();
        QTest::qWait(100);
        QVERIFY(window->isVisible());
    }

    // An empty download address suppresses the prompt even with Toupdate set to "yes", while the
    // information flag still adds the blog caption.
    void noDownloadAddressNoPrompt() {
        serveNotice(krastelBlock(R"({"Toupdate":"yes","data":"x","download":"","information":"yes"})"));
        auto window = startWindow();
        QVERIFY(prompts_.empty());
        QCOMPARE(window->windowTitle(), u8("Krastel V1.0 By:Quennel Blog:~") + host());
    }

    // Without a seam the prompt is a system box: Yes and No, the exclamation icon, no owner.
    void theUpdatePromptIsASystemBox() {
        // No prompt seam is installed here, so runStartup has to show a real QMessageBox.
        serveUpdate("http://example.invalid/new.zip");
        auto window = std::make_unique<KrastelWindow>(fromQString(folder_.path()));
        bool seen = false;
        // A zero timer fires only while events are processed. seen being true after runStartup
        // therefore shows that the box was visible while runStartup waited on it.
        QTimer::singleShot(0, window.get(), [&seen] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                // Other top-level widgets are skipped: only the visible box with the update
                // prompt's object name is checked.
                if (box == nullptr || !box->isVisible() || box->objectName() != u8("更新提示框")) {
                    continue;
                }
                seen = box->parentWidget() == nullptr && box->icon() == QMessageBox::Warning &&
                       box->standardButtons() == (QMessageBox::Yes | QMessageBox::No) &&
                       box->windowTitle() == u8("温馨提示");
                // No refuses the update, so the window must then close, which the QTRY_VERIFY
                // below waits for.
                box->button(QMessageBox::No)->click();
            }
        });
        window->runStartup();
        QVERIFY(seen);
        window->show();
        QTRY_VERIFY(!window->isVisible());
    }

    // The notice's values are shown as written: markup in them neither renders nor loads anything.
    void theUpdatePromptShowsMarkupAsPlainText() {
        serveNotice(
            krastelBlock("{\"Toupdate\":\"yes\",\"data\":\"<a href=file:///etc/passwd>x</a><b>y</b>\","
                         "\"download\":\"http://example.invalid/new.zip\"}"));
        // Clicking Yes opens the download address, so the test records it in opened_ rather than
        // passing it on.
        setShellOpener([this](const Text& target) { opened_.push_back(target); });
        auto window = std::make_unique<KrastelWindow>(fromQString(folder_.path()));
        QString shown;
        QTimer::singleShot(0, window.get(), [&shown] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box == nullptr || !box->isVisible() || box->objectName() != u8("更新提示框")) {
                    continue;
                }
                // The text is taken only from a plain-text box. A rich-text box leaves shown empty
                // and fails the comparison below.
                if (box->textFormat() == Qt::PlainText) {
                    shown = box->text();
                }
                box->button(QMessageBox::Yes)->click();
            }
        });
        window->runStartup();
        // The tags and the file URL appear verbatim in the box's text, between the lead and the
        // download address.
        QCOMPARE(shown, u8("软件更新了请前往官网下载！消息：<a href=file:///etc/passwd>x</a><b>y</b>请前往"
                           "http://example.invalid/new.zip下载最新版, "));
    }

    // A message of megabytes from the notice page shows only its beginning, so the window still comes up.
    void aHugeUpdateMessageIsCut() {
        // 200,000 bytes of 'm' make a message far longer than the box keeps.
        const std::string data(200000, 'm');
        serveNotice(krastelBlock("{\"Toupdate\":\"yes\",\"data\":\"" + data +
                                 "\",\"download\":\"http://example.invalid/new.zip\"}"));
        setShellOpener([this](const Text& target) { opened_.push_back(target); });
        auto window = std::make_unique<KrastelWindow>(fromQString(folder_.path()));
        QString shown;
        QTimer::singleShot(0, window.get(), [&shown] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box != nullptr && box->isVisible() && box->objectName() == u8("更新提示框")) {
                    shown = box->text();
                    box->button(QMessageBox::Yes)->click();
                }
            }
        });
        window->runStartup();
        // The box holds 4096 characters followed by one U+2026, giving 4097. The download address
        // at the end of the full text is therefore not shown.
        QCOMPARE(shown.size(), 4097);
        QVERIFY(shown.startsWith(u8("软件更新了请前往官网下载！消息：mmm")));
        QVERIFY(shown.endsWith(QStringLiteral("mmm") + QChar(0x2026)));
        // Although the address is cut from the shown text, the full download address is still
        // opened.
        QCOMPARE(opened_, std::vector<Text>{"http://example.invalid/new.zip"});
    }

    // Run last: the site stops answering for good.
    void noServerAtAll() {
        // The site is stopped for the rest of the run. QtTest runs the slots in the order they are
        // declared, so this test must stay last.
        serveUpdate("http://example.invalid/new.zip");
        site_->stop();
        auto window = startWindow();
        QVERIFY(prompts_.empty());
        // With no reply at all, start-up ends as it does with no notice page: no prompt, the plain
        // caption, the information controls hidden and the default save path.
        QCOMPARE(window->windowTitle(), u8("Krastel V1.0 By:Quennel"));
        QVERIFY(child<QStatusBar>(*window, "状态条2")->isHidden());
        QVERIFY(child<QLabel>(*window, "透明标签1")->isHidden());
        QCOMPARE(child<QLineEdit>(*window, "编辑框1")->text(), folder_.path() + u8("/歌词链接.txt"));
    }

  private:
    static QByteArray page(const std::string& text) { return QByteArray::fromStdString(text); }

    QString host() const { return QString::fromStdString(site_->hostPort()); }

    // Locks against the server thread, which reads notice_ while it answers.
    void serveNotice(const std::string& page) {
        const std::lock_guard lock(noticeMutex_);
        notice_ = page;
    }

    // Serves a notice that asks for an update and sets information to "yes". The message goes
    // through GBK and back to UTF-8. The download text goes into the JSON exactly as given.
    void serveUpdate(const Text& download) {
        serveNotice("<p>" +
                    krastelBlock(R"({"Toupdate":"yes","data":")" + gbkToUtf8(gbkFromUtf8("修复了下载")) +
                                 R"(","download":")" + download + R"(","information":"yes"})") +
                    "</p>");
    }

    // Both seams are set before runStartup, because start-up is when the prompt is asked. The
    // prompt seam records each call and returns acceptUpdate.
    std::unique_ptr<KrastelWindow> startWindow(bool acceptUpdate = false) {
        setShellOpener([this](const Text& target) { opened_.push_back(target); });
        auto window = std::make_unique<KrastelWindow>(fromQString(folder_.path()));
        window->setUpdatePrompt([this, acceptUpdate](const Text& title, const Text& text) {
            prompts_.push_back({title, text});
            return acceptUpdate;
        });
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

    // This folder is passed to each window. The default save path is this folder plus "/歌词链接.txt".
    QTemporaryDir folder_;
    // This is the XDG_CONFIG_HOME of the run, so no saved path from outside reaches the windows.
    QTemporaryDir settings_;
    // One site serves every test. noServerAtAll stops it for good.
    std::unique_ptr<loopback::Server> site_;
    // This mutex guards notice_ between the test thread and the server thread.
    std::mutex noticeMutex_;
    std::string notice_;
    std::vector<Prompt> prompts_;
    std::vector<Text> opened_;
};

QTEST_MAIN(KrastelStartupTest)
#include "krastel_startup_test.moc"
