// The fuzz targets' one check: a broken invariant ends the run with its text, as a crash would.
// Inputs taken as texts end at their first zero byte, as every text does.
#pragma once

#include "base/bytes.h"

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "invariant broken: %s (%s:%d)\n", #condition, __FILE__, __LINE__);          \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)
