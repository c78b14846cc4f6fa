// What one Velmora window shares between its Download button, the dispatcher and the song workers:
// the task list, the Music folder, the run counters and the services they call.
#pragma once

#include "common/threads.h"
#include "velmora/task_list.h"

#include <atomic>
#include <functional>
#include <utility>

using MessageBoxFunction =
    std::function<int(const Text& title, const Text& heading, const Text& body, int, int, int)>;
using ThreadStarter = std::function<ThreadHandle(std::function<void(int)> entry)>;

struct RunServices {
    ThreadStarter startThread;                  // common/threads startThread
    std::function<void(int)> sleepMilliseconds; // the worker's 200 ms, the dispatcher's 2000 ms
    std::function<void(int)> drainWait;         // the dispatcher's 500 ms while draining: pumpWait
    MessageBoxFunction messageBox;              // the completion prompt
    std::function<void()> endDispatcher;        // ends the dispatcher's own thread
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
};
