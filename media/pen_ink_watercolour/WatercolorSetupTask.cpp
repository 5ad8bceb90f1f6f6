/*
 * Prepares a watercolour stage without painting anything: it analyses the picture and lays out the
 * strokes that the render tasks draw later. Run builds the analysis images first, because the
 * placement reads them, then puts a fresh renderer into the pipeline data and collects one job per
 * stroke list. There is an edge list and a flow list for the whole image, and another pair for
 * each area that gets lists. The jobs run side by side, each writing to its own list, so they need
 * no order among themselves.
 */
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "media/family/MediumStagesImpl.h"
#include "media/family/SetupStart.h"
#include "media/family/SetupSteps.h"
#include "media/pen_ink_watercolour/WatercolorMedium.h"
#include "media/pen_ink_watercolour/WatercolorStrokeRenderer.h"
#include "media/toolkit/analysis/Luminance.h"
#include "render/parameters/ParameterIds.h"
#include "strokes/edges/PaintEdgeStrokes.h"
#include "strokes/textures/BrushTextureCatalog.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <utility>

namespace
{

constexpr float kCannyFraction = 0.85f;

// Dereferences the analysis images at once, so BuildMediumAnalysis must have run. The builder
// works on 8-bit samples whatever T is.
template <class T>
void TraceEdges(WatercolorPipelineData<T> const& data, int seed, double lengthFactor, double widthFactor,
                float variation, float strokeLength, std::vector<StrokePath>& strokes,
                AbortTester const& abort, ProgressUpdateSink& sink)
{
    PaintEdgeStrokes<unsigned char> builder(*data.analysisColor, *data.luminanceMap, *data.edgeMap,
                                            *data.edgeStrength, seed, 0.1, 0.5, 1.0, lengthFactor,
                                            widthFactor, 0.75, variation, &JitterStrokeColor<unsigned char>);
    builder.TraceEdgeStrokes(strokes, abort, sink, 2, strokeLength, 4.0f);
}

} // namespace

template <class T> SetupWatercolorRenderStageTask<T>::~SetupWatercolorRenderStageTask() = default;

template <class T> void SetupWatercolorRenderStageTask<T>::Run()
{
    using Renderer = WatercolorStrokeRenderer<T, unsigned char>;
    MediumSetupStart<WatercolorMedium, T> start(*this, &BrushTextureCatalog::Watercolor(), "watercolour");
    // Without a rebuild the pipeline data keeps the renderer and stroke lists it already has.
    if (!start.Rebuild())
        return;

    BuildMediumAnalysis<double>(start, kCannyFraction);

    auto renderer = std::make_shared<Renderer>(start.data->brushTextures);
    // The last set-up's lists, a block for every stroke's points, are let go beside the placement
    // rather than before it.
    std::shared_ptr<Renderer> last = std::exchange(start.data->strokeRenderer, renderer);

    int const seed = start.context.randomSeed;
    // Falls from 0.8 at size fraction 0 to 0.6 at 1; a fraction of 0.5 gives 0.7.
    double const widthFactor = 0.8 - 0.20000000000000007 * static_cast<double>(start.context.sizeFraction);
    // The smallest brush in analysis pixels.
    float const mA = start.context.smallestBrushSize / AnalysisToRenderRatio(start.context, 1.0);
    AnalysisImages const maps = AnalysisImagesOf(*start.data);
    WatercolorPlacement const whole = WatercolorImagePlacement(start.map, start.context);

    // Every list draws from generators of its own and only reads the analysis: the edge walks, one
    // step after another, run beside the flow placement's parallel loops instead of before them.
    std::vector<std::function<void(ProgressUpdateSink&)>> placers;
    placers.emplace_back(
        [&](ProgressUpdateSink& sink)
        {
            TraceEdges(*start.data, seed, whole.edgeLength, widthFactor, whole.edgeVariation,
                       whole.edgeStrokeLength, renderer->edgeStrokes, start.abort, sink);
            // The order matters beyond drawing: RasterizeWatercolorStrokes picks a stroke's
            // operation by its index in the list.
            SortStrokesByPointCount<T>(renderer->edgeStrokes);
        });
    placers.emplace_back(
        [&](ProgressUpdateSink& sink)
        {
            // The 0.05 is the colour tolerance of the trace: 0.05 * 255 is cut to 12 levels, and a
            // stroke ends where the picture differs by more.
            Renderer::PlaceFlowStrokes(renderer->flowStrokes, maps, start.context, sink, start.abort,
                                       whole.flowSize, mA, whole.coverage, whole.spacing, 0.05f,
                                       whole.flowLength, whole.flowVariation);
        });

    MaskLayers const& areas = start.data->maskLayers;
    int const n = areas.Count();
    // Sized before any job exists, so the jobs can write to their own elements while the vectors
    // themselves stay put. An area skipped below keeps empty lists, and the indices stay those of
    // the mask layers.
    renderer->areaFlowStrokes.assign(static_cast<size_t>(n), {});
    renderer->areaEdgeStrokes.assign(static_cast<size_t>(n), {});
    for (int i = 0; i < n; ++i)
    {
        if (!start.AreaGetsLists(i))
            continue;
        ParameterMap const overrides = start.Overrides(i);
        WatercolorPlacement const p = WatercolorAreaPlacement(start.map, overrides, start.context);
        size_t const at = static_cast<size_t>(i);
        // The index and placement are copied because they end with this turn of the loop; what is
        // captured by reference lives until Run returns, so the jobs must be done by then.
        placers.emplace_back(
            [&, at, p](ProgressUpdateSink& sink)
            {
                Renderer::PlaceFlowStrokes(renderer->areaFlowStrokes[at], maps, start.context, sink,
                                           start.abort, p.flowSize, mA, p.coverage, p.spacing, 0.05f,
                                           p.flowLength, p.flowVariation);
            });
        placers.emplace_back(
            [&, at, p](ProgressUpdateSink& sink)
            {
                TraceEdges(*start.data, seed, p.edgeLength, widthFactor, p.edgeVariation, p.edgeStrokeLength,
                           renderer->areaEdgeStrokes[at], start.abort, sink);
            });
    }
    placers.emplace_back([&](ProgressUpdateSink&) { last.reset(); });
    ProgressRange range(start.sink, 0.2, 1.0);
    PlaceSideBySide(placers, range);
}

template class SetupWatercolorRenderStageTask<unsigned char>;
template class SetupWatercolorRenderStageTask<unsigned short>;
