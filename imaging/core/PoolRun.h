#pragma once

// Running independent pieces of work side by side on Qt's global thread pool. Failures (an abort,
// std::bad_alloc) are carried back to the calling thread instead of being thrown on the pool's,
// where nobody could catch them.

#include <cstddef>
#include <functional>

/// Runs work(i) for i in [0, count) on up to threads threads: the calling thread and as many of
/// threads - 1 pool threads as are free, all started at once (a parallel map starts its threads
/// one after another, each waking the next, which costs a thread's wake-up per thread). Before
/// each piece the run asks again, so that pool threads freed later (their own tasks done, while a
/// stage's slowest task still runs) take over pieces. The caller takes pieces itself and never
/// waits for a pool thread that is busy elsewhere: called from inside pool tasks that fill the
/// pool, it does all the work alone rather than wait for ever. It returns once every piece is
/// done and every helper it started has returned. Rethrows the failure of the first piece (by
/// index) that failed.
void RunPieces(int count, int threads, std::function<void(int)> const& work);

/// RunPieces over all of the global pool's threads.
void RunOnPool(size_t count, std::function<void(size_t)> const& work);

/// RunOnPool for pieces that share out work of their own (lists placed side by side, each with
/// parallel loops inside): once the caller has no piece left, its thread is lent back to the pool
/// for as long as it waits, so that the loops of the pieces still running can take a helper in its
/// place instead of running short of the thread that sleeps.
void RunOnPoolLendingWait(size_t count, std::function<void(size_t)> const& work);
