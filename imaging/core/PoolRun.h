#pragma once

// Running independent pieces of work side by side on Qt's global thread pool. Failures (an abort,
// std::bad_alloc) are carried back to the calling thread instead of being thrown on the pool's,
// where nobody could catch them.

#include <QtConcurrent/QtConcurrentMap>
#include <cstddef>
#include <exception>
#include <numeric>
#include <vector>

/// Runs work(i) for i in [0, count) on Qt's global pool and waits for all of them; then rethrows
/// the failure of the first call (by index) that failed.
template <class Work> void RunOnPool(size_t count, Work const& work)
{
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), size_t(0));
    std::vector<std::exception_ptr> failures(count);
    QtConcurrent::blockingMap(order,
                              [&](size_t i)
                              {
                                  try
                                  {
                                      work(i);
                                  }
                                  catch (...)
                                  {
                                      failures[i] = std::current_exception();
                                  }
                              });
    for (std::exception_ptr const& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}
