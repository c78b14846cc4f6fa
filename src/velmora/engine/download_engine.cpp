#include "velmora/engine/download_engine.h"

#include "common/sites.h"
#include "storage/files.h"
#include "velmora/engine/run_limits.h"
#include "velmora/engine/song_worker.h"
#include "velmora/engine/stoppable_sleep.h"
#include "velmora/engine/velmora_texts.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

namespace {

constexpr int kSlotWaitMs = 2000; // longest wait for a free slot before the count is read again
constexpr int kWorkerPauseMs = 200;

} // namespace

Text completionBody(bool namesSites) {
    const Sites& site = sites();
    if (namesSites)
        return velmora_text::moreSoftware() + site.blogDomain + velmora_text::orWord() +
               site.secondSiteDomain + velmora_text::goThere() + site.blogDomain +
               velmora_text::exclamation();
    return velmora_text::moreSoftware() + site.forumName;
}

DownloadEngine::DownloadEngine(Text musicFolder, EngineHooks hooks)
    : musicFolder_(std::move(musicFolder)), hooks_(std::move(hooks)) {}

DownloadEngine::~DownloadEngine() {
    std::lock_guard lock(controlMutex_);
    if (dispatcher_.joinable()) {
        dispatcher_.request_stop();
        dispatcher_.join();
    }
}

void DownloadEngine::setHooks(EngineHooks hooks) {
    std::lock_guard lock(controlMutex_);
    hooks_ = std::move(hooks);
}

StartResult DownloadEngine::start() {
    if (running_.load())
        return StartResult::Busy;
    const int rows = model_.rowCount();
    // The run is over once its last row has been started: a list whose last row holds a State has
    // had its run. It starts nothing, and the last run's counts stay; what is left to do is the
    // unfinished rows' retry.
    if (rows > 0 && model_.state(rows - 1) != RowState::Empty)
        return StartResult::AllEnded;
    if (rows > 0 && options_.threadCount.load() < kThreadLimit.fewest)
        return StartResult::NoThreadCount;
    std::vector<int> order(static_cast<std::size_t>(rows));
    for (int k = 0; k < rows; ++k)
        order[static_cast<std::size_t>(k)] = k;
    return begin(std::move(order));
}

StartResult DownloadEngine::startUnfinished() {
    return startRows(model_.rowsWhere(isUnfinished));
}

StartResult DownloadEngine::startRows(std::vector<int> rows) {
    if (running_.load())
        return StartResult::Busy;
    if (options_.threadCount.load() < kThreadLimit.fewest)
        return StartResult::NoThreadCount;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::erase_if(rows, [this](int row) {
        return row < 0 || !isUnfinished(model_.state(row)) || row >= model_.rowCount();
    });
    if (rows.empty())
        return StartResult::NothingToDo;
    std::vector<std::pair<RowState, Failure>> before;
    before.reserve(rows.size());
    for (int row : rows) {
        before.emplace_back(model_.state(row), model_.failure(row));
        model_.setState(row, RowState::Empty);
        model_.setFailure(row, {});
    }
    const std::vector<int> taken = rows;
    const StartResult started = begin(std::move(rows));
    // A run that could not start leaves the rows as they were.
    if (started != StartResult::Started)
        for (std::size_t k = 0; k < taken.size(); ++k) {
            model_.setFailure(taken[k], before[k].second);
            model_.setState(taken[k], before[k].first);
        }
    return started;
}

StartResult DownloadEngine::begin(std::vector<int> rows) {
    std::lock_guard lock(controlMutex_);
    bool idle = false;
    if (!running_.compare_exchange_strong(idle, true))
        return StartResult::Busy;
    // The previous dispatcher has ended (running_ was false); its thread is joined here.
    if (dispatcher_.joinable())
        dispatcher_.join();
    // The folder may have been removed since the program started; each run starts with it in place,
    // and with its catalogue (a removed folder took its catalogue with it).
    if (!storage::pathExists(musicFolder_)) {
        // A folder that cannot be made fails each song with the reason its own write meets.
        (void)storage::createFolder(musicFolder_);
        reopenCatalogue_ = true;
    }
    model_.startRun(static_cast<int>(rows.size()));
    try {
        dispatcher_ = std::jthread([this, rows = std::move(rows)](std::stop_token stop) mutable {
            dispatch(std::move(rows), stop);
        });
    } catch (const std::system_error&) {
        model_.endRun(false);
        running_.store(false);
        return StartResult::Busy;
    }
    std::lock_guard stopLock(stopMutex_);
    runStop_ = dispatcher_.get_stop_source();
    return StartResult::Started;
}

void DownloadEngine::openCatalogue() {
    if (catalogue_ && !reopenCatalogue_)
        return;
    reopenCatalogue_ = false;
    catalogue_ = std::make_unique<Catalogue>(musicFolder_);
    Text notice;
    switch (catalogue_->opening()) {
    case CatalogueOpening::SetAside:
        notice = velmora_text::catalogueBody() + catalogue_->setAsideName();
        break;
    case CatalogueOpening::NotPersisted:
        notice = velmora_text::catalogueInMemory();
        break;
    case CatalogueOpening::Created:
    case CatalogueOpening::Opened:
        break;
    }
    // A catalogue made anew learns from the files which song owns which name.
    if (catalogue_->opening() != CatalogueOpening::Opened) {
        const int learned = catalogue_->learnFromMarks();
        if (learned > 0)
            notice += (notice.empty() ? Text() : Text("\n")) + velmora_text::catalogueRebuilt(learned);
    }
    std::lock_guard lock(noticeMutex_);
    catalogueNotice_ = std::move(notice);
    catalogueOpening_ = catalogue_->opening();
}

std::optional<CatalogueOpening> DownloadEngine::catalogueOpening() const {
    std::lock_guard lock(noticeMutex_);
    return catalogueOpening_;
}

Text DownloadEngine::takeCatalogueNotice() {
    std::lock_guard lock(noticeMutex_);
    return std::exchange(catalogueNotice_, Text());
}

void DownloadEngine::stop() {
    std::lock_guard lock(stopMutex_);
    runStop_.request_stop();
}

void DownloadEngine::wait() {
    std::lock_guard lock(controlMutex_);
    if (dispatcher_.joinable())
        dispatcher_.join();
}

std::chrono::nanoseconds DownloadEngine::pauseLength(int milliseconds) const {
    if (hooks_.pauseLength)
        return hooks_.pauseLength(milliseconds);
    return std::chrono::milliseconds(milliseconds);
}

long long DownloadEngine::endedWorkers() {
    std::lock_guard lock(endMutex_);
    return endedWorkers_;
}

void DownloadEngine::waitForWorkerEnd(long long seen, std::chrono::nanoseconds longest,
                                      std::stop_token stop) {
    std::unique_lock lock(endMutex_);
    workerEnded_.wait_for(lock, stop, longest, [this, seen] { return endedWorkers_ != seen; });
}

void DownloadEngine::startWorker(int row, std::stop_token stop) {
    model_.setState(row, RowState::ThreadReady);
    if (hooks_.rowStarted)
        hooks_.rowStarted(row);
    const bool refused = hooks_.refuseThread && hooks_.refuseThread(threadAttempts_);
    ++threadAttempts_;
    runningWorkers_.fetch_add(1);
    Worker& worker = workers_.emplace_back();
    try {
        if (refused)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        worker.thread = std::jthread([this, row, stop, &worker] {
            const SongJob job{
                model_, options_, *catalogue_, musicFolder_, stop, &sweep_, [this](int milliseconds) {
                    return pauseLength(milliseconds);
                }};
            songWorker(job, row);
            // The worker's pause before it frees its slot, cut short by a stop.
            (void)sleepUnlessStopped(pauseLength(kWorkerPauseMs), stop);
            {
                std::lock_guard ended(endMutex_);
                runningWorkers_.fetch_sub(1);
                ++endedWorkers_;
                worker.done.store(true);
            }
            workerEnded_.notify_all();
        });
    } catch (const std::system_error&) {
        // The row the worker was for ends as failed, with the reason; its slot is free again.
        workers_.pop_back();
        model_.setState(row, RowState::Failed);
        model_.setFailure(row, failureOf(Reason::NoThread));
        runningWorkers_.fetch_sub(1);
    }
}

void DownloadEngine::joinEndedWorkers(bool all) {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (all || it->done.load()) {
            if (it->thread.joinable())
                it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

void DownloadEngine::dispatch(std::vector<int> rows, std::stop_token stop) {
    openCatalogue();
    catalogue_->waitsEndWith(stop);
    sweep_.reset();
    std::size_t next = 0;
    while (next < rows.size() && !stop.stop_requested()) {
        const long long ended = endedWorkers();
        joinEndedWorkers(false);
        if (runningWorkers_.load() < options_.threadCount.load()) {
            startWorker(rows[next], stop);
            ++next;
        } else {
            // A worker that ends frees its slot at once; the count is read again at least this often.
            waitForWorkerEnd(ended, pauseLength(kSlotWaitMs), stop);
        }
    }
    joinEndedWorkers(true);
    // A stop that came after the last row had ended stopped nothing.
    const bool stopped = stop.stop_requested() && (next < rows.size() || model_.counts().stopped > 0);
    model_.endRun(stopped);
    RunEnd end;
    end.stopped = stopped;
    end.counts = model_.counts();
    runningWorkers_.store(0);
    std::function<void(const RunEnd&)> ended = hooks_.runEnded;
    running_.store(false);
    if (ended)
        ended(end);
}
