/*
 * Turns a run of traced points into cubic Bezier control points, and offers helpers that lengthen
 * a stroke's ends and box a segment. The length of the run picks the fitter: one or two points say
 * little about direction, so the grey map's gradient supplies it, while longer runs take their
 * handles from neighbouring points alone. The fitters only append, relying on FitStrokeBezier to
 * clear the output first. Nothing is kept between calls.
 */
#include "strokes/edges/StrokeFitting.h"

#include "imaging/core/Image.h"
#include "strokes/render/StrokeVectors.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{

using namespace stroke_vectors;

// Saturating, so that a far-away or NaN point gives a box at the end of the range instead of
// an undefined conversion.
int ToInt(double v)
{
    // Written as a negated comparison so that NaN, which fails every comparison, also leaves here.
    if (!(v > -2147483648.0))
        return std::numeric_limits<int>::min();
    if (v >= 2147483647.0)
        return std::numeric_limits<int>::max();
    return static_cast<int>(v);
}

double Sample(SingleChannelImage<unsigned short> const& grey, int x, int y)
{
    return grey.ValueAt(x, y);
}

void FitOnePoint(SingleChannelImage<unsigned short> const& grey, V2 const& p, double L, std::vector<V2>& out)
{
    // Adding a half before the floor rounds to the nearest pixel on both sides of zero, where a
    // bare cast would truncate towards it.
    Vector2<int> const at(static_cast<int>(std::floor(p.x + 0.5)), static_cast<int>(std::floor(p.y + 0.5)));
    V2 const g = CentralDifferenceGradient<double>(grey, at);
    // Along the edge: across the gradient. A flat spot has no edge direction; lay it level.
    V2 const d =
        (static_cast<float>(g.x) != 0.0f || static_cast<float>(g.y) != 0.0f) ? Unit(g.y, -g.x) : V2(1.0, 0.0);
    // With p = (10, 5), L = 6 and d = (1, 0) the ends are (7, 5) and (13, 5), so p stays the
    // midpoint.
    V2 const p0(p.x - d.x * L / 2.0, p.y - d.y * L / 2.0);
    V2 const p3(p.x + d.x * L / 2.0, p.y + d.y * L / 2.0);
    out.push_back(p0);
    out.push_back(OneThird(p0, p3));
    out.push_back(TwoThirds(p0, p3));
    out.push_back(p3);
}

void FitTwoPoints(SingleChannelImage<unsigned short> const& grey, V2 const& p, V2 const& q,
                  std::vector<V2>& out)
{
    // One pixel is taken off each side because endDirection reads the neighbours at distance one.
    // If either end falls outside, both handles go on the straight chord.
    IntRect const inner = grey.bounds().Expanded(-1);
    Vector2<int> const ip(static_cast<int>(p.x), static_cast<int>(p.y));
    Vector2<int> const iq(static_cast<int>(q.x), static_cast<int>(q.y));
    out.push_back(p);
    if (!inner.Contains(ip) || !inner.Contains(iq))
    {
        out.push_back(OneThird(p, q));
        out.push_back(TwoThirds(p, q));
        out.push_back(q);
        return;
    }
    // Each end handle follows the edge direction there (across the unhalved gradient), turned
    // to point from that end towards the other one.
    auto endDirection = [&](Vector2<int> const& at, V2 const& self, V2 const& other)
    {
        double const gx = Sample(grey, at.x + 1, at.y) - Sample(grey, at.x - 1, at.y);
        double const gy = Sample(grey, at.x, at.y + 1) - Sample(grey, at.x, at.y - 1);
        V2 const away = self - other;
        if (gx == 0.0 && gy == 0.0)
            return Unit(away);
        // h is made to point away from the other end, so subtracting it below leads inwards. For p
        // = (10, 10), q = (16, 10) and gradient (0, 5), (1, 0) is flipped to (-1, 0) and the
        // handle lands on (12, 10).
        V2 h = Unit(gy, -gx);
        if (Dot(h, away) < 0.0)
            h = -h;
        return h;
    };
    V2 const h = endDirection(ip, p, q);
    V2 const g = endDirection(iq, q, p);
    double const c = Length(q - p) / 3.0;
    out.push_back(p - Scaled(h, c));
    out.push_back(q - Scaled(g, c));
    out.push_back(q);
}

void FitSpline(std::vector<V2> const& run, std::vector<V2>& out)
{
    // Needs at least three points, since run[2] is read unconditionally.
    size_t const n = run.size();
    V2 const& p0 = run[0];
    V2 const& p1 = run[1];
    // The first handle has no previous neighbour: mirror the direction towards p2 about the
    // first chord and treat that as the handle behind p0.
    V2 const t = Unit(run[2] - p0);
    V2 const w = Unit(p1 - p0);
    V2 const B = Scaled(t, Length(p1 - p0) / 3.0);
    // Reflects B about the chord direction w. For (0, 0), (3, 0), (3, 4), B = (0.6, 0.8) becomes
    // (0.6, -0.8), which is also where the first handle ends up.
    V2 const mirrored = Scaled(w, 2.0 * Dot(B, w)) - B;
    V2 m = p0 - mirrored;
    out.reserve(3 * (n - 1) + 1);
    for (size_t i = 0; i + 1 < n; ++i)
    {
        V2 const& a = run[i];
        V2 const& b = run[i + 1];
        double const D = Length(b - a) / 3.0;
        V2 const P1 = a + Scaled(Unit(a - m), D);
        V2 P2;
        if (i + 2 < n)
        {
            P2 = b - Scaled(Unit(run[i + 2] - a), D);
            // The next segment starts at b and directs its first handle from m through b, so the
            // tangent direction carries on across the joint.
            m = P2;
        }
        else
        {
            // The last handle mirrors the first one of this segment across the chord's
            // perpendicular bisector, so the final segment bends symmetrically.
            V2 const H = Scaled(Unit(P1 - a), D);
            V2 const chord = Unit(b - a);
            V2 const e(-chord.y, chord.x);
            P2 = b + (Scaled(e, 2.0 * Dot(H, e)) - H);
        }
        out.push_back(a);
        out.push_back(P1);
        out.push_back(P2);
    }
    // Each segment pushed only its start and handles, because its end is the next one's start; the
    // final end is added here.
    out.push_back(run[n - 1]);
}

} // namespace

template <class T>
Vector2<T> CentralDifferenceGradient(SingleChannelImage<unsigned short> const& grey, Vector2<int> const& p)
{
    T const gx = (T(grey.ValueAt(p.x + 1, p.y)) - T(grey.ValueAt(p.x - 1, p.y))) * T(0.5);
    T const gy = (T(grey.ValueAt(p.x, p.y + 1)) - T(grey.ValueAt(p.x, p.y - 1))) * T(0.5);
    return Vector2<T>(gx, gy);
}

template Vector2<double> CentralDifferenceGradient<double>(SingleChannelImage<unsigned short> const&,
                                                           Vector2<int> const&);

void FitStrokeBezier(SingleChannelImage<unsigned short> const& grey, std::vector<Vector2<double>> const& run,
                     std::vector<Vector2<double>>& controlPoints, double length)
{
    if (run.empty())
        throw std::invalid_argument("FitStrokeBezier: the run holds no point");
    // Cleared only after the empty check, so a throw leaves the old content. The run must not be
    // the same vector as controlPoints, or it would be emptied here.
    controlPoints.clear();
    if (run.size() == 1)
        FitOnePoint(grey, run[0], length, controlPoints);
    else if (run.size() == 2)
        FitTwoPoints(grey, run[0], run[1], controlPoints);
    else
        FitSpline(run, controlPoints);
}

void ExtendStrokeEnds(std::vector<Vector2<double>>& points, IntRect const& rect, double distance)
{
    size_t const n = points.size();
    if (n < 2)
        return;
    V2 const first = points[0] + Scaled(Unit(points[0] - points[1]), distance);
    V2 const last = points[n - 1] + Scaled(Unit(points[n - 1] - points[n - 2]), distance);
    // Both new ends are computed before either is stored: with two points, each is the other's
    // neighbour.
    points[0] = rect.NearestInside(first);
    points[n - 1] = rect.NearestInside(last);
}

IntRect QuadBoundingRect(Vector2<double> const& a, Vector2<double> const& b, Vector2<double> const& c,
                         Vector2<double> const& d)
{
    // A cubic Bezier stays within the hull of its control points, so this box holds the whole
    // segment. fmin and fmax pass over a NaN when the other value is a number.
    double const minX = std::fmin(std::fmin(a.x, b.x), std::fmin(c.x, d.x));
    double const minY = std::fmin(std::fmin(a.y, b.y), std::fmin(c.y, d.y));
    double const maxX = std::fmax(std::fmax(a.x, b.x), std::fmax(c.x, d.x));
    double const maxY = std::fmax(std::fmax(a.y, b.y), std::fmax(c.y, d.y));
    return IntRect(ToInt(std::floor(minX)), ToInt(std::floor(minY)), ToInt(std::ceil(maxX)),
                   ToInt(std::ceil(maxY)));
}
