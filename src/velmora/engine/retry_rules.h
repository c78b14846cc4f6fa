// When a song that failed is tried again by itself, and how long it waits first: the failures a
// network or a busy server make now and then are tried again, the ones that would fail the same way
// again are not.
#pragma once

#include "base/failure.h"

#include <chrono>
#include <optional>
#include <string_view>

// The longest a song ever waits before it is tried again.
inline constexpr std::chrono::milliseconds kLongestRetryWait{std::chrono::minutes(5)};
// The first wait without a word from the server; each further one doubles it.
inline constexpr std::chrono::milliseconds kFirstRetryWait{1000};

// A failure that may well not happen again: no connection (to the server or its proxy), a connection
// lost before the reply, a silent, slow or cut-off transfer, a server error (5xx), too many requests
// (429) or a request time-out (408). Everything else (a missing song, an unreadable reply, a file that
// cannot be written, a stop) fails the same way every time.
bool isTransient(const Failure& failure);

// A Retry-After value (delay seconds or an HTTP date) as a wait from now, at most the longest wait;
// nullopt for a value that is neither. A date already past is no wait.
std::optional<std::chrono::milliseconds> retryAfterWait(std::string_view value,
                                                        std::chrono::system_clock::time_point now);

// The wait before the retry-th try again (1 for the first): what the failure's Retry-After says, or
// the first wait doubled for each try again before it, spread by jitter (0 to 1: from three quarters
// to five quarters of it) so that songs that failed together do not all come back together. Never
// more than the longest wait.
std::chrono::milliseconds retryWait(int retry, const Failure& failure, double jitter,
                                    std::chrono::system_clock::time_point now);
