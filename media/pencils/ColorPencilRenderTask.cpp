#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/core/SampleTraits.h"
#include "media/family/FinishingTail.h"
#include "media/family/MediumStagesImpl.h"
#include "media/family/SetupSteps.h"
#include "media/family/StrokeTileTask.h"
#include "media/pencils/ColorPencilMedium.h"
#include "media/pencils/ColorPencilStrokeRenderer.h"
#include "media/toolkit/finishing/ColorAndTone.h"
#include "media/toolkit/finishing/Lighting.h"
#include "media/toolkit/finishing/PaperTexture.h"
#include "media/toolkit/finishing/Vignette.h"
#include "render/parameters/ParameterIds.h"

#include <algorithm>
#include <stdexcept>

namespace
{

template <class T> T ToSample(float v)
{
    return static_cast<T>(std::clamp(v, 0.0f, 1.0f) * static_cast<float>(SampleTraits<T>::kFull));
}

/// The paper's height under the highlight over the work rectangle grown by 1, positions outside
/// the paper tile mirrored into it: paper / full x depth.
template <class T>
SingleChannelImage<float> PaperRelief(SingleChannelImage<T> const& paper, float depth, AbortTester* abort,
                                      ProgressUpdateSink* sink)
{
    IntRect const work = paper.bounds();
    SingleChannelImage<float> relief(work.Expanded(1));
    float const scale = depth / static_cast<float>(SampleTraits<T>::kFull);
    WalkRows(relief.bounds(), abort, sink,
             [&](int y)
             {
                 float* out = relief.PixelAddress(relief.bounds().x0, y);
                 for (int x = relief.bounds().x0; x < relief.bounds().x1; ++x, ++out)
                     *out = static_cast<float>(*paper.PixelAddress(work.ReflectInside(Vector2<int>(x, y)))) *
                            scale;
             });
    return relief;
}

/// Over the tile: the drawing takes the photograph's transparency, lies on the canvas colour,
/// gets the paper's highlight and is written where the tile's layout puts each channel; alpha
/// only without 'CVpr', when it becomes opaque.
template <class T>
void Composite(Image<T>& tile, Image<T>& work, SingleChannelImage<float> const& relief,
               ParameterMap const& map, AbortTester* abort, ProgressUpdateSink* sink)
{
    constexpr int full = SampleTraits<T>::kFull;
    float const fullF = static_cast<float>(full);
    PixelOrganization const& wo = work.organization;
    PixelOrganization const& to = tile.organization;
    Pixel<T> const canvas = TailCanvasColor<T>(map, wo, 0.0f);
    LightingModel model;
    model.Initialize(LightingParametersFromMap(map));
    Pixel<float> highlight = HighlightPixelFromMap(map, wo);
    Pixel<float> lit(wo);
    Pixel<T> drawn(wo);
    Pixel<T> composed(wo);
    bool const preserve = GetBoolParameter(map, ParamId::CVpr);
    int const workAlpha = wo.AlphaIndex();
    int const colors = std::min(wo.colorChannels, to.colorChannels);
    IntRect const r = tile.bounds();
    WalkRows(
        r, abort, sink,
        [&](int y)
        {
            T* w = work.PixelAddress(r.x0, y);
            T* t = tile.PixelAddress(r.x0, y);
            for (int x = r.x0; x < r.x1; ++x, w += work.pixelStep, t += tile.pixelStep)
            {
                if (to.hasAlpha)
                    w[workAlpha] =
                        static_cast<T>(static_cast<double>(w[workAlpha]) *
                                       static_cast<double>(t[to.AlphaIndex()]) / static_cast<double>(full));
                float const g[2] = {(*relief.PixelAddress(x + 1, y) - *relief.PixelAddress(x - 1, y)) * 0.5f,
                                    (*relief.PixelAddress(x, y + 1) - *relief.PixelAddress(x, y - 1)) * 0.5f};
                for (int k = 0; k < wo.totalChannels; ++k)
                    drawn[k] = w[k];
                composed.CompositeFramebuffer(drawn, canvas);
                for (int k = 0; k < wo.totalChannels; ++k)
                    lit[k] = static_cast<float>(composed[k]) / fullF;
                ApplySpecularHighlight(lit, highlight, g, g[0] * g[0] + g[1] * g[1], model);
                for (int k = 0; k < colors; ++k)
                    t[to.ColorStart() + k] = ToSample<T>(lit[wo.ColorStart() + k]);
                if (to.hasAlpha && !preserve)
                    t[to.AlphaIndex()] = ToSample<T>(lit[workAlpha]);
            }
        });
}

} // namespace

template <class T> ColorPencilRenderStageTask<T>::~ColorPencilRenderStageTask() = default;

template <class T> void ColorPencilRenderStageTask<T>::Run()
{
    RunMediumTile<ColorPencilMedium, T>(
        *this, "A colour pencil tile needs the source image",
        [](StrokeTileStart<ColorPencilMedium, T> const& t)
        {
            PixelOrganization const& to = t.tile.organization;
            Image<T> work = t.Layer(PixelOrganization(to.space, to.colorChannels, true, false, true), t.work);
            SingleChannelImage<T> paper = t.Paper(t.work);
            {
                ProgressRange range(t.sink, 0.1, 0.85);
                t.data->strokeRenderer->RenderTile(t.request, t.context, work, t.source, *t.data, paper,
                                                   &range);
            }
            t.ColorAndTone(work);
            SingleChannelImage<float> const relief = [&]
            {
                float const k = t.request.maskPass == 1 ? 0.25f : 0.5f;
                float const depth =
                    static_cast<float>(std::max(static_cast<double>(k), 0.5 * t.data->paperTextureScale)) *
                    static_cast<float>(GetIntParameter(t.map, ParamId::PTth)) / 100.0f;
                ProgressRange range(t.sink, 0.9, 0.95);
                return PaperRelief(paper, depth, t.abort, &range);
            }();
            {
                ProgressRange range(t.sink, 0.95, 1.0);
                Composite(t.tile, work, relief, t.map, t.abort, &range);
            }
            t.Vignette(0.88, 0.9);
        });
}

template class ColorPencilRenderStageTask<unsigned char>;
template class ColorPencilRenderStageTask<unsigned short>;
