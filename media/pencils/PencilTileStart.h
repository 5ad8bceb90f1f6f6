#pragma once

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "media/paint_impasto/MediumStagesImpl.h"
#include "media/paint_impasto/SetupSteps.h"
#include "media/toolkit/finishing/PaperTexture.h"
#include "media/toolkit/finishing/Vignette.h"
#include "render/parameters/ParameterIds.h"

#include <stdexcept>

/// What a pencil medium's tile task starts from. The tile is first set to the photograph, so that
/// a tile the strokes never reach (no lists: the set-up stopped after the masks, or failed)
/// keeps it. `work` is the tile grown by the medium's stroke margin.
template <class M, class T> class PencilTileStart
{
public:
    RenderParameters<T> const& request;
    AbortTester* const abort;
    Image<T>& tile;
    Image<T> const& source;
    std::shared_ptr<typename M::template Data<T>> const data;
    ParameterMap const map;
    bool const canvasEnabled;
    BrushScaleContext const context;
    IntRect const work;
    ProgressUpdateSink* const sink;

    /// The task must hold a tile; missingSource is the error without a source image.
    PencilTileStart(TileRenderStageTask<T>& task, char const* missingSource)
        : request(*task.parameters), abort(CheckedAbort(request)), tile(*task.tileImage),
          source(RequireSource(request, missingSource)), data(MediumDataOf<M, T>(task.stage->pipeline)),
          map(AcceptedParameters(request)), canvasEnabled(data->IsCanvasEnabled()),
          context(ComputeMediumScale(M::Constants(), map, request, canvasEnabled)),
          work(GrowByStrokeMargin(tile.bounds(),
                                  MediumStrokeMargin(M::Constants(), map, request, canvasEnabled))),
          sink(task.progressSink ? task.progressSink.get() : &silent_)
    {
    }

    /// The paper grain over the paper image's bounds (progress 0 to 0.1). A paper that could not
    /// be loaded leaves the tile without grain.
    void MakePaper(SingleChannelImage<T>& paper) const
    {
        ProgressRange range(sink, 0.0, 0.1);
        if (PaperTextureIdOf(map) != ParamId::CVp0 && !data->scaledPaperTexture)
            paper.Fill(T(0), paper.bounds());
        else
            MakePaperTile(map, data->scaledPaperTexture.get(), paper, abort, &range);
    }

    /// The vignette over the tile, by the accepted map (progress lo to hi).
    void Vignette(double lo, double hi) const
    {
        ProgressRange range(sink, lo, hi);
        RenderParameters<T> accepted = request;
        accepted.parameters = &map;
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

    NullProgressSink silent_;
};
