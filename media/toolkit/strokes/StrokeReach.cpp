#include "media/toolkit/strokes/StrokeReach.h"

#include "strokes/render/StrokeOutlineBox.h"

StrokeReach StrokeReach::Of(StrokePath const& stroke, CoordinateMapping<double> const& mapping)
{
    StrokeOutlineBox const box = StrokeOutlineBox::AtFullWidth(stroke, mapping);
    StrokeReach r;
    r.x0 = box.x0;
    r.y0 = box.y0;
    r.x1 = box.x1;
    r.y1 = box.y1;
    // Wider than the box's own pixel of slack, so that no rectangle the box touches is missed
    // by this test's closed bounds.
    r.reach = 2.0;
    return r;
}
