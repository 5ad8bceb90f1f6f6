/*
 * Probes the processor once and hands hot loops the detected vector level or a process-wide
 * ceiling, whichever is lower. A scoped object swaps the ceiling in and puts the previous one back
 * when destroyed, so nested scopes unwind in order.
 */
#include "imaging/core/SimdLevel.h"

#include <atomic>

namespace
{

SimdLevel Detect()
{
    __builtin_cpu_init();
    // All four subsets are needed because the AVX-512 target attribute enables all four; a
    // processor with only some of them falls through to the AVX2 test.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl"))
        return SimdLevel::Avx512;
    if (__builtin_cpu_supports("avx2"))
        return SimdLevel::Avx2;
    return SimdLevel::Baseline;
}

// The ceiling is the widest level callers may use; Avx512 means no ceiling.
std::atomic<int> g_ceiling{static_cast<int>(SimdLevel::Avx512)};

} // namespace

SimdLevel DetectedSimdLevel()
{
    static SimdLevel const detected = Detect();
    return detected;
}

SimdLevel ActiveSimdLevel()
{
    int const detected = static_cast<int>(DetectedSimdLevel());
    int const ceiling = g_ceiling.load(std::memory_order_relaxed);
    // Relies on enum values rising with width: detected 2 under ceiling 1 gives Avx2.
    return static_cast<SimdLevel>(detected < ceiling ? detected : ceiling);
}

ScopedSimdCeiling::ScopedSimdCeiling(SimdLevel ceiling)
    : saved_(static_cast<SimdLevel>(g_ceiling.exchange(static_cast<int>(ceiling))))
{
}

ScopedSimdCeiling::~ScopedSimdCeiling()
{
    g_ceiling.store(static_cast<int>(saved_));
}

int SimdLevelsAvailable()
{
    return static_cast<int>(DetectedSimdLevel()) + 1;
}

char const* SimdLevelName(SimdLevel level)
{
    switch (level)
    {
    case SimdLevel::Baseline:
        return "baseline";
    case SimdLevel::Avx2:
        return "avx2";
    case SimdLevel::Avx512:
        return "avx512";
    }
    return "unknown";
}
