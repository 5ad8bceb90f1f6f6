#pragma once

#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "imaging/core/RowWalk.h"
#include "media/paint_impasto/StrokeRenderShared.h"
#include "render/masks/MaskLayers.h"
#include "render/pipeline/RenderParameters.h"
#include "strokes/render/StrokeRecords.h"

#include <memory>
#include <vector>

class BrushScaleContext;
class ProgressUpdateSink;

// What the pastel and pointillism renderers share around their layers: how far their dabs reach,
// which areas they draw, and how an area's layers replace the tile's by its mask.

/// The larger of extent and the farthest any dab of the list reaches from its start point (its
/// reach plus its width), in analysis pixels. NaN never wins.
float DabExtent(std::vector<BrushDab> const& dabs, float extent);

/// The rectangle whose dabs can reach into work: work grown by the extent in render pixels
/// (the larger scale of the mapping), plus 2 for the stamper's rounding. The margins of the media
/// can be shorter than their dabs; culling by start point against work alone would let a dab
/// appear or not depending on how the image is split into tiles.
IntRect DabCullRect(IntRect const& work, float extent, CoordinateMapping<float> const& mapping);

/// Whether area i is drawn: it holds painted strokes, or it is area 0 and the host has a
/// selection.
bool AreaIsDrawn(MaskLayers const& areas, int i, bool hostSelection);

/// Folds an area's layers into the tile's inside rect: the area height, weighted by the mask,
/// is laid over the tile height (progress to sink); then every canvas sample, alpha included,
/// moves toward the area layer by the mask, so where the area laid no paint the canvas is
/// pulled toward transparent.
template <class T>
void FoldAreaLayers(IntRect const& rect, SingleChannelImage<T> const& mask, Image<T>& canvas,
                    Image<T> const& areaCanvas, Image<unsigned short>& height,
                    Image<unsigned short>& areaHeight, AbortTester* abort, ProgressUpdateSink* sink);

/// What a renderer of this library has at hand for one tile before it draws: the abort tester (one
/// that never aborts when the request has none), the progress sink (a silent one for null), the
/// tile's and the canvas's rectangles, the photograph around the tile blurred by
/// blurFactor x s x photoShare (progress 0 to 0.1), the analysis-to-render mapping and the
/// rectangle of stamps that can reach the canvas (DabCullRect).
template <class T> class TileDrawing
{
public:
    TileDrawing(RenderParameters<T> const& request, BrushScaleContext const& context, Image<T> const& canvas,
                Image<T> const& source, Image<T> const& tile, float photoShare, float dabExtent,
                ProgressUpdateSink* sink);

private:
    DummyAbortTester neverAborted_;
    NullProgressSink silent_;

public:
    AbortTester* const abort;
    AbortTester& abortRef;
    ProgressUpdateSink* const progress;
    IntRect const tileRect;
    IntRect const work;
    std::unique_ptr<Image<T>> const photo;
    AnalysisToRenderMapping const mapping;
    IntRect const dabRect;
};

/// The transparent colour and height layers an area is drawn into, over the canvas's and the
/// height image's rectangles in their layouts.
template <class T> struct AreaDrawingLayers
{
    Image<T> canvas;
    Image<unsigned short> height;

    AreaDrawingLayers(Image<T> const& canvasLike, Image<unsigned short> const& heightLike);
};

extern template class TileDrawing<unsigned char>;
extern template class TileDrawing<unsigned short>;
extern template struct AreaDrawingLayers<unsigned char>;
extern template struct AreaDrawingLayers<unsigned short>;
extern template void FoldAreaLayers<unsigned char>(IntRect const&, SingleChannelImage<unsigned char> const&,
                                                   Image<unsigned char>&, Image<unsigned char> const&,
                                                   Image<unsigned short>&, Image<unsigned short>&,
                                                   AbortTester*, ProgressUpdateSink*);
extern template void FoldAreaLayers<unsigned short>(IntRect const&, SingleChannelImage<unsigned short> const&,
                                                    Image<unsigned short>&, Image<unsigned short> const&,
                                                    Image<unsigned short>&, Image<unsigned short>&,
                                                    AbortTester*, ProgressUpdateSink*);
