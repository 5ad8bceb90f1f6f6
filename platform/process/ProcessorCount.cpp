#include "platform/process/ProcessorCount.h"

#include <QThread>
#include <QThreadPool>
#include <algorithm>

#if defined(__linux__)
#include <sched.h>
#endif

namespace platform
{

int UsableProcessorCount()
{
#if defined(__linux__)
    // Qt's idealThreadCount counts the machine's processors whatever the mask allows. The mask is
    // asked at the size of a machine with many processors, so a large one is not misread as an
    // error.
    constexpr int kLargestCount = 4096;
    cpu_set_t* const set = CPU_ALLOC(kLargestCount);
    if (set)
    {
        std::size_t const bytes = CPU_ALLOC_SIZE(kLargestCount);
        CPU_ZERO_S(bytes, set);
        int count = 0;
        if (sched_getaffinity(0, bytes, set) == 0)
            count = CPU_COUNT_S(bytes, set);
        CPU_FREE(set);
        if (count > 0)
            return count;
    }
#endif
    return std::max(1, QThread::idealThreadCount());
}

void FitThreadPoolToUsableProcessors()
{
    QThreadPool::globalInstance()->setMaxThreadCount(UsableProcessorCount());
}

} // namespace platform
