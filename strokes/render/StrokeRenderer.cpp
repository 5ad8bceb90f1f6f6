/*
 * Paints a list of strokes in order, giving each the next operation in rotation, and sorts stroke
 * lists by point count. The target supplies only its bounds here; pixels are painted through the
 * operations.
 */
#include "strokes/render/StrokeRenderer.h"

#include "strokes/render/StrokeColor.h"

#include <algorithm>
#include <stdexcept>

template <class T, class C>
void StrokeRenderer<T, C>::RasterizeStrokes(std::vector<StrokePath> const& strokes, Image<T>& target,
                                            std::vector<std::shared_ptr<ColorOperation<T>>> const& operations,
                                            CoordinateMapping<double> const& mapping,
                                            AbortTester const& abortTester, IntRect const* clip,
                                            std::vector<char> const* reaches)
{
    StrokeRasterizer rasterizer(clip ? clip->Intersection(target.bounds()) : target.bounds());
    // Tested before the operations, so an empty list is accepted even with none.
    if (strokes.empty())
        return;
    if (operations.empty())
        throw std::invalid_argument("RasterizeStrokes: no operation to paint with");
    for (auto const& op : operations)
        if (!op)
            throw std::invalid_argument("RasterizeStrokes: an operation is missing");

    // The marks are indexed by stroke number, so a shorter list would be read past its end.
    if (reaches && reaches->size() != strokes.size())
        throw std::invalid_argument("RasterizeStrokes: the marks do not match the strokes");

    size_t const n = operations.size();
    for (size_t i = 0; i < strokes.size(); ++i)
    {
        abortTester.ThrowIfAborted();
        if (reaches && !(*reaches)[i])
            continue;
        // Skipped strokes still advance i: with three operations, stroke 4 gets operation 1
        // whatever the marks say.
        ColorOperation<T>& op = *operations[i % n];
        op.SetColor(StrokeColor<T>::From(strokes[i].color));
        RasterizeStroke(rasterizer, strokes[i], op, true, mapping);
    }
}

template <class T> void SortStrokesByPointCount(std::vector<StrokePath>& strokes)
{
    // The comparison must stay strict; >= would break std::sort's ordering requirement for equal
    // counts.
    std::sort(strokes.begin(), strokes.end(),
              [](StrokePath const& a, StrokePath const& b) { return a.points.size() > b.points.size(); });
}

// The template bodies live here, so another sample type needs its own instantiation.
template class StrokeRenderer<unsigned char, unsigned char>;
template class StrokeRenderer<unsigned short, unsigned char>;
template void SortStrokesByPointCount<unsigned char>(std::vector<StrokePath>&);
template void SortStrokesByPointCount<unsigned short>(std::vector<StrokePath>&);
