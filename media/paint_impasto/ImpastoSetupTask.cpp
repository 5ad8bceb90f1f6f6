/*
 * Fills the stroke renderer with the dabs and strokes that the tiles later draw, for the whole
 * picture and for each mask area that gets lists. Run builds the analysis first, turns the
 * parameters into fractions, and queues one placer per list instead of placing anything at once.
 * The placers take the analysis images, the seed and the renderer by reference and each fills a
 * different list, so they do not depend on each other's results. They are run together at the end,
 * and until then the renderer's lists are empty.
 */
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "media/family/MediumStagesImpl.h"
#include "media/family/SetupStart.h"
#include "media/family/SetupSteps.h"
#include "media/paint_impasto/ImpastoFlowStrokes.h"
#include "media/paint_impasto/ImpastoMedium.h"
#include "media/paint_impasto/ImpastoSetupSizes.h"
#include "media/paint_impasto/ImpastoStrokeRenderer.h"
#include "media/paint_impasto/PaintSetupSizes.h"
#include "media/toolkit/analysis/Luminance.h"
#include "render/parameters/ParameterIds.h"
#include "strokes/dabs/BackgroundDabs.h"
#include "strokes/edges/PaintEdgeStrokes.h"
#include "strokes/textures/BrushTextureCatalog.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace
{

constexpr float kCannyFraction = 0.95f;

// Maps coverage 0..1 linearly onto 0.85..0.95, so a coverage of 0.5 gives 0.9.
float DabDensity(float coverage)
{
    return 0.85f + (0.95f - 0.85f) * coverage;
}

/// Colour variation of the impasto lists from the variation fraction: sqrt(x) / 2.
float Variation(float fraction)
{
    // The floor at 0 keeps a negative fraction from becoming not-a-number. The root lifts small
    // settings: 0.04 gives 0.1, while 1 gives 0.5.
    return std::sqrt(std::max(0.0f, fraction)) * 0.5f;
}

// T selects the pipeline data only; the tracing itself is done on 8-bit samples for both canvas
// types. Both callers pass a brush size of at least 4 as strokeLength, while the length setting
// comes in through lengthFactor.
template <class T>
void TraceStrokes(ImpastoPipelineData<T> const& data, int seed, double lengthFactor, double widthShape,
                  float variation, std::vector<StrokePath>& strokes, AbortTester const& abort,
                  ProgressUpdateSink& sink, float strokeLength)
{
    PaintEdgeStrokes<unsigned char> builder(*data.analysisColor, *data.luminanceMap, *data.edgeMap,
                                            *data.edgeStrength, seed, 0.05, 0.5, 0.5, lengthFactor,
                                            widthShape, 0.75, variation, &JitterStrokeColor<unsigned char>);
    builder.TraceEdgeStrokes(strokes, abort, sink, 2, strokeLength, 4.0f);
}

} // namespace

float ImpastoAreaLength(int lengthPercent, int lengthOverridePercent)
{
    float const p = static_cast<float>(lengthPercent) / 100.0f;
    float const b = static_cast<float>(lengthOverridePercent) / 100.0f;
    // A negative override takes away that share of p, a positive one adds that share of what p
    // lacks to 1. From 50 percent, -50 gives L = 25 and a result of 0.4; +50 gives L = 75 and 0.8.
    int const L =
        static_cast<int>(std::floor((p + b * (lengthOverridePercent < 0 ? p : 1.0f - p)) * 100.0f + 0.5f));
    // Reached when the override is below -100: 50 with -150 gives L = -25, which the formula below
    // would turn into 0 instead of the shortest length 0.2.
    if (L < 0)
        return 0.2f;
    return static_cast<float>(std::min(L, 100)) * 0.01f * 0.8f + 0.2f;
}

template <class T> SetupImpastoRenderStageTask<T>::~SetupImpastoRenderStageTask() = default;

template <class T> void SetupImpastoRenderStageTask<T>::Run()
{
    MediumSetupStart<ImpastoMedium, T> start(*this, &BrushTextureCatalog::Impasto(), "impasto");
    // When there is nothing to rebuild, the method leaves before it replaces the renderer.
    if (!start.Rebuild())
        return;

    float const S = start.context.analysisBrushSize;
    // Must precede AnalysisImagesOf and the placers, which take their images from start.data.
    BuildMediumAnalysis<double>(start, kCannyFraction, SmoothedField::FromColor);

    auto renderer = std::make_shared<ImpastoStrokeRenderer<T, unsigned char>>(start.data->brushTextures);
    start.data->strokeRenderer = renderer;

    int const seed = start.context.randomSeed;
    int const lengthPercent = GetIntParameter(start.map, ParamId::PTma);
    // The same scale as ImpastoAreaLength with an override of 0: 50 percent gives 0.6 in both. The
    // placers below use three times this value for edge strokes and dabs, but the plain value for
    // flow strokes.
    float const l = 0.2f + 0.8f * static_cast<float>(lengthPercent) / 100.0f;
    float const variationFraction = static_cast<float>(GetIntParameter(start.map, ParamId::COcv)) / 100.0f;
    float const cv = Variation(variationFraction);
    double const widthShape = 0.8 + (0.6 - 0.8) * static_cast<double>(start.context.sizeFraction);
    float const c = static_cast<float>(GetIntParameter(start.map, ParamId::PTco)) / 100.0f;
    float const k =
        0.8f * std::clamp(static_cast<float>(GetIntParameter(start.map, ParamId::PTsc)) / 100.0f, 0.0f, 1.0f);
    // The smallest brush of 6 render pixels, in analysis pixels.
    float const m = start.context.smallestBrushSize / AnalysisToRenderRatio(start.context, 1.0);
    AnalysisImages const images = AnalysisImagesOf(*start.data);

    std::vector<std::function<void(ProgressUpdateSink&)>> placers;
    placers.emplace_back(
        [&](ProgressUpdateSink& sink)
        {
            TraceStrokes(*start.data, seed, static_cast<double>(3.0f * l), widthShape, cv,
                         renderer->edgeStrokes, start.abort, sink, std::max(4.0f, S));
        });
    placers.emplace_back(
        [&](ProgressUpdateSink& sink) {
            PlaceFlowStrokes(renderer->flowStrokes, start.request, images, start.context, sink, S, c, k, m, l,
                             cv);
        });
    placers.emplace_back(
        [&](ProgressUpdateSink& sink)
        {
            PlaceBackgroundDabs(renderer->backgroundDabs, start.request, images, seed, sink, S, DabDensity(c),
                                m, static_cast<double>(3.0f * l), cv, &JitterStrokeColor<unsigned char>);
        });

    MaskLayers const& areas = start.data->maskLayers;
    int const n = areas.Count();
    // Sized for every area before a placer runs, so that no list moves while another is filled. A
    // skipped area keeps empty lists, and index i stays that of the area.
    renderer->areaDabs.assign(static_cast<size_t>(n), {});
    renderer->areaFlowStrokes.assign(static_cast<size_t>(n), {});
    renderer->areaEdgeStrokes.assign(static_cast<size_t>(n), {});
    for (int i = 0; i < n; ++i)
    {
        if (!start.AreaGetsLists(i))
            continue;
        ParameterMap const overrides = start.Overrides(i);
        auto fraction = [&](int id) { return overrides.value(id).toFloat() / 100.0f; };
        float const areaSize = PaintAreaBrushSize(S, overrides.value(ParamId::BEsi).toFloat());
        // The override acts on the plain fraction, before the square root; applied to cv it would
        // vary a value already rooted and halved.
        float const areaVariation = Variation(ApplyAreaOverride(variationFraction, fraction(ParamId::BEcv)));
        float const areaLength = ImpastoAreaLength(lengthPercent, GetIntParameter(overrides, ParamId::BEbl));
        float const areaCoverage = ApplyAreaOverride(c, fraction(ParamId::BEco));
        float const areaCurvature = ApplyAreaOverride(k, fraction(ParamId::BEcu));
        size_t const at = static_cast<size_t>(i);
        // The area's values are captured by copy because they end with this turn of the loop,
        // while the placer runs after it. What is captured by reference belongs to Run and
        // outlives the loop.
        placers.emplace_back(
            [&, at, areaSize, areaVariation, areaLength](ProgressUpdateSink& sink)
            {
                TraceStrokes(*start.data, seed, static_cast<double>(3.0f * areaLength), widthShape,
                             areaVariation, renderer->areaEdgeStrokes[at], start.abort, sink,
                             std::max(4.0f, areaSize));
            });
        placers.emplace_back(
            [&, at, areaSize, areaVariation, areaLength, areaCoverage,
             areaCurvature](ProgressUpdateSink& sink)
            {
                PlaceFlowStrokes(renderer->areaFlowStrokes[at], start.request, images, start.context, sink,
                                 areaSize, areaCoverage, areaCurvature, m, areaLength, areaVariation);
            });
        placers.emplace_back(
            [&, at, areaSize, areaVariation, areaLength, areaCoverage](ProgressUpdateSink& sink)
            {
                PlaceBackgroundDabs(renderer->areaDabs[at], start.request, images, seed, sink, areaSize,
                                    DabDensity(areaCoverage), m, static_cast<double>(3.0f * areaLength),
                                    areaVariation, &JitterStrokeColor<unsigned char>);
            });
    }
    {
        ProgressRange range(start.sink, 0.2, 1.0);
        // The placers refer to locals of Run, so all of them must have finished when this call
        // returns.
        PlaceSideBySide(placers, range);
    }
}

template class SetupImpastoRenderStageTask<unsigned char>;
template class SetupImpastoRenderStageTask<unsigned short>;
