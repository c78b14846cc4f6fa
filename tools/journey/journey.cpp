#include "journey.h"

#include "dialog_answerer.h"
#include "gui/qt_text.h"
#include "krastel/window/krastel_window.h"
#include "text/codepages.h"
#include "velmora/window/task_table_model.h"
#include "velmora/window/velmora_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableView>
#include <QThread>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Processes events until the condition holds; false when the deadline passes first.
bool waitUntil(const std::function<bool()>& condition, const QDeadlineTimer& deadline) {
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

template <typename Control> Control* control(QWidget* window, const char* objectName) {
    return window->findChild<Control*>(QString::fromUtf8(objectName));
}

// Clicks a check box until it shows the wanted state, so its click handlers run as for a person.
void tick(QCheckBox* box) {
    if (box != nullptr && !box->isChecked()) {
        box->click();
    }
}

std::vector<std::array<Text, 5>> readRows(VelmoraWindow* window) {
    std::vector<std::array<Text, 5>> rows;
    const TaskModel& tasks = window->tasks();
    for (int r = 0; r < tasks.rowCount(); ++r) {
        std::array<Text, 5> cells;
        for (int c = 0; c < 5; ++c)
            cells[static_cast<std::size_t>(c)] = tasks.cell(r, static_cast<Column>(c));
        rows.push_back(cells);
    }
    return rows;
}

QString saveScreenshot(QWidget* window, const QString& folder, const QString& name) {
    const QString path = QDir(folder).filePath(name);
    return window->grab().save(path, "PNG") ? path : QString();
}

// Saves the window's pictures as the journey goes: each name once, the latest picture kept.
class Screenshots {
  public:
    Screenshots(const JourneyOptions& options, JourneyResult& result)
        : folder_(options.screenshotFolder), prefix_(options.screenshotPrefix), result_(result),
          enabled_(!folder_.isEmpty() && QDir().mkpath(folder_)) {}

    void save(QWidget* window, const QString& name) {
        if (!enabled_) {
            return;
        }
        const QString path = saveScreenshot(window, folder_, prefix_ + name);
        if (!path.isEmpty() && !result_.screenshots.contains(path)) {
            result_.screenshots << path;
        }
    }

  private:
    QString folder_;
    QString prefix_;
    JourneyResult& result_;
    bool enabled_;
};

// Velmora mid-run: a picture as soon as the run writes its first rows, then whenever a State cell
// shows its progress bar, until one shows a transfer half done or more (a short transfer may only
// ever show its full bar, and a fast run none at all).
QMetaObject::Connection watchProgress(QTableView* table, QWidget* window, Screenshots& shots) {
    auto halfSeen = std::make_shared<bool>(false);
    auto firstSeen = std::make_shared<bool>(false);
    return QObject::connect(
        table->model(), &QAbstractItemModel::dataChanged, window,
        [window, &shots, halfSeen, firstSeen](const QModelIndex& from, const QModelIndex& to) {
            if (!*firstSeen) {
                *firstSeen = true;
                shots.save(window, QStringLiteral("velmora-midrun.png"));
            }
            for (int row = from.row(); row <= to.row() && !*halfSeen; ++row) {
                const QModelIndex state = from.siblingAtRow(row).siblingAtColumn(4);
                const QVariant received = state.data(kReceivedRole);
                if (!received.isValid())
                    continue;
                const long long total = state.data(kTotalRole).toLongLong();
                *halfSeen = total > 0 && received.toLongLong() * 2 >= total && received.toLongLong() < total;
                shots.save(window, QStringLiteral("velmora-midrun.png"));
            }
        });
}

} // namespace

QString rowLine(const std::array<Text, 5>& cells) {
    QStringList parts;
    for (const Text& cell : cells) {
        parts << toQString(cell);
    }
    return parts.join(QStringLiteral(" | "));
}

JourneyResult runJourney(const JourneyOptions& options) {
    JourneyResult result;
    const QDeadlineTimer deadline(options.timeoutMs);
    DialogAnswerer answerer;
    const Text folder = fromQString(QDir::cleanPath(options.programFolder));

    // The windows stay until the process ends, as in the programs: a thread that is just finishing
    // never finds its window gone.
    auto* krastel = new KrastelWindow(folder);
    krastel->runStartup();
    krastel->show();
    auto* velmora = new VelmoraWindow(folder);
    velmora->runStartup(); // returns once the disclaimer has been answered
    velmora->show();
    velmora->move(krastel->frameGeometry().right() + 20, 50);
    Screenshots shots(options, result);
    QCoreApplication::processEvents();
    shots.save(krastel, QStringLiteral("krastel-opening.png"));
    shots.save(velmora, QStringLiteral("velmora-opening.png"));

    // Krastel: scan the song-list page into the link file at its default save path.
    auto* linkBox = control<QLineEdit>(krastel, "编辑框2");
    auto* savePathBox = control<QLineEdit>(krastel, "编辑框1");
    auto* scanButton = control<QAbstractButton>(krastel, "按钮1");
    if (linkBox == nullptr || savePathBox == nullptr || scanButton == nullptr) {
        result.failure = QStringLiteral("Krastel's controls were not found");
        return result;
    }
    linkBox->setText(options.albumAddress);
    result.linkFilePath = savePathBox->text();
    const std::size_t answersBefore = answerer.answers().size();
    scanButton->click();
    if (!waitUntil([&] { return krastel->runningScans() == 0 && answerer.answers().size() > answersBefore; },
                   deadline)) {
        result.failure = QStringLiteral("Krastel's scan did not finish");
        return result;
    }
    result.scanMessage = answerer.answers().back().text;

    // Velmora: import the link file, then download with both lyrics options ticked.
    auto* table = control<QTableView>(velmora, "超级列表框_Monitor");
    auto* threadBox = control<QSpinBox>(velmora, "编辑框_线程");
    auto* importButton = control<QAbstractButton>(velmora, "按钮_Import");
    auto* downloadButton = control<QAbstractButton>(velmora, "按钮_Download");
    if (table == nullptr || threadBox == nullptr || importButton == nullptr || downloadButton == nullptr) {
        result.failure = QStringLiteral("Velmora's controls were not found");
        return result;
    }
    const QString linkFile = result.linkFilePath;
    velmora->setFileChooser([linkFile](QFileDialog&) { return linkFile; });
    importButton->click();
    waitUntil([&] { return !velmora->importing(); }, deadline);
    threadBox->setValue(options.threads);
    tick(control<QCheckBox>(velmora, "选择框_str歌词"));
    tick(control<QCheckBox>(velmora, "选择框_下载歌词"));
    if (velmora->tasks().rowCount() == 0) {
        result.failure = QStringLiteral("Velmora imported no rows from ") + linkFile;
        return result;
    }
    // At its opening size: the picture shows size, speed and time left beside State as a user sees them.
    const QMetaObject::Connection progress = watchProgress(table, velmora, shots);
    downloadButton->click();
    result.completed = waitUntil([&] { return answerer.answered(completionPromptTitle()); }, deadline);
    QObject::disconnect(progress);
    if (!result.completed) {
        result.failure = QStringLiteral("the download run did not reach its completion prompt in time");
    }
    result.rows = readRows(velmora);

    QCoreApplication::processEvents();
    shots.save(krastel, QStringLiteral("krastel.png"));
    shots.save(velmora, QStringLiteral("velmora.png"));
    // Enlarged: the task list and the boxes take the room.
    krastel->resize(900, krastel->height() + 60);
    velmora->resize(1000, 760);
    QCoreApplication::processEvents();
    shots.save(krastel, QStringLiteral("krastel-enlarged.png"));
    shots.save(velmora, QStringLiteral("velmora-enlarged.png"));
    // Sorted by song name (the view only), then only the failed rows, marked.
    table->sortByColumn(2, Qt::AscendingOrder);
    QCoreApplication::processEvents();
    shots.save(velmora, QStringLiteral("velmora-sorted.png"));
    velmora->showFailedOnly(true);
    QCoreApplication::processEvents();
    shots.save(velmora, QStringLiteral("velmora-failed.png"));
    velmora->showFailedOnly(false);
    table->sortByColumn(-1, Qt::AscendingOrder);
    result.captions << krastel->windowTitle() << velmora->windowTitle();
    for (const auto& answer : answerer.answers()) {
        result.messages << answer.title + QStringLiteral(": ") +
                               QString(answer.text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    return result;
}
