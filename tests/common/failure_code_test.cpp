#include "common/failure_code.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

namespace {

// Scripts match these codes: each is pinned here, so a change to one is a change seen in review.
TEST(FailureCode, NamesWhatWasSeenInStableWords) {
    const struct {
        Failure failure;
        const char* code;
    } cases[] = {
        {Failure(), ""},
        {statusFailure(503), "http_503"},
        {statusFailure(404), "http_404"},
        {failureOf(Reason::TimedOut), "timed_out"},
        {failureOf(Reason::ProxyCredentials), "proxy_auth_required"},
        {writeFailure(ENOSPC), "write_enospc"},
        {writeFailure(EACCES), "write_eacces"},
        {writeFailure(0), "write_failed"},
        {writeFailure(100000), "write_errno_100000"},
        {failureOf(Reason::NoSuchSong), "no_such_song"},
        {failureOf(Reason::Internal), "internal_error"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureCode(c.failure), c.code) << c.code;
}

// Every reason has a code of its own, in snake case: two reasons under one code would be one to a
// script, and a reason without one would give scripts nothing to match.
TEST(FailureCode, EveryReasonHasACodeOfItsOwn) {
    std::set<std::string> seen;
    for (int reason = static_cast<int>(Reason::Address); reason <= static_cast<int>(Reason::Internal);
         ++reason) {
        const std::string code = failureCode(failureOf(static_cast<Reason>(reason)));
        EXPECT_FALSE(code.empty()) << reason;
        EXPECT_EQ(code.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string::npos) << code;
        EXPECT_TRUE(seen.insert(code).second) << code;
    }
}

} // namespace
