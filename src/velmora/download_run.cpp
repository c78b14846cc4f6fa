/*
 * Builds the real program's run services and keeps DownloadRun's bookkeeping: the row a worker's
 * taken index stands for, and an ended-worker count that the dispatcher reads before it waits, so
 * no end is missed.
 */
#include "velmora/download_run.h"

#include <thread>
#include <utility>

RunServices defaultRunServices(MessageBoxFunction messageBox) {
    RunServices services;
    services.startThread = [](std::function<void(int)> entry) { return startThread(std::move(entry)); };
    services.pauseLength = [](int ms) { return std::chrono::nanoseconds(std::chrono::milliseconds(ms)); };
    services.messageBox = std::move(messageBox);
    services.endDispatcher = [] {
        if (const auto own = currentThreadHandle())
            killThread(own);
    };
    return services;
}

int DownloadRun::rowOfIndex(int index) const {
    if (rowsOfRun.empty())
        return index;
    // With rowsOfRun {4, 7}, index 1 gives row 7 and index 2 gives -1.
    if (index < 0 || static_cast<std::size_t>(index) >= rowsOfRun.size())
        return -1;
    return rowsOfRun[static_cast<std::size_t>(index)];
}

void DownloadRun::workerEnded() {
    {
        std::lock_guard lock(endMutex_);
        runningWorkers.fetch_sub(1);
        ++endedWorkers_;
    }
    workerEnded_.notify_all();
}

long long DownloadRun::endedWorkers() {
    std::lock_guard lock(endMutex_);
    return endedWorkers_;
}

void DownloadRun::waitForWorkerEnd(long long seen, std::chrono::nanoseconds longest) {
    std::unique_lock lock(endMutex_);
    // The predicate is checked before any sleep, so an end that comes between endedWorkers() and
    // this call returns at once.
    workerEnded_.wait_for(lock, longest, [this, seen] { return endedWorkers_ != seen; });
}

void DownloadRun::pause(int milliseconds) {
    std::this_thread::sleep_for(services.pauseLength(milliseconds));
}
