// The shared receive rate: bookings at the rate one after another, and a wait that a stop ends.
#include "net/rate_limiter.h"

#include <algorithm>

namespace net {

void RateLimiter::setRate(long long bytesPerSecond) {
    std::lock_guard lock(mutex_);
    rate_ = std::max(0LL, bytesPerSecond);
}

long long RateLimiter::rate() const {
    return rate_.load(std::memory_order_relaxed);
}

RateLimiter::Clock::time_point RateLimiter::book(std::size_t bytes, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    const long long rate = rate_.load(std::memory_order_relaxed);
    if (rate <= 0)
        return now;
    const auto cost = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(bytes) / static_cast<double>(rate)));
    booked_ = std::max(booked_, now - std::chrono::duration_cast<Clock::duration>(kBurst)) + cost;
    return std::max(now, booked_);
}

bool RateLimiter::take(std::size_t bytes, const std::stop_token& stop) {
    const Clock::time_point now = Clock::now();
    const Clock::time_point until = book(bytes, now);
    if (until <= now)
        return !stop.stop_requested();
    std::unique_lock lock(mutex_);
    // Nothing ever makes the predicate true: the wait ends at the booking's time or on a stop.
    wake_.wait_until(lock, stop, until, [] { return false; });
    return !stop.stop_requested();
}

} // namespace net
