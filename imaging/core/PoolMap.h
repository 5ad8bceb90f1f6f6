#pragma once

// An asynchronous map over Qt's global thread pool that the thread sanitizer can follow: its jobs
// start through StartOnPool (imaging/core/PoolHandOver.h) and hand their results back under the
// same marks, where a QtConcurrent map would hand its kernel, its intermediate results and its
// reduction from thread to thread inside Qt, unseen.

#include "imaging/core/JzResult.h"

#include <QFuture>
#include <functional>
#include <memory>
#include <vector>

/// Calls call(i) for every i in [0, count) on Qt's global thread pool without waiting. Future()
/// finishes once every call has returned (a QFutureWatcher on it tells the owner's thread); a
/// cancel of it skips the calls not yet begun. Like a QtConcurrent map it queues one job and adds
/// helpers only on threads free at that moment, so a busy pool is not filled with jobs that would
/// find nothing left to do.
class PoolMap
{
public:
    /// No run: Future() is finished (and canceled), Results() empty.
    PoolMap() = default;

    /// call must not throw; a call that does counts as JzResult::kFailed.
    static PoolMap Start(int count, std::function<JzResult(int)> call);

    QFuture<void> Future() const { return future_; }
    /// Each call's result by index, kAborted for a call the cancel skipped. Only once Future()
    /// has finished, on the thread that reads what the calls wrote.
    std::vector<JzResult> const& Results() const;

private:
    struct Run;
    static void Work(std::shared_ptr<Run> const& run);

    std::shared_ptr<Run> run_;
    QFuture<void> future_;
};
