// The run as the window steers and shows it: Download, Stop, retry, the summary line and its end.
#include "velmora/window/velmora_window.h"

#include "common/prompt_style.h"
#include "common/sites.h"
#include "gui/desktop_notification.h"
#include "notice/remote_notice.h"
#include "text/codepages.h"
#include "velmora/engine/velmora_texts.h"
#include "velmora/window/task_table_model.h"
#include "velmora/window/velmora_window_layout.h"

#include <QApplication>
#include <QLabel>
#include <QTableView>
#include <QTimer>

#include <string>

using namespace velmora_layout;

void VelmoraWindow::downloadClicked() {
    if (engine_->model().rowCount() == 0 && !engine_->running()) {
        // A run over nothing would end at once in the completion prompt and "完成 0/0".
        notify(gbkFromUtf8("没有可下载的歌曲"), gbkFromUtf8("请先导入链接文件，或把链接文件拖到任务列表上。"),
               false);
        return;
    }
    started(engine_->start());
}

void VelmoraWindow::stopClicked() {
    engine_->stop();
}

void VelmoraWindow::retryClicked() {
    started(engine_->startUnfinished());
}

void VelmoraWindow::started(StartResult result) {
    switch (result) {
    case StartResult::Started: {
        followRows_ = true;
        runSummary_->show();
        refreshRunSummary();
        summaryTimer_->start();
        updateButtons();
        return;
    }
    case StartResult::NoThreadCount:
        notify(velmora_text::threadCountHeading(), velmora_text::threadCountBody(), false);
        return;
    case StartResult::AllEnded:
        allEnded();
        return;
    case StartResult::Busy:
    case StartResult::NothingToDo:
        return;
    }
}

void VelmoraWindow::allEnded() {
    // The last run's counts stay as they were; the prompt says why nothing starts and what would.
    refreshRunSummary();
    runSummary_->setVisible(engine_->model().runStarted());
    Text body = velmora_text::allEndedBody();
    if (const std::size_t unfinished = engine_->model().rowsWhere(isUnfinished).size(); unfinished > 0)
        body += "\r\n" + std::to_string(unfinished) + velmora_text::allEndedUnfinished();
    notify(velmora_text::allEndedHeading(), body, false);
}

void VelmoraWindow::runEnded(const RunEnd& end) {
    tableModel_->refresh();
    summaryTimer_->stop();
    refreshRunSummary();
    updateButtons();
    // A stopped run asks nothing; nor does a run that ends as the window closes.
    if (!end.stopped && !closeAsked_) {
        // The user may be elsewhere: the desktop says so too, before the prompt waits for them.
        if (!isActiveWindow())
            notifyDesktop(this, QStringLiteral("Velmora"),
                          qt(gbkFromUtf8("下载已结束：")) + runSummary_->text());
        completionPrompt();
    }
}

void VelmoraWindow::refreshRunSummary() {
    // The run opens the Music folder's catalogue on its own thread: what it found is said once, as
    // soon as it is known, and the run goes on.
    if (const Text catalogue = engine_->takeCatalogueNotice(); !catalogue.empty())
        notify(velmora_text::catalogueHeading(), catalogue, true);
    runSummary_->setText(qt(engine_->model().summaryText()));
    if (engine_->running()) {
        // Speeds and times left change with the clock, also while no byte arrives.
        table_->viewport()->update();
        refreshOpenToolTip();
    }
}

void VelmoraWindow::completionPrompt() {
    if (completionOpen_) {
        // Two runs ended while the first prompt waits: it comes to the front instead of a second one.
        const QString shown = qt(velmora_text::completionTitle());
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && window->windowTitle() == shown) {
                window->raise();
                window->activateWindow();
            }
        }
        return;
    }
    completionOpen_ = true;
    constexpr prompt::Style style = prompt::kCompletion;
    const bool namesSites = isYes(engine_->information());
    // Shown on the window's thread; the window stays usable while the prompt waits.
    const int answer =
        messageBox_(velmora_text::completionTitle(), velmora_text::completionHeading(),
                    completionBody(namesSites), style.icon, style.buttons, style.defaultButton);
    completionOpen_ = false;
    if (answer == prompt::kAccepted && namesSites)
        openOrSay(blogAddress());
}
