#pragma once

#include "imaging/core/AbortTester.h"
#include "imaging/core/PoolRun.h"
#include "imaging/core/RowWalk.h"
#include "media/family/MediumStagesImpl.h"
#include "media/family/SetupSteps.h"
#include "media/toolkit/setup/SetupParameterCache.h"
#include "strokes/textures/BrushTextureCatalog.h"

#include <stdexcept>
#include <type_traits>

/// The steps every medium's set-up takes before its own analysis: the masked areas and their
/// masks (every block), then, on the first block only, the brush textures (once, for a medium
/// that draws with them) and the paper. Rebuild() then compares the map with the one of the last
/// complete set-up; a rebuild it begins is stored into the set-up cache when the start goes out
/// of scope without an exception, so that an abort or failure during it leaves the cache empty.
template <class M, class T> class MediumSetupStart
{
public:
    using Data = typename M::template Data<T>;

    RenderParameters<T> const& request;
    AbortTester const& abort;
    std::shared_ptr<Data> const data;
    ProgressUpdateSink& sink;
    /// The map as the render accepts it.
    ParameterMap const map;
    bool const canvasEnabled;
    /// Asked once per block: masks, lists and tiles then agree on it.
    bool const hostSelection;
    BrushScaleContext const context;
    /// False for a later block, which reuses the first block's lists: only its masks are new.
    bool const firstBlock;

private:
    /// After data: the token stores the map into data's cache as the start goes, so it goes
    /// first. The set-up may hold the last reference to data (a preview that has moved on to
    /// other settings), and data then goes with the start.
    SetupCacheToken token_;

public:
    /// setupName names the set-up in the error without an abort tester; textures is null for a
    /// medium that draws without brush textures.
    MediumSetupStart(RenderStageTask<T>& task, BrushTextureTable const* textures, char const* setupName)
        : request(*task.parameters), abort(RequireAbortTester(request.abortTester, setupName)),
          data(MediumDataOf<M, T>(task.stage->pipeline)), sink(SinkOrNone(task.progressSink.get())),
          map(AcceptedParameters(request)), canvasEnabled(data->IsCanvasEnabled()),
          hostSelection(data->RecordHostSelection()),
          context(detail::ScaleRuleOf<M, T>::Scale(map, request, canvasEnabled)),
          firstBlock(PrepareFirstBlock(textures))
    {
    }
    MediumSetupStart(MediumSetupStart const&) = delete;
    MediumSetupStart& operator=(MediumSetupStart const&) = delete;

    /// Whether the medium rebuilds its lists: false for a later block or a map equal to the one
    /// of the last complete set-up. Called once.
    bool Rebuild() { return firstBlock && token_.Begin(data->setupCache, map); }

    /// Whether area i gets lists: it holds painted strokes, or it is area 0 under a host selection.
    bool AreaGetsLists(int i) const { return AreaIsDrawn(data->maskLayers, i, hostSelection); }

    /// The area's overrides (empty for an area without a record).
    ParameterMap Overrides(int i) const
    {
        MaskLayers const& areas = data->maskLayers;
        return areas.Parameters(i) ? areas.Parameters(i)->values : ParameterMap();
    }

private:
    bool PrepareFirstBlock(BrushTextureTable const* textures)
    {
        PrepareAreasAndMasks(*data, map, request,
                             detail::MarginRuleOf<M, T>::Margin(map, request, canvasEnabled));
        if (request.blockIndex != 0)
            return false;
        // The brush textures and the paper come from files of their own into slots of their own:
        // read and decoded side by side, the set-up waits for the longer of the two alone. A
        // failure of the textures is still the one reported when both fail.
        RunOnPool(textures ? 2 : 1,
                  [&](size_t piece)
                  {
                      if (textures && piece == 0)
                          LoadBrushTextures(data->brushTextures, *textures, sink);
                      else
                          PreparePaper(map, data->setupCache, data->paperTexture, data->scaledPaperTexture,
                                       data->paperTextureScale, request);
                  });
        abort.ThrowIfAborted();
        return true;
    }
};

/// The analysis step of the colour media, between 0.1 and 0.2 of the set-up's progress: the
/// colour analysis (BuildColorAnalysis) blurred by sigma = analysisBrushSize x blurFactor. Sigma
/// says in which type that product is taken (float or double): the two differ in sigma's last bit,
/// and each medium's pictures keep the one they were made with.
template <class Sigma, class M, class T>
void BuildMediumAnalysis(MediumSetupStart<M, T> const& start, float cannyFraction,
                         SmoothedField smoothed = SmoothedField::FromSource)
{
    static_assert(std::is_same<Sigma, float>::value || std::is_same<Sigma, double>::value,
                  "sigma is taken in float or double");
    ProgressRange range(start.sink, 0.1, 0.2);
    float const sigma = static_cast<float>(static_cast<Sigma>(start.context.analysisBrushSize) *
                                           static_cast<Sigma>(start.context.blurFactor));
    BuildColorAnalysis(*start.data, start.context.analysisRect, sigma, cannyFraction, start.abort, range,
                       smoothed);
}
