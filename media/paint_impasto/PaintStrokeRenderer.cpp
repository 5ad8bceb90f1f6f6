/*
 * Paints one oil paint tile from the lists the set-up left in the renderer. The whole image's dabs
 * and edge strokes go onto the canvas first, followed by a pull toward a blurred copy of the
 * photograph. Each drawn area then repeats these steps on a layer of its own, which is cut by the
 * area's mask and laid over the result. Colour and height are painted together and folded in with
 * the same mask. The lists are only read here, while canvases, operations and marks belong to the
 * call, so tiles can be drawn at the same time.
 */
#include "media/paint_impasto/PaintStrokeRenderer.h"

#include "imaging/blur/GaussianBlurImage.h"
#include "imaging/blur/GaussianBlurPlan.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/operations/Alpha.h"
#include "media/family/MediumFamily.h"
#include "media/family/MediumPipelineData.h"
#include "media/family/StrokeRenderShared.h"
#include "media/toolkit/blend/Blends.h"
#include "media/toolkit/blend/MaskCompositing.h"
#include "render/masks/MaskLayers.h"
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

// Limits an override to the range in which the area formulas below stay between 0 and 1, given a
// base value in that range.
float ClampUnit(float v)
{
    return std::clamp(v, -1.0f, 1.0f);
}

} // namespace

template <class T, class C> void DabCarpetStrokeRenderer<T, C>::UpdateDabExtent()
{
    dabExtent = DabListsExtent(backgroundDabs, areaDabs);
}

template <class T, class C>
std::shared_ptr<StrokeListReaches const>
DabCarpetStrokeRenderer<T, C>::EdgeStrokeReaches(CoordinateMapping<double> const& mapping) const
{
    // The area lists are gathered along with the whole image's because RenderTile asks for marks
    // on both kinds.
    return edgeStrokeReaches.Under(mapping, StrokeListReaches::Gather({&edgeStrokes}, {&areaEdgeStrokes}));
}

template <class T, class C>
void PaintStrokeRenderer<T, C>::RenderTile(RenderParameters<T> const& request,
                                           BrushScaleContext const& context, Image<T>& canvas,
                                           Image<T> const& source, Image<T> const& tile,
                                           PaintPipelineData<T> const& data, Image<unsigned short>& height,
                                           SingleChannelImage<T> const& /*paper*/,
                                           ProgressUpdateSink& sink) const
{
    if (!(canvas.width() > 2 && canvas.height() > 2))
        return;
    ParameterMap const& map = context.parameters;
    AbortTester const& abort = TesterOrNever(request.abortTester);
    AbortTester const& abortRef = abort;
    ProgressUpdateSink& progress = sink;

    // The areas as they are now: the set-up of a later block may change the list.
    MaskLayers const areas = data.maskLayers;
    IntRect const tileRect = tile.bounds();
    IntRect const work = canvas.bounds();
    float const s = context.brushSize;
    float const t = static_cast<float>(GetIntParameter(map, ParamId::PTth)) / 100.0f;

    // The photograph, slightly blurred, that the photorealism step pulls toward.
    float const photoSigma = static_cast<float>(context.blurFactor) * s * 0.2f;
    // The lambda ends the blur's progress range before the dabs open theirs at 0.1.
    std::unique_ptr<Image<T>> const photoImage = [&]
    {
        ProgressRange blurRange(progress, 0.0, 0.1);
        return BlurredPhoto(source, tileRect, photoSigma, abortRef, blurRange);
    }();
    Image<T> const& photo = *photoImage;

    // Analysis coordinates to render pixels.
    AnalysisToRenderMapping const mapping = MapAnalysisToRender(context, request.pixelScale);
    CoordinateMapping<double> const& strokeMapping = mapping.strokes;
    CoordinateMapping<float> const& dabMapping = mapping.dabs;

    // A dab is culled by its start point; one that starts outside the work rectangle can still
    // reach into the tile when the margin is shorter than the dab (short strokes, long dabs).
    IntRect const dabRect = DabCullRect(work, dabExtent, strokeMapping);
    // After the strokes the canvas is read over the tile alone and the height over the tile
    // and the ring its relief slopes read, each pixel from its own value (the blends, masks
    // and composites work pixel by pixel): the rest of the margin is neither printed nor drawn.
    IntRect const read = tileRect.Expanded(1).Intersection(work);
    // Limits the printing of dabs to the pixels read later; dabRect decides separately which dabs
    // are considered at all.
    DabPrintArea const dabArea{read, {}};

    TextureList const& textures = *this->textures;
    int const seed = context.randomSeed;
    // Refilled before each pass, since the operations are tied to the canvas, height, brush size
    // and texture group they were created with.
    std::vector<std::shared_ptr<ColorOperation<T>>> operations;
    std::shared_ptr<StrokeListReaches const> const reaches = this->EdgeStrokeReaches(strokeMapping);
    // Scratch space shared by all calls of reaching, so each result goes straight into
    // RasterizeStrokes before the next call.
    std::vector<char> marks;
    auto const reaching = [&](std::vector<StrokePath> const& strokes)
    { return reaches->MarkReaching(strokes, read, marks); };

    // Whole-image layers.
    {
        // A texture set needs at least two groups, 0 for dabs and 1 for edge strokes; at() throws
        // if one is absent.
        BrushTexture const& set = *textures.SetForIndex(GetIntParameter(map, ParamId::PTbp));
        // Dabs are printed at twice the brush size used for the edge strokes. With t = 0.5 the
        // three values after the size are 0.75, 0.8 and 0.25.
        CreatePaintOperations(canvas, height, operations, kOperationCount, seed, 2.0f * s, 0.5 + 0.5 * t,
                              0.6 + 0.4 * t, 0.5f * t, set.groups.at(0));
        ProgressRange dabRange(progress, 0.1, 0.5);
        StampDabs(backgroundDabs, canvas, height, dabRect, operations, dabMapping, abortRef, dabRange,
                  &dabArea);
        CreatePaintOperations(canvas, height, operations, kOperationCount, seed, s, 0.6 + 0.4 * t,
                              0.4 + 0.35 * t, 0.5f * t, set.groups.at(1));
        this->RasterizeStrokes(edgeStrokes, canvas, operations, strokeMapping, abortRef, &read,
                               reaching(edgeStrokes));
    }

    // Photorealism.
    {
        // A PTet of 100 gives a weight of 0.25 and 40 gives 0.1, so within 0 to 100 the paint
        // keeps the larger share.
        float const w =
            std::clamp(static_cast<float>(GetIntParameter(map, ParamId::PTet)) * 0.01f * 0.25f, 0.0f, 1.0f);
        ProgressRange r(progress, 0.6, 0.7);
        BlendByWeightMap(canvas, photo, tileRect, abort, r, w, kPhotoBias);
    }

    // Masked areas.
    int const n = areas.Count();
    bool const hostSelection = data.UsesHostSelection(0);
    // Areas are folded in by index, so where masks overlap a later area lies over an earlier one.
    for (int i = 0; i < n; ++i)
    {
        if (!AreaIsDrawn(areas, i, hostSelection))
            continue;
        // The copied area list can be longer than the lists sized at the last rebuild, so i is
        // checked against both before it is used.
        std::shared_ptr<SingleChannelImage<T>> const mask = data.GetMaskImage(i, request.maskPass);
        // Without a mask or lists (a set-up that did not get this far) the area has nothing to fold.
        if (!mask || static_cast<size_t>(i) >= areaDabs.size() ||
            static_cast<size_t>(i) >= areaEdgeStrokes.size())
            continue;
        // The areas split the last 30 % evenly: with two, the first reports 0.7 to 0.85 and the
        // second 0.85 to 1.
        ProgressRange areaRange(progress, 0.7 + 0.3 * i / n, 0.7 + 0.3 * (i + 1) / n);
        auto sub = [&](double lo, double hi) { return ProgressRange(areaRange, lo, hi); };

        ParameterMap const overrides = areas.Parameters(i) ? areas.Parameters(i)->values : ParameterMap();
        // The area needs its own transparent layer, because multiplying the shared canvas by the
        // mask would also remove the paint already there.
        Image<T> areaCanvas(canvas.organization, work);
        areaCanvas.Fill(T(0), work);
        Image<unsigned short> areaHeight(height.organization, height.bounds());
        areaHeight.Fill(static_cast<unsigned short>(0), height.bounds());

        float const os = overrides.value(ParamId::BEsi).toFloat() / 100.0f;
        // A BEsi of -30 gives 0.7 and 150 is capped at 2; below -100 the factor is 0 and the next
        // line falls back to the smallest brush.
        float const sizeFactor = os < -1.0f ? 0.0f : 1.0f + std::min(os, 1.0f);
        float const sa = std::max(context.smallestBrushSize, sizeFactor * s);
        float const ot = ClampUnit(static_cast<float>(GetIntParameter(overrides, ParamId::BEbt)) / 100.0f);
        // A positive override moves t toward 1 and a negative one toward 0. With t = 0.6, an
        // override of 50 gives 0.8 and -50 gives 0.3.
        float const ta = t + ot * (ot >= 0.0f ? 1.0f - t : t);
        BrushTexture const& set = *textures.SetForIndex(GetIntParameter(overrides, ParamId::BEbs));

        CreatePaintOperations(areaCanvas, areaHeight, operations, kOperationCount, seed, 2.0f * sa,
                              0.5 * ta + 0.5, 0.4 * ta + 0.6, 0.5f * ta, set.groups.at(0));
        ProgressRange dabRange = sub(0.1, 0.3);
        StampDabs(areaDabs[static_cast<size_t>(i)], areaCanvas, areaHeight, dabRect, operations, dabMapping,
                  abortRef, dabRange, &dabArea);
        CreatePaintOperations(areaCanvas, areaHeight, operations, kOperationCount, seed, sa, 0.4 * ta + 0.6,
                              0.35 * ta + 0.4, 0.5f * ta, set.groups.at(1));
        std::vector<StrokePath> const& strokes = areaEdgeStrokes[static_cast<size_t>(i)];
        this->RasterizeStrokes(strokes, areaCanvas, operations, strokeMapping, abortRef, &read,
                               reaching(strokes));

        float const p = static_cast<float>(GetIntParameter(map, ParamId::PTet)) / 100.0f;
        float const op = ClampUnit(static_cast<float>(GetIntParameter(overrides, ParamId::BEpr)) / 100.0f);
        // Moves PTet as ta moves t, then applies the same quarter weight as the whole image. PTet
        // 40 with BEpr 50 gives 0.7 x 0.25 = 0.175, and BEpr -100 turns the pull off.
        float const wa = (p + op * (op >= 0.0f ? 1.0f - p : p)) * 0.25f;
        ProgressRange photoRange = sub(0.7, 0.8);
        BlendByWeightMap(areaCanvas, photo, tileRect, abort, photoRange, wa, kPhotoBias);

        ProgressRange maskRange = sub(0.8, 0.9);
        // The mask comes after the photograph blend, so the finished area paint fades out at the
        // mask's edge, and before the composite, which relies on the reduced alpha.
        MultiplyByMask(areaCanvas, *mask, read, abort, maskRange);
        CompositeOver(read, areaCanvas, canvas);
        ProgressRange heightRange = sub(0.9, 1.0);
        // The height is cut by the same mask over the same rectangle, so relief and colour end at
        // the same edge.
        MultiplyByMaskScaled(areaHeight, *mask, read, abort, heightRange, 1.0f);
        CompositeOver<unsigned short>(read, areaHeight, height);
    }
    operations.clear();

    // This must stay last, because the painting and compositing above work on premultiplied colour
    // while the caller expects straight alpha.
    UnpremultiplyAlpha(canvas);
}

// The header declares these instances extern, so another pixel type needs a line both there and
// here.
template class DabCarpetStrokeRenderer<unsigned char, unsigned char>;
template class DabCarpetStrokeRenderer<unsigned short, unsigned char>;
template class PaintStrokeRenderer<unsigned char, unsigned char>;
template class PaintStrokeRenderer<unsigned short, unsigned char>;
