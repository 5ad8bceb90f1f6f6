/*
 * Turns the analysis images into lists of pencil marks: curved strokes along tone contours and
 * short shading dabs. The two kinds of tone stroke differ only in their settings and share
 * PlaceToneStrokes, which scatters seeds, traces the accepted ones in order with one random
 * generator, then fits curves to the traces on a pool. TracePencilStroke runs the same trace and
 * fit for a single stroke. Shading dabs take their own path: their seeds are shuffled, then
 * thinned by darkness. Marks depend on the order of the random draws, so adding or moving a draw
 * changes the marks after it.
 */
#include "media/pencils/PencilSketchStrokes.h"

#include "imaging/core/AbortTester.h"
#include "imaging/core/PoolRun.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/geometry/RandomGenerator.h"
#include "strokes/edges/StrokeFitting.h"
#include "strokes/seeds/SeedPoints.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <utility>

namespace
{

/// A trace's point storage starts with room for this many points.
constexpr size_t kTracePoints = 31;

/// Steps of more than a quarter of the tone range end a tone stroke.
constexpr double kToneStep = 0.25;

/// Jitter of a tone stroke's direction where it wanders, a component.
constexpr double kWander = 0.15;

// The negated test also catches a NaN length, so a zero or undefined vector becomes (1, 0) instead
// of dividing by nearly nothing.
Vector2<double> Normalised(Vector2<double> const& v)
{
    double const length = std::sqrt(v.x * v.x + v.y * v.y);
    if (!(length >= 1e-10))
        return Vector2<double>(1.0, 0.0);
    return Vector2<double>(v.x / length, v.y / length);
}

Vector2<float> Normalised(Vector2<float> const& v)
{
    float const length = std::sqrt(v.x * v.x + v.y * v.y);
    if (!(length >= 1e-10f))
        return Vector2<float>(1.0f, 0.0f);
    return Vector2<float>(v.x / length, v.y / length);
}

// Halves go up for either sign, 2.5 to 3 and -0.5 to 0, whereas std::round would send -0.5 away
// from zero.
Vector2<int> Rounded(double x, double y)
{
    return Vector2<int>(static_cast<int>(std::floor(x + 0.5)), static_cast<int>(std::floor(y + 0.5)));
}

Pixel<unsigned char> PixelAt(Image<unsigned char> const& image, Vector2<int> const& p)
{
    Pixel<unsigned char> pixel(image.organization);
    unsigned char const* s = image.PixelAddress(p.x, p.y);
    for (int k = 0; k < image.organization.totalChannels; ++k)
        pixel.samples[k] = s[k];
    return pixel;
}

/// The positions of one tone stroke's trace (TracePencilStroke), appended to points; false, with
/// points as they were, when fewer than two were reached. R and the strength map are not empty.
bool TraceRun(std::vector<Vector2<double>>& points, SingleChannelImage<unsigned short> const& tone,
              SingleChannelImage<float> const& strength, IntRect const& R, Vector2<double> const& direction,
              RandomGenerator& random, float w, Vector2<float> const& seed, float h, float steps)
{
    // The list may already hold other traces, so the run is counted, and undone, from this index.
    size_t const first = points.size();
    // A seed may lie outside the map, as tone strokes are also seeded in a border around the
    // picture. The lookups use the nearest pixel inside, while the trace itself starts at the true
    // position.
    Vector2<int> const p0 = strength.bounds().NearestInside(Vector2<int>(
        static_cast<int>(std::floor(seed.x + 0.5f)), static_cast<int>(std::floor(seed.y + 0.5f))));
    Vector2<double> pos(seed.x, seed.y);
    points.push_back(pos);
    Vector2<double> g;
    // At equality the seed takes the given direction, while the step test below follows the
    // gradient at equality.
    if (h >= *strength.PixelAddress(p0.x, p0.y))
    {
        double const jx = random.NextDouble(-kWander, kWander);
        double const jy = random.NextDouble(-kWander, kWander);
        g = Vector2<double>(direction.x + jx, direction.y + jy);
    }
    else
    {
        Vector2<float> const s = SampleCentralGradient(strength, p0);
        g = Vector2<double>(s.x, s.y);
    }
    Vector2<double> const n = Normalised(g);
    // A quarter turn of the gradient gives the contour direction: a gradient of (1, 0) starts the
    // stroke along (0, 1).
    Vector2<double> D(-n.y, n.x);
    double const t0 = tone.ValueAt(p0.x, p0.y) / 32768.0;

    // With steps = 4 the loop runs at most 5 times, so a trace holds up to 6 positions with its
    // seed.
    int const count = static_cast<int>(std::ceil(static_cast<double>(steps) + 1.0));
    for (int step = 0; step < count; ++step)
    {
        pos = Vector2<double>(pos.x + w * D.x, pos.y + w * D.y);
        if (!std::isfinite(pos.x) || !std::isfinite(pos.y))
            break;
        // Far positions are clamped before the conversion, which would overflow an int.
        Vector2<int> const p =
            R.NearestInside(Vector2<int>(static_cast<int>(std::clamp(pos.x, -1.0e9, 1.0e9)),
                                         static_cast<int>(std::clamp(pos.y, -1.0e9, 1.0e9))));
        // Tested before the position is stored, so the stroke ends on its last matching point. The
        // limit is 8192 of the 32768 tone levels, and a difference of exactly 8192 still goes on.
        // The comparison is with the seed's tone, not the previous step's, so slow drift ends a
        // stroke too.
        if (std::fabs(tone.ValueAt(p.x, p.y) / 32768.0 - t0) > kToneStep)
            break;
        points.push_back(pos);
        Vector2<double> N;
        if (strength.ValueAt(p.x, p.y) < h)
        {
            // The jitter is added to the current heading, so wandering bends the stroke gradually
            // instead of pulling it back to the given direction.
            double const jx = random.NextDouble(-kWander, kWander);
            double const jy = random.NextDouble(-kWander, kWander);
            N = Vector2<double>(D.x + jx, D.y + jy);
        }
        else
        {
            Vector2<float> const s = SampleCentralGradient(strength, p);
            N = Vector2<double>(-s.y, s.x);
        }
        N = Normalised(N);
        // A contour has two opposite directions, and the gradient's sign picks one arbitrarily.
        // Taking the one within a quarter turn of the heading keeps the stroke from doubling back:
        // heading (0, 1) with N = (0, -1) goes on along (0, 1). Where the gradient is zero, N is
        // (1, 0) and is flipped in the same way.
        if (D.x * N.x + D.y * N.y < 0.0)
            N = Vector2<double>(-N.x, -N.y);
        D = Normalised(N);
    }
    // Happens when the very first step fails. The seed's point is taken off again, but the random
    // numbers drawn stay used.
    if (points.size() - first < 2)
    {
        points.resize(first);
        return false;
    }
    return true;
}

/// The stroke of a traced run: its Bezier points, the ends pulled 0.25 w out within R.
void FitRun(StrokePath& stroke, SingleChannelImage<unsigned short> const& tone, IntRect const& R,
            std::vector<Vector2<double>> const& run, float w)
{
    // Three points a segment and the last: one allocation, also for the runs of two points.
    stroke.points.reserve(3 * (run.size() - 1) + 1);
    FitStrokeBezier(tone, run, stroke.points, static_cast<double>(w));
    ExtendStrokeEnds(stroke.points, R, 0.25 * static_cast<double>(w));
}

// The placing functions read these maps through PixelAddress at pixels clamped into the grey
// image's rectangle, which is valid only if each map covers that rectangle.
void RequireToneImages(AnalysisImageSet const& images, SingleChannelImage<float> const* strength,
                       char const* operation)
{
    if (!images.color || !images.luminance || !strength)
        throw std::invalid_argument(std::string(operation) +
                                    ": the grey image, the tone map and a strength map are needed");
    IntRect const R = images.color->bounds();
    if (!R.EnclosedBy(images.luminance->bounds()) || !R.EnclosedBy(strength->bounds()))
        throw std::invalid_argument(std::string(operation) +
                                    ": the tone and strength maps must cover the grey image");
}

/// The family of tone strokes: which strength map gates and guides the seeds, the seed spacing
/// and the share of progress the seeds take.
struct ToneStrokeKind
{
    SingleChannelImage<float> const* strength;
    // When false, edgeThreshold is not read and the strength map only guides the trace.
    bool edgeTest;
    double edgeThreshold;
    double spacing;
    double seedShare;
};

void PlaceToneStrokes(std::vector<StrokePath>& strokes, AbortTester const& abort,
                      AnalysisImageSet const& images, int seed, Vector2<double> const& direction,
                      ProgressUpdateSink& progress, ToneStrokeKind const& kind, float w, double t, float k,
                      float m, float L)
{
    ProgressUpdateSink& sink = progress;
    RandomGenerator random(seed);
    Image<unsigned char> const& grey = *images.color;
    SingleChannelImage<unsigned short> const& tone = *images.luminance;
    SingleChannelImage<float> const& strength = *kind.strength;
    IntRect const R = grey.bounds();

    std::vector<Vector2<double>> seeds;
    if (!R.IsEmpty())
    {
        ProgressRange range(sink, 0.0, kind.seedShare);
        // Seeds also fall in a border of ceil(w) pixels, 3 for w = 2.3, so strokes can run into
        // the picture from outside. Later lookups clamp such seeds to R.
        GeneratePoissonDiskPoints(seeds, R.Expanded(static_cast<int>(std::ceil(w))),
                                  static_cast<uint32_t>(seed), abort, range, kind.spacing);
    }
    strokes.clear();
    int const level = PencilToneLevel(t);
    float const h = PencilStrokeThreshold(k);
    size_t const n = seeds.size();

    // A trace draws as many numbers as its path takes turns at random, so the traces run in the
    // seeds' order; they keep only their positions, one after another, and the strokes are fitted
    // to them side by side afterwards. The positions go into blocks that are started with room for
    // many traces and not grown past it while another trace fits: one list grown by doubling
    // spent more of the walk copying itself and touching fresh pages than some of the traces did.
    struct Trace
    {
        // Indices instead of pointers or iterators: the list of blocks, and a block holding a very
        // long trace, may move in memory while later traces are added. The trace's positions are
        // [first, end) of its block.
        size_t seed, block, first, end;
    };
    constexpr size_t kBlockPoints = size_t(1) << 15;
    std::vector<Trace> traces;
    // Each seed gives at most one trace.
    traces.reserve(n);
    std::vector<std::vector<Vector2<double>>> blocks(1);
    blocks.back().reserve(kBlockPoints);
    // The start and one position a step at most; a block is left for a new one when it may not
    // hold the next trace, except for traces so long that the block then simply grows.
    size_t const mostPoints = static_cast<size_t>(std::min(
        static_cast<double>(kBlockPoints / 8), std::max(0.0, std::ceil(static_cast<double>(L) + 1.0)) + 1.0));
    // Runs after the walk has ended, either way, and only reads seeds, traces and blocks. Each
    // piece writes its own range of strokes, so no lock is needed, and stroke j always comes from
    // trace j whatever order the pieces finish in.
    auto fitTraces = [&]
    {
        constexpr size_t kStrokesPerPiece = 64;
        // Sized before the pool starts, since growing the list inside a piece would move strokes
        // that others are writing.
        strokes.resize(traces.size());
        // Rounds up: 130 traces make 3 pieces, of 64, 64 and 2 strokes.
        RunOnPool((traces.size() + kStrokesPerPiece - 1) / kStrokesPerPiece,
                  [&](size_t piece)
                  {
                      std::vector<Vector2<double>> run;
                      size_t const end = std::min(traces.size(), (piece + 1) * kStrokesPerPiece);
                      for (size_t j = piece * kStrokesPerPiece; j < end; ++j)
                      {
                          // Inside this loop t is the trace and hides the tone limit of the same
                          // name.
                          Trace const& t = traces[j];
                          Vector2<int> const p = R.NearestInside(Rounded(seeds[t.seed].x, seeds[t.seed].y));
                          StrokePath& stroke = strokes[j];
                          stroke.color = PixelAt(grey, p);
                          std::vector<Vector2<double>> const& block = blocks[t.block];
                          // The fit takes a whole vector, so the trace is copied out of its block.
                          // One buffer serves the entire piece and keeps its storage between
                          // strokes.
                          run.assign(block.begin() + static_cast<std::ptrdiff_t>(t.first),
                                     block.begin() + static_cast<std::ptrdiff_t>(t.end));
                          FitRun(stroke, tone, R, run, w);
                          // The step w may be smaller than the smallest size m: s = 3 and m = 5
                          // give w = 4, so the stroke is traced and fitted with 4 but drawn 5
                          // wide.
                          stroke.width = std::max(static_cast<double>(w), static_cast<double>(m));
                      }
                  });
    };
    try
    {
        WalkItems(n, abort, sink,
                  [&](size_t i)
                  {
                      Vector2<int> const p = R.NearestInside(Rounded(seeds[i].x, seeds[i].y));
                      // This test and the tone test come before any random draw, so a rejected
                      // seed leaves the generator untouched.
                      if (kind.edgeTest &&
                          static_cast<double>(*strength.PixelAddress(p.x, p.y)) < kind.edgeThreshold)
                          return;
                      if (*tone.PixelAddress(p.x, p.y) > level)
                          return;
                      Vector2<float> const start(static_cast<float>(seeds[i].x),
                                                 static_cast<float>(seeds[i].y));
                      if (blocks.back().capacity() - blocks.back().size() < mostPoints)
                      {
                          blocks.emplace_back();
                          blocks.back().reserve(kBlockPoints);
                      }
                      // Must be taken after the block above may have been added, because
                      // emplace_back can move the vectors and leave an earlier reference dangling.
                      std::vector<Vector2<double>>& block = blocks.back();
                      size_t const first = block.size();
                      if (TraceRun(block, tone, strength, R, direction, random, w, start, h, L))
                          traces.push_back(Trace{i, blocks.size() - 1, first, block.size()});
                  });
    }
    catch (...)
    {
        // An abort leaves the strokes traced so far, as if each had been added as it was traced.
        fitTraces();
        // The caller still sees the abort or error, now with the finished traces in its list.
        throw;
    }
    fitTraces();
}

} // namespace

// The level is in the tone map's own units, so seeds compare as integers: t = 0.25 gives 8192, and
// any t from 1 up gives 32768, which admits every tone.
int PencilToneLevel(double t)
{
    if (t < 0.0)
        return 0;
    return static_cast<int>(std::trunc(std::min(1.0, t) * 32768.0));
}

// g rises from 0 at k = 0 to 1 at k = 1, but quickly at first: at k = 0.5 it is about 0.745,
// giving 0.3 - 0.29 x 0.745 = 0.084. The two limits on g hold the result within 0.01 to 0.3 even
// if k strays slightly or rounding overshoots.
float PencilStrokeThreshold(float k)
{
    float const a = 1.5204081535339355f;
    float const b = 0.7912328243255615f;
    float const g = a + b / ((1.0f - k) - a);
    if (g < 0.0f)
        return 0.3f;
    return 0.3f + (0.01f - 0.3f) * std::min(1.0f, g);
}

Vector2<float> SampleCentralGradient(SingleChannelImage<float> const& image, Vector2<int> const& p)
{
    return Vector2<float>(0.5f * (image.ValueAt(p.x + 1, p.y) - image.ValueAt(p.x - 1, p.y)),
                          0.5f * (image.ValueAt(p.x, p.y + 1) - image.ValueAt(p.x, p.y - 1)));
}

// Uses w itself as the width, with no smallest size. TraceRun needs a non-empty R and strength
// map, hence the early return; after either failure the stroke has no points.
int TracePencilStroke(StrokePath& stroke, SingleChannelImage<unsigned short> const& tone,
                      SingleChannelImage<float> const& strength, IntRect const& R,
                      Vector2<double> const& direction, RandomGenerator& random, float w,
                      Vector2<float> const& seed, float h, float steps)
{
    stroke.points.clear();
    if (R.IsEmpty() || strength.bounds().IsEmpty())
        return -1;
    stroke.width = static_cast<double>(w);
    std::vector<Vector2<double>> points;
    points.reserve(kTracePoints);
    if (!TraceRun(points, tone, strength, R, direction, random, w, seed, h, steps))
        return -1;
    FitRun(stroke, tone, R, points, w);
    return 0;
}

void PlaceEdgeToneStrokes(std::vector<StrokePath>& strokes, AbortTester const& abort,
                          AnalysisImageSet const& images, int seed, Vector2<double> const& direction,
                          ProgressUpdateSink& progress, float s, double t, double e, float k, float m,
                          float L)
{
    RequireToneImages(images, images.secondStrength, "PlaceEdgeToneStrokes");
    float const w = std::max(0.8f * m, s);
    // The spacing grows with k: w = 10 and k = 0.5 give 10 x 0.75 = 7.5 pixels. The floor of 0.5
    // keeps a tiny w from flooding the picture with seeds. The product passes through float, so
    // its rounding is part of the result.
    double const spacing =
        std::max(0.5, static_cast<double>(static_cast<float>(static_cast<double>(w) *
                                                             (0.6 + (0.9 - 0.6) * static_cast<double>(k)))));
    ToneStrokeKind const kind{images.secondStrength, true, e, spacing, 0.4};
    PlaceToneStrokes(strokes, abort, images, seed, direction, progress, kind, w, t, k, m, L);
}

void PlaceDarkToneStrokes(std::vector<StrokePath>& strokes, AbortTester const& abort,
                          AnalysisImageSet const& images, int seed, Vector2<double> const& direction,
                          ProgressUpdateSink& progress, float s, double q, double t, float k, float m,
                          float L)
{
    RequireToneImages(images, images.strength, "PlaceDarkToneStrokes");
    float const w = std::max(0.8f * m, s);
    // A larger q spreads the seeds further apart: w = 10 gives 6 pixels at q = 0 and 10 at q = 1.
    double const spacing = std::max(0.5, static_cast<double>(w) * (0.6 + 0.4 * q));
    ToneStrokeKind const kind{images.strength, false, 0.0, spacing, 0.2};
    PlaceToneStrokes(strokes, abort, images, seed, direction, progress, kind, w, t, k, m, L);
}

void PlaceHatchDabs(std::vector<BrushDab>& dabs, AbortTester const& abort, AnalysisImageSet const& images,
                    int seed, Vector2<double> const& direction, ProgressUpdateSink& progress, float W,
                    float c, double t, float m, double lf, float q)
{
    RequireToneImages(images, images.strength, "PlaceHatchDabs");
    ProgressUpdateSink& sink = progress;
    Image<unsigned char> const& grey = *images.color;
    SingleChannelImage<unsigned short> const& tone = *images.luminance;
    SingleChannelImage<float> const& strength = *images.strength;
    IntRect const R = grey.bounds();

    RandomGenerator random(seed);
    // More coverage brings the seeds closer: with W = 10 and m = 5 the spacing is 7 pixels at c =
    // 0 and 4 at c = 1.
    double const spacing = std::max(0.25, static_cast<double>(std::max(0.8f * m, W)) *
                                              (0.4 + (0.7 - 0.4) * (1.0 - static_cast<double>(c))));
    std::vector<Vector2<double>> seeds;
    if (!R.IsEmpty())
    {
        ProgressRange range(sink, 0.0, 0.5);
        GeneratePoissonDiskPoints(seeds, R, static_cast<uint32_t>(seed), abort, range, spacing);
    }
    dabs.clear();
    dabs.reserve(seeds.size());
    int const n = static_cast<int>(seeds.size());
    {
        // A separate generator, so the shuffle takes no numbers from the one used for placing. The
        // order matters later too, as RasterizeHatchDabs chooses a dab's operation by its index.
        RandomGenerator shuffler(seed);
        for (int i = 0; i < n; ++i)
            std::swap(seeds[static_cast<size_t>(i)], seeds[static_cast<size_t>(shuffler.NextInt(n))]);
    }

    int const level = PencilToneLevel(t);
    // Falls from 0.4 at q = 0 to 0.01 at q = 1, so a larger q lets weaker edges steer the dabs.
    // The jitter scale r grows at the same time, from 0.25 to 0.5.
    float const h2 = 0.4f + (0.01f - 0.4f) * q;
    float const r = 0.25f * (1.0f + q);
    float const L0 = static_cast<float>(static_cast<double>(W) * lf);
    bool const greyAlpha = grey.organization.hasAlpha;
    int const alphaIndex = greyAlpha ? grey.organization.AlphaIndex() : 0;
    // One pixel in from each side, so the four neighbours read for the tone gradient exist.
    IntRect const inner = R.Expanded(-1);

    // The walk must take seeds one at a time and in order: they share the generator and the list,
    // and use different amounts of random numbers. A dab on an edge takes two, one elsewhere four,
    // and a seed above the tone limit none.
    WalkItems(
        static_cast<size_t>(n), abort, sink,
        [&](size_t i)
        {
            Vector2<double> const& s = seeds[static_cast<size_t>(i)];
            Vector2<int> const rounded = Rounded(s.x, s.y);
            // Rounding can step just past the border: 99.6 in a picture 100 pixels wide becomes
            // 100. Such a pixel is mirrored back inside for the lookups.
            Vector2<int> const p = R.ReflectInside(rounded);
            int const v = *tone.PixelAddress(p.x, p.y);
            if (v > level)
                return;
            // Keeps a seed with probability 1 - v / 32768: tone 8192 survives three times in four,
            // and tone 0 always.
            if (static_cast<double>(v) / 32768.0 > random.NextDouble(0.0, 1.0))
                return;
            Pixel<unsigned char> const color = PixelAt(grey, p);
            // Only an alpha of exactly 0 drops the seed; partly transparent pixels still get a
            // dab.
            if (greyAlpha && color.samples[alphaIndex] == 0)
                return;

            Vector2<float> g;
            if (inner.Contains(rounded) && *strength.PixelAddress(p.x, p.y) >= h2)
            {
                // The strength map only decides whether an edge is present; its direction comes
                // from the tone map. The samples become float before subtracting, as differences
                // can be negative.
                g = Vector2<float>(static_cast<float>(*tone.PixelAddress(p.x + 1, p.y)) -
                                       static_cast<float>(*tone.PixelAddress(p.x - 1, p.y)),
                                   static_cast<float>(*tone.PixelAddress(p.x, p.y + 1)) -
                                       static_cast<float>(*tone.PixelAddress(p.x, p.y - 1)));
            }
            else
            {
                float const jx = static_cast<float>(random.NextDouble(-0.5, 0.5));
                float const jy = static_cast<float>(random.NextDouble(-0.5, 0.5));
                g = Vector2<float>(static_cast<float>(direction.x) + r * jx,
                                   static_cast<float>(direction.y) + r * jy);
            }
            // The quarter turn applies to both cases, so away from edges dabs lie across the given
            // direction: (1, 0) without jitter gives (0, 1). Equal tones on both sides give a zero
            // gradient, and the dab then lies along (1, 0).
            Vector2<float> const D = Normalised(Vector2<float>(-g.y, g.x));
            // With W = 4 and lf = 3, L0 is 12 and lengths run from 6 to 18.
            float const length = static_cast<float>(random.NextDouble(0.5, 1.5)) * L0;

            BrushDab dab;
            dab.position = Vector2<float>(static_cast<float>(s.x), static_cast<float>(s.y));
            dab.size = W;
            dab.reach = Vector2<float>(D.x * length, D.y * length);
            dab.color = color;
            dabs.push_back(dab);
        },
        0.5, 1.0);
}

// Each swap partner comes from the whole range, not just from the positions still to come. An
// empty range does nothing.
void ShuffleStrokePaths(std::vector<StrokePath>::iterator first, std::vector<StrokePath>::iterator last,
                        int seed)
{
    RandomGenerator random(seed);
    int const n = static_cast<int>(last - first);
    for (int i = 0; i < n; ++i)
        std::swap(first[i], first[random.NextInt(n)]);
}
