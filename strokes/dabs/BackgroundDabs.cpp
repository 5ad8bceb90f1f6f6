#include "strokes/dabs/BackgroundDabs.h"

#include "imaging/core/AbortTester.h"
#include "imaging/core/PoolRun.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/core/WholeSearch.h"
#include "imaging/geometry/RandomGenerator.h"
#include "render/pipeline/RenderParameters.h"
#include "strokes/seeds/GeneratorJump.h"
#include "strokes/seeds/SeedPoints.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace
{

// Longer walks than this cannot come from a dab inside an image; it only bounds the loop for
// absurd sizes handed to OrientDab directly.
constexpr float kMaxWalkSteps = 16777216.0f;
// A colour step larger than this (0..255 per channel, root-sum-square / sqrt 3) ends a walk.
constexpr double kWalkColorLimit = 25.0;

// Dabs one pool piece orients: enough that a piece outweighs its hand-over.
constexpr size_t kDabsPerPiece = 256;

int ToInt(float v)
{
    if (!(v >= -2147483648.0f))
        return INT32_MIN; // also NaN
    if (v >= 2147483648.0f)
        return INT32_MAX;
    return static_cast<int>(v);
}

Vector2<float> UnitDirection(SingleChannelImage<float> const& u, SingleChannelImage<float> const& v,
                             Vector2<int> const& p)
{
    float const du = *u.PixelAddress(u.bounds().ReflectInside(p));
    float const dv = *v.PixelAddress(v.bounds().ReflectInside(p));
    float const length = static_cast<float>(std::sqrt(double(du) * double(du) + double(dv) * double(dv)));
    if (!(length >= 1e-10f))
        return Vector2<float>(1.0f, 0.0f);
    return Vector2<float>(du / length, dv / length);
}

bool Covers(IntRect const& outer, IntRect const& inner)
{
    return inner.EnclosedBy(outer);
}

void RequireFinite(double v, char const* what)
{
    if (!std::isfinite(v))
        throw std::invalid_argument(what);
}

} // namespace

int64_t ColorLimitSquares(double limit)
{
    // The distance never falls as the sum grows (a root and a division by a positive constant,
    // both correctly rounded), so the sums past the limit are those from the first one on: a
    // doubling finds one of them, and a search below it the first.
    auto const past = [limit](int64_t sum)
    { return ColorDistanceOfSquares(static_cast<double>(sum)) > limit; };
    int64_t end = 1;
    while (!past(end))
        end *= 2;
    return FirstWholeWhere(end, past);
}

int64_t WalkColorLimitSquares()
{
    static int64_t const limit = ColorLimitSquares(kWalkColorLimit);
    return limit;
}

int StepsOfOneJitter(PixelOrganization const& org, StrokeColorJitter jitter, float amount)
{
    return StepsOfOneDraw(
        [&](RandomGenerator& random)
        {
            Pixel<unsigned char> probe(org);
            jitter(probe, random, amount);
        });
}

void OrientDab(float L, BrushDab& dab, AnalysisImages const& images)
{
    Image<unsigned char> const& color = *images.color;
    IntRect const& bounds = color.bounds();
    Vector2<int> const p(ToInt(std::floor(dab.position.x + 0.5f)), ToInt(std::floor(dab.position.y + 0.5f)));
    IntRect const inner = bounds.Expanded(-1);

    if (!inner.Contains(p))
    {
        // Too close to the border for a walk: lay the dab along the edge direction, half each way.
        Vector2<float> const d = UnitDirection(*images.directionU, *images.directionV, p);
        float const half = 0.5f * L;
        dab.reach = Vector2<float>(half * d.y, half * -d.x);
        return;
    }

    float const strength = *images.strength->PixelAddress(p);
    float const factor = std::min(1.4f, std::max(0.5f, 1.0f - (strength - 0.1f)));
    float const z = dab.size * factor;
    dab.size = z;

    Vector2<float> const d = UnitDirection(*images.directionU, *images.directionV, p);
    // Across the direction of strongest change: along the edge.
    Vector2<float> const a(d.y, -d.x);
    float const h = L / z;
    float const steps = std::ceil(L / h);
    int const N = steps >= 1.0f ? static_cast<int>(std::min(steps, kMaxWalkSteps)) : 0;
    Vector2<float> const w(h * a.x, h * a.y);

    int64_t const limit = WalkColorLimitSquares();
    Vector2<float> reach = a;
    for (int i = 1; i <= N; ++i)
    {
        float const fi = static_cast<float>(i);
        reach = Vector2<float>(fi * w.x, fi * w.y);
        Vector2<int> const q(ToInt(dab.position.x + fi * w.x), ToInt(dab.position.y + fi * w.y));
        if (ColorSquaresAt(color, bounds.ReflectInside(q), dab.color) >= limit)
            break;
    }
    float const reachLength = std::sqrt(reach.x * reach.x + reach.y * reach.y);
    if (reachLength > z)
    {
        // Longer than wide: start one step back so the print is centred on the run of colour.
        Vector2<float> const back(static_cast<float>(ToInt(w.x)), static_cast<float>(ToInt(w.y)));
        dab.position = bounds.ReflectInside(Vector2<float>(dab.position.x - back.x, dab.position.y - back.y));
        reach = Vector2<float>(reach.x + 0.5f * w.x, reach.y + 0.5f * w.y);
    }
    dab.reach = reach;
}

template <class T>
void PlaceBackgroundDabs(std::vector<BrushDab>& dabs, RenderParameters<T> const& parameters,
                         AnalysisImages const& images, int seed, ProgressUpdateSink& progress,
                         float brushSize, double density, float smallestSize, double lengthFactor,
                         float jitterAmount, StrokeColorJitter jitter)
{
    // Everything is checked before the first change: the lookups below run without tests.
    if (!images.color || !images.strength || !images.edgeMap || !images.directionU || !images.directionV)
        throw std::invalid_argument("PlaceBackgroundDabs: an analysis image is missing");
    if (!parameters.abortTester || !jitter)
        throw std::invalid_argument("PlaceBackgroundDabs: the abort tester and jitter are required");
    Image<unsigned char> const& color = *images.color;
    IntRect const& edgeBounds = images.edgeMap->bounds();
    PixelOrganization const& org = color.organization;
    if (org.colorChannels < 1 || org.totalChannels > Pixel<unsigned char>::kMaxSamples)
        throw std::invalid_argument("PlaceBackgroundDabs: the colour image has an unusable layout");
    if (edgeBounds.IsEmpty() || !Covers(color.bounds(), edgeBounds))
        throw std::invalid_argument(
            "PlaceBackgroundDabs: the colour image must cover the non-empty edge map");
    if (!Covers(images.strength->bounds(), color.bounds()) ||
        !Covers(images.directionU->bounds(), color.bounds()) ||
        !Covers(images.directionV->bounds(), color.bounds()))
        throw std::invalid_argument(
            "PlaceBackgroundDabs: strength and direction maps must cover the colour image");
    RequireFinite(brushSize, "PlaceBackgroundDabs: the brush size is not finite");
    RequireFinite(smallestSize, "PlaceBackgroundDabs: the smallest size is not finite");
    RequireFinite(density, "PlaceBackgroundDabs: the density is not finite");
    RequireFinite(lengthFactor, "PlaceBackgroundDabs: the length factor is not finite");

    float const S = std::max(smallestSize, brushSize);
    double const grow = std::ceil(static_cast<double>(S));
    double const limit = 2147483647.0;
    if (double(edgeBounds.x0) - grow < -limit || double(edgeBounds.y0) - grow < -limit ||
        double(edgeBounds.x1) + grow > limit || double(edgeBounds.y1) + grow > limit)
        throw std::invalid_argument(
            "PlaceBackgroundDabs: the brush size makes the placement area leave the int range");
    IntRect const area = edgeBounds.Expanded(static_cast<int>(std::ceil(S)));
    double const spacing = std::max(0.1, ((1.0 - density) * 0.6000000000000001 + 0.2) * S);

    std::vector<Vector2<double>> points;
    {
        ProgressRange seedProgress(progress, 0.0, 0.4);
        GeneratePoissonDiskPoints(points, area, static_cast<uint32_t>(seed), *parameters.abortTester,
                                  seedProgress, spacing);
    }

    ShuffleSeedPoints(points, seed);

    // Point by point in the shuffled order, the sizes and lengths come from one generator and the
    // jittered colours from the other: every point draws a size, and a point over a pixel that is
    // not fully transparent (nothing else decides it) a length and its colour's jitter. So every
    // point's draws start at a known index, and the dabs are made side by side from generators
    // jumped there. OrientDab draws nothing and reads only the analysis images and the dab.
    float const baseLength = static_cast<float>((lengthFactor + 0.5) * S);
    int const alpha = org.hasAlpha ? org.AlphaIndex() : -1;
    int const channels = org.totalChannels;
    auto const positionOf = [&](size_t i)
    { return Vector2<float>(static_cast<float>(points[i].x), static_cast<float>(points[i].y)); };
    auto const pixelOf = [&](Vector2<float> const& position)
    {
        return color.PixelAddress(edgeBounds.NearestInside(
            Vector2<int>(ToInt(std::floor(position.x + 0.5f)), ToInt(std::floor(position.y + 0.5f)))));
    };
    size_t const count = points.size();
    std::vector<uint8_t> kept(count);
    std::vector<size_t> const firstDab = KeptBeforeEachPiece(
        kept, kDabsPerPiece, [&](size_t i) { return alpha < 0 || pixelOf(positionOf(i))[alpha] != 0; });

    int const jitterSteps = StepsOfOneJitter(org, jitter, jitterAmount);
    if (jitterSteps < 0)
        throw std::invalid_argument("PlaceBackgroundDabs: the jitter takes no fixed number of draws");
    dabs.clear();
    dabs.resize(firstDab.back());
    RunOnPool(firstDab.size() - 1,
              [&](size_t piece)
              {
                  size_t const first = piece * kDabsPerPiece;
                  size_t next = firstDab[piece];
                  // A size for every point before this piece and a length for every dab.
                  RandomGenerator sizeRandom(seed);
                  sizeRandom.Jump(first + next);
                  RandomGenerator colorRandom(seed);
                  colorRandom.Jump(next * uint64_t(jitterSteps));
                  size_t const end = std::min(count, first + kDabsPerPiece);
                  BrushDab dab;
                  for (size_t i = first; i < end; ++i)
                  {
                      dab.position = positionOf(i);
                      dab.size = sizeRandom.NextFloat(0.9f, 1.1f) * S;
                      if (!kept[i])
                          continue;
                      dab.reach = Vector2<float>(0.0f, 0.0f);
                      unsigned char const* s = pixelOf(dab.position);
                      dab.color = Pixel<unsigned char>(org);
                      for (int c = 0; c < channels; ++c)
                          dab.color[c] = s[c];
                      float const length = sizeRandom.NextFloat(0.8f, 1.2f) * baseLength;
                      // The walk compares the unjittered colour; the dab keeps the jittered one.
                      Pixel<unsigned char> jittered = dab.color;
                      jitter(jittered, colorRandom, jitterAmount);
                      OrientDab(length, dab, images);
                      dab.color = jittered;
                      dab.size = std::max(smallestSize, dab.size);
                      dabs[next++] = dab;
                  }
              });

    // The walk over the points asks and reports as the placement always has, and an abort keeps
    // the dabs of the points walked until then.
    size_t walked = 0;
    try
    {
        WalkItems(
            count, *parameters.abortTester, progress, [&](size_t i) { walked += kept[i]; }, 0.4, 1.0);
    }
    catch (...)
    {
        dabs.resize(walked);
        throw;
    }
}

template void PlaceBackgroundDabs<unsigned char>(std::vector<BrushDab>&,
                                                 RenderParameters<unsigned char> const&,
                                                 AnalysisImages const&, int, ProgressUpdateSink&, float,
                                                 double, float, double, float, StrokeColorJitter);
template void PlaceBackgroundDabs<unsigned short>(std::vector<BrushDab>&,
                                                  RenderParameters<unsigned short> const&,
                                                  AnalysisImages const&, int, ProgressUpdateSink&, float,
                                                  double, float, double, float, StrokeColorJitter);
