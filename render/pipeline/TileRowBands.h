#pragma once

#include "imaging/core/IntRect.h"

#include <functional>

class AbortTester;
class ProgressUpdateSink;

/// Rows per band: enough that handing a band out costs little against its pixels, few enough
/// that a tile of a few hundred rows still spreads over every thread.
constexpr int kTileBandRows = 32;

/// A tile task's pass over its rows, cut into bands of kTileBandRows and run side by side. A
/// stage's tasks are one per thread, so a thread slowed by other work would hold the whole stage
/// up; with its rows in bands, threads of the global pool that are free (their own tasks done)
/// take over bands of the tasks still running, and the calling thread works through the bands
/// itself, so a call from a pool thread never waits for a free one. The bands depend on the tile
/// alone (not on the pool's size or the task count), and when rows(y0, y1) writes only rows y0
/// to y1 - 1 of the tile the result is that of one walk from top to bottom. Before each band the
/// tester (may be null) throws once the render is aborted; the sink (may be null) receives the
/// fraction of rows done, never less than before and 1 at the end, from one thread at a time.
/// A band's failure (an abort, bad_alloc) reaches the caller once every band has ended, the first
/// band's by position when several fail.
void RunTileRowBands(IntRect const& tile, AbortTester const* abort, ProgressUpdateSink* sink,
                     std::function<void(int y0, int y1)> const& rows);
