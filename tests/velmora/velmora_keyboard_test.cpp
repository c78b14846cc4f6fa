// A whole session of Velmora's window with the keyboard alone: import by typing a path into the file
// dialog, download, stop, continue the unfinished songs from the task list's menu and copy the links.
// Every key goes to the widget that has the focus, as a user's would.
#include "common/shell_open.h"
#include "fixtures/temp_folder.h"
#include "gui/desktop_open.h"
#include "velmora/fake_music_service.h"
#include "velmora/window/task_table_model.h"
#include "velmora/window/velmora_window.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace {

QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

QWidget* focused() {
    return QApplication::focusWidget();
}

void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* widget = focused();
    QVERIFY2(widget, "nothing has the keyboard focus");
    QTest::keyClick(widget, static_cast<Qt::Key>(key), modifiers);
}

// Tab until the control called name has the focus: at most a round of the window's stops. A prompt
// that just closed hands the focus back to the window when the event loop next turns, not at once.
bool tabTo(const QString& name) {
    for (int i = 0; i < 12; ++i) {
        if (!QTest::qWaitFor([] { return focused() != nullptr; }, 5000))
            return false;
        if (focused()->objectName() == name)
            return true;
        QTest::keyClick(focused(), Qt::Key_Tab);
    }
    return focused() && focused()->objectName() == name;
}

// Runs whenever the event loop turns next, once what it waits for has come up (a modal dialog, a menu).
void whenShown(std::function<QWidget*()> find, std::function<void(QWidget*)> then) {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, find = std::move(find), then = std::move(then)] {
        if (QWidget* shown = find(); shown && shown->isVisible()) {
            timer->stop();
            timer->deleteLater();
            then(shown);
        }
    });
    timer->start(10);
}

QStringList column(QTableView* table, int column) {
    auto* view = qobject_cast<TaskViewModel*>(table->model());
    view->table()->refresh();
    QStringList texts;
    for (int row = 0; row < view->rowCount(); ++row)
        texts << view->index(row, column).data().toString();
    return texts;
}

bool idle(VelmoraWindow& window) {
    return !window.engine().running() && !window.importing() &&
           window.findChild<QPushButton*>(QStringLiteral("按钮_Download"))->isEnabled();
}

} // namespace

class VelmoraKeyboardTest : public QObject {
    Q_OBJECT

    TempFolder config_;

  private slots:
    void initTestCase() {
        FakeMusicService::instance();
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QString::fromStdString(config_.path()));
        setShellOpener([](const Text&) {});
        setDesktopCanOpen([] { return true; });
    }

    void aSessionWithTheKeyboardAlone() {
        FakeMusicService& service = FakeMusicService::instance();
        service.addSong(81, {.name = "one", .audio = std::string(40000, '1')});
        service.addSong(82, {.name = "two", .audio = std::string(40000, '2')});
        service.addSong(83, {.name = "gone", .audio = "x", .audioStatus = 404});
        TempFolder folder;
        const std::string links =
            service.songPage(81) + "\r\n" + service.songPage(82) + "\r\n" + service.songPage(83) + "\r\n";
        folder.write("links.txt", links);

        VelmoraWindow window(folder.path());
        std::vector<Text> prompts;
        window.setMessageBox([&prompts](const Text&, const Text& heading, const Text&, int, int, int) {
            prompts.push_back(heading);
            return 1;
        });
        window.setPauseLength(
            [](int ms) { return std::chrono::nanoseconds(std::chrono::milliseconds(ms / 100)); });
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto* table = window.findChild<QTableView*>(u("超级列表框_Monitor"));

        // Import: the dialog opens with the name field focused; the path is typed and Enter confirms.
        QString typedInto;
        // (A window manager gives the dialog the keyboard a moment after it shows.)
        whenShown(
            [] {
                QWidget* dialog = QApplication::activeModalWidget();
                return dialog && dialog->isAncestorOf(focused()) ? dialog : nullptr;
            },
            [&](QWidget*) {
                QWidget* field = focused();
                typedInto = QString::fromLatin1(field->metaObject()->className());
                QTest::keyClicks(field, QString::fromStdString(folder.file("links.txt")));
                QTest::keyClick(field, Qt::Key_Return);
            });
        QVERIFY(tabTo(u("按钮_Import")));
        press(Qt::Key_Space);
        QCOMPARE(typedInto, u("QLineEdit"));
        QTRY_VERIFY(!window.importing());
        QTRY_COMPARE(column(table, 1).size(), 3);
        QTRY_COMPARE(focused(), static_cast<QWidget*>(table));

        // One song at a time, typed into the thread count; then Download, and Stop while the first
        // song's audio is held.
        QVERIFY(tabTo(u("编辑框_线程")));
        press(Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(focused(), QStringLiteral("1"));
        QCOMPARE(window.engine().options().threadCount.load(), 1);
        service.holdAudio(true);
        QVERIFY(tabTo(u("按钮_Download")));
        press(Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(window.tasks().state(0) == RowState::Downloading, 30000);
        QVERIFY2(focused(), "the focus went nowhere when Download turned grey");
        QVERIFY(tabTo(u("按钮_Stop")));
        press(Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(idle(window), 5000);
        service.holdAudio(false);
        QCOMPARE(column(table, 4), QStringList({u("已停止"), QString(), QString()}));
        QVERIFY2(focused(), "the focus went nowhere when Stop turned grey");

        // Continue the unfinished songs: the task list's menu from the keyboard, its first entry.
        QString chosen;
        whenShown([] { return QApplication::activePopupWidget(); },
                  [&](QWidget* popup) {
                      auto* menu = qobject_cast<QMenu*>(popup);
                      if (!menu)
                          return;
                      if (!menu->activeAction())
                          QTest::keyClick(menu, Qt::Key_Down);
                      chosen = menu->activeAction() ? menu->activeAction()->objectName() : QString();
                      QTest::keyClick(menu, Qt::Key_Return);
                  });
        QVERIFY(tabTo(u("超级列表框_Monitor")));
        press(Qt::Key_F10, Qt::ShiftModifier);
        QCOMPARE(chosen, u("retryFailedAction"));
        QTRY_VERIFY_WITH_TIMEOUT(idle(window) && !prompts.empty(), 30000);
        QCOMPARE(column(table, 4), QStringList({u("下载音乐成功!"), u("下载音乐成功!"), u("下载音乐失败!")}));

        // Every row selected and copied: the links, one a line, in the list's order.
        QVERIFY(tabTo(u("超级列表框_Monitor")));
        press(Qt::Key_A, Qt::ControlModifier);
        QGuiApplication::clipboard()->clear();
        press(Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QString::fromStdString(service.songPage(81) + "\n" + service.songPage(82) + "\n" +
                                        service.songPage(83)));
    }
};

QTEST_MAIN(VelmoraKeyboardTest)
#include "velmora_keyboard_test.moc"
