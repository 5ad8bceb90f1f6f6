/*
 * Checks that the usable processor count and the size of Qt's global thread pool follow the CPU
 * affinity mask of the calling thread. Each test narrows the mask in an inner block, looks at the
 * result there, then looks again once the block has ended and the mask is back. The expected
 * numbers come from the mask the test process started with, so the tests fit a restricted
 * container as well as a whole machine.
 */
#include "platform/process/ProcessorCount.h"

#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <sched.h>
#include <vector>

namespace
{

// Narrows the calling thread's affinity mask for its lifetime; sched_getaffinity(0) reads the
// calling thread's mask, as the application's start-up does on its main thread.
class ScopedAffinity
{
public:
    explicit ScopedAffinity(std::vector<int> const& processors)
    {
        CPU_ZERO(&saved_);
        ok_ = sched_getaffinity(0, sizeof saved_, &saved_) == 0;
        cpu_set_t narrow;
        CPU_ZERO(&narrow);
        for (int p : processors)
            CPU_SET(p, &narrow);
        // The short circuit leaves the mask alone when the old one could not be read, since there
        // would be nothing to restore.
        ok_ = ok_ && sched_setaffinity(0, sizeof narrow, &narrow) == 0;
    }
    ~ScopedAffinity() { sched_setaffinity(0, sizeof saved_, &saved_); }
    bool ok() const { return ok_; }

private:
    cpu_set_t saved_;
    bool ok_ = false;
};

// The processors the test itself may use, lowest first.
std::vector<int> AllowedProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> allowed;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int p = 0; p < CPU_SETSIZE; ++p)
            if (CPU_ISSET(p, &set))
                allowed.push_back(p);
    return allowed;
}

TEST(ProcessorCount, FollowsTheAffinityMaskNotTheMachine)
{
    std::vector<int> const allowed = AllowedProcessors();
    ASSERT_FALSE(allowed.empty());
    EXPECT_EQ(platform::UsableProcessorCount(), static_cast<int>(allowed.size()));
    {
        ScopedAffinity one({allowed.back()});
        ASSERT_TRUE(one.ok());
        EXPECT_EQ(platform::UsableProcessorCount(), 1);
    }
    // With a single allowed processor, front and back are the same one and the count could not
    // reach 2.
    if (allowed.size() >= 2)
    {
        ScopedAffinity two({allowed.front(), allowed.back()});
        ASSERT_TRUE(two.ok());
        EXPECT_EQ(platform::UsableProcessorCount(), 2);
    }
    // The mask is back: so is the count.
    EXPECT_EQ(platform::UsableProcessorCount(), static_cast<int>(allowed.size()));
    EXPECT_LE(platform::UsableProcessorCount(), QThread::idealThreadCount());
}

TEST(ProcessorCount, TheSharedPoolGetsOneThreadPerUsableProcessor)
{
    QThreadPool* const pool = QThreadPool::globalInstance();
    int const before = pool->maxThreadCount();
    {
        ScopedAffinity one({AllowedProcessors().back()});
        ASSERT_TRUE(one.ok());
        platform::FitThreadPoolToUsableProcessors();
        EXPECT_EQ(pool->maxThreadCount(), 1);
    }
    // The pool was cut to 1 above, so this call must also be able to raise the limit again.
    platform::FitThreadPoolToUsableProcessors();
    EXPECT_EQ(pool->maxThreadCount(), platform::UsableProcessorCount());
    pool->setMaxThreadCount(before);
}

} // namespace
