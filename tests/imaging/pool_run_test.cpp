// Pieces shared out over the global pool: every piece runs once, the first failure by index comes
// back to the caller, and a call made from inside pool tasks that fill the pool still finishes.

#include "imaging/core/PoolRun.h"
#include "tests/imaging/AllCoresTesting.h"

#include <QThreadPool>
#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

TEST(PoolRun, EveryPieceRunsOnceWhateverTheThreadCount)
{
    for (int threads : {1, 2, 8})
    {
        SCOPED_TRACE(threads);
        allcores::PoolSize pool(threads);
        std::vector<std::atomic<int>> runs(1000);
        RunOnPool(runs.size(), [&](size_t i) { runs[i].fetch_add(1); });
        for (auto const& r : runs)
            ASSERT_EQ(r.load(), 1);
    }
}

TEST(PoolRun, TheFirstFailureByIndexReachesTheCaller)
{
    allcores::PoolSize pool(4);
    std::atomic<int> ran{0};
    try
    {
        RunPieces(64, 4,
                  [&](int i)
                  {
                      ran.fetch_add(1);
                      if (i == 40 || i == 7)
                          throw std::runtime_error(std::to_string(i));
                  });
        FAIL() << "no failure came back";
    }
    catch (std::runtime_error const& e)
    {
        EXPECT_STREQ(e.what(), "7");
    }
    // A failing piece does not stop the others.
    EXPECT_EQ(ran.load(), 64);
}

TEST(PoolRun, CallsFromTasksThatFillThePoolFinish)
{
    // Every pool thread runs an outer piece that shares out work of its own: the inner calls
    // find no free thread and must do their pieces themselves instead of waiting.
    allcores::PoolSize pool(3);
    std::atomic<int> inner{0};
    RunPieces(3, 3, [&](int) { RunOnPool(50, [&](size_t) { inner.fetch_add(1); }); });
    EXPECT_EQ(inner.load(), 150);
    QThreadPool::globalInstance()->waitForDone();
}
