// What one Velmora window shares between its Download button, the dispatcher and the song workers:
// the task list, the Music folder, the run counters and the services they call.
#pragma once

#include "common/threads.h"
#include "velmora/song_names.h"
#include "velmora/task_list.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

using MessageBoxFunction =
    std::function<int(const Text& title, const Text& heading, const Text& body, int, int, int)>;
using ThreadStarter = std::function<ThreadHandle(std::function<void(int)> entry)>;

struct RunServices {
    ThreadStarter startThread; // common/threads startThread
    // How long the run's pauses really last: the worker's 200 ms, the dispatcher's longest wait of
    // 2000 ms for a free slot and of 500 ms while draining. Tests shorten them.
    std::function<std::chrono::nanoseconds(int milliseconds)> pauseLength;
    MessageBoxFunction messageBox;       // the completion prompt
    std::function<void()> endDispatcher; // ends the dispatcher's own thread
};

// The services of the real program; messageBox shows the completion prompt.
RunServices defaultRunServices(MessageBoxFunction messageBox);

struct DownloadRun {
    DownloadRun(TaskList& list, Text folder, RunServices runServices)
        : taskList(list), musicFolder(std::move(folder)), services(std::move(runServices)) {}

    TaskList& taskList;
    const Text musicFolder; // no trailing separator
    RunServices services;
    Text information; // the notice's value; set at start-up, before any run

    std::atomic<int> nextRowIndex{0};   // rows taken by workers in this run
    std::atomic<int> runningWorkers{0}; // workers started and not yet finished
    std::atomic<bool> inProgress{false};
    ThreadHandle dispatcherHandle; // the dispatcher started last (written on the window's thread)

    // The rows this run works on, in order; empty for a whole-list run, where a worker's row is the
    // index it takes. Set before the dispatcher starts and only read while it runs.
    std::vector<int> rowsOfRun;
    // The row of the index a worker took from nextRowIndex.
    int rowOfIndex(int index) const;
    // The names the songs take on disk; a Download starts them afresh, a retry keeps them.
    SongNames songNames;

    // A worker's last step: lowers runningWorkers and wakes the dispatcher waiting for a free slot.
    void workerEnded();
    // How many workers have ended so far; read before deciding to wait, so no end is missed.
    long long endedWorkers();
    // Returns once a worker ends after `seen` was read, or after `longest`.
    void waitForWorkerEnd(long long seen, std::chrono::nanoseconds longest);
    // Pauses the calling thread for one of the run's pauses (see RunServices::pauseLength).
    void pause(int milliseconds);

  private:
    std::mutex endMutex_;
    std::condition_variable workerEnded_;
    long long endedWorkers_ = 0;
};
