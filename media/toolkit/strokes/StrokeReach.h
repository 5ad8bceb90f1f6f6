#pragma once

#include "imaging/core/IntRect.h"
#include "strokes/render/StrokeRecords.h"

/// What a stroke drawn at full width can touch, in render pixels: the box of its outlines'
/// control points (StrokeOutlineBox), which holds the outlines however far they bulge past the
/// stroke's points, grown by 2 for the rasteriser's rounding. A test against it never leaves out
/// a pixel the stroke paints, so a stroke reaches a tile through whichever layout of tiles; a
/// stroke with a coordinate that is not a number reaches everything and goes on to the
/// rasteriser, which refuses it, and one of no piece, which draws nothing, reaches nothing.
struct StrokeReach
{
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
    double reach = 0.0;

    static StrokeReach Of(StrokePath const& stroke, CoordinateMapping<double> const& mapping);

    bool Reaches(IntRect const& r) const
    {
        return !(x1 + reach < r.x0 || x0 - reach > r.x1 || y1 + reach < r.y0 || y0 - reach > r.y1);
    }
    bool Reaches(Vector2<int> const& p) const { return Reaches(IntRect(p.x, p.y, p.x + 1, p.y + 1)); }
};
