/*
 * Draws one tile of a grey pencil layer from stroke and dab lists prepared beforehand. RenderTile
 * first blurs the photograph's grey into a tone map, then lays tone strokes, hatch dabs and edge
 * strokes with no regard to that tone, and afterwards turns the tone into the layer's alpha.
 * Masked areas repeat the sequence on a tile of their own, which is blended in through the mask,
 * and paper grain comes last. The passes share one list of operations that is refilled before each
 * of them, so the order of filling and drawing matters.
 */
#include "media/pencils/PencilSketchStrokeRenderer.h"

#include "imaging/blur/GaussianBlurImage.h"
#include "imaging/blur/GaussianBlurPlan.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/operations/Alpha.h"
#include "media/family/MediumPipelineData.h"
#include "media/family/StrokeRenderShared.h"
#include "media/pen_ink_watercolour/InkGrey.h"
#include "media/pencils/PencilSketchOperation.h"
#include "media/pencils/SketchValues.h"
#include "media/toolkit/analysis/Luminance.h"
#include "media/toolkit/blend/Blends.h"
#include "media/toolkit/blend/MaskCompositing.h"
#include "media/toolkit/finishing/ColorAndTone.h"
#include "render/masks/MaskLayers.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/RenderParameters.h"
#include "strokes/render/StrokeColor.h"
#include "strokes/scale/BrushScaleContext.h"
#include "strokes/textures/BrushTextures.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace
{

// Dab k draws with operation k mod 20, so dab 23 takes operation 3. Each operation has its own
// opacity factor, which varies the marks along a list.
constexpr int kOperationCount = 20;

} // namespace

// Drawing needs colour multiplied by alpha, the form in which the operations deposit.
// ShadeByToneMap leaves a layer straight, so this layout holds only up to that step.
PixelOrganization PencilLayerLayout()
{
    return PixelOrganization(ColorSpace::Gray, 1, /*hasAlpha=*/true, /*straightAlpha=*/false,
                             /*alphaLast=*/true);
}

// RenderTile widens its dab culling rectangles by this extent. It has to be refreshed after
// hatchDabs or areaDabs change; a stale, smaller extent would drop dabs centred outside a tile
// whose marks reach into it.
template <class T, class C> void PencilSketchStrokeRenderer<T, C>::UpdateDabExtent()
{
    dabExtent = DabListsExtent(hatchDabs, areaDabs);
}

// Turns each dab into a textured quad of two triangles. The clip tests the dab's centre alone, so
// callers pass a rectangle already widened by the dabs' extent; the rasteriser itself is bound to
// the target.
template <class T, class C>
void PencilSketchStrokeRenderer<T, C>::RasterizeHatchDabs(
    std::vector<BrushDab> const& dabs, Image<T>& target, IntRect const& clip,
    std::vector<std::shared_ptr<ColorOperation<T>>> const& operations,
    CoordinateMapping<float> const& mapping, AbortTester const& abortTester, ProgressUpdateSink& sink)
{
    StrokeRasterizer rasterizer(target.bounds());
    if (dabs.empty())
        return;
    // An empty list would make k % m below a division by zero.
    if (operations.empty())
        throw std::invalid_argument("RasterizeHatchDabs: no operation to draw with");
    for (auto const& op : operations)
        if (!op || !op->texture)
            throw std::invalid_argument("RasterizeHatchDabs: an operation is missing");

    size_t const m = operations.size();
    size_t const N = dabs.size();
    // Scratch shared by all dabs, as is the colour set on an operation, so the walk's body relies
    // on dabs being handled one after another.
    Vector2<int> corners[4];
    Vector2<int> uv[4];
    auto const rounded = [](float v)
    {
        // Halves round upwards: 2.5 gives 3 and -2.5 gives -2.
        float const r = std::floor(v + 0.5f);
        // Far corners are held well inside int; the rasteriser refuses them anyway.
        return static_cast<int>(std::clamp(r, -2.0e9f, 2.0e9f));
    };
    WalkItems(
        N, abortTester, sink,
        [&](size_t k)
        {
            BrushDab const& dab = dabs[k];
            Vector2<float> const q = mapping.Map(dab.position);
            // The width takes the mean of the two scales while the reach is scaled per axis: size
            // 10 under scales 2 and 4 becomes 30.
            float const w = dab.size * (mapping.scale.x + mapping.scale.y) * 0.5f;
            Vector2<float> const a(dab.reach.x * mapping.scale.x, dab.reach.y * mapping.scale.y);
            // Half-open test, written negated so that a NaN position is rejected too.
            if (!(q.x >= static_cast<float>(clip.x0) && q.x < static_cast<float>(clip.x1) &&
                  q.y >= static_cast<float>(clip.y0) && q.y < static_cast<float>(clip.y1)))
                return false;
            // k counts culled dabs as well, so a dab keeps its operation whichever tile draws it,
            // and marks crossing a tile border match.
            ColorOperation<T>& op = *operations[k % m];
            op.SetColor(StrokeColor<T>::From(dab.color));

            float const length = std::sqrt(a.x * a.x + a.y * a.y);
            // A dab without reach has no direction; the x axis stands in and avoids dividing by
            // zero. L is then h, which gives a w x w square centred on the dab.
            Vector2<float> const u =
                length < 1e-10f ? Vector2<float>(1.0f, 0.0f) : Vector2<float>(a.x / length, a.y / length);
            float const h = w * 0.5f;
            // The quad starts h behind the centre and ends L ahead. For centre (100, 50), w = 10
            // and reach (20, 0), h is 5 and L is 20, so it spans x 95 to 120 and y 45 to 55.
            float const L = std::max(h, length);
            Vector2<float> const n(-u.y, u.x);
            IntRect const stamp = op.texture->bounds();
            int const W1 = stamp.Width() - 1;
            int const H1 = stamp.Height() - 1;
            corners[0] = Vector2<int>(rounded(q.x - h * u.x + h * n.x), rounded(q.y - h * u.y + h * n.y));
            corners[1] = Vector2<int>(rounded(q.x - h * u.x - h * n.x), rounded(q.y - h * u.y - h * n.y));
            corners[2] = Vector2<int>(rounded(q.x + L * u.x + h * n.x), rounded(q.y + L * u.y + h * n.y));
            corners[3] = Vector2<int>(rounded(q.x + L * u.x - h * n.x), rounded(q.y + L * u.y - h * n.y));
            uv[0] = Vector2<int>(0, H1);
            uv[1] = Vector2<int>(0, 0);
            uv[2] = Vector2<int>(W1, H1);
            uv[3] = Vector2<int>(W1, 0);
            // The triangles 0-1-2 and 1-2-3 share the edge 1-2 but wind in opposite directions,
            // hence the reversed call for the second.
            rasterizer.RasterizeTriangle(op, 3, corners, uv);
            rasterizer.RasterizeTriangleReversed(op, 3, corners + 1, uv + 1);
            return true;
        });
}

// Draws over what the layer already holds, without clearing it, and expects colour multiplied by
// alpha; the layer is left straight. Progress is split into tone to 0.1, whole-image passes to
// 0.6, shading to 0.7, areas to 0.9 and grain to 1.
template <class T, class C>
void PencilSketchStrokeRenderer<T, C>::RenderTile(RenderParameters<T> const& request,
                                                  BrushScaleContext const& context, Image<T>& layer,
                                                  Image<T> const& source, Image<T> const& tile,
                                                  PencilSketchPipelineData<T> const& data,
                                                  SingleChannelImage<T> const& paper,
                                                  ProgressUpdateSink& sink) const
{
    // The areas as they are now: the set-up of a later block may change the list.
    MaskLayers const areas = data.maskLayers;
    if (layer.width() < 3 || layer.height() < 3)
        return;
    if (!this->textures)
        throw std::invalid_argument("PencilSketchStrokeRenderer: no brush textures");
    ParameterMap const& map = context.parameters;
    AbortTester const& abort = TesterOrNever(request.abortTester);
    AbortTester const& abortRef = abort;
    ProgressUpdateSink& progress = sink;

    IntRect const tileRect = tile.bounds();
    IntRect const work = layer.bounds();
    float const s = context.brushSize;
    int const seed = context.randomSeed;
    float const t = static_cast<float>(GetIntParameter(map, ParamId::PTth)) * 0.01f;
    float const p = static_cast<float>(GetIntParameter(map, ParamId::PTet)) * 0.01f;

    // The photograph's grey and its tone over the tile.
    float const sigma = SketchToneSigma(s, GetIntParameter(map, ParamId::PTet));
    PixelOrganization const greyLayout = GreyImageLayout(source.organization.hasAlpha);
    // The blur reads neighbours beyond the tile, so the grey is formed over the tile plus the
    // blur's margin, as far as the source reaches.
    IntRect const greyRect = tileRect.Expanded(GaussianBlurMargin(sigma)).Intersection(source.bounds());
    Image<T> grey(greyLayout, greyRect);
    grey.Fill(T(0), greyRect);
    SingleChannelImage<unsigned short> tone(tileRect);
    {
        ProgressRange toneRange(progress, 0.0, 0.1);
        {
            ProgressRange r(toneRange, 0.0, 0.1);
            FillGreyImage(source, grey, map, abort, r);
        }
        AdjustGreyToneCurves(grey, static_cast<double>(GetIntParameter(map, ParamId::COcb)) * 0.01,
                             static_cast<double>(GetIntParameter(map, ParamId::CObb)) * 0.01);
        ProgressRange r(toneRange, 0.2, 1.0);
        if (grey.organization.hasAlpha)
        {
            // Blurring multiplied values keeps the colour of transparent pixels from bleeding into
            // their opaque neighbours.
            PremultiplyAlpha(grey);
            GaussianBlurImage(grey, tileRect, 1, abortRef, r, sigma, sigma, 0.0, 1.0);
            UnpremultiplyAlpha(grey);
        }
        else
        {
            GaussianBlurImage(grey, tileRect, 1, abortRef, r, sigma, sigma, 0.0, 1.0);
        }
        MakeLuminanceMap(grey, tone, abort);
    }

    AnalysisToRenderMapping const mapping = MapAnalysisToRender(context, request.pixelScale);
    TextureList const& textures = *this->textures;
    std::vector<std::shared_ptr<ColorOperation<T>>> operations;
    double const td = static_cast<double>(t);
    std::shared_ptr<StrokeListReaches const> const reaches = strokeReaches.Under(
        mapping.strokes,
        StrokeListReaches::Gather({&edgeStrokes, &darkToneStrokes, &edgeToneStrokes}, {&areaToneStrokes}));
    std::vector<char> marks;
    // Draws with whatever `operations` holds at the time of the call, so the list must just have
    // been filled for the same target.
    auto const drawStrokes = [&](std::vector<StrokePath> const& strokes, Image<T>& target)
    {
        this->RasterizeStrokes(strokes, target, operations, mapping.strokes, abortRef, nullptr,
                               reaches->MarkReaching(strokes, target.bounds(), marks));
    };

    // Whole-image layers.
    {
        ProgressRange layers(progress, 0.1, 0.6);
        BrushTexture const& set = *textures.SetForIndex(GetIntParameter(map, ParamId::PTbp));
        // Opacity runs from 0.5 at t = 0 to 0.8 at t = 1; t = 0.5 gives 0.65. This pass uses twice
        // the brush size of the later ones.
        CreatePencilSketchOperations(layer, operations, kOperationCount, seed, set.groups.at(0), 2.0f * s,
                                     td * 0.30000000000000004 + 0.5);
        drawStrokes(edgeToneStrokes, layer);
        CreatePencilSketchOperations(layer, operations, kOperationCount, seed, set.groups.at(0), s,
                                     td * 0.4 + 0.5);
        drawStrokes(darkToneStrokes, layer);
        CreatePencilSketchOperations(layer, operations, kOperationCount, seed, set.groups.at(0), s,
                                     td * 0.5 + 0.4);
        ProgressRange dabRange(layers, 0.4, 0.7);
        RasterizeHatchDabs(hatchDabs, layer, DabCullRect(work, dabExtent, mapping.dabs), operations,
                           mapping.dabs, abortRef, dabRange);
        // Edge strokes take the set's second texture group; the three passes before used the
        // first. A set without it makes at() throw.
        CreatePencilSketchOperations(layer, operations, kOperationCount, seed, set.groups.at(1), s,
                                     td * 0.5 + 0.4);
        drawStrokes(edgeStrokes, layer);
    }

    // The photograph's tone becomes the layer's alpha; the layer is straight from here on.
    {
        ProgressRange r(progress, 0.6, 0.7);
        ShadeByToneMap(layer, tone, grey, abort, r, static_cast<double>(p));
    }

    // Masked areas.
    int const n = areas.Count();
    bool const hostSelection = data.UsesHostSelection(0);
    for (int i = 0; i < n; ++i)
    {
        auto const& strokes = areas.Strokes(i);
        bool const painted = strokes && !strokes->strokes.empty();
        // Area 0 counts even without painted strokes when the host's selection supplies its mask.
        if (!painted && !(i == 0 && hostSelection))
            continue;
        std::shared_ptr<SingleChannelImage<T>> const mask = data.GetMaskImage(i, request.maskPass);
        // Without a mask or lists (a set-up that did not get this far) the area has nothing to fold.
        if (!mask || static_cast<size_t>(i) >= areaDabs.size() ||
            static_cast<size_t>(i) >= areaToneStrokes.size())
            continue;
        IntRect const R = MaskBoundingRect(*mask).Intersection(work);
        if (R.IsEmpty())
            continue;
        // The areas share 0.7 to 0.9 evenly: with n = 2, area 0 covers 0.7 to 0.8 and area 1
        // covers 0.8 to 0.9.
        float const lo = 0.7f + 0.2f * static_cast<float>(i) / static_cast<float>(n);
        float const hi = 0.7f + 0.2f * static_cast<float>(i + 1) / static_cast<float>(n);
        ProgressRange areaRange(progress, lo, hi);

        ParameterMap const overrides = areas.Parameters(i) ? areas.Parameters(i)->values : ParameterMap();
        Image<T> areaTile(PencilLayerLayout(), R);
        areaTile.Fill(T(0), R);
        float const os = std::clamp(overrides.value(ParamId::BEsi).toFloat() / 100.0f, -1.0f, 1.0f);
        // A relative size change with a floor: for s = 8, a BEsi of 50 gives 12, while -100 gives
        // 0 and falls back to the smallest brush size.
        float const as = std::max(context.smallestBrushSize, (1.0f + os) * s);
        double const ta = static_cast<double>(SketchOverride(t, overrides.value(ParamId::BEbt).toFloat()));
        // Without its own BEbs an area uses set 0, not the set PTbp chose for the whole image.
        int const setIndex =
            overrides.contains(ParamId::BEbs) ? GetIntParameter(overrides, ParamId::BEbs) : 0;
        float const pa = SketchOverride(p, overrides.value(ParamId::BEpr).toFloat());
        BrushTexture const& set = *textures.SetForIndex(setIndex);

        // The operations point at their target, so they are made anew for areaTile. The area has
        // its own tone strokes and dabs but reuses the whole image's dark tone and edge strokes.
        CreatePencilSketchOperations(areaTile, operations, kOperationCount, seed, set.groups.at(0), as,
                                     ta * 0.30000000000000004 + 0.5);
        drawStrokes(areaToneStrokes[static_cast<size_t>(i)], areaTile);
        CreatePencilSketchOperations(areaTile, operations, kOperationCount, seed, set.groups.at(0), as,
                                     ta * 0.4 + 0.5);
        drawStrokes(darkToneStrokes, areaTile);
        // Hatching is denser here than in the whole-image pass: at ta = 0.5 the opacity is 0.9
        // rather than 0.65.
        CreatePencilSketchOperations(areaTile, operations, kOperationCount, seed, set.groups.at(0), as,
                                     ta * 0.19999999999999996 + 0.8);
        {
            ProgressRange dabRange(areaRange, 0.4, 0.7);
            RasterizeHatchDabs(areaDabs[static_cast<size_t>(i)], areaTile,
                               DabCullRect(R, dabExtent, mapping.dabs), operations, mapping.dabs, abortRef,
                               dabRange);
        }
        CreatePencilSketchOperations(areaTile, operations, kOperationCount, seed, set.groups.at(1), as,
                                     ta * 0.5 + 0.4);
        drawStrokes(edgeStrokes, areaTile);
        {
            ProgressRange r(areaRange, 0.9, 1.0);
            ShadeByToneMap(areaTile, tone, grey, abort, r, static_cast<double>(pa));
        }
        // Both tiles have been shaded and are straight by now. Areas fold in by index, so where
        // masks overlap a later area goes over the earlier result.
        BlendByMask(R, layer, areaTile, *mask);
    }
    // After an area the operations still point at its areaTile, which ended with the loop's pass.
    operations.clear();

    // Paper grain.
    {
        // CVpa = 60 gives 0.3; a disabled canvas gives 0. Grain follows the areas so that it
        // covers them as well.
        float const strength =
            0.5f *
            (context.canvasEnabled ? static_cast<float>(GetIntParameter(map, ParamId::CVpa)) * 0.01f : 0.0f);
        ProgressRange r(progress, 0.9, 1.0);
        ApplyPaperGrain(layer, paper, seed, abort, r, strength);
    }
}

// The member templates are defined in this source file, so a further pair of types needs its own
// instantiation here to link.
template class PencilSketchStrokeRenderer<unsigned char, unsigned char>;
template class PencilSketchStrokeRenderer<unsigned short, unsigned char>;
