#pragma once

#include "imaging/core/Image.h"
#include "strokes/raster/RasterizerOperations.h"
#include "strokes/render/StrokeRecords.h"

#include <memory>
#include <vector>

class AbortTester;
class ProgressUpdateSink;

/// floor(v + 0.5) as an int, saturating (NaN gives INT32_MIN): a vertex far outside any image
/// only makes the rasteriser draw nothing.
int RoundSaturated(float v);

/// The pixels of the target a StampDabs call prints: a rectangle in full and single pixels
/// (outside it or not, repeated or not); every other pixel keeps its value. Each printed pixel
/// comes out as printing over the whole target leaves it, so a caller that reads a large canvas
/// only over a rectangle and at a few points does not pay for the rest.
struct DabPrintArea
{
    IntRect whole;
    std::vector<Vector2<int>> pixels;
};

/// Prints the dabs that start inside rect into target and height, each as a textured quad of
/// its mapped size (at least 2 pixels) reaching from half a width behind its start point to its
/// reach ahead of it. Dab i uses the pair (i mod pairs) of operations (pairs = count / 2, the
/// index counting dabs outside rect too): the pair's first operation when the dab is round, its
/// second when its half length is at least 1.5 times its half width. Operations need the
/// three-channel 16-bit texture of the paint operations (shading, height, coverage, alpha last);
/// the dab colour is set through SetColor (widened to 16 bits in 16-bit pipelines).
///
/// Asks abort before the first dab and after every kItemsPerCheck-th printed dab, reporting
/// progress there as WalkItems does (RenderAbortException, printed dabs stay). Printing happens
/// in batches, block by block of the target for the cache's sake; every pixel receives its dabs
/// in list order all the same. An empty
/// list does nothing. With area only the area's pixels are printed. Throws std::invalid_argument, before
/// printing, for fewer than two operations, a null operation or an operation without such a texture, or a
/// height image that does not cover the target.
template <class T>
void StampDabs(std::vector<BrushDab> const& dabs, Image<T>& target, Image<unsigned short>& height,
               IntRect const& rect, std::vector<std::shared_ptr<ColorOperation<T>>> const& operations,
               CoordinateMapping<float> const& mapping, AbortTester const& abort,
               ProgressUpdateSink& progress, DabPrintArea const* area = nullptr);

extern template void
StampDabs<unsigned char>(std::vector<BrushDab> const&, Image<unsigned char>&, Image<unsigned short>&,
                         IntRect const&, std::vector<std::shared_ptr<ColorOperation<unsigned char>>> const&,
                         CoordinateMapping<float> const&, AbortTester const&, ProgressUpdateSink&,
                         DabPrintArea const*);
extern template void
StampDabs<unsigned short>(std::vector<BrushDab> const&, Image<unsigned short>&, Image<unsigned short>&,
                          IntRect const&, std::vector<std::shared_ptr<ColorOperation<unsigned short>>> const&,
                          CoordinateMapping<float> const&, AbortTester const&, ProgressUpdateSink&,
                          DabPrintArea const*);
