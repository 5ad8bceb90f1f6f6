/*
 * Lays strokes along both sides of each edge piece, a set distance away from it, and ends a stroke
 * where the colour beneath has changed enough or the stroke has enough segments. The base class
 * traces the edges and calls EmitStroke from several threads; that method fits cubic segments,
 * offsets them with OffsetSegment and closes strokes through FinishStroke. Afterwards AssignColors
 * reads each stroke's colour from the image and jitters it. The constructor prepares what both
 * stages depend on: a whole-number colour threshold and the fixed number of random draws per
 * stroke.
 */
#include "strokes/edges/PaintEdgeStrokes.h"

#include "imaging/core/PoolRun.h"
#include "imaging/core/SampleTraits.h"
#include "imaging/core/WholeSearch.h"
#include "strokes/dabs/AnalysisImages.h"
#include "strokes/dabs/BackgroundDabs.h"
#include "strokes/edges/StrokeFitting.h"
#include "strokes/seeds/GeneratorJump.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace
{

using V2 = Vector2<double>;

V2 Unit(V2 const& v)
{
    double const length = std::sqrt(v.x * v.x + v.y * v.y);
    if (length < 1e-10)
        return V2(1.0, 0.0);
    return V2(v.x / length, v.y / length);
}

double Length(V2 const& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y);
}
V2 Scaled(V2 const& v, double s)
{
    return V2(v.x * s, v.y * s);
}

/// Normal of the tangent from a to b on the given side; a tangent of no length has (1, 0).
V2 Normal(V2 const& a, V2 const& b, int side)
{
    V2 const d = b - a;
    double const length = std::sqrt(d.x * d.x + d.y * d.y);
    if (length < 1e-10)
        return V2(1.0, 0.0);
    V2 const t(d.x / length, d.y / length);
    // The two sides are opposite: for a tangent along +x, side 1 gives (0, 1) and side 2 gives (0,
    // -1).
    return side == 1 ? V2(-t.y, t.x) : V2(t.y, -t.x);
}

// The cross product is twice the area of the triangle abc, so the tolerance is an area, not an
// angle, and very short segments pass more easily.
bool Collinear(V2 const& a, V2 const& b, V2 const& c)
{
    double const cross = (a.y - b.y) * (c.x - b.x) - (c.y - b.y) * (a.x - b.x);
    return std::fabs(cross) < 0.00001;
}

V2 Bezier(V2 const (&P)[4], double t)
{
    double const mt = 1.0 - t;
    double const a = mt * mt * mt, b = 3.0 * t * mt * mt, c = 3.0 * t * t * mt, d = t * t * t;
    return V2(a * P[0].x + b * P[1].x + c * P[2].x + d * P[3].x,
              a * P[0].y + b * P[1].y + c * P[2].y + d * P[3].y);
}

/// A third of the curve's derivative at t; only its direction is used.
V2 Tangent(V2 const (&P)[4], double t)
{
    V2 const a = P[1] - P[0];
    V2 const b(P[0].x - 2.0 * P[1].x + P[2].x, P[0].y - 2.0 * P[1].y + P[2].y);
    V2 const c(P[3].x - 3.0 * P[2].x + 3.0 * P[1].x - P[0].x, P[3].y - 3.0 * P[2].y + 3.0 * P[1].y - P[0].y);
    return V2(a.x + 2.0 * t * b.x + t * t * c.x, a.y + 2.0 * t * b.y + t * t * c.y);
}

/// floor(v + 0.5) clamped into [lo, hi]; NaN gives lo.
int NearestClamped(double v, int lo, int hi)
{
    double const f = std::floor(v + 0.5);
    // Written as a negation so that NaN, which fails every comparison, ends here too. Both limits
    // are tested before the cast, because converting a double outside int's range is undefined.
    if (!(f > lo))
        return lo;
    if (f > hi)
        return hi;
    return static_cast<int>(f);
}

} // namespace

template <class T>
PaintEdgeStrokes<T>::PaintEdgeStrokes(Image<T> const& colorImage_,
                                      SingleChannelImage<unsigned short> const& greyMap_,
                                      SingleChannelImage<T> const& edgeMap_,
                                      SingleChannelImage<float> const& strengthMap_, int seed_,
                                      double colourTolerance_, double changeFraction_, double turnThreshold_,
                                      double segmentLimit_, double widthFactor_, double spacingFactor_,
                                      float jitterAmount_, StrokeColorJitter jitter_)
    : CurvedEdgeStrokes<T>(edgeMap_, greyMap_, colorImage_), colourTolerance(colourTolerance_),
      changeFraction(changeFraction_), widthFactor(widthFactor_), segmentLimit(segmentLimit_),
      strengthMap(strengthMap_), colorTemplate(colorImage_.organization), jitterAmount(jitterAmount_),
      seed(seed_), random(seed_), jitter(jitter_)
{
    if (!jitter)
        throw std::invalid_argument("PaintEdgeStrokes: a colour jitter is required");
    if (colorImage_.organization.totalChannels < 1 ||
        colorImage_.organization.totalChannels > Pixel<unsigned char>::kMaxSamples)
        throw std::invalid_argument("PaintEdgeStrokes: the colour image has too many channels");
    jitterSteps = StepsOfOneJitter(colorImage_.organization, jitter, jitterAmount);
    // AssignColors jumps the generator ahead by strokes times steps, which works only if every
    // jitter takes the same number of draws.
    if (jitterSteps < 0)
        throw std::invalid_argument("PaintEdgeStrokes: the jitter takes no fixed number of draws");
    // ColorPixelAt clamps into the image's bounds and needs at least one pixel to land on.
    if (colorImage_.bounds().IsEmpty())
        throw std::invalid_argument("PaintEdgeStrokes: the colour image is empty");
    this->turnThreshold = turnThreshold_;
    this->spacingFactor = spacingFactor_;
    random.SetSeed(seed_);
    // On a full scale of 255 a tolerance of 0.1 becomes floor(25.5) = 25. Negative values count as
    // 0 and values above 1 as 1.
    int const tolerance =
        colourTolerance < 0.0
            ? 0
            : static_cast<int>(std::floor(std::min(1.0, colourTolerance) * FullScaleOf<T, double>()));
    // With three 8-bit channels the largest sum of squares is 3 * 65025 = 195075. Finding the
    // smallest sum that exceeds the tolerance once, here, leaves ColourChanged a plain integer
    // comparison.
    int64_t const largest = std::numeric_limits<T>::max();
    // The distance never falls as the sum grows: a correctly rounded root and division keep the
    // order.
    smallestChange =
        FirstWholeWhere(colorImage_.organization.colorChannels * largest * largest + 1, [&](int64_t sum)
                        { return ColorDistanceOfSquares(static_cast<double>(sum)) > tolerance; });
}

// Moves both ends by d along their own normals and rebuilds the inner points, so the result
// approximates a parallel curve. A straight segment stays straight, with its inner points at the
// thirds of the new chord; otherwise the handles keep P's directions and are a third of the new
// chord long.
template <class T> void PaintEdgeStrokes<T>::OffsetSegment(Segment const& P, Segment& Q, double d, int side)
{
    V2 const n0 = Normal(P[0], P[1], side);
    V2 const n3 = Normal(P[2], P[3], side);
    Q[0] = P[0] + Scaled(n0, d);
    Q[3] = P[3] + Scaled(n3, d);
    if (Collinear(P[0], P[1], P[2]) && Collinear(P[1], P[2], P[3]))
    {
        V2 const chord = Q[3] - Q[0];
        Q[1] = V2(Q[0].x + chord.x / 3.0, Q[0].y + chord.y / 3.0);
        Q[2] = V2(Q[0].x + chord.x * 0.6666666666666666, Q[0].y + chord.y * 0.6666666666666666);
        return;
    }
    double const h = Length(Q[3] - Q[0]) / 3.0;
    Q[1] = Q[0] + Scaled(Unit(P[1] - P[0]), h);
    Q[2] = Q[3] + Scaled(Unit(P[2] - P[3]), h);
}

// Approximates the stretch from t0 to t1 by a new cubic: the ends lie on P and the handles follow
// its tangents, a third of the chord long. It isn't an exact subdivision, so the inside may differ
// slightly from P.
template <class T> void PaintEdgeStrokes<T>::SubSegment(Segment const& P, Segment& R, double t0, double t1)
{
    V2 const a = Bezier(P, t0);
    V2 const b = Bezier(P, t1);
    double const h = Length(b - a) / 3.0;
    V2 const ta = Unit(Tangent(P, t0));
    V2 const tb = Unit(Tangent(P, t1));
    R[0] = a;
    R[1] = a + Scaled(ta, h);
    R[2] = b - Scaled(tb, h);
    R[3] = b;
}

template <class T> Vector2<int> PaintEdgeStrokes<T>::ColorPixelAt(Vector2<double> const& p) const
{
    IntRect const& r = this->colorImage.bounds();
    return Vector2<int>(NearestClamped(p.x, r.x0, r.x1 - 1), NearestClamped(p.y, r.y0, r.y1 - 1));
}

template <class T> void PaintEdgeStrokes<T>::ReadReference(Vector2<double> const& p, T* reference) const
{
    T const* s = this->colorImage.PixelAddress(ColorPixelAt(p));
    int const n = this->colorImage.organization.totalChannels;
    for (int i = 0; i < n; ++i)
        reference[i] = s[i];
}

// The squares are summed in 64 bits and compared without a root; reference must have been filled
// by ReadReference.
template <class T> bool PaintEdgeStrokes<T>::ColourChanged(Vector2<int> const& q, T const* reference) const
{
    T const* s = this->colorImage.PixelAddress(q);
    int const k = this->colorImage.organization.colorChannels;
    int64_t sum = 0;
    for (int i = 0; i < k; ++i)
    {
        int64_t const d = static_cast<int64_t>(s[i]) - static_cast<int64_t>(reference[i]);
        sum += d * d;
    }
    return sum >= smallestChange;
}

// A stroke of one segment gets its chord as width, held between half of W and W: with W 10, a
// chord of 7 gives 7 and a chord of 3 gives 5. points is copied into the stroke, and the caller
// refills it before starting another.
template <class T>
void PaintEdgeStrokes<T>::FinishStroke(std::vector<StrokePath>& strokes, std::vector<Vector2<double>>& points,
                                       double W, double extension) const
{
    double width = W;
    if (points.size() == 4)
        width = std::max(0.5 * W, std::min(W, Length(points.front() - points.back())));
    ExtendStrokeEnds(points, this->colorImage.bounds(), extension);
    strokes.emplace_back();
    strokes.back().width = width;
    strokes.back().points = points;
}

// Runs over the segments once per side, building one open stroke in points. s counts its segments,
// W is its width so far and reference the colour at its start; all three are reset at a cut. Only
// strokes and scratch are written, so pieces can be handled side by side.
template <class T>
void PaintEdgeStrokes<T>::EmitStroke(std::vector<StrokePath>& strokes,
                                     std::vector<Vector2<double>> const& piece, float length,
                                     typename CurvedEdgeStrokes<T>::EmitScratch& scratch) const
{
    double const L = length;
    double const w0 = 0.5 * L * widthFactor;
    // A stroke takes floor(limit) + 1 whole segments before the next one is cut.
    double const limit = std::floor(segmentLimit);

    std::vector<V2>& controlPoints = scratch.controlPoints;
    std::vector<V2>& points = scratch.points;
    FitStrokeBezier(this->greyMap, piece, controlPoints, L);
    // Consecutive segments share an end point, so 7 control points make 2 segments. A single point
    // makes none, and nothing is emitted.
    size_t const K = (controlPoints.size() - 1) / 3;
    SingleChannelImage<float> const& strength = strengthMap;
    IntRect const& strengthRect = strength.bounds();
    IntRect const& colorRect = this->colorImage.bounds();
    Segment segment{}, shifted{}, part{};
    // The colour a stroke's samples are compared with.
    T reference[Pixel<T>::kMaxSamples]{};

    for (int side = 1; side <= 2; ++side)
    {
        points.clear();
        int s = 0;
        double W = L;
        bool blocked = false;
        for (size_t k = 0; k < K; ++k)
        {
            for (int i = 0; i < 4; ++i)
                segment[i] = controlPoints[3 * k + i];
            double distance = w0;
            if (K == 1 && Length(segment[0] - segment[3]) < 0.75 * L)
            {
                // A short single segment becomes a straight dab-like stroke, closer to the edge.
                V2 const chord = segment[3] - segment[0];
                segment[1] = V2(segment[0].x + chord.x / 3.0, segment[0].y + chord.y / 3.0);
                segment[2] = V2(segment[0].x + chord.x * 0.6666666666666666,
                                segment[0].y + chord.y * 0.6666666666666666);
                distance = 0.5 * w0;
            }
            OffsetSegment(segment, shifted, distance, side);
            if (k == 0)
            {
                ReadReference(shifted[0], reference);
                points.push_back(colorRect.NearestInside(shifted[0]));
            }
            for (V2 const& q : shifted)
            {
                // The bounds are tested on the doubles, before the conversion to int; NaN or a
                // point outside the strength map is skipped and doesn't block.
                double const tx = std::trunc(q.x), ty = std::trunc(q.y);
                if (tx >= strengthRect.x0 && tx < strengthRect.x1 && ty >= strengthRect.y0 &&
                    ty<strengthRect.y1&& *
                       strength.PixelAddress(static_cast<int>(tx), static_cast<int>(ty))> 1.0f)
                    blocked = true;
            }
            int count = 0;
            // Adding 0.1 ten times in double gives just under 1, so there are eleven samples, the
            // last one practically at the end. Counting ten steps with an integer instead would
            // change which strokes are cut.
            for (double t = 0.0; t < 1.0; t += 0.1)
                if (ColourChanged(ColorPixelAt(Bezier(shifted, t)), reference))
                    ++count;

            double const chord = Length(shifted[0] - shifted[3]);
            // With a change fraction of 0.25, three differing samples cut and two don't. With a
            // segment limit of 3.7 the stroke takes four segments, and the next one is cut.
            if (count * 0.1 >= changeFraction || s > limit)
            {
                SubSegment(shifted, part, 0.0, 0.5);
                // part[0] is left out because the open stroke already ends where this segment
                // begins.
                points.push_back(part[1]);
                points.push_back(part[2]);
                points.push_back(part[3]);
                FinishStroke(strokes, points, W, K >= 2 ? 0.5 * W : 0.2 * W);
                // The next stroke starts a little further on: t in [0.5, 0.6] belongs to none.
                SubSegment(shifted, part, 0.6, 1.0);
                points.assign(std::begin(part), std::end(part));
                ReadReference(part[0], reference);
                s = 1;
                W = L;
            }
            else if (chord > 2.0)
            {
                points.push_back(shifted[1]);
                points.push_back(shifted[2]);
                points.push_back(shifted[3]);
                ++s;
                // The stroke becomes no wider than the shortest segment it has taken whole.
                W = std::min(W, chord);
            }
            else
            {
                // A segment of 2 pixels or less adds no points; the stroke's last point just moves
                // to its end. If only the start point exists, that one moves, and the stroke stays
                // too short to be emitted unless more follows.
                points.back() = shifted[3];
            }
        }
        // blocked holds for the whole side but drops only the stroke still open here; strokes
        // already closed by a cut remain.
        if (!blocked && points.size() > 1)
            FinishStroke(strokes, points, W, 0.2 * W);
    }
}

// A stroke without points returns before the jitter and takes no draws. The count in AssignColors
// uses the same test, and the two must stay in step.
template <class T> void PaintEdgeStrokes<T>::ColorStroke(StrokePath& record, RandomGenerator& generator) const
{
    if (record.points.empty())
        return;
    Vector2<double> const& at = record.points[std::min<size_t>(1, record.points.size() - 1)];
    T const* s = this->colorImage.PixelAddress(ColorPixelAt(at));
    record.color = colorTemplate;
    int const n = colorTemplate.organization.totalChannels;
    for (int i = 0; i < n; ++i)
        record.color[i] = static_cast<unsigned char>(s[i]);
    jitter(record.color, generator, jitterAmount);
}

template <class T> void PaintEdgeStrokes<T>::AssignColor(StrokePath& record)
{
    ColorStroke(record, random);
}

// Gives the same colours as calling AssignColor in turn. Each piece copies the generator and jumps
// it past the draws of the strokes before it: with 600 strokes that all have points, the third
// piece skips 512 * steps draws. The shared generator is only read while the pool runs.
template <class T> void PaintEdgeStrokes<T>::AssignColors(std::vector<StrokePath>& strokes)
{
    constexpr size_t kStrokesPerPiece = 256;
    std::vector<uint8_t> drawing(strokes.size());
    std::vector<size_t> const drawingBefore =
        KeptBeforeEachPiece(drawing, kStrokesPerPiece, [&](size_t i) { return !strokes[i].points.empty(); });
    uint64_t const steps = static_cast<uint64_t>(jitterSteps);
    RunOnPool(drawingBefore.size() - 1,
              [&](size_t piece)
              {
                  RandomGenerator own = random;
                  own.Jump(drawingBefore[piece] * steps);
                  size_t const end = std::min(strokes.size(), (piece + 1) * kStrokesPerPiece);
                  for (size_t i = piece * kStrokesPerPiece; i < end; ++i)
                      ColorStroke(strokes[i], own);
              });
    // Moves the shared generator past all draws made, so a later call continues the sequence
    // instead of repeating it.
    random.Jump(drawingBefore.back() * steps);
}

template class PaintEdgeStrokes<unsigned char>;
