// Import and drop: asking for a link file, reading it off the window's thread, refusing during a run.
#include "velmora/window/velmora_window.h"

#include "text/codepages.h"
#include "velmora/engine/link_file.h"
#include "velmora/engine/velmora_texts.h"
#include "velmora/window/task_table_model.h"
#include "velmora/window/velmora_window_layout.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QStringList>
#include <QTableView>

#include <memory>
#include <vector>

using namespace velmora_layout;

void VelmoraWindow::importClicked() {
    if (refusedDuringRun(false))
        return;
    const QString chosen = chooseFile_(*fileDialog_);
    // A path typed in the dialog may leave its completion list open after the dialog has gone: the
    // list would keep the next click and the keyboard from the window.
    for (QCompleter* completer : fileDialog_->findChildren<QCompleter*>())
        if (completer->popup() && completer->popup()->isVisible())
            completer->popup()->hide();
    activateWindow();
    table_->setFocus(Qt::OtherFocusReason);
    if (!chosen.isEmpty()) {
        lastConfirmedFile_ = chosen;
        fileDialog_->setDirectory(QFileInfo(chosen).absolutePath());
    }
    if (lastConfirmedFile_.isEmpty()) {
        // Cancelled before any file was ever chosen: the list is emptied, as an import of nothing.
        engine_->model().clearRows();
        tableModel_->refresh();
        runSummary_->hide();
        return;
    }
    startImport(fromQString(lastConfirmedFile_), false);
}

void VelmoraWindow::importFile(const Text& path) {
    if (!refusedDuringRun(false))
        startImport(path, false);
}

void VelmoraWindow::startImport(const Text& path, bool sayItLater) {
    importing_ = true;
    updateButtons();
    runSummary_->setText(qt(gbkFromUtf8("正在读取链接文件…")));
    runSummary_->show();
    // A large file is read and split on a thread of its own; the window stays with its user.
    importThread_ = std::jthread([this, path, sayItLater] {
        auto read = std::make_shared<LinkFileRead>(readLinkFile(path));
        QMetaObject::invokeMethod(
            this,
            [this, path, sayItLater, read] {
                importing_ = false;
                if (read->refusal != LinkFileRefusal::None) {
                    // The list stays as it was, and so does what the summary said of it.
                    refreshRunSummary();
                    runSummary_->setVisible(engine_->model().runStarted());
                    updateButtons();
                    complain(velmora_text::refusedImportHeading(), linkFileRefusalText(read->refusal, path, read->why),
                             sayItLater);
                    return;
                }
                engine_->model().replaceRows(std::move(read->lines));
                tableModel_->refresh();
                runSummary_->hide(); // the last run's counts are not the new list's
                updateButtons();
            },
            Qt::QueuedConnection);
    });
}

void VelmoraWindow::filesDropped(const QStringList& paths) {
    // Said once the drop is over: the desktop's drag waits for the drop to end.
    if (refusedDuringRun(true))
        return;
    std::vector<Text> texts;
    for (const QString& path : paths)
        texts.push_back(fromQString(path));
    startImport(droppedFilesText(texts), true);
}

bool VelmoraWindow::refusedDuringRun(bool sayItLater) {
    if (!engine_->running() && !importing_)
        return false;
    // New rows under a running dispatcher would take the old run's States.
    notify(velmora_text::runningHeading(), velmora_text::runningBody(), sayItLater);
    return true;
}
