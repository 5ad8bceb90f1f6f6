#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "media/paint_impasto/MediumStagesImpl.h"
#include "media/paint_impasto/SetupSteps.h"
#include "media/pen_ink_watercolour/WatercolorMedium.h"
#include "media/pen_ink_watercolour/WatercolorStrokeRenderer.h"
#include "media/toolkit/analysis/Luminance.h"
#include "render/parameters/ParameterIds.h"
#include "strokes/edges/PaintEdgeStrokes.h"
#include "strokes/textures/BrushTextureCatalog.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace
{

constexpr float kCannyFraction = 0.85f;

template <class T>
void TraceEdges(WatercolorPipelineData<T> const& data, int seed, double lengthFactor, double widthFactor,
                float variation, float strokeLength, std::vector<StrokePath>& strokes, AbortTester* abort,
                ProgressUpdateSink* sink)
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
    RenderParameters<T> const& request = *this->parameters;
    AbortTester* const abort = RequireAbortTester(request.abortTester, "watercolour");

    auto const data = MediumDataOf<WatercolorMedium, T>(this->stage->pipeline);
    NullProgressSink silent;
    ProgressUpdateSink* const sink = this->progressSink ? this->progressSink.get() : &silent;
    ParameterMap const map = AcceptedParameters(request);
    bool const canvas = data->IsCanvasEnabled();

    // Asked once per block: masks, lists and tiles then agree on it.
    bool const hostSelection = data->RecordHostSelection();
    BrushScaleContext const context = ComputeMediumScale(WatercolorConstants(), map, request, canvas);
    PrepareAreasAndMasks(*data, map, request, WatercolorStrokeMargin(map, request, canvas));
    // Later blocks of a render reuse the first block's lists: only their masks are new.
    if (request.blockIndex != 0)
        return;

    BrushTextureTable const& table = BrushTextureCatalog::Watercolor();
    EnsureBrushTexturesLoaded(data->brushTextures, table.sets, table.groups, table.files, sink);
    {
        ProgressRange range(sink, 0.05, 0.1);
        PreparePaper(map, data->setupCache, data->paperTexture, data->scaledPaperTexture,
                     data->paperTextureScale, request);
    }
    abort->ThrowIfAborted();

    if (data->setupCache.Matches(map))
        return;
    data->setupCache.Reset();

    float const A = context.analysisBrushSize;
    {
        ProgressRange range(sink, 0.1, 0.2);
        float const sigma = static_cast<float>(static_cast<double>(A) * context.blurFactor);
        BuildColorAnalysis(*data, context.analysisRect, sigma, kCannyFraction, abort, &range);
    }

    auto renderer = std::make_shared<Renderer>(data->brushTextures);
    data->strokeRenderer = renderer;

    int const seed = context.randomSeed;
    double const widthFactor = 0.8 - 0.20000000000000007 * static_cast<double>(context.sizeFraction);
    // The smallest brush in analysis pixels.
    float const mA = context.smallestBrushSize / AnalysisToRenderRatio(context, 1.0);
    AnalysisImages const maps = AnalysisImagesOf(*data);
    WatercolorPlacement const whole = WatercolorImagePlacement(map, context);
    {
        ProgressRange layers(sink, 0.2, 0.6);
        {
            ProgressRange range(&layers, 0.0, 0.5);
            TraceEdges(*data, seed, whole.edgeLength, widthFactor, whole.edgeVariation,
                       whole.edgeStrokeLength, renderer->edgeStrokes, abort, &range);
            SortStrokesByPointCount<T>(renderer->edgeStrokes);
        }
        ProgressRange range(&layers, 0.5, 1.0);
        Renderer::PlaceFlowStrokes(renderer->flowStrokes, maps, context, &range, abort, whole.flowSize, mA,
                                   whole.coverage, whole.spacing, 0.05f, whole.flowLength,
                                   whole.flowVariation);
    }

    MaskLayers const& areas = data->maskLayers;
    int const n = areas.Count();
    renderer->areaFlowStrokes.assign(static_cast<size_t>(n), {});
    renderer->areaEdgeStrokes.assign(static_cast<size_t>(n), {});
    ProgressRange perArea(sink, 0.6, 1.0);
    for (int i = 0; i < n; ++i)
    {
        abort->ThrowIfAborted();
        ProgressRange share(&perArea, static_cast<float>(i) / static_cast<float>(n),
                            static_cast<float>(i + 1) / static_cast<float>(n));
        bool const painted = areas.Strokes(i) && !areas.Strokes(i)->strokes.empty();
        if (!painted && !(i == 0 && hostSelection))
            continue;
        ParameterMap const overrides = areas.Parameters(i) ? areas.Parameters(i)->values : ParameterMap();
        WatercolorPlacement const p = WatercolorAreaPlacement(map, overrides, context);
        size_t const at = static_cast<size_t>(i);
        {
            ProgressRange range(&share, 0.0, 0.5);
            Renderer::PlaceFlowStrokes(renderer->areaFlowStrokes[at], maps, context, &range, abort,
                                       p.flowSize, mA, p.coverage, p.spacing, 0.05f, p.flowLength,
                                       p.flowVariation);
        }
        ProgressRange range(&share, 0.5, 1.0);
        TraceEdges(*data, seed, p.edgeLength, widthFactor, p.edgeVariation, p.edgeStrokeLength,
                   renderer->areaEdgeStrokes[at], abort, &range);
    }
    data->setupCache.Store(map);
}

template class SetupWatercolorRenderStageTask<unsigned char>;
template class SetupWatercolorRenderStageTask<unsigned short>;
