#include "imaging/core/PoolMap.h"

#include "imaging/core/PoolHandOver.h"

#include <QFutureInterface>
#include <QThreadPool>
#include <algorithm>
#include <atomic>

struct PoolMap::Run
{
    PoolHandOver marks;
    std::function<JzResult(int)> call;
    int count = 0;
    std::atomic<int> next{0};
    /// Helpers still to be asked for: at most one thread per call.
    std::atomic<int> helpersWanted{0};
    /// Jobs started and not yet returned; the last one back reports the end.
    std::atomic<int> jobs{1};
    /// Written by the call of its index only.
    std::vector<JzResult> results;
    QFutureInterface<void> future;
};

void PoolMap::Work(std::shared_ptr<Run> const& run)
{
    while (run->helpersWanted.fetch_sub(1) > 0)
    {
        // Counted before it starts, so that the count cannot reach 0 while a helper is on its way.
        run->jobs.fetch_add(1);
        bool started = false;
        try
        {
            started = TryStartOnPool(*QThreadPool::globalInstance(), run->marks, [run] { Work(run); });
        }
        catch (...)
        {
            // Help is optional: the jobs already running take every call.
        }
        if (!started)
        {
            run->jobs.fetch_sub(1);
            break;
        }
    }
    for (int i = run->next.fetch_add(1); i < run->count && !run->future.isCanceled();
         i = run->next.fetch_add(1))
    {
        try
        {
            run->results[static_cast<size_t>(i)] = run->call(i);
        }
        catch (...)
        {
            run->results[static_cast<size_t>(i)] = JzResult::kFailed;
        }
    }
    // Before the end is reported: the owner reads the results once it has seen the end.
    run->marks.Left();
    if (run->jobs.fetch_sub(1) == 1)
        run->future.reportFinished();
}

PoolMap PoolMap::Start(int count, std::function<JzResult(int)> call)
{
    auto run = std::make_shared<Run>();
    run->call = std::move(call);
    run->count = std::max(0, count);
    run->results.assign(static_cast<size_t>(run->count), JzResult(JzResult::kAborted));
    QThreadPool* const pool = QThreadPool::globalInstance();
    run->helpersWanted = std::min(run->count, std::max(1, pool->maxThreadCount())) - 1;
    run->future.reportStarted();
    PoolMap map;
    map.run_ = run;
    map.future_ = run->future.future();
    if (run->count == 0)
    {
        run->future.reportFinished();
        return map;
    }
    try
    {
        StartOnPool(*pool, run->marks, [run] { Work(run); });
    }
    catch (...)
    {
        // Never left running: a watcher would wait for its end for ever.
        run->future.reportCanceled();
        run->future.reportFinished();
        throw;
    }
    return map;
}

std::vector<JzResult> const& PoolMap::Results() const
{
    static std::vector<JzResult> const kNone;
    if (!run_)
        return kNone;
    run_->marks.Joined();
    return run_->results;
}
