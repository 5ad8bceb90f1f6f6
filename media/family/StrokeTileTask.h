#pragma once
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "media/family/MediumStagesImpl.h"
#include "media/family/SetupSteps.h"
#include "media/family/TileFinishing.h"
#include "media/toolkit/finishing/PaperTexture.h"
#include "media/toolkit/finishing/Vignette.h"
#include "render/parameters/ParameterIds.h"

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

/// What every stroke medium's tile task starts from. The tile is first set to the photograph, so
/// that a tile the strokes never reach (no textures or lists: the set-up stopped after the masks,
/// or failed) keeps it. `work` is the tile grown by the medium's stroke margin; `accepted` is the
/// request with the medium's accepted map. Built in place only: `tester` may refer to a member.
template <class M, class T> class StrokeTileStart
{
public:
    RenderParameters<T> const& request;
    AbortTester* const abort;
    /// The abort tester, never null: a tester that never aborts when the request has none.
    AbortTester& tester;
    Image<T>& tile;
    Image<T> const& source;
    std::shared_ptr<typename M::template Data<T>> const data;
    ParameterMap const map;
    RenderParameters<T> const accepted;
    bool const canvasEnabled;
    BrushScaleContext const context;
    IntRect const work;
    ProgressUpdateSink* const sink;

    /// The task must hold a tile; missingSource is the error without a source image.
    StrokeTileStart(TileRenderStageTask<T>& task, char const* missingSource)
        : request(*task.parameters), abort(CheckedAbort(request)), tester(abort ? *abort : never_),
          tile(*task.tileImage), source(RequireSource(request, missingSource)),
          data(MediumDataOf<M, T>(task.stage->pipeline)), map(AcceptedParameters(request)),
          accepted(WithMap(request, map)), canvasEnabled(data->IsCanvasEnabled()),
          context(detail::ScaleRuleOf<M, T>::Scale(map, request, canvasEnabled)),
          work(GrowByStrokeMargin(tile.bounds(),
                                  detail::MarginRuleOf<M, T>::Margin(map, request, canvasEnabled))),
          sink(task.progressSink ? task.progressSink.get() : &silent_)
    {
    }
    StrokeTileStart(StrokeTileStart const&) = delete;
    StrokeTileStart& operator=(StrokeTileStart const&) = delete;

    /// The paper grain over the paper image's bounds (progress 0 to 0.1). A paper that could not
    /// be loaded leaves the tile without grain.
    void MakePaper(SingleChannelImage<T>& paper) const
    {
        ProgressRange range(sink, 0.0, 0.1);
        if (PaperTextureIdOf(map) != ParamId::CVp0 && !data->scaledPaperTexture)
            paper.Fill(T(0), paper.bounds());
        else
            MakePaperTile(map, data->scaledPaperTexture.get(), paper, &tester, &range);
    }

    /// The vignette over the tile, by the accepted map (progress lo to hi).
    void Vignette(double lo, double hi) const
    {
        ProgressRange range(sink, lo, hi);
        ApplyVignette(tile, accepted, abort, &range);
    }

private:
    static AbortTester* CheckedAbort(RenderParameters<T> const& request)
    {
        auto* const abort = const_cast<AbortTester*>(request.abortTester);
        if (abort)
            abort->ThrowIfAborted();
        return abort;
    }

    /// The tile starts as the photograph.
    Image<T> const& RequireSource(RenderParameters<T> const& request, char const* missingSource)
    {
        if (!request.sourceImage)
            throw std::invalid_argument(missingSource);
        tile.CopyFrom(*request.sourceImage, request.sourceImage->bounds());
        return *request.sourceImage;
    }

    static RenderParameters<T> WithMap(RenderParameters<T> const& request, ParameterMap const& map)
    {
        RenderParameters<T> accepted = request;
        accepted.parameters = &map;
        return accepted;
    }

    DummyAbortTester never_;
    NullProgressSink silent_;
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
    StrokeTileStart<M, T> const start(task, missingSource);
    auto const renderer = start.data->strokeRenderer;
    if (!start.data->brushTextures || !renderer || !renderer->textures)
        return;

    PaintTile<T> paint(start.tile, start.work);
    paint.ClearCanvas(start.abort);
    {
        ProgressRange range(start.sink, 0.0, 0.1);
        paint.MakePaper(start.map, start.data->scaledPaperTexture.get(), start.abort, &range);
    }
    {
        ProgressRange range(start.sink, 0.1, 0.85);
        renderer->RenderTile(start.request, start.context, paint.canvas, start.source, start.tile,
                             *start.data, paint.height, paint.paper, &range);
    }
    {
        ProgressRange range(start.sink, 0.85, 0.88);
        paint.AdjustColorTone(start.map, start.abort, &range);
    }

    light(StrokeTile<M, T>{start.request, start.abort, start.source, *start.data, start.map,
                           start.canvasEnabled, start.context, paint, start.sink});

    start.Vignette(0.88, 0.9);
}
