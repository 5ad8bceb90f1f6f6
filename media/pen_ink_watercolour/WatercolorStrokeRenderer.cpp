/*
 * Places watercolour flow strokes on the analysis images and paints flow and edge strokes into a
 * tile's wash. PlaceFlowStrokes scatters seeds, drops some by brightness and alpha, and traces a
 * stroke from each one left. RenderTile then paints the whole-image lists, mixes in some of the
 * blurred photo, and repeats both steps on a separate layer for each drawn area before blending it
 * in through its mask. Each pass first makes its set of operations, which hold the target, paper
 * and brush texture, and then lays its strokes with them. Random numbers come from the context's
 * seed, not from the tile, so neighbouring tiles agree.
 */
#include "media/pen_ink_watercolour/WatercolorStrokeRenderer.h"

#include "imaging/core/AbortTester.h"
#include "imaging/core/PoolRun.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/geometry/RandomGenerator.h"
#include "imaging/operations/Alpha.h"
#include "media/family/MediumFamily.h"
#include "media/family/StrokeRenderShared.h"
#include "media/pen_ink_watercolour/WatercolorOperation.h"
#include "media/pen_ink_watercolour/WatercolorPipelineData.h"
#include "media/toolkit/analysis/Luminance.h"
#include "media/toolkit/blend/Blends.h"
#include "media/toolkit/blend/MaskCompositing.h"
#include "media/toolkit/strokes/StrokeReach.h"
#include "render/masks/MaskLayers.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/RenderParameters.h"
#include "strokes/edges/StrokeFitting.h"
#include "strokes/render/StrokeColor.h"
#include "strokes/scale/BrushScaleContext.h"
#include "strokes/seeds/GeneratorJump.h"
#include "strokes/seeds/KeptPointMarks.h"
#include "strokes/seeds/SeedPoints.h"
#include "strokes/textures/PaintOperationSets.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <utility>

namespace
{

using V2 = Vector2<double>;

// Strokes take the operations in turn by list index: with 20 of them, strokes 0, 20 and 40 share
// one texture, opacity and paper strength.
constexpr int kOperationCount = 20;
/// Seeds whose colour is more transparent than this give no stroke.
constexpr int kLeastSeedAlpha = 63;

/// Root-sum-square distance of the colour samples over sqrt 3, 8-bit.
double ColorDistance(Image<unsigned char> const& image, Vector2<int> const& q,
                     Pixel<unsigned char> const& color)
{
    // There is no bounds check here, so the caller must have made sure that q lies in the image.
    // Starting at ColorStart leaves out an alpha that comes first.
    unsigned char const* s = image.PixelAddress(q) + image.organization.ColorStart();
    int const cs = color.ColorStart();
    int const n = std::min(image.organization.colorChannels, color.organization.colorChannels);
    double sum = 0.0;
    for (int k = 0; k < n; ++k)
    {
        double const d = static_cast<double>(s[k]) - static_cast<double>(color[cs + k]);
        sum += d * d;
    }
    // Dividing by sqrt 3 keeps a three-channel distance within 0 to 255: a difference of 12 in
    // each channel gives sqrt(432) / 1.732 = 12.
    return std::sqrt(sum) / 1.7320508075688772;
}

/// The one draw of a flow stroke's trace: the slope h of its heading (1, -h) where the edge
/// field is too weak to follow.
double FlowHeading(RandomGenerator& trace)
{
    return trace.NextDouble(-0.1, 0.1);
}

/// TraceFlowStroke with its draw h made, for an image with an inside; traced is scratch space
/// for the positions, kept by the caller from stroke to stroke.
void TraceFlowStrokeAlong(StrokePath& stroke, std::vector<V2>& traced, AnalysisImages const& maps,
                          Vector2<int> const& start, Pixel<unsigned char> const& color, double h, float a,
                          double L, float e, float k)
{
    Image<unsigned char> const& image = *maps.color;
    // Traced points must stay one pixel inside the image's edge.
    IntRect const B = image.bounds().Expanded(-1);
    stroke.width = a;
    traced.clear();
    traced.emplace_back(start.x, start.y);

    // A seed may lie outside the image, so the field is read at the nearest inside pixel while the
    // stroke still starts at the seed itself.
    Vector2<int> const s0 = B.NearestInside(start);
    double x = h, y = 1.0;
    if (maps.strength->ValueAt(s0.x, s0.y) > k)
    {
        Vector2<int> const qx = maps.directionU->bounds().ReflectInside(s0);
        Vector2<int> const qy = maps.directionV->bounds().ReflectInside(s0);
        x = maps.directionU->ValueAt(qx.x, qx.y);
        y = maps.directionV->ValueAt(qy.x, qy.y);
    }
    double const len = std::sqrt(x * x + y * y);
    // The stroke runs at right angles to (x, y). The defaults x = h, y = 1 thus give the heading
    // (1, -h), and a vector too short to normalise gives a horizontal stroke instead of a division
    // by zero.
    V2 const D = len < 1e-10 ? V2(1.0, 0.0) : V2(y / len, -x / len);

    // The step is the length over the width, so N comes out near the width in pixels. For a = 4
    // and L = 20, s is 5, N is 4 and K is 4; only i = 3 passes the test below, which puts one
    // point 15 pixels from the seed.
    double const s = static_cast<float>(L / static_cast<double>(a));
    int const N = s > 0.0 ? static_cast<int>(std::ceil(L / s)) : 0;
    int const K = std::max(1, static_cast<int>(std::floor(a)));
    // The tolerance is in 8-bit levels: negative values allow no difference at all, and values
    // above 1 count as 1, or 255 levels.
    int const tolerance = e < 0.0f ? 0 : static_cast<int>(std::min(e, 1.0f) * 255.0f);

    V2 O(start.x, start.y);
    for (int i = 1; i <= N; ++i)
    {
        if ((i + 1) % K != 0)
            continue;
        V2 const P(O.x + i * s * D.x, O.y + i * s * D.y);
        // The next offset is measured from this point, while i goes on counting from the seed.
        O = P;
        Vector2<int> const X(static_cast<int>(std::floor(P.x + 0.5)),
                             static_cast<int>(std::floor(P.y + 0.5)));
        // Must come before the colour test, which reads the pixel unchecked.
        if (!B.Contains(X))
            break;
        // Compares with the seed's own colour rather than the previous point's, so a slow gradient
        // also ends the stroke once it has drifted past the tolerance. The point that fails is not
        // added.
        if (ColorDistance(image, X, color) > tolerance)
            break;
        traced.push_back(P);
    }
    FitStrokeBezier(*maps.luminance, traced, stroke.points, a);
    // The limit for the extended ends is the image grown by a quarter of the width: a = 10 allows
    // 3 pixels beyond it, with 5 as the length passed.
    int const grow = static_cast<int>(std::ceil(a * 0.25f));
    ExtendStrokeEnds(stroke.points, image.bounds().Expanded(grow), a * 0.5);
}

// Turns a whole percentage into a fraction: 50 becomes 0.5.
float Percent(ParameterMap const& map, int id)
{
    return static_cast<float>(GetIntParameter(map, id)) * 0.01f;
}

} // namespace

// Opacity runs from 0.4 at 0 percent to 0.9 at 100, so the lowest setting still paints.
// Photorealism is cut to a quarter: 100 percent mixes with a weight of 0.25.
WatercolorLook WatercolorImageLook(ParameterMap const& parameters, float brushSize)
{
    WatercolorLook look;
    look.size = brushSize;
    look.opacity = static_cast<double>(Percent(parameters, ParamId::PTco)) * 0.5 + 0.4;
    look.photorealism = std::clamp(Percent(parameters, ParamId::PTet) * 0.25f, 0.0f, 1.0f);
    look.brushSet = GetIntParameter(parameters, ParamId::PTbp);
    return look;
}

// An area's size, opacity and photorealism are changes to the image's values, while its brush set
// comes from the overrides alone.
WatercolorLook WatercolorAreaLook(ParameterMap const& parameters, ParameterMap const& overrides,
                                  float brushSize, float smallest)
{
    WatercolorLook look;
    float const v = overrides.value(ParamId::BEsi).toFloat() * 0.01f;
    // Maps -100..100 to a factor of 0 to 2: -50 halves the brush, 0 keeps it and 100 doubles it.
    // Values outside are held at the ends, and the smallest brush size below catches a factor of
    // 0.
    float const f = v < -1.0f ? 0.0f : std::min(1.0f, v) + 1.0f;
    look.size = std::max(smallest, f * brushSize);
    // Overrides beyond -100..100 would give negative opacities.
    float const o = std::clamp(overrides.value(ParamId::BEco).toFloat() * 0.01f, -1.0f, 1.0f);
    look.opacity = static_cast<double>(ApplyAreaOverride(Percent(parameters, ParamId::PTco), o)) * 0.5 + 0.4;
    float const r = std::clamp(overrides.value(ParamId::BEpr).toFloat() * 0.01f, -1.0f, 1.0f);
    look.photorealism = ApplyAreaOverride(Percent(parameters, ParamId::PTet), r) * 0.25f;
    look.brushSet = GetIntParameter(overrides, ParamId::BEbs);
    return look;
}

// The strokes are a fixed function of the images, settings and seed, although they are traced in
// parallel: kind decides which seeds count, skip moves the generators past kept seeds handled
// elsewhere, and place makes one stroke. The three must agree on how many draws a kept seed uses.
template <class T, class C>
void WatercolorStrokeRenderer<T, C>::PlaceFlowStrokes(std::vector<StrokePath>& strokes,
                                                      AnalysisImages const& maps,
                                                      BrushScaleContext const& context,
                                                      ProgressUpdateSink& progress,
                                                      AbortTester const& abortTester, float a, float b,
                                                      float c, double d, float e, float g, float v)
{
    if (!maps.color || !maps.strength || !maps.luminance || !maps.directionU || !maps.directionV)
        throw std::invalid_argument("PlaceFlowStrokes: an analysis image is missing");
    AbortTester const& abort = abortTester;
    ProgressUpdateSink& sink = progress;

    int const seed = context.randomSeed;
    IntRect const R = context.analysisRect;
    // An analysis area without an inside leaves the list as it was.
    if (R.Expanded(-1).IsEmpty())
        return;

    float const a1 = std::max(b, a);
    // Seeds stand a share of the brush width apart, but never less than half a pixel, which bounds
    // their number: a width of 1 with d = 0.3 gives 0.5, not 0.3.
    double const spacing = std::max(0.5, static_cast<double>(a1) * d);
    std::vector<V2> seeds;
    {
        ProgressRange range(sink, 0.0, 0.2);
        // Seeds also fall up to half a brush width outside the picture, so that strokes cover its
        // border too; a = 9 grows the area by 5.
        int const grow = static_cast<int>(std::ceil(a * 0.5f));
        GeneratePoissonDiskPoints(seeds, R.Expanded(grow), static_cast<uint32_t>(seed), abort, range,
                                  spacing);
    }

    // These are the constants of a curve that keeps brightness 0 and 1 in place and sends 0.5 to 1
    // - t. With c = 0, t is 0.6, t1 is -2 and u is 6, so 0.5 becomes 6 / 2.5 - 2 = 0.4. A larger c
    // raises t, which darkens the midtones further and so keeps more seeds.
    float const t = 0.6f + 0.34999996f * c * c;
    bool const remap = !(std::fabs(0.5 - static_cast<double>(t)) < 1e-5);
    double const t1 = remap ? (1.0 - static_cast<double>(t)) * 0.5 / (0.5 - static_cast<double>(t)) : 0.0;
    double const u = (t1 - 1.0) * t1;

    size_t const n = seeds.size();
    // The shuffle has to come before anything is drawn or read by index, since coverage[i] belongs
    // to seeds[i] in the shuffled order.
    ShuffleSeedPoints(seeds, seed);

    // Below full coverage the coverage generator draws once for every seed, kept or not: those
    // draws come first. The images alone then decide which seeds give a stroke, and every kept
    // seed takes one length, one heading and the colour jitter's draws, so the strokes are drawn
    // and traced side by side with the numbers a walk over the seeds in order gives them; the walk
    // that follows polls and reports as the placement always has, so an abort leaves the same
    // strokes in the list. An image without an inside keeps no seed.
    Image<unsigned char> const& image = *maps.color;
    PixelOrganization const& org = image.organization;
    bool const inside = !image.bounds().Expanded(-1).IsEmpty();
    std::vector<float> coverage;
    // The list stays empty when c is 1 or more or the image has no inside; kind tests the same two
    // conditions before it reads an entry.
    if (c < 1.0f && inside)
    {
        coverage.resize(n);
        DrawOneStepEach(n, seed,
                        [&](RandomGenerator& draws, size_t i) { coverage[i] = draws.NextFloat(0.5f, 1.0f); });
    }
    auto reflected = [&](size_t i)
    {
        // Gives both the seed's own pixel, where the stroke starts, and its mirror image inside
        // the analysis area, where brightness and colour are read. For a seed on the picture
        // itself the two coincide.
        Vector2<int> const p(static_cast<int>(seeds[i].x), static_cast<int>(seeds[i].y));
        return std::make_pair(p, R.ReflectInside(p));
    };
    // Returns 1 to keep a seed and 0 to drop it. It takes no random draws, so it can be asked in
    // any order.
    auto kind = [&](size_t i) -> uint8_t
    {
        if (!inside)
            return 0;
        Vector2<int> const q = reflected(i).second;
        if (c < 1.0f)
        {
            double y = static_cast<double>(maps.luminance->ValueAt(q.x, q.y)) / 32768.0;
            if (remap)
                y = std::clamp(u / ((1.0 - y) - t1) + t1, 0.0, 1.0);
            // Bright places lose strokes. The draws lie between 0.5 and 1, so a curved value of up
            // to 0.5 is kept whatever the draw. With c = 0, a brightness of 0.8 becomes 6 / 2.2 -
            // 2 = 0.727, and the seed goes if its draw is lower.
            if (y > coverage[i])
                return 0;
        }
        if (!image.bounds().Contains(q))
            return 0;
        // An alpha of exactly 63 still gives a stroke.
        if (org.hasAlpha && image.PixelAddress(q)[org.AlphaIndex()] < kLeastSeedAlpha)
            return 0;
        return 1;
    };
    // Length, heading and colour have streams of their own, so the number of draws the jitter
    // takes does not shift the lengths or headings.
    struct Generators
    {
        RandomGenerator lengths, tracing, colors;
    };
    Generators const generators{RandomGenerator(seed), RandomGenerator(seed), RandomGenerator(seed)};
    // The jitter's draws are counted on a throwaway pixel of the same layout and variation,
    // because skip must know how far to jump.
    int const colorSteps = StepsOfOneDraw(
        [&](RandomGenerator& random)
        {
            Pixel<unsigned char> probe(org);
            JitterStrokeColor(probe, random, v);
        });
    if (colorSteps < 0)
        throw std::logic_error("PlaceFlowStrokes: the colour jitter draws without bound");
    // Moves past as many kept seeds as marks says: one step each for length and heading, and
    // colorSteps for the jitter. If the jitter takes 3 steps, 10 marks move the generators by 10,
    // 10 and 30. A new draw in place needs its step added here.
    auto skip = [&](Generators& own, uint8_t, uint64_t marks)
    {
        own.lengths.Jump(marks);
        own.tracing.Jump(marks);
        own.colors.Jump(static_cast<uint64_t>(colorSteps) * marks);
    };
    auto place = [&](Generators& own, size_t i, uint8_t, StrokePath& stroke)
    {
        auto const [p, q] = reflected(i);
        Pixel<unsigned char> color(org);
        unsigned char const* src = image.PixelAddress(q);
        for (int k = 0; k < org.totalChannels; ++k)
            color[k] = src[k];
        // Between half and the whole of g brush widths: g = 8 and a1 = 10 give 40 to 80 pixels.
        double const length = static_cast<double>(own.lengths.NextFloat(0.5f, 1.0f) * g * a1);
        // Drawn even where the edge field decides the direction, so that each kept seed uses the
        // same number of steps.
        double const heading = FlowHeading(own.tracing);
        stroke.color = color;
        // Only the stroke's copy is jittered; the trace below compares the picture with the
        // unchanged colour.
        JitterStrokeColor(stroke.color, own.colors, v);
        // Kept by each thread from stroke to stroke.
        thread_local std::vector<V2> traced;
        // With a threshold of 0 the edge field is followed wherever its strength is above zero,
        // and the drawn heading serves only the rest.
        TraceFlowStrokeAlong(stroke, traced, maps, p, color, heading, a1, length, e, 0.0f);
        stroke.width = std::max(static_cast<double>(b), stroke.width);
    };
    PlaceKeptMarks(strokes, n, generators, abort, sink, 0.0, 1.0, kind, skip, place);
}

// Returns -1 for an image without an inside, with the stroke untouched and no draw taken from
// trace, and 0 otherwise.
template <class T, class C>
int WatercolorStrokeRenderer<T, C>::TraceFlowStroke(StrokePath& stroke, AnalysisImages const& maps,
                                                    Vector2<int> const& start,
                                                    Pixel<unsigned char> const& color, RandomGenerator& trace,
                                                    float a, double L, float e, float k)
{
    if (maps.color->bounds().Expanded(-1).IsEmpty())
        return -1;
    std::vector<V2> traced;
    TraceFlowStrokeAlong(stroke, traced, maps, start, color, FlowHeading(trace), a, L, e, k);
    return 0;
}

// Starts a new generator from the seed at each call, so each tile and layer gets the same sequence
// of brush variations. The operations keep the target and paper without owning them, so a set must
// not be used after its target is gone.
template <class T, class C>
void WatercolorStrokeRenderer<T, C>::CreateWatercolorOperations(
    Image<T>& target, SingleChannelImage<T> const& paper, Operations& operations, int count, int seed,
    float size, double opacity, double paperStrength, BrushTexture::Group const& textures)
{
    IntRect const rect = TextureRect(size);
    // Cleared before the checks, so a count of 0 leaves an empty set rather than the previous one.
    operations.clear();
    if (count <= 0)
        return;
    if (textures.empty())
        throw std::invalid_argument("CreateWatercolorOperations: no brush texture in the group");
    RandomGenerator random(seed);
    std::vector<double> strengths;
    std::vector<BrushTextureRecipe> recipes;
    for (int i = 0; i < count; ++i)
    {
        // The group's textures are used in turn: with 3 textures, operation 4 takes texture 1.
        auto const& brush = textures[static_cast<size_t>(i) % textures.size()];
        if (!brush)
            throw std::invalid_argument("CreateWatercolorOperations: a brush texture is missing");
        // The three draws, for paper strength, opacity and grey, must stay in this order and
        // number, or each later operation changes. With an opacity of 0.8 the alpha scale lies
        // between 0.6 and 0.8.
        strengths.push_back(random.NextDouble(0.25, 1.0) * paperStrength);
        double const alphaScale = random.NextDouble(0.75, 1.0) * opacity;
        double const grey = random.NextDouble(0.0, 0.5);
        recipes.push_back(BrushTextureRecipe{brush, rect.Width(), 0, 0, alphaScale, grey});
    }
    // The recipes are handed over together, and the results are read back by the same index.
    std::vector<std::shared_ptr<Image<unsigned short>>> const made =
        SharedConvertedBrushTextures(recipes, PixelOrganization(ColorSpace::Gray, 1, true, false, true));
    for (int i = 0; i < count; ++i)
    {
        auto operation = std::make_shared<WatercolorOperation<T>>(target, paper);
        size_t const at = static_cast<size_t>(i);
        operation->paperStrength = strengths[at];
        operation->texture = made[at];
        operation->texel = Pixel<unsigned short>(made[at]->organization);
        operations.push_back(std::move(operation));
    }
}

// Tests a stroke in order of cost: its ready-made reach, then its first point against cull, then a
// reach worked out on the spot if none was given. An empty stroke list is accepted even without
// operations.
template <class T, class C>
void WatercolorStrokeRenderer<T, C>::RasterizeWatercolorStrokes(
    std::vector<StrokePath> const& strokes, Image<T> const& clip, IntRect const& cull,
    Operations const& operations, CoordinateMapping<double> const& mapping, AbortTester const& abortTester,
    ProgressUpdateSink& progress, IntRect const* painted, std::vector<StrokeReach> const* reaches)
{
    if (strokes.empty())
        return;
    if (operations.empty())
        throw std::invalid_argument("RasterizeWatercolorStrokes: no operation to paint with");
    // Reaches are matched to strokes by index, so a list of another length would cull the wrong
    // strokes.
    if (reaches && reaches->size() != strokes.size())
        throw std::invalid_argument("RasterizeWatercolorStrokes: one reach per stroke");
    IntRect const paintRect = painted ? clip.bounds().Intersection(*painted) : clip.bounds();
    StrokeRasterizer rasterizer(paintRect);
    size_t const n = strokes.size();
    WalkItems(n, abortTester, progress,
              [&](size_t j)
              {
                  // Edge strokes are culled by the whole layer and flow strokes by the whole wash: one whose
                  // outline cannot reach what is painted needs none. The reach holds the outline wherever
                  // it bulges past the stroke's points, so every tile draws the stroke if it paints there.
                  // Made reaches lie side by side and are asked first: most strokes miss a tile, and their
                  // points, each stroke's in a block of its own, are then never read.
                  if (reaches && !(*reaches)[j].Reaches(paintRect))
                      return false;
                  StrokePath const& stroke = strokes[j];
                  // Must precede the cull test, which reads the first point.
                  if (stroke.points.empty())
                      return false;
                  V2 const X = mapping.Map(stroke.points.front());
                  // The right and bottom edges do not belong to the rectangle: a point at exactly
                  // x1 is culled.
                  if (!(X.x >= cull.x0 && X.x < cull.x1 && X.y >= cull.y0 && X.y < cull.y1))
                      return false;
                  if (!reaches && !StrokeReach::Of(stroke, mapping).Reaches(paintRect))
                      return false;
                  // Chosen by the index in the list, not by the number of strokes drawn so far, so
                  // a stroke culled in one tile does not change the brush of the strokes after it.
                  WatercolorOperation<T>& op = *operations[j % operations.size()];
                  // Operations are shared between strokes, so the colour has to be set anew for
                  // each one.
                  op.SetColor(StrokeColor<T>::From(stroke.color));
                  StrokeRenderer<T, C>::RasterizeStroke(rasterizer, stroke, op, true, mapping);
                  return true;
              });
}

// Expects an empty premultiplied wash and leaves it unpremultiplied. The order is fixed:
// whole-image strokes, photo, then the areas by index, so a later area lies over an earlier one
// where their masks overlap.
template <class T, class C>
void WatercolorStrokeRenderer<T, C>::RenderTile(RenderParameters<T> const& request,
                                                BrushScaleContext const& context, IntRect const& work,
                                                Image<T>& wash, Image<T> const& source, Image<T> const& tile,
                                                WatercolorPipelineData<T> const& data,
                                                SingleChannelImage<T> const& paper,
                                                ProgressUpdateSink& sink) const
{
    // The areas as they are now: the set-up of a later block may change the list.
    MaskLayers const areas = data.maskLayers;
    // Returns with the wash exactly as it came when the work area is under 3 pixels either way or
    // there are no textures.
    if (work.Width() < 3 || work.Height() < 3 || !this->textures)
        return;
    ParameterMap const& map = context.parameters;
    AbortTester const& abort = TesterOrNever(request.abortTester);
    AbortTester const& tester = abort;
    ProgressUpdateSink& progress = sink;

    IntRect const tileRect = tile.bounds();
    IntRect const painted = wash.bounds();
    float const S = context.brushSize;
    float const sigma = static_cast<float>(context.blurFactor) * S * 0.3f;
    // Blurred once and used for the whole image and for each area, in proportion to the image's
    // brush size even where an area's brush differs.
    std::unique_ptr<Image<T>> const photo = [&]
    {
        ProgressRange range(progress, 0.0, 0.1);
        return BlurredPhoto(source, tileRect, sigma, tester, range);
    }();

    CoordinateMapping<double> const mapping = MapAnalysisToRender(context, request.pixelScale).strokes;
    TextureList const& textures = *this->textures;
    // With the canvas switched off the paper strength is 0 for both passes.
    float const canvas = context.canvasEnabled ? Percent(map, ParamId::CVpa) : 0.0f;
    int const seed = context.randomSeed;
    float const smallest = context.smallestBrushSize;
    Operations operations;
    // Kept for the whole call, because paint hands pointers taken from it to the rasterizer.
    std::shared_ptr<StrokeListReaches const> const reaches =
        strokeReaches.Under(mapping, StrokeListReaches::Gather({&flowStrokes, &edgeStrokes},
                                                               {&areaFlowStrokes, &areaEdgeStrokes}));

    // Lays the flow strokes and then the edge strokes over them, each with a set of operations
    // made for this target. The three split values are progress marks: flow runs from the first to
    // the second, edges from there to the third.
    auto paint = [&](Image<T>& target, WatercolorLook const& look, std::vector<StrokePath> const& flow,
                     std::vector<StrokePath> const& edges, ProgressUpdateSink& range, double const(&split)[3])
    {
        // A negative brush set index falls back to set 0.
        BrushTexture const& set = *textures.SetForIndex(std::max(0, look.brushSet));
        CreateWatercolorOperations(target, paper, operations, kOperationCount, seed, look.size, look.opacity,
                                   static_cast<double>(canvas), set.groups.at(0));
        {
            ProgressRange r(range, split[0], split[1]);
            RasterizeWatercolorStrokes(flow, target, work, operations, mapping, tester, r, &tileRect,
                                       reaches->Of(flow));
        }
        // Edge strokes are finer and show less paper: three quarters of the size, but not below
        // the smallest brush, and half the paper strength. With a smallest brush of 10, size 40
        // gives 30 and size 12 gives 10 rather than 9.
        CreateWatercolorOperations(target, paper, operations, kOperationCount, seed,
                                   std::max(smallest, 0.75f * look.size), look.opacity,
                                   static_cast<double>(canvas * 0.5f), set.groups.at(1));
        {
            ProgressRange r(range, split[1], split[2]);
            RasterizeWatercolorStrokes(edges, target, request.layerRect, operations, mapping, tester, r,
                                       &tileRect, reaches->Of(edges));
        }
    };

    WatercolorLook const whole = WatercolorImageLook(map, S);
    {
        ProgressRange range(progress, 0.1, 0.6);
        double const split[3] = {0.0, 0.8, 1.0};
        paint(wash, whole, flowStrokes, edgeStrokes, range, split);
    }
    {
        ProgressRange range(progress, 0.6, 0.7);
        BlendByWeightMap(wash, *photo, tileRect, abort, range, whole.photorealism, kWatercolorPhotoBias);
    }

    int const n = areas.Count();
    bool const hostSelection = data.UsesHostSelection(0);
    for (int i = 0; i < n; ++i)
    {
        if (!AreaIsDrawn(areas, i, hostSelection))
            continue;
        size_t const at = static_cast<size_t>(i);
        std::shared_ptr<SingleChannelImage<T>> const mask = data.GetMaskImage(i, request.maskPass);
        // Without a mask or lists (a set-up that did not get this far) the area has nothing to add.
        if (!mask || at >= areaFlowStrokes.size() || at >= areaEdgeStrokes.size())
            continue;
        // An area whose mask misses the tile is left out here, before a layer is made or strokes
        // are laid for it.
        IntRect const U = MaskBoundingRect(*mask).Intersection(painted);
        if (U.IsEmpty())
            continue;
        // The areas share the last 0.3 of the progress equally: with two, the first runs from 0.7
        // to 0.85 and the second from there to 1.
        double const lo = 0.7 + 0.3 * static_cast<double>(static_cast<float>(i) / static_cast<float>(n));
        double const hi = 0.7 + 0.3 * static_cast<double>(static_cast<float>(i + 1) / static_cast<float>(n));
        ProgressRange areaRange(progress, lo, hi);

        ParameterMap const overrides = areas.Parameters(i) ? areas.Parameters(i)->values : ParameterMap();
        // The area is painted on a transparent layer of its own, in the wash's layout. Strokes
        // laid straight into the wash would glaze over the whole-image strokes, and the mask could
        // no longer separate them.
        Image<T> area(wash.organization, painted);
        area.Fill(T(0), painted);
        WatercolorLook const look = WatercolorAreaLook(map, overrides, S, smallest);
        double const split[3] = {0.1, 0.3, 0.7};
        paint(area, look, areaFlowStrokes[at], areaEdgeStrokes[at], areaRange, split);
        {
            ProgressRange r(areaRange, 0.7, 0.8);
            BlendByWeightMap(area, *photo, tileRect, abort, r, look.photorealism, kWatercolorPhotoBias);
        }
        // Both layers are still premultiplied here.
        BlendByMask(U, wash, area, *mask);
    }
    // The last set may still point to an area layer that ended with its turn of the loop.
    operations.clear();
    // Has to come last, since the strokes and blends above work on premultiplied colours.
    UnpremultiplyAlpha(wash);
}

template class WatercolorStrokeRenderer<unsigned char, unsigned char>;
template class WatercolorStrokeRenderer<unsigned short, unsigned char>;
