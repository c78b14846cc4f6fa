// One receive rate shared by every transfer that draws on it: each chunk of body that arrives books its
// time at the rate, and the transfer waits for its booking before reading on.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stop_token>

namespace net {

class RateLimiter {
  public:
    using Clock = std::chrono::steady_clock;

    // An idle moment lends the next bytes no more than this much time, so a pause cannot be made up
    // for by a burst that takes the line.
    static constexpr std::chrono::milliseconds kBurst{100};

    // Bytes a second; 0 or less: no limit. A change holds from the next booking on.
    void setRate(long long bytesPerSecond);
    long long rate() const;

    // Books bytes that arrived at now and says when their reader may go on. Bookings follow one another
    // whichever transfer makes them, so transfers that run together share the rate by what they
    // receive: a transfer that starts takes its part from the next bookings, one that ends leaves its
    // part to the others.
    Clock::time_point book(std::size_t bytes, Clock::time_point now);

    // Books bytes that arrived just now and waits for the booking. A stop ends the wait at once: false.
    bool take(std::size_t bytes, const std::stop_token& stop);

  private:
    mutable std::mutex mutex_;
    std::condition_variable_any wake_; // no one notifies it: a stop or the booking's time ends a wait
    std::atomic<long long> rate_{0};   // read without the lock: every chunk of every transfer asks
    Clock::time_point booked_{};       // where the bookings so far end
};

} // namespace net
