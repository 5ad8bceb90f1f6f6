#pragma once

// Shared by the edge-map passes: cutting rows into strips and running the strips on Qt's global
// thread pool. Included by the edge-map sources only.

#include "imaging/core/PoolRun.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace edgestrips
{

/// Rows [y0, y1) of one strip.
struct Strip
{
    int32_t y0;
    int32_t y1;
};

/// At least kMinimumRows rows per strip (but one strip for fewer rows), at most kMostStrips
/// strips: enough to balance the pool, each long enough to outweigh its scheduling.
inline std::vector<Strip> Divide(int32_t y0, int32_t y1)
{
    constexpr int64_t kMinimumRows = 16;
    constexpr int64_t kMostStrips = 64;
    int64_t const rows = std::max<int64_t>(0, int64_t(y1) - y0);
    int64_t const count = std::max<int64_t>(1, std::min(kMostStrips, rows / kMinimumRows));
    std::vector<Strip> strips;
    strips.reserve(static_cast<size_t>(count));
    for (int64_t k = 0; k < count; ++k)
        strips.push_back(Strip{static_cast<int32_t>(y0 + rows * k / count),
                               static_cast<int32_t>(y0 + rows * (k + 1) / count)});
    return strips;
}

/// Runs work(index, strip) for every strip on Qt's global pool and waits for all of them; then
/// rethrows the failure of the first strip that failed (an abort, std::bad_alloc).
template <class Work> void RunOnPool(std::vector<Strip> const& strips, Work const& work)
{
    ::RunOnPool(strips.size(), [&](size_t k) { work(static_cast<int>(k), strips[k]); });
}

} // namespace edgestrips
