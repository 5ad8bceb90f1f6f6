#pragma once

#include <cstdint>

namespace platform
{

/// Microseconds of a monotonic clock since an arbitrary start (system start on Linux).
std::uint64_t Microseconds();

/// Replaces the clock for the whole process; a null function restores the real clock.
/// Tests use it so that nothing waits on real time.
using MicrosecondSource = std::uint64_t (*)();
void SetMicrosecondSource(MicrosecondSource source);

} // namespace platform
