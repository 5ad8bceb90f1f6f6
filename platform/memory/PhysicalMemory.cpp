/*
 * Reads the installed memory through a replaceable function pointer: PhysicalMemoryMiB calls
 * whichever source was stored last, and that is the sysconf query at first.
 */
#include "platform/memory/PhysicalMemory.h"

#include <atomic>
#include <unistd.h>

namespace platform
{

namespace
{

std::uint64_t SystemPhysicalMemoryMiB()
{
    long const pages = sysconf(_SC_PHYS_PAGES);
    long const pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    // Divide before multiplying where possible so that no realistic size can wrap.
    std::uint64_t const bytesPerPage = static_cast<std::uint64_t>(pageSize);
    std::uint64_t const pageCount = static_cast<std::uint64_t>(pages);
    constexpr std::uint64_t kMiB = 1024u * 1024u;
    if (bytesPerPage % kMiB == 0)
        return pageCount * (bytesPerPage / kMiB);
    // With 4 KiB pages a MiB holds 256 of them, so 4194304 pages give 16384 MiB.
    if (kMiB % bytesPerPage == 0)
        return pageCount / (kMiB / bytesPerPage);
    return pageCount / kMiB * bytesPerPage + (pageCount % kMiB) * bytesPerPage / kMiB;
}

// Never null, since SetPhysicalMemorySource swaps null for the system query; PhysicalMemoryMiB
// therefore calls it unchecked.
std::atomic<PhysicalMemorySource> g_source{&SystemPhysicalMemoryMiB};

} // namespace

std::uint64_t PhysicalMemoryMiB()
{
    return g_source.load(std::memory_order_relaxed)();
}

void SetPhysicalMemorySource(PhysicalMemorySource source)
{
    g_source.store(source ? source : &SystemPhysicalMemoryMiB, std::memory_order_relaxed);
}

} // namespace platform
