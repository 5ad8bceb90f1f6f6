/*
 * Prepares what the colour pencil's tiles draw from. When a rebuild is due, it analyses the
 * picture, makes a new stroke renderer and queues one placer for the edge strokes, one for the
 * whole picture's hatching and one for each masked area that gets lists. The placers then run
 * together, sharing the analysis images while each fills its own list, and the hatch extent is
 * updated last.
 */
#include "imaging/blur/GaussianBlurImage.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/edges/EdgeMap.h"
#include "imaging/operations/Alpha.h"
#include "media/family/MediumStagesImpl.h"
#include "media/family/SetupStart.h"
#include "media/family/SetupSteps.h"
#include "media/pencils/ColorPencilMedium.h"
#include "media/pencils/ColorPencilStrokeRenderer.h"
#include "media/toolkit/analysis/EdgeFields.h"
#include "media/toolkit/analysis/Luminance.h"
#include "render/parameters/ParameterIds.h"
#include "strokes/edges/PaintEdgeStrokes.h"
#include "strokes/textures/BrushTextureCatalog.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <vector>

namespace
{

constexpr float kCannyFraction = 0.9f;
constexpr double kHatchLengthFactor = 2.0;
/// The narrowest hatch stroke, in image pixels.
constexpr float kMinimumHatchWidth = 3.0f;

// Turns a whole percentage into a fraction, 50 into 0.5, without limiting it; callers clamp where
// they need a range.
float Percent(ParameterMap const& map, int id)
{
    return static_cast<float>(GetIntParameter(map, id)) / 100.0f;
}

float ClampUnit(float v)
{
    return std::clamp(v, -1.0f, 1.0f);
}

} // namespace

template <class T> SetupColorPencilRenderStageTask<T>::~SetupColorPencilRenderStageTask() = default;

template <class T> void SetupColorPencilRenderStageTask<T>::Run()
{
    MediumSetupStart<ColorPencilMedium, T> start(*this, &BrushTextureCatalog::ColorPencil(), "colour pencil");
    // Without a rebuild the task ends here, before any analysis or new renderer is made.
    if (!start.Rebuild())
        return;

    // Must come before the placers, which dereference the colour, luminance and edge images of the
    // pipeline data.
    BuildMediumAnalysis<float>(start, kCannyFraction, SmoothedField::None);

    using Renderer = ColorPencilStrokeRenderer<T, unsigned char>;
    auto renderer = std::make_shared<Renderer>(start.data->brushTextures);
    start.data->strokeRenderer = renderer;

    int const seed = start.context.randomSeed;
    float const S = start.context.analysisBrushSize;
    float const variation = Percent(start.map, ParamId::COcv);
    float const coverage = Percent(start.map, ParamId::PTco);
    float const c = std::clamp(Percent(start.map, ParamId::PTsc), 0.0f, 1.0f);
    // Squaring makes low settings gentler: 50 gives 0.5 and then 0.25, while 0 and 100 stay at 0
    // and 1.
    float const curvature = c * c;
    int const angle = GetIntParameter(start.map, ParamId::PIsd);
    IntRect const& A = start.context.analysisRect;
    // Converts the minimum from image to analysis pixels: an image 3000 wide analysed at 1000
    // gives 3 x 1000 / 3000 = 1. The max keeps an empty image from dividing by zero.
    float const minimumWidth = kMinimumHatchWidth * static_cast<float>(A.Width()) /
                               static_cast<float>(std::max(1, start.context.imageRect.Width()));

    std::vector<std::function<void(ProgressUpdateSink&)>> placers;
    placers.emplace_back(
        [&](ProgressUpdateSink& sink)
        {
            PaintEdgeStrokes<unsigned char> builder(*start.data->analysisColor, *start.data->luminanceMap,
                                                    *start.data->edgeMap, *start.data->edgeStrength, seed,
                                                    0.05, 0.5, 0.0, 10.0, 0.75, 0.75, variation * 0.5f,
                                                    &JitterStrokeColor<unsigned char>);
            builder.TraceEdgeStrokes(renderer->edgeStrokes, start.abort, sink, 2, S, 1.0f);
        });
    placers.emplace_back(
        [&](ProgressUpdateSink& sink)
        {
            Renderer::PlaceHatchStrokes(renderer->hatchStrokes, start.request, *start.data->analysisColor,
                                        *start.data->edgeStrength, *start.data->luminanceMap, angle, S,
                                        minimumWidth, kHatchLengthFactor, coverage, curvature, variation,
                                        seed, sink);
        });

    MaskLayers const& areas = start.data->maskLayers;
    int const n = areas.Count();
    // Sized before any placer runs, so the area lists stay in place while several are filled at
    // once.
    renderer->areaHatchStrokes.assign(static_cast<size_t>(n), {});
    for (int i = 0; i < n; ++i)
    {
        // A skipped area keeps its empty list, so slot numbers still match the mask layers.
        if (!start.AreaGetsLists(i))
            continue;
        ParameterMap const overrides = start.Overrides(i);
        // Maps the override from -1..1 onto 1..2S: with S = 10, -100 gives 1, 0 gives 10.5 and 100
        // gives 20.
        float const size =
            1.0f + (2.0f * S - 1.0f) * (ClampUnit(Percent(overrides, ParamId::BEsi)) + 1.0f) / 2.0f;
        // The area's angle is an offset added to the picture's, so turning the whole hatching
        // turns the areas too.
        int const areaAngle = angle + GetIntParameter(overrides, ParamId::BEsd);
        float const areaCoverage = ApplyAreaOverride(coverage, ClampUnit(Percent(overrides, ParamId::BEco)));
        float const areaCurvature =
            ApplyAreaOverride(curvature, ClampUnit(Percent(overrides, ParamId::BEcu)));
        float const areaVariation = ApplyAreaOverride(variation, Percent(overrides, ParamId::BEcv));
        size_t const at = static_cast<size_t>(i);
        // The loop's own values are captured by copy because the placer runs after the iteration
        // has ended; what is captured by reference outlives the loop.
        placers.emplace_back(
            [&, at, size, areaAngle, areaCoverage, areaCurvature, areaVariation](ProgressUpdateSink& sink)
            {
                Renderer::PlaceHatchStrokes(
                    renderer->areaHatchStrokes[at], start.request, *start.data->analysisColor,
                    *start.data->edgeStrength, *start.data->luminanceMap, areaAngle, size, minimumWidth,
                    kHatchLengthFactor, areaCoverage, areaCurvature, areaVariation, seed, sink);
            });
    }
    {
        // The edge walk goes one step after another: beside the hatching it no longer holds up
        // the hatching's parallel loops.
        ProgressRange range(start.sink, 0.2, 1.0);
        PlaceSideBySide(placers, range);
    }
    // Needs the finished hatch lists, so it has to follow the placers.
    renderer->UpdateHatchExtent();
}

template class SetupColorPencilRenderStageTask<unsigned char>;
template class SetupColorPencilRenderStageTask<unsigned short>;
