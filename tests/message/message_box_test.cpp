#include "storage/files.h"
#include "text/codepages.h"
#include "velmora/window/message_box.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <thread>

namespace {

QDialog* openPrompt() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("messageBoxDialog") && widget->isVisible())
            return qobject_cast<QDialog*>(widget);
    return nullptr;
}

QString labelText(QDialog* dialog, const char* name) {
    auto* label = dialog->findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QString();
}

QPushButton* button(QDialog* dialog, const char* name) {
    return dialog->findChild<QPushButton*>(QLatin1String(name));
}

} // namespace

class MessageBoxTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        Text error;
        show = loadMessageBoxShow(storage::programFolder(), &error);
        QVERIFY2(show, error.c_str());
    }

    void missingModuleIsReported() {
        Text error;
        QVERIFY(!loadMessageBoxShow("/nonexistent-folder", &error) ||
                qEnvironmentVariableIsSet("LD_LIBRARY_PATH"));
    }

    // On the GUI thread the call waits in a local event loop: other events keep being processed.
    void answersOnTheGuiThread() {
        const struct {
            int a, b, c;
            const char* press; // null: the dialog is closed without an answer
            int result;
            bool refuseShown;
            const char* preferred;
        } cases[] = {
            {0, 0, 1, "acceptButton", 5, false, "acceptButton"},
            {1, 1, 1, "acceptButton", 5, true, "acceptButton"},
            {2, 1, 0, "refuseButton", 6, true, "refuseButton"},
            {2, 1, 0, nullptr, 0, true, "refuseButton"},
        };
        for (const auto& c : cases) {
            // Another timer of the GUI thread answers the prompt, and only after it has ticked a few
            // times with the prompt open: the call returns only if events went on while it waited, so
            // however slowly the machine runs, a blocked GUI thread is the one way to fail.
            int ticksWhileOpen = 0;
            QTimer other;
            QString title, heading, body;
            bool refuseShown = false;
            bool preferredIsDefault = false;
            connect(&other, &QTimer::timeout, &other, [&] {
                QDialog* dialog = openPrompt();
                if (!dialog || ++ticksWhileOpen < 3)
                    return;
                other.stop();
                title = dialog->windowTitle();
                heading = labelText(dialog, "headingLabel");
                body = labelText(dialog, "bodyLabel");
                refuseShown = button(dialog, "refuseButton")->isVisibleTo(dialog);
                preferredIsDefault = button(dialog, c.preferred)->isDefault();
                if (c.press)
                    button(dialog, c.press)->click();
                else
                    dialog->close();
            });
            other.start(5);
            const int result = show(gbkFromUtf8("温馨提示！").c_str(), gbkFromUtf8("标题").c_str(),
                                    gbkFromUtf8("正文 body").c_str(), c.a, c.b, c.c);
            QCOMPARE(result, c.result);
            QCOMPARE(title, QString::fromUtf8("温馨提示！"));
            QCOMPARE(heading, QString::fromUtf8("标题"));
            QCOMPARE(body, QString::fromUtf8("正文 body"));
            QCOMPARE(refuseShown, c.refuseShown);
            QVERIFY(preferredIsDefault);
            QCOMPARE(ticksWhileOpen, 3);
            QTRY_VERIFY(!openPrompt());
        }
    }

    // An oversized text (a remote update message) is shown from its beginning, cut short, so the
    // prompt comes up at once with its buttons in reach.
    void oversizedTextsAreCut() {
        std::string body;
        for (int i = 0; i < 100000; ++i)
            body += "word ";
        QString shown;
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(openPrompt());
            shown = labelText(openPrompt(), "bodyLabel");
            button(openPrompt(), "acceptButton")->click();
        });
        QCOMPARE(show("t", "h", body.c_str(), 0, 0, 1), 5);
        QVERIFY2(shown.size() > 1000 && shown.size() <= 5000, qPrintable(QString::number(shown.size())));
        QVERIFY(QString::fromLatin1(body.c_str()).startsWith(shown.chopped(1)));
    }

    // From another thread the dialog lives on the GUI thread, which stays free; the caller waits.
    void answersAnotherThread() {
        std::atomic<int> result{-1};
        std::thread caller([this, &result] { result = show("t", "h", "b", 1, 1, 1); });
        QTRY_VERIFY(openPrompt() != nullptr);
        QDialog* dialog = openPrompt();
        QCOMPARE(dialog->thread(), QCoreApplication::instance()->thread());
        QCOMPARE(result.load(), -1);
        QVERIFY(!dialog->isModal());
        button(dialog, "acceptButton")->click();
        QTRY_COMPARE(result.load(), 5);
        caller.join();

        // Null texts show as empty ones.
        std::thread empty([this, &result] { result = show(nullptr, nullptr, nullptr, 9, 9, 9); });
        QTRY_VERIFY(openPrompt() != nullptr);
        QCOMPARE(labelText(openPrompt(), "bodyLabel"), QString());
        button(openPrompt(), "refuseButton")->click(); // hidden for unknown styles, still answers
        QTRY_COMPARE(result.load(), 6);
        empty.join();
    }

    // A prompt belongs to the program's window: it is shown over it, and a window that goes while its
    // prompt waits takes the prompt along and the caller gets no answer (0) instead of waiting forever.
    void belongsToTheProgramsWindowAndGoesWithIt() {
        auto* window = new QWidget;
        window->show();
        QApplication::setActiveWindow(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        std::atomic<int> result{-1};
        std::thread caller([this, &result] { result = show("t", "h", "b", 3, 0, 1); });
        QTRY_VERIFY(openPrompt() != nullptr);
        QCOMPARE(openPrompt()->parentWidget(), window);
        QVERIFY(openPrompt()->findChild<QLabel*>(QStringLiteral("iconLabel")) != nullptr); // the error icon
        delete window;
        QTRY_COMPARE(result.load(), 0);
        caller.join();
        QVERIFY(openPrompt() == nullptr);
    }

    // Song names reach a prompt in the lossless extension of code page 936 and show as given.
    void showsEveryCharacter() {
        const std::string text = "안녕 🎵 𠮷 晴天 €";
        QString title, body;
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(openPrompt());
            title = openPrompt()->windowTitle();
            body = labelText(openPrompt(), "bodyLabel");
            button(openPrompt(), "acceptButton")->click();
        });
        const Text shown = gb18030FromUtf8(text);
        QCOMPARE(show(shown.c_str(), "h", shown.c_str(), 0, 0, 1), 5);
        QCOMPARE(title, QString::fromUtf8(text));
        QCOMPARE(body, QString::fromUtf8(text));
    }

    // The module is found beside a program whose folder is named in any script.
    void loadsTheModuleFromAFolderNamedInKoreanAndEmoji() {
        namespace fs = std::filesystem;
        char pattern[] = "/tmp/message-test-XXXXXX";
        QVERIFY(mkdtemp(pattern));
        const fs::path folder = fs::path(pattern) / "프로그램 🎵";
        fs::create_directory(folder);
        fs::copy_file(fs::path(storage::toNativePath(storage::programFolder())) / kMessageModuleName,
                      folder / kMessageModuleName);
        Text error;
        const MessageBoxShowFunction function = loadMessageBoxShow(gb18030FromUtf8(folder.string()), &error);
        Dl_info where{};
        const bool found = function && dladdr(reinterpret_cast<void*>(function), &where) != 0;
        const std::string loadedFrom = found && where.dli_fname ? where.dli_fname : "";
        std::error_code ignored;
        fs::remove_all(pattern, ignored); // the module stays mapped
        QVERIFY2(function, error.c_str());
        QCOMPARE(QString::fromStdString(loadedFrom),
                 QString::fromStdString((folder / kMessageModuleName).string()));
    }

  private:
    MessageBoxShowFunction show = nullptr;
};

QTEST_MAIN(MessageBoxTest)
#include "message_box_test.moc"
