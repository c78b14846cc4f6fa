#include "common/shell_open.h"
#include "common/sites.h"
#include "common/threads.h"
#include "fixtures/temp_folder.h"
#include "gui/qt_text.h"
#include "gui/text_fit.h"
#include "notice/remote_notice.h"
#include "text/codepages.h"
#include "velmora/fake_music_service.h"
#include "velmora/qt_task_list.h"
#include "velmora/task_cell_delegate.h"
#include "velmora/velmora_window.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <condition_variable>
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

    void controlsKeepTheFormsArrangement() {
        TempFolder folder;
        VelmoraWindow window(folder.path());
        // About the form's size, where the form put it.
        QCOMPARE(window.pos(), QPoint(50, 50));
        QVERIFY(window.width() >= 431 && window.width() < 431 + 80);
        QVERIFY(window.height() >= 530 && window.height() < 530 + 80);
        const struct {
            const char* name;
            const char* parent;
            const char* text;
        } controls[] = {
            {"状态条2", nullptr, nullptr},
            {"分组框1", nullptr, "Monitor"},
            {"超级列表框_Monitor", "分组框1", nullptr},
            {"分组框2", nullptr, "Console|控制台"},
            {"按钮_Download", "分组框2", "Download|下载"},
            {"按钮_Import", "分组框2", "Import|导入"},
            {"标签1", "分组框2", "线程数:"},
            {"编辑框_线程", "分组框2", "4"},
            {"选择框_str歌词", "分组框2", "保存文本歌词"},
            {"选择框_下载歌词", "分组框2", "下载歌词"},
        };
        for (const auto& c : controls) {
            QWidget* widget = control<QWidget>(window, c.name);
            QVERIFY2(widget, c.name);
            QCOMPARE(widget->parentWidget()->objectName(), c.parent ? u(c.parent) : QString());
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
        QVERIFY(!control<QCheckBox>(window, "选择框_str歌词")->isChecked());
        QVERIFY(control<QCheckBox>(window, "选择框_下载歌词")->isChecked());
        QVERIFY(control<QFileDialog>(window, "通用对话框1"));
        QVERIFY(window.findChild<QObject*>(u("拖放对象1")));

        // Task list on top, the console strip below it, its controls left to right in the form's order.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto top = [&window](const char* name) { return control<QWidget>(window, name)->geometry().top(); };
        auto left = [&window](const char* name) { return control<QWidget>(window, name)->x(); };
        QVERIFY(top("分组框1") < top("分组框2"));
        QVERIFY(left("按钮_Download") < left("按钮_Import"));
        QVERIFY(left("按钮_Import") < left("标签1"));
        QVERIFY(left("标签1") < left("编辑框_线程"));
        QVERIFY(left("编辑框_线程") < left("选择框_str歌词"));
        QCOMPARE(left("选择框_str歌词"), left("选择框_下载歌词"));
        QVERIFY(top("选择框_str歌词") < top("选择框_下载歌词"));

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
            // The form's width, or more where the title needs it.
            QVERIFY(table->columnWidth(column) >= columns[column].width);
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
        status->show();
        QCoreApplication::processEvents();
        int partLeft = -1;
        for (int i = 0; i < 4; ++i) {
            auto* part = status->findChild<QLabel*>(QStringLiteral("statusPart%1").arg(i + 1));
            QVERIFY(part);
            QCOMPARE(part->text(), parts[i].text);
            QVERIFY(part->width() >= parts[i].width);
            QCOMPARE(part->toolTip(), parts[i].tip);
            QVERIFY(part->x() > partLeft);
            partLeft = part->x();
        }
        // Along the bottom edge, below everything else.
        QCOMPARE(status->geometry().bottom(), window.height() - 1);
        QVERIFY(status->y() > control<QWidget>(window, "分组框2")->geometry().bottom());
    }

    // Each text has the room it needs: as the window opens, shrunk to its least size and enlarged.
    // The test programs run again with QT_SCALE_FACTOR 1.5 and 2.
    void everyTextFitsAtEverySize() {
        TempFolder folder;
        VelmoraWindow window(folder.path());
        control<QWidget>(window, "状态条2")->show();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* table = control<QTableWidget>(window, "超级列表框_Monitor");
        const struct {
            const char* name;
            QSize size;
        } sizes[] = {{"opening", window.size()}, {"least", QSize(1, 1)}, {"enlarged", QSize(1300, 950)}};
        int tableWidth = 0;
        for (const auto& size : sizes) {
            window.resize(size.size);
            QCoreApplication::processEvents();
            const QStringList clipped = text_fit::clippedTexts(window);
            QVERIFY2(clipped.isEmpty(), qPrintable(QLatin1String(size.name) + QLatin1String(": ") +
                                                   clipped.join(QLatin1String("; "))));
            // The whole window shows: the status bar along its bottom edge.
            QCOMPARE(control<QWidget>(window, "状态条2")->geometry().bottom(), window.height() - 1);
            QVERIFY(table->width() >= tableWidth || size.size.width() < 100);
            tableWidth = table->width();
        }
        // A larger window gives its room to the task list.
        QVERIFY(table->width() > 1000 && table->height() > 700);
        QCOMPARE(window.size(), QSize(1300, 950));
    }

    // One Tab stop for the whole list, then the console strip in order.
    void tabStopsOnceInTheTaskListThenTheConsole() {
        TempFolder folder;
        VelmoraWindow window(folder.path());
        window.taskList().appendRow("1", "a");
        window.taskList().appendRow("2", "b");
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto* table = control<QTableWidget>(window, "超级列表框_Monitor");
        table->setFocus();
        table->setCurrentCell(0, 0);
        QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(table->currentRow(), 1);
        QStringList order;
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(order, QStringList({u("按钮_Download"), u("按钮_Import"), u("编辑框_线程"),
                                     u("选择框_str歌词"), u("选择框_下载歌词"), u("超级列表框_Monitor")}));
    }

    void openDialogStartsInTheProgramFolderAndRemembersTheLast() {
        TempFolder folder;
        TempFolder other;
        other.write("links.txt", "a\r\n");
        VelmoraWindow window(folder.path());
        QString openedIn;
        QString answer;
        window.setFileChooser([&](QFileDialog& dialog) {
            openedIn = dialog.directory().absolutePath();
            return answer;
        });
        auto* import = control<QPushButton>(window, "按钮_Import");
        import->click();
        QCOMPARE(openedIn, QDir(QString::fromStdString(folder.path())).absolutePath());
        answer = QString::fromStdString(other.file("links.txt"));
        import->click();
        answer.clear();
        import->click();
        QCOMPARE(openedIn, QDir(QString::fromStdString(other.path())).absolutePath());
    }

    // The bar fills the share of the announced length; with none it is a quarter-wide block that moves
    // on with the bytes and never leaves the cell.
    void progressBarFillsItsShareOfTheCell() {
        const QRect cell(10, 20, 102, 22); // 100 x 20 inside its one-pixel border
        const struct {
            long long received, total;
            QRect bar;
        } cases[] = {{0, 1000, QRect(11, 21, 0, 20)},        {250, 1000, QRect(11, 21, 25, 20)},
                     {1000, 1000, QRect(11, 21, 100, 20)},   {5000, 1000, QRect(11, 21, 100, 20)},
                     {65536 * 3, -1, QRect(11, 21, 24, 20)}, {65536 * 6, -1, QRect(34, 21, 25, 20)}};
        for (const auto& c : cases)
            QCOMPARE(progressBarRect(cell, c.received, c.total), c.bar);
        QVERIFY(progressBarRect(cell, 0, -1).isEmpty());
        QRect previous;
        for (long long received = 0; received < 65536LL * 200; received += 65536) {
            const QRect bar = progressBarRect(cell, received, -1);
            QVERIFY(cell.contains(bar) || bar.isEmpty());
            QVERIFY(bar.width() <= 25);
            QVERIFY(bar != previous || bar.isEmpty());
            previous = bar;
        }
    }

    // A reply may name a song with millions of characters: the cell keeps the whole name, but only
    // its beginning is laid out (in the cell and its tool tip), or every repaint would take seconds.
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
            // Its tool tip, shown on a hover, holds the same beginning.
            QVERIFY2(table->item(0, column)->toolTip().size() <= 1024,
                     qPrintable(QString::number(table->item(0, column)->toolTip().size())));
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
        connect(&other, &QTimer::timeout, &other, [&ticks] { ++ticks; });
        other.start(20);
        int blocks = 0;
        int wakes = 0;
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        const auto blocked =
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [&blocks] { ++blocks; });
        const auto woken = connect(dispatcher, &QAbstractEventDispatcher::awake, this, [&wakes] { ++wakes; });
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
        connect(&answerer, &QTimer::timeout, &answerer, [&] {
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

    // A served file of known length: the State cell's bar follows it to the end, the tool tip gives
    // bytes and total while it runs, a failed row's tool tip says why, and the summary counts the run.
    void progressReasonsAndSummaryOfARun() {
        FakeMusicService& service = FakeMusicService::instance();
        const std::string audio(300000, 'a');
        service.addSong(21, {.name = "one", .artist = "x", .audio = audio, .lyrics = "la"});
        service.addSong(22, {.name = "gone", .audio = "x", .audioStatus = 404});
        service.setAudioPause(std::chrono::milliseconds(20));
        TempFolder folder;
        VelmoraWindow window(folder.path());
        PromptRecorder recorder;
        window.setMessageBox(recorder.function());
        importLines(window, folder, {service.songPage(21), service.songPage(22)});
        auto* table = control<QTableWidget>(window, "超级列表框_Monitor");

        // What the State cells show while the run goes.
        qlonglong lastReceived = -1;
        qlonglong announced = 0;
        QString runningTip;
        connect(table->model(), &QAbstractItemModel::dataChanged, this, [&](const QModelIndex& from) {
            if (from.row() != 0 || from.column() != 4)
                return;
            const QVariant received = from.data(kReceivedRole);
            if (!received.isValid())
                return;
            lastReceived = received.toLongLong();
            announced = from.data(kTotalRole).toLongLong();
            runningTip = from.data(Qt::ToolTipRole).toString();
        });
        // The summary line comes and goes without moving the controls under the user's pointer.
        auto* download = control<QPushButton>(window, "按钮_Download");
        window.layout()->activate();
        const QPoint downloadPlace = download->mapTo(&window, QPoint());
        download->click();
        auto* summary = control<QLabel>(window, "runSummary");
        QVERIFY(summary->isVisibleTo(&window));
        window.layout()->activate();
        QCOMPARE(download->mapTo(&window, QPoint()), downloadPlace);
        QVERIFY2(summary->text().startsWith(u("进度 0/2")), qPrintable(summary->text()));
        QTRY_VERIFY_WITH_TIMEOUT(!window.downloadRun().inProgress.load(), 30000);

        QCOMPARE(tableColumn(table, 4), QStringList({u("下载音乐成功!"), u("下载音乐失败!")}));
        QCOMPARE(lastReceived, qlonglong(audio.size()));
        QCOMPARE(announced, qlonglong(audio.size()));
        QVERIFY2(runningTip.startsWith(u("已下载 ")) && runningTip.contains(u("/ 293.0 KiB")),
                 qPrintable(runningTip));
        // Once the row is done the bar goes; the failed row says why.
        QVERIFY(!table->item(0, 4)->data(kReceivedRole).isValid());
        QCOMPARE(table->item(0, 4)->toolTip(), QString());
        QCOMPARE(table->item(1, 4)->toolTip(), toQString(rowFailureText(RowFailure::NotFound)));
        QTRY_VERIFY2(summary->text().startsWith(u("完成 2/2  失败 1  平均 ")), qPrintable(summary->text()));

        // A new list has not run: the last run's counts would read as its own.
        importLines(window, folder, {service.songPage(21)});
        QVERIFY(!summary->isVisibleTo(&window));
        window.layout()->activate();
        QCOMPARE(download->mapTo(&window, QPoint()), downloadPlace);
        control<QPushButton>(window, "按钮_Download")->click();
        QVERIFY(summary->isVisibleTo(&window));
        QTRY_VERIFY_WITH_TIMEOUT(!window.downloadRun().inProgress.load(), 30000);
        window.setNoticeReader([] { return RemoteNotice{}; });
        window.runStartup(); // the drop target is registered at start-up
        sendDrop(table->viewport(), {QString::fromStdString(folder.file("links.txt"))});
        QVERIFY(!summary->isVisibleTo(&window));
    }

    // Retry runs only the failed rows; neither menu entry is offered while a run is in progress.
    void retryRunsOnlyTheFailedRows() {
        FakeMusicService& service = FakeMusicService::instance();
        service.addSong(31, {.name = "fine", .audio = "f"});
        service.addSong(32, {.name = "late", .audio = "l", .audioStatus = 503});
        TempFolder folder;
        VelmoraWindow window(folder.path());
        PromptRecorder recorder;
        window.setMessageBox(recorder.function());
        importLines(window, folder, {service.songPage(31), service.songPage(32)});
        auto* table = control<QTableWidget>(window, "超级列表框_Monitor");

        QAction* retry = nullptr;
        QAction* openMusic = nullptr;
        auto actions = window.taskMenuActions();
        QCOMPARE(actions.size(), 2);
        retry = actions[0];
        openMusic = actions[1];
        QCOMPARE(retry->text(), u("重新下载失败的歌曲"));
        QCOMPARE(openMusic->text(), u("打开音乐文件夹"));
        QVERIFY(!retry->isEnabled()); // nothing has failed yet

        service.holdAudio(true);
        control<QPushButton>(window, "按钮_Download")->click();
        QVERIFY(window.downloadRun().inProgress.load());
        QVERIFY(window.taskMenuActions().isEmpty());
        service.holdAudio(false);
        QTRY_VERIFY_WITH_TIMEOUT(!window.downloadRun().inProgress.load(), 30000);
        QCOMPARE(tableColumn(table, 4), QStringList({u("下载音乐成功!"), u("下载音乐失败!")}));
        const int audioBefore = service.audioRequests();

        service.addSong(32, {.name = "late", .audio = "now"});
        actions = window.taskMenuActions();
        QCOMPARE(actions.size(), 2);
        QVERIFY(retry->isEnabled());
        retry->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!window.downloadRun().inProgress.load(), 30000);
        QCOMPARE(tableColumn(table, 4), QStringList({u("下载音乐成功!"), u("下载音乐成功!")}));
        QCOMPARE(service.audioRequests(), audioBefore + 1);
        QCOMPARE(table->item(1, 4)->toolTip(), QString());
        QTRY_VERIFY(control<QLabel>(window, "runSummary")->text().startsWith(u("完成 1/1  失败 0")));

        openMusic->trigger();
        QCOMPARE(openedTargets(), std::vector<Text>{folder.path() + "/Music"});
    }

    // During a run, Import and a drop change no row and say why; Download without a thread count of
    // at least 1 starts nothing and asks for one.
    void rowsStayAsTheyAreDuringARunAndAThreadCountIsAskedFor() {
        FakeMusicService& service = FakeMusicService::instance();
        service.addSong(41, {.name = "held", .audio = "h"});
        TempFolder folder;
        folder.write("other.txt", "x\r\ny\r\nz\r\n");
        VelmoraWindow window(folder.path());
        PromptRecorder recorder;
        window.setMessageBox(recorder.function());
        window.setNoticeReader([] { return RemoteNotice{}; });
        window.runStartup();
        recorder.prompts.clear();
        importLines(window, folder, {service.songPage(41)});
        auto* table = control<QTableWidget>(window, "超级列表框_Monitor");

        for (const char* typed : {"0", "", "-3"}) {
            control<QLineEdit>(window, "编辑框_线程")->setText(QLatin1String(typed));
            control<QPushButton>(window, "按钮_Download")->click();
            QVERIFY(!window.downloadRun().inProgress.load());
            QCOMPARE(recorder.prompts.size(), 1u);
            QCOMPARE(recorder.prompts.back().heading, gbk("线程数至少为 1"));
            recorder.prompts.clear();
        }
        QCOMPARE(tableColumn(table, 4), QStringList({QString()}));

        control<QLineEdit>(window, "编辑框_线程")->setText(QStringLiteral("2"));
        service.holdAudio(true);
        control<QPushButton>(window, "按钮_Download")->click();
        QVERIFY(window.downloadRun().inProgress.load());
        window.setFileChooser(
            [&folder](QFileDialog&) { return QString::fromStdString(folder.file("other.txt")); });
        control<QPushButton>(window, "按钮_Import")->click();
        QCOMPARE(recorder.prompts.size(), 1u);
        sendDrop(table->viewport(), {QString::fromStdString(folder.file("other.txt"))});
        QCOMPARE(tableColumn(table, 1), QStringList({toQString(service.songPage(41))}));
        service.holdAudio(false);
        QTRY_COMPARE(recorder.prompts.size(), 2u);
        for (const Prompt& refusal : recorder.prompts)
            QCOMPARE(refusal.heading, gbk("正在下载，暂不能导入"));
        QTRY_VERIFY_WITH_TIMEOUT(!window.downloadRun().inProgress.load(), 30000);
        QCOMPARE(tableColumn(table, 4), QStringList({u("下载音乐成功!")}));
    }

    // The view follows the rows being worked on, until the user scrolls it away during the run.
    void theViewFollowsTheRunUnlessScrolledAway() {
        FakeMusicService& service = FakeMusicService::instance();
        std::vector<std::string> links;
        for (int number = 501; number <= 560; ++number) {
            service.addSong(number, {.name = "s" + std::to_string(number), .audio = "a"});
            links.push_back(service.songPage(number));
        }
        TempFolder folder;
        VelmoraWindow window(folder.path());
        PromptRecorder recorder;
        window.setMessageBox(recorder.function());
        importLines(window, folder, links);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* table = control<QTableWidget>(window, "超级列表框_Monitor");
        const auto inSight = [table](int row) {
            return table->viewport()->rect().intersects(table->visualRect(table->model()->index(row, 0)));
        };
        QVERIFY(!inSight(59));
        control<QPushButton>(window, "按钮_Download")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window.downloadRun().inProgress.load(), 30000);
        QVERIFY(inSight(59));

        window.taskList().clearRows();
        importLines(window, folder, links);
        control<QPushButton>(window, "按钮_Download")->click();
        // The run has begun; its first cell write waits for this thread.
        QVERIFY(window.downloadRun().inProgress.load());
        table->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
        QTRY_VERIFY_WITH_TIMEOUT(!window.downloadRun().inProgress.load(), 30000);
        QCOMPARE(table->verticalScrollBar()->value(), 0);
        QVERIFY(!inSight(59));
    }

    // A second completion prompt while the first is still open is not shown beside it.
    void completionPromptsDoNotStack() {
        TempFolder folder;
        VelmoraWindow window(folder.path());
        std::mutex mutex;
        std::condition_variable answered;
        bool release = false;
        std::atomic<int> shown{0};
        std::atomic<int> finished{0};
        window.setMessageBox([&](const Text&, const Text&, const Text&, int, int, int) {
            ++shown;
            std::unique_lock lock(mutex);
            answered.wait(lock, [&release] { return release; });
            ++finished;
            return 0;
        });
        // An empty list: each Download goes straight to its completion prompt.
        control<QPushButton>(window, "按钮_Download")->click();
        QTRY_COMPARE(shown.load(), 1);
        QTRY_VERIFY(!window.downloadRun().inProgress.load());
        control<QPushButton>(window, "按钮_Download")->click();
        QTRY_VERIFY(!window.downloadRun().inProgress.load());
        QTest::qWait(100);
        QCOMPARE(shown.load(), 1);
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        answered.notify_all();
        QTRY_COMPARE(finished.load(), 1);
        // The dispatcher's thread still leaves the prompt behind it before the window goes.
        QTest::qWait(100);
    }

  private:
    void importLines(VelmoraWindow& window, const TempFolder& folder, const std::vector<std::string>& links) {
        std::string file;
        for (const std::string& link : links)
            file += link + "\r\n";
        folder.write("links.txt", file);
        window.setFileChooser(
            [&folder](QFileDialog&) { return QString::fromStdString(folder.file("links.txt")); });
        control<QPushButton>(window, "按钮_Import")->click();
        window.downloadRun().services.pauseLength = [](int ms) {
            return std::chrono::nanoseconds(std::chrono::milliseconds(ms / 100));
        };
    }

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
