#pragma once

#include "imaging/core/IntRect.h"

#include <vector>

// The rules that the three stage kinds of every medium keep, and on which the drivers and the
// detail-mask cache rely:
//
//                        set-up stage           masking stage               render stage
//   CreateTasks          exactly one task       one masking task per tile   none without an output image;
//                                               of the stroke-margin block  else one task per non-empty
//                                                                           tile of the output block
//   GetSourceRect        empty                  empty                       the stroke-margin block
//   PrepareAnalysisImage its buffer while the   null                        null
//                        pipeline data has none
//   GetProgressWeight    SetupStageProgressWeight   0                       1 - SetupStageProgressWeight
//
// The stroke-margin block is the output block grown on every side by the medium's stroke margin,
// taken up to the next whole pixel. Tiles come from DivideIntoTaskTiles with the driver's count.
//
// Set-up and masking tasks use the output block's bounds, never its pixels: the full-resolution
// driver hands a block its starting pixels (the source where a stage reads one, 0 elsewhere) only
// from the first stage with a source rectangle on, or for the last stage when none has one.
// A render stage whose tasks write their whole tiles (TasksWriteTheirWholeTiles: every medium's,
// whose tiles start as the photograph) takes the source's pixels itself, and the driver only
// zeroes what the source does not cover.

/// The set-up stage's share of a block for an area of a x b pixels: with x = 250000 / (a b),
/// 0.05 when x < 0, 0.3 when x > 1 (so also for an empty area), else 0.05 + 0.25 x. The set-up
/// therefore counts for between 5 % and 30 % of a block.
double SetupStageProgressWeight(IntRect const& area);

/// The block grown on every side by the margin taken up to the next whole pixel. A negative or
/// non-finite margin counts as 0.
IntRect GrowByStrokeMargin(IntRect const& block, double margin);

/// GrowByStrokeMargin, but reaching no further than reach pixels past the picture's edges (a
/// negative reach: as far as the margin goes). Strokes start inside the picture, so past its
/// edges the margin holds only their overflow; a medium that paints its canvas pixel by pixel
/// needs that only as far as its finishing steps look around a pixel. Otherwise the margin,
/// which follows the brush and so the picture's mean side, would make a thin picture's tiles
/// paint thousands of rows for every row they keep.
IntRect GrowByStrokeMarginWithin(IntRect const& block, double margin, IntRect const& picture, int reach);

/// About count tiles (at least one is asked for) covering the area without overlap, as square
/// as a grid allows; empty tiles are left out, so an empty area gives none.
std::vector<IntRect> DivideIntoTaskTiles(IntRect const& area, int count);
