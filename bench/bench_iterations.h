// The iteration count of a benchmark that fixes its own: BENCH_ITERS when it is set to a
// positive number (a long steady loop to profile), else the benchmark's count.
#pragma once

#include <cstdint>
#include <cstdlib>

inline int64_t BenchIterations(int64_t fallback) {
    const char* n = std::getenv("BENCH_ITERS");
    const long long v = n ? std::atoll(n) : 0;
    return v > 0 ? int64_t(v) : fallback;
}
