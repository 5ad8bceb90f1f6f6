#pragma once

// Work handed to Qt's thread pool, made visible to the thread sanitizer. Qt is not instrumented:
// a pool thread that is busy takes its next job, and a waiter learns that the jobs have ended,
// under QMutex, whose futex path inside libQt5Core the sanitizer never sees. Without a mark the
// writes that prepared a job and the job's reads of them look like a race, and so do a job's
// results and its owner's reads after the wait. Our code starts pool work only through the
// functions below; outside a thread-sanitizer build the marks are empty and cost nothing.

#include <functional>
#include <utility>

class QRunnable;
class QThreadPool;

#if defined(__SANITIZE_THREAD__)
#define BRUSHFOLD_TSAN_MARKS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BRUSHFOLD_TSAN_MARKS 1
#endif
#endif

#if defined(BRUSHFOLD_TSAN_MARKS)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

/// The two hand-overs of one piece of pool work: whatever the starter wrote before Handing comes
/// before every job's Entered, and whatever a job wrote before its Left comes before the owner's
/// Joined. The jobs do not synchronise with one another through it, so a race between two jobs
/// still shows. It must outlive its jobs; keep it in heap memory shared with them where there is
/// such (the sanitizer forgets what was released at an address only when that memory is freed).
class PoolHandOver
{
public:
    /// The starter, after its last write the jobs read and before the start.
    void Handing() { Release(0); }
    /// A job, before its first read of what the starter prepared.
    void Entered() { Acquire(0); }
    /// A job, after its last write the owner reads.
    void Left() { Release(1); }
    /// The owner, once the jobs have ended (after the wait, the future's result or the job's
    /// finished signal), before it reads what they wrote.
    void Joined() { Acquire(1); }

private:
#if defined(BRUSHFOLD_TSAN_MARKS)
    void Release(int which)
    {
        __tsan_release(&keys_[which]);
    }
    void Acquire(int which)
    {
        __tsan_acquire(&keys_[which]);
    }
    /// Only their addresses count: one for the start, one for the end.
    char keys_[2] = {};
#else
    void Release(int) {}
    void Acquire(int) {}
#endif
};

/// Starts job on pool (QThreadPool::start with priority): marks.Handing(), then the job between
/// marks.Entered() and marks.Left() on a pool thread.
void StartOnPool(QThreadPool& pool, PoolHandOver& marks, std::function<void()> job, int priority = 0);
/// QThreadPool::tryStart of job, marked as StartOnPool marks it; false when no thread was free.
bool TryStartOnPool(QThreadPool& pool, PoolHandOver& marks, std::function<void()> job);
/// Starts a runnable of the caller's after marks.Handing(). Its run() calls marks.Entered() first
/// and marks.Left() after its last write the owner reads (before it signals that it has finished);
/// marks is one of its members, so that the pool thread finds it without reading what the starter
/// wrote.
void StartOnPool(QThreadPool& pool, PoolHandOver& marks, QRunnable* runnable, int priority = 0);
