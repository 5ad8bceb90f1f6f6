#include "imaging/geometry/QuadraticBezierShape.h"

#include "imaging/core/NumericFunctions.h"

#include <cmath>

namespace
{

constexpr double kTiny = 1e-16;
constexpr double kSqrt3Over2 = 0.8660254037844386;
// A segment whose control points are this close to collinear is treated as the line P0 P2.
constexpr double kStraightTolerance = 1e-5;
// Returned for an empty outline, and the start of the nearest-segment search.
constexpr double kFar = 1e11;

inline double Dot(Vector2<double> const& a, Vector2<double> const& b)
{
    return a.x * b.x + a.y * b.y;
}

inline double Length(Vector2<double> const& v)
{
    return std::sqrt(Dot(v, v));
}

inline double Clamp01(double t)
{
    return t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
}

Vector2<double> PointOn(Vector2<double> const* P, double t)
{
    const double s = 1.0 - t;
    const double b0 = s * s, b1 = 2.0 * t * s, b2 = t * t;
    return Vector2<double>(b0 * P[0].x + b1 * P[1].x + b2 * P[2].x, b0 * P[0].y + b1 * P[1].y + b2 * P[2].y);
}

Vector2<double> DerivativeOn(Vector2<double> const* P, double t)
{
    const double d0 = -2.0 * (1.0 - t), d1 = 2.0 - 4.0 * t, d2 = 2.0 * t;
    return Vector2<double>(d0 * P[0].x + d1 * P[1].x + d2 * P[2].x, d0 * P[0].y + d1 * P[1].y + d2 * P[2].y);
}

// Parameter of the point of the segment nearest to p and its distance.
double NearestParameter(Vector2<double> const* P, Vector2<double> const& p, double& bestT)
{
    const Vector2<double> A = P[1] - P[0];
    const Vector2<double> C = Vector2<double>(P[0].x - 2.0 * P[1].x + P[2].x, P[0].y - 2.0 * P[1].y + P[2].y);
    const Vector2<double> M = P[0] - p;
    // (B(t) - p) . B'(t) = 0 as a cubic in t.
    const double a = 2.0 * Dot(C, C);
    const double b = 6.0 * Dot(A, C);
    const double c = 2.0 * Dot(M, C) + 4.0 * Dot(A, A);
    const double d = 2.0 * Dot(M, A);

    bestT = Length(p - P[0]) < Length(p - P[2]) ? 0.0 : 1.0;
    double best = Length(p - PointOn(P, bestT));

    double roots[3];
    const int count = SolveCubic(roots[0], roots[1], roots[2], a, b, c, d);
    for (int i = 0; i < count; ++i)
    {
        const double t = Clamp01(roots[i]);
        const double distance = Length(p - PointOn(P, t));
        if (distance < best)
        {
            best = distance;
            bestT = t;
        }
    }
    return best;
}

double SideValue(Vector2<double> const* P, Vector2<double> const& p, double t)
{
    const Vector2<double> a = PointOn(P, t) - p;
    const Vector2<double> tangent = DerivativeOn(P, t);
    return a.y * tangent.x - a.x * tangent.y;
}

bool IsStraight(Vector2<double> const* P)
{
    return std::fabs((P[0].y - P[1].y) * (P[2].x - P[1].x) - (P[2].y - P[1].y) * (P[0].x - P[1].x)) <
           kStraightTolerance;
}

double DistanceToLineSegment(Vector2<double> const& a, Vector2<double> const& b, Vector2<double> const& p)
{
    const Vector2<double> ab = b - a;
    if (Dot(ab, p - a) < 0.0)
        return Length(p - a);
    if (Dot(ab, p - b) > 0.0)
        return Length(p - b);
    // A segment of zero length has no line; its distance is that to the point.
    const double length = Length(ab);
    if (length == 0.0)
        return Length(p - a);
    return std::fabs(ab.x * (p.y - a.y) - ab.y * (p.x - a.x)) / length;
}

// Crossings of the ray from p towards +x with one segment. A point of the outline counts as
// "above" the ray when its y is greater than p.y; a crossing is a change of that state. This
// half-open rule counts a vertex on the ray once for the two segments that share it, never
// counts a horizontal piece, and counts a tangent touch twice (that is, not at all).
int Crossings(Vector2<double> const* P, Vector2<double> const& p)
{
    if (IsStraight(P))
    {
        const bool above0 = P[0].y > p.y, above2 = P[2].y > p.y;
        if (above0 == above2)
            return 0;
        const double t = (p.y - P[0].y) / (P[2].y - P[0].y);
        return p.x < P[0].x + (P[2].x - P[0].x) * t ? 1 : 0;
    }
    // y(t) = ay t^2 + by t + P0.y; split at its extremum into pieces monotone in y.
    const double ay = P[0].y - 2.0 * P[1].y + P[2].y;
    const double by = 2.0 * P[1].y - 2.0 * P[0].y;
    double bounds[3] = {0.0, 1.0, 1.0};
    double ys[3] = {P[0].y, P[2].y, P[2].y};
    int pieces = 1;
    if (ay != 0.0)
    {
        const double te = -by / (2.0 * ay);
        if (te > 0.0 && te < 1.0)
        {
            bounds[1] = te;
            ys[1] = PointOn(P, te).y;
            pieces = 2;
        }
    }
    double root1 = 0.0, root2 = 0.0;
    const int rootCount = SolveQuadratic(ay, by, P[0].y - p.y, root1, root2);
    int crossings = 0;
    for (int k = 0; k < pieces; ++k)
    {
        const double ta = bounds[k], tb = bounds[k + 1];
        if ((ys[k] > p.y) == (ys[k + 1] > p.y))
            continue;
        // The piece changes state, so it holds one root; rounding may put the computed root
        // slightly outside the piece (or lose it next to the extremum), hence the clamping
        // and the fall-back to the piece end closest to the ray.
        double t = std::fabs(ys[k] - p.y) < std::fabs(ys[k + 1] - p.y) ? ta : tb;
        double bestGap = 2.0;
        const double candidates[2] = {root1, root2};
        for (int i = 0; i < rootCount && i < 2; ++i)
        {
            const double r = candidates[i];
            const double gap = r < ta ? ta - r : (r > tb ? r - tb : 0.0);
            if (gap < bestGap)
            {
                bestGap = gap;
                t = r < ta ? ta : (r > tb ? tb : r);
            }
        }
        if (p.x <= PointOn(P, t).x)
            ++crossings;
    }
    return crossings;
}

} // namespace

int SolveCubic(double& root1, double& root2, double& root3, double a, double b, double c, double d)
{
    root1 = root2 = root3 = 0.0;
    const bool cubic = std::fabs(a) > kTiny;
    double s = 0.0, p = 0.0, q = 0.0;
    if (cubic)
    {
        const double ba = b / a;
        s = b / (3.0 * a);
        p = c - ba * b / 3.0;
        q = d - (c - 2.0 * ba * b / 9.0) * ba / 3.0;
    }
    if (std::fabs(p) < kTiny)
        p = 0.0;
    if (std::fabs(q) < kTiny)
        q = 0.0;

    // From here on x = t + s solves a x^3 + p x + q = 0.
    if (!cubic)
    {
        const int count = SolveQuadratic(b, c, d, root1, root2);
        return count;
    }
    if (p == 0.0 && q == 0.0)
    {
        // x^3 = 0: the triple root.
        root1 = -s;
        return 1;
    }
    if (p == 0.0)
    {
        const double qa = q / a;
        const double y = (qa > 0.0 ? -1.0 : 1.0) * std::cbrt(std::fabs(qa));
        root1 = y - s;
        root2 = -(0.5 * y + s);
        root3 = kSqrt3Over2 * std::fabs(y);
        return 1;
    }

    const double k = q / p;
    const double m = 13.5 * (a / p) * k * k;
    const double o = -3.0 * k;
    if (q == 0.0 || m == 0.0)
    {
        // x (a x^2 + p) = -q with q negligible against p: one root at -q/p (0 when q = 0) and
        // x = +-sqrt(-p/a) when that is real. The closed form below would miss the pair.
        const double x0 = q == 0.0 ? 0.0 : -k;
        const double e = -p / a;
        if (e > 0.0)
        {
            const double w = std::sqrt(e);
            root1 = -w - s;
            root2 = x0 - s;
            root3 = w - s;
            return 3;
        }
        root1 = x0 - s;
        root2 = -0.5 * x0 - s;
        root3 = std::sqrt(-e);
        return 1;
    }

    // With x = o y the equation becomes 2 m y^3 + 3 y - 1 = 0; r = m + 1 is -1 at its double
    // root and +1 where q vanishes against p.
    const double r = m + 1.0;
    const double ar = std::fabs(r);
    double y1, y2, y3;
    if (ar >= 0.9999999999998 && ar <= 1.0000000000002)
    {
        if (r <= 0.0)
        {
            root1 = -1.0 * o - s;
            root2 = 0.5 * o - s;
            return 2;
        }
        if (m > 0.0)
        {
            // r just above 1 is no double root but one real root next to y = 1/3 (first-order
            // series in m) and a complex pair with real part -y/2 (the roots sum to 0).
            const double y = 1.0 / 3.0 - (2.0 / 81.0) * m;
            root1 = y * o - s;
            root2 = -0.5 * y * o - s;
            root3 = std::fabs(o * 0.5 * std::sqrt(2.0 / (m * y) - y * y));
            return 1;
        }
        // r just below 1: three real roots, two of them far out; the series branch below
        // covers exactly this (u = -m small).
    }
    else if (ar > 1.0000000000002)
    {
        const double phi = std::log(std::sqrt((ar + 1.0) * (ar - 1.0)) + ar) / 6.0;
        const double ch = std::cosh(phi), sh = std::sinh(phi);
        double w, re, im;
        if (r > 0.0)
        {
            w = 0.25 / ((ch + 0.5) * (0.5 - ch));
            y1 = -w;
            re = 0.5 * w;
            im = (ch / sh) * w * kSqrt3Over2;
        }
        else
        {
            w = 0.25 / ((kSqrt3Over2 - ch) * (ch + kSqrt3Over2));
            y1 = w;
            re = -0.5 * w;
            im = (sh / ch) * w * -kSqrt3Over2;
        }
        root1 = y1 * o - s;
        root2 = re * o - s;
        root3 = std::fabs(o * im);
        return 1;
    }

    // Three real roots.
    const double u = r < 0.0 ? r + 1.0 : -m;
    if (u > 1e-4)
    {
        const double phi = std::acos(ar) / 6.0;
        const double v = std::cos(phi), w = std::sin(phi), h = kSqrt3Over2;
        if (r >= 0.0)
        {
            y1 = 0.25 / ((0.5 * w - h * v) * w);
            y2 = 0.25 / ((h * v + 0.5 * w) * w);
            y3 = 0.25 / ((w + h) * (h - w));
        }
        else
        {
            y1 = 0.25 / ((v + h) * (h - v));
            y2 = 0.25 / ((0.5 * v + h * w) * v);
            y3 = 0.25 / ((0.5 * v - h * w) * v);
        }
    }
    else if (r >= 0.0)
    {
        const double A =
            ((0.0016257684296093074 * u + 0.0054869684499314125) * u + 0.024691358024691357) * u + 1.0 / 3.0;
        const double B =
            2.449489742783178 *
            (1.0 - ((0.0011919391098917848 * u + 0.0045010288065843625) * u + 0.027777777777777776) * u) /
            std::sqrt(u);
        y1 = -(A + B) / 2.0;
        y2 = A;
        y3 = -(A - B) / 2.0;
    }
    else
    {
        const double A = ((0.034141137021795456 * u + 0.0823045267489712) * u + 0.2222222222222222) * u + 1.0;
        const double B =
            2.449489742783178 *
            (((0.009166579345120154 * u + 0.021454903978052126) * u + 0.05401234567901234) * u + 1.0 / 6.0) *
            std::sqrt(u);
        y1 = -A;
        y2 = (A - B) / 2.0;
        y3 = (A + B) / 2.0;
    }
    root1 = y1 * o - s;
    root2 = y2 * o - s;
    root3 = y3 * o - s;
    if (o < 0.0)
    {
        const double swap = root1;
        root1 = root3;
        root3 = swap;
    }
    return 3;
}

Vector2<double> QuadraticBezier::PointAt(double t) const
{
    return PointOn(points, t);
}

double QuadraticBezier::Distance(Vector2<double> const& p, bool& side) const
{
    double t = 0.0;
    const double distance = NearestParameter(points, p, t);
    side = SideValue(points, p, t) > 0.0;
    return distance;
}

double QuadraticBezier::NearestPoint(Vector2<double> const& p, Vector2<double>& nearest, bool& side) const
{
    double t = 0.0;
    const double distance = NearestParameter(points, p, t);
    nearest = PointOn(points, t);
    side = SideValue(points, p, t) >= 0.0;
    return distance;
}

void QuadraticBezierShape::Add(QuadraticBezier const& segment)
{
    Add(segment, 1e-8);
}

void QuadraticBezierShape::Add(QuadraticBezierShape const& shape)
{
    // Index and copy each segment first: the shape may be this one, whose storage grows.
    const std::size_t n = shape.segments_.size();
    segments_.reserve(segments_.size() + n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const QuadraticBezier segment = shape.segments_[i];
        Add(segment, 1.0);
    }
}

void QuadraticBezierShape::Add(QuadraticBezier const& segment, double snapDistance)
{
    if (!segments_.empty())
    {
        Vector2<double>& start = segments_.front().points[0];
        if (Length(start - segment.points[2]) < snapDistance)
            start = segment.points[2];
    }
    segments_.push_back(segment);
}

bool QuadraticBezierShape::Inside(Vector2<double> const& p) const
{
    int crossings = 0;
    for (QuadraticBezier const& segment : segments_)
        crossings += Crossings(segment.points, p);
    return (crossings & 1) != 0;
}

double QuadraticBezierShape::SignedDistance(Vector2<double> const& p, int mode, bool& inside) const
{
    inside = Inside(p);
    if ((mode & (inside ? kDistanceInside : kDistanceOutside)) == 0)
        return 0.0;
    if (segments_.empty())
        return -kFar;

    double best = kFar;
    for (QuadraticBezier const& segment : segments_)
    {
        Vector2<double> const* P = segment.points;
        double distance;
        if (IsStraight(P))
        {
            distance = DistanceToLineSegment(P[0], P[2], p);
        }
        else
        {
            bool side = false;
            distance = segment.Distance(p, side);
        }
        if (distance < best)
            best = distance;
    }
    return inside ? best : -best;
}

void QuadraticBezierShape::ScaleAlongAxes(double sx, double sy, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    for (QuadraticBezier& segment : segments_)
    {
        for (Vector2<double>& point : segment.points)
        {
            const double g = (c * point.x + s * point.y) * sx;
            const double e = (-s * point.x + c * point.y) * sy;
            point = Vector2<double>(c * g - s * e, c * e + s * g);
        }
    }
}
