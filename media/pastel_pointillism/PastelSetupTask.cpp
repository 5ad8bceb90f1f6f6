/*
 * Turns the analysed photograph into the lists that pastel tiles are drawn from: background dabs
 * and edge strokes for the whole image, and a further pair for each masked area that gets lists.
 * Run first builds the analysis images, then hangs an empty renderer on the pipeline data, queues
 * one placer per list and runs the placers together. The placers share the analysis images and the
 * seed but write to separate lists. The dab extent is taken last, from the finished lists.
 */
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "media/family/SetupStart.h"
#include "media/family/SetupSteps.h"
#include "media/pastel_pointillism/PastelPointillismMedia.h"
#include "media/pastel_pointillism/PastelPointillismValues.h"
#include "media/pastel_pointillism/PastelStrokeRenderer.h"
#include "media/toolkit/analysis/Luminance.h"
#include "render/parameters/ParameterIds.h"
#include "strokes/dabs/BackgroundDabs.h"
#include "strokes/edges/PaintEdgeStrokes.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace
{

constexpr float kCannyFraction = 0.95f;

/// The edge strokes of one list (whole image or an area) over the analysis images.
template <class T>
void TraceStrokes(PastelPipelineData<T> const& data, int seed, double lengthFactor, double widthShape,
                  float variation, std::vector<StrokePath>& strokes, AbortTester const& abort,
                  ProgressUpdateSink& sink, int minimumPoints, float strokeLength)
{
    PaintEdgeStrokes<unsigned char> builder(*data.analysisColor, *data.luminanceMap, *data.edgeMap,
                                            *data.edgeStrength, seed, 0.05, 0.5, 0.0, lengthFactor,
                                            widthShape, 0.75, variation, &JitterStrokeColor<unsigned char>);
    builder.TraceEdgeStrokes(strokes, abort, sink, minimumPoints, strokeLength, 4.0f);
}

} // namespace

template <class T> SetupPastelRenderStageTask<T>::~SetupPastelRenderStageTask() = default;

template <class T> void SetupPastelRenderStageTask<T>::Run()
{
    MediumSetupStart<PastelMedium, T> start(*this, &BrushTextureCatalog::Pastel(), "pastel");
    // When this returns false no renderer is set here, and the lists are left alone.
    if (!start.Rebuild())
        return;

    BuildMediumAnalysis<float>(start, kCannyFraction);

    // The pipeline data and this local share one renderer, so whatever the placers add below is
    // already in the data.
    auto renderer = std::make_shared<PastelStrokeRenderer<T, unsigned char>>(start.data->brushTextures);
    start.data->strokeRenderer = renderer;

    int const seed = start.context.randomSeed;
    float const S = start.context.analysisBrushSize;
    int const lengthPercent = GetIntParameter(start.map, ParamId::PTma);
    double const l = PastelLengthFactor(lengthPercent);
    float const c = static_cast<float>(GetIntParameter(start.map, ParamId::COcv)) * 0.01f;
    float const cv = c * 0.5f;
    float const t = static_cast<float>(GetIntParameter(start.map, ParamId::PTth)) * 0.01f;
    // Falls linearly from 0.4 at size fraction 0 to 0.3 at 1; a fraction of 0.5 gives 0.35.
    double const widthShape = 0.4 + (0.3 - 0.4) * static_cast<double>(start.context.sizeFraction);
    // The smallest brush of 5 render pixels, in analysis pixels.
    float const m = start.context.smallestBrushSize / AnalysisToRenderRatio(start.context, 1.0);
    AnalysisImages const images = AnalysisImagesOf(*start.data);

    // Placers capture this function's locals by reference, so they must all have finished before
    // Run returns. Each takes the seed itself rather than a shared generator, which keeps a list
    // independent of the order in which placers run.
    std::vector<std::function<void(ProgressUpdateSink&)>> placers;
    placers.emplace_back(
        [&](ProgressUpdateSink& sink)
        {
            TraceStrokes(*start.data, seed, l, widthShape, cv, renderer->edgeStrokes, start.abort, sink, 3,
                         0.5f * S);
        });
    placers.emplace_back(
        [&](ProgressUpdateSink& sink)
        {
            PlaceBackgroundDabs(renderer->backgroundDabs, start.request, images, seed, sink, S,
                                static_cast<double>(PastelDabDensity(t)), m, l, cv,
                                &JitterStrokeColor<unsigned char>);
        });

    int const n = start.data->maskLayers.Count();
    // Both outer vectors get their final size before any placer runs; resizing them later would
    // move the lists being written.
    renderer->areaDabs.assign(static_cast<size_t>(n), {});
    renderer->areaEdgeStrokes.assign(static_cast<size_t>(n), {});
    for (int i = 0; i < n; ++i)
    {
        // A skipped area keeps its empty lists, so list i still belongs to mask layer i.
        if (!start.AreaGetsLists(i))
            continue;
        ParameterMap const overrides = start.Overrides(i);
        auto const clampedOverride = [&](int id)
        { return std::clamp(overrides.value(id).toFloat() / 100.0f, -1.0f, 1.0f); };
        // With S = 10 and an override of 50 %, w is 0.75 and the area brush is 19 x 0.75 + 1 =
        // 15.25 analysis pixels.
        float const areaSize = PastelAreaBrushSize(S, overrides.value(ParamId::BEsi).toFloat());
        float const areaVariation = ApplyAreaOverride(c, clampedOverride(ParamId::BEcv)) * 0.5f;
        double const areaLength =
            PastelAreaLengthFactor(lengthPercent, GetIntParameter(overrides, ParamId::BEbl));
        float const areaDensity = PastelDabDensity(ApplyAreaOverride(t, clampedOverride(ParamId::BEbt)));
        size_t const at = static_cast<size_t>(i);
        // The per-area values are copied into the closure because they die with this loop pass,
        // long before the placer runs.
        placers.emplace_back(
            [&, at, areaSize, areaDensity, areaLength, areaVariation](ProgressUpdateSink& sink)
            {
                PlaceBackgroundDabs(renderer->areaDabs[at], start.request, images, seed, sink, areaSize,
                                    static_cast<double>(areaDensity), m, areaLength, areaVariation,
                                    &JitterStrokeColor<unsigned char>);
            });
        placers.emplace_back(
            [&, at, areaSize, areaLength, areaVariation](ProgressUpdateSink& sink)
            {
                // An area accepts paths from 2 points on, where the whole image asks for 3.
                TraceStrokes(*start.data, seed, areaLength, widthShape, areaVariation,
                             renderer->areaEdgeStrokes[at], start.abort, sink, 2, 0.5f * areaSize);
            });
    }
    {
        ProgressRange range(start.sink, 0.2, 1.0);
        PlaceSideBySide(placers, range);
    }
    // Has to follow the placers, as RenderTile hands this extent to TileDrawing.
    renderer->UpdateDabExtent();
}

template class SetupPastelRenderStageTask<unsigned char>;
template class SetupPastelRenderStageTask<unsigned short>;
