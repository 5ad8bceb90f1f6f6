#pragma once

#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "imaging/core/RowWalk.h"
#include "media/family/StrokeRenderShared.h"
#include "render/masks/MaskLayers.h"
#include "render/pipeline/RenderParameters.h"
#include "strokes/render/StrokeRecords.h"

#include <functional>
#include <vector>

class BrushScaleContext;
class ProgressUpdateSink;
template <class T> class BrushfoldPipelineData;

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

/// Folds an area's layers into the tile's inside rect: the area height, weighted by the mask,
/// is laid over the tile height (progress to sink); then every canvas sample, alpha included,
/// moves toward the area layer by the mask, so where the area laid no paint the canvas is
/// pulled toward transparent.
template <class T>
void FoldAreaLayers(IntRect const& rect, SingleChannelImage<T> const& mask, Image<T>& canvas,
                    Image<T> const& areaCanvas, Image<unsigned short>& height,
                    Image<unsigned short>& areaHeight, AbortTester const& abort, ProgressUpdateSink& sink);

/// What a renderer of this library has at hand for one tile before it draws: the abort tester (one
/// that never aborts when the request has none), the progress sink, the
/// tile's and the canvas's rectangles, the photograph around the tile blurred by
/// blurFactor x s x photoShare (progress 0 to 0.1), the analysis-to-render mapping and the
/// rectangle of stamps that can reach the canvas (DabCullRect).
///
/// The blurred photograph lies in the tile's own colour channels (BlurPhotoIntoTile), its alpha
/// kept: the tile holds the photograph until the light writes the painting into every colour of
/// it, and the light and the steps before it read only its alpha, so no photograph-sized image
/// stays beside the canvas and height while the strokes are drawn. The pull reads the colours
/// only, over the tile alone. The canvas is taken before the blur, so the blur works band by band
/// in bytes given back to the system (BlurWorkBytes::ReturnedBands), not in pooled bytes that
/// would stay beside the canvas.
template <class T> class TileDrawing
{
public:
    TileDrawing(RenderParameters<T> const& request, BrushScaleContext const& context, Image<T> const& canvas,
                Image<T> const& source, Image<T>& tile, float photoShare, float dabExtent,
                ProgressUpdateSink& sink);

    /// Pulls canvas toward the blurred photograph over the tile by amount, the photograph's
    /// darker tones weighted by the library's bias.
    void PullTowardPhoto(Image<T>& canvas, float amount, ProgressUpdateSink& sink) const;

    AbortTester const& abort;
    ProgressUpdateSink& progress;
    IntRect const tileRect;
    IntRect const work;
    /// The tile, its colours the blurred photograph's.
    Image<T> const& photo;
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

/// The whole tile's pull toward the photograph: 'PTet' x factor, clamped to 0..1.
float PhotoPullAmount(ParameterMap const& parameters, float factor);
/// An area's pull: the tile's 'PTet' moved by the area's 'BEpr' (ApplyAreaOverride), x factor.
float AreaPhotoPullAmount(ParameterMap const& parameters, ParameterMap const& overrides, float factor);

/// One area as DrawAreaLayers hands it to a renderer: its index, its overrides, the bounds of its
/// mask, the transparent layers to draw into, and its progress (up to 0.9; the fold takes the rest).
template <class T> struct AreaPass
{
    size_t index;
    ParameterMap const& overrides;
    IntRect const& maskBounds;
    Image<T>& canvas;
    Image<unsigned short>& height;
    ProgressUpdateSink& progress;
};

/// Every masked area of areas in turn: an area that is drawn (AreaIsDrawn), has a mask in this
/// pass and lists (index under listCount; a set-up that did not get this far has none), and whose
/// mask meets the canvas, is drawn by draw into fresh layers that FoldAreaLayers then lays into
/// canvas and height. Area i of n reports over 0.7 + 0.3 i / n to 0.7 + 0.3 (i + 1) / n.
template <class T>
void DrawAreaLayers(TileDrawing<T> const& drawing, MaskLayers const& areas,
                    BrushfoldPipelineData<T> const& data, int maskPass, size_t listCount, Image<T>& canvas,
                    Image<unsigned short>& height, std::function<void(AreaPass<T> const&)> const& draw);

extern template class TileDrawing<unsigned char>;
extern template class TileDrawing<unsigned short>;
extern template struct AreaDrawingLayers<unsigned char>;
extern template struct AreaDrawingLayers<unsigned short>;
extern template void FoldAreaLayers<unsigned char>(IntRect const&, SingleChannelImage<unsigned char> const&,
                                                   Image<unsigned char>&, Image<unsigned char> const&,
                                                   Image<unsigned short>&, Image<unsigned short>&,
                                                   AbortTester const&, ProgressUpdateSink&);
extern template void FoldAreaLayers<unsigned short>(IntRect const&, SingleChannelImage<unsigned short> const&,
                                                    Image<unsigned short>&, Image<unsigned short> const&,
                                                    Image<unsigned short>&, Image<unsigned short>&,
                                                    AbortTester const&, ProgressUpdateSink&);
extern template void
DrawAreaLayers<unsigned char>(TileDrawing<unsigned char> const&, MaskLayers const&,
                              BrushfoldPipelineData<unsigned char> const&, int, size_t, Image<unsigned char>&,
                              Image<unsigned short>&,
                              std::function<void(AreaPass<unsigned char> const&)> const&);
extern template void
DrawAreaLayers<unsigned short>(TileDrawing<unsigned short> const&, MaskLayers const&,
                               BrushfoldPipelineData<unsigned short> const&, int, size_t,
                               Image<unsigned short>&, Image<unsigned short>&,
                               std::function<void(AreaPass<unsigned short> const&)> const&);
