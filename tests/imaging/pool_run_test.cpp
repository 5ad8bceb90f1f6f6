// Pieces shared out over the global pool: every piece runs once, the first failure by index comes
// back to the caller, a call made from inside pool tasks that fill the pool still finishes, and
// pool threads freed later take over pieces of a call that found none free.

#include "imaging/core/PoolRun.h"
#include "tests/imaging/AllCoresTesting.h"

#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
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

TEST(PoolRun, ThreadsFreedLaterTakeOverPiecesOfACallThatFoundNone)
{
    // Every pool thread is busy with a task of its own when the call starts, as in a stage whose
    // tasks fill the pool; the busy tasks end once the call's first piece has begun. Their threads
    // must then take over pieces of the call.
    allcores::PoolSize pool(3);
    std::mutex guard;
    std::condition_variable changed;
    int busy = 0;
    bool firstPieceBegun = false;
    std::set<std::thread::id> threads;
    for (int task = 0; task < 3; ++task)
        QThreadPool::globalInstance()->start(
            [&]
            {
                std::unique_lock<std::mutex> lock(guard);
                ++busy;
                changed.notify_all();
                changed.wait_for(lock, std::chrono::seconds(30), [&] { return firstPieceBegun; });
            });
    {
        std::unique_lock<std::mutex> lock(guard);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return busy == 3; }));
    }
    // Until a second thread has taken a piece, every piece holds its thread a little, so that the
    // offers go on for up to ten seconds in all, however late the freed threads are scheduled.
    constexpr int kPieces = 500;
    RunPieces(kPieces, 4,
              [&](int)
              {
                  std::unique_lock<std::mutex> lock(guard);
                  firstPieceBegun = true;
                  threads.insert(std::this_thread::get_id());
                  changed.notify_all();
                  changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return threads.size() > 1; });
              });
    EXPECT_GT(threads.size(), 1u);
    QThreadPool::globalInstance()->waitForDone();
}

TEST(PoolRun, ACallerWaitingOnNestedLoopsLendsItsThread)
{
    // A pool task fills one of the pool's two threads and shares out two pieces: its own piece
    // ends once the other has begun on the second thread, whose piece then shares out work of
    // its own. Only the thread the caller lends while it waits can help with that work; without
    // the loan every inner piece runs on one thread.
    allcores::PoolSize pool(2);
    std::mutex guard;
    std::condition_variable changed;
    bool otherBegun = false;
    bool callerDone = false;
    std::set<std::thread::id> innerThreads;
    int const activeBefore = QThreadPool::globalInstance()->activeThreadCount();
    constexpr int kInnerPieces = 500;
    QThreadPool::globalInstance()->start(
        [&]
        {
            std::thread::id const caller = std::this_thread::get_id();
            RunOnPoolLendingWait(2,
                                 [&](size_t)
                                 {
                                     std::unique_lock<std::mutex> lock(guard);
                                     if (std::this_thread::get_id() == caller)
                                     {
                                         changed.wait_for(lock, std::chrono::seconds(30),
                                                          [&] { return otherBegun; });
                                         return;
                                     }
                                     otherBegun = true;
                                     changed.notify_all();
                                     lock.unlock();
                                     // As in the test above: each piece holds its thread a little
                                     // until a second thread has taken one.
                                     RunOnPool(kInnerPieces,
                                               [&](size_t)
                                               {
                                                   std::unique_lock<std::mutex> inner(guard);
                                                   innerThreads.insert(std::this_thread::get_id());
                                                   changed.notify_all();
                                                   changed.wait_for(inner, std::chrono::milliseconds(20),
                                                                    [&] { return innerThreads.size() > 1; });
                                               });
                                 });
            std::lock_guard<std::mutex> lock(guard);
            callerDone = true;
            changed.notify_all();
        });
    {
        std::unique_lock<std::mutex> lock(guard);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return callerDone; }));
    }
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(otherBegun);
    EXPECT_GT(innerThreads.size(), 1u);
    // The loan is taken back: the pool counts its threads as before.
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), activeBefore);
}
