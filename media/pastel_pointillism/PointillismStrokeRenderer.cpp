/*
 * Places pointillism dots over the analysis image and stamps them into tiles. PlaceDots scatters
 * seed points, drops those on fully transparent pixels, and gives each remaining one a colour, a
 * size and an axis, which OrientDot stretches until the photograph's colour changes too much. The
 * dots are made in parallel pieces, yet each takes the random draws it would get in a sequential
 * run. RenderTile stamps the whole-image dots, adds grain and the photograph, then treats the
 * masked areas in their own layers. UpdateDabExtent must run between placing and rendering.
 */
#include "media/pastel_pointillism/PointillismStrokeRenderer.h"

#include "imaging/core/AbortTester.h"
#include "imaging/core/PoolRun.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/geometry/RandomGenerator.h"
#include "imaging/operations/Alpha.h"
#include "media/family/MediumFamily.h"
#include "media/family/MediumPipelineData.h"
#include "media/family/StrokeRenderShared.h"
#include "media/pastel_pointillism/PastelPointillismValues.h"
#include "media/pastel_pointillism/detail/AreaLayers.h"
#include "media/toolkit/analysis/Luminance.h"
#include "media/toolkit/blend/Blends.h"
#include "media/toolkit/blend/MaskCompositing.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/RenderParameters.h"
#include "strokes/dabs/BackgroundDabs.h"
#include "strokes/dabs/DabStamping.h"
#include "strokes/scale/BrushScaleContext.h"
#include "strokes/seeds/GeneratorJump.h"
#include "strokes/seeds/SeedPoints.h"
#include "strokes/textures/BrushTextures.h"
#include "strokes/textures/PaintOperationSets.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

namespace
{

constexpr int kOperationCount = 20;
constexpr float kPhotoFactor = 0.25f;
constexpr float kGrainFactor = 0.2f;
/// Colour distance (8-bit, root-sum-square / sqrt 3) that ends a dot's walk.
constexpr double kWalkColorLimit = 51.0;
/// A walk never takes more steps than this, whatever size a dot has.
constexpr double kMaxWalkSteps = 4096.0;
/// Points one pool piece turns into dots: enough that a piece outweighs its hand-over.
constexpr size_t kDotsPerPiece = 256;

/// Truncation toward zero that saturates instead of overflowing (NaN reads as INT_MIN).
int ToInt(double v)
{
    // Written as a negated comparison so that NaN, which fails every comparison, ends up here too;
    // converting it to int would be undefined.
    if (!(v >= static_cast<double>(INT_MIN)))
        return INT_MIN;
    if (v >= static_cast<double>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(v);
}

} // namespace

// Carries one extent through the whole-image list and all area lists. It is stored rather than
// tracked, so it has to be called again after any change to the lists; RenderTile relies on it.
template <class T, class C> void PointillismStrokeRenderer<T, C>::UpdateDabExtent()
{
    float extent = DabExtent(dots, 0.0f);
    for (auto const& list : areaDots)
        extent = DabExtent(list, extent);
    dabExtent = extent;
}

// Walks from the dot's centre along its unit reach, in equal steps, until the colour under the
// walk differs too much from the dot's or the step count is used up. The reach then holds the
// whole walked axis instead of a unit vector. Expects a positive size and the colour as sampled.
// The result is always 0.
template <class T, class C>
int PointillismStrokeRenderer<T, C>::OrientDot(BrushDab& dot, Image<unsigned char> const& color,
                                               float walkingLength)
{
    IntRect const bounds = color.bounds();
    // The step is chosen so that the step count depends on the size alone: W / step = 2 x size. A
    // walking length of 30 and a size of 10 give steps of 1.5 pixels and 20 of them.
    float const step =
        static_cast<float>(0.5 * static_cast<double>(walkingLength) / static_cast<double>(dot.size));
    double const steps = std::ceil(static_cast<double>(walkingLength) / static_cast<double>(step));
    // A zero walking length makes steps NaN, which fails the test and gives no walk; the axis then
    // stays the unit vector.
    int const N = steps >= 1.0 ? static_cast<int>(std::min(steps, kMaxWalkSteps)) : 0;
    Vector2<float> const u = dot.reach;
    Vector2<float> const s(u.x * step, u.y * step);

    // The walk compares exact integer sums of squares instead of rooting each one.
    static int64_t const limit = ColorLimitSquares(kWalkColorLimit);
    Vector2<float> axis = u;
    for (int k = 1; k <= N; ++k)
    {
        float const fk = static_cast<float>(k);
        // Set before the colour test, so the step that meets the foreign colour still counts:
        // stopping at k = 4 with steps of 1.5 leaves an axis of 6 pixels.
        axis = Vector2<float>(s.x * fk, s.y * fk);
        Vector2<int> const q(ToInt(dot.position.x + axis.x), ToInt(dot.position.y + axis.y));
        if (ColorSquaresAt(color, bounds.ReflectInside(q), dot.color) >= limit)
            break;
    }
    float const length = std::sqrt(axis.x * axis.x + axis.y * axis.y);
    Vector2<float> const p = dot.position;
    bool const inside = p.x >= static_cast<float>(bounds.x0) && p.x < static_cast<float>(bounds.x1) &&
                        p.y >= static_cast<float>(bounds.y0) && p.y < static_cast<float>(bounds.y1);
    // Only a dot longer than its size is shifted, and only if its centre lies on the image;
    // centres in the margin stay where they were seeded.
    if (length > dot.size && inside)
    {
        // Moves the centre back by one step cut to whole pixels: a step of (0.9, 1.8) moves it by
        // (0, 1), and a step under one pixel in both directions not at all.
        Vector2<float> const back(static_cast<float>(ToInt(s.x)), static_cast<float>(ToInt(s.y)));
        dot.position = bounds.ReflectInside(Vector2<float>(p.x - back.x, p.y - back.y));
    }
    dot.reach = axis;
    return 0;
}

// Replaces the list with dots for the analysis rectangle, S being the base size and m the smallest
// size, both in analysis pixels. Invalid images or sizes throw before the list is touched. The
// same seed and inputs give the same dots, however the pieces are spread over threads.
template <class T, class C>
void PointillismStrokeRenderer<T, C>::PlaceDots(std::vector<BrushDab>& dots, AbortTester const& abort,
                                                BrushScaleContext const& context,
                                                AnalysisImages const& images, ProgressUpdateSink& progress,
                                                float S, float coverage, float variation, float lengthFactor,
                                                float m)
{
    if (!images.color || !images.directionU || !images.directionV)
        throw std::invalid_argument("PlaceDots: an analysis image is missing");
    Image<unsigned char> const& color = *images.color;
    SingleChannelImage<float> const& dx = *images.directionU;
    SingleChannelImage<float> const& dy = *images.directionV;
    if (!color.bounds().EnclosedBy(dx.bounds()) || !color.bounds().EnclosedBy(dy.bounds()))
        throw std::invalid_argument("PlaceDots: the direction maps do not cover the colour image");
    PixelOrganization const& org = color.organization;
    // A dot's colour has room for kMaxSamples channels, and the copy loop below fills
    // totalChannels of them.
    if (org.totalChannels > Pixel<unsigned char>::kMaxSamples)
        throw std::invalid_argument("PlaceDots: too many channels in the colour image");

    IntRect const A = context.analysisRect;
    // Colours are sampled at least one pixel inside the analysis rectangle. A rectangle of two
    // pixels or less across has no such inside, and the list stays as it was.
    IntRect const inner = A.Expanded(-1);
    if (inner.IsEmpty())
        return;
    if (!inner.EnclosedBy(color.bounds()))
        throw std::invalid_argument("PlaceDots: the colour image does not cover the analysis rectangle");

    int const seed = context.randomSeed;

    // With m = 4 and S = 2 the base size is 3.2. A NaN S also yields 0.8 m, because the comparison
    // inside max fails; a NaN m or an infinite value is caught by the check that follows.
    float const d = std::max(0.8f * m, S);
    if (!std::isfinite(d) || !(d < 1.0e6f))
        throw std::invalid_argument("PlaceDots: the dot size is not finite");
    // Seeds reach one base size beyond the rectangle, so that dots centred outside can still cover
    // its border.
    IntRect const seedRegion = A.Expanded(static_cast<int>(std::ceil(d)));
    // Higher coverage packs the seeds closer: c = 0.5 and d = 8 give 0.425 x 8 = 3.4 pixels.
    float const spacing = PointillismDotSpacing(coverage, d);

    std::vector<Vector2<double>> points;
    {
        ProgressRange range(progress, 0.0, 0.2);
        GeneratePoissonDiskPoints(points, seedRegion, static_cast<uint32_t>(seed), abort, range,
                                  static_cast<double>(spacing));
    }
    // Has to precede the counting below, since the kept flags, the pieces and the draw numbers all
    // go by a point's place in the list.
    ShuffleSeedPoints(points, seed);

    // A point gets a dot unless the colour under it is fully transparent; nothing else, no draw
    // either, decides it. So every dot's draws start at a known index (one size per dot, the
    // jitter's steps per dot), and the dots are made side by side from generators jumped there.
    float const W = lengthFactor * d;
    int const alpha = org.hasAlpha ? org.AlphaIndex() : -1;
    // Rounds halves upward, so 3.5 becomes 4, and takes the nearest inner pixel for a point in the
    // margin. The keep test and the sampling both use it and so look at the same pixel.
    auto const pixelOf = [&](size_t i)
    {
        Vector2<double> const& point = points[i];
        return inner.NearestInside(
            Vector2<int>(ToInt(std::floor(point.x + 0.5)), ToInt(std::floor(point.y + 0.5))));
    };
    size_t const count = points.size();
    std::vector<uint8_t> kept(count);
    // Holds the number of kept points before each piece, then the total. For 600 points of which
    // 10 in the first piece are transparent, that is 0, 246, 502, 590.
    std::vector<size_t> const firstDot = KeptBeforeEachPiece(
        kept, kDotsPerPiece,
        [&](size_t i) { return alpha < 0 || color.PixelAddress(pixelOf(i))[alpha] != 0; });

    // Jumping ahead needs a fixed number of draws per jitter; a negative count means there is
    // none, and the pieces could not find their place in the sequence.
    int const jitterSteps = StepsOfOneJitter(org, &JitterDotColor<unsigned char>, variation);
    if (jitterSteps < 0)
        throw std::logic_error("PlaceDots: the colour jitter takes no fixed number of draws");
    dots.clear();
    // Sized before the pieces start, so each writes its own stretch, from its entry in firstDot up
    // to the next, without locking.
    dots.resize(firstDot.back());
    RunOnPool(firstDot.size() - 1,
              [&](size_t piece)
              {
                  size_t next = firstDot[piece];
                  // Sizes and colours use separate generators from one seed. A piece starting at
                  // dot 246 with 3 steps per jitter jumps 246 and 738 steps. The product is taken
                  // in 64 bits so that it cannot overflow a narrower type.
                  RandomGenerator sizeRandom(seed);
                  sizeRandom.Jump(next);
                  RandomGenerator colorRandom(seed);
                  colorRandom.Jump(next * uint64_t(jitterSteps));
                  size_t const end = std::min(count, (piece + 1) * kDotsPerPiece);
                  BrushDab dot;
                  for (size_t i = piece * kDotsPerPiece; i < end; ++i)
                  {
                      // Must skip without drawing a number, or the later dots of the piece would
                      // leave the sequence the jumps assume.
                      if (!kept[i])
                          continue;
                      Vector2<double> const& point = points[i];
                      Vector2<int> const q = pixelOf(i);
                      unsigned char const* sample = color.PixelAddress(q);
                      dot.color = Pixel<unsigned char>(org);
                      for (int c = 0; c < org.totalChannels; ++c)
                          dot.color[c] = sample[c];
                      // The position keeps the seed's fraction and may lie outside the image,
                      // unlike the pixel its colour came from.
                      dot.position = Vector2<float>(static_cast<float>(point.x), static_cast<float>(point.y));
                      dot.size = d * sizeRandom.NextFloat(1.0f, 1.3f);

                      double const X = *dx.PixelAddress(dx.bounds().ReflectInside(q));
                      double const Y = *dy.PixelAddress(dy.bounds().ReflectInside(q));
                      double const len = std::sqrt(X * X + Y * Y);
                      // Turns the stored direction by a quarter and makes it a unit vector: (3, 4)
                      // becomes (0.8, -0.6). Where there is practically no direction the dot lies
                      // horizontally, which also avoids dividing by zero.
                      dot.reach = len < 1e-10 ? Vector2<float>(1.0f, 0.0f)
                                              : Vector2<float>(static_cast<float>(Y / len),
                                                               static_cast<float>(-X / len));
                      // The walk needs the sampled colour, so the jitter comes afterwards; a
                      // shifted colour would end walks early. It also uses the size before the
                      // minimum is applied.
                      OrientDot(dot, color, W);
                      JitterDotColor<unsigned char>(dot.color, colorRandom, variation);
                      // The base size can be as low as 0.8 m, so a small random factor would leave
                      // a dot below the minimum.
                      dot.size = std::max(m, dot.size);
                      // The walk left the full axis and the dot stores half of it: a walk of 30
                      // pixels gives a reach of 15.
                      dot.reach = Vector2<float>(dot.reach.x * 0.5f, dot.reach.y * 0.5f);
                      dots[next++] = dot;
                  }
              });

    // The walk asks and reports as one placing the dots in turn would; an abort keeps the dots of
    // the points walked until then.
    size_t walked = 0;
    try
    {
        WalkItems(count, abort, progress, [&](size_t i) { walked += kept[i]; });
    }
    catch (...)
    {
        // Dots stand in point order, so the first ones up to this count are exactly those of the
        // points already walked. The exception still goes on to the caller.
        dots.resize(walked);
        throw;
    }
}

template <class T, class C>
void PointillismStrokeRenderer<T, C>::RenderTile(
    RenderParameters<T> const& request, BrushScaleContext const& context, Image<T>& canvas,
    Image<T> const& source, Image<T>& tile, PointillismPipelineData<T> const& data,
    Image<unsigned short>& height, SingleChannelImage<T> const& paper, ProgressUpdateSink& sink) const
{
    // The areas as they are now: the set-up of a later block may change the list.
    MaskLayers const areas = data.maskLayers;
    // Too small a canvas is returned as it came in, before any layer or alpha step.
    if (canvas.width() < 3 || canvas.height() < 3)
        return;
    ParameterMap const& map = context.parameters;
    TileDrawing<T> const drawing(request, context, canvas, source, tile, 0.3f, dabExtent, sink);
    float const s = context.brushSize;
    int const seed = context.randomSeed;
    float const t = static_cast<float>(GetIntParameter(map, ParamId::PTth)) * 0.01f;
    float const v = static_cast<float>(GetIntParameter(map, ParamId::COcv)) * 0.01f;
    TextureList const& textures = *this->textures;
    // Takes the last loaded set; no brush style parameter is read here, and the areas use the same
    // set.
    BrushTexture const& set = *textures.SetForIndex(textures.setCount - 1);
    std::vector<std::shared_ptr<ColorOperation<T>>> operations;

    {
        ProgressRange dotRange(drawing.progress, 0.1, 0.6);
        // Thickness acts twice, on opacity and on pigment height: at 50 % the dots are 0.9 opaque
        // with a height of 0.5, and at 0 they are still 0.8 opaque.
        CreatePaintOperations(canvas, height, operations, kOperationCount, seed, 2.0f * s,
                              PointillismDotOpacity(t), static_cast<double>(t), v, set.groups.at(0));
        {
            ProgressRange r(dotRange, 0.0, 0.8);
            StampDabs(dots, canvas, height, drawing.dabRect, operations, drawing.mapping.dabs, drawing.abort,
                      r);
        }
        float const grain =
            context.canvasEnabled
                ? kGrainFactor * static_cast<float>(GetIntParameter(map, ParamId::CVpa)) / 100.0f
                : 0.0f;
        ProgressRange r(dotRange, 0.8, 1.0);
        ApplyPaperGrain(canvas, paper, seed, drawing.abort, r, grain);
    }
    {
        ProgressRange r(drawing.progress, 0.6, 0.7);
        drawing.PullTowardPhoto(canvas, PhotoPullAmount(map, kPhotoFactor), r);
    }

    DrawAreaLayers<T>(
        drawing, areas, data, request.maskPass, areaDots.size(), canvas, height,
        [&](AreaPass<T> const& area)
        {
            // The operations are rebuilt for the area's canvas and height with its own size,
            // thickness and variation; the texture group stays that of the whole image.
            float const sa = PointillismAreaDotSize(s, context.smallestBrushSize,
                                                    area.overrides.value(ParamId::BEsi).toFloat());
            float const ta = PointillismAreaThickness(
                t, static_cast<float>(GetIntParameter(area.overrides, ParamId::BEbt)));
            float const va = PointillismAreaVariation(v, area.overrides.value(ParamId::BEcv).toFloat());
            CreatePaintOperations(area.canvas, area.height, operations, kOperationCount, seed, 2.0f * sa,
                                  PointillismDotOpacity(ta), static_cast<double>(ta), va, set.groups.at(0));
            {
                ProgressRange r(area.progress, 0.1, 0.3);
                // Takes dots from the whole dab rectangle rather than the mask's bounds, so one
                // centred outside the mask can still reach into it.
                StampDabs(areaDots[area.index], area.canvas, area.height, drawing.dabRect, operations,
                          drawing.mapping.dabs, drawing.abort, r);
            }
            ProgressRange r(area.progress, 0.7, 0.8);
            drawing.PullTowardPhoto(area.canvas, AreaPhotoPullAmount(map, area.overrides, kPhotoFactor), r);
        });
    operations.clear();

    // Last, because the stamping, the pull and the area layers work on premultiplied colour.
    UnpremultiplyAlpha(canvas);
}

// The template bodies live in this source file, so both tile depths are instantiated here; the
// analysis colour stays 8-bit for either.
template class PointillismStrokeRenderer<unsigned char, unsigned char>;
template class PointillismStrokeRenderer<unsigned short, unsigned char>;
