#pragma once

// Row walks of the analysis passes that may take every core: for the set-up tasks, which run
// alone. Included by the analysis sources only.

#include "imaging/core/IntRect.h"
#include "imaging/core/RowWalk.h"
#include "imaging/edges/detail/EdgeStrips.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace analysisrows
{

/// WalkRows, or with onAllCores the rows in strips side by side on the pool: each row still asks
/// the tester first, and the rows done are counted under a lock, so the sink receives the very
/// reports of the walk on one thread, in order. row(y, strip) learns its strip (0 on one thread),
/// for results gathered per strip into perStrip (one value-initialised entry per strip); the rows
/// themselves must not depend on one another.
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
    std::vector<edgestrips::Strip> const strips = edgestrips::Divide(area.y0, area.y1);
    if (perStrip)
        perStrip->assign(strips.size(), PerStrip());
    RowProgress progress(sink, static_cast<int64_t>(area.y1) - area.y0, from, to);
    std::mutex reports;
    edgestrips::RunOnPool(strips,
                          [&](int k, edgestrips::Strip const& strip)
                          {
                              for (int32_t y = strip.y0; y < strip.y1; ++y)
                              {
                                  tester.ThrowIfAborted();
                                  row(y, k);
                                  std::lock_guard<std::mutex> const lock(reports);
                                  progress.RowDone();
                              }
                          });
}

} // namespace analysisrows
