#pragma once

#include "imaging/core/IntRect.h"
#include "imaging/core/Vector2.h"

#include <cstdint>
#include <vector>

class AbortTester;
class ProgressUpdateSink;

/// Appends blue-noise seed points inside rect (x0 <= x < x1, y0 <= y < y1) to points (not
/// cleared) and returns the vector's size afterwards. Five periodic tiles of side about 20
/// spacings are dart-thrown from the seed and laid over rect in a seeded random choice, so
/// the cost grows with the number of points, not with dart throwing over the whole area.
/// No two points of one tile copy lie closer than the spacing, also across the seams between
/// copies of the same tile. The same seed, rectangle and spacing give the same points in the
/// same order.
///
/// The tiles are thrown side by side on the pool, asking the abort tester before and after them
/// and reporting nothing; laying them reports the second half of the progress (one report per
/// row of tiles). Throws std::invalid_argument for a spacing that is not positive and
/// finite (nothing is appended then), and
/// RenderAbortException on abort (points keeps what was appended so far).
int GeneratePoissonDiskPoints(std::vector<Vector2<double>>& points, IntRect const& rect, uint32_t seed,
                              AbortTester const& abort, ProgressUpdateSink& progress, double spacing);

/// The seeded shuffle the placements visit their seed points in: for k = 0 .. n - 1 in turn,
/// point k swaps with point RandomGenerator(seed).NextInt(n), one draw per point (n the count).
/// The draws are made side by side on the pool.
void ShuffleSeedPoints(std::vector<Vector2<double>>& points, int seed);

/// The tile the seed points of rect are made in, for a tile side s. Along each axis it reaches
/// from rect's corner to s when that corner lies in [-s, 0] (a rectangle at the origin, or one
/// grown by a margin of up to s), and from 0 to s otherwise. Tile copies are laid at rect's
/// corner plus whole multiples of the tile's width and height, so a corner far from the origin
/// (negative or large) still gets tiles of side s that cover the whole rectangle.
IntRect SeedTileRect(IntRect const& rect, int side);

/// The tile side for a spacing: ceil(20 spacing) clamped to 10..1000.
int SeedTileSide(double spacing);
