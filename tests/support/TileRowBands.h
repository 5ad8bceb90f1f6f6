#pragma once

// A fake medium's tile pass over its rows, cut into bands run side by side through the one pool
// runner (RunPieces), as a real medium's heavy steps run: so the pipeline's tests and benchmark see
// threads done with their own tile take over bands of a slow one.

#include "imaging/core/AbortTester.h"
#include "imaging/core/IntRect.h"
#include "imaging/core/PoolRun.h"
#include "imaging/core/ProgressUpdateSink.h"

#include <QThreadPool>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>

/// Rows per band: enough that handing a band out costs little against its pixels, few enough
/// that a tile of a few hundred rows still spreads over every thread.
constexpr int kTileBandRows = 32;

/// Runs rows(y0, y1) over the tile's rows in bands of kTileBandRows on the global pool. The bands
/// depend on the tile alone (not on the pool's size), so when rows(y0, y1) writes only rows y0 to
/// y1 - 1 the result is that of one walk from top to bottom. Before each band the tester throws
/// once the render is aborted; the sink receives the fraction of rows done, never less than
/// before and 1 at the end, from one thread at a time. A band's failure
/// reaches the caller once every band has ended, the first band's by position when several fail.
inline void RunTileRowBands(IntRect const& tile, AbortTester const& tester, ProgressUpdateSink& progress,
                            std::function<void(int y0, int y1)> const& rows)
{
    if (tile.IsEmpty())
        return;
    int64_t const height = int64_t(tile.y1) - tile.y0;
    int const bands = static_cast<int>((height + kTileBandRows - 1) / kTileBandRows);
    std::mutex mutex;
    int64_t rowsDone = 0;
    double reported = 0.0;
    RunPieces(bands, QThreadPool::globalInstance()->maxThreadCount(),
              [&](int band)
              {
                  tester.ThrowIfAborted();
                  int64_t const y0 = tile.y0 + int64_t(band) * kTileBandRows;
                  int64_t const y1 = std::min<int64_t>(tile.y1, y0 + kTileBandRows);
                  rows(static_cast<int>(y0), static_cast<int>(y1));
                  std::lock_guard<std::mutex> lock(mutex);
                  rowsDone += y1 - y0;
                  // Bands end in any order; the count under the lock only grows.
                  double const fraction = static_cast<double>(rowsDone) / static_cast<double>(height);
                  if (fraction > reported)
                  {
                      reported = fraction;
                      progress.SetProgress(fraction);
                  }
              });
}
