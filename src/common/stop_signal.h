// SIGINT and SIGTERM as a stop request for the programs' command lines: while a StopOnSignal lives,
// the signals ask the work to stop instead of ending the process, however often they come. The
// handler only writes a byte; a thread of its own turns it into the stop request. Once the first one
// is made, the handler stays until the process ends: a signal during the teardown after the work is
// over finds nothing left to stop and changes nothing, so the exit status stays the one the work earned.
#pragma once

#include <csignal>
#include <functional>
#include <stop_token>
#include <thread>

class StopOnSignal {
  public:
    // onStop (optional) runs on a thread of its own, once, at the first signal.
    explicit StopOnSignal(std::function<void()> onStop = nullptr);
    // Joins the thread; later signals are ignored (see above).
    ~StopOnSignal();
    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;

    bool signalled() const { return source_.stop_requested(); }
    // Fires at the first signal.
    std::stop_token token() const { return source_.get_token(); }

  private:
    int fds_[2] = {-1, -1};
    std::function<void()> onStop_;
    std::stop_source source_;
    std::thread watcher_;
};
