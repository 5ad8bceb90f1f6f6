#include "media/paint_impasto/ImpastoStrokeRenderer.h"

#include "imaging/blur/GaussianBlurImage.h"
#include "imaging/blur/GaussianBlurPlan.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/geometry/RandomGenerator.h"
#include "imaging/operations/Alpha.h"
#include "media/family/MediumFamily.h"
#include "media/family/MediumPipelineData.h"
#include "media/family/StrokeRenderShared.h"
#include "media/paint_impasto/ImpastoOperation.h"
#include "media/toolkit/blend/Blends.h"
#include "media/toolkit/blend/MaskCompositing.h"
#include "render/masks/MaskLayers.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/RenderParameters.h"
#include "strokes/dabs/DabStamping.h"
#include "strokes/raster/PaintOperation.h"
#include "strokes/render/StrokeColor.h"
#include "strokes/scale/BrushScaleContext.h"
#include "strokes/textures/BrushTextures.h"
#include "strokes/textures/PaintOperationSets.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

namespace
{

constexpr int kOperationCount = 20;
constexpr double kPhotoBias = 0.2;
constexpr int kFull16 = 32768;

/// The texture rectangle of a brush of the given size; refuses sizes whose textures could not be
/// allocated, and makes empty textures of sizes that are not a number or negative.
IntRect TextureRect(float size)
{
    float const side = std::ceil(size);
    if (side > static_cast<float>(1 << 20))
        throw std::bad_alloc();
    int const c = side >= 0.0f ? static_cast<int>(side) : 0;
    return IntRect(0, 0, c, c);
}

/// The operation painting with a texture made once for every task (SharedBrushTextures).
template <class Operation>
std::shared_ptr<Operation> WithTexture(std::shared_ptr<Operation> operation,
                                       std::shared_ptr<Image<unsigned short>> const& texture)
{
    operation->texture = texture;
    operation->texel = Pixel<unsigned short>(texture->organization);
    return operation;
}

/// Height scale of operation i of count: h0 to h1 in even steps.
uint16_t HeightLevel(double h0, double h1, int i, int count)
{
    double const t = std::clamp(static_cast<double>(i + 1) / count, 0.0, 1.0);
    double const f = std::clamp(h0 + (h1 - h0) * t, 0.0, 1.0);
    return static_cast<uint16_t>(std::trunc(f * kFull16));
}

void RequireGroup(std::vector<std::shared_ptr<Image<unsigned char>>> const& group)
{
    if (group.empty())
        throw std::invalid_argument("impasto operations: no brush texture in the group");
    for (auto const& t : group)
        if (!t)
            throw std::invalid_argument("impasto operations: a brush texture is missing");
}

template <class T> bool AreaIsDrawn(MaskLayers const& areas, int i, bool hostSelection)
{
    auto const& strokes = areas.Strokes(i);
    bool const painted = strokes && !strokes->strokes.empty();
    return painted || (i == 0 && hostSelection);
}

} // namespace

template <class T>
void CreateDabOperations(Image<T>& target, Image<unsigned short>& height,
                         std::vector<std::shared_ptr<ColorOperation<T>>>& operations, int count, float size,
                         double h0, double h1, double opacity, int seed,
                         std::vector<std::shared_ptr<Image<unsigned char>>> const& group)
{
    IntRect const rect = TextureRect(size);
    operations.clear();
    RandomGenerator random(seed);
    if (count <= 0)
        return;
    RequireGroup(group);
    std::vector<BrushTextureRecipe> recipes;
    for (int i = 0; i < count; ++i)
    {
        double const r = random.NextDouble(0.0, 0.3);
        recipes.push_back(BrushTextureRecipe{group[static_cast<size_t>(i) % group.size()], rect.Width(), 0,
                                             HeightLevel(h0, h1, i, count), opacity, 0.5 * r});
    }
    for (auto const& texture : SharedBrushTextures(recipes))
        operations.push_back(WithTexture(std::make_shared<PaintOperation<T>>(target, height), texture));
}

template <class T>
void CreateImpastoOperations(Image<T>& target, Image<unsigned short>& height,
                             std::vector<std::shared_ptr<ColorOperation<T>>>& operations, int count,
                             float size, double h0, double h1, double opacity, double toneWeight, int seed,
                             std::vector<std::shared_ptr<Image<unsigned char>>> const& group)
{
    IntRect const rect = TextureRect(size);
    operations.clear();
    RandomGenerator random(seed);
    if (count <= 0)
        return;
    RequireGroup(group);
    std::vector<BrushTextureRecipe> recipes;
    for (int i = 0; i < count; ++i)
    {
        double const r = random.NextDouble(0.5, 1.0);
        recipes.push_back(BrushTextureRecipe{group[static_cast<size_t>(i) % group.size()], rect.Width(), 0,
                                             HeightLevel(h0, h1, i, count),
                                             0.75 * opacity + 0.25 * opacity * r, toneWeight});
    }
    for (auto const& texture : SharedBrushTextures(recipes))
        operations.push_back(WithTexture(std::make_shared<ImpastoOperation<T>>(target, height), texture));
}

template <class T>
void RasterizeImpastoStrokes(std::vector<StrokePath> const& strokes, Image<T>& target,
                             std::vector<std::shared_ptr<ColorOperation<T>>> const& operations,
                             CoordinateMapping<double> const& mapping, AbortTester const& abort, float size,
                             ProgressUpdateSink* progress)
{
    if (strokes.empty())
        return;
    if (operations.empty())
        throw std::invalid_argument("RasterizeImpastoStrokes: no operation to paint with");
    std::vector<ImpastoOperation<T>*> impasto;
    for (auto const& op : operations)
    {
        auto* const o = dynamic_cast<ImpastoOperation<T>*>(op.get());
        if (!o)
            throw std::invalid_argument("RasterizeImpastoStrokes: the operations must be impasto operations");
        impasto.push_back(o);
    }
    IntRect const bounds = target.bounds();
    if (bounds.IsEmpty())
        return;
    float const grow = std::ceil(2.0f * size);
    int const g = grow >= 0.0f ? static_cast<int>(std::min(grow, 1.0e6f)) : 0;
    IntRect const test = bounds.Expanded(g);
    StrokeRasterizer rasterizer(bounds);
    Pixel<T> pickUp(target.organization);
    size_t const n = strokes.size();
    for (size_t k = 0; k < n; ++k)
    {
        StrokePath const& stroke = strokes[k];
        if (stroke.points.empty())
            continue;
        Vector2<double> const X = mapping.Map(stroke.points.front());
        if (!(X.x >= test.x0 && X.x < test.x1 && X.y >= test.y0 && X.y < test.y1))
            continue;
        if (k % 50 == 0)
        {
            if (progress)
                progress->SetProgress(static_cast<double>(k) / static_cast<double>(n));
            abort.ThrowIfAborted();
        }
        Vector2<int> const at = bounds.NearestInside(
            Vector2<int>(static_cast<int>(std::floor(X.x + 0.5)), static_cast<int>(std::floor(X.y + 0.5))));
        ImpastoOperation<T>& op = *impasto[k % impasto.size()];
        op.SetColor(StrokeColor<T>::From(stroke.color));
        T const* p = target.PixelAddress(at);
        for (int c = 0; c < target.organization.totalChannels; ++c)
            pickUp[c] = p[c];
        op.SetPaintColor(pickUp);
        StrokeRenderer<T, unsigned char>::RasterizeStroke(rasterizer, stroke, op, true, mapping);
    }
}

template <class T, class C> float ImpastoStrokeRenderer<T, C>::DabExtent() const
{
    return DabListsExtent(backgroundDabs, areaDabs);
}

template <class T, class C>
void ImpastoStrokeRenderer<T, C>::RenderTile(
    RenderParameters<T> const& request, BrushScaleContext const& context, Image<T>& canvas,
    Image<T> const& source, Image<T> const& tile, ImpastoPipelineData<T> const& data,
    Image<unsigned short>& height, SingleChannelImage<T> const& /*paper*/, ProgressUpdateSink* sink) const
{
    // The areas as they are now: the set-up of a later block may change the list.
    MaskLayers const areas = data.maskLayers;
    if (!(canvas.width() > 2 && canvas.height() > 2) || !this->textures)
        return;
    ParameterMap const& map = context.parameters;
    auto* const abort = const_cast<AbortTester*>(request.abortTester);
    DummyAbortTester neverAborted;
    AbortTester& abortRef = abort ? *abort : neverAborted;
    NullProgressSink silent;
    ProgressUpdateSink* const progress = sink ? sink : &silent;

    IntRect const tileRect = tile.bounds();
    IntRect const work = canvas.bounds();
    float const s = context.brushSize;
    float const c = static_cast<float>(GetIntParameter(map, ParamId::PTco)) / 100.0f;
    float const v = static_cast<float>(GetIntParameter(map, ParamId::COcv)) / 100.0f;
    float const e = static_cast<float>(GetIntParameter(map, ParamId::PTet)) / 100.0f;

    // The photograph, blurred, that the photorealism step pulls toward.
    float const photoSigma = static_cast<float>(context.blurFactor) * s * 0.3f;
    std::unique_ptr<Image<T>> const photoImage = [&]
    {
        ProgressRange blurRange(progress, 0.0, 0.1);
        return BlurredPhoto(source, tileRect, photoSigma, abortRef, &blurRange);
    }();
    Image<T> const& photo = *photoImage;

    // Analysis coordinates to render pixels.
    AnalysisToRenderMapping const mapping = MapAnalysisToRender(context, request.pixelScale);
    CoordinateMapping<double> const& strokeMapping = mapping.strokes;
    CoordinateMapping<float> const& dabMapping = mapping.dabs;

    // A dab is culled by its start point; one starting outside the canvas can still reach into
    // the tile when the margin is shorter than the dab.
    IntRect const dabRect = DabCullRect(work, DabExtent(), strokeMapping);

    TextureList const& textures = *this->textures;
    int const seed = context.randomSeed;
    std::vector<std::shared_ptr<ColorOperation<T>>> operations;

    auto drawLayers = [&](Image<T>& target, Image<unsigned short>& heights, BrushTexture const& set,
                          float size, float coverage, float variation, std::vector<BrushDab> const& dabs,
                          std::vector<StrokePath> const& flow, std::vector<StrokePath> const& edges,
                          ProgressUpdateSink* range, double const(&split)[4])
    {
        CreateDabOperations(target, heights, operations, kOperationCount, 2.0f * size, 0.25,
                            0.25 + 0.25 * coverage, 1.0, seed, set.groups.at(0));
        {
            ProgressRange r(range, split[0], split[1]);
            StampDabs(dabs, target, heights, dabRect, operations, dabMapping, abortRef, &r);
        }
        CreateImpastoOperations(target, heights, operations, kOperationCount, 2.0f * size, 0.25,
                                0.25 + 0.5 * coverage, 0.5 + 0.5 * coverage, 0.5 + 0.5 * variation, seed,
                                set.groups.at(1));
        {
            ProgressRange r(range, split[1], split[2]);
            RasterizeImpastoStrokes(flow, target, operations, strokeMapping, abortRef, s, &r);
        }
        CreateImpastoOperations(target, heights, operations, kOperationCount, 2.0f * size, 0.25,
                                0.25 + 0.5 * coverage, 0.5 + 0.4 * coverage, 0.5 + 0.5 * variation, seed,
                                set.groups.at(2));
        {
            ProgressRange r(range, split[2], split[3]);
            RasterizeImpastoStrokes(edges, target, operations, strokeMapping, abortRef, s, &r);
        }
    };

    // Whole-image layers.
    {
        ProgressRange range(progress, 0.1, 0.6);
        double const split[4] = {0.0, 0.5, 0.8, 1.0};
        drawLayers(canvas, height, *textures.SetForIndex(GetIntParameter(map, ParamId::PTbp)), s, c, v,
                   backgroundDabs, flowStrokes, edgeStrokes, &range, split);
    }

    // Photorealism.
    {
        ProgressRange r(progress, 0.6, 0.7);
        BlendByWeightMap(canvas, photo, tileRect, abort, &r, std::min(1.0f, 0.35f * e * e), kPhotoBias);
    }

    // Masked areas.
    int const n = areas.Count();
    bool const hostSelection = data.UsesHostSelection(0);
    for (int i = 0; i < n; ++i)
    {
        if (!AreaIsDrawn<T>(areas, i, hostSelection))
            continue;
        std::shared_ptr<SingleChannelImage<T>> const mask = data.GetMaskImage(i, request.maskPass);
        // Without a mask or lists (a set-up that did not get this far) the area has nothing to fold.
        size_t const at = static_cast<size_t>(i);
        if (!mask || at >= areaDabs.size() || at >= areaFlowStrokes.size() || at >= areaEdgeStrokes.size())
            continue;
        IntRect const R = MaskBoundingRect(*mask).Intersection(work);
        if (R.IsEmpty())
            continue;
        double const lo = 0.7 + 0.3 * static_cast<double>(static_cast<float>(i) / n);
        double const hi = 0.7 + 0.3 * static_cast<double>(static_cast<float>(i + 1) / n);
        ProgressRange areaRange(progress, lo, hi);

        ParameterMap const overrides = areas.Parameters(i) ? areas.Parameters(i)->values : ParameterMap();
        Image<T> areaCanvas(canvas.organization, work);
        areaCanvas.Fill(T(0), work);
        Image<unsigned short> areaHeight(height.organization, height.bounds());
        areaHeight.Fill(static_cast<unsigned short>(0), height.bounds());

        auto overrideOf = [&](int id) { return static_cast<float>(GetIntParameter(overrides, id)) / 100.0f; };
        float const os = overrides.value(ParamId::BEsi).toFloat() / 100.0f;
        float const f = os < -1.0f ? 0.0f : 1.0f + std::min(1.0f, os);
        float const sa = std::max(context.smallestBrushSize, s * f);
        float const ca2 = ApplyAreaOverride(c, overrideOf(ParamId::BEco));
        float const va = ApplyAreaOverride(v, overrideOf(ParamId::BEcv));
        double const split[4] = {0.1, 0.3, 0.6, 0.7};
        drawLayers(areaCanvas, areaHeight, *textures.SetForIndex(GetIntParameter(overrides, ParamId::BEbs)),
                   sa, ca2, va, areaDabs[at], areaFlowStrokes[at], areaEdgeStrokes[at], &areaRange, split);

        float const p = ApplyAreaOverride(e, std::clamp(overrideOf(ParamId::BEpr), -1.0f, 1.0f));
        {
            ProgressRange r(&areaRange, 0.7, 0.8);
            BlendByWeightMap(areaCanvas, photo, tileRect, abort, &r, 0.35f * p * p, kPhotoBias);
        }
        {
            ProgressRange r(&areaRange, 0.8, 0.9);
            MultiplyByMask(areaCanvas, *mask, R, abort, &r);
        }
        CompositeOver(R, areaCanvas, canvas);
        {
            ProgressRange r(&areaRange, 0.9, 1.0);
            MultiplyByMaskScaled(areaHeight, *mask, R, abort, &r, 1.0f);
        }
        CompositeOver<unsigned short>(R, areaHeight, height);
    }
    operations.clear();

    UnpremultiplyAlpha(canvas);
}

template class ImpastoStrokeRenderer<unsigned char, unsigned char>;
template class ImpastoStrokeRenderer<unsigned short, unsigned char>;

#define BRUSHFOLD_IMPASTO_OPERATIONS(T)                                                                      \
    template void CreateDabOperations<T>(                                                                    \
        Image<T>&, Image<unsigned short>&, std::vector<std::shared_ptr<ColorOperation<T>>>&, int, float,     \
        double, double, double, int, std::vector<std::shared_ptr<Image<unsigned char>>> const&);             \
    template void CreateImpastoOperations<T>(                                                                \
        Image<T>&, Image<unsigned short>&, std::vector<std::shared_ptr<ColorOperation<T>>>&, int, float,     \
        double, double, double, double, int, std::vector<std::shared_ptr<Image<unsigned char>>> const&);     \
    template void RasterizeImpastoStrokes<T>(                                                                \
        std::vector<StrokePath> const&, Image<T>&, std::vector<std::shared_ptr<ColorOperation<T>>> const&,   \
        CoordinateMapping<double> const&, AbortTester const&, float, ProgressUpdateSink*);
BRUSHFOLD_IMPASTO_OPERATIONS(unsigned char)
BRUSHFOLD_IMPASTO_OPERATIONS(unsigned short)
