// How a page request's exchange went, in the one vocabulary of failures: what both request routines
// (webRequest, inetRequest) tell a caller that must say why it got nothing.
#pragma once

#include "base/failure.h"

struct RequestOutcome {
    Failure failure;  // Reason::None when the exchange ended in a whole success reply
    long status = 0;  // the final reply's status code; 0 without a reply
    bool cut = false; // the body stopped at the memory limit (what arrived is its first part)
};
