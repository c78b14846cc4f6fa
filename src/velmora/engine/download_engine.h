// The download run: the dispatcher that starts one worker per row, at most the chosen number at once,
// over the task model; Stop; and the end of the run. Views (the window, the command line) send
// commands and read the model; the engine never waits on them.
#pragma once

#include "base/bytes.h"
#include "velmora/catalogue/catalogue.h"
#include "velmora/engine/run_options.h"
#include "velmora/engine/song_worker.h"
#include "velmora/engine/task_model.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

struct RunEnd {
    bool stopped = false; // Stop was asked for before every row had ended
    TaskModel::Counts counts;
};

struct EngineHooks {
    // Called on the dispatcher's thread once every worker of a run has ended and been joined; the
    // engine is idle again when it is called.
    std::function<void(const RunEnd&)> runEnded;
    // Called on the dispatcher's thread as a row's worker is started.
    std::function<void(int row)> rowStarted;
    // How long the run's pauses really last: the worker's 200 ms, the dispatcher's longest wait of
    // 2000 ms for a free slot, a song's wait before it is tried again. Tests shorten them.
    std::function<std::chrono::nanoseconds(int milliseconds)> pauseLength;
    // Tests: refuse the start of a worker thread (attempts count from 0 over the engine's life).
    std::function<bool(int attempt)> refuseThread;
};

enum class StartResult {
    Started,
    Busy,          // a run is in progress: nothing was started
    NoThreadCount, // the thread count is below kThreadLimit.fewest
    NothingToDo,   // no row to take up again
    AllEnded,      // Download on a list whose every row has had its run: nothing was started
};

// The completion prompt's body: the author's sites when the notice's information says "yes", else
// the forum.
Text completionBody(bool namesSites);

class DownloadEngine {
  public:
    explicit DownloadEngine(Text musicFolder, EngineHooks hooks = {});
    // Stops a run in progress and joins every thread.
    ~DownloadEngine();
    DownloadEngine(const DownloadEngine&) = delete;
    DownloadEngine& operator=(const DownloadEngine&) = delete;

    TaskModel& model() { return model_; }
    RunOptions& options() { return options_; }
    const Text& musicFolder() const { return musicFolder_; }
    // The notice's information value, for the completion prompt; set at start-up.
    void setInformation(Text information) { information_ = std::move(information); }
    const Text& information() const { return information_; }
    // Replaces the hooks; only while no run is in progress.
    void setHooks(EngineHooks hooks);

    // Download: the whole list from its first row, while its last row has not been started. A list
    // whose last row holds a State starts nothing (AllEnded): the last run's counts stay. An empty
    // list runs over nothing and ends at once (runEnded is still called).
    StartResult start();
    // Takes up the failed, stopped and never started rows again, in list order.
    StartResult startUnfinished();
    // The same for the unfinished rows among these (the user's selection), in list order.
    StartResult startRows(std::vector<int> rows);
    // Ends every running transfer within about a second; rows not yet started stay as they are.
    // Returns at once; runEnded says when the run is over.
    void stop();
    bool running() const { return running_.load(); }
    // Waits until the run in progress (if any) has ended and its threads are joined.
    void wait();

    // Workers started and not yet finished.
    int runningWorkers() const { return runningWorkers_.load(); }

    // What a view should tell the user about the Music folder's catalogue, once: a damaged one that
    // was set aside, one kept in memory, or names learned again from the files (code page 936); empty
    // when there is nothing to say. Any thread.
    Text takeCatalogueNotice();
    // How the Music folder's catalogue was found when a run opened it; nullopt before the first run.
    std::optional<CatalogueOpening> catalogueOpening() const;

  private:
    struct Worker {
        std::jthread thread;
        std::atomic<bool> done{false};
    };

    StartResult begin(std::vector<int> rows);
    void dispatch(std::vector<int> rows, std::stop_token stop);
    void startWorker(int row, std::stop_token stop);
    void joinEndedWorkers(bool all);
    long long endedWorkers();
    std::chrono::nanoseconds pauseLength(int milliseconds) const;
    void waitForWorkerEnd(long long seen, std::chrono::nanoseconds longest, std::stop_token stop);

    const Text musicFolder_;
    EngineHooks hooks_;
    TaskModel model_;
    RunOptions options_;
    void openCatalogue(); // on the dispatcher's thread: opening may wait for another program's lock
    // The Music folder's catalogue, opened by the first run (the folder may not exist before).
    std::unique_ptr<Catalogue> catalogue_;
    bool reopenCatalogue_ = false; // the folder was made again: its catalogue went with it
    mutable std::mutex noticeMutex_;
    Text catalogueNotice_;
    std::optional<CatalogueOpening> catalogueOpening_;
    TemporarySweep sweep_;
    // The running dispatcher's stop, reachable without the control lock, so a stop never waits for
    // start, wait or the destructor.
    std::mutex stopMutex_;
    std::stop_source runStop_;
    Text information_;

    std::atomic<bool> running_{false};
    std::atomic<int> runningWorkers_{0};
    int threadAttempts_ = 0; // the dispatcher's own

    std::mutex endMutex_;
    std::condition_variable_any workerEnded_;
    long long endedWorkers_ = 0;

    std::list<Worker> workers_; // the dispatcher's own
    std::mutex controlMutex_;   // start, stop, wait and the destructor
    std::jthread dispatcher_;
};
