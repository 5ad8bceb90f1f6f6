#pragma once

#include <cstdint>

namespace platform
{

/// Installed physical memory in MiB (whole MiB, rounded down); 0 when the system cannot tell.
std::uint64_t PhysicalMemoryMiB();

/// Replaces the memory query for the whole process; a null function restores the real one.
/// Tests use it to make block sizes, and so multi-block renders, independent of the machine.
using PhysicalMemorySource = std::uint64_t (*)();
void SetPhysicalMemorySource(PhysicalMemorySource source);

} // namespace platform
