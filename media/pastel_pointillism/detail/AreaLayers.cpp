#include "media/pastel_pointillism/detail/AreaLayers.h"

#include "imaging/core/ProgressUpdateSink.h"
#include "media/toolkit/blend/MaskCompositing.h"
#include "strokes/scale/BrushScaleContext.h"

#include <algorithm>
#include <cmath>

float DabExtent(std::vector<BrushDab> const& dabs, float extent)
{
    for (BrushDab const& d : dabs)
    {
        float const e = std::sqrt(d.reach.x * d.reach.x + d.reach.y * d.reach.y) + d.size;
        if (e > extent)
            extent = e;
    }
    return extent;
}

IntRect DabCullRect(IntRect const& work, float extent, CoordinateMapping<float> const& mapping)
{
    double const scale = std::max(static_cast<double>(mapping.scale.x), static_cast<double>(mapping.scale.y));
    double const reach = std::ceil(static_cast<double>(extent) * scale) + 2.0;
    return work.Expanded(static_cast<int>(std::min(reach, 1.0e6)));
}

bool AreaIsDrawn(MaskLayers const& areas, int i, bool hostSelection)
{
    auto const& strokes = areas.Strokes(i);
    bool const painted = strokes && !strokes->strokes.empty();
    return painted || (i == 0 && hostSelection);
}

template <class T>
void FoldAreaLayers(IntRect const& rect, SingleChannelImage<T> const& mask, Image<T>& canvas,
                    Image<T> const& areaCanvas, Image<unsigned short>& height,
                    Image<unsigned short>& areaHeight, AbortTester* abort, ProgressUpdateSink* sink)
{
    MultiplyByMaskScaled(areaHeight, mask, rect, abort, sink, 1.0f);
    CompositeOver<unsigned short>(rect, areaHeight, height);
    BlendByMask(rect, canvas, areaCanvas, mask);
}

template <class T>
TileDrawing<T>::TileDrawing(RenderParameters<T> const& request, BrushScaleContext const& context,
                            Image<T> const& canvas, Image<T> const& source, Image<T> const& tile,
                            float photoShare, float dabExtent, ProgressUpdateSink* sink)
    : abort(const_cast<AbortTester*>(request.abortTester)), abortRef(abort ? *abort : neverAborted_),
      progress(sink ? sink : &silent_), tileRect(tile.bounds()), work(canvas.bounds()),
      photo(
          [&]
          {
              ProgressRange range(progress, 0.0, 0.1);
              float const sigma = static_cast<float>(context.blurFactor) * context.brushSize * photoShare;
              return BlurredPhoto(source, tileRect, sigma, abortRef, &range);
          }()),
      mapping(MapAnalysisToRender(context, request.pixelScale)),
      dabRect(DabCullRect(work, dabExtent, mapping.dabs))
{
}

template <class T>
AreaDrawingLayers<T>::AreaDrawingLayers(Image<T> const& canvasLike, Image<unsigned short> const& heightLike)
    : canvas(canvasLike.organization, canvasLike.bounds()),
      height(heightLike.organization, heightLike.bounds())
{
    canvas.Fill(T(0), canvas.bounds());
    height.Fill(static_cast<unsigned short>(0), height.bounds());
}

template class TileDrawing<unsigned char>;
template class TileDrawing<unsigned short>;
template struct AreaDrawingLayers<unsigned char>;
template struct AreaDrawingLayers<unsigned short>;
template void FoldAreaLayers<unsigned char>(IntRect const&, SingleChannelImage<unsigned char> const&,
                                            Image<unsigned char>&, Image<unsigned char> const&,
                                            Image<unsigned short>&, Image<unsigned short>&, AbortTester*,
                                            ProgressUpdateSink*);
template void FoldAreaLayers<unsigned short>(IntRect const&, SingleChannelImage<unsigned short> const&,
                                             Image<unsigned short>&, Image<unsigned short> const&,
                                             Image<unsigned short>&, Image<unsigned short>&, AbortTester*,
                                             ProgressUpdateSink*);
