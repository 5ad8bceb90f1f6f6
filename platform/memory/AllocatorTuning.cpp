#include "platform/memory/AllocatorTuning.h"

#include <cstdint>
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace platform
{

namespace
{

// Blocks up to this size come from the heap, where a freed one stays mapped for reuse; glibc's
// default sends everything above 32 MiB (an output block of a few megapixels) to its own mapping,
// which is unmapped again on free.
constexpr int kLargestHeapBlock = 1 << 30;
// Freed memory at the top of the heap is returned to the system only beyond this: a render's block
// and scratch buffers stay below it, a burst of whole-photograph copies does not stay resident.
constexpr int kKeptFreeMemory = 512 << 20;

constexpr std::uintptr_t kHugePageBytes = std::uintptr_t(2) << 20;

} // namespace

void KeepFreedLargeBlocks()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
#if defined(__GLIBC__)
                       // Setting either threshold by hand also ends glibc's own moving of them.
                       mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
                       mallopt(M_TRIM_THRESHOLD, kKeptFreeMemory);
#endif
                   });
}

void AdviseHugePages(void* data, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    auto const begin = reinterpret_cast<std::uintptr_t>(data);
    if (!data || bytes < kHugePageBytes || begin > UINTPTR_MAX - bytes)
        return;
    std::uintptr_t const first = (begin + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    std::uintptr_t const last = (begin + bytes) & ~(kHugePageBytes - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

} // namespace platform
