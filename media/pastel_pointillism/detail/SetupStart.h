#pragma once

#include "imaging/core/AbortTester.h"
#include "imaging/core/RowWalk.h"
#include "media/paint_impasto/MediumStagesImpl.h"
#include "media/paint_impasto/SetupSteps.h"
#include "strokes/textures/BrushTextureCatalog.h"

#include <stdexcept>

/// The steps the set-up of every stroke medium of this library takes before its own analysis:
/// the masked areas and their masks (every block), then, on the first block only, the brush
/// textures (once), the paper, and the comparison with the map of the last complete set-up.
/// `rebuild` tells whether the medium goes on: false for a later block or an unchanged map;
/// true after the cache was emptied, so that an abort during the rebuild leaves it empty.
template <class M, class T> class MediumSetupStart
{
public:
    using Data = typename M::template Data<T>;

    RenderParameters<T> const& request;
    AbortTester* const abort;
    std::shared_ptr<Data> const data;
    ProgressUpdateSink* const sink;
    /// The map as the render accepts it.
    ParameterMap const map;
    /// Asked once per block: masks, lists and tiles then agree on it.
    bool const hostSelection;
    BrushScaleContext const context;
    bool rebuild = false;

    /// setupName names the set-up in the error without an abort tester.
    MediumSetupStart(RenderStageTask<T>& task, BrushTextureTable const& textures, char const* setupName)
        : request(*task.parameters), abort(RequireAbortTester(request.abortTester, setupName)),
          data(MediumDataOf<M, T>(task.stage->pipeline)),
          sink(task.progressSink ? task.progressSink.get() : &silent_), map(AcceptedParameters(request)),
          hostSelection(data->RecordHostSelection()),
          context(ComputeMediumScale(M::Constants(), map, request, data->IsCanvasEnabled()))
    {
        rebuild = PrepareSetupBlock(*data, map, request,
                                    MediumStrokeMargin(M::Constants(), map, request, data->IsCanvasEnabled()),
                                    textures, sink) &&
                  BeginListRebuild(data->setupCache, map);
    }

    /// Whether area i gets lists: it holds painted strokes, or it is area 0 under a host selection.
    bool AreaGetsLists(int i) const
    {
        MaskLayers const& areas = data->maskLayers;
        bool const painted = areas.Strokes(i) && !areas.Strokes(i)->strokes.empty();
        return painted || (i == 0 && hostSelection);
    }

    /// The area's overrides (empty for an area without a record).
    ParameterMap Overrides(int i) const
    {
        MaskLayers const& areas = data->maskLayers;
        return areas.Parameters(i) ? areas.Parameters(i)->values : ParameterMap();
    }

private:
    NullProgressSink silent_;
};
