#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/core/SampleTraits.h"
#include "media/family/MediumStagesImpl.h"
#include "media/family/SetupSteps.h"
#include "media/family/StrokeTileTask.h"
#include "media/pencils/PencilSketchMedium.h"
#include "media/pencils/PencilSketchStrokeRenderer.h"
#include "media/pencils/SketchValues.h"
#include "media/toolkit/finishing/Lighting.h"
#include "media/toolkit/finishing/PaperTexture.h"
#include "media/toolkit/finishing/Vignette.h"
#include "render/color/JzColor.h"
#include "render/parameters/ParameterIds.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace
{

/// The tile's colours followed by an alpha (the tile's own when it has one): the layout in which
/// the pencil is laid over the paper.
PixelOrganization ComposeLayout(PixelOrganization const& tile)
{
    if (tile.hasAlpha)
        return tile;
    return PixelOrganization(tile.space, tile.colorChannels, true, true, true);
}

} // namespace

template <class T> SketchRenderStageTask<T>::~SketchRenderStageTask() = default;

template <class T> void SketchRenderStageTask<T>::Run()
{
    RunMediumTile<SketchMedium, T>(
        *this, "A pencil sketch tile needs the source image",
        [](StrokeTileStart<SketchMedium, T> const& t)
        {
            constexpr int full = SampleTraits<T>::kFull;
            float const fullF = static_cast<float>(full);

            PixelOrganization const& to = t.tile.organization;
            PixelOrganization const co = ComposeLayout(to);
            Pixel<T> paperColor(co);
            {
                JzColor color;
                color.FromString(GetStringParameter(t.map, ParamId::CVct));
                Pixel<float> value(co);
                color.ToPixel(value);
                for (int k = 0; k < co.colorChannels; ++k)
                    paperColor[co.ColorStart() + k] = LightenedPaperSample<T>(value[co.ColorStart() + k]);
                paperColor[co.AlphaIndex()] = static_cast<T>(full);
            }

            Image<T> layer = t.Layer(PencilLayerLayout(), t.work);
            SingleChannelImage<T> paper = t.Paper(t.work);
            {
                ProgressRange range(t.sink, 0.1, 0.7);
                t.data->strokeRenderer->RenderTile(t.request, t.context, layer, t.source, t.tile, *t.data,
                                                   paper, &range);
            }

            // The paper's relief, over the layer grown by 1 so that the composition can difference it.
            float const depth =
                SketchReliefDepth(GetIntParameter(t.map, ParamId::CVpa), t.data->paperTextureScale,
                                  t.request.maskPass, t.canvasEnabled);
            IntRect const reliefRect = t.work.Expanded(1);
            SingleChannelImage<float> relief(reliefRect);
            {
                ProgressRange range(t.sink, 0.8, 0.9);
                IntRect const paperRect = paper.bounds();
                WalkRows(reliefRect, t.abort, &range,
                         [&](int y)
                         {
                             float* h = relief.PixelAddress(reliefRect.x0, y);
                             for (int x = reliefRect.x0; x < reliefRect.x1; ++x, h += relief.pixelStep)
                             {
                                 Vector2<int> const q = paperRect.ReflectInside(Vector2<int>(x, y));
                                 *h = static_cast<float>(*paper.PixelAddress(q.x, q.y)) / fullF * depth;
                             }
                         });
            }

            LightingModel model;
            model.Initialize(LightingParametersFromMap(t.map));
            Pixel<float> highlight = HighlightPixelFromMap(t.map, co);
            bool const preserve = GetBoolParameter(t.map, ParamId::CVpr);
            int const colorStart = co.ColorStart();
            int const alphaIndex = co.AlphaIndex();
            int const colors = co.colorChannels;
            {
                ProgressRange range(t.sink, 0.9, 1.0);
                Pixel<T> foreground(co);
                Pixel<T> out(co);
                Pixel<float> lit(co);
                IntRect const r = t.tile.bounds();
                WalkRows(
                    r, t.abort, &range,
                    [&](int y)
                    {
                        T* p = t.tile.PixelAddress(r.x0, y);
                        T const* l = layer.PixelAddress(r.x0, y);
                        for (int x = r.x0; x < r.x1; ++x, p += t.tile.pixelStep, l += layer.pixelStep)
                        {
                            float const g[2] = {
                                (*relief.PixelAddress(x + 1, y) - *relief.PixelAddress(x - 1, y)) * 0.5f,
                                (*relief.PixelAddress(x, y + 1) - *relief.PixelAddress(x, y - 1)) * 0.5f};
                            T grey = l[0];
                            if (to.hasAlpha)
                                grey = static_cast<T>(static_cast<int64_t>(grey) * p[to.AlphaIndex()] / full);
                            for (int k = 0; k < colors; ++k)
                                foreground[colorStart + k] = grey;
                            foreground[alphaIndex] = l[1];
                            out.CompositeFramebuffer(foreground, paperColor);
                            for (int k = 0; k < co.totalChannels; ++k)
                                lit[k] = static_cast<float>(out[k]) / fullF;
                            ApplySpecularHighlight(lit, highlight, g, g[0] * g[0] + g[1] * g[1], model);
                            for (int k = 0; k < colors; ++k)
                            {
                                float const v = lit[colorStart + k];
                                p[to.ColorStart() + k] =
                                    v < 0.0f ? T(0) : static_cast<T>(std::min(v, 1.0f) * fullF);
                            }
                            // With 'CVpr' the photograph's alpha survives.
                            if (to.hasAlpha && !preserve)
                            {
                                float const v = lit[alphaIndex];
                                p[to.AlphaIndex()] =
                                    v < 0.0f ? T(0) : static_cast<T>(std::min(v, 1.0f) * fullF);
                            }
                        }
                    });
            }

            // The vignette reports after the composition, below its progress: a sink that keeps its
            // maximum shows no step back.
            t.Vignette(0.7, 0.8);
        });
}

template class SketchRenderStageTask<unsigned char>;
template class SketchRenderStageTask<unsigned short>;
