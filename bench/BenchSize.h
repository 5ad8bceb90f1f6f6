#pragma once

// Sizes of the benchmarks' images. Every benchmark takes each image length from BenchSize(), never
// from a bare number: a normal run measures at the real sizes (a 6000 x 4000, 24-megapixel
// photograph), while a smoke run shrinks every length twenty-fold, so that ctest can run each
// benchmark once within seconds and a broken benchmark fails the tests (the test bench-smoke runs
// brushfold-bench with BRUSHFOLD_BENCH_SMOKE=1 and --benchmark_min_time=0).
//
// A new benchmark writes its lengths as BenchSize(6000), or takes the whole photograph from
// BenchPhoto(); radii, counts and other parameters that do not scale with the image stay as they are.

#include "imaging/core/IntRect.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

/// True in a smoke run: BRUSHFOLD_BENCH_SMOKE is set to anything but "" or "0".
inline bool BenchSmokeRun()
{
    static bool const smoke = []
    {
        char const* value = std::getenv("BRUSHFOLD_BENCH_SMOKE");
        return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
    }();
    return smoke;
}

/// A length of the real benchmark, a twentieth of it (at least 1) in a smoke run.
inline int BenchSize(int realLength)
{
    return BenchSmokeRun() ? std::max(1, realLength / 20) : realLength;
}

/// The photograph most benchmarks measure: 6000 x 4000, 300 x 200 in a smoke run.
inline IntRect BenchPhoto()
{
    return IntRect(0, 0, BenchSize(6000), BenchSize(4000));
}
