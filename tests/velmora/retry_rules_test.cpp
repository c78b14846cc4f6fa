/*
 * Tests for the retry rules, all measured against the fixed clock kNow so that date-based waits
 * come out exact. They check which failures count as transient, how a Retry-After value becomes a
 * wait, and how retryWait picks between its own doubling backoff and the server's word.
 */
#include "velmora/engine/retry_rules.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// 1994-11-06 08:49:37 UTC, the date of the examples below.
const std::chrono::system_clock::time_point kNow = std::chrono::sys_days(std::chrono::year(1994) / 11 / 6) +
                                                   std::chrono::hours(8) + std::chrono::minutes(49) +
                                                   seconds(37);

// Builds a status failure with an optional Retry-After text; the empty default stands for a reply
// that gave no Retry-After.
Failure status(long code, std::string retryAfter = {}) {
    Failure failure = statusFailure(code);
    failure.retryAfter = std::move(retryAfter);
    return failure;
}

// Connection-level faults, statuses 500 to 599, 429 and 408 are expected to be transient. Other
// statuses, such as 600 or 304, proxy credentials, unreadable replies, disk errors and a
// default-constructed Failure are expected not to be.
TEST(RetryRules, OnlyFailuresThatMayPassAreTriedAgain) {
    const struct {
        Failure failure;
        bool transient;
    } cases[] = {
        {failureOf(Reason::Connect), true},
        {failureOf(Reason::TimedOut), true},
        {failureOf(Reason::TooSlow), true},
        {failureOf(Reason::Incomplete), true},
        {failureOf(Reason::ConnectionLost), true},
        {failureOf(Reason::ProxyUnreachable), true},
        {failureOf(Reason::ProxyCredentials), false},
        {status(500), true},
        {status(503), true},
        {status(599), true},
        {status(429), true},
        {status(408), true},
        {status(404), false},
        {status(410), false},
        {status(403), false},
        {status(600), false},
        {status(304), false},
        {failureOf(Reason::BadReply), false},
        {failureOf(Reason::UnreadableReply), false},
        {failureOf(Reason::NoSuchSong), false},
        {failureOf(Reason::Address), false},
        {writeFailure(28 /* ENOSPC */), false},
        {writeFailure(13 /* EACCES */), false},
        {failureOf(Reason::Taken), false},
        {failureOf(Reason::TooLarge), false},
        {failureOf(Reason::AudioDamaged), false},
        {failureOf(Reason::Stopped), false},
        {failureOf(Reason::CatalogueBusy), false},
        {failureOf(Reason::Internal), false},
        {Failure{}, false},
    };
    // The message prints the reason as an int together with the status, so a failing case can be
    // told apart.
    for (const auto& c : cases)
        EXPECT_EQ(isTransient(c.failure), c.transient)
            << static_cast<int>(c.failure.reason) << " " << c.failure.status;
}

// Digits with surrounding spaces or leading zeros are read as seconds, and anything past 300, even
// a number too long to fit, becomes the cap. A GMT date is measured from kNow and clamps to zero
// when it is now or past, so 08:49:47 gives 10 s. Any other zone, an unknown month, an impossible
// day, the dashed long form, a sign or a fraction gives nullopt.
TEST(RetryRules, RetryAfterIsReadAsSecondsOrADateAndCapped) {
    const struct {
        const char* value;
        std::optional<milliseconds> wait;
    } cases[] = {
        {"0", milliseconds(0)},
        {"2", seconds(2)},
        {" 120 ", seconds(120)},
        {"0007", seconds(7)},
        {"300", seconds(300)},
        {"301", kLongestRetryWait},
        {"99999999999999999999", kLongestRetryWait},
        {"Sun, 06 Nov 1994 08:49:47 GMT", seconds(10)},
        {"Sun, 06 Nov 1994 09:49:37 GMT", kLongestRetryWait},
        {"Sun, 06 Nov 1994 08:49:37 GMT", milliseconds(0)},
        {"Sat, 05 Nov 1994 08:49:37 GMT", milliseconds(0)},
        {"Mon, 07 Nov 1994 00:00:00 GMT", kLongestRetryWait},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"1.5", std::nullopt},
        {"soon", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:47 UTC", std::nullopt},
        {"Sun, 06 Xyz 1994 08:49:47 GMT", std::nullopt},
        {"Sun, 31 Feb 1994 08:49:47 GMT", std::nullopt},
        {"Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(retryAfterWait(c.value, kNow), c.wait) << c.value;
}

// With jitter 0.5 the wait is 1 s doubled per retry, so retry 3 gives 4000 ms. Jitter scales that
// base between 0.75 and 1.25: retry 1 at jitter 0 gives 750 ms. Retry 10 would double 256000 ms
// past the cap. Retry 0 is expected to wait like retry 1. A readable Retry-After replaces the
// backoff, ignores jitter and is still capped.
TEST(RetryRules, WaitsDoubleWithJitterUnlessTheServerSaysHowLong) {
    const Failure plain = failureOf(Reason::Connect);
    const struct {
        int retry;
        Failure failure;
        double jitter;
        milliseconds wait;
    } cases[] = {
        {1, plain, 0.5, milliseconds(1000)},
        {2, plain, 0.5, milliseconds(2000)},
        {3, plain, 0.5, milliseconds(4000)},
        {1, plain, 0.0, milliseconds(750)},
        {1, plain, 1.0, milliseconds(1250)},
        {3, plain, 0.0, milliseconds(3000)},
        {9, plain, 0.5, milliseconds(256000)},
        {10, plain, 0.5, kLongestRetryWait},
        {1000, plain, 0.0, kLongestRetryWait},
        {0, plain, 0.5, milliseconds(1000)},
        {1, status(503, "7"), 1.0, seconds(7)},
        {3, status(429, "0"), 0.5, milliseconds(0)},
        {1, status(429, "Sun, 06 Nov 1994 08:49:40 GMT"), 0.0, seconds(3)},
        {1, status(503, "86400"), 0.5, kLongestRetryWait},
        // A value that is neither form is no word from the server.
        {2, status(503, "later"), 0.5, milliseconds(2000)},
    };
    // At kNow, the date 08:49:40 lies 3 s ahead, which is exactly the expected wait.
    for (const auto& c : cases)
        EXPECT_EQ(retryWait(c.retry, c.failure, c.jitter, kNow), c.wait)
            << c.retry << " " << c.failure.retryAfter << " " << c.jitter;
}

} // namespace
