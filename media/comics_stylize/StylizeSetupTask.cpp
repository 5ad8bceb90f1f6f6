/*
 * Prepares what the stylize stroke renderer later draws from: pen lines traced along image edges
 * and, unless STsm is STla, colour clusters. Run asks MediumSetupStart whether a rebuild is due,
 * blurs copies of the source colour and luminance, and computes one edge field from the blurred
 * colour. That field is traced once for the whole image and again, with other settings, for the
 * mask areas that get lists of their own. The lines land in a StylizeStrokeRenderer and the
 * clusters in a Segmenter, both held by the pipeline data. The field and the edge map must exist
 * before the first trace.
 */
#include "imaging/blur/GaussianBlurImage.h"
#include "imaging/blur/GaussianBlurPlan.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/edges/EdgeMap.h"
#include "media/comics_stylize/StylizeMedium.h"
#include "media/comics_stylize/StylizeStrokeRenderer.h"
#include "media/family/MediumStagesImpl.h"
#include "media/family/SetupStart.h"
#include "media/family/SetupSteps.h"
#include "media/toolkit/analysis/EdgeFields.h"
#include "media/toolkit/analysis/Luminance.h"
#include "render/parameters/ParameterIds.h"
#include "strokes/edges/CurvedEdgeStrokes.h"

#include <algorithm>
#include <stdexcept>

namespace
{

/// The edge field and the luminance of one rebuild, over the analysis rectangle.
struct StylizeAnalysis
{
    SingleChannelImage<unsigned short> luminance;
    SingleChannelImage<float> strength;
    SingleChannelImage<float> directionX;
    SingleChannelImage<float> directionY;

    explicit StylizeAnalysis(IntRect const& r) : luminance(r), strength(r), directionX(r), directionY(r) {}
};

/// Traces the pen lines of the data's edge map with the Canny fraction t into lines.
template <class T>
void TracePenLines(StylizePipelineData<T>& data, StylizeAnalysis& analysis, float t, float spacing,
                   double penStyle, float size, std::vector<StrokePath>& lines, AbortTester const& abort,
                   ProgressUpdateSink& edgeProgress, ProgressUpdateSink& traceProgress)
{
    {
        // The inner block ends the life of this working state before the tracer is built, so the
        // two never hold memory together.
        EdgeTraceState<unsigned char> state;
        // The set-up runs alone: the map may take every core, with CannyEdgeMap's result.
        CannyEdgeMapOnAllCores(state, *data.edgeMap, analysis.strength, analysis.directionX,
                               analysis.directionY, true, t, abort, edgeProgress);
    }
    // Corner limit 1: pen lines are never split at their corners.
    PenEdgeStrokes<unsigned char> tracer(*data.edgeMap, analysis.luminance, *data.analysisSource,
                                         static_cast<double>(spacing), 1.0, penStyle);
    tracer.TraceEdgeStrokes(lines, abort, traceProgress, 4, size, 3.0f);
}

// Turns a whole-number percentage into a fraction: 50 gives 0.5.
float Percent(ParameterMap const& map, int id)
{
    return static_cast<float>(GetIntParameter(map, id)) * 0.01f;
}

} // namespace

template <class T> SetupStylizeRenderStageTask<T>::~SetupStylizeRenderStageTask() = default;

template <class T> void SetupStylizeRenderStageTask<T>::Run()
{
    using Renderer = StylizeStrokeRenderer<T, unsigned char>;
    MediumSetupStart<StylizeMedium, T> start(*this, nullptr, "stylize");
    if (!start.Rebuild())
        return;
    ProgressRange A(start.sink, 0.0, 0.3);
    ProgressRange B(start.sink, 0.3, 0.5);
    ProgressRange C(start.sink, 0.5, 0.95);

    // Both the colour copy and the luminance map read the source over the whole analysis
    // rectangle, so a source that only partly covers it is refused here.
    if (!start.data->analysisSource ||
        !start.context.analysisRect.EnclosedBy(start.data->analysisSource->bounds()))
        throw std::logic_error("The stylize set-up runs without its analysis source");
    Image<unsigned char>& source = *start.data->analysisSource;
    IntRect const rect = start.context.analysisRect;
    auto renderer = std::make_shared<Renderer>();
    // The data and this function share one renderer; the line lists filled further down reach the
    // data through this pointer.
    start.data->strokeRenderer = renderer;
    float const s = start.context.analysisBrushSize;
    float const sigma = static_cast<float>(static_cast<double>(s) * start.context.blurFactor);

    ProgressRange A1(A, 0.0, 0.2);
    ProgressRange A2(A, 0.2, 0.4);
    ProgressRange A3(A, 0.4, 0.5);
    ProgressRange A4(A, 0.6, 0.8);
    ProgressRange A5(A, 0.9, 1.0);

    // The blurred colour image, premultiplied: the edge field's input.
    auto blurred = std::make_shared<Image<unsigned char>>(source.organization, rect);
    start.data->blurredAnalysisImage = blurred;
    CopyPremultiplied(source, *blurred, start.abort, true);
    if (sigma != 0.0f)
        GaussianBlurImageOnAllCores(*blurred, blurred->bounds(), 1, start.abort, A1, sigma, sigma, 0.0, 1.0);

    StylizeAnalysis analysis(rect);
    MakeLuminanceMap(source, analysis.luminance, start.abort, true);
    // The limit is stricter than the one for the colour blur: a sigma of 0.005 still blurs the
    // colour image but leaves the luminance as it is.
    if (sigma != 0.0f && sigma >= 0.01f)
    {
        GaussianBlurPlan plan;
        plan.Init(rect, 1, sigma, sigma);
        // The set-up runs alone: the blur may take every core, with the one-thread result.
        plan.onAllCores = true;
        plan.Apply(analysis.luminance, start.abort, A2, 0.0, 1.0);
    }

    // TracePenLines dereferences this map, so it has to be allocated first. The image-wide trace
    // and the area traces share it, which is why they run one after another.
    start.data->edgeMap = std::make_shared<SingleChannelImage<unsigned char>>(rect);
    {
        // A grey source has its field computed on red = green = blue.
        std::unique_ptr<Image<unsigned char>> const colour = ColorCopyForFields(*blurred);
        // The field gets a second, smaller smoothing at half the blur's sigma: sigma 3 gives 1.5
        // here.
        ComputeSmoothedEdgeField(colour ? *colour : *blurred, analysis.strength, analysis.directionX,
                                 analysis.directionY, start.abort, A3, sigma * 0.5f, true);
    }

    // The image-wide trace takes the raw integer, while the fraction nl is the base that the
    // areas' overrides are applied to.
    int const lines = GetIntParameter(start.map, ParamId::STnl);
    float const nl = static_cast<float>(lines) * 0.01f;
    float const ss = Percent(start.map, ParamId::STss);
    float const pa = Percent(start.map, ParamId::STpa);
    TracePenLines(*start.data, analysis, StylizeImageEdgeFraction(lines), StylizeSpacingFactor(pa),
                  StylizePenStyleValue(GetIntParameter(start.map, ParamId::PTst) == 1, ss), s,
                  renderer->penStrokes, start.abort, A4, A5);

    MaskLayers const& areas = start.data->maskLayers;
    int const n = areas.Count();
    // Both lists have one entry per area, traced or not, so an area's index finds its lines when
    // tiles are rendered.
    renderer->areaDabs.resize(static_cast<size_t>(n));
    renderer->areaPenStrokes.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        start.abort.ThrowIfAborted();
        // Area 1 of 4 reports over 0.25 to 0.5 of B, which is 0.35 to 0.4 of the whole set-up.
        ProgressRange P(B, static_cast<float>(i) / static_cast<float>(n),
                        static_cast<float>(i + 1) / static_cast<float>(n));
        // A skipped area keeps an empty line list at its index.
        if (!start.AreaGetsLists(i))
            continue;
        ParameterMap const overrides = start.Overrides(i);
        // Unlike the three values below, si stays in percent; it is scaled where the size is
        // computed.
        float const si = overrides.value(ParamId::BEsi).toFloat();
        float const co = overrides.value(ParamId::BEco).toFloat() * 0.01f;
        float const bt = overrides.value(ParamId::BEbt).toFloat() * 0.01f;
        float const cu = overrides.value(ParamId::BEcu).toFloat() * 0.01f;
        int const bs = GetIntParameter(overrides, ParamId::BEbs);
        ProgressRange edges(P, 0.0, 0.5);
        ProgressRange trace(P, 0.5, 1.0);
        // The size override works at half strength: si = 50 gives s * 1.25 and si = -100 gives s *
        // 0.5. The analysis fields are reused unchanged, so an area costs only an edge map and a
        // trace.
        TracePenLines(*start.data, analysis, StylizeEdgeFraction(ApplyAreaOverride(nl, co)),
                      StylizeSpacingFactor(ApplyAreaOverride(pa, cu)),
                      StylizePenStyleValue(bs == 1, ApplyAreaOverride(ss, bt)),
                      s * (1.0f + si * 0.5f * 0.01f), renderer->areaPenStrokes[static_cast<size_t>(i)],
                      start.abort, edges, trace);
    }

    // With STla the renderer makes its shading from a luminance threshold and needs no clusters.
    if (GetIntParameter(start.map, ParamId::STsm) != ParamId::STla)
    {
        ProgressRange C1(C, 0.0, 0.05);
        ProgressRange C2(C, 0.05, 0.4);
        auto segmenter = std::make_shared<Segmenter<T, unsigned char>>(start.request.layerRect, 3, 100);
        start.data->segmenter = segmenter;
        // The copy spans the full source bounds, not just the analysis rectangle, and can be
        // blurred without altering the source.
        Image<unsigned char> copy(source.organization, source.bounds());
        CopyRows(source, copy, start.abort, true);
        if (rect != start.context.imageRect)
        {
            // A fifth of the brush size, but at least 0.5: a size of 10 gives 2, a size of 1 gives
            // 0.5.
            float const blur = static_cast<float>(std::max(0.5, static_cast<double>(s) * 0.2));
            BlurForSegmentation(copy, blur, start.abort, C1);
        }
        // The clusters are found in colour: a grey source is clustered as red = green = blue.
        std::unique_ptr<Image<unsigned char>> const colour = ColorCopyForFields(copy);
        // The cluster count is raised to at least 3, and STtr is halved as a fraction: 80 becomes
        // 0.4.
        segmenter->Initialize(
            colour ? *colour : copy, std::max(3, GetIntParameter(start.map, ParamId::STcl)),
            start.context.randomSeed, start.abort, C2,
            static_cast<double>(static_cast<float>(GetIntParameter(start.map, ParamId::STtr)) * 0.5f * 0.01f),
            true);
    }
}

// The members are defined in a source file, so the sample types in use must be instantiated here
// for other units to link.
template class SetupStylizeRenderStageTask<unsigned char>;
template class SetupStylizeRenderStageTask<unsigned short>;
