#include "render/pipeline/TileRowBands.h"

#include "imaging/core/AbortTester.h"
#include "imaging/core/PoolHandOver.h"
#include "imaging/core/ProgressUpdateSink.h"

#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace
{

/// One call's bands, shared with the helpers it started: a helper may still be returning when
/// the call has gone.
struct BandRun
{
    PoolHandOver marks;
    IntRect tile;
    AbortTester const* abort;
    ProgressUpdateSink* sink;
    std::function<void(int y0, int y1)> const* rows;
    int64_t bands;
    std::atomic<int64_t> next{0};
    std::vector<std::exception_ptr> failures;

    std::mutex mutex;
    std::condition_variable helpersDone;
    /// Helpers started and not yet returned.
    int64_t helpers = 0;
    int64_t rowsDone = 0;
    double reported = 0.0;
};

void RunBand(BandRun& run, int64_t band)
{
    try
    {
        if (run.abort)
            run.abort->ThrowIfAborted();
        int64_t const y0 = run.tile.y0 + band * kTileBandRows;
        int64_t const y1 = std::min<int64_t>(run.tile.y1, y0 + kTileBandRows);
        (*run.rows)(static_cast<int>(y0), static_cast<int>(y1));
        if (!run.sink)
            return;
        std::lock_guard<std::mutex> lock(run.mutex);
        run.rowsDone += y1 - y0;
        // Bands end in any order; the count under the lock only grows.
        double const fraction =
            static_cast<double>(run.rowsDone) / static_cast<double>(int64_t(run.tile.y1) - run.tile.y0);
        if (fraction > run.reported)
        {
            run.reported = fraction;
            run.sink->SetProgress(fraction);
        }
    }
    catch (...)
    {
        run.failures[static_cast<size_t>(band)] = std::current_exception();
    }
}

void WorkOn(std::shared_ptr<BandRun> const& run);

/// Starts one more helper if a pool thread is free. Waiting on the pool instead would deadlock:
/// the caller is itself a pool thread, as are the callers of the other tasks of its stage.
void OfferHelp(std::shared_ptr<BandRun> const& run)
{
    {
        std::lock_guard<std::mutex> lock(run->mutex);
        if (run->helpers + 1 >= run->bands)
            return;
        ++run->helpers;
    }
    bool started = false;
    try
    {
        started = TryStartOnPool(*QThreadPool::globalInstance(), run->marks,
                                 [run]
                                 {
                                     WorkOn(run);
                                     std::lock_guard<std::mutex> lock(run->mutex);
                                     --run->helpers;
                                     run->helpersDone.notify_all();
                                 });
    }
    catch (...)
    {
        // Help is optional: the bands still get done by the threads already at them.
    }
    if (!started)
    {
        std::lock_guard<std::mutex> lock(run->mutex);
        --run->helpers;
    }
}

void WorkOn(std::shared_ptr<BandRun> const& run)
{
    for (;;)
    {
        int64_t const band = run->next.fetch_add(1);
        if (band >= run->bands)
            return;
        // Asked again at every band, so that threads that become free later (their own tasks
        // done) join in.
        if (band + 1 < run->bands)
            OfferHelp(run);
        RunBand(*run, band);
    }
}

} // namespace

void RunTileRowBands(IntRect const& tile, AbortTester const* abort, ProgressUpdateSink* sink,
                     std::function<void(int y0, int y1)> const& rows)
{
    if (tile.IsEmpty())
        return;
    auto const run = std::make_shared<BandRun>();
    run->tile = tile;
    run->abort = abort;
    run->sink = sink;
    run->rows = &rows;
    run->bands = ((int64_t(tile.y1) - tile.y0) + kTileBandRows - 1) / kTileBandRows;
    run->failures.resize(static_cast<size_t>(run->bands));
    WorkOn(run);
    {
        // Every band is taken; wait for the helpers to finish theirs.
        std::unique_lock<std::mutex> lock(run->mutex);
        run->helpersDone.wait(lock, [&] { return run->helpers == 0; });
    }
    // Taken out of the run, which a helper may still hold and be the last to drop: a failure then
    // ends on the thread that catches it, not on a pool thread. The C++ runtime's count of an
    // exception's owners is invisible to the thread sanitizer.
    std::vector<std::exception_ptr> const failures = std::move(run->failures);
    for (std::exception_ptr const& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}
