#include "common/shell_open.h"
#include "common/sites.h"
#include "common/threads.h"
#include "gui/qt_text.h"
#include "notice/remote_notice.h"
#include "text/codepages.h"
#include "velmora/fake_music_service.h"
#include "fixtures/temp_folder.h"
#include "velmora/velmora_window.h"

#include <QAbstractEventDispatcher>
#include <QCheckBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

Text gbk(const char* utf8) {
    return gbkFromUtf8(utf8);
}

template <typename T> T* control(QWidget& window, const char* name) {
    return window.findChild<T*>(u(name));
}

struct Prompt {
    Text title, heading, body;
    int a, b, c;
};

// A prompt function that records what it is asked and gives the answers in turn (then 0).
struct PromptRecorder {
    std::vector<Prompt> prompts;
    std::vector<int> answers;
    MessageBoxFunction function() {
        return [this](const Text& t, const Text& h, const Text& b, int x, int y, int z) {
            prompts.push_back({t, h, b, x, y, z});
            const std::size_t index = prompts.size() - 1;
            return index < answers.size() ? answers[index] : 0;
        };
    }
};

// The visible prompt of the Message module, if one is open.
QDialog* openPrompt() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("messageBoxDialog") && widget->isVisible())
            return qobject_cast<QDialog*>(widget);
    return nullptr;
}

QString promptText(QDialog* dialog, const char* label) {
    auto* found = dialog->findChild<QLabel*>(QLatin1String(label));
    return found ? found->text() : QString();
}

QStringList tableColumn(QTableWidget* table, int column) {
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << (table->item(row, column) ? table->item(row, column)->text() : QString());
    return texts;
}

void sendDrop(QWidget* target, const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
}

void focusOut(QWidget* widget) {
    QFocusEvent event(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

class VelmoraWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        // Before anything reads the fixed sites: every host is the fake service.
        FakeMusicService::instance();
    }
    void init() {
        FakeMusicService::instance().reset();
        setShellOpener([this](const Text& target) {
            std::lock_guard lock(openedMutex);
            opened.push_back(target);
        });
        std::lock_guard lock(openedMutex);
        opened.clear();
    }
    void cleanup() { setShellOpener(nullptr); }

    void controlsSitWhereTheFormPutsThem() {
        TempFolder folder;
        VelmoraWindow window(folder.path());
        QCOMPARE(window.geometry(), QRect(50, 50, 431, 530));
        const struct {
            const char* name;
            QRect place;
            const char* text;
        } controls[] = {
            {"状态条2", {0, 510, 431, 20}, nullptr}, // docked along the bottom edge
            {"分组框1", {2, 2, 422, 422}, "Monitor"},
            {"超级列表框_Monitor", {-5, 12, 415, 406}, nullptr},
            {"分组框2", {1, 423, 422, 58}, "Console|控制台"},
            {"按钮_Download", {8, 17, 86, 31}, "Download|下载"},
            {"按钮_Import", {109, 17, 86, 31}, "Import|导入"},
            {"标签1", {204, 19, 40, 24}, "线程数:"},
            {"编辑框_线程", {246, 20, 49, 20}, "4"},
            {"选择框_str歌词", {319, 7, 95, 24}, "保存文本歌词"},
            {"选择框_下载歌词", {319, 28, 94, 24}, "下载歌词"},
        };
        for (const auto& c : controls) {
            QWidget* widget = control<QWidget>(window, c.name);
            QVERIFY2(widget, c.name);
            QCOMPARE(widget->geometry(), c.place);
            if (!c.text)
                continue;
            QString text;
            if (auto* box = qobject_cast<QGroupBox*>(widget))
                text = box->title();
            else if (auto* button = qobject_cast<QAbstractButton*>(widget))
                text = button->text();
            else if (auto* label = qobject_cast<QLabel*>(widget))
                text = label->text();
            else if (auto* edit = qobject_cast<QLineEdit*>(widget))
                text = edit->text();
            QCOMPARE(text, u(c.text));
        }
        QCOMPARE(control<QWidget>(window, "超级列表框_Monitor")->parentWidget()->objectName(), u("分组框1"));
        QCOMPARE(control<QWidget>(window, "按钮_Download")->parentWidget()->objectName(), u("分组框2"));
        QVERIFY(!control<QCheckBox>(window, "选择框_str歌词")->isChecked());
        QVERIFY(control<QCheckBox>(window, "选择框_下载歌词")->isChecked());
        QVERIFY(control<QFileDialog>(window, "通用对话框1"));
        QVERIFY(window.findChild<QObject*>(u("拖放对象1")));

        auto* table = control<QTableWidget>(window, "超级列表框_Monitor");
        const struct {
            const char* title;
            int width;
            Qt::Alignment alignment;
        } columns[] = {{"ID", 30, Qt::AlignLeft},
                       {"Link", 100, Qt::AlignLeft},
                       {"SongName", 80, Qt::AlignHCenter},
                       {"ArtistName", 80, Qt::AlignHCenter},
                       {"State", 120, Qt::AlignHCenter}};
        QCOMPARE(table->columnCount(), 5);
        for (int column = 0; column < 5; ++column) {
            QCOMPARE(table->horizontalHeaderItem(column)->text(), u(columns[column].title));
            QCOMPARE(table->columnWidth(column), columns[column].width);
            QCOMPARE(Qt::Alignment(table->horizontalHeaderItem(column)->textAlignment()) &
                         Qt::AlignHorizontal_Mask,
                     columns[column].alignment);
        }
        QVERIFY(table->showGrid());
        QVERIFY(table->horizontalHeader()->isVisibleTo(&window));
        QVERIFY(!table->horizontalHeader()->sectionsClickable());
        QVERIFY(!table->isSortingEnabled());
        QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(table->selectionMode(), QAbstractItemView::SingleSelection);

        // Cells keep their column's alignment.
        window.taskList().appendRow("1", "http://x/song/1");
        QCOMPARE(Qt::Alignment(table->item(0, 0)->textAlignment()) & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
        QCOMPARE(Qt::Alignment(table->item(0, 4)->textAlignment()) & Qt::AlignHorizontal_Mask,
                 Qt::AlignHCenter);

        auto* status = control<QWidget>(window, "状态条2");
        QVERIFY(!status->isVisibleTo(&window));
        const Sites& site = sites();
        const struct {
            QString text;
            int width;
            QString tip;
        } parts[] = {{u("Blog :") + toQString(site.blogHost), 125, u("单击进入网站！")},
                     {u("资源网:") + toQString(site.secondSiteHost), 140, u("单击进入网站！")},
                     {u("Qq:") + toQString(site.contactNumber), 85, u("单击联系Quennel！")},
                     {u("By:Quennel"), 70, QString()}};
        for (int i = 0; i < 4; ++i) {
            auto* part = status->findChild<QLabel*>(QStringLiteral("statusPart%1").arg(i + 1));
            QVERIFY(part);
            QCOMPARE(part->text(), parts[i].text);
            QCOMPARE(part->width(), parts[i].width);
            QCOMPARE(part->toolTip(), parts[i].tip);
        }
    }

    // A reply may name a song with millions of characters: the cell keeps the whole name, but only
    // its beginning is laid out, or every repaint of the list would take seconds.
    void hugeCellTextsAreDrawnFromTheirBeginning() {
        TempFolder folder;
        VelmoraWindow window(folder.path());
        auto* table = control<QTableWidget>(window, "超级列表框_Monitor");
        window.taskList().appendRow("1", Text(2000000, 'L'));
        Text name;
        for (int i = 0; i < 1000000; ++i)
            name += "\xd6\xd0";
        window.taskList().setCell(0, Column::SongName, name);
        QCOMPARE(window.taskList().cell(0, Column::SongName), name);
        QStyleOptionViewItem option;
        option.initFrom(table->viewport());
        for (int column : {1, 2}) {
            const QSize hint = table->itemDelegate()->sizeHint(option, table->model()->index(0, column));
            QVERIFY2(hint.width() < 100000, qPrintable(QString::number(hint.width())));
        }
    }

    void threadCountBoxTakesOnlyNumbers() {
        TempFolder folder;
        VelmoraWindow window(folder.path());
        auto* box = control<QLineEdit>(window, "编辑框_线程");
        box->clear();
        QTest::keyClicks(box, QStringLiteral("a1b-x2"));
        QCOMPARE(box->text(), QStringLiteral("1-2"));
        QTest::keyClick(box, Qt::Key_Backspace);
        QCOMPARE(box->text(), QStringLiteral("1-"));

        const struct {
            const char* typed;
            const char* shown;
        } cases[] = {{"007", "7"},
                     {"0", ""},
                     {"99999999999", "2147483647"},
                     {"-99999999999", "-2147483648"},
                     {"1-", "1"},
                     {"-", ""},
                     {"12", "12"}};
        for (const auto& c : cases) {
            box->setText(QLatin1String(c.typed));
            focusOut(box);
            QCOMPARE(box->text(), QLatin1String(c.shown));
        }
        QCOMPARE(window.taskList().threadCountText(), Text("12"));
    }

    void saveTextLyricsCarriesDownloadLyrics() {
        TempFolder folder;
        VelmoraWindow window(folder.path());
        auto* saveText = control<QCheckBox>(window, "选择框_str歌词");
        auto* download = control<QCheckBox>(window, "选择框_下载歌词");
        download->click(); // cleared on its own: the other stays as it is
        QVERIFY(!download->isChecked() && !saveText->isChecked());
        saveText->click();
        QVERIFY(saveText->isChecked() && download->isChecked());
        download->click();
        QVERIFY(saveText->isChecked() && !download->isChecked());
        QVERIFY(window.taskList().saveTextLyricsTicked() && !window.taskList().downloadLyricsTicked());
        saveText->click();
        QVERIFY(!saveText->isChecked() && !download->isChecked());
        saveText->click();
        QVERIFY(saveText->isChecked() && download->isChecked());
    }

    void importReadsTheChosenOrLastConfirmedFile() {
        TempFolder folder;
        VelmoraWindow window(folder.path());
        auto* table = control<QTableWidget>(window, "超级列表框_Monitor");
        auto* import = control<QPushButton>(window, "按钮_Import");
        QString answer;
        QString seenFilter;
        QString seenName;
        window.setFileChooser([&](QFileDialog& dialog) {
            seenFilter = dialog.nameFilters().value(0);
            seenName = dialog.objectName();
            return answer;
        });
        window.taskList().appendRow("1", "old");

        import->click(); // cancelled before any confirmed choice
        QCOMPARE(table->rowCount(), 0);
        QCOMPARE(seenFilter, u("文本文件（*.txt）(*.txt)"));
        QCOMPARE(seenName, u("通用对话框1"));

        folder.write("links.txt", "a\r\n\r\nb\r\n");
        answer = QString::fromStdString(folder.file("links.txt"));
        import->click();
        QCOMPARE(tableColumn(table, 0), QStringList({u("1"), u("2"), u("3")}));
        QCOMPARE(tableColumn(table, 1), QStringList({u("a"), QString(), u("b")}));
        QCOMPARE(tableColumn(table, 4), QStringList({QString(), QString(), QString()}));

        // A cancel reads the earlier file again, as it is now.
        folder.write("links.txt", "\xd6\xd0\r\n");
        answer.clear();
        import->click();
        QCOMPARE(tableColumn(table, 1), QStringList({u("中")}));

        folder.write("empty.txt", "");
        answer = QString::fromStdString(folder.file("empty.txt"));
        import->click();
        QCOMPARE(table->rowCount(), 0);
    }

    void droppedFilesAreImported() {
        TempFolder folder;
        VelmoraWindow window(folder.path());
        PromptRecorder recorder;
        window.setMessageBox(recorder.function());
        window.setNoticeReader([] { return RemoteNotice{}; });
        auto* table = control<QTableWidget>(window, "超级列表框_Monitor");
        folder.write("one.txt", "x\r\ny\r\n");
        folder.write("two.txt", "z\r\n");

        sendDrop(table->viewport(), {QString::fromStdString(folder.file("one.txt"))});
        QCOMPARE(table->rowCount(), 0); // not registered before start-up

        window.runStartup();
        sendDrop(table->viewport(), {QString::fromStdString(folder.file("one.txt"))});
        QCOMPARE(tableColumn(table, 1), QStringList({u("x"), u("y")}));
        sendDrop(table->viewport(), {QString::fromStdString(folder.file("one.txt")),
                                     QString::fromStdString(folder.file("two.txt"))});
        QCOMPARE(table->rowCount(), 0);
    }

    void startupFollowsTheNotice() {
        const Sites& site = sites();
        const Text plainHint = gbk("导入格式为一行一个，注意，注意线程数最好不要超过5个否则线程会网络堵塞一直"
                                   "处于下载但是无下载流量");
        const Text siteHint = gbk("导入格式为一行一个，注意，注意线程数最好不要超过5个否则线程会网络堵塞，下"
                                  "载Krastel软件请前往") +
                              site.blogDomain + gbk("或") + site.secondSiteDomain;
        const struct {
            RemoteNotice notice;
            std::vector<int> answers;
            bool updatePrompt;
            bool yes;
            bool closes;
            std::vector<Text> opened;
        } cases[] = {
            {{"", "", "", "yes"}, {}, false, true, false, {}},
            {{"", "", "", "Yes"}, {}, false, false, false, {}},
            {{}, {}, false, false, false, {}},
            {{"yes", "news", "http://new.invalid/v2", ""},
             {5, 0},
             true,
             false,
             false,
             {"http://new.invalid/v2"}},
            {{"yes", "news", "file:///etc/passwd", "yes"}, {5, 0}, true, true, false, {}},
            {{"yes", "news", "http://new.invalid/v2", ""}, {6, 0}, true, false, true, {}},
            {{"yes", "news", "", ""}, {}, false, false, false, {}},
        };
        for (const auto& c : cases) {
            TempFolder folder;
            VelmoraWindow window(folder.path());
            PromptRecorder recorder;
            recorder.answers = c.answers;
            window.setMessageBox(recorder.function());
            window.setNoticeReader([&c] { return c.notice; });
            QSignalSpy closed(&window, &VelmoraWindow::closed);
            {
                std::lock_guard lock(openedMutex);
                opened.clear();
            }
            window.runStartup();
            QCoreApplication::processEvents();

            QCOMPARE(recorder.prompts.size(), c.updatePrompt ? 2u : 1u);
            if (c.updatePrompt) {
                const Prompt& update = recorder.prompts.front();
                QCOMPARE(update.title, gbk("温馨提示！"));
                QCOMPARE(update.heading, gbk("软件更新了请前往官网下载！"));
                QCOMPARE(update.body, gbk("消息：") + c.notice.data + gbk("请前往") + c.notice.download +
                                          gbk("下载最新版"));
                QCOMPARE((std::vector<int>{update.a, update.b, update.c}), (std::vector<int>{2, 1, 0}));
            }
            const Prompt& disclaimer = recorder.prompts.back();
            QCOMPARE(disclaimer.title, gbk("温馨提示！"));
            QCOMPARE(disclaimer.heading, gbk("本软件仅为学习讨论，不可进行商业用途，与作者无关"));
            QCOMPARE(disclaimer.body, c.yes ? siteHint : plainHint);
            QCOMPARE((std::vector<int>{disclaimer.a, disclaimer.b, disclaimer.c}),
                     (std::vector<int>{0, 0, 1}));
            QCOMPARE(window.windowTitle(),
                     c.yes ? u("Velmora V1.0 By:Quennel Blog:~") + toQString(site.blogHost)
                           : u("Velmora V1.0 By:Quennel"));
            QCOMPARE(control<QWidget>(window, "状态条2")->isVisibleTo(&window), c.yes);
            QCOMPARE(window.downloadRun().information, c.notice.information);
            QCOMPARE(closed.count(), c.closes ? 1 : 0);
            QCOMPARE(openedTargets(), c.opened);
            QVERIFY(fs::is_directory(folder.file("Music")));
        }
    }

    // A wait on the window's thread keeps the window working and sleeps between events instead of
    // polling for them.
    void waitOnTheWindowThreadProcessesEventsWithoutPolling() {
        TempFolder folder;
        VelmoraWindow window(folder.path());
        int ticks = 0;
        QTimer other;
        connect(&other, &QTimer::timeout, [&ticks] { ++ticks; });
        other.start(20);
        int blocks = 0;
        int wakes = 0;
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        const auto blocked =
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&blocks] { ++blocks; });
        const auto woken = connect(dispatcher, &QAbstractEventDispatcher::awake, [&wakes] { ++wakes; });
        QVERIFY(pumpWait(300));
        disconnect(blocked);
        disconnect(woken);
        QVERIFY(ticks > 3);
        QVERIFY2(blocks > 0, "the wait never let the thread sleep");
        QVERIFY2(wakes < 1000, qPrintable(QStringLiteral("%1 wake-ups in 300 ms").arg(wakes)));
    }

    void startupLeavesAMusicFileAlone() {
        TempFolder folder;
        folder.write("Music", "not a folder");
        VelmoraWindow window(folder.path());
        PromptRecorder recorder;
        window.setMessageBox(recorder.function());
        window.setNoticeReader([] { return RemoteNotice{}; });
        window.runStartup();
        QVERIFY(fs::is_regular_file(folder.file("Music")));
        QCOMPARE(readFileBytes(folder.file("Music")), std::string("not a folder"));
    }

    // The real notice page, the real Message module and the real thread services, with the pauses
    // shortened: from the disclaimer to the completion prompt.
    void runThroughTheWindowEndsInTheCompletionPrompt() {
        FakeMusicService& service = FakeMusicService::instance();
        service.setNoticePage("<p><123>#Velmora{\"information\":\"yes\"}#Velmora<123></p>");
        const std::string audio1(150000, 'a');
        const std::string audio2(90000, 'b');
        service.addSong(11, {.name = "晴天", .artist = "周杰伦", .audio = audio1, .lyrics = "%E6%99%B4"});
        service.addSong(12, {.name = "a/b?", .artist = "x", .audio = audio2, .lyrics = "la"});
        service.addSong(13, {.name = "gone", .audio = "x", .audioStatus = 404});
        service.setAudioPause(std::chrono::milliseconds(50));

        TempFolder folder;
        folder.write("links.txt", service.songPage(11) + "\r\n" + service.songPage(12) + "\r\n" +
                                      service.songPage(13) + "\r\n");
        VelmoraWindow window(folder.path());
        QString disclaimerBody;
        QTimer answerer;
        connect(&answerer, &QTimer::timeout, [&] {
            if (QDialog* prompt = openPrompt()) {
                disclaimerBody = promptText(prompt, "bodyLabel");
                prompt->findChild<QPushButton*>(QStringLiteral("acceptButton"))->click();
                answerer.stop();
            }
        });
        answerer.start(20);
        window.runStartup(); // returns once the disclaimer has been answered
        QVERIFY(!answerer.isActive());
        QVERIFY(disclaimerBody.startsWith(u("导入格式为一行一个")));
        QVERIFY(disclaimerBody.endsWith(toQString(sites().secondSiteDomain)));
        window.show();

        RunServices& services = window.downloadRun().services;
        services.pauseLength = [](int ms) {
            return std::chrono::nanoseconds(std::chrono::milliseconds(ms / 100));
        };
        window.setFileChooser(
            [&folder](QFileDialog&) { return QString::fromStdString(folder.file("links.txt")); });
        control<QPushButton>(window, "按钮_Import")->click();
        control<QCheckBox>(window, "选择框_str歌词")->click();
        control<QLineEdit>(window, "编辑框_线程")->setText(QStringLiteral("2"));
        control<QPushButton>(window, "按钮_Download")->click();

        QTRY_VERIFY_WITH_TIMEOUT(openPrompt() != nullptr, 60000);
        QDialog* prompt = openPrompt();
        QCOMPARE(prompt->windowTitle(), u("线程处理完毕！"));
        QCOMPARE(promptText(prompt, "headingLabel"), u("您好线程处理结束"));
        QVERIFY(promptText(prompt, "bodyLabel").startsWith(u("更多软件访问")));
        auto* table = control<QTableWidget>(window, "超级列表框_Monitor");
        QCOMPARE(tableColumn(table, 4),
                 QStringList({u("下载音乐成功!"), u("下载音乐成功!"), u("下载音乐失败!")}));
        QCOMPARE(tableColumn(table, 2), QStringList({u("晴天"), u("a/b?"), u("gone")}));
        prompt->findChild<QPushButton*>(QStringLiteral("acceptButton"))->click();
        QTRY_COMPARE(openedTargets(), std::vector<Text>{blogAddress()});

        const fs::path music = folder.file("Music");
        QCOMPARE(filesBelow(music),
                 (std::vector<std::string>{"a／b？/a／b？.flac", "a／b？/a／b？歌词.lrc",
                                           "a／b？/a／b？歌词.txt", "gone/gone歌词.lrc", "gone/gone歌词.txt",
                                           "晴天/晴天.flac", "晴天/晴天歌词.lrc", "晴天/晴天歌词.txt"}));
        QCOMPARE(readFileBytes(music / "晴天/晴天.flac"), audio1);
        QCOMPARE(readFileBytes(music / "a／b？/a／b？.flac"), audio2);
        QCOMPARE(readFileBytes(music / "晴天/晴天歌词.lrc"), gbk("晴"));
        QCOMPARE(window.downloadRun().runningWorkers.load(), 0);
        QTRY_VERIFY(!window.downloadRun().inProgress.load());
    }

  private:
    // The shell opener is called from the dispatcher's thread too.
    std::vector<Text> openedTargets() {
        std::lock_guard lock(openedMutex);
        return opened;
    }
    std::mutex openedMutex;
    std::vector<Text> opened;
};

QTEST_MAIN(VelmoraWindowTest)
#include "velmora_window_test.moc"
