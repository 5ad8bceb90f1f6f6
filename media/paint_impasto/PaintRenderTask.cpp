#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "media/paint_impasto/MediumStagesImpl.h"
#include "media/paint_impasto/PaintMedium.h"
#include "media/paint_impasto/PaintStrokeRenderer.h"
#include "media/paint_impasto/SetupSteps.h"
#include "media/paint_impasto/TileFinishing.h"
#include "media/toolkit/finishing/Vignette.h"
#include "render/parameters/ParameterIds.h"

#include <algorithm>
#include <cmath>

template <class T> PaintRenderStageTask<T>::~PaintRenderStageTask() = default;

template <class T> void PaintRenderStageTask<T>::Run()
{
    if (!this->tileImage)
        return;
    RenderParameters<T> const& request = *this->parameters;
    AbortTester* const abort = const_cast<AbortTester*>(request.abortTester);
    if (abort)
        abort->ThrowIfAborted();
    Image<T>& tile = *this->tileImage;
    if (!request.sourceImage)
        throw std::invalid_argument("A paint tile needs the source image");
    Image<T> const& source = *request.sourceImage;
    tile.CopyFrom(source, source.bounds());

    auto const data = MediumDataOf<PaintMedium, T>(this->stage->pipeline);
    ParameterMap const map = AcceptedParameters(request);
    bool const canvasEnabled = data->IsCanvasEnabled();
    BrushScaleContext const context =
        ComputeMediumScale(PaintMedium::Constants(), map, request, canvasEnabled);
    IntRect const work = GrowByStrokeMargin(tile.bounds(), PaintStrokeMargin(map, request, canvasEnabled));

    // Without textures or lists (the set-up stopped after the masks, or failed) the tile keeps
    // the photograph.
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

    ReliefSettings relief;
    float const full = static_cast<float>(PaintTile<T>::kFullScale);
    float const floor = request.maskPass == 1 ? 0.25f : 0.5f;
    float const q = std::max(floor, static_cast<float>(data->paperTextureScale));
    relief.canvasDepth =
        canvasEnabled ? static_cast<float>(GetIntParameter(map, ParamId::CVpa)) * q * 0.01f / full : 0.0f;
    relief.paintDepth = std::max(0.5f, 0.03f * context.brushSize) *
                        static_cast<float>(GetIntParameter(map, ParamId::PTth)) * 0.01f / 32768.0f;
    relief.paintStrength = 0.75f;
    relief.gain = 1.2;
    {
        ProgressRange range(sink, 0.95, 1.0);
        paint.Light(map, relief, abort, &range);
    }
    {
        ProgressRange range(sink, 0.88, 0.9);
        RenderParameters<T> accepted = request;
        accepted.parameters = &map;
        ApplyVignette(tile, accepted, abort, &range);
    }
}

template class PaintRenderStageTask<unsigned char>;
template class PaintRenderStageTask<unsigned short>;
