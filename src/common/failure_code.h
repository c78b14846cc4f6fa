// What scripts read of a failure: a stable code in English snake case beside the text people read,
// the same in every language and in both programs.
#pragma once

#include "base/failure.h"

#include <string>

// The failure's code: "http_503" for a reply that was not a success, "write_enospc" for a write the
// system refused with that errno ("write_failed" without one), the reason's own name otherwise; empty
// for no failure. A code once given is never changed.
std::string failureCode(const Failure& failure);
