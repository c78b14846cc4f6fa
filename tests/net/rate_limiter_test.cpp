#include "net/rate_limiter.h"

#include "fixtures/http_bounds.h"
#include "fixtures/loopback_server.h"
#include "net/http_transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

using net::RateLimiter;
using Clock = RateLimiter::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Readers that each read a chunk whenever their last booking lets them, on a clock of the test's own:
// what each received and when, to the byte.
struct Reader {
    Clock::time_point starts, ends;
    std::size_t chunk = 16 * 1024;
    Clock::time_point next{};
    long long received = 0;
};

// Runs the readers from `from` to `until` and returns the bytes all of them received in [window, until).
long long simulate(RateLimiter& limiter, std::vector<Reader>& readers, Clock::time_point from,
                   Clock::time_point window, Clock::time_point until) {
    for (Reader& r : readers)
        r.next = std::max(from, r.starts);
    long long inWindow = 0;
    for (;;) {
        auto turn = std::min_element(readers.begin(), readers.end(),
                                     [](const Reader& a, const Reader& b) { return a.next < b.next; });
        const auto live = [&](const Reader& r) { return r.next < std::min(r.ends, until); };
        if (std::none_of(readers.begin(), readers.end(), live))
            return inWindow;
        if (!live(*turn)) {
            turn->next = Clock::time_point::max();
            continue;
        }
        turn->received += static_cast<long long>(turn->chunk);
        if (turn->next >= window)
            inWindow += static_cast<long long>(turn->chunk);
        turn->next = limiter.book(turn->chunk, turn->next);
    }
}

// Transfers that start and end during a run share one rate: the total holds whichever are running,
// and those running together get about equal parts.
TEST(RateLimiter, TransfersShareTheRateAsTheyComeAndGo) {
    RateLimiter limiter;
    limiter.setRate(500 * 1024);
    const Clock::time_point t0{};
    std::vector<Reader> readers{
        {t0, t0 + seconds(10)},
        {t0, t0 + seconds(4)},
        {t0 + seconds(2), t0 + seconds(10)},
        {t0 + seconds(6), t0 + seconds(10), 128 * 1024},
    };
    const long long total = simulate(limiter, readers, t0, t0, t0 + seconds(10));
    // Ten seconds at the rate, give or take the opening burst and the chunks read as the time ran out.
    const long long expected = 500LL * 1024 * 10;
    EXPECT_LE(total, expected + 500 * 1024 / 10 + 3 * 16 * 1024 + 128 * 1024);
    EXPECT_GE(total, expected - 128 * 1024);
    // Reader 1 ran alone with reader 0 for two seconds and with 0 and 2 for two more.
    const double second = 500.0 * 1024;
    EXPECT_NEAR(static_cast<double>(readers[1].received), second * (2.0 / 2 + 2.0 / 3), second * 0.1);
}

// Bytes of every second count: an idle spell lends only a short burst, not its whole length.
TEST(RateLimiter, AnIdleSpellLendsOnlyAShortBurst) {
    RateLimiter limiter;
    limiter.setRate(100 * 1024);
    const Clock::time_point t0{};
    std::vector<Reader> early{{t0, t0 + seconds(1)}};
    simulate(limiter, early, t0, t0, t0 + seconds(1));
    std::vector<Reader> late{{t0 + seconds(30), t0 + seconds(31)}};
    const long long second = simulate(limiter, late, t0 + seconds(30), t0 + seconds(30), t0 + seconds(31));
    EXPECT_LE(second, 100 * 1024 + 100 * 1024 / 10 + 16 * 1024);
    EXPECT_GE(second, 100 * 1024 - 16 * 1024);
}

// A new rate holds from the next booking; none at all lets every chunk go at once.
TEST(RateLimiter, RateChangesHoldFromTheNextBooking) {
    RateLimiter limiter;
    const Clock::time_point t0{};
    EXPECT_EQ(limiter.book(1 << 20, t0), t0);
    limiter.setRate(1000);
    // The second before it was idle: a tenth of a second of it is lent, the rest is waited for.
    const auto wait = limiter.book(1100, t0 + seconds(5)) - (t0 + seconds(5));
    EXPECT_NEAR(std::chrono::duration<double>(wait).count(), 1.0, 0.001);
    limiter.setRate(0);
    EXPECT_EQ(limiter.book(1 << 20, t0 + seconds(6)), t0 + seconds(6));
}

// A wait for a booking far away ends when the transfer is stopped, not when the booking comes.
TEST(RateLimiter, StopEndsTheWait) {
    RateLimiter limiter;
    limiter.setRate(1);
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(milliseconds(50));
        stop.request_stop();
    });
    EXPECT_FALSE(limiter.take(1 << 20, stop.get_token()));
}

class ScopedRateLimit {
  public:
    explicit ScopedRateLimit(long long bytesPerSecond) { net::setHttpRateLimit(bytesPerSecond); }
    ~ScopedRateLimit() { net::setHttpRateLimit(0); }
    ScopedRateLimit(const ScopedRateLimit&) = delete;
    ScopedRateLimit& operator=(const ScopedRateLimit&) = delete;
};

// Time a transfer spends waiting for its share is the limit's, not the server's: a limit below the
// rate floor slows the transfer down but never gives it up as too slow.
TEST(HttpRateLimit, WaitingForTheLimitIsNotSlowness) {
    loopback::Server server;
    server.fallback(
        [](const loopback::Request&) { return loopback::Reply::ok(std::string(16 * 1024, 's')); });
    const ScopedHttpBounds bounds([](net::HttpBounds& b) {
        b.rateFloorBytesPerSecond = 64 * 1024;
        b.rateWindowSeconds = 0;
    });
    const ScopedRateLimit limit(20 * 1024);
    net::HttpRequest request;
    request.url = server.url("/song");
    const net::HttpReply reply = net::httpTransfer(request);
    EXPECT_EQ(reply.failure.reason, Reason::None) << reply.failure.detail;
    EXPECT_EQ(reply.body.size(), 16u * 1024);
}

// A stop ends a transfer that waits for its share at once, whether the limit was there from its start
// or was set while it ran.
TEST(HttpRateLimit, StopEndsATransferThatWaitsForItsShare) {
    loopback::Server server;
    server.fallback(
        [](const loopback::Request&) { return loopback::Reply::ok(std::string(256 * 1024, 's')); });
    for (const bool fromTheStart : {true, false}) {
        SCOPED_TRACE(fromTheStart ? "limit from the start" : "limit set during the transfer");
        const ScopedRateLimit limit(fromTheStart ? 1024 : 0);
        net::HttpBodySink sink;
        sink.body = [](std::string_view) {
            net::setHttpRateLimit(1024);
            return true;
        };
        std::stop_source stop;
        net::HttpRequest request;
        request.url = server.url("/song");
        request.stop = stop.get_token();
        std::jthread stopper([&] {
            std::this_thread::sleep_for(milliseconds(200));
            stop.request_stop();
        });
        const net::HttpReply reply = net::httpTransfer(request, &sink);
        EXPECT_EQ(reply.failure.reason, Reason::Stopped);
        EXPECT_LT(reply.bodyBytes, 256 * 1024);
    }
}

} // namespace
