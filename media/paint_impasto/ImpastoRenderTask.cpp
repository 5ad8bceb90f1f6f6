#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "media/paint_impasto/ImpastoMedium.h"
#include "media/paint_impasto/ImpastoStrokeRenderer.h"
#include "media/paint_impasto/MediumStagesImpl.h"
#include "media/paint_impasto/SetupSteps.h"
#include "media/paint_impasto/TileFinishing.h"
#include "media/toolkit/finishing/Vignette.h"
#include "render/parameters/ParameterIds.h"

#include <algorithm>
#include <cmath>

namespace
{

/// The relief of canvas texture and paint over work grown by 1, positions outside work mirrored
/// into it: paper x canvasDepth + paint height x paintDepth x the photograph's alpha there.
template <class T>
SingleChannelImage<float> ReliefField(PaintTile<T> const& paint, Image<T> const& source, float canvasDepth,
                                      float paintDepth, AbortTester* abort, ProgressUpdateSink* sink)
{
    IntRect const work = paint.work;
    SingleChannelImage<float> field(work.Expanded(1));
    PixelOrganization const& so = source.organization;
    float const full = static_cast<float>(PaintTile<T>::kFullScale);
    IntRect const sourceRect = source.bounds();
    WalkRows(field.bounds(), abort, sink,
             [&](int y)
             {
                 float* out = field.PixelAddress(field.bounds().x0, y);
                 for (int x = field.bounds().x0; x < field.bounds().x1; ++x, ++out)
                 {
                     Vector2<int> const q = work.ReflectInside(Vector2<int>(x, y));
                     float a = 1.0f;
                     if (so.hasAlpha && sourceRect.Contains(q))
                         a = static_cast<float>(source.PixelAddress(q)[so.AlphaIndex()]) / full;
                     float const paper = static_cast<float>(*paint.paper.PixelAddress(q));
                     float const height = static_cast<float>(paint.height.PixelAddress(q)[0]);
                     *out = paper * canvasDepth + height * paintDepth * a;
                 }
             });
    return field;
}

} // namespace

template <class T> ImpastoRenderStageTask<T>::~ImpastoRenderStageTask() = default;

template <class T> void ImpastoRenderStageTask<T>::Run()
{
    if (!this->tileImage)
        return;
    RenderParameters<T> const& request = *this->parameters;
    AbortTester* const abort = const_cast<AbortTester*>(request.abortTester);
    if (abort)
        abort->ThrowIfAborted();
    Image<T>& tile = *this->tileImage;
    if (!request.sourceImage)
        throw std::invalid_argument("An impasto tile needs the source image");
    Image<T> const& source = *request.sourceImage;
    tile.CopyFrom(source, source.bounds());

    auto const data = MediumDataOf<ImpastoMedium, T>(this->stage->pipeline);
    ParameterMap const map = AcceptedParameters(request);
    bool const canvasEnabled = data->IsCanvasEnabled();
    BrushScaleContext const context =
        ComputeMediumScale(ImpastoMedium::Constants(), map, request, canvasEnabled);
    IntRect const work = GrowByStrokeMargin(tile.bounds(), ImpastoStrokeMargin(map, request, canvasEnabled));

    // Without textures or lists (the set-up stopped after the masks, or failed) the tile keeps the
    // photograph.
    auto const renderer = data->strokeRenderer;
    if (!data->brushTextures || !renderer || !renderer->textures)
        return;

    NullProgressSink silent;
    ProgressUpdateSink* const sink = this->progressSink ? this->progressSink.get() : &silent;

    PaintTile<T> paint(tile, work);
    paint.ClearCanvas(abort);
    {
        ProgressRange range(sink, 0.0, 0.1);
        paint.MakePaper(map, data->scaledPaperTexture.get(), abort, &range);
    }
    {
        ProgressRange range(sink, 0.1, 0.85);
        renderer->RenderTile(request, context, paint.canvas, source, tile, *data, paint.height, paint.paper,
                             &range);
    }
    {
        ProgressRange range(sink, 0.85, 0.88);
        paint.AdjustColorTone(map, abort, &range);
    }

    float const full = static_cast<float>(PaintTile<T>::kFullScale);
    float const k = request.maskPass == 1 ? 0.5f : 1.0f;
    float const q = std::max(k, static_cast<float>(data->paperTextureScale));
    float const canvasDepth =
        canvasEnabled ? static_cast<float>(GetIntParameter(map, ParamId::CVpa)) * q * 0.01f / full : 0.0f;
    float const paintDepth = std::max(0.5f, 0.1f * context.brushSize) *
                             static_cast<float>(GetIntParameter(map, ParamId::PTth)) * 0.01f / 32768.0f;
    SingleChannelImage<float> field = [&]
    {
        ProgressRange range(sink, 0.9, 0.95);
        return ReliefField(paint, source, canvasDepth, paintDepth, abort, &range);
    }();
    {
        ProgressRange range(sink, 0.95, 1.0);
        paint.LightRelief(map, field, 1.1, abort, &range);
    }
    {
        ProgressRange range(sink, 0.88, 0.9);
        RenderParameters<T> accepted = request;
        accepted.parameters = &map;
        ApplyVignette(tile, accepted, abort, &range);
    }
}

template class ImpastoRenderStageTask<unsigned char>;
template class ImpastoRenderStageTask<unsigned short>;
