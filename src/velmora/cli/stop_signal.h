// SIGINT and SIGTERM as a stop request: while a StopOnSignal lives, the signals ask the batch to stop
// instead of ending the process, however often they come.
#pragma once

#include <csignal>
#include <functional>
#include <stop_token>
#include <thread>

class StopOnSignal {
  public:
    // onStop runs on a thread of its own, once, at the first signal.
    explicit StopOnSignal(std::function<void()> onStop);
    // Restores the previous handlers and joins the thread.
    ~StopOnSignal();
    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;

    bool signalled() const { return source_.stop_requested(); }

  private:
    int fds_[2] = {-1, -1};
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
    std::function<void()> onStop_;
    std::stop_source source_;
    std::thread watcher_;
};
