/*
 * Checks how RunTileRowBands cuts a tile into bands of rows, reports progress, passes on aborts
 * and exceptions, and behaves when its callers already fill the thread pool. Most tests set the
 * pool's thread count through PoolSize before making the call. The callbacks can run on several
 * threads at once, so what they share is atomic or under a lock, and it is checked after the call
 * has returned or thrown.
 */
#include "imaging/core/AbortTester.h"
#include "imaging/core/JzResult.h"
#include "imaging/core/PoolMap.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "tests/imaging/AllCoresTesting.h"
#include "tests/support/AbortTesters.h"
#include "tests/support/TileRowBands.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace
{

using allcores::PoolSize;

using Band = std::pair<int, int>;

/// Runs task(t) for every t of tasks on pool threads, as a stage runs its tasks, and waits for all.
void RunAsStageTasks(std::vector<int> const& tasks, std::function<void(int)> const& task)
{
    PoolMap const run = PoolMap::Start(static_cast<int>(tasks.size()),
                                       [&](int i)
                                       {
                                           task(tasks[static_cast<size_t>(i)]);
                                           return JzResult();
                                       });
    // The pool tasks hold references to this function's arguments, so none may still run when it
    // returns.
    run.Future().waitForFinished();
    // Takes over what the tasks wrote.
    run.Results();
}

/// The bands that rows() received, in row order.
std::vector<Band> BandsOf(IntRect const& tile)
{
    std::mutex guard;
    std::vector<Band> bands;
    RunTileRowBands(tile, NeverAborted(), NoProgress(),
                    [&](int y0, int y1)
                    {
                        std::lock_guard<std::mutex> lock(guard);
                        bands.emplace_back(y0, y1);
                    });
    // Bands arrive in whatever order the threads finish them; sorting by first row lets neighbours
    // be compared.
    std::sort(bands.begin(), bands.end());
    return bands;
}

TEST(TileRowBands, BandsCoverTheTileOnceAndDependOnTheTileAlone)
{
    // The tiles are 1, 31, 32, 33 and 201 rows high, and some start above or below row 0.
    IntRect const tiles[] = {IntRect(0, 0, 5, 1), IntRect(3, -7, 9, 24), IntRect(0, 0, 4, 32),
                             IntRect(-2, 10, 0, 43), IntRect(0, -100, 1, 101)};
    for (IntRect const& tile : tiles)
    {
        SCOPED_TRACE(testing::Message() << "rows " << tile.y0 << " to " << tile.y1);
        std::vector<Band> first;
        for (int threads : {1, 2, 8})
        {
            PoolSize pool(threads);
            std::vector<Band> const bands = BandsOf(tile);
            ASSERT_FALSE(bands.empty());
            // Holds the row where the next band must start. Going from y0 to y1 without a mismatch
            // proves that each row is covered exactly once.
            int next = tile.y0;
            for (Band const& band : bands)
            {
                EXPECT_EQ(band.first, next) << "a gap or an overlap";
                // Cuts are counted from the tile's own top: a tile starting at row -7 has its
                // second band at -7 + kTileBandRows.
                EXPECT_EQ((band.first - tile.y0) % kTileBandRows, 0);
                EXPECT_GT(band.second, band.first);
                EXPECT_LE(band.second - band.first, kTileBandRows);
                next = band.second;
            }
            EXPECT_EQ(next, tile.y1);
            // The run with one thread becomes the reference for those with 2 and 8.
            if (first.empty())
                first = bands;
            EXPECT_EQ(bands, first) << threads << " threads cut the tile differently";
        }
    }
    EXPECT_TRUE(BandsOf(IntRect()).empty());
}

/// Records what it is told, and whether two threads ever told it at once.
class RecordingSink : public ProgressUpdateSink
{
public:
    void SetProgress(double fraction) override
    {
        // exchange returns the previous value, so true means another call has not yet reached the
        // store below.
        if (inside_.exchange(true))
            overlapped = true;
        // The vector has no lock and relies on the caller reporting from one thread at a time.
        values.push_back(fraction);
        // Yielding while the flag is still set gives a second thread time to enter and be noticed.
        std::this_thread::yield();
        inside_.store(false);
    }
    std::vector<double> values;
    std::atomic<bool> overlapped{false};

private:
    std::atomic<bool> inside_{false};
};

TEST(TileRowBands, ProgressNeverGoesDownAndEndsAtOne)
{
    PoolSize pool(8);
    // Thread timing differs from run to run, so one pass could miss a wrong order.
    for (int run = 0; run < 20; ++run)
    {
        RecordingSink sink;
        RunTileRowBands(IntRect(0, 3, 7, 3 + 20 * kTileBandRows + 5), NeverAborted(), sink, [](int, int) {});
        ASSERT_FALSE(sink.values.empty());
        EXPECT_TRUE(std::is_sorted(sink.values.begin(), sink.values.end()));
        EXPECT_GT(sink.values.front(), 0.0);
        EXPECT_EQ(sink.values.back(), 1.0);
        // 20 full bands and a rest of 5 rows make 21 bands, hence at most one report per band.
        EXPECT_LE(sink.values.size(), 21u);
        EXPECT_FALSE(sink.overlapped);
    }
}

TEST(TileRowBands, AnAbortOrAFailureOfABandReachesTheTask)
{
    IntRect const tile(0, 0, 10, 10 * kTileBandRows);
    {
        // The calling thread and one pool thread: each may have begun a band before the first
        // band's abort, but no band begins after it.
        PoolSize pool(1);
        testabort::AbortSwitch abort;
        std::atomic<int> ran{0};
        EXPECT_THROW(RunTileRowBands(tile, abort, NoProgress(),
                                     [&](int, int)
                                     {
                                         ++ran;
                                         abort.aborted = true;
                                     }),
                     RenderAbortException);
        // Only a band sets the abort, so at least one must have run.
        EXPECT_GE(ran.load(), 1);
        EXPECT_LE(ran.load(), 2);
    }
    PoolSize pool(4);
    // Bands 3 and 5 both throw, with different types. The earlier band in row order must win,
    // whichever fails first in time.
    EXPECT_THROW(RunTileRowBands(tile, NeverAborted(), NoProgress(),
                                 [](int y0, int)
                                 {
                                     if (y0 == 3 * kTileBandRows)
                                         throw std::bad_alloc();
                                     if (y0 == 5 * kTileBandRows)
                                         throw std::runtime_error("later band");
                                 }),
                 std::bad_alloc);
}

TEST(TileRowBands, TasksOnEveryPoolThreadAllFinish)
{
    // Each task waits for its own bands: were they left to the pool, which these tasks fill,
    // nothing would ever run them.
    PoolSize pool(3);
    // Only the count matters: nine tasks on three threads keep the pool full while bands are
    // waiting.
    std::vector<int> tasks(9);
    std::atomic<int> rows{0};
    RunAsStageTasks(tasks,
                    [&](int)
                    {
                        RunTileRowBands(IntRect(0, 0, 1, 5 * kTileBandRows - 3), NeverAborted(), NoProgress(),
                                        [&](int y0, int y1) { rows += y1 - y0; });
                    });
    // A band lost or run twice in any task would change this sum.
    EXPECT_EQ(rows.load(), 9 * (5 * kTileBandRows - 3));
}

} // namespace
