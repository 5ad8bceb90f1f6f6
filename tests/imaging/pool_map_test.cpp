// The asynchronous map over the global pool: every call runs once with its result at its index,
// the future ends only after the last call, and a cancel skips the calls not yet begun.

#include "imaging/core/PoolMap.h"
#include "tests/imaging/AllCoresTesting.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <vector>

TEST(PoolMap, EveryCallRunsOnceWithItsResultAtItsIndex)
{
    struct Case
    {
        int threads;
        int count;
    };
    // The pairs cover an empty map, a single call, fewer calls than threads (3 on 8) and far more
    // calls than threads (1000 on 8), where threads have to take several calls each.
    for (Case const c : {Case{1, 0}, Case{1, 1}, Case{2, 100}, Case{8, 3}, Case{8, 1000}})
    {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.count << " calls");
        allcores::PoolSize pool(c.threads);
        // The vector gets its full size here because atomics can be neither copied nor moved, so
        // it could not grow later. Calls on several threads add to it without a lock.
        std::vector<std::atomic<int>> runs(static_cast<size_t>(c.count));
        PoolMap const map = PoolMap::Start(c.count,
                                           [&](int i)
                                           {
                                               runs[static_cast<size_t>(i)].fetch_add(1);
                                               // One call of seven fails by throwing.
                                               if (i % 7 == 3)
                                                   throw std::runtime_error("call failed");
                                               return JzResult(i + 100);
                                           });
        // The lambda holds a reference to runs and the results are read without a lock, so the
        // wait has to come before both checks below.
        map.Future().waitForFinished();
        EXPECT_TRUE(map.Future().isFinished());
        // A throwing call neither cancels the future nor stops the rest. Call 10 has remainder 3
        // and must leave kFailed at index 10, while call 11 leaves 111.
        EXPECT_FALSE(map.Future().isCanceled());
        std::vector<JzResult> const& results = map.Results();
        ASSERT_EQ(results.size(), static_cast<size_t>(c.count));
        for (int i = 0; i < c.count; ++i)
        {
            ASSERT_EQ(runs[static_cast<size_t>(i)].load(), 1) << "call " << i;
            ASSERT_EQ(results[static_cast<size_t>(i)].code, i % 7 == 3 ? JzResult::kFailed : i + 100)
                << "call " << i;
        }
    }
}

TEST(PoolMap, ACancelSkipsTheCallsNotYetBegun)
{
    // One thread: the first call holds it until the cancel has been made, so every later call
    // comes after the cancel.
    allcores::PoolSize pool(1);
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    std::atomic<int> calls{0};
    PoolMap const map =
        PoolMap::Start(20,
                       [&](int)
                       {
                           calls.fetch_add(1);
                           std::unique_lock<std::mutex> lock(mutex);
                           entered = true;
                           changed.notify_all();
                           // Waiting gives up the mutex, which lets the test thread see entered
                           // and later set released. The time limit ends a broken run instead of
                           // hanging it.
                           changed.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
                           return JzResult();
                       });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The cancel must not come before the first call has begun, or that call would be skipped
        // too and the count of 1 below would fail.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return entered; }));
    }
    QFuture<void> future = map.Future();
    EXPECT_TRUE(future.isRunning());
    future.cancel();
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    future.waitForFinished();
    EXPECT_TRUE(future.isCanceled());
    EXPECT_EQ(calls.load(), 1);
    std::vector<JzResult> const& results = map.Results();
    ASSERT_EQ(results.size(), 20u);
    // The call that was already running when the cancel came keeps its own result.
    EXPECT_EQ(results[0].code, JzResult::kSuccess);
    for (size_t i = 1; i < results.size(); ++i)
        EXPECT_EQ(results[i].code, JzResult::kAborted) << "call " << i;
}

TEST(PoolMap, NoRunIsAFinishedFutureWithoutResults)
{
    PoolMap const none;
    EXPECT_TRUE(none.Future().isFinished());
    EXPECT_TRUE(none.Results().empty());
}
