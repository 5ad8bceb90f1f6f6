/*
 * Builds pencil-textured operations from a seed and draws one tile of the colour pencil with them.
 * RenderTile blurs the photograph once, draws the hatch and edge lists, pulls them toward that
 * photograph, repeats this on a separate image for each drawn masked area and blends it in, then
 * adds the paper grain. The operations belong to one target, so they are rebuilt before each list
 * is rasterised. hatchExtent has to be up to date by then, because the culling rectangle is
 * derived from it.
 */
#include "media/pencils/ColorPencilStrokeRenderer.h"

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/geometry/RandomGenerator.h"
#include "imaging/operations/Alpha.h"
#include "media/family/MediumFamily.h"
#include "media/family/MediumPipelineData.h"
#include "media/family/StrokeRenderShared.h"
#include "media/pencils/HatchStrokes.h"
#include "media/pencils/PencilOperation.h"
#include "media/toolkit/blend/Blends.h"
#include "media/toolkit/blend/MaskCompositing.h"
#include "render/masks/MaskLayers.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/RenderParameters.h"
#include "strokes/dabs/DabStamping.h"
#include "strokes/render/StrokeColor.h"
#include "strokes/scale/BrushScaleContext.h"
#include "strokes/textures/BrushTextures.h"
#include "strokes/textures/PaintOperationSets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace
{

constexpr int kOperationCount = 20;
constexpr float kGrain = 1.0f;
// Also handed to DabCullRect as a margin, so the culling and the drawing have to use the same
// value.
constexpr float kMinimumDrawnWidth = 1.5f;

// Keeps an area override within [-1, 1], so that the size factor 1 + override stays between 0 and
// 2.
float ClampUnit(float v)
{
    return std::clamp(v, -1.0f, 1.0f);
}

// Parameters are whole hundredths: 35 gives 0.35. Nothing is clamped here; callers that need a
// range limit it themselves.
float Percent(ParameterMap const& map, int id)
{
    return static_cast<float>(GetIntParameter(map, id)) / 100.0f;
}

} // namespace

template <class T, class C> void ColorPencilStrokeRenderer<T, C>::UpdateHatchExtent()
{
    hatchExtent = DabListsExtent(hatchStrokes, areaHatchStrokes);
}

template <class T, class C>
void ColorPencilStrokeRenderer<T, C>::PlaceHatchStrokes(
    std::vector<BrushDab>& out, RenderParameters<T> const& request, Image<unsigned char> const& color,
    SingleChannelImage<float> const& edgeStrength, SingleChannelImage<unsigned short> const& luminance,
    int angleDegrees, float size, float minimumWidth, double lengthFactor, float coverage, float curvature,
    float colorVariation, int seed, ProgressUpdateSink& progress)
{
    ::PlaceHatchStrokes(out, TesterOrNever(request.abortTester), color, edgeStrength, luminance, angleDegrees,
                        size, minimumWidth, lengthFactor, coverage, curvature, colorVariation, seed,
                        progress);
}

// The leading :: is essential: without it the name would find this member again and the call would
// recurse without end.
template <class T, class C>
void ColorPencilStrokeRenderer<T, C>::JitterHatchColor(Pixel<unsigned char>& color, float amount)
{
    ::JitterHatchColor(color, amount);
}

// Collects all recipes first and converts them in one call, so equal requests can share textures;
// each operation then gets the texture at its own index.
template <class T, class C>
void ColorPencilStrokeRenderer<T, C>::CreatePencilOperations(
    Image<T>& target, Operations& out, int count, int seed,
    std::vector<std::shared_ptr<Image<unsigned char>>> const& group, float size, double opacity, float grain)
{
    // The group's size is the modulus that picks a brush below, so it must not be 0.
    if (group.empty())
        throw std::invalid_argument("CreatePencilOperations: the texture group is empty");
    for (auto const& brush : group)
        if (!brush)
            throw std::invalid_argument("CreatePencilOperations: a brush texture is missing");
    // At least one texel: an empty texture would leave the rasteriser's texture positions
    // pointing outside it.
    float const side = std::ceil(size);
    // Checked before the cast to int, so an infinite or huge size throws instead of overflowing
    // the conversion.
    if (side > static_cast<float>(1 << 16))
        throw std::bad_alloc();
    // A size of 2.3 gives 3 texels; zero, negative and NaN sizes fail the comparison and give 1.
    int const s = side >= 1.0f ? static_cast<int>(side) : 1;
    PixelOrganization const layout(ColorSpace::Gray, 1, true, false, true);

    out.clear();
    RandomGenerator random(seed);
    // A grain of 1 lets the strength reach 1.0, and a grain of 0 still lets it reach 0.25.
    double const grainBound = static_cast<double>(grain) * 0.75 + 0.25;
    std::vector<BrushTextureRecipe> recipes;
    for (int i = 0; i < count; ++i)
    {
        // Two draws per operation, opacity first and grain second. Another order or an extra draw
        // would change the operations that a seed produces.
        double const a = random.NextDouble(0.75, 1.0);
        double const e = random.NextDouble(grainBound);
        recipes.push_back(
            BrushTextureRecipe{group[static_cast<size_t>(i) % group.size()], s, 0, 0, opacity * a, e});
    }
    // Every tile asks for the same textures: made once and shared.
    for (auto const& texture : SharedConvertedBrushTextures(recipes, layout))
    {
        auto op = std::make_shared<PencilOperation<T>>(target);
        op->texture = texture;
        op->texel = Pixel<unsigned short>(texture->organization);
        out.push_back(op);
    }
}

// Maps each anchor and axis to render pixels, culls by the anchor alone, and draws what is left as
// two triangles that share a diagonal.
template <class T, class C>
void ColorPencilStrokeRenderer<T, C>::RasterizeHatchStrokes(std::vector<BrushDab> const& strokes,
                                                            Image<T>& target, IntRect const& clip,
                                                            CoordinateMapping<float> const& mapping,
                                                            Operations const& operations,
                                                            AbortTester const& abortTester,
                                                            ProgressUpdateSink& progress)
{
    if (strokes.empty())
        return;
    if (operations.empty())
        throw std::invalid_argument("RasterizeHatchStrokes: no operations");
    // An empty texture would make the last texel index computed below -1.
    for (auto const& op : operations)
        if (!op || !op->texture || op->texture->bounds().IsEmpty())
            throw std::invalid_argument("RasterizeHatchStrokes: an operation without texture");

    StrokeRasterizer rasterizer(target.bounds());
    float const cx0 = static_cast<float>(clip.x0), cx1 = static_cast<float>(clip.x1);
    float const cy0 = static_cast<float>(clip.y0), cy1 = static_cast<float>(clip.y1);
    size_t const n = strokes.size();
    WalkItems(n, abortTester, progress,
              [&](size_t i)
              {
                  BrushDab const& stroke = strokes[i];
                  Vector2<float> const p = mapping.Map(stroke.position);
                  // The range is half open, and the negated form also rejects a NaN position,
                  // since each comparison with NaN is false.
                  if (!(cx0 <= p.x && p.x < cx1 && cy0 <= p.y && p.y < cy1))
                      return false;
                  // The width follows the mean of the two scales: size 4 under scales 2 and 3
                  // gives 10.
                  float const w =
                      std::max(kMinimumDrawnWidth, stroke.size * (mapping.scale.x + mapping.scale.y) * 0.5f);
                  float const ax = stroke.reach.x * mapping.scale.x;
                  float const ay = stroke.reach.y * mapping.scale.y;

                  // The index is the stroke's place in the whole list, not a count of drawn
                  // strokes, so culling does not change which texture a stroke gets from tile to
                  // tile.
                  ColorOperation<T>& op = *operations[i % operations.size()];
                  op.SetColor(StrokeColor<T>::From(stroke.color));

                  // A stroke too short to have a direction is laid along x, which avoids dividing
                  // by zero.
                  float const L = std::sqrt(ax * ax + ay * ay);
                  float ux = 1.0f, uy = 0.0f;
                  if (L >= 1e-10f)
                      ux = ax / L, uy = ay / L;
                  // h is half the width along the axis and n is h turned by 90 degrees. With p =
                  // (20, 20), w = 4 and an axis of (10, 0), h is (2, 0), n is (0, 2), and the
                  // corners are (18, 22), (18, 18), (30, 22) and (30, 18).
                  float const hx = 0.5f * w * ux, hy = 0.5f * w * uy;
                  float const nx = -hy, ny = hx;
                  float const reach = std::max(0.5f * w, L);
                  Vector2<int> const c0(RoundSaturated(p.x - hx + nx), RoundSaturated(p.y - hy + ny));
                  Vector2<int> const c1(RoundSaturated(p.x - hx - nx), RoundSaturated(p.y - hy - ny));
                  Vector2<int> const c2(RoundSaturated(p.x + reach * ux + nx),
                                        RoundSaturated(p.y + reach * uy + ny));
                  Vector2<int> const c3(RoundSaturated(p.x + reach * ux - nx),
                                        RoundSaturated(p.y + reach * uy - ny));
                  int const W = op.texture->width() - 1;
                  int const H = op.texture->height() - 1;
                  // The texture's x runs along the stroke and its y across it; both triangles give
                  // c1 and c2 the same texels, so the texture continues over the diagonal.
                  Vector2<int> const even[3] = {c0, c1, c2};
                  Vector2<int> const evenUv[3] = {Vector2<int>(0, H), Vector2<int>(0, 0), Vector2<int>(W, H)};
                  Vector2<int> const odd[3] = {c1, c2, c3};
                  Vector2<int> const oddUv[3] = {Vector2<int>(0, 0), Vector2<int>(W, H), Vector2<int>(W, 0)};
                  rasterizer.RasterizeTriangle(op, 3, even, evenUv);
                  // c1, c2, c3 wind the opposite way to c0, c1, c2, hence the reversed call.
                  rasterizer.RasterizeTriangleReversed(op, 3, odd, oddUv);
                  return true;
              });
}

template <class T, class C>
void ColorPencilStrokeRenderer<T, C>::RenderTile(RenderParameters<T> const& request,
                                                 BrushScaleContext const& context, Image<T>& tile,
                                                 Image<T> const& source,
                                                 ColorPencilPipelineData<T> const& data,
                                                 SingleChannelImage<T> const& paper,
                                                 ProgressUpdateSink& sink) const
{
    IntRect const M = tile.bounds();
    if (M.IsEmpty())
        return;
    ParameterMap const& map = context.parameters;
    AbortTester const& abort = TesterOrNever(request.abortTester);
    AbortTester const& abortRef = abort;
    ProgressUpdateSink& progress = sink;

    // The areas as they are now: the set-up of a later block may change the list.
    MaskLayers const areas = data.maskLayers;
    float const S = context.brushSize;
    float const thickness = Percent(map, ParamId::PTth);
    int const seed = context.randomSeed;

    // Blurred once over the whole work tile, since the tile and every drawn area are combined with
    // the same photograph.
    std::unique_ptr<Image<T>> const photo = [&]
    {
        ProgressRange range(progress, 0.0, 0.1);
        return BlurredPhoto(source, M, static_cast<float>(context.blurFactor) * S * 0.2f, abortRef, range);
    }();

    AnalysisToRenderMapping const mapping = MapAnalysisToRender(context, request.pixelScale);
    // Strokes are culled by their anchor; one anchored outside the work tile can still reach
    // into the tile when the margin (twice the brush) is shorter than the stroke.
    IntRect const clip =
        DabCullRect(M, hatchExtent, mapping.strokes, static_cast<double>(kMinimumDrawnWidth));

    // Group 0 of the first texture set serves the hatch strokes and group 1 the edge strokes; at()
    // throws if either is absent.
    BrushTexture const& pencil = *this->textures->SetForIndex(0);
    Operations operations;
    std::shared_ptr<StrokeListReaches const> const reaches =
        edgeStrokeReaches.Under(mapping.strokes, {&edgeStrokes});
    std::vector<char> marks;
    // Draws one hatch list and then the edge strokes over it. Only the hatch opacity is a
    // parameter: the edges take theirs from the overall thickness, even inside an area. size sets
    // the texture resolution, while stroke widths come from the lists.
    auto drawLists = [&](Image<T>& target, std::vector<BrushDab> const& hatches, float size,
                         double hatchOpacity, ProgressUpdateSink& hatchProgress)
    {
        CreatePencilOperations(target, operations, kOperationCount, seed, pencil.groups.at(0), size,
                               hatchOpacity, kGrain);
        RasterizeHatchStrokes(hatches, target, clip, mapping.dabs, operations, abortRef, hatchProgress);
        CreatePencilOperations(target, operations, kOperationCount, seed, pencil.groups.at(1), size,
                               EdgeOpacity(thickness), kGrain);
        this->RasterizeStrokes(edgeStrokes, target, operations, mapping.strokes, abortRef, nullptr,
                               reaches->MarkReaching(edgeStrokes, target.bounds(), marks));
    };

    {
        ProgressRange range(progress, 0.1, 0.5);
        drawLists(tile, hatchStrokes, S, HatchOpacity(thickness), range);
    }
    {
        ProgressRange range(progress, 0.6, 0.7);
        SoftLightCombine(tile, *photo, abort, range, std::clamp(Percent(map, ParamId::PTet), 0.0f, 1.0f));
        // Tile and area tiles are both premultiplied before BlendByMask, so the two are blended in
        // the same form.
        PremultiplyAlpha(tile);
    }

    int const n = areas.Count();
    bool const hostSelection = data.UsesHostSelection(0);
    for (int i = 0; i < n; ++i)
    {
        if (!AreaIsDrawn(areas, i, hostSelection))
            continue;
        std::shared_ptr<SingleChannelImage<T>> const mask = data.GetMaskImage(i, request.maskPass);
        // Without a mask or a list (a set-up that did not get this far) there is nothing to fold.
        if (!mask || static_cast<size_t>(i) >= areaHatchStrokes.size())
            continue;
        // Areas whose mask does not touch this tile are skipped before the cost of drawing them.
        IntRect const r = MaskBoundingRect(*mask).Intersection(M);
        if (r.IsEmpty())
            continue;
        // The areas split the span from 0.7 to 0.9 evenly: with two areas, the second reports from
        // 0.8 to 0.9.
        ProgressRange areaRange(progress, 0.7 + 0.2 * i / n, 0.7 + 0.2 * (i + 1) / n);

        ParameterMap const overrides = areas.Parameters(i) ? areas.Parameters(i)->values : ParameterMap();
        Image<T> areaTile(tile.organization, M);
        areaTile.Fill(T(0), M);
        // With S = 20, an override of -50 gives 10, and -100 gives a factor of 0, which the floor
        // lifts to 3.
        float const size = std::max(3.0f, S * (1.0f + ClampUnit(Percent(overrides, ParamId::BEsi))));
        float const areaThickness =
            ApplyAreaOverride(thickness, ClampUnit(Percent(overrides, ParamId::BEbt)));
        {
            ProgressRange range(areaRange, 0.1, 0.3);
            drawLists(areaTile, areaHatchStrokes[static_cast<size_t>(i)], size, HatchOpacity(areaThickness),
                      range);
        }
        {
            ProgressRange range(areaRange, 0.5, 1.0);
            float const amount =
                ApplyAreaOverride(Percent(map, ParamId::PTet), ClampUnit(Percent(overrides, ParamId::BEpr)));
            SoftLightCombine(areaTile, *photo, abort, range, amount);
            PremultiplyAlpha(areaTile);
        }
        BlendByMask(r, tile, areaTile, *mask);
    }
    // The last operations may have been made for an area tile that no longer exists, so they are
    // dropped here.
    operations.clear();

    {
        ProgressRange range(progress, 0.9, 1.0);
        // At most 0.3 for a parameter of 100; a disabled canvas gives strength 0.
        float const strength = context.canvasEnabled ? Percent(map, ParamId::CVpa) * 0.3f : 0.0f;
        ApplyPaperGrain(tile, paper, seed, abort, range, strength);
    }
    UnpremultiplyAlpha(tile);
}

// The member definitions live in this file and the header declares these instantiations extern, so
// another pixel type needs a line in both.
template class ColorPencilStrokeRenderer<unsigned char, unsigned char>;
template class ColorPencilStrokeRenderer<unsigned short, unsigned char>;
