#include "journey.h"

#include "dialog_answerer.h"
#include "gui/qt_text.h"
#include "krastel/krastel_window.h"
#include "text/codepages.h"
#include "velmora/velmora_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTableWidget>
#include <QThread>

#include <functional>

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

std::vector<std::array<Text, 5>> readRows(QTableWidget* table) {
    std::vector<std::array<Text, 5>> rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        std::array<Text, 5> cells;
        for (int c = 0; c < 5; ++c) {
            const QTableWidgetItem* item = table->item(r, c);
            cells[static_cast<std::size_t>(c)] = item != nullptr ? fromQString(item->text()) : Text();
        }
        rows.push_back(cells);
    }
    return rows;
}

QString saveScreenshot(QWidget* window, const QString& folder, const QString& name) {
    const QString path = QDir(folder).filePath(name);
    return window->grab().save(path, "PNG") ? path : QString();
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
    auto* table = control<QTableWidget>(velmora, "超级列表框_Monitor");
    auto* threadBox = control<QLineEdit>(velmora, "编辑框_线程");
    auto* importButton = control<QAbstractButton>(velmora, "按钮_Import");
    auto* downloadButton = control<QAbstractButton>(velmora, "按钮_Download");
    if (table == nullptr || threadBox == nullptr || importButton == nullptr || downloadButton == nullptr) {
        result.failure = QStringLiteral("Velmora's controls were not found");
        return result;
    }
    const QString linkFile = result.linkFilePath;
    velmora->setFileChooser([linkFile](QFileDialog&) { return linkFile; });
    importButton->click();
    threadBox->setText(QString::number(options.threads));
    tick(control<QCheckBox>(velmora, "选择框_str歌词"));
    tick(control<QCheckBox>(velmora, "选择框_下载歌词"));
    if (table->rowCount() == 0) {
        result.failure = QStringLiteral("Velmora imported no rows from ") + linkFile;
        return result;
    }
    downloadButton->click();
    result.completed = waitUntil([&] { return answerer.answered(completionPromptTitle()); }, deadline);
    if (!result.completed) {
        result.failure = QStringLiteral("the download run did not reach its completion prompt in time");
    }
    result.rows = readRows(table);

    if (!options.screenshotFolder.isEmpty() && QDir().mkpath(options.screenshotFolder)) {
        for (const auto& [window, name] :
             {std::pair<QWidget*, QString>{krastel, QStringLiteral("krastel.png")},
              std::pair<QWidget*, QString>{velmora, QStringLiteral("velmora.png")}}) {
            const QString path = saveScreenshot(window, options.screenshotFolder, name);
            if (!path.isEmpty()) {
                result.screenshots << path;
            }
        }
    }
    result.captions << krastel->windowTitle() << velmora->windowTitle();
    for (const auto& answer : answerer.answers()) {
        result.messages << answer.title + QStringLiteral(": ") +
                               QString(answer.text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    return result;
}
