#pragma once

// Row walks of the analysis passes that may take every core: for the set-up tasks, which run
// alone. Included by the analysis sources only.

#include "imaging/core/IntRect.h"
#include "imaging/core/PoolRun.h"
#include "imaging/core/RowWalk.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

namespace analysisrows
{

/// WalkRows, or with onAllCores the rows in strips side by side on the pool: each row still asks
/// the tester first, and the rows done are counted under a lock, so the sink receives the very
/// reports of the walk on one thread, in order (NoProgress() is not told, nor locked for). row(y, strip)
/// learns its strip (0 on one thread), for results gathered per strip into perStrip (one value-initialised
/// entry per strip); the rows themselves must not depend on one another.
template <class Row, class PerStrip = float>
void WalkRows(bool onAllCores, IntRect const& area, AbortTester const& tester, ProgressUpdateSink& sink,
              Row const& row, double from, double to, std::vector<PerStrip>* perStrip = nullptr)
{
    if (!onAllCores)
    {
        if (perStrip)
            perStrip->assign(1, PerStrip());
        ::WalkRows(
            area.y0, area.y1, tester, sink, [&](int32_t y) { row(y, 0); }, from, to);
        return;
    }
    // Strips of at least 16 rows, at most 64 of them: enough to balance the pool, each long
    // enough to outweigh its hand-over.
    int64_t const rows = std::max<int64_t>(0, int64_t(area.y1) - area.y0);
    int64_t const strips = std::max<int64_t>(1, std::min<int64_t>(64, rows / 16));
    if (perStrip)
        perStrip->assign(static_cast<size_t>(strips), PerStrip());
    RowProgress progress(sink, rows, from, to);
    // With nobody to tell, the strips need not meet at the lock after every row.
    bool const reporting = &sink != &NoProgress();
    std::mutex reports;
    RunOnPool(static_cast<size_t>(strips),
              [&](size_t k)
              {
                  int64_t const first = area.y0 + rows * static_cast<int64_t>(k) / strips;
                  int64_t const end = area.y0 + rows * static_cast<int64_t>(k + 1) / strips;
                  for (int64_t y = first; y < end; ++y)
                  {
                      tester.ThrowIfAborted();
                      row(static_cast<int32_t>(y), static_cast<int>(k));
                      if (!reporting)
                          continue;
                      std::lock_guard<std::mutex> const lock(reports);
                      progress.RowDone();
                  }
              });
}

} // namespace analysisrows
