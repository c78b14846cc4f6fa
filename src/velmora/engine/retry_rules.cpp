/*
 * Decides whether a failed song is tried again and how long it waits first. isTransient sorts
 * failures by reason and HTTP status. retryWait takes the server's Retry-After through
 * retryAfterWait when that value parses; otherwise it doubles kFirstRetryWait for each earlier
 * retry and spreads the result by jitter. retryAfterWait reads either delay seconds or the
 * fixed-width HTTP date that httpDate checks field by field. Every wait is capped at
 * kLongestRetryWait, and nothing here keeps state between calls.
 */
#include "velmora/engine/retry_rules.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

namespace {

using std::chrono::milliseconds;

// An empty text is not a number, so a blank Retry-After goes on to the date check; only ASCII 0 to
// 9 count as digits.
bool allDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Callers pass at most six significant digits or a two- or four-digit date field, so the value
// stays within int; an empty text gives 0.
int number(std::string_view digits) {
    int value = 0;
    for (const char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

// "Sun, 06 Nov 1994 08:49:37 GMT", the one date form servers send today.
std::optional<std::chrono::system_clock::time_point> httpDate(std::string_view text) {
    static constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Every separator sits at a fixed place. In "Sun, 06 Nov 1994 08:49:37 GMT" the day starts at
    // 5, the month at 8, the year at 12, the hour at 17, the minute at 20 and the second at 23;
    // the three weekday letters are not checked.
    if (text.size() != 29 || text[3] != ',' || text[4] != ' ' || text[7] != ' ' || text[11] != ' ' ||
        text[16] != ' ' || text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT")
        return std::nullopt;
    const std::string_view day = text.substr(5, 2), year = text.substr(12, 4);
    const std::string_view hour = text.substr(17, 2), minute = text.substr(20, 2),
                           second = text.substr(23, 2);
    if (!allDigits(day) || !allDigits(year) || !allDigits(hour) || !allDigits(minute) || !allDigits(second))
        return std::nullopt;
    const auto month = std::find(months.begin(), months.end(), text.substr(8, 3));
    if (month == months.end())
        return std::nullopt;
    const std::chrono::year_month_day date{
        std::chrono::year(number(year)),
        std::chrono::month(static_cast<unsigned>(month - months.begin()) + 1),
        std::chrono::day(static_cast<unsigned>(number(day)))};
    // date.ok() turns away days a month lacks, such as 31 Apr; a second of 60 passes and rolls
    // over into the next minute.
    if (!date.ok() || number(hour) > 23 || number(minute) > 59 || number(second) > 60)
        return std::nullopt;
    return std::chrono::sys_days(date) + std::chrono::hours(number(hour)) +
           std::chrono::minutes(number(minute)) + std::chrono::seconds(number(second));
}

} // namespace

bool isTransient(const Failure& failure) {
    switch (failure.reason) {
    case Reason::Connect:
    case Reason::ConnectionLost:
    case Reason::ProxyUnreachable:
    case Reason::TimedOut:
    case Reason::TooSlow:
    case Reason::Incomplete:
        return true;
    case Reason::Status:
        // Only 408, 429 and 500 to 599 are worth another try; a 404 or 403 would fail the same way
        // again.
        return failure.status == 408 || failure.status == 429 ||
               (failure.status >= 500 && failure.status <= 599);
    default:
        return false;
    }
}

std::optional<milliseconds> retryAfterWait(std::string_view value,
                                           std::chrono::system_clock::time_point now) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    if (allDigits(value)) {
        // Anything past the longest wait is the longest wait, however many digits it has.
        const std::string_view significant =
            value.substr(std::min(value.find_first_not_of('0'), value.size()));
        // Seven or more significant digits mean at least 1,000,000 seconds, far past five minutes,
        // and such a text is never handed to number.
        if (significant.size() > 6)
            return kLongestRetryWait;
        return std::min<milliseconds>(std::chrono::seconds(number(significant)), kLongestRetryWait);
    }
    const std::optional<std::chrono::system_clock::time_point> when = httpDate(value);
    if (!when)
        return std::nullopt;
    if (*when <= now)
        return milliseconds(0);
    return std::min(std::chrono::duration_cast<milliseconds>(*when - now), kLongestRetryWait);
}

milliseconds retryWait(int retry, const Failure& failure, double jitter,
                       std::chrono::system_clock::time_point now) {
    // A Retry-After that parses neither as seconds nor as a date is ignored, and the doubling
    // below applies.
    if (!failure.retryAfter.empty())
        if (const std::optional<milliseconds> asked = retryAfterWait(failure.retryAfter, now))
            return *asked;
    // Nine doublings already pass the longest wait: the exponent stops there.
    const int doublings = std::clamp(retry - 1, 0, 9);
    const double base = static_cast<double>(kFirstRetryWait.count()) * std::ldexp(1.0, doublings);
    // Jitter 0 gives three quarters of the base, 0.5 the base itself and 1 five quarters. Retry 2
    // with jitter 1 gives 2000 × 1.25 = 2500 ms; retry 10, with a 512000 ms base, is cut to 300000
    // ms.
    const double spread = base * (0.75 + 0.5 * std::clamp(jitter, 0.0, 1.0));
    return std::min(milliseconds(std::llround(spread)), kLongestRetryWait);
}
