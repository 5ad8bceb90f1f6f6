/*
 * Turns the analysis images of the photograph into the dab and stroke lists that the oil paint
 * tiles later draw. Run lets the shared set-up start decide whether to rebuild, builds the
 * analysis, derives the brush values from the percentages and queues one placing job per list. The
 * jobs then run side by side, each writing its own list in a new renderer and only reading the
 * values they share. The dab extent comes last, because it needs the finished lists.
 */
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "media/family/MediumStagesImpl.h"
#include "media/family/SetupStart.h"
#include "media/family/SetupSteps.h"
#include "media/paint_impasto/PaintMedium.h"
#include "media/paint_impasto/PaintSetupSizes.h"
#include "media/paint_impasto/PaintStrokeRenderer.h"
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

// One density serves the whole image and the areas, so an area's dabs differ only in size, length
// and colour variation.
constexpr double kDabDensity = 0.9;
constexpr float kCannyFraction = 0.9f;

/// The edge strokes of one list (whole image or an area) over the analysis images.
template <class T>
void TraceStrokes(PaintPipelineData<T> const& data, int seed, double lengthFactor, float widthShape,
                  float variation, std::vector<StrokePath>& strokes, AbortTester const& abort,
                  ProgressUpdateSink& sink, float strokeLength)
{
    // The tracer works on 8-bit colour whatever T is; T only selects the pipeline data that holds
    // the analysis images.
    PaintEdgeStrokes<unsigned char> builder(
        *data.analysisColor, *data.luminanceMap, *data.edgeMap, *data.edgeStrength, seed, 0.05, 0.5, 0.0,
        lengthFactor, static_cast<double>(widthShape), 0.75, variation, &JitterStrokeColor<unsigned char>);
    builder.TraceEdgeStrokes(strokes, abort, sink, 2, strokeLength, 4.0f);
}

} // namespace

template <class T> SetupPaintRenderStageTask<T>::~SetupPaintRenderStageTask() = default;

template <class T> void SetupPaintRenderStageTask<T>::Run()
{
    MediumSetupStart<PaintMedium, T> start(*this, &BrushTextureCatalog::Paint(), "paint");
    if (!start.Rebuild())
        return;

    BuildMediumAnalysis<float>(start, kCannyFraction);

    auto renderer = std::make_shared<PaintStrokeRenderer<T, unsigned char>>(start.data->brushTextures);
    start.data->strokeRenderer = renderer;

    int const seed = start.context.randomSeed;
    float const S = start.context.analysisBrushSize;
    float const b = start.context.sizeFraction;
    float const lengthPercent = static_cast<float>(GetIntParameter(start.map, ParamId::PTma));
    double const l = static_cast<double>(3.0f * (0.1f + 0.9f * lengthPercent / 100.0f));
    float const c = static_cast<float>(GetIntParameter(start.map, ParamId::COcv)) * 0.01f;
    // c stays unscaled beside v because the areas apply their override to c before the 0.75
    // factor. COcv 40 gives c = 0.4 and v = 0.3.
    float const v = c * 0.75f;
    float const widthShape = 0.8f - 0.2f * b;
    // The smallest brush of 5 render pixels, in analysis pixels.
    float const m = start.context.smallestBrushSize / AnalysisToRenderRatio(start.context, 1.0);
    AnalysisImages const images = AnalysisImagesOf(*start.data);

    // The jobs capture Run's locals by reference, so they must finish before Run returns.
    std::vector<std::function<void(ProgressUpdateSink&)>> placers;
    placers.emplace_back(
        [&](ProgressUpdateSink& sink) {
            TraceStrokes(*start.data, seed, l, widthShape, v, renderer->edgeStrokes, start.abort, sink,
                         0.7f * S);
        });
    placers.emplace_back(
        [&](ProgressUpdateSink& sink)
        {
            PlaceBackgroundDabs(renderer->backgroundDabs, start.request, images, seed, sink, S, kDabDensity,
                                m, l, v, &JitterStrokeColor<unsigned char>);
        });

    MaskLayers const& areas = start.data->maskLayers;
    int const n = areas.Count();
    // Both outer vectors get their full size before a job runs, since the jobs hold indices into
    // them and growing one would move the lists being written. A skipped area keeps an empty list,
    // so list i still belongs to area i.
    renderer->areaDabs.assign(static_cast<size_t>(n), {});
    renderer->areaEdgeStrokes.assign(static_cast<size_t>(n), {});
    for (int i = 0; i < n; ++i)
    {
        if (!start.AreaGetsLists(i))
            continue;
        ParameterMap const overrides = start.Overrides(i);
        float const areaSize = PaintAreaBrushSize(S, overrides.value(ParamId::BEsi).toFloat());
        // The floor keeps the stroke length below from turning negative: -150 counts as -100 and
        // gives length 0, while 50 gives 1.5 x 0.7 S.
        float const os = std::max(overrides.value(ParamId::BEsi).toFloat(), -100.0f);
        float const oc = static_cast<float>(GetIntParameter(overrides, ParamId::BEcv)) / 100.0f;
        float const areaVariation = ApplyAreaOverride(c, oc) * 0.75f;
        double const areaLength =
            PaintAreaLengthFactor(static_cast<int>(lengthPercent), GetIntParameter(overrides, ParamId::BEbl));
        size_t const at = static_cast<size_t>(i);
        // The per-area values are captured by copy because they end with this loop pass, long
        // before the job runs.
        placers.emplace_back(
            [&, at, areaSize, areaLength, areaVariation](ProgressUpdateSink& sink)
            {
                PlaceBackgroundDabs(renderer->areaDabs[at], start.request, images, seed, sink, areaSize,
                                    kDabDensity, m, areaLength, areaVariation,
                                    &JitterStrokeColor<unsigned char>);
            });
        // Area strokes keep the whole image's length factor l and take the size override through
        // their stroke length; their colour variation is half that of the area's dabs.
        placers.emplace_back(
            [&, at, os, areaVariation](ProgressUpdateSink& sink)
            {
                TraceStrokes(*start.data, seed, l, widthShape, areaVariation * 0.5f,
                             renderer->areaEdgeStrokes[at], start.abort, sink,
                             (1.0f + os / 100.0f) * 0.7f * S);
            });
    }
    {
        ProgressRange range(start.sink, 0.2, 1.0);
        PlaceSideBySide(placers, range);
    }
    // Tiles widen their dab culling by this extent, so it must be computed after the last list is
    // filled; a smaller value would drop dabs that reach in from outside.
    renderer->UpdateDabExtent();
}

template class SetupPaintRenderStageTask<unsigned char>;
template class SetupPaintRenderStageTask<unsigned short>;
