// The benchmarks' sizes: the full ones by default, small ones when VK_BENCH_SMALL is set (to anything
// but 0). The small sizes are for bench/smoke.sh, which only shows that every benchmark still runs and
// reports its figures; figures taken at them say nothing about speed.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

inline bool smallBenchSizes() {
    const char* value = std::getenv("VK_BENCH_SMALL");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

// The full size, or the small one under VK_BENCH_SMALL.
template <typename Size> Size benchSize(Size full, Size small) {
    return smallBenchSizes() ? small : full;
}

// A benchmark's arguments: the full list, or the small one under VK_BENCH_SMALL.
inline std::vector<std::int64_t> benchArgs(std::initializer_list<std::int64_t> full,
                                           std::initializer_list<std::int64_t> small) {
    return smallBenchSizes() ? std::vector<std::int64_t>(small) : std::vector<std::int64_t>(full);
}
