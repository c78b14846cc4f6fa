#include "common/failure_text.h"
#include "common/shell_open.h"
#include "common/sites.h"
#include "fixtures/temp_folder.h"
#include "gui/desktop_notification.h"
#include "gui/desktop_open.h"
#include "gui/network_settings.h"
#include "gui/qt_text.h"
#include "gui/text_fit.h"
#include "gui/window_settings.h"
#include "net/http_transport.h"
#include "notice/remote_notice.h"
#include "text/codepages.h"
#include "velmora/engine/audio_check.h"
#include "velmora/engine/run_limits.h"
#include "velmora/engine/velmora_texts.h"
#include "velmora/fake_music_service.h"
#include "velmora/window/task_cell_delegate.h"
#include "velmora/window/task_table_model.h"
#include "velmora/window/velmora_window.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCompleter>
#include <QCursor>
#include <QDir>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolTip>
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
    int icon, buttons, defaultButton;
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

// The table as the view sees it now: what the task model holds, taken in at once.
QAbstractItemModel* refreshed(QTableView* table) {
    if (auto* view = qobject_cast<TaskViewModel*>(table->model()))
        view->table()->refresh();
    return table->model();
}

QStringList tableColumn(QTableView* table, int column) {
    QAbstractItemModel* model = refreshed(table);
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, column).data().toString();
    return texts;
}

int tableRows(QTableView* table) {
    return refreshed(table)->rowCount();
}

QVariant cellData(QTableView* table, int row, int column, int role) {
    return refreshed(table)->index(row, column).data(role);
}

// The run is over as the window sees it: the engine idle and the window told so.
bool idle(VelmoraWindow& window) {
    return !window.engine().running() && !window.importing() &&
           window.findChild<QPushButton*>(QStringLiteral("按钮_Download"))->isEnabled();
}

// Bytes of the first row's audio have arrived (a partial file now holds some).
bool firstBytesArrived(VelmoraWindow& window) {
    const auto transfer = window.tasks().transfer(0);
    return transfer && transfer->received > 0;
}

// Replaces the window's rows with the links, as an import would.
void setRows(VelmoraWindow& window, const std::vector<Text>& links) {
    std::vector<LinkLine> lines;
    for (std::size_t k = 0; k < links.size(); ++k)
        lines.push_back({static_cast<int>(k + 1), links[k]});
    window.tasks().replaceRows(std::move(lines));
}

// Drops the files as a file manager does, offering a copy or a move; what the drop was taken as.
Qt::DropAction sendDrop(QWidget* target, const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(QPoint(10, 10), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(10, 10), offered, &data, Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(Qt::MoveAction);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

// The thread count box's text field (the box is a spin box).
QLineEdit* threadText(QWidget& window) {
    return window.findChild<QAbstractSpinBox*>(QString::fromUtf8("编辑框_线程"))->findChild<QLineEdit*>();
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
        // The user's own settings are neither read nor written.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(config.path()));
    }
    // The opening place and size at a large scale on a small screen (QT_SCALE_FACTOR=2 on 1280x900
    // leaves 640x450): the window, title bar included, stays on the screen.
    void openingGeometryFitsTheScreen() {
        const QRect room(0, 0, 640, 450);
        const struct {
            QSize wanted, least;
            QRect opened;
        } cases[] = {
            {{459, 530}, {459, 300}, {50, 0, 459, 420}},  // shorter, moved up to the top of the screen
            {{431, 300}, {431, 300}, {50, 50, 431, 300}}, // fits as it is
            {{700, 530}, {600, 500}, {0, 0, 640, 500}},   // never below what the contents need
        };
        for (const auto& c : cases)
            QCOMPARE(openingGeometry(c.wanted, c.least, QPoint(50, 50), room, 30), c.opened);
    }

    void init() {
        setDesktopCanOpen([] { return true; });
        // Each test starts as a first start does.
        QSettings(QSettings::IniFormat, QSettings::UserScope, u("Velmora"), u("Velmora")).clear();
        FakeMusicService::instance().reset();
        setShellOpener([this](const Text& target) {
            std::lock_guard lock(openedMutex);
            opened.push_back(target);
        });
        std::lock_guard lock(openedMutex);
        opened.clear();
    }
    void cleanup() {
        setShellOpener(nullptr);
        setDesktopCanOpen(nullptr);
        // The window sets the process's proxy and limit; the next test starts without either.
        net::setHttpProxy({});
        net::setHttpRateLimit(0);
    }

    void controlsKeepTheFormsArrangement() {
        TempFolder folder;
        VelmoraWindow window(folder.path());
        // About the form's size, where the form put it; on a screen too small for that (the larger
        // scales), inside the screen as far as the contents allow.
        // Its width also holds the transfer's columns, so a run reads without scrolling.
        const QRect room = window.screen()->availableGeometry();
        auto* list = control<QTableView>(window, "超级列表框_Monitor");
        int transferColumns = 0;
        for (int column = kSizeColumn; column < kTableColumnCount; ++column)
            transferColumns += list->columnWidth(column);
        const int wanted = std::max(431, window.minimumSizeHint().width() + transferColumns);
        // Seven-digit IDs (a million-line list) read whole.
        QVERIFY(list->columnWidth(0) > list->fontMetrics().horizontalAdvance(QStringLiteral("8888888")));
        if (room.height() >= 600 + 80 && room.width() >= wanted + 50) {
            QCOMPARE(window.pos(), QPoint(50, 50));
            QCOMPARE(window.width(), wanted);
            QVERIFY(window.height() >= 530 && window.height() < 530 + 80);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QTRY_VERIFY(list->horizontalHeader()->length() <= list->viewport()->width());
        } else {
            QVERIFY(room.contains(window.pos()));
            QVERIFY(window.height() < room.height() || window.height() == window.minimumSizeHint().height());
        }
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
            {"按钮_Stop", "分组框2", "Stop|停止"},
            {"标签1", "分组框2", "线程数:"},
            {"编辑框_线程", "分组框2", "4"},
            {"选择框_str歌词", "分组框2", "保存文本歌词"},
            {"选择框_下载歌词", "分组框2", "下载歌词"},
            {"编辑框_代理", "网络设置", ""},
            {"标签_限速", "网络设置", "限速:"},
            {"编辑框_限速", "网络设置", nullptr},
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
            else if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget))
                text = spin->text();
            else if (auto* edit = qobject_cast<QLineEdit*>(widget))
                text = edit->text();
            QCOMPARE(text, u(c.text));
        }
        QVERIFY2(!window.windowIcon().pixmap(32, 32).isNull(), "the window shows its own icon");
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
        QVERIFY(left("按钮_Import") < left("按钮_Stop"));
        QVERIFY(left("按钮_Stop") < left("标签1"));
        QVERIFY(left("标签1") < left("编辑框_线程"));
        QVERIFY(left("编辑框_线程") < left("编辑框_重试"));
        QVERIFY(left("编辑框_重试") < left("选择框_str歌词"));
        QCOMPARE(left("选择框_str歌词"), left("选择框_下载歌词"));
        QVERIFY(top("选择框_str歌词") < top("选择框_下载歌词"));

        auto* table = control<QTableView>(window, "超级列表框_Monitor");
        const struct {
            const char* title;
            int width;
            Qt::Alignment alignment;
        } columns[] = {{"ID", 30, Qt::AlignLeft},          {"Link", 100, Qt::AlignLeft},
                       {"SongName", 80, Qt::AlignHCenter}, {"ArtistName", 80, Qt::AlignHCenter},
                       {"State", 120, Qt::AlignHCenter},   {"大小", 70, Qt::AlignRight},
                       {"速度", 80, Qt::AlignRight},       {"剩余时间", 70, Qt::AlignRight}};
        QCOMPARE(table->model()->columnCount(), 8);
        for (int column = 0; column < 8; ++column) {
            QCOMPARE(table->model()->headerData(column, Qt::Horizontal).toString(), u(columns[column].title));
            // The opening width, or more where the title needs it.
            QVERIFY(table->columnWidth(column) >= columns[column].width);
        }
        QVERIFY(table->showGrid());
        QVERIFY(table->horizontalHeader()->isVisibleTo(&window));
        // A header click sorts, but the list opens in its own order.
        QVERIFY(table->horizontalHeader()->sectionsClickable());
        QCOMPARE(table->horizontalHeader()->sortIndicatorSection(), -1);
        QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(table->selectionMode(), QAbstractItemView::ExtendedSelection);

        // Cells keep their column's alignment.
        setRows(window, {"http://x/song/1"});
        for (int column = 0; column < 8; ++column)
            QCOMPARE(cellData(table, 0, column, Qt::TextAlignmentRole).value<Qt::Alignment>() &
                         Qt::AlignHorizontal_Mask,
                     columns[column].alignment);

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
        auto* table = control<QTableView>(window, "超级列表框_Monitor");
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
        setRows(window, {"a", "b"});
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto* table = control<QTableView>(window, "超级列表框_Monitor");
        table->setFocus();
        table->setCurrentIndex(refreshed(table)->index(0, 0));
        QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(table->currentIndex().row(), 1);
        QStringList order;
        for (int i = 0; i < 10; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(order, QStringList({u("按钮_Download"), u("按钮_Import"), u("编辑框_线程"), u("编辑框_重试"),
                                     u("选择框_str歌词"), u("选择框_下载歌词"), u("复选框_Tags"),
                                     u("编辑框_代理"), u("编辑框_限速"), u("超级列表框_Monitor")}));
    }

    // The proxy and the limit are the transport's as soon as they are set, saved where Krastel reads the
    // proxy, and back in the next window; an emptied proxy box leaves the proxy to the environment.
    void networkSettingsHoldAtOnceAndAreRemembered() {
        TempFolder folder;
        {
            VelmoraWindow window(folder.path());
            auto* proxy = control<QLineEdit>(window, "编辑框_代理");
            auto* limit = control<QSpinBox>(window, "编辑框_限速");
            QVERIFY(!proxy->placeholderText().isEmpty() && !proxy->toolTip().isEmpty());
            QVERIFY(!limit->toolTip().isEmpty());
            QCOMPARE(net::httpProxy().source, net::HttpProxy::Source::Environment);
            QCOMPARE(limit->value(), 0);
            QCOMPARE(net::httpRateLimit(), 0);
            proxy->setText(u(" 127.0.0.1:3128 "));
            emit proxy->editingFinished();
            QCOMPARE(net::httpProxy().source, net::HttpProxy::Source::Given);
            QCOMPARE(net::httpProxy().address, std::string("127.0.0.1:3128"));
            limit->setValue(500);
            QCOMPARE(net::httpRateLimit(), 500LL * 1024);
        }
        QCOMPARE(savedProxy(), u("127.0.0.1:3128"));
        net::setHttpProxy({});
        net::setHttpRateLimit(0);
        VelmoraWindow again(folder.path());
        auto* proxy = control<QLineEdit>(again, "编辑框_代理");
        QCOMPARE(proxy->text(), u("127.0.0.1:3128"));
        QCOMPARE(net::httpProxy().address, std::string("127.0.0.1:3128"));
        QCOMPARE(control<QSpinBox>(again, "编辑框_限速")->value(), 500);
        QCOMPARE(net::httpRateLimit(), 500LL * 1024);
        proxy->clear();
        emit proxy->editingFinished();
        QCOMPARE(net::httpProxy().source, net::HttpProxy::Source::Environment);
        QCOMPARE(savedProxy(), QString());
    }

    void openDialogStartsInTheProgramFolderAndRemembersTheLast() {
        TempFolder folder;
        TempFolder other;
        other.write("links.txt", "http://a\r\n");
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
        QTRY_VERIFY(!window.importing());
        answer.clear();
        import->click();
        QTRY_VERIFY(!window.importing());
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
        auto* table = control<QTableView>(window, "超级列表框_Monitor");
        setRows(window, {Text(2000000, 'L')});
        Text name;
        for (int i = 0; i < 1000000; ++i)
            name += "\xd6\xd0";
        window.tasks().setNames(0, name, Text());
        QCOMPARE(window.tasks().cell(0, Column::SongName), name);
        refreshed(table);
        QStyleOptionViewItem option;
        option.initFrom(table->viewport());
        for (int column : {1, 2}) {
            const QSize hint = table->itemDelegate()->sizeHint(option, table->model()->index(0, column));
            QVERIFY2(hint.width() < 100000, qPrintable(QString::number(hint.width())));
            // Its tool tip, shown on a hover, holds the same beginning.
            const QString tip = cellData(table, 0, column, Qt::ToolTipRole).toString();
            QVERIFY2(tip.size() <= 1024, qPrintable(QString::number(tip.size())));
        }
    }

    void threadCountBoxTakesOnlyNumbers() {
        TempFolder folder;
        VelmoraWindow window(folder.path());
        auto* box = threadText(window);
        box->clear();
        QTest::keyClicks(box, QStringLiteral("a1b-x2"));
        QCOMPARE(box->text(), QStringLiteral("1-2"));
        QTest::keyClick(box, Qt::Key_Backspace);
        QCOMPARE(box->text(), QStringLiteral("1-"));

        const struct {
            const char* typed;
            const char* shown;
        } cases[] = {{"007", "7"}, {"0", ""}, {"99999999999", "64"}, {"-99999999999", "-2147483648"},
                     {"1-", "1"},  {"-", ""}, {"12", "12"}};
        for (const auto& c : cases) {
            box->setText(QLatin1String(c.typed));
            focusOut(box->parentWidget());
            QCOMPARE(box->text(), QLatin1String(c.shown));
        }
        QCOMPARE(window.engine().options().threadCount.load(), 12);
    }

    // The boxes keep the command line's bounds, from the run's defaults: a thread count below the
    // fewest is refused at Download and one above the most is held to it; the retry box goes no
    // further either way.
    void threadAndRetryBoxesKeepTheRunsBounds() {
        TempFolder folder;
        VelmoraWindow window(folder.path());
        PromptRecorder recorder;
        window.setMessageBox(recorder.function());
        importLines(window, folder, {"http://music.invalid/song/1"});
        auto* threads = threadText(window);
        auto* retries = control<QSpinBox>(window, "编辑框_重试");
        QCOMPARE(threads->text(), QString::number(kThreadLimit.byDefault));
        QCOMPARE(retries->value(), kRetryLimit.byDefault);
        QCOMPARE(retries->minimum(), kRetryLimit.fewest);
        QCOMPARE(retries->maximum(), kRetryLimit.most);

        const struct {
            int typed;
            int held; // what the engine is given
            bool refused;
        } cases[] = {
            {kThreadLimit.fewest - 1, kThreadLimit.fewest - 1, true},
            {kThreadLimit.fewest, kThreadLimit.fewest, false},
            {kThreadLimit.most, kThreadLimit.most, false},
            {kThreadLimit.most + 1, kThreadLimit.most, false},
        };
        for (const auto& c : cases) {
            threads->clear();
            QTest::keyClicks(threads, QString::number(c.typed));
            focusOut(threads->parentWidget());
            QCOMPARE(window.engine().options().threadCount.load(), c.held);
            QCOMPARE(threads->text(), c.held == 0 ? QString() : QString::number(c.held));
            if (!c.refused)
                continue;
            control<QPushButton>(window, "按钮_Download")->click();
            QVERIFY(!window.engine().running());
            QCOMPARE(recorder.prompts.size(), 1u);
            QCOMPARE(recorder.prompts.back().heading, gbk("线程数至少为 1"));
            recorder.prompts.clear();
        }
        QVERIFY(recorder.prompts.empty());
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
        QVERIFY(window.engine().options().saveTextLyrics.load() &&
                !window.engine().options().downloadLyrics.load());
        saveText->click();
        QVERIFY(!saveText->isChecked() && !download->isChecked());
        saveText->click();
        QVERIFY(saveText->isChecked() && download->isChecked());
    }

    void importReadsTheChosenOrLastConfirmedFile() {
        TempFolder folder;
        VelmoraWindow window(folder.path());
        auto* table = control<QTableView>(window, "超级列表框_Monitor");
        auto* import = control<QPushButton>(window, "按钮_Import");
        QString answer;
        QString seenFilter;
        QString seenName;
        window.setFileChooser([&](QFileDialog& dialog) {
            seenFilter = dialog.nameFilters().value(0);
            seenName = dialog.objectName();
            return answer;
        });
        setRows(window, {"old"});

        import->click(); // cancelled before any confirmed choice
        QCOMPARE(tableRows(table), 0);
        QCOMPARE(seenFilter, u("文本文件 (*.txt)"));
        QCOMPARE(seenName, u("通用对话框1"));

        folder.write("links.txt", "h://a\r\n\r\nh://b\r\n");
        answer = QString::fromStdString(folder.file("links.txt"));
        import->click();
        // Read off the window's thread: the buttons wait meanwhile, the rows come in after.
        QVERIFY(window.importing() && !import->isEnabled());
        QTRY_VERIFY(!window.importing());
        QVERIFY(import->isEnabled());
        QCOMPARE(tableColumn(table, 0), QStringList({u("1"), u("3")})); // a blank line is no song
        QCOMPARE(tableColumn(table, 1), QStringList({u("h://a"), u("h://b")}));
        QCOMPARE(tableColumn(table, 4), QStringList({QString(), QString()}));

        // A cancel reads the earlier file again, as it is now.
        folder.write("links.txt", "h://\xd6\xd0\r\n");
        answer.clear();
        import->click();
        QTRY_VERIFY(!window.importing());
        QCOMPARE(tableColumn(table, 1), QStringList({u("h://中")}));

        // A file without any address is refused with its reason, and the list stays as it was.
        PromptRecorder recorder;
        window.setMessageBox(recorder.function());
        folder.write("empty.txt", "");
        answer = QString::fromStdString(folder.file("empty.txt"));
        import->click();
        QTRY_VERIFY(!window.importing());
        QCOMPARE(tableColumn(table, 1), QStringList({u("h://中")}));
        QCOMPARE(recorder.prompts.size(), std::size_t{1});
    }

    // A path typed in the file dialog may leave its completion list open: it closes with the dialog,
    // and the keyboard is back in the task list.
    void aTypedImportLeavesNoCompletionListOpen() {
        TempFolder folder;
        folder.write("links.txt", "h://x\r\n");
        VelmoraWindow window(folder.path());
        PromptRecorder recorder;
        window.setMessageBox(recorder.function());
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QPointer<QWidget> popup;
        window.setFileChooser([&](QFileDialog& dialog) {
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            dialog.show();
            auto* completer = dialog.findChild<QCompleter*>();
            if (completer) {
                popup = completer->popup();
                popup->show();
            }
            dialog.hide();
            return QString::fromStdString(folder.file("links.txt"));
        });
        control<QPushButton>(window, "按钮_Import")->click();
        QVERIFY(popup);
        QVERIFY(!popup->isVisible());
        QTRY_VERIFY(!window.importing());
        QTRY_COMPARE(window.focusWidget(), control<QTableView>(window, "超级列表框_Monitor"));
    }

    void droppedFilesAreImported() {
        TempFolder folder;
        VelmoraWindow window(folder.path());
        PromptRecorder recorder;
        window.setMessageBox(recorder.function());
        window.setNoticeReader([] { return RemoteNotice{}; });
        auto* table = control<QTableView>(window, "超级列表框_Monitor");
        folder.write("one.txt", "h://x\r\nh://y\r\n");
        folder.write("two.txt", "h://z\r\n");
        folder.write("picture.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));

        sendDrop(table->viewport(), {QString::fromStdString(folder.file("one.txt"))});
        QTest::qWait(50);
        QCOMPARE(tableRows(table), 0); // not registered before start-up

        window.runStartup();
        recorder.prompts.clear();
        // Taken as a copy: a move would let the file manager delete the user's link file.
        QCOMPARE(sendDrop(table->viewport(), {QString::fromStdString(folder.file("one.txt"))}),
                 Qt::CopyAction);
        QTRY_VERIFY(!window.importing());
        QVERIFY(fs::exists(folder.file("one.txt")));
        QCOMPARE(tableColumn(table, 1), QStringList({u("h://x"), u("h://y")}));
        // Two files at once, or a file that is no link file: refused with the reason, the list stays.
        sendDrop(table->viewport(), {QString::fromStdString(folder.file("one.txt")),
                                     QString::fromStdString(folder.file("two.txt"))});
        QTRY_VERIFY(!window.importing());
        sendDrop(table->viewport(), {QString::fromStdString(folder.file("picture.png"))});
        QTRY_VERIFY(!window.importing());
        QTRY_COMPARE(recorder.prompts.size(), 2u);
        for (const Prompt& refusal : recorder.prompts) {
            QCOMPARE(refusal.heading, gbk("链接文件没有导入"));
            QCOMPARE(refusal.icon, 3); // the error icon
        }
        QVERIFY(recorder.prompts[1].body.find(gbk("零字节")) != Text::npos);
        QCOMPARE(tableColumn(table, 1), QStringList({u("h://x"), u("h://y")}));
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
                QCOMPARE((std::vector<int>{update.icon, update.buttons, update.defaultButton}),
                         (std::vector<int>{2, 1, 0}));
            }
            const Prompt& disclaimer = recorder.prompts.back();
            QCOMPARE(disclaimer.title, gbk("温馨提示！"));
            QCOMPARE(disclaimer.heading, gbk("本软件仅为学习讨论，不可进行商业用途，与作者无关"));
            QCOMPARE(disclaimer.body, c.yes ? siteHint : plainHint);
            QCOMPARE((std::vector<int>{disclaimer.icon, disclaimer.buttons, disclaimer.defaultButton}),
                     (std::vector<int>{0, 0, 1}));
            QCOMPARE(window.windowTitle(),
                     c.yes ? u("Velmora V1.0 By:Quennel Blog:~") + toQString(site.blogHost)
                           : u("Velmora V1.0 By:Quennel"));
            QCOMPARE(control<QWidget>(window, "状态条2")->isVisibleTo(&window), c.yes);
            QCOMPARE(window.engine().information(), c.notice.information);
            QCOMPARE(closed.count(), c.closes ? 1 : 0);
            QCOMPARE(openedTargets(), c.opened);
            QVERIFY(fs::is_directory(folder.file("Music")));
        }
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

        window.setPauseLength(
            [](int ms) { return std::chrono::nanoseconds(std::chrono::milliseconds(ms / 100)); });
        window.setFileChooser(
            [&folder](QFileDialog&) { return QString::fromStdString(folder.file("links.txt")); });
        control<QPushButton>(window, "按钮_Import")->click();
        QTRY_VERIFY(!window.importing());
        control<QCheckBox>(window, "选择框_str歌词")->click();
        threadText(window)->setText(QStringLiteral("2"));
        control<QPushButton>(window, "按钮_Download")->click();

        // The prompt waits on the window's thread with events going on: it is answered from a timer,
        // which notes what the prompt and the list showed at that moment.
        auto* table = control<QTableView>(window, "超级列表框_Monitor");
        QString title, heading, body;
        QStringList states, names;
        QTimer completion;
        connect(&completion, &QTimer::timeout, &completion, [&] {
            if (QDialog* prompt = openPrompt()) {
                title = prompt->windowTitle();
                heading = promptText(prompt, "headingLabel");
                body = promptText(prompt, "bodyLabel");
                states = tableColumn(table, 4);
                names = tableColumn(table, 2);
                completion.stop();
                prompt->findChild<QPushButton*>(QStringLiteral("acceptButton"))->click();
            }
        });
        completion.start(20);
        QTRY_VERIFY_WITH_TIMEOUT(!completion.isActive(), 60000);
        QCOMPARE(title, u("线程处理完毕！"));
        QCOMPARE(heading, u("您好线程处理结束"));
        QVERIFY(body.startsWith(u("更多软件访问")));
        QCOMPARE(states, QStringList({u("下载音乐成功!"), u("下载音乐成功!"), u("下载音乐失败!")}));
        QCOMPARE(names, QStringList({u("晴天"), u("a/b?"), u("gone")}));
        QTRY_COMPARE(openedTargets(), std::vector<Text>{blogAddress()});

        const fs::path music = folder.file("Music");
        QCOMPARE(filesBelow(music), (std::vector<std::string>{"a／b？/a／b？.flac", "a／b？/a／b？歌词.lrc",
                                                              "a／b？/a／b？歌词.txt", "晴天/晴天.flac",
                                                              "晴天/晴天歌词.lrc", "晴天/晴天歌词.txt"}));
        QCOMPARE(readFileBytes(music / "晴天/晴天.flac"), audio1);
        QCOMPARE(readFileBytes(music / "a／b？/a／b？.flac"), audio2);
        QCOMPARE(readFileBytes(music / "晴天/晴天歌词.lrc"), gbk("晴"));
        QCOMPARE(window.engine().runningWorkers(), 0);
        QVERIFY(!window.engine().running());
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
        auto* table = control<QTableView>(window, "超级列表框_Monitor");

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
        QTRY_VERIFY_WITH_TIMEOUT(idle(window), 30000);

        QCOMPARE(tableColumn(table, 4), QStringList({u("下载音乐成功!"), u("下载音乐失败!")}));
        // Once the row is done the bar goes and its tool tip says what the audio's check found (this
        // file is no FLAC stream); the failed row says why.
        QVERIFY(!cellData(table, 0, 4, kReceivedRole).isValid());
        QCOMPARE(cellData(table, 0, 4, Qt::ToolTipRole).toString(),
                 toQString(audioCheckText(AudioCheck::NotFlac)));
        QCOMPARE(cellData(table, 1, 4, Qt::ToolTipRole).toString(),
                 toQString(failureText(statusFailure(404))));
        QTRY_VERIFY2(summary->text().startsWith(u("完成 2/2  失败 1  平均 ")), qPrintable(summary->text()));

        // A new list has not run: the last run's counts would read as its own.
        importLines(window, folder, {service.songPage(21)});
        QVERIFY(!summary->isVisibleTo(&window));
        window.layout()->activate();
        QCOMPARE(download->mapTo(&window, QPoint()), downloadPlace);
        control<QPushButton>(window, "按钮_Download")->click();
        QVERIFY(summary->isVisibleTo(&window));
        QTRY_VERIFY_WITH_TIMEOUT(idle(window), 30000);
        window.setNoticeReader([] { return RemoteNotice{}; });
        window.runStartup(); // the drop target is registered at start-up
        sendDrop(table->viewport(), {QString::fromStdString(folder.file("links.txt"))});
        QTRY_VERIFY(!window.importing());
        QVERIFY(!summary->isVisibleTo(&window));
    }

    // Retry runs only the failed rows; neither menu entry is offered while a run is in progress.
    void retryRunsOnlyTheFailedRows() {
        FakeMusicService& service = FakeMusicService::instance();
        service.addSong(31, {.name = "fine", .audio = "f", .lyrics = "la"});
        service.addSong(32, {.name = "late", .audio = "l", .lyrics = "la", .audioStatus = 503});
        TempFolder folder;
        VelmoraWindow window(folder.path());
        PromptRecorder recorder;
        window.setMessageBox(recorder.function());
        importLines(window, folder, {service.songPage(31), service.songPage(32)});
        auto* table = control<QTableView>(window, "超级列表框_Monitor");

        QAction* retry = nullptr;
        QAction* openMusic = nullptr;
        auto actions = window.taskMenuActions();
        QCOMPARE(actions.size(), 3); // and the filter
        retry = actions[0];
        openMusic = actions[1];
        QCOMPARE(retry->text(), u("继续未完成的歌曲"));
        QCOMPARE(openMusic->text(), u("打开音乐文件夹"));
        QVERIFY(retry->isEnabled()); // nothing has run yet: every row is unfinished

        service.holdAudio(true);
        control<QPushButton>(window, "按钮_Download")->click();
        QVERIFY(window.engine().running());
        QVERIFY(!window.taskMenuActions().contains(retry));
        QVERIFY(!window.taskMenuActions().contains(openMusic));
        service.holdAudio(false);
        QTRY_VERIFY_WITH_TIMEOUT(idle(window), 30000);
        QCOMPARE(tableColumn(table, 4), QStringList({u("下载音乐成功!"), u("下载音乐失败!")}));
        const int audioBefore = service.audioRequests();

        service.addSong(32, {.name = "late", .audio = "now", .lyrics = "la"});
        actions = window.taskMenuActions();
        QVERIFY(actions.contains(retry));
        QVERIFY(retry->isEnabled());
        retry->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(idle(window), 30000);
        QCOMPARE(tableColumn(table, 4), QStringList({u("下载音乐成功!"), u("下载音乐成功!")}));
        QCOMPARE(service.audioRequests(), audioBefore + 1);
        QCOMPARE(cellData(table, 1, 4, Qt::ToolTipRole).toString(),
                 toQString(audioCheckText(AudioCheck::NotFlac)));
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
        auto* table = control<QTableView>(window, "超级列表框_Monitor");

        for (const char* typed : {"0", "", "-3"}) {
            threadText(window)->setText(QLatin1String(typed));
            control<QPushButton>(window, "按钮_Download")->click();
            QVERIFY(!window.engine().running());
            QCOMPARE(recorder.prompts.size(), 1u);
            QCOMPARE(recorder.prompts.back().heading, gbk("线程数至少为 1"));
            recorder.prompts.clear();
        }
        QCOMPARE(tableColumn(table, 4), QStringList({QString()}));

        threadText(window)->setText(QStringLiteral("2"));
        service.holdAudio(true);
        auto* download = control<QPushButton>(window, "按钮_Download");
        auto* import = control<QPushButton>(window, "按钮_Import");
        auto* stop = control<QPushButton>(window, "按钮_Stop");
        QVERIFY(download->isEnabled() && import->isEnabled() && !stop->isEnabled());
        download->click();
        QVERIFY(window.engine().running());
        // During a run only Stop is offered; a drop is refused with a word.
        QVERIFY(!download->isEnabled() && !import->isEnabled() && stop->isEnabled());
        sendDrop(table->viewport(), {QString::fromStdString(folder.file("other.txt"))});
        QCOMPARE(tableColumn(table, 1), QStringList({toQString(service.songPage(41))}));
        service.holdAudio(false);
        QTRY_COMPARE(recorder.prompts.size(), 1u);
        QCOMPARE(recorder.prompts[0].heading, gbk("正在下载，暂不能导入"));
        QTRY_VERIFY_WITH_TIMEOUT(idle(window), 30000);
        QCOMPARE(tableColumn(table, 4), QStringList({u("下载音乐成功!")}));
        QTRY_VERIFY(download->isEnabled() && import->isEnabled() && !stop->isEnabled());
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
        auto* table = control<QTableView>(window, "超级列表框_Monitor");
        const auto inSight = [table](int row) {
            return table->viewport()->rect().intersects(table->visualRect(table->model()->index(row, 0)));
        };
        QVERIFY(!inSight(59));
        control<QPushButton>(window, "按钮_Download")->click();
        QTRY_VERIFY_WITH_TIMEOUT(idle(window), 30000);
        QVERIFY(inSight(59));

        importLines(window, folder, links);
        service.setAudioPause(std::chrono::milliseconds(40));
        control<QPushButton>(window, "按钮_Download")->click();
        QVERIFY(window.engine().running());
        table->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
        QTRY_VERIFY_WITH_TIMEOUT(idle(window), 30000);
        QCOMPARE(table->verticalScrollBar()->value(), 0);
        QVERIFY(!inSight(59));
    }

    // While a song's audio is on the way its State cell carries the bytes for the bar and its tool tip
    // says how far it is; the bar goes once the row ends.
    void aTransferShowsItsProgress() {
        FakeMusicService& service = FakeMusicService::instance();
        const std::string audio(300000, 'a');
        service.addSong(25, {.name = "held", .audio = audio});
        TempFolder folder;
        VelmoraWindow window(folder.path());
        PromptRecorder recorder;
        window.setMessageBox(recorder.function());
        importLines(window, folder, {service.songPage(25)});
        auto* table = control<QTableView>(window, "超级列表框_Monitor");
        service.holdAudio(true); // announces 1,000,000 bytes more than it sends
        control<QPushButton>(window, "按钮_Download")->click();
        QTRY_COMPARE_WITH_TIMEOUT(cellData(table, 0, 4, kReceivedRole).toLongLong(), qlonglong(audio.size()),
                                  30000);
        QCOMPARE(cellData(table, 0, 4, kTotalRole).toLongLong(), qlonglong(audio.size() + 1000000));
        // The pointer resting on the cell brings up its tool tip while the transfer runs, and the tip
        // stays open and follows the transfer.
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QRect cellPlace = table->visualRect(table->model()->index(0, 4));
        QTest::mouseMove(table->viewport(), cellPlace.center() - QPoint(4, 0));
        QTest::mouseMove(table->viewport(), cellPlace.center());
        QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible() && QToolTip::text().startsWith(u("已下载 ")), 5000);
        QToolTip::showText(QCursor::pos(), QStringLiteral("old"), table->viewport(), cellPlace);
        window.tasks().setProgress(0, qlonglong(audio.size()), qlonglong(audio.size() + 1000000));
        QTRY_VERIFY(QToolTip::text().startsWith(u("已下载 ")));
        const QString tip = cellData(table, 0, 4, Qt::ToolTipRole).toString();
        QVERIFY2(tip.startsWith(u("已下载 293.0 KiB / 1.2 MiB (23%)")), qPrintable(tip));
        control<QPushButton>(window, "按钮_Stop")->click();
        QTRY_VERIFY_WITH_TIMEOUT(idle(window), 5000);
        service.holdAudio(false);
        QTRY_VERIFY(!cellData(table, 0, 4, kReceivedRole).isValid());
        QCOMPARE(cellData(table, 0, 4, Qt::ToolTipRole).toString(),
                 toQString(failureText(failureOf(Reason::Stopped))));
    }

    // A second completion prompt while the first is still open is not shown beside it: a retry that
    // ends under the open prompt raises it instead.
    void completionPromptsDoNotStack() {
        FakeMusicService& service = FakeMusicService::instance();
        service.addSong(71, {.name = "gone", .audio = "x", .audioStatus = 404});
        TempFolder folder;
        VelmoraWindow window(folder.path());
        PromptRecorder recorder;
        window.setMessageBox(recorder.function());
        importLines(window, folder, {service.songPage(71)});
        int shown = 0;
        bool retried = false;
        // The prompt waits with events going on (as the Message module does): the retry comes from a
        // timer, and the prompt is answered once the retry has ended and been heard.
        window.setMessageBox([&](const Text& title, const Text&, const Text&, int, int, int) {
            if (title != velmora_text::completionTitle())
                return 0;
            if (++shown == 1) {
                QTimer::singleShot(0, &window, [&] {
                    window.findChild<QAction*>(QStringLiteral("retryFailedAction"))->trigger();
                    retried = true;
                });
            }
            QEventLoop wait;
            QTimer poll;
            int idleTicks = 0;
            connect(&poll, &QTimer::timeout, &wait, [&] {
                if (retried && !window.engine().running() && ++idleTicks > 20)
                    wait.quit();
            });
            poll.start(10);
            wait.exec();
            return 0;
        });
        control<QPushButton>(window, "按钮_Download")->click();
        QTRY_VERIFY_WITH_TIMEOUT(retried && !window.engine().running(), 30000);
        QTest::qWait(400);
        QCOMPARE(shown, 1);
    }

    // Download on a list whose every row has ended fetches nothing: the last counts stay, a notice
    // says so and points to the retry of the unfinished rows; no completion prompt. A retry of one
    // failed row counts, once over, every row of the list still failed.
    void downloadOnAFinishedListAndARetrysCounts() {
        FakeMusicService& service = FakeMusicService::instance();
        service.addSong(72, {.name = "one", .audio = "fLaC-72"});
        service.addSong(73, {.name = "gone", .audio = "x", .audioStatus = 404});
        TempFolder folder;
        VelmoraWindow window(folder.path());
        PromptRecorder recorder;
        window.setMessageBox(recorder.function());
        importLines(window, folder, {service.songPage(72), service.songPage(73), service.songPage(73)});
        threadText(window)->setText(QStringLiteral("1"));
        control<QPushButton>(window, "按钮_Download")->click();
        QTRY_VERIFY_WITH_TIMEOUT(idle(window) && !recorder.prompts.empty(), 30000);
        auto* summary = control<QLabel>(window, "runSummary");
        QTRY_VERIFY(summary->text().startsWith(u("完成 3/3  失败 2")));
        const QString counts = summary->text();
        const int requests = service.audioRequests();
        recorder.prompts.clear();

        control<QPushButton>(window, "按钮_Download")->click();
        QTest::qWait(200);
        QVERIFY(!window.engine().running());
        QCOMPARE(service.audioRequests(), requests);
        QCOMPARE(summary->text(), counts);
        QVERIFY(!summary->isHidden());
        QCOMPARE(recorder.prompts.size(), 1u);
        QCOMPARE(recorder.prompts[0].heading, velmora_text::allEndedHeading());
        QVERIFY(toQString(recorder.prompts[0].body).contains(u("2首没有完成")));
        QVERIFY(toQString(recorder.prompts[0].body).contains(u("继续未完成的歌曲")));
        recorder.prompts.clear();

        // One of the two failed rows again: it fails again, and so does the other still.
        auto* table = control<QTableView>(window, "超级列表框_Monitor");
        table->selectRow(1);
        window.findChild<QAction*>(QStringLiteral("retrySelectedAction"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(idle(window) && !recorder.prompts.empty(), 30000);
        QTRY_VERIFY(summary->text().startsWith(u("完成 1/1  失败 2")));
    }

    // Stop ends the run: running rows say 已停止, unstarted rows stay, no completion prompt, and the
    // summary says the run was stopped; continuing takes up the rest.
    void stopEndsTheRunWithoutAPrompt() {
        FakeMusicService& service = FakeMusicService::instance();
        service.addSong(61, {.name = "held", .audio = std::string(50000, 'h')});
        TempFolder folder;
        VelmoraWindow window(folder.path());
        PromptRecorder recorder;
        window.setMessageBox(recorder.function());
        importLines(window, folder, {service.songPage(61), service.songPage(61)});
        threadText(window)->setText(QStringLiteral("1"));
        service.holdAudio(true);
        control<QPushButton>(window, "按钮_Download")->click();
        QTRY_VERIFY_WITH_TIMEOUT(window.tasks().state(0) == RowState::Downloading, 30000);
        control<QPushButton>(window, "按钮_Stop")->click();
        QTRY_VERIFY_WITH_TIMEOUT(idle(window), 5000);
        service.holdAudio(false);
        auto* table = control<QTableView>(window, "超级列表框_Monitor");
        QTRY_COMPARE(tableColumn(table, 4), QStringList({u("已停止"), QString()}));
        QTRY_VERIFY(control<QLabel>(window, "runSummary")->text().startsWith(u("已停止 ")));
        QTest::qWait(50);
        QVERIFY(recorder.prompts.empty());
        QVERIFY(control<QPushButton>(window, "按钮_Download")->isEnabled());
        QVERIFY(!control<QPushButton>(window, "按钮_Stop")->isEnabled());

        window.taskMenuActions().value(0)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(idle(window), 30000);
        QTRY_COMPARE(tableColumn(table, 4), QStringList({u("下载音乐成功!"), u("下载音乐成功!")}));
        QTRY_COMPARE(recorder.prompts.size(), 1u);
        QCOMPARE(recorder.prompts[0].title, gbk("线程处理完毕！"));
    }

    // Closing during a run asks first: 否 keeps the window and the run, 是 stops the run and closes.
    void closingDuringARunAsksFirst() {
        FakeMusicService& service = FakeMusicService::instance();
        service.addSong(71, {.name = "held", .audio = std::string(50000, 'h')});
        TempFolder folder;
        VelmoraWindow window(folder.path());
        PromptRecorder recorder;
        recorder.answers = {6, 5};
        window.setMessageBox(recorder.function());
        importLines(window, folder, {service.songPage(71)});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy closed(&window, &VelmoraWindow::closed);
        service.holdAudio(true);
        control<QPushButton>(window, "按钮_Download")->click();
        QTRY_VERIFY_WITH_TIMEOUT(firstBytesArrived(window), 30000);

        QVERIFY(!window.close());
        QCOMPARE(recorder.prompts.size(), 1u);
        QCOMPARE(recorder.prompts[0].heading, gbk("正在下载，要停止并退出吗？"));
        QCOMPARE((std::vector<int>{recorder.prompts[0].icon, recorder.prompts[0].buttons,
                                   recorder.prompts[0].defaultButton}),
                 (std::vector<int>{2, 1, 0}));
        QVERIFY(window.isVisible() && window.engine().running());
        QCOMPARE(closed.count(), 0);

        const auto asked = std::chrono::steady_clock::now();
        QVERIFY(window.close());
        QVERIFY(std::chrono::steady_clock::now() - asked < std::chrono::seconds(2));
        service.holdAudio(false);
        QCOMPARE(closed.count(), 1);
        QVERIFY(!window.engine().running());
        QCOMPARE(window.tasks().state(0), RowState::Stopped);
        QVERIFY(fs::exists(folder.file("Music/held/held.flac.part")));
        QTest::qWait(50);
        QCOMPARE(recorder.prompts.size(), 2u); // and no completion prompt
    }

    // 否 keeps the window also when the run ended while the question waited: the user chose to stay,
    // the run's end is told as any other's, and the next close asks nothing.
    void refusingTheCloseKeepsTheWindowWhenTheRunEndedMeanwhile() {
        FakeMusicService& service = FakeMusicService::instance();
        service.addSong(72, {.name = "late", .audio = std::string(5000, 'l')});
        service.setAudioPause(std::chrono::milliseconds(300)); // the run is under way when it is closed
        TempFolder folder;
        VelmoraWindow window(folder.path());
        std::vector<Text> headings;
        window.setMessageBox([&](const Text&, const Text& heading, const Text&, int, int, int) {
            headings.push_back(heading);
            if (heading != gbk("正在下载，要停止并退出吗？"))
                return 0;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (window.engine().running() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return 6; // 否
        });
        importLines(window, folder, {service.songPage(72)});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy closed(&window, &VelmoraWindow::closed);
        control<QPushButton>(window, "按钮_Download")->click();
        QVERIFY(window.engine().running());

        QVERIFY(!window.close());
        QCOMPARE(headings, std::vector<Text>{gbk("正在下载，要停止并退出吗？")});
        QVERIFY(!window.engine().running());
        QCOMPARE(window.tasks().state(0), RowState::Succeeded);
        QVERIFY(window.isVisible());
        QCOMPARE(closed.count(), 0);
        QTRY_COMPARE(headings.size(), 2u);
        QCOMPARE(headings[1], gbk("您好线程处理结束"));

        QVERIFY(window.close());
        QCOMPARE(closed.count(), 1);
        QCOMPARE(headings.size(), 2u);
    }

    // A header click sorts what the view shows (IDs as numbers); the task list keeps its order. The
    // filter shows the failed rows only, and they carry the error sign.
    void sortingAndTheFailedFilterChangeOnlyTheView() {
        TempFolder folder;
        VelmoraWindow window(folder.path());
        std::vector<Text> links;
        for (const char* link : {"k", "c", "a", "x", "b", "e", "f", "g", "h", "i", "j", "d"})
            links.push_back(link);
        setRows(window, links);
        window.tasks().setState(2, RowState::Failed);
        window.tasks().setFailure(2, statusFailure(404));
        window.tasks().setState(11, RowState::ParseFailed);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* table = control<QTableView>(window, "超级列表框_Monitor");
        QCOMPARE(tableColumn(table, 1).first(), u("k"));

        QHeaderView* header = table->horizontalHeader();
        auto clickHeader = [header](int section) {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(section) + 4, header->height() / 2));
        };
        clickHeader(1);
        QCOMPARE(tableColumn(table, 1).mid(0, 3), QStringList({u("a"), u("b"), u("c")}));
        QCOMPARE(tableColumn(table, 0).first(), u("3")); // the row keeps its ID
        QCOMPARE(window.tasks().cell(0, Column::Link), Text("k"));
        clickHeader(0);
        clickHeader(0); // descending: 12 before 9
        QCOMPARE(tableColumn(table, 0).mid(0, 4), QStringList({u("12"), u("11"), u("10"), u("9")}));

        // The selection names the task list's rows, whatever the view's order.
        table->selectRow(0);
        QCOMPARE(window.selectedRows(), std::vector<int>{11});

        window.showFailedOnly(true);
        QCOMPARE(tableColumn(table, 1), QStringList({u("d"), u("a")}));
        for (int row = 0; row < 2; ++row)
            QVERIFY(!cellData(table, row, 4, Qt::DecorationRole).value<QIcon>().isNull());
        QVERIFY(cellData(table, 0, 4, Qt::AccessibleDescriptionRole).toString().size() > 0);
        QCOMPARE(cellData(table, 1, 4, Qt::AccessibleDescriptionRole).toString(),
                 toQString(failureText(statusFailure(404))));
        // A row that fails later joins the filtered view.
        window.tasks().setState(0, RowState::Failed);
        QCOMPARE(tableRows(table), 3);
        window.showFailedOnly(false);
        QCOMPARE(tableRows(table), 12);
        QCOMPARE(cellData(table, 2, 0, Qt::DisplayRole).toString(), u("10"));
        QVERIFY(cellData(table, 2, 4, Qt::DecorationRole).isNull());
    }

    // The selection's links are copied, its rows removed (the others keep ID, names and State), its
    // song's folder opened; Shift+F10 opens the menu; nothing is removed during a run.
    void rowActionsActOnTheSelection() {
        FakeMusicService& service = FakeMusicService::instance();
        service.addSong(51, {.name = "held", .audio = "h"});
        TempFolder folder;
        VelmoraWindow window(folder.path());
        PromptRecorder recorder;
        window.setMessageBox(recorder.function());
        setRows(window, {"a", "b", "c", "d"});
        window.tasks().setNames(2, gbk("歌"), gbk("人"));
        window.tasks().setState(2, RowState::Failed);
        window.tasks().setFailure(2, failureOf(Reason::TimedOut));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* table = control<QTableView>(window, "超级列表框_Monitor");
        refreshed(table);
        auto select = [table](std::initializer_list<int> rows) {
            table->clearSelection();
            for (const int row : rows)
                table->selectionModel()->select(table->model()->index(row, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        };
        auto action = [&window](const char* name) {
            for (QAction* offered : window.taskMenuActions())
                if (offered->objectName() == QLatin1String(name))
                    return offered;
            return static_cast<QAction*>(nullptr);
        };

        // The menu opened with nothing selected, then rows chosen: Ctrl+C copies their links, not the
        // current cell.
        table->clearSelection();
        (void)window.taskMenuActions();
        select({1, 3});
        table->selectionModel()->setCurrentIndex(table->model()->index(2, 2), QItemSelectionModel::NoUpdate);
        QGuiApplication::clipboard()->clear();
        table->setFocus();
        QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), u("b\nd"));
        QGuiApplication::clipboard()->clear();
        QVERIFY(action("copyLinksAction"));
        action("copyLinksAction")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), u("b\nd"));
        QVERIFY(!action("openSongFolderAction")->isEnabled()); // one song at a time
        action("removeRowsAction")->trigger();
        QCOMPARE(tableColumn(table, 0), QStringList({u("1"), u("3")}));
        QCOMPARE(tableColumn(table, 2), QStringList({QString(), u("歌")}));
        QCOMPARE(window.tasks().state(1), RowState::Failed);
        QCOMPARE(cellData(table, 1, 4, Qt::ToolTipRole).toString(),
                 toQString(failureText(failureOf(Reason::TimedOut))));

        // The folder is the one the row's song went to: a second song of the same name has its own.
        select({1});
        fs::create_directories(fs::path(folder.path()) / "Music" / u8"歌");
        fs::create_directories(fs::path(folder.path()) / "Music" / u8"歌 (19)");
        action("openSongFolderAction")->trigger();
        QCOMPARE(openedTargets(), std::vector<Text>{folder.path() + "/Music"}); // no place yet
        window.tasks().setFiles(1, RowFiles{gbk("歌 (19)"), {gbk("歌 (19)/歌 (19).flac")}});
        action("openSongFolderAction")->trigger();
        QCOMPARE(openedTargets().back(), folder.path() + "/Music/" + gbk("歌 (19)"));

        // Shift+F10 asks for the menu where the Menu key does.
        QSignalSpy asked(table, &QWidget::customContextMenuRequested);
        QTimer::singleShot(0, table, [] {
            if (QWidget* menu = QApplication::activePopupWidget())
                menu->close();
        });
        table->setFocus();
        QTest::keyClick(table, Qt::Key_F10, Qt::ShiftModifier);
        QCOMPARE(asked.count(), 1);

        setRows(window, {service.songPage(51)});
        refreshed(table);
        service.holdAudio(true);
        control<QPushButton>(window, "按钮_Download")->click();
        select({0});
        QVERIFY(!action("removeRowsAction"));
        QVERIFY(action("copyLinksAction"));
        service.holdAudio(false);
        QTRY_VERIFY_WITH_TIMEOUT(idle(window), 30000);
    }

    // What the user arranged comes back in the next window: place and size, the columns, the thread
    // count, the two options and the import folder.
    void settingsAreWrittenAndReadBack() {
        TempFolder folder;
        fs::create_directories(fs::path(folder.path()) / "lists");
        folder.write("lists/l.txt", FakeMusicService::instance().songPage(1) + "\r\n");
        PromptRecorder recorder;
        {
            VelmoraWindow window(folder.path());
            window.setMessageBox(recorder.function());
            window.setFileChooser(
                [&folder](QFileDialog&) { return QString::fromStdString(folder.file("lists/l.txt")); });
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.resize(700, 600);
            auto* table = control<QTableView>(window, "超级列表框_Monitor");
            table->setColumnWidth(2, 133);
            table->horizontalHeader()->setSectionHidden(kSpeedColumn, true);
            table->horizontalHeader()->moveSection(3, 2);
            auto* threads = threadText(window);
            threads->setText(u("9"));
            control<QCheckBox>(window, "选择框_str歌词")->click();
            control<QCheckBox>(window, "复选框_Tags")->click();
            auto* retries = control<QSpinBox>(window, "编辑框_重试");
            QCOMPARE(retries->value(), 3);
            QCOMPARE(retries->minimum(), 0);
            QCOMPARE(retries->maximum(), 10);
            QVERIFY(!retries->toolTip().isEmpty());
            retries->setValue(7);
            QCOMPARE(window.engine().options().retries.load(), 7);
            control<QPushButton>(window, "按钮_Import")->click();
            QTRY_VERIFY(!window.importing());
            QCOMPARE(recorder.prompts.size(), 0u);
            window.close();
        }
        VelmoraWindow again(folder.path());
        QCOMPARE(again.size(), QSize(700, 600));
        auto* table = control<QTableView>(again, "超级列表框_Monitor");
        QCOMPARE(table->columnWidth(2), 133);
        QVERIFY(table->horizontalHeader()->isSectionHidden(kSpeedColumn));
        QCOMPARE(table->horizontalHeader()->visualIndex(3), 2);
        QCOMPARE(table->horizontalHeader()->sortIndicatorSection(), -1);
        QCOMPARE(threadText(again)->text(), u("9"));
        QVERIFY(control<QCheckBox>(again, "选择框_str歌词")->isChecked());
        QVERIFY(control<QCheckBox>(again, "复选框_Tags")->isChecked());
        QVERIFY(again.engine().options().writeTags.load());
        QCOMPARE(control<QSpinBox>(again, "编辑框_重试")->value(), 7);
        QCOMPARE(again.engine().options().retries.load(), 7);
        QVERIFY(control<QCheckBox>(again, "选择框_下载歌词")->isChecked());
        QCOMPARE(QDir(control<QFileDialog>(again, "通用对话框1")->directory()).canonicalPath(),
                 QDir(QString::fromStdString(folder.path() + "/lists")).canonicalPath());
        QVERIFY(again.engine().options().saveTextLyrics.load());
    }

    // A place, size and column arrangement left at one display scale belong to that scale: a start at
    // another scale neither takes them nor overwrites them. (Run at scale 1 and, by ctest, at 1.5 and 2.)
    void placeAndColumnsAreKeptPerScale() {
        TempFolder folder;
        const QByteArray otherScales = QByteArrayLiteral("left by a start at another scale");
        QString ownGeometry, otherGeometry, otherColumns;
        {
            VelmoraWindow window(folder.path());
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            const bool unscaled = qFuzzyCompare(window.devicePixelRatioF(), 1.0);
            ownGeometry = scaledSettingsKey(window, u("window/geometry"));
            QCOMPARE(ownGeometry, unscaled
                                      ? u("window/geometry")
                                      : u("window/geometry@") + QString::number(window.devicePixelRatioF()));
            otherGeometry = unscaled ? u("window/geometry@2") : u("window/geometry");
            otherColumns = unscaled ? u("window/columns@2") : u("window/columns");
            {
                QSettings settings(QSettings::IniFormat, QSettings::UserScope, u("Velmora"), u("Velmora"));
                settings.setValue(otherGeometry, otherScales);
                settings.setValue(otherColumns, otherScales);
            }
            window.resize(720, 520);
            control<QTableView>(window, "超级列表框_Monitor")->setColumnWidth(1, 171);
            window.close();
        }
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, u("Velmora"), u("Velmora"));
        QCOMPARE(settings.value(otherGeometry).toByteArray(), otherScales);
        QCOMPARE(settings.value(otherColumns).toByteArray(), otherScales);
        QVERIFY(!settings.value(ownGeometry).toByteArray().isEmpty());
        VelmoraWindow again(folder.path());
        QCOMPARE(again.size(), QSize(720, 520));
        QCOMPARE(control<QTableView>(again, "超级列表框_Monitor")->columnWidth(1), 171);
    }

    // Without a desktop opener the user learns which folder or address to open; Download with no
    // rows says there is nothing to download, and no run starts.
    void sayWhatCannotBeDone() {
        TempFolder folder;
        VelmoraWindow window(folder.path());
        PromptRecorder recorder;
        window.setMessageBox(recorder.function());
        control<QPushButton>(window, "按钮_Download")->click();
        QCOMPARE(recorder.prompts.size(), 1u);
        QCOMPARE(recorder.prompts[0].heading, gbk("没有可下载的歌曲"));
        QVERIFY(!window.engine().running());
        QVERIFY(!control<QLabel>(window, "runSummary")->isVisibleTo(&window));

        setDesktopCanOpen([] { return false; });
        for (QAction* offered : window.taskMenuActions())
            if (offered->objectName() == QLatin1String("openMusicFolderAction"))
                offered->trigger();
        QCOMPARE(recorder.prompts.size(), 2u);
        QVERIFY(recorder.prompts[1].body.find(folder.path() + "/Music") != Text::npos);
        QCOMPARE(recorder.prompts[1].icon, 3); // the error icon: it could not be done
        QVERIFY(openedTargets().empty());
    }

    // Screen readers name the task list, and hear the window as a window.
    void accessibleNames() {
        TempFolder folder;
        VelmoraWindow window(folder.path());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(control<QTableView>(window, "超级列表框_Monitor")->accessibleName(), u("任务列表"));
        QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(&window);
        QVERIFY(shown);
        QCOMPARE(shown->role(), QAccessible::Window);
    }

    // A run that ends while the window is in the background is also told to the desktop; in front,
    // the completion prompt is enough.
    void aRunEndedInTheBackgroundNotifiesTheDesktop() {
        QStringList told;
        setDesktopNotifier([&told](const QString& title, const QString& body) { told << title + body; });
        FakeMusicService& service = FakeMusicService::instance();
        service.addSong(74, {.name = "gone", .audio = "x", .audioStatus = 404});
        TempFolder folder;
        VelmoraWindow window(folder.path());
        PromptRecorder recorder;
        window.setMessageBox(recorder.function());
        importLines(window, folder, {service.songPage(74)});
        control<QPushButton>(window, "按钮_Download")->click();
        QTRY_VERIFY_WITH_TIMEOUT(recorder.prompts.size() == 1u, 30000);
        QCOMPARE(told.size(), 1);
        QVERIFY(told[0].contains(u("完成")));

        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.findChild<QAction*>(QStringLiteral("retryFailedAction"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(recorder.prompts.size() == 2u, 30000);
        QCOMPARE(told.size(), 1);
        setDesktopNotifier(nullptr);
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
        QTRY_VERIFY(!window.importing());
        window.setPauseLength(
            [](int ms) { return std::chrono::nanoseconds(std::chrono::milliseconds(ms / 100)); });
    }

    // The shell opener may be called from any thread.
    std::vector<Text> openedTargets() {
        std::lock_guard lock(openedMutex);
        return opened;
    }
    std::mutex openedMutex;
    TempFolder config;
    std::vector<Text> opened;
};

QTEST_MAIN(VelmoraWindowTest)
#include "velmora_window_test.moc"
