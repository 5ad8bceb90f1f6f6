/*
 * Builds the dab lists that the ink render tasks draw later. When a rebuild is due, the 8-bit
 * analysis source becomes a blurred grey image, a luminance map, an edge field and a smoothed edge
 * field. These feed three placements for the whole image (hatching, cross hatching, stipples) and
 * three more for each masked area that gets lists. The placements are queued first and run
 * together at the end, each filling a list of its own and only reading the analysis. The dab
 * extent is measured last, when the lists are complete.
 */
#include "imaging/blur/GaussianBlurImage.h"
#include "imaging/blur/GaussianBlurPlan.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "media/family/MediumStagesImpl.h"
#include "media/family/SetupStart.h"
#include "media/family/SetupSteps.h"
#include "media/pen_ink_watercolour/InkGrey.h"
#include "media/pen_ink_watercolour/InkMedium.h"
#include "media/pen_ink_watercolour/InkStrokeRenderer.h"
#include "media/toolkit/analysis/EdgeFields.h"
#include "media/toolkit/analysis/Luminance.h"
#include "media/toolkit/finishing/ColorAndTone.h"
#include "render/parameters/ParameterIds.h"
#include "strokes/ink/InkThreshold.h"
#include "strokes/textures/BrushTextureCatalog.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <vector>

namespace
{

/// The grey analysis of one rebuild: H, E, E2 and L over the analysis rectangle.
struct InkAnalysisImages
{
    // Null until Analyse has made it, because its layout depends on whether the grey image has
    // alpha. View copies this pointer, so it has to be called after Analyse.
    std::unique_ptr<Image<unsigned char>> blurred;
    SingleChannelImage<unsigned short> luminance;
    SingleChannelImage<float> edges;
    SingleChannelImage<float> smoothed;

    explicit InkAnalysisImages(IntRect const& r) : luminance(r), edges(r), smoothed(r) {}

    // The view only borrows: it points into this object, which must live until the placers have
    // run.
    InkAnalysis View() const { return InkAnalysis{blurred.get(), &edges, &smoothed, &luminance}; }
};

void Analyse(Image<unsigned char> const& source, IntRect const& rect, ParameterMap const& map, float sigma,
             AbortTester const& abort, ProgressUpdateSink& sink, InkAnalysisImages& out)
{
    if (!rect.EnclosedBy(source.bounds()))
        throw std::logic_error("The analysis source is missing or does not cover the analysis rectangle");
    double const contrast = static_cast<double>(GetIntParameter(map, ParamId::COcb)) * 0.01;
    double const brightness = static_cast<double>(GetIntParameter(map, ParamId::CObb)) * 0.01;
    // The tone adjustment writes into the image it is given, so it gets a copy; the analysis
    // source itself is filled once and read again by the next rebuild.
    Image<unsigned char> W(source.organization, rect);
    CopyRows(source, W, abort, true);
    bool const colour = W.organization.colorChannels >= 3;
    // Contrast and brightness are applied exactly once: to a colour source before it is turned to
    // grey, to a grey one afterwards, on G.
    if (colour)
    {
        ProgressRange range(sink, 0.0, 0.1);
        ColorToneAdjuster<unsigned char>(&W).AdjustColorTone(abort, range, 0.0, 0.0, contrast, brightness,
                                                             true);
    }
    std::unique_ptr<Image<unsigned char>> G;
    {
        ProgressRange range(sink, 0.1, 0.2);
        G = MakeGreyImage(W, rect, map, abort, range, true);
    }
    if (!colour)
        AdjustGreyToneCurves(*G, contrast, brightness);

    out.blurred = std::make_unique<Image<unsigned char>>(G->organization, rect);
    // The blur runs on premultiplied grey, so that transparent pixels do not bleed their grey into
    // their neighbours. G stays unblurred, as the luminance map is made from it and blurred
    // separately.
    CopyPremultiplied(*G, *out.blurred, abort, true);
    if (sigma != 0.0f)
    {
        ProgressRange range(sink, 0.2, 0.3);
        GaussianBlurImageOnAllCores(*out.blurred, rect, 1, abort, range, sigma, sigma, 0.0, 1.0);
    }
    MakeLuminanceMap(*G, out.luminance, abort, true);
    if (sigma >= 0.01f)
    {
        ProgressRange range(sink, 0.3, 0.4);
        GaussianBlurPlan plan;
        plan.onAllCores = true;
        plan.Init(rect, 1, sigma, sigma);
        plan.Apply(out.luminance, abort, range, 0.0, 1.0);
    }
    {
        ProgressRange range(sink, 0.4, 0.6);
        ComputeGrayEdgeField(out.luminance, out.edges, *out.blurred, abort, range, true, 0.0f, true);
    }
    ProgressRange range(sink, 0.6, 0.8);
    // The unsmoothed field decides where a stipple is kept, the smoothed one gives its direction,
    // which would jump from pixel to pixel in the raw field.
    SmoothFloatImage(out.edges, out.smoothed, abort, range, 2.0);
}

// Unit vector for an angle in degrees: 0 gives (1, 0), 90 gives (0, 1) up to rounding.
Vector2<double> HatchDirection(float degrees)
{
    float const a = degrees * 0.017453292f;
    double const x = std::cos(a);
    double const y = std::sin(a);
    double const l = std::sqrt(x * x + y * y);
    if (l < 1e-10)
        return Vector2<double>(1.0, 0.0);
    return Vector2<double>(x / l, y / l);
}

} // namespace

template <class T> SetupInkRenderStageTask<T>::~SetupInkRenderStageTask() = default;

template <class T> void SetupInkRenderStageTask<T>::Run()
{
    using Renderer = InkStrokeRenderer<T, unsigned char>;
    MediumSetupStart<InkMedium, T> start(*this, &BrushTextureCatalog::Ink(), "pen and ink");
    if (!start.Rebuild())
        return;

    float const sA = start.context.analysisBrushSize;
    // The blur grows with the brush: an analysis brush of 8 pixels and a blur factor of 0.1625
    // give a sigma of 1.3.
    float const sigma = static_cast<float>(static_cast<double>(sA) * start.context.blurFactor);
    if (!start.data->analysisSource)
        throw std::logic_error("The pen and ink set-up runs without its analysis source");
    InkAnalysisImages images(start.context.analysisRect);
    {
        ProgressRange range(start.sink, 0.1, 0.2);
        Analyse(*start.data->analysisSource, start.context.analysisRect, start.map, sigma, start.abort, range,
                images);
    }
    InkAnalysis const analysis = images.View();

    auto renderer = std::make_shared<Renderer>();
    renderer->textures = start.data->brushTextures;
    start.data->strokeRenderer = renderer;

    int const seed = start.context.randomSeed;
    // The smallest brush is in render pixels and the dabs are in analysis pixels, hence the
    // division by the ratio between the two.
    float const m0 = start.context.smallestBrushSize / AnalysisToRenderRatio(start.context, 1.0);
    float const c = static_cast<float>(GetIntParameter(start.map, ParamId::PTco)) * 0.01f;
    float const e = static_cast<float>(GetIntParameter(start.map, ParamId::PTet)) * 0.01f;
    int const lengthPercent = GetIntParameter(start.map, ParamId::PTma);
    // Length of a dab in multiples of its width: 0.4 at 'PTma' 0, (0.4 + 0.2) x 2 = 1.2 at 50, 2
    // at 100.
    double const k = static_cast<double>((static_cast<float>(lengthPercent) * 0.01f * 0.8f + 0.2f) * 2.0f);
    int const direction = GetIntParameter(start.map, ParamId::PIsd);
    // PlaceHatchDabs treats the direction as a gradient and draws at right angles to it. 'PIsd' 0
    // therefore passes (0, 1) and yields strokes along x.
    Vector2<double> const d = HatchDirection(static_cast<float>(90 - direction));
    double const stippleThreshold =
        static_cast<double>(GetIntParameter(start.map, ParamId::PTet)) * -0.01 * 0.02 + 0.08;

    // The lambdas hold references to locals of this method, so they have to finish before it
    // returns.
    std::vector<std::function<void(ProgressUpdateSink&)>> placers;
    placers.emplace_back(
        [&](ProgressUpdateSink& sink)
        {
            Renderer::PlaceHatchDabs(renderer->hatchDabs, analysis, seed, start.abort, sink, sA, 0.0,
                                     static_cast<double>(c * 0.6f), m0, k, d.x, d.y, 0.95f);
        });
    placers.emplace_back(
        [&](ProgressUpdateSink& sink)
        {
            // The direction is turned by a quarter, and the upper tone is 0.4 of the hatching's:
            // at 'PTco' 50 hatching starts up to luminance 0.3, cross hatching up to 0.12, in the
            // darker parts alone.
            Renderer::PlaceHatchDabs(renderer->crossHatchDabs, analysis, seed, start.abort, sink, sA, 0.0,
                                     static_cast<double>(c * 0.6f * 0.4f), m0, k, d.y, -d.x, 0.95f);
        });
    placers.emplace_back(
        [&](ProgressUpdateSink& sink)
        {
            Renderer::PlaceStippleDabs(renderer->stippleDabs, analysis, seed, start.abort, sink, sA, e,
                                       stippleThreshold, m0, k);
        });

    MaskLayers const& areas = start.data->maskLayers;
    int const n = areas.Count();
    // An area without lists keeps empty ones, so that the index in these vectors remains the
    // area's number, as RenderTile expects.
    renderer->areaHatchDabs.resize(static_cast<size_t>(n));
    renderer->areaCrossHatchDabs.resize(static_cast<size_t>(n));
    renderer->areaStippleDabs.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        if (!start.AreaGetsLists(i))
            continue;
        ParameterMap const overrides = start.Overrides(i);
        float const o = overrides.value(ParamId::BEsi).toFloat() * 0.01f;
        // An override of -100 or less gives 0, none gives 0.5, 100 or more gives 1. With sA = 8
        // the size si is then 1, 8.5 or 16.
        float const f = o < -1.0f ? 0.0f : (std::min(o, 1.0f) + 1.0f) * 0.5f;
        float const si = 1.0f + (2.0f * sA - 1.0f) * f;
        float const v = static_cast<float>(lengthPercent) * 0.01f;
        float const b = static_cast<float>(GetIntParameter(overrides, ParamId::BEbl)) * 0.01f;
        int const r = static_cast<int>(std::floor(ApplyAreaOverride(v, b) * 100.0f + 0.5f));
        double const ki =
            r < 0 ? static_cast<double>(0.4f)
                  : static_cast<double>((static_cast<float>(std::min(r, 100)) * 0.01f * 0.8f + 0.2f) * 2.0f);
        float const q = std::clamp(overrides.value(ParamId::BEco).toFloat() * 0.01f, -1.0f, 1.0f);
        float const ci = ApplyAreaOverride(c, q);
        float const p = std::clamp(overrides.value(ParamId::BEpr).toFloat() * 0.01f, -1.0f, 1.0f);
        float const ei = ApplyAreaOverride(e, p);
        float const turn = overrides.value(ParamId::BEsd).toFloat() + static_cast<float>(direction);
        Vector2<double> const di =
            HatchDirection(static_cast<float>(90 - static_cast<int>(std::trunc(turn))));

        auto const at = static_cast<size_t>(i);
        // The numbers are captured by value, since they are locals of this turn of the loop and
        // are gone when the placer runs.
        placers.emplace_back(
            [&, at, si, ci, ki, di](ProgressUpdateSink& sink)
            {
                Renderer::PlaceHatchDabs(renderer->areaHatchDabs[at], analysis, seed, start.abort, sink, si,
                                         0.0, static_cast<double>(ci * 0.6f), m0, ki, di.x, di.y, 0.95f);
            });
        placers.emplace_back(
            [&, at, si, ci, ki, di](ProgressUpdateSink& sink)
            {
                Renderer::PlaceHatchDabs(renderer->areaCrossHatchDabs[at], analysis, seed, start.abort, sink,
                                         si, 0.0, static_cast<double>(ci * 0.5f * 0.4f), m0, ki, di.y, -di.x,
                                         0.95f);
            });
        placers.emplace_back(
            [&, at, si, ei, ki](ProgressUpdateSink& sink)
            {
                Renderer::PlaceStippleDabs(renderer->areaStippleDabs[at], analysis, seed, start.abort, sink,
                                           si, ei, static_cast<double>(ei * -0.02f + 0.08f), m0, ki);
            });
    }
    {
        ProgressRange range(start.sink, 0.2, 1.0);
        PlaceSideBySide(placers, range);
    }
    // Has to follow the placers, because it scans their lists; the render tasks cull dabs by the
    // extent found here.
    renderer->UpdateDabExtent();
}

template class SetupInkRenderStageTask<unsigned char>;
template class SetupInkRenderStageTask<unsigned short>;
