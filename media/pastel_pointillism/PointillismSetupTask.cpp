/*
 * Places the dots that pointillism tiles are drawn from: one list for the whole image, then one
 * for each masked area that gets lists. Run builds the analysis images, hangs an empty renderer on
 * the pipeline data and fills its lists one after another through PlaceDots. The dab extent is
 * computed once all lists are complete.
 */
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "media/family/SetupStart.h"
#include "media/pastel_pointillism/PastelPointillismMedia.h"
#include "media/pastel_pointillism/PastelPointillismValues.h"
#include "media/pastel_pointillism/PointillismStrokeRenderer.h"
#include "render/parameters/ParameterIds.h"

#include <algorithm>
#include <cmath>

namespace
{

/// The dots read no edge map; the Canny fraction only serves the shared analysis step.
constexpr float kCannyFraction = 0.9f;

} // namespace

template <class T> SetupPointillismRenderStageTask<T>::~SetupPointillismRenderStageTask() = default;

template <class T> void SetupPointillismRenderStageTask<T>::Run()
{
    MediumSetupStart<PointillismMedium, T> start(*this, &BrushTextureCatalog::Pointillism(), "pointillism");
    if (!start.Rebuild())
        return;

    // The dots read the blurred colour and the smoothed direction field they lie along; the
    // luminance and edge map of the shared step are dropped.
    BuildMediumAnalysis<double>(start, kCannyFraction);

    // Shared with the pipeline data, so the lists filled below need no further hand-over.
    auto renderer = std::make_shared<PointillismStrokeRenderer<T, unsigned char>>(start.data->brushTextures);
    start.data->strokeRenderer = renderer;

    float const S = start.context.analysisBrushSize;
    float const c = static_cast<float>(GetIntParameter(start.map, ParamId::PTco)) / 100.0f;
    float const v = static_cast<float>(GetIntParameter(start.map, ParamId::COcv)) / 100.0f;
    int const lengthPercent = GetIntParameter(start.map, ParamId::PTma);
    // The smallest brush of 5 render pixels, in analysis pixels.
    float const m = start.context.smallestBrushSize / AnalysisToRenderRatio(start.context, 1.0);
    // These are borrowed pointers; start.data owns the images and has to keep them until the last
    // PlaceDots call.
    AnalysisImages images;
    images.color = start.data->analysisColor.get();
    images.strength = start.data->edgeStrength.get();
    images.directionU = start.data->edgeDirectionX.get();
    images.directionV = start.data->edgeDirectionY.get();

    using Renderer = PointillismStrokeRenderer<T, unsigned char>;
    {
        ProgressRange range(start.sink, 0.2, 0.6);
        Renderer::PlaceDots(renderer->dots, start.abort, start.context, images, range, S, c, v,
                            PointillismLengthFactor(lengthPercent), m);
    }

    int const n = start.data->maskLayers.Count();
    // One list per mask layer, in layer order; an area skipped below keeps an empty one, so the
    // indices still match.
    renderer->areaDots.assign(static_cast<size_t>(n), {});
    for (int i = 0; i < n; ++i)
    {
        if (!start.AreaGetsLists(i))
            continue;
        ParameterMap const overrides = start.Overrides(i);
        // An override of 100 % gives 1.5 S and -100 % gives 0.5 S. Nothing is clamped here, but
        // PlaceDots raises its base size to at least 0.8 m.
        float const areaSize = S * (1.0f + overrides.value(ParamId::BEsi).toFloat() * 0.005f);
        float const areaCoverage = ApplyAreaOverride(c, overrides.value(ParamId::BEco).toFloat() / 100.0f);
        // This is the full variation for the colours of the placed dots; the halved area value
        // belongs to the stamps in RenderTile.
        float const areaVariation = ApplyAreaOverride(v, overrides.value(ParamId::BEcv).toFloat() / 100.0f);
        float const areaLength =
            PointillismAreaLengthFactor(lengthPercent, GetIntParameter(overrides, ParamId::BEbl));

        // Areas share the progress from 0.6 to 1.0 equally: of two, the first reports 0.6 to 0.8.
        // Inside the loop n is at least 1, so the division is defined.
        float const lo = 0.6f + 0.4f * static_cast<float>(i) / static_cast<float>(n);
        float const hi = 0.6f + 0.4f * static_cast<float>(i + 1) / static_cast<float>(n);
        ProgressRange range(start.sink, lo, hi);
        // PlaceDots restarts its generators from the context's seed, so an area's dots do not
        // depend on the areas placed before it.
        Renderer::PlaceDots(renderer->areaDots[static_cast<size_t>(i)], start.abort, start.context, images,
                            range, areaSize, areaCoverage, areaVariation, areaLength, m);
    }
    renderer->UpdateDabExtent();
}

template class SetupPointillismRenderStageTask<unsigned char>;
template class SetupPointillismRenderStageTask<unsigned short>;
