#include "imaging/blur/GaussianBlurImage.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/edges/EdgeMap.h"
#include "imaging/operations/Alpha.h"
#include "media/paint_impasto/MediumStagesImpl.h"
#include "media/paint_impasto/SetupSteps.h"
#include "media/pencils/ColorPencilMedium.h"
#include "media/pencils/ColorPencilStrokeRenderer.h"
#include "media/toolkit/analysis/EdgeFields.h"
#include "media/toolkit/analysis/Luminance.h"
#include "render/parameters/ParameterIds.h"
#include "strokes/edges/PaintEdgeStrokes.h"
#include "strokes/textures/BrushTextureCatalog.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace
{

constexpr float kCannyFraction = 0.9f;
constexpr double kHatchLengthFactor = 2.0;
/// The narrowest hatch stroke, in image pixels.
constexpr float kMinimumHatchWidth = 3.0f;

float Percent(ParameterMap const& map, int id)
{
    return static_cast<float>(GetIntParameter(map, id)) / 100.0f;
}

float ClampUnit(float v)
{
    return std::clamp(v, -1.0f, 1.0f);
}

/// The analysis images of the colour pencil over rect: the premultiplied colour blurred by sigma,
/// its luminance, its edge field and the edge map of that field. Unlike the painted media the
/// field is not smoothed again from the source: the hatching turns along the blurred colour's
/// edges. Progress: 0 to 0.2 blur, 0.4 to 0.6 field, 0.8 to 0.9 edge map.
template <class T>
void BuildPencilAnalysis(ColorPencilPipelineData<T>& data, IntRect const& rect, float sigma,
                         AbortTester* abort, ProgressUpdateSink* sink)
{
    std::shared_ptr<Image<unsigned char>> const& source = data.analysisSource;
    if (!source || source->bounds().Intersection(rect) != rect)
        throw std::logic_error("The analysis source is missing or does not cover the analysis rectangle");
    // Alpha last, as the work tiles the strokes are drawn on.
    PixelOrganization const& from = source->organization;
    PixelOrganization const colorLayout(from.space, from.colorChannels, from.hasAlpha,
                                        from.straightAlpha != 0, true);
    auto color = std::make_shared<Image<unsigned char>>(colorLayout, rect);
    data.analysisColor = color;
    data.luminanceMap = std::make_shared<SingleChannelImage<unsigned short>>(rect);
    data.edgeStrength = std::make_shared<SingleChannelImage<float>>(rect);
    data.edgeMap = std::make_shared<SingleChannelImage<unsigned char>>(rect);
    data.edgeDirectionX = std::make_shared<SingleChannelImage<float>>(rect);
    data.edgeDirectionY = std::make_shared<SingleChannelImage<float>>(rect);

    color->CopyFrom(*source, source->bounds());
    if (color->organization.hasAlpha)
        PremultiplyAlpha(*color);
    if (sigma != 0.0f)
    {
        ProgressRange range(sink, 0.0, 0.2);
        GaussianBlurImageOnAllCores(*color, color->bounds(), 1, abort, &range, sigma, sigma, 0.0, 1.0);
    }
    MakeLuminanceMap(*color, *data.luminanceMap, abort);
    std::unique_ptr<Image<unsigned char>> const colorFields = ColorCopyForFields(*color);
    {
        ProgressRange range(sink, 0.4, 0.6);
        ComputeEdgeField(colorFields ? *colorFields : *color, *data.edgeStrength, *data.edgeDirectionX,
                         *data.edgeDirectionY, true, abort, &range);
    }
    {
        ProgressRange range(sink, 0.8, 0.9);
        EdgeTraceState<unsigned char> state;
        CannyEdgeMapOnAllCores(state, *data.edgeMap, *data.edgeStrength, *data.edgeDirectionX, *data.edgeDirectionY,
                     true, kCannyFraction, abort, &range);
    }
}

} // namespace

template <class T> SetupColorPencilRenderStageTask<T>::~SetupColorPencilRenderStageTask() = default;

template <class T> void SetupColorPencilRenderStageTask<T>::Run()
{
    RenderParameters<T> const& request = *this->parameters;
    AbortTester* const abort = RequireAbortTester(request.abortTester, "colour pencil");

    auto const data = MediumDataOf<ColorPencilMedium, T>(this->stage->pipeline);
    NullProgressSink silent;
    ProgressUpdateSink* const sink = this->progressSink ? this->progressSink.get() : &silent;
    ParameterMap const map = AcceptedParameters(request);

    // Asked once per block: masks, lists and tiles then agree on it.
    bool const hostSelection = data->RecordHostSelection();
    BrushScaleContext const context =
        ComputeMediumScale(ColorPencilMedium::Constants(), map, request, data->IsCanvasEnabled());

    if (!PrepareSetupBlock(*data, map, request,
                           ColorPencilStrokeMargin(map, request, data->IsCanvasEnabled()),
                           BrushTextureCatalog::ColorPencil(), sink) ||
        !BeginListRebuild(data->setupCache, map))
        return;

    {
        ProgressRange range(sink, 0.1, 0.2);
        float const sigma = context.analysisBrushSize * static_cast<float>(context.blurFactor);
        BuildPencilAnalysis(*data, context.analysisRect, sigma, abort, &range);
    }

    using Renderer = ColorPencilStrokeRenderer<T, unsigned char>;
    auto renderer = std::make_shared<Renderer>(data->brushTextures);
    data->strokeRenderer = renderer;

    int const seed = context.randomSeed;
    float const S = context.analysisBrushSize;
    float const variation = Percent(map, ParamId::COcv);
    float const coverage = Percent(map, ParamId::PTco);
    float const c = std::clamp(Percent(map, ParamId::PTsc), 0.0f, 1.0f);
    float const curvature = c * c;
    int const angle = GetIntParameter(map, ParamId::PIsd);
    IntRect const& A = context.analysisRect;
    float const minimumWidth = kMinimumHatchWidth * static_cast<float>(A.Width()) /
                               static_cast<float>(std::max(1, context.imageRect.Width()));

    {
        ProgressRange range(sink, 0.2, 0.4);
        PaintEdgeStrokes<unsigned char> builder(*data->analysisColor, *data->luminanceMap, *data->edgeMap,
                                                *data->edgeStrength, seed, 0.05, 0.5, 0.0, 10.0, 0.75, 0.75,
                                                variation * 0.5f, &JitterStrokeColor<unsigned char>);
        builder.TraceEdgeStrokes(renderer->edgeStrokes, abort, &range, 2, S, 1.0f);
    }
    {
        ProgressRange range(sink, 0.4, 0.6);
        Renderer::PlaceHatchStrokes(renderer->hatchStrokes, request, *data->analysisColor,
                                    *data->edgeStrength, *data->luminanceMap, angle, S, minimumWidth,
                                    kHatchLengthFactor, coverage, curvature, variation, seed, &range);
    }

    MaskLayers const& areas = data->maskLayers;
    int const n = areas.Count();
    renderer->areaHatchStrokes.assign(static_cast<size_t>(n), {});
    for (int i = 0; i < n; ++i)
    {
        bool const painted = areas.Strokes(i) && !areas.Strokes(i)->strokes.empty();
        if (!painted && !(i == 0 && hostSelection))
            continue;
        ParameterMap const overrides = areas.Parameters(i) ? areas.Parameters(i)->values : ParameterMap();
        float const size =
            1.0f + (2.0f * S - 1.0f) * (ClampUnit(Percent(overrides, ParamId::BEsi)) + 1.0f) / 2.0f;
        int const areaAngle = angle + GetIntParameter(overrides, ParamId::BEsd);
        float const areaCoverage = ApplyAreaOverride(coverage, ClampUnit(Percent(overrides, ParamId::BEco)));
        float const areaCurvature =
            ApplyAreaOverride(curvature, ClampUnit(Percent(overrides, ParamId::BEcu)));
        float const areaVariation = ApplyAreaOverride(variation, Percent(overrides, ParamId::BEcv));
        ProgressRange range(sink, 0.6 + 0.4 * i / n, 0.6 + 0.4 * (i + 1) / n);
        Renderer::PlaceHatchStrokes(renderer->areaHatchStrokes[static_cast<size_t>(i)], request,
                                    *data->analysisColor, *data->edgeStrength, *data->luminanceMap, areaAngle,
                                    size, minimumWidth, kHatchLengthFactor, areaCoverage, areaCurvature,
                                    areaVariation, seed, &range);
    }
    renderer->UpdateHatchExtent();

    data->setupCache.Store(map);
}

template class SetupColorPencilRenderStageTask<unsigned char>;
template class SetupColorPencilRenderStageTask<unsigned short>;
