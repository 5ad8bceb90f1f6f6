/*
 * Reads time through one replaceable function pointer, kept in an atomic so that it can be swapped
 * while other threads read the clock.
 */
#include "platform/clock/MicrosecondClock.h"

#include <atomic>
#include <ctime>

namespace platform
{

namespace
{

std::uint64_t MonotonicMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 3 s and 5,999 ns give 3,000,005: the division drops what is below a microsecond.
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

std::atomic<MicrosecondSource> g_source{&MonotonicMicroseconds};

} // namespace

std::uint64_t Microseconds()
{
    return g_source.load(std::memory_order_relaxed)();
}

void SetMicrosecondSource(MicrosecondSource source)
{
    g_source.store(source ? source : &MonotonicMicroseconds, std::memory_order_relaxed);
}

} // namespace platform
