/*
 * Merges overlapping coverage of an outline's pieces in an ordered map, which the destructor then
 * replays into the target.
 */
#include "strokes/raster/PixelDrawers.h"

namespace JzRasterize
{

MaxDrawer::~MaxDrawer()
{
    for (auto const& entry : pixels)
        target.DrawPixel(entry.first, entry.second);
}

void MaxDrawer::DrawPixel(Vector2<int> const& xy, double coverage)
{
    auto const inserted = pixels.emplace(xy, coverage);
    if (!inserted.second && coverage > inserted.first->second)
        inserted.first->second = coverage;
}

} // namespace JzRasterize
