#pragma once
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "media/family/FinishingTail.h"
#include "media/family/MediumStagesImpl.h"
#include "media/family/SetupSteps.h"
#include "media/family/TileFinishing.h"
#include "media/toolkit/finishing/ColorAndTone.h"
#include "media/toolkit/finishing/PaperTexture.h"
#include "media/toolkit/finishing/Vignette.h"
#include "render/parameters/ParameterIds.h"

#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

/// What every stroke medium's tile task starts from. The tile is first set to the photograph, so
/// that a tile the strokes never reach (no textures or lists: the set-up stopped after the masks,
/// or failed) keeps it. `work` is the tile grown by the medium's stroke margin (past the picture's
/// edges only as far as detail::WorkReachOf lets it); `accepted` is the request with the medium's accepted
/// map. Built in place only.
template <class M, class T> class StrokeTileStart
{
public:
    RenderParameters<T> const& request;
    /// The request's abort tester; one that never aborts when the request has none.
    AbortTester const& abort;
    Image<T>& tile;
    Image<T> const& source;
    std::shared_ptr<typename M::template Data<T>> const data;
    ParameterMap const map;
    RenderParameters<T> const accepted;
    bool const canvasEnabled;
    BrushScaleContext const context;
    IntRect const work;
    ProgressUpdateSink& sink;

    /// The task must hold a tile; missingSource is the error without a source image.
    StrokeTileStart(TileRenderStageTask<T>& task, char const* missingSource)
        : request(*task.parameters), abort(CheckedAbort(request)), tile(*task.tileImage),
          source(RequireSource(request, missingSource)), data(MediumDataOf<M, T>(task.stage->pipeline)),
          map(AcceptedParameters(request)), accepted(WithMap(request, map)),
          canvasEnabled(data->IsCanvasEnabled()),
          context(detail::ScaleRuleOf<M, T>::Scale(map, request, canvasEnabled)),
          work(GrowByStrokeMarginWithin(
              tile.bounds(),
              detail::WorkMargin<M>(detail::MarginRuleOf<M, T>::Margin(map, request, canvasEnabled)),
              source.bounds(), detail::WorkReachOf<M>::kReach)),
          sink(SinkOrNone(task.progressSink.get()))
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
            MakePaperTile(map, data->scaledPaperTexture.get(), paper, abort, range);
    }

    /// The paper grain over rect (MakePaper), in pooled bytes that this start keeps: the image
    /// must not outlive it.
    SingleChannelImage<T> Paper(IntRect const& rect) const
    {
        blocks_.emplace_back();
        SingleChannelImage<T> paper = PooledPlane<T>(rect, blocks_.back());
        MakePaper(paper);
        return paper;
    }

    /// A transparent layer over rect in the given layout, for the medium to draw into; pooled as
    /// the paper is. A medium whose first pass writes every sample of the layer asks for it
    /// uncleared: its samples are then whatever the pooled bytes held, and the clearing pass over
    /// the whole layer is saved.
    Image<T> Layer(PixelOrganization const& layout, IntRect const& rect, bool cleared = true) const
    {
        blocks_.emplace_back();
        Image<T> layer = PooledImage<T>(layout, rect, blocks_.back());
        if (cleared)
            layer.Fill(T(0), rect);
        abort.ThrowIfAborted();
        return layer;
    }

    /// Colour and tone over the layer (progress 0.85 to 0.88).
    void ColorAndTone(Image<T>& layer) const
    {
        ProgressRange range(sink, 0.85, 0.88);
        ApplyColorAndTone(layer, map, abort, range);
    }

    /// The finishing tail from the layer and the paper into the tile, the vignette last.
    void Finish(Image<T> const& layer, SingleChannelImage<T> const& paper,
                FinishingTailSettings const& tail) const
    {
        FinishTile(tile, layer, paper, canvasEnabled, data->paperTextureScale, accepted, tail, abort, sink);
    }

    /// The vignette over the tile, by the accepted map (progress lo to hi).
    void Vignette(double lo, double hi) const
    {
        ProgressRange range(sink, lo, hi);
        ApplyVignette(tile, accepted, abort, range);
    }

private:
    /// The pooled bytes of the images Paper and Layer handed out; a start serves one task.
    mutable std::vector<scratch::ImageBlock> blocks_;

    static AbortTester const& CheckedAbort(RenderParameters<T> const& request)
    {
        AbortTester const& tester = TesterOrNever(request.abortTester);
        tester.ThrowIfAborted();
        return tester;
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
};

namespace detail
{

/// A medium draws its tile once its set-up left brush textures and a renderer holding them,
/// unless its traits bring a rule of their own: a static TileReady(data).
template <class M, class T, class = void> struct ReadyRuleOf
{
    static bool Ready(typename M::template Data<T> const& data)
    {
        return data.brushTextures && data.strokeRenderer && data.strokeRenderer->textures;
    }
};
template <class M, class T>
struct ReadyRuleOf<M, T,
                   std::void_t<decltype(M::TileReady(std::declval<typename M::template Data<T> const&>()))>>
{
    static bool Ready(typename M::template Data<T> const& data) { return M::TileReady(data); }
};

} // namespace detail

/// Every medium's tile task: nothing for a missing or empty tile; otherwise the tile starts as
/// the photograph (StrokeTileStart), and the medium draws it (draw(start)) only when its set-up
/// got far enough: without textures or lists (the set-up stopped after the masks, or failed)
/// the tile keeps the photograph.
template <class M, class T, class Draw>
void RunMediumTile(TileRenderStageTask<T>& task, char const* missingSource, Draw&& draw)
{
    if (!task.tileImage || task.tileImage->bounds().IsEmpty())
        return;
    StrokeTileStart<M, T> const start(task, missingSource);
    if (!detail::ReadyRuleOf<M, T>::Ready(*start.data))
        return;
    draw(start);
}

/// The tile task every stroke medium shares: the tile starts as the photograph; paper (0 to 0.1),
/// strokes (to 0.85) and colour and tone (to 0.88) are painted; `light` relights the canvas into the
/// tile (0.9 to 1), and the vignette comes last (0.88 to 0.9). Without textures or stroke lists (the
/// set-up stopped after the masks, or failed) the tile keeps the photograph.
template <class M, class T, class Light>
void RunStrokeTile(TileRenderStageTask<T>& task, char const* missingSource, Light&& light)
{
    RunMediumTile<M, T>(
        task, missingSource,
        [&](StrokeTileStart<M, T> const& start)
        {
            auto const& renderer = start.data->strokeRenderer;
            PaintTile<T> paint(start.tile, start.work);
            paint.ClearCanvas(start.abort);
            {
                ProgressRange range(start.sink, 0.0, 0.1);
                paint.MakePaper(start.map, start.data->scaledPaperTexture.get(), start.abort, range);
            }
            {
                ProgressRange range(start.sink, 0.1, 0.85);
                renderer->RenderTile(start.request, start.context, paint.canvas, start.source, start.tile,
                                     *start.data, paint.height, paint.paper, range);
            }
            // The light reads the canvas over the tile alone (the relief reads the height and the
            // paper), so only that is toned.
            {
                Image<T> toned(paint.canvas, start.tile.bounds());
                start.ColorAndTone(toned);
            }

            light(start, paint);

            start.Vignette(0.88, 0.9);
        });
}
