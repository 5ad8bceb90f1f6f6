/*
 * Sets up a row-by-row walk over a rectangle, which the header's increment then advances.
 */
#include "strokes/raster/RectIterator.h"

void RectIteratorLeftToRightTopToBottom::Start(IntRect const& rect_, ProgressUpdateSink& sink_, double from_,
                                               double to_)
{
    if (rect_.IsEmpty())
    {
        iterating = false;
        return;
    }
    rect = rect_;
    sink = &sink_;
    from = from_;
    to = to_;
    position = Vector2<int>(rect.x0, rect.y0);
    visited = 0;
    // Widened before subtracting: x0 = -2000000000 and x1 = 2000000000 give 4000000000, too large
    // for a 32-bit int.
    total = static_cast<uint64_t>(static_cast<int64_t>(rect.x1) - rect.x0) *
            static_cast<uint64_t>(static_cast<int64_t>(rect.y1) - rect.y0);
    iterating = true;
}
