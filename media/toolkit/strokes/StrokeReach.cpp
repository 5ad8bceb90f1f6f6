#include "media/toolkit/strokes/StrokeReach.h"

#include <algorithm>
#include <cmath>

StrokeReach StrokeReach::Of(StrokePath const& stroke, CoordinateMapping<double> const& mapping)
{
    StrokeReach r;
    r.x0 = r.y0 = HUGE_VAL;
    r.x1 = r.y1 = -HUGE_VAL;
    for (Vector2<double> const& p : stroke.points)
    {
        Vector2<double> const q = mapping.Map(p);
        r.x0 = std::min(r.x0, q.x);
        r.y0 = std::min(r.y0, q.y);
        r.x1 = std::max(r.x1, q.x);
        r.y1 = std::max(r.y1, q.y);
    }
    r.reach =
        std::fabs(stroke.width) * std::max(std::fabs(mapping.scale.x), std::fabs(mapping.scale.y)) + 2.0;
    return r;
}
