/*
 * Works out which dabs can touch a tile, blurs the photograph behind it, and paints each masked
 * area over the tile's own painting. A TileDrawing has to exist first: its constructor overwrites
 * the tile's colours with the blurred photograph and fixes the rectangles and mapping that later
 * steps read. DrawAreaLayers then gives the caller's draw function blank layers for one area at a
 * time and folds them into the shared canvas and height. Areas go in index order, so a later one
 * is folded over the result of the earlier ones.
 */
#include "media/pastel_pointillism/detail/AreaLayers.h"

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "media/family/MediumFamily.h"
#include "media/toolkit/blend/Blends.h"
#include "media/toolkit/blend/MaskCompositing.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/BrushfoldPipelineData.h"
#include "strokes/scale/BrushScaleContext.h"

#include <algorithm>
#include <cmath>
#include <memory>

float DabExtent(std::vector<BrushDab> const& dabs, float extent)
{
    for (BrushDab const& d : dabs)
    {
        // A reach of (3, 4) with size 2 gives 5 + 2 = 7. An empty list returns the extent passed
        // in, so calls can be chained over several lists.
        float const e = std::sqrt(d.reach.x * d.reach.x + d.reach.y * d.reach.y) + d.size;
        if (e > extent)
            extent = e;
    }
    return extent;
}

IntRect DabCullRect(IntRect const& work, float extent, CoordinateMapping<float> const& mapping)
{
    // One margin serves both axes, so it takes the larger scale: too wide a rectangle only costs
    // extra dabs, too narrow a one would drop some. Extent 7 at scale 1.5 gives ceil(10.5) + 2 =
    // 13 pixels.
    double const scale = std::max(static_cast<double>(mapping.scale.x), static_cast<double>(mapping.scale.y));
    double const reach = std::ceil(static_cast<double>(extent) * scale) + 2.0;
    // The cap comes before the cast because converting a double beyond the range of int is
    // undefined.
    return work.Expanded(static_cast<int>(std::min(reach, 1.0e6)));
}

template <class T>
void FoldAreaLayers(IntRect const& rect, SingleChannelImage<T> const& mask, Image<T>& canvas,
                    Image<T> const& areaCanvas, Image<unsigned short>& height,
                    Image<unsigned short>& areaHeight, AbortTester const& abort, ProgressUpdateSink& sink)
{
    // The weighting must come first, since CompositeOver takes no mask. It changes areaHeight in
    // place, so that layer is used up here, while areaCanvas stays as it was because BlendByMask
    // applies the mask itself.
    MultiplyByMaskScaled(areaHeight, mask, rect, abort, sink, 1.0f);
    CompositeOver<unsigned short>(rect, areaHeight, height);
    BlendByMask(rect, canvas, areaCanvas, mask);
}

// Members are initialised in the order the class declares them, and this constructor depends on
// it: the blur uses abort and progress, and dabRect uses work and mapping. The photo member refers
// to the caller's tile, so the tile must outlive this object.
template <class T>
TileDrawing<T>::TileDrawing(RenderParameters<T> const& request, BrushScaleContext const& context,
                            Image<T> const& canvas, Image<T> const& source, Image<T>& tile, float photoShare,
                            float dabExtent, ProgressUpdateSink& sink)
    : abort(TesterOrNever(request.abortTester)), progress(sink), tileRect(tile.bounds()),
      work(canvas.bounds()),
      photo(
          [&]() -> Image<T> const&
          {
              // DrawAreaLayers reports from 0.7 on, which leaves 0.1 to 0.7 for what the caller
              // draws in between.
              ProgressRange range(progress, 0.0, 0.1);
              float const sigma = static_cast<float>(context.blurFactor) * context.brushSize * photoShare;
              BlurPhotoIntoTile(source, tile, sigma, abort, range, BlurWorkBytes::ReturnedBands);
              return tile;
          }()),
      mapping(MapAnalysisToRender(context, request.pixelScale)),
      dabRect(DabCullRect(work, dabExtent, mapping.dabs))
{
}

template <class T>
void TileDrawing<T>::PullTowardPhoto(Image<T>& canvas, float amount, ProgressUpdateSink& sink) const
{
    constexpr double kPhotoBias = 0.2;
    BlendByWeightMap(canvas, photo, tileRect, abort, sink, amount, kPhotoBias);
}

float PhotoPullAmount(ParameterMap const& parameters, float factor)
{
    // A setting of 40 with factor 1.5 gives 0.6; 80 with the same factor gives 1.2 and is held at
    // 1.
    return std::clamp(static_cast<float>(GetIntParameter(parameters, ParamId::PTet)) * 0.01f * factor, 0.0f,
                      1.0f);
}

float AreaPhotoPullAmount(ParameterMap const& parameters, ParameterMap const& overrides, float factor)
{
    float const amount = static_cast<float>(GetIntParameter(parameters, ParamId::PTet)) / 100.0f;
    // The override is limited before it is applied, so -150 acts as -1. The factor then scales the
    // amount already moved by the override.
    float const o =
        std::clamp(static_cast<float>(GetIntParameter(overrides, ParamId::BEpr)) / 100.0f, -1.0f, 1.0f);
    return ApplyAreaOverride(amount, o) * factor;
}

template <class T>
void DrawAreaLayers(TileDrawing<T> const& drawing, MaskLayers const& areas,
                    BrushfoldPipelineData<T> const& data, int maskPass, size_t listCount, Image<T>& canvas,
                    Image<unsigned short>& height, std::function<void(AreaPass<T> const&)> const& draw)
{
    int const n = areas.Count();
    bool const hostSelection = data.UsesHostSelection(0);
    for (int i = 0; i < n; ++i)
    {
        if (!AreaIsDrawn(areas, i, hostSelection))
            continue;
        std::shared_ptr<SingleChannelImage<T>> const mask = data.GetMaskImage(i, maskPass);
        // The index test keeps draw from reaching past the end of its lists when fewer were made
        // than there are areas.
        if (!mask || static_cast<size_t>(i) >= listCount)
            continue;
        IntRect const maskBounds = MaskBoundingRect(*mask);
        // Only the overlap is folded, which keeps the fold inside both mask and canvas. The draw
        // function still gets the unclipped mask bounds.
        IntRect const R = maskBounds.Intersection(drawing.work);
        if (R.IsEmpty())
            continue;
        // With four areas, area 1 reports from 0.775 to 0.85. The share of a skipped area is
        // simply jumped over.
        float const fi = static_cast<float>(i) / static_cast<float>(n);
        float const fj = static_cast<float>(i + 1) / static_cast<float>(n);
        ProgressRange areaRange(drawing.progress, 0.7 + 0.3 * fi, 0.7 + 0.3 * fj);

        // A local copy, because AreaPass holds only a reference and needs the map to live until
        // draw returns.
        ParameterMap const overrides = areas.Parameters(i) ? areas.Parameters(i)->values : ParameterMap();
        // Built anew for each area, so no paint carries over from the one before, and released at
        // the end of the pass, so only one pair of layers exists at a time.
        AreaDrawingLayers<T> layers(canvas, height);
        draw(AreaPass<T>{static_cast<size_t>(i), overrides, maskBounds, layers.canvas, layers.height,
                         areaRange});
        ProgressRange r(areaRange, 0.9, 1.0);
        FoldAreaLayers(R, *mask, canvas, layers.canvas, height, layers.height, drawing.abort, r);
    }
}

template <class T>
AreaDrawingLayers<T>::AreaDrawingLayers(Image<T> const& canvasLike, Image<unsigned short> const& heightLike)
    : canvas(canvasLike.organization, canvasLike.bounds()),
      height(heightLike.organization, heightLike.bounds())
{
    // The fold reads every pixel of its rectangle, including those no dab touched; these must be 0
    // in colour and alpha to count as unpainted.
    canvas.Fill(T(0), canvas.bounds());
    height.Fill(static_cast<unsigned short>(0), height.bounds());
}

// The template bodies are visible only in this file, so a further sample type needs its
// instantiations here and the matching extern declarations in the header.
template class TileDrawing<unsigned char>;
template class TileDrawing<unsigned short>;
template struct AreaDrawingLayers<unsigned char>;
template struct AreaDrawingLayers<unsigned short>;
template void FoldAreaLayers<unsigned char>(IntRect const&, SingleChannelImage<unsigned char> const&,
                                            Image<unsigned char>&, Image<unsigned char> const&,
                                            Image<unsigned short>&, Image<unsigned short>&,
                                            AbortTester const&, ProgressUpdateSink&);
template void FoldAreaLayers<unsigned short>(IntRect const&, SingleChannelImage<unsigned short> const&,
                                             Image<unsigned short>&, Image<unsigned short> const&,
                                             Image<unsigned short>&, Image<unsigned short>&,
                                             AbortTester const&, ProgressUpdateSink&);
template void DrawAreaLayers<unsigned char>(TileDrawing<unsigned char> const&, MaskLayers const&,
                                            BrushfoldPipelineData<unsigned char> const&, int, size_t,
                                            Image<unsigned char>&, Image<unsigned short>&,
                                            std::function<void(AreaPass<unsigned char> const&)> const&);
template void DrawAreaLayers<unsigned short>(TileDrawing<unsigned short> const&, MaskLayers const&,
                                             BrushfoldPipelineData<unsigned short> const&, int, size_t,
                                             Image<unsigned short>&, Image<unsigned short>&,
                                             std::function<void(AreaPass<unsigned short> const&)> const&);
