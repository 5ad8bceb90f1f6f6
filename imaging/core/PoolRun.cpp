#include "imaging/core/PoolRun.h"

#include "imaging/core/PoolHandOver.h"

#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace
{

/// Pieces of one call of RunPieces, shared with the pool threads it started: a thread that starts
/// after every piece is taken still reads the counter when the call has gone.
struct PieceRun
{
    PoolHandOver marks;
    std::function<void(int)> const* work = nullptr;
    int count = 0;
    /// Helpers at work at most: the threads asked for, less the caller.
    int wanted = 0;
    std::atomic<int> next{0};
    std::vector<std::exception_ptr> failures;
    std::mutex mutex;
    std::condition_variable allDone;
    int done = 0;
    /// Helpers started and helpers returned: the call waits for every helper it started, so no
    /// pool thread is still starting up when the caller goes on (a program leaving main while a
    /// pool thread starts can deadlock in Qt's own start-up of that thread).
    int helpers = 0;
    int helpersBack = 0;
    /// helpers - helpersBack, readable without the lock: a full set of helpers asks no further.
    std::atomic<int> atWork{0};
};

void HelpWith(std::shared_ptr<PieceRun> const& run);

/// Starts one more helper when fewer than wanted are at work and a pool thread is free now. Only
/// threads free now: a helper queued behind busy threads (a call made from inside pool tasks that
/// fill the pool) would be waited for and never come.
void OfferHelp(std::shared_ptr<PieceRun> const& run)
{
    if (run->atWork.load(std::memory_order_relaxed) >= run->wanted)
        return;
    {
        std::lock_guard<std::mutex> lock(run->mutex);
        if (run->helpers - run->helpersBack >= run->wanted)
            return;
        ++run->helpers;
        run->atWork.store(run->helpers - run->helpersBack, std::memory_order_relaxed);
    }
    bool started = false;
    try
    {
        started = TryStartOnPool(*QThreadPool::globalInstance(), run->marks, [run] { HelpWith(run); });
    }
    catch (...)
    {
        // Help is optional: the threads already at the pieces take them all.
    }
    if (!started)
    {
        std::lock_guard<std::mutex> lock(run->mutex);
        --run->helpers;
        run->atWork.store(run->helpers - run->helpersBack, std::memory_order_relaxed);
        run->allDone.notify_all();
    }
}

/// Takes pieces until none is left, offering help before each piece but the last: pool threads
/// that become free later (their own tasks done) join in. The thread ending the last piece wakes
/// the caller.
int TakePieces(std::shared_ptr<PieceRun> const& run)
{
    int finished = 0;
    for (int i = run->next.fetch_add(1); i < run->count; i = run->next.fetch_add(1), ++finished)
    {
        if (i + 1 < run->count)
            OfferHelp(run);
        try
        {
            (*run->work)(i);
        }
        catch (...)
        {
            run->failures[static_cast<size_t>(i)] = std::current_exception();
        }
    }
    return finished;
}

/// A helper's whole run: its pieces, then its return, counted under the lock.
void HelpWith(std::shared_ptr<PieceRun> const& run)
{
    int const finished = TakePieces(run);
    std::lock_guard<std::mutex> lock(run->mutex);
    run->done += finished;
    ++run->helpersBack;
    run->atWork.store(run->helpers - run->helpersBack, std::memory_order_relaxed);
    run->allDone.notify_all();
}

} // namespace

namespace
{

void RunPiecesOn(int count, int threads, std::function<void(int)> const& work, bool lendWhileWaiting)
{
    if (count <= 0)
        return;
    auto const run = std::make_shared<PieceRun>();
    run->work = &work;
    run->count = count;
    run->wanted = std::max(0, std::min(threads, count) - 1);
    run->failures.resize(static_cast<size_t>(count));
    // All at once, as far as threads are free now; the pieces ask again as they go.
    for (int helper = 0; helper < run->wanted; ++helper)
    {
        int const before = run->atWork.load(std::memory_order_relaxed);
        OfferHelp(run);
        if (run->atWork.load(std::memory_order_relaxed) == before)
            break;
    }
    int const mine = TakePieces(run);
    auto const finished = [&] { return run->done == run->count && run->helpersBack == run->helpers; };
    bool lent = false;
    {
        std::lock_guard<std::mutex> lock(run->mutex);
        run->done += mine;
        lent = lendWhileWaiting && !finished();
    }
    // Qt's way for a thread that sleeps on work of the pool's: the pool may run another thread
    // meanwhile, and the count is taken back before this one goes on.
    if (lent)
        QThreadPool::globalInstance()->releaseThread();
    {
        std::unique_lock<std::mutex> lock(run->mutex);
        run->allDone.wait(lock, finished);
    }
    if (lent)
        QThreadPool::globalInstance()->reserveThread();
    // Taken out of the run, which a helper may still hold and be the last to drop: a failure then
    // ends on the thread that catches it, not on a pool thread. The C++ runtime's count of an
    // exception's owners is invisible to the thread sanitizer.
    std::vector<std::exception_ptr> const failures = std::move(run->failures);
    for (std::exception_ptr const& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

void RunOnPoolWith(size_t count, std::function<void(size_t)> const& work, bool lendWhileWaiting)
{
    if (count > static_cast<size_t>(std::numeric_limits<int>::max()))
        throw std::bad_alloc();
    RunPiecesOn(
        static_cast<int>(count), QThreadPool::globalInstance()->maxThreadCount(),
        [&](int i) { work(static_cast<size_t>(i)); }, lendWhileWaiting);
}

} // namespace

void RunPieces(int count, int threads, std::function<void(int)> const& work)
{
    RunPiecesOn(count, threads, work, false);
}

void RunOnPool(size_t count, std::function<void(size_t)> const& work)
{
    RunOnPoolWith(count, work, false);
}

void RunOnPoolLendingWait(size_t count, std::function<void(size_t)> const& work)
{
    RunOnPoolWith(count, work, true);
}
