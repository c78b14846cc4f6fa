// A pause on a worker's thread that a stop of the run cuts short.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

// Waits length, or until stop is asked; false when it was.
inline bool sleepUnlessStopped(std::chrono::nanoseconds length, const std::stop_token& stop) {
    std::mutex mutex;
    std::unique_lock lock(mutex);
    // Nothing makes the predicate true: only the time or the stop ends the wait.
    std::condition_variable_any().wait_for(lock, stop, length, [] { return false; });
    return !stop.stop_requested();
}
