#pragma once

#include "platform/clock/MicrosecondClock.h"

#include <atomic>
#include <cstdint>

/// Puts the platform's monotonic clock in the test's hand while the object lives: time stands
/// still until Advance moves it, so a test of a time window never depends on how fast it runs.
class ManualMicroseconds
{
public:
    ManualMicroseconds() { platform::SetMicrosecondSource(&Now); }
    ~ManualMicroseconds() { platform::SetMicrosecondSource(nullptr); }
    ManualMicroseconds(ManualMicroseconds const&) = delete;
    ManualMicroseconds& operator=(ManualMicroseconds const&) = delete;

    void AdvanceMs(int ms) { now_ += static_cast<std::uint64_t>(ms) * 1000u; }

private:
    static std::uint64_t Now() { return now_.load(); }
    static inline std::atomic<std::uint64_t> now_{1000000000u};
};
