#include "velmora/dispatcher.h"

#include "common/prompt_style.h"
#include "common/shell_open.h"
#include "common/sites.h"
#include "notice/remote_notice.h"
#include "platform/files.h"
#include "velmora/song_worker.h"
#include "velmora/thread_count.h"
#include "velmora/velmora_texts.h"

#include <exception>

namespace {

constexpr int kSlotWaitMs = 2000; // longest wait for a free slot before the box is read again
constexpr int kDrainWaitMs = 500; // longest wait between looks at the running workers at the end

// A worker thread that could not be started still takes its row out of the run, so every row ends
// with a final State and the drain does not wait for a worker that never ran.
void endUnstartedRow(DownloadRun& run) {
    const int row = run.rowOfIndex(run.nextRowIndex.fetch_add(1));
    run.taskList.setCell(row, Column::State, velmora_text::musicFailed());
    run.workerEnded();
}

// Whether the run has rows left to start, `next` being the index of the next one.
bool rowsLeft(DownloadRun& run, int next) {
    TaskList& list = run.taskList;
    if (!run.rowsOfRun.empty())
        return static_cast<std::size_t>(next) < run.rowsOfRun.size();
    const int rows = list.rowCount();
    // The run is over once its last row has been marked; an empty list has nothing to start.
    return rows != 0 && next < rows && list.cell(rows - 1, Column::State).empty();
}

void startWorkers(DownloadRun& run) {
    TaskList& list = run.taskList;
    int next = 0;
    while (rowsLeft(run, next)) {
        const long long ended = run.endedWorkers();
        if (run.runningWorkers.load() < threadLimitOf(list.threadCountText())) {
            list.setCell(run.rowOfIndex(next), Column::State, velmora_text::threadReady());
            run.runningWorkers.fetch_add(1);
            if (!run.services.startThread([&run](int) { songWorker(run); }))
                endUnstartedRow(run);
            ++next;
        } else {
            // A worker that ends frees its slot at once; the box is read again at least this often.
            run.waitForWorkerEnd(ended, run.services.pauseLength(kSlotWaitMs));
        }
    }
}

void showCompletionPrompt(DownloadRun& run) {
    constexpr prompt::Style style = prompt::kCompletion;
    const int answer = run.services.messageBox(
        velmora_text::completionTitle(), velmora_text::completionHeading(), completionBody(run.information),
        style.icon, style.buttons, style.defaultButton);
    if (answer == prompt::kAccepted && isYes(run.information))
        openInShell(blogAddress());
}

StartResult startDispatcher(DownloadRun& run, std::vector<int> rows) {
    bool idle = false;
    if (!run.inProgress.compare_exchange_strong(idle, true))
        return StartResult::Busy;
    run.rowsOfRun = std::move(rows);
    if (run.rowsOfRun.empty())
        run.songNames.clear();
    // The folder may have been removed since the window opened; each run starts with it in place.
    if (!platform::pathExists(run.musicFolder))
        platform::createFolder(run.musicFolder);
    run.dispatcherHandle = run.services.startThread([&run](int) { runDispatcher(run); });
    if (!run.dispatcherHandle) {
        run.inProgress.store(false);
        return StartResult::NoThread;
    }
    return StartResult::Started;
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
        for (;;) {
            const long long ended = run.endedWorkers();
            if (run.runningWorkers.load() == 0)
                break;
            run.waitForWorkerEnd(ended, run.services.pauseLength(kDrainWaitMs));
        }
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

StartResult startDownload(DownloadRun& run) {
    if (run.inProgress.load())
        return StartResult::Busy;
    // A list whose last row is done starts no worker, so it needs no thread count.
    const int rows = run.taskList.rowCount();
    const bool startsWorkers = rows > 0 && run.taskList.cell(rows - 1, Column::State).empty();
    if (startsWorkers && threadLimitOf(run.taskList.threadCountText()) < 1)
        return StartResult::NoThreadCount;
    return startDispatcher(run, {});
}

bool isFailedState(const Text& state) {
    return state == velmora_text::musicFailed() || state == velmora_text::parseFailed();
}

StartResult startRetry(DownloadRun& run) {
    if (run.inProgress.load())
        return StartResult::Busy;
    if (threadLimitOf(run.taskList.threadCountText()) < 1)
        return StartResult::NoThreadCount;
    std::vector<int> failed;
    const int rows = run.taskList.rowCount();
    for (int row = 0; row < rows; ++row)
        if (isFailedState(run.taskList.cell(row, Column::State)))
            failed.push_back(row);
    if (failed.empty())
        return StartResult::NothingToDo;
    for (int row : failed) {
        run.taskList.setCell(row, Column::State, Text());
        run.taskList.setFailure(row, RowFailure::None);
    }
    return startDispatcher(run, std::move(failed));
}
