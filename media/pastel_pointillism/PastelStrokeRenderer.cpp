#include "media/pastel_pointillism/PastelStrokeRenderer.h"

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/operations/Alpha.h"
#include "media/paint_impasto/MediumFamily.h"
#include "media/paint_impasto/MediumPipelineData.h"
#include "media/paint_impasto/StrokeRenderShared.h"
#include "media/pastel_pointillism/PastelPointillismValues.h"
#include "media/pastel_pointillism/detail/AreaLayers.h"
#include "media/toolkit/blend/Blends.h"
#include "media/toolkit/blend/MaskCompositing.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/RenderParameters.h"
#include "strokes/dabs/DabStamping.h"
#include "strokes/scale/BrushScaleContext.h"
#include "strokes/textures/BrushTextures.h"
#include "strokes/textures/PaintOperationSets.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr int kOperationCount = 20;
constexpr double kPhotoBias = 0.2;
constexpr double kDabHeight = 0.7;
constexpr double kStrokeHeight = 0.9;
constexpr float kJitter = 0.2f;
constexpr float kPhotoFactor = 0.3f;
constexpr float kGrainFactor = 0.3f;

double DabOpacity(float t)
{
    return 0.5 + 0.4 * static_cast<double>(t);
}
double StrokeOpacity(float t)
{
    return 0.4 + (0.7 - 0.4) * static_cast<double>(t);
}

float ClampUnit(float v)
{
    return std::clamp(v, -1.0f, 1.0f);
}

} // namespace

template <class T, class C> void PastelStrokeRenderer<T, C>::UpdateDabExtent()
{
    float extent = DabExtent(backgroundDabs, 0.0f);
    for (auto const& dabs : areaDabs)
        extent = DabExtent(dabs, extent);
    dabExtent = extent;
}

template <class T, class C>
void PastelStrokeRenderer<T, C>::RenderTile(RenderParameters<T> const& request,
                                            BrushScaleContext const& context, Image<T>& canvas,
                                            Image<T> const& source, Image<T> const& tile,
                                            PastelPipelineData<T> const& data, Image<unsigned short>& height,
                                            SingleChannelImage<T> const& paper,
                                            ProgressUpdateSink* sink) const
{
    // The areas as they are now: the set-up of a later block may change the list.
    MaskLayers const areas = data.maskLayers;
    if (canvas.width() < 3 || canvas.height() < 3)
        return;
    ParameterMap const& map = context.parameters;
    TileDrawing<T> const drawing(request, context, canvas, source, tile, 0.4f, dabExtent, sink);
    AbortTester* const abort = drawing.abort;
    AbortTester& abortRef = drawing.abortRef;
    ProgressUpdateSink* const progress = drawing.progress;
    IntRect const& tileRect = drawing.tileRect;
    IntRect const& work = drawing.work;
    Image<T> const& photo = *drawing.photo;
    AnalysisToRenderMapping const& mapping = drawing.mapping;
    IntRect const& dabRect = drawing.dabRect;
    float const s = context.brushSize;
    int const seed = context.randomSeed;
    float const t = static_cast<float>(GetIntParameter(map, ParamId::PTth)) * 0.01f;
    TextureList const& textures = *this->textures;
    std::vector<std::shared_ptr<ColorOperation<T>>> operations;
    float const grain = context.canvasEnabled
                            ? kGrainFactor * static_cast<float>(GetIntParameter(map, ParamId::CVpa)) / 100.0f
                            : 0.0f;

    // Whole-image layers: dabs from group 0 of the style, strokes from group 1.
    {
        BrushTexture const& set = *textures.SetForIndex(GetIntParameter(map, ParamId::PTbp));
        CreatePaintOperations(canvas, height, operations, kOperationCount, seed, 2.0f * s, DabOpacity(t),
                              kDabHeight, kJitter, set.groups.at(0));
        ProgressRange dabRange(progress, 0.1, 0.5);
        StampDabs(backgroundDabs, canvas, height, dabRect, operations, mapping.dabs, abortRef, &dabRange);
        CreatePaintOperations(canvas, height, operations, kOperationCount, seed, 2.0f * s, StrokeOpacity(t),
                              kStrokeHeight, kJitter, set.groups.at(1));
        this->RasterizeStrokes(edgeStrokes, canvas, operations, mapping.strokes, abortRef);
    }

    // Paper grain pressed into the fresh pigment, then the pull toward the photograph.
    float const photoAmount = static_cast<float>(GetIntParameter(map, ParamId::PTet)) / 100.0f;
    {
        ProgressRange r(progress, 0.6, 0.7);
        ApplyPaperGrain(canvas, paper, seed, abort, &r, grain);
        BlendByWeightMap(
            canvas, photo, tileRect, abort, &r,
            std::clamp(static_cast<float>(GetIntParameter(map, ParamId::PTet)) * 0.01f * kPhotoFactor, 0.0f,
                       1.0f),
            kPhotoBias);
    }

    // Masked areas.
    int const n = areas.Count();
    bool const hostSelection = data.UsesHostSelection(0);
    for (int i = 0; i < n; ++i)
    {
        if (!AreaIsDrawn(areas, i, hostSelection))
            continue;
        std::shared_ptr<SingleChannelImage<T>> const mask = data.GetMaskImage(i, request.maskPass);
        // Without a mask or lists (a set-up that did not get this far) the area has nothing to fold.
        if (!mask || static_cast<size_t>(i) >= areaDabs.size() ||
            static_cast<size_t>(i) >= areaEdgeStrokes.size())
            continue;
        IntRect const maskBounds = MaskBoundingRect(*mask);
        IntRect const R = maskBounds.Intersection(work);
        if (R.IsEmpty())
            continue;
        float const fi = static_cast<float>(i) / static_cast<float>(n);
        float const fj = static_cast<float>(i + 1) / static_cast<float>(n);
        ProgressRange areaRange(progress, 0.7 + 0.3 * fi, 0.7 + 0.3 * fj);

        ParameterMap const overrides = areas.Parameters(i) ? areas.Parameters(i)->values : ParameterMap();
        AreaDrawingLayers<T> layers(canvas, height);
        Image<T>& areaCanvas = layers.canvas;
        Image<unsigned short>& areaHeight = layers.height;

        float const sa =
            PastelAreaStampSize(s, context.smallestBrushSize, overrides.value(ParamId::BEsi).toFloat());
        float const ta = ApplyAreaOverride(
            t, ClampUnit(static_cast<float>(GetIntParameter(overrides, ParamId::BEbt)) / 100.0f));
        BrushTexture const& set = *textures.SetForIndex(GetIntParameter(overrides, ParamId::BEbs));

        // The area's dabs start inside its mask's bounds (and near enough to reach this canvas).
        CreatePaintOperations(areaCanvas, areaHeight, operations, kOperationCount, seed, 2.0f * sa,
                              DabOpacity(ta), kDabHeight, kJitter, set.groups.at(0));
        {
            ProgressRange r(&areaRange, 0.1, 0.3);
            StampDabs(areaDabs[static_cast<size_t>(i)], areaCanvas, areaHeight,
                      maskBounds.Intersection(dabRect), operations, mapping.dabs, abortRef, &r);
        }
        CreatePaintOperations(areaCanvas, areaHeight, operations, kOperationCount, seed, 2.0f * sa,
                              StrokeOpacity(ta), kStrokeHeight, kJitter, set.groups.at(1));
        this->RasterizeStrokes(areaEdgeStrokes[static_cast<size_t>(i)], areaCanvas, operations,
                               mapping.strokes, abortRef);
        {
            ProgressRange r(&areaRange, 0.7, 0.8);
            ApplyPaperGrain(areaCanvas, paper, seed, abort, &r, grain);
        }
        {
            float const op =
                ClampUnit(static_cast<float>(GetIntParameter(overrides, ParamId::BEpr)) / 100.0f);
            ProgressRange r(&areaRange, 0.8, 0.9);
            BlendByWeightMap(areaCanvas, photo, tileRect, abort, &r,
                             ApplyAreaOverride(photoAmount, op) * kPhotoFactor, kPhotoBias);
        }
        ProgressRange r(&areaRange, 0.9, 1.0);
        FoldAreaLayers(R, *mask, canvas, areaCanvas, height, areaHeight, abort, &r);
    }
    operations.clear();

    UnpremultiplyAlpha(canvas);
}

template class PastelStrokeRenderer<unsigned char, unsigned char>;
template class PastelStrokeRenderer<unsigned short, unsigned char>;
