/*
 * Turns a colour image and its direction field into a list of curved strokes. PlaceFlowStrokes
 * spreads the seeds, marks in parallel those lying near an edge, then walks them one after
 * another, giving each its colour, length, path and colour jitter. TraceFlowStrokeWith does the
 * path: it steps along the field until the colour or the rectangle stops it, then fits a curve to
 * the positions. The walk has to stay sequential, because all strokes draw from the same two
 * random generators and each stroke's draws depend on how many the earlier ones took.
 */
#include "media/paint_impasto/ImpastoFlowStrokes.h"

#include "imaging/core/AbortTester.h"
#include "imaging/core/PoolRun.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/geometry/RandomGenerator.h"
#include "media/toolkit/analysis/Luminance.h"
#include "render/pipeline/RenderParameters.h"
#include "strokes/edges/StrokeFitting.h"
#include "strokes/scale/BrushScaleContext.h"
#include "strokes/seeds/SeedPoints.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace
{

using V2 = Vector2<double>;

/// Seeds asked whether they lie near an edge side by side in pieces of this many.
constexpr size_t kSeedsPerPiece = 256;

// Dividing by sqrt 3 makes the result a per-channel figure for three channels: a difference of 63
// in each gives exactly 63, which the callers' > test still lets pass.
double ColorDistance(Image<unsigned char> const& image, Vector2<int> const& q,
                     Pixel<unsigned char> const& color)
{
    unsigned char const* s = image.PixelAddress(q);
    int const n = image.organization.colorChannels;
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        double const d = static_cast<double>(s[i]) - static_cast<double>(color[i]);
        sum += d * d;
    }
    return std::sqrt(sum) / 1.7320508075688772;
}

/// The field's (x, y) at q, each image read at q reflected into its own rectangle.
V2 FieldAt(AnalysisImageSet const& images, Vector2<int> const& q)
{
    Vector2<int> const qx = images.directionU->bounds().ReflectInside(q);
    Vector2<int> const qy = images.directionV->bounds().ReflectInside(q);
    return V2(images.directionU->ValueAt(qx.x, qx.y), images.directionV->ValueAt(qy.x, qy.y));
}

/// Across the field vector, unit length; horizontal where the field vanishes.
V2 DirectionAt(AnalysisImageSet const& images, Vector2<int> const& q)
{
    V2 const f = FieldAt(images, q);
    double const r0 = std::sqrt(f.x * f.x + f.y * f.y);
    if (r0 < 1e-10)
        return V2(1.0, 0.0);
    return V2(-f.y / r0, f.x / r0);
}

// Rotates d by a random angle of at most a tenth of pi, about 18 degrees either way; the length is
// kept, so a unit vector stays one.
V2 Turned(V2 const& d, RandomGenerator& random)
{
    double const a = random.NextDouble(-0.1f, 0.1f) * 3.141592654;
    double const c = std::cos(a), s = std::sin(a);
    return V2(d.x * c + d.y * s, -d.x * s + d.y * c);
}

Vector2<int> Truncated(V2 const& p)
{
    return Vector2<int>(static_cast<int>(p.x), static_cast<int>(p.y));
}

// The upper bounds are exclusive: a seed at (10, 10) with r = 2 tests columns and rows 8 to 11.
// Positions outside R are clamped to its border, so a seed at the rim tests border pixels again
// instead of reading outside the map.
bool NearEdge(SingleChannelImage<unsigned char> const& edges, IntRect const& R, V2 const& seed, double r)
{
    int const y0 = static_cast<int>(std::ceil(seed.y - r)), y1 = static_cast<int>(std::floor(seed.y + r));
    int const x0 = static_cast<int>(std::ceil(seed.x - r)), x1 = static_cast<int>(std::floor(seed.x + r));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
        {
            Vector2<int> const q = R.NearestInside(Vector2<int>(x, y));
            if (edges.ValueAt(q.x, q.y) != 0)
                return true;
        }
    return false;
}

/// TraceFlowStroke with the positions walked kept in points, scratch space the caller keeps from
/// stroke to stroke.
void TraceFlowStrokeWith(std::vector<V2>& points, StrokePath& stroke, AnalysisImageSet const& images,
                         Vector2<int> const& p, Pixel<unsigned char> const& color, RandomGenerator& random,
                         float size, float curvature, float length)
{
    Image<unsigned char> const& image = *images.color;
    IntRect const R = image.bounds();
    IntRect const inner = R.Expanded(-1);
    double const s = size;
    stroke.width = s;
    std::vector<V2>& run = stroke.points;
    points.clear();
    points.emplace_back(p.x, p.y);
    Vector2<int> const q0 = inner.NearestInside(p);
    V2 d = Turned(DirectionAt(images, q0), random);

    // This amounts to floor(length / s), and the N + 1 steps of h add up to length: s = 10 and
    // length = 70 give N = 7 and eight steps of 8.75. A negative N takes no step.
    double const N = std::floor((static_cast<double>(length) - 0.5 * s) / s + 0.5);
    float const h = static_cast<float>(static_cast<double>(length) / (N + 1.0));
    double const k = curvature;
    V2 pos(p.x, p.y);
    for (double step = 0.0; N >= 0.0 && step < N + 1.0; step += 1.0)
    {
        pos = V2(pos.x + h * d.x, pos.y + h * d.y);
        // Tested on the unrounded position, before anything is read there; a position that fails
        // this or a colour test below is not recorded, so the stroke ends at the last accepted
        // one.
        if (pos.x < R.x0 || pos.x >= R.x1 || pos.y < R.y0 || pos.y >= R.y1)
            break;
        Vector2<int> const q = inner.NearestInside(Truncated(pos));
        if (ColorDistance(image, q, color) > kFlowColorStep)
            break;
        // Looks half a step further along the old direction, so the stroke stops before a colour
        // change that the next step would otherwise land in or jump over.
        Vector2<int> const qh = R.NearestInside(Truncated(V2(pos.x + 0.5 * h * d.x, pos.y + 0.5 * h * d.y)));
        if (ColorDistance(image, qh, color) > kFlowColorStep)
            break;
        V2 e = Turned(DirectionAt(images, q), random);
        // The field gives an axis rather than a heading, so its vector may point backwards;
        // flipping it keeps the stroke from doubling back on itself.
        if (d.x * e.x + d.y * e.y < 0.0)
            e = V2(-e.x, -e.y);
        // Curvature 0 keeps the starting direction throughout, values between bend gradually, and
        // from 1 on the field's turned direction is taken as it is. The blend is normalised so
        // that each step stays h long.
        if (k < 1.0)
        {
            V2 const b((1.0 - k) * d.x + k * e.x, (1.0 - k) * d.y + k * e.y);
            double const len = std::sqrt(b.x * b.x + b.y * b.y);
            d = len > 0.0 ? V2(b.x / len, b.y / len) : e;
        }
        else
        {
            d = e;
        }
        points.push_back(pos);
    }

    if (points.size() == 1)
    {
        // Not a single step: a straight stroke of length s across the seed.
        V2 const f = FieldAt(images, q0);
        double const r0 = std::sqrt(f.x * f.x + f.y * f.y);
        // Half a unit vector, so the ends lie s / 2 to either side of the seed: with s = 10 and no
        // field, from x + 5 to x - 5. Inner control points at the thirds make the cubic straight.
        V2 const t = r0 < 1e-10 ? V2(0.5, 0.0) : V2(-f.y / (2.0 * r0), f.x / (2.0 * r0));
        V2 const P0(p.x + s * t.x, p.y + s * t.y);
        V2 const P3(p.x - s * t.x, p.y - s * t.y);
        V2 const D(P3.x - P0.x, P3.y - P0.y);
        run.assign({P0, V2(P0.x + D.x / 3.0, P0.y + D.y / 3.0),
                    V2(P0.x + 2.0 * D.x / 3.0, P0.y + 2.0 * D.y / 3.0), P3});
    }
    else
    {
        FitStrokeBezier(*images.luminance, points, run, s);
    }
    ExtendStrokeEnds(run, R, 0.01 * h * static_cast<double>(run.size()));
}

} // namespace

// Allocates its own scratch list on each call, whereas PlaceFlowStrokes reuses one for all its
// strokes.
int TraceFlowStroke(StrokePath& stroke, AnalysisImageSet const& images, Vector2<int> const& p,
                    Pixel<unsigned char> const& color, RandomGenerator& random, float size, float curvature,
                    float length)
{
    std::vector<V2> points;
    points.reserve(31);
    TraceFlowStrokeWith(points, stroke, images, p, color, random, size, curvature, length);
    return 0;
}

template <class T>
void PlaceFlowStrokes(std::vector<StrokePath>& strokes, RenderParameters<T> const& request,
                      AnalysisImageSet const& images, BrushScaleContext const& context,
                      ProgressUpdateSink& progress, float size, float coverage, float curvature,
                      float smallestSize, float length, float variation)
{
    if (!images.color || !images.edgeMap || !images.luminance || !images.directionU || !images.directionV)
        throw std::invalid_argument("PlaceFlowStrokes: an analysis image is missing");
    AbortTester const& abort = TesterOrNever(request.abortTester);
    ProgressUpdateSink& sink = progress;

    // Separate generators keep the colour draws from shifting the path draws, so changing
    // variation leaves the stroke paths as they are.
    RandomGenerator colors(context.randomSeed);
    RandomGenerator tracing(context.randomSeed);
    Image<unsigned char> const& image = *images.color;
    IntRect const R = image.bounds();
    if (R.Expanded(-1).IsEmpty())
        return;

    float const sStar = std::max(smallestSize, size);
    // With sStar = 20, coverage 1 spaces the seeds 20 apart and coverage 0 spaces them 30 apart.
    double const spacing = std::max(0.5, static_cast<double>(sStar) * (1.0 + 0.5 * (1.0 - coverage)));
    std::vector<V2> seeds;
    {
        ProgressRange range(sink, 0.0, 0.2);
        GeneratePoissonDiskPoints(seeds, R, static_cast<uint32_t>(context.randomSeed), abort, range, spacing);
    }
    size_t const n = seeds.size();
    strokes.clear();
    strokes.reserve(n);

    double const r = spacing / 2.0;
    float const far = (2.0f * length + 1.0f) * sStar;
    PixelOrganization const& org = image.organization;
    // Index of the alpha sample, or -1 without alpha, which turns the transparency test off.
    int const alpha = org.hasAlpha ? (org.alphaLast != 0 ? org.colorChannels : 0) : -1;
    // Whether a seed lies near an edge reads the edge map alone: asked for every seed side by
    // side before the walk, whose draws chain the strokes one after another.
    std::vector<char> nearEdge(n, 0);
    // Rounds up, so 600 seeds make pieces of 256, 256 and 88. The flags are char because
    // vector<bool> packs bits, and pieces writing neighbouring flags would then race.
    RunOnPool((n + kSeedsPerPiece - 1) / kSeedsPerPiece,
              [&](size_t piece)
              {
                  size_t const end = std::min(n, (piece + 1) * kSeedsPerPiece);
                  for (size_t i = piece * kSeedsPerPiece; i < end; ++i)
                      nearEdge[i] = NearEdge(*images.edgeMap, R, seeds[i], r);
              });
    StrokePath stroke;
    stroke.points.reserve(31);
    std::vector<V2> points;
    points.reserve(31);
    auto trace = [&](size_t i)
    {
        V2 const& seed = seeds[i];
        Vector2<int> const p = Truncated(seed);
        if (!R.Contains(p))
            return;
        Pixel<unsigned char> color(org);
        unsigned char const* src = image.PixelAddress(p);
        for (int c = 0; c < org.totalChannels; ++c)
            color[c] = src[c];
        // Leaves before any random draw, so a skipped seed does not alter the strokes that follow.
        if (alpha >= 0 && color[alpha] == 0)
            return;
        float const L = nearEdge[i] ? sStar : far;
        TraceFlowStrokeWith(points, stroke, images, p, color, tracing, sStar, curvature, L);
        // Jittered only after tracing, since the path compares the image with the seed's unaltered
        // colour.
        JitterStrokeColor(color, colors, variation);
        stroke.color = color;
        strokes.push_back(stroke);
    };
    WalkItems(n, abort, sink, trace, 0.2, 1.0);
}

// The template body is visible only here, so each sample type in use needs its instantiation,
// matching the header's extern declarations.
template void PlaceFlowStrokes<unsigned char>(std::vector<StrokePath>&,
                                              RenderParameters<unsigned char> const&, AnalysisImageSet const&,
                                              BrushScaleContext const&, ProgressUpdateSink&, float, float,
                                              float, float, float, float);
template void PlaceFlowStrokes<unsigned short>(std::vector<StrokePath>&,
                                               RenderParameters<unsigned short> const&,
                                               AnalysisImageSet const&, BrushScaleContext const&,
                                               ProgressUpdateSink&, float, float, float, float, float, float);
