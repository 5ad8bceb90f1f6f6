#pragma once

#include "imaging/core/IntRect.h"
#include "strokes/render/StrokeRecords.h"

#include <algorithm>
#include <cmath>

/// A box, in render pixels, that holds every control point of the outlines
/// StrokeRenderer::RasterizeStroke builds for a stroke, grown for the rounding of their
/// construction. The outlines stay within their control points' hull, so every vertex of the
/// strip does, up to its flooring onto a pixel, and the rasteriser draws nothing outside its
/// vertices' box: a stroke whose box does not touch a clip draws nothing into it.
struct StrokeOutlineBox
{
    double x0 = HUGE_VAL;
    double y0 = HUGE_VAL;
    double x1 = -HUGE_VAL;
    double y1 = -HUGE_VAL;

    /// For outlines at most halfWidth from the path. A stroke of no piece draws nothing and
    /// gets an empty box. One with a coordinate that is not a number, or with an outline that
    /// may reach past where the rasteriser takes vertices, gets Everything(): whether it is
    /// refused is the rasteriser's to say, the same for every clip.
    static StrokeOutlineBox Of(StrokePath const& stroke, CoordinateMapping<double> const& mapping,
                               double halfWidth);
    /// For the outlines of a stroke drawn at full width.
    static StrokeOutlineBox AtFullWidth(StrokePath const& stroke, CoordinateMapping<double> const& mapping);

    static StrokeOutlineBox Everything()
    {
        StrokeOutlineBox b;
        b.x0 = b.y0 = -HUGE_VAL;
        b.x1 = b.y1 = HUGE_VAL;
        return b;
    }
    bool IsEverything() const { return x0 == -HUGE_VAL; }

    void Add(Vector2<double> const& p)
    {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }

    /// Whether a triangle of points floored from curves within the box can draw into the clip.
    /// The pixel of slack covers the flooring; outside it every such triangle lies wholly on one
    /// side of the clip, where the rasteriser draws nothing of it.
    bool Touches(IntRect const& clip) const
    {
        return !clip.IsEmpty() && x1 + 1.0 >= clip.x0 && x0 - 1.0 < clip.x1 && y1 + 1.0 >= clip.y0 &&
               y0 - 1.0 < clip.y1;
    }
};
