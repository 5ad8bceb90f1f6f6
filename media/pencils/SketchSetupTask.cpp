#include "imaging/blur/GaussianBlurImage.h"
#include "imaging/blur/GaussianBlurPlan.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/edges/EdgeMap.h"
#include "media/family/MediumStagesImpl.h"
#include "media/family/SetupStart.h"
#include "media/family/SetupSteps.h"
#include "media/pen_ink_watercolour/InkGrey.h"
#include "media/pencils/PencilSketchMedium.h"
#include "media/pencils/PencilSketchStrokeRenderer.h"
#include "media/pencils/PencilSketchStrokes.h"
#include "media/pencils/SketchValues.h"
#include "media/toolkit/analysis/EdgeFields.h"
#include "media/toolkit/analysis/Luminance.h"
#include "media/toolkit/finishing/ColorAndTone.h"
#include "render/parameters/ParameterIds.h"
#include "strokes/edges/CurvedEdgeStrokes.h"
#include "strokes/ink/InkThreshold.h"
#include "strokes/textures/BrushTextureCatalog.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <vector>

namespace
{

/// The grey analysis of one set-up: every image over the analysis rectangle, alive only while
/// the lists are placed.
struct SketchAnalysis
{
    explicit SketchAnalysis(IntRect const& rect, bool hasAlpha)
        : grey(GreyImageLayout(hasAlpha), rect), blurredGrey(GreyImageLayout(hasAlpha), rect), tone(rect),
          strength(rect), smoothedStrength(rect), edgeMap(rect)
    {
    }

    Image<unsigned char> grey;
    Image<unsigned char> blurredGrey;
    SingleChannelImage<unsigned short> tone;
    SingleChannelImage<float> strength;
    SingleChannelImage<float> smoothedStrength;
    SingleChannelImage<unsigned char> edgeMap;
};

void Analyse(SketchAnalysis& a, Image<unsigned char> const& source, ParameterMap const& map, float sigma,
             float hysteresis, AbortTester const& abort, ProgressUpdateSink& sink)
{
    IntRect const rect = a.grey.bounds();
    double const contrast = static_cast<double>(GetIntParameter(map, ParamId::COcb)) / 100.0;
    double const brightness = static_cast<double>(GetIntParameter(map, ParamId::CObb)) / 100.0;
    a.grey.Fill(0, rect);
    if (source.organization.colorChannels >= 3)
    {
        Image<unsigned char> adjusted(source.organization, rect);
        CopyRows(source, adjusted, abort, true);
        {
            ProgressRange range(sink, 0.0, 0.1);
            ColorToneAdjuster<unsigned char>(&adjusted).AdjustColorTone(abort, range, 0.0, 0.0, contrast,
                                                                        brightness, true);
        }
        ProgressRange range(sink, 0.1, 0.2);
        FillGreyImage(adjusted, a.grey, map, abort, range, true);
    }
    else
    {
        // A grey photograph has no colour to weigh: its grey takes the same curves directly.
        ProgressRange range(sink, 0.1, 0.2);
        FillGreyImage(source, a.grey, map, abort, range, true);
        AdjustGreyToneCurves(a.grey, contrast, brightness);
    }

    CopyPremultiplied(a.grey, a.blurredGrey, abort, true);
    if (sigma != 0.0f)
    {
        ProgressRange range(sink, 0.2, 0.3);
        GaussianBlurImageOnAllCores(a.blurredGrey, rect, 1, abort, range, sigma, sigma, 0.0, 1.0);
    }

    MakeLuminanceMap(a.grey, a.tone, abort, true);
    if (sigma != 0.0f && sigma >= 0.01f)
    {
        GaussianBlurPlan plan;
        plan.onAllCores = true;
        plan.Init(rect, 1, sigma, sigma);
        plan.Apply(a.tone, abort, sink, 0.3, 0.4);
    }
    {
        ProgressRange range(sink, 0.4, 0.6);
        ComputeGrayEdgeField(a.tone, a.strength, a.blurredGrey, abort, range, true, 0.0f, true);
    }
    {
        ProgressRange range(sink, 0.6, 0.8);
        SmoothFloatImage(a.strength, a.smoothedStrength, abort, range, 2.0);
    }
    {
        ProgressRange range(sink, 0.8, 1.0);
        EdgeTraceState<unsigned char> state;
        EdgeHysteresisOnAllCores(state, a.edgeMap, a.strength, a.tone, true, hysteresis, abort, range);
    }
}

} // namespace

template <class T> SetupSketchRenderStageTask<T>::~SetupSketchRenderStageTask() = default;

template <class T> void SetupSketchRenderStageTask<T>::Run()
{
    MediumSetupStart<SketchMedium, T> start(*this, &BrushTextureCatalog::PencilSketch(), "pencil sketch");
    if (!start.firstBlock)
        return;
    start.sink.SetProgress(0.1);
    if (!start.Rebuild())
        return;

    if (!start.data->analysisSource ||
        !start.context.analysisRect.EnclosedBy(start.data->analysisSource->bounds()))
        throw std::logic_error("The analysis source is missing or does not cover the analysis rectangle");

    SketchSettings const settings = SketchSettingsFrom(start.map);
    float const S = start.context.analysisBrushSize;
    int const seed = start.context.randomSeed;
    // The smallest brush of the render, in analysis pixels.
    float const m = start.context.smallestBrushSize / AnalysisToRenderRatio(start.context, 1.0);
    float const sigma = static_cast<float>(static_cast<double>(S) * start.context.blurFactor);

    SketchAnalysis analysis(start.context.analysisRect, start.data->analysisSource->organization.hasAlpha);
    {
        ProgressRange range(start.sink, 0.1, 0.4);
        Analyse(analysis, *start.data->analysisSource, start.map, sigma, settings.hysteresis, start.abort,
                range);
    }

    auto renderer = std::make_shared<PencilSketchStrokeRenderer<T, unsigned char>>(start.data->brushTextures);
    start.data->strokeRenderer = renderer;

    AnalysisImageSet images;
    images.color = &analysis.blurredGrey;
    images.strength = &analysis.strength;
    images.secondStrength = &analysis.smoothedStrength;
    images.luminance = &analysis.tone;

    float const c = settings.coverage;
    float const k = settings.shape;
    float const len = settings.length;
    MaskLayers const& areas = start.data->maskLayers;
    int const n = areas.Count();
    renderer->areaDabs.assign(static_cast<size_t>(n), {});
    renderer->areaToneStrokes.assign(static_cast<size_t>(n), {});

    // The four lists and each area's two draw from generators of their own and read the analysis
    // alone, so they are all placed side by side: most of their time goes to traces that must run
    // one after another within a list.
    std::vector<std::function<void(ProgressUpdateSink&)>> placers;
    placers.emplace_back(
        [&](ProgressUpdateSink& sink)
        {
            PlaceEdgeToneStrokes(renderer->edgeToneStrokes, start.abort, images, seed, settings.d1, sink, S,
                                 static_cast<double>(0.8f + (0.9f - 0.8f) * c),
                                 0.03 - 0.03 * static_cast<double>(c), k, m, len);
        });
    placers.emplace_back(
        [&](ProgressUpdateSink& sink)
        {
            PlaceDarkToneStrokes(renderer->darkToneStrokes, start.abort, images, seed, settings.d2, sink, S,
                                 static_cast<double>(0.5f * c), static_cast<double>(0.1f + (0.7f - 0.1f) * c),
                                 k, m, len);
        });
    placers.emplace_back(
        [&](ProgressUpdateSink& sink)
        {
            PlaceHatchDabs(renderer->hatchDabs, start.abort, images, seed, settings.d1, sink, 2.0f * S, c,
                           static_cast<double>(0.6f + (0.8f - 0.6f) * c), m, static_cast<double>(len), k);
        });
    placers.emplace_back(
        [&](ProgressUpdateSink& sink)
        {
            SingleEdgeStrokes<unsigned char> outlines(analysis.edgeMap, analysis.tone, analysis.blurredGrey,
                                                      1.0);
            outlines.TraceEdgeStrokes(renderer->edgeStrokes, start.abort, sink, 2, S, 3.0f);
            ShuffleStrokePaths(renderer->edgeStrokes.begin(), renderer->edgeStrokes.end(), seed);
        });
    for (int i = 0; i < n; ++i)
    {
        if (!start.AreaGetsLists(i))
            continue;
        auto const at = static_cast<size_t>(i);
        SketchAreaSettings const a = SketchAreaSettingsFrom(settings, start.map, start.Overrides(i), S);
        placers.emplace_back(
            [&, at, a](ProgressUpdateSink& sink)
            {
                PlaceHatchDabs(renderer->areaDabs[at], start.abort, images, seed, a.direction, sink,
                               2.0f * a.size, a.coverage, 0.6 + (0.8 - 0.6) * static_cast<double>(a.coverage),
                               m, a.length, a.shape);
            });
        placers.emplace_back(
            [&, at, a](ProgressUpdateSink& sink)
            {
                PlaceEdgeToneStrokes(renderer->areaToneStrokes[at], start.abort, images, seed, a.direction,
                                     sink, a.size, static_cast<double>(0.8f + (0.9f - 0.8f) * a.coverage),
                                     0.03 - 0.03 * static_cast<double>(a.coverage), a.shape, m,
                                     static_cast<float>(a.length));
            });
    }
    {
        ProgressRange range(start.sink, 0.4, 0.8);
        PlaceSideBySide(placers, range);
    }
    start.sink.SetProgress(1.0);
    renderer->UpdateDabExtent();
}

template class SetupSketchRenderStageTask<unsigned char>;
template class SetupSketchRenderStageTask<unsigned short>;
