#pragma once
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "media/paint_impasto/MediumStagesImpl.h"
#include "media/paint_impasto/TileFinishing.h"
#include "media/toolkit/finishing/Vignette.h"

#include <stdexcept>

/// What a stroke medium's tile task has at hand when its strokes are painted and toned.
template <class M, class T> struct StrokeTile
{
    RenderParameters<T> const& request;
    AbortTester* abort;
    Image<T> const& source;
    typename M::template Data<T>& data;
    ParameterMap const& map;
    bool canvasEnabled;
    BrushScaleContext const& context;
    PaintTile<T>& paint;
    ProgressUpdateSink* sink;
};

/// The tile task every stroke medium shares: the tile starts as the photograph; paper (0 to 0.1),
/// strokes (to 0.85) and colour and tone (to 0.88) are painted; `light` relights the canvas into the
/// tile (0.9 to 1), and the vignette comes last (0.88 to 0.9). Without textures or stroke lists (the
/// set-up stopped after the masks, or failed) the tile keeps the photograph.
template <class M, class T, class Light>
void RunStrokeTile(TileRenderStageTask<T>& task, char const* missingSource, Light&& light)
{
    if (!task.tileImage)
        return;
    RenderParameters<T> const& request = *task.parameters;
    AbortTester* const abort = const_cast<AbortTester*>(request.abortTester);
    if (abort)
        abort->ThrowIfAborted();
    Image<T>& tile = *task.tileImage;
    if (!request.sourceImage)
        throw std::invalid_argument(missingSource);
    Image<T> const& source = *request.sourceImage;
    tile.CopyFrom(source, source.bounds());

    auto const data = MediumDataOf<M, T>(task.stage->pipeline);
    ParameterMap const map = AcceptedParameters(request);
    bool const canvasEnabled = data->IsCanvasEnabled();
    BrushScaleContext const context = ComputeMediumScale(M::Constants(), map, request, canvasEnabled);
    IntRect const work =
        GrowByStrokeMargin(tile.bounds(), MediumStrokeMargin(M::Constants(), map, request, canvasEnabled));

    auto const renderer = data->strokeRenderer;
    if (!data->brushTextures || !renderer || !renderer->textures)
        return;

    NullProgressSink silent;
    ProgressUpdateSink* const sink = task.progressSink ? task.progressSink.get() : &silent;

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

    light(StrokeTile<M, T>{request, abort, source, *data, map, canvasEnabled, context, paint, sink});

    {
        ProgressRange range(sink, 0.88, 0.9);
        RenderParameters<T> accepted = request;
        accepted.parameters = &map;
        ApplyVignette(tile, accepted, abort, &range);
    }
}
