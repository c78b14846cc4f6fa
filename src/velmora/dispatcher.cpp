#include "velmora/dispatcher.h"

#include "common/shell_open.h"
#include "common/sites.h"
#include "notice/remote_notice.h"
#include "velmora/song_worker.h"
#include "velmora/thread_count.h"
#include "velmora/velmora_texts.h"

#include <exception>

namespace {

// A worker thread that could not be started still takes its row out of the run, so every row ends
// with a final State and the drain does not wait for a worker that never ran.
void endUnstartedRow(DownloadRun& run) {
    const int row = run.nextRowIndex.fetch_add(1);
    run.taskList.setCell(row, Column::State, velmora_text::musicFailed());
    run.runningWorkers.fetch_sub(1);
}

void startWorkers(DownloadRun& run) {
    TaskList& list = run.taskList;
    int next = 0;
    for (;;) {
        const int rows = list.rowCount();
        // An empty list, or one shortened by an import during the run, has no row left to start.
        if (rows == 0 || next >= rows || !list.cell(rows - 1, Column::State).empty())
            return;
        if (run.runningWorkers.load() < threadLimitOf(list.threadCountText())) {
            list.setCell(next, Column::State, velmora_text::threadReady());
            run.runningWorkers.fetch_add(1);
            if (!run.services.startThread([&run](int) { songWorker(run); }))
                endUnstartedRow(run);
            ++next;
        } else {
            run.services.sleepMilliseconds(2000);
        }
    }
}

void showCompletionPrompt(DownloadRun& run) {
    const int answer =
        run.services.messageBox(velmora_text::completionTitle(), velmora_text::completionHeading(),
                                completionBody(run.information), 1, 1, 1);
    if (answer == 5 && isYes(run.information))
        openInShell(blogAddress());
}

} // namespace

Text completionBody(const Text& information) {
    const Sites& site = sites();
    if (isYes(information))
        return velmora_text::moreSoftware() + site.blogDomain + velmora_text::orWord() +
               site.secondSiteDomain + velmora_text::goThere() + site.blogDomain +
               velmora_text::exclamation();
    return velmora_text::moreSoftware() + site.forumName;
}

void runDispatcher(DownloadRun& run) {
    try {
        startWorkers(run);
        while (run.runningWorkers.load() != 0)
            run.services.drainWait(500);
        run.nextRowIndex.store(0);
        run.runningWorkers.store(0);
        run.inProgress.store(false);
        showCompletionPrompt(run);
    } catch (const std::exception&) {
        run.inProgress.store(false);
    }
    // Outside the handler above: ending the own thread may unwind through here.
    run.services.endDispatcher();
}

bool startDownload(DownloadRun& run) {
    bool idle = false;
    if (!run.inProgress.compare_exchange_strong(idle, true))
        return false;
    run.dispatcherHandle = run.services.startThread([&run](int) { runDispatcher(run); });
    if (!run.dispatcherHandle) {
        run.inProgress.store(false);
        return false;
    }
    return true;
}
