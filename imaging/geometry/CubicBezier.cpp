#include "imaging/geometry/CubicBezier.h"

#include <atomic>
#include <cmath>
#include <stdexcept>

namespace
{

constexpr int kMaxDegree = 5;

// Subdivision depth at which the root finder accepts a root without the flatness test
// (the interval is then 2^-30 of the parameter range).
constexpr int kRootRecursionLimit = 30;

// After 20 halvings a piece spans 2^-20 of the parameter range, a few hundredths of a pixel
// for a curve across a 24-megapixel photograph; the cap keeps a tiny tolerance from running
// for ever (2^20 segments per curve at most).
constexpr int kMaxFlattenDepth = 20;

// Written once by static initialisation and by SetNearestPointEpsilon; relaxed loads are
// enough because changing it during a search is not supported.
// 2^-(limit + 1) = 2^-31, a constant so that no other static initialiser can see it unset.
std::atomic<double> gNearestPointEpsilon{1.0 / 2147483648.0};

inline double Dot(Vector2<double> const& a, Vector2<double> const& b)
{
    return a.x * b.x + a.y * b.y;
}

inline Vector2<double> Lerp(Vector2<double> const& a, Vector2<double> const& b, double t)
{
    const double s = 1.0 - t;
    return Vector2<double>(s * a.x + t * b.x, s * a.y + t * b.y);
}

inline bool IsFinite(Vector2<double> const& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// True when every point strictly between the first and the last lies within tolerance of the
// line through first and last; a chord shorter than 1e-10 measures against the x direction.
bool InteriorPointsNearChord(Vector2<double> const* points, int count, double tolerance)
{
    Vector2<double> const& a = points[0];
    Vector2<double> dir = points[count - 1] - a;
    const double length = std::sqrt(dir.x * dir.x + dir.y * dir.y);
    if (length < 1e-10)
    {
        dir = Vector2<double>(1.0, 0.0);
    }
    else
    {
        dir.x /= length;
        dir.y /= length;
    }
    for (int i = 1; i < count - 1; ++i)
    {
        const double distance = std::fabs(dir.y * (points[i].x - a.x) - dir.x * (points[i].y - a.y));
        if (!(distance <= tolerance))
            return false;
    }
    return true;
}

void FlattenRecursive(Vector2<double> const* p, FlattenCallback callback, void* userData, double tolerance,
                      int depth)
{
    const Vector2<double> chord = p[3] - p[0];
    const double length = std::sqrt(chord.x * chord.x + chord.y * chord.y);
    if (tolerance > length || depth >= kMaxFlattenDepth)
    {
        callback(p[0], p[3], userData);
        return;
    }
    Vector2<double> left[4], right[4];
    EvaluateBezier(p, 3, left, right, 0.5);
    FlattenRecursive(left, callback, userData, tolerance, depth + 1);
    FlattenRecursive(right, callback, userData, tolerance, depth + 1);
}

// Control polygon of the degree-5 Bezier whose roots are the parameters at which B(t) - p is
// perpendicular to the tangent (Schneider, 1990).
void DistancePolynomial(Vector2<double> const& p, CubicBezier const& curve, Vector2<double> w[6])
{
    static const double z[3][4] = {{1.0, 0.6, 0.3, 0.1}, {0.4, 0.6, 0.6, 0.4}, {0.1, 0.3, 0.6, 1.0}};
    Vector2<double> c[4], d[3];
    for (int i = 0; i < 4; ++i)
        c[i] = curve.points[i] - p;
    for (int j = 0; j < 3; ++j)
        d[j] = (curve.points[j + 1] - curve.points[j]) * 3.0;
    double cd[3][4];
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i)
            cd[j][i] = Dot(d[j], c[i]);
    for (int k = 0; k <= 5; ++k)
    {
        w[k].x = static_cast<double>(k) / 5.0;
        w[k].y = 0.0;
    }
    for (int k = 0; k <= 5; ++k)
    {
        const int lb = k - 2 > 0 ? k - 2 : 0;
        const int ub = k < 3 ? k : 3;
        for (int i = lb; i <= ub; ++i)
        {
            const int j = k - i;
            w[k].y += cd[j][i] * z[j][i];
        }
    }
}

int SignChanges(Vector2<double> const w[6])
{
    int changes = 0;
    bool negative = w[0].y < 0.0;
    for (int k = 1; k <= 5; ++k)
    {
        const bool n = w[k].y < 0.0;
        if (n != negative)
            ++changes;
        negative = n;
    }
    return changes;
}

struct RootList
{
    static constexpr int kCapacity = kMaxDegree;
    double t[kCapacity];
    int count = 0;
    int lastDepth = 0;

    void Accept(double root, int depth)
    {
        // A degree-5 polynomial has at most five roots; rounding can fake more sign changes,
        // which must not write past the list.
        if (count < kCapacity)
            t[count++] = root;
        lastDepth = depth;
    }
};

void FindBezierRoots(Vector2<double> const w[6], int depth, RootList& roots)
{
    const int changes = SignChanges(w);
    if (changes == 0)
        return;
    // Flatness is judged against the chord W0 W5 whose intercept becomes the root, using every
    // interior point. The depth limit also applies with several sign changes: a double root
    // can keep two changes alive down to the last bit.
    if (depth >= kRootRecursionLimit ||
        (changes == 1 && InteriorPointsNearChord(w, 6, gNearestPointEpsilon.load(std::memory_order_relaxed))))
    {
        roots.Accept(w[0].x - (w[5].x - w[0].x) * w[0].y / (w[5].y - w[0].y), depth);
        return;
    }
    Vector2<double> left[6], right[6];
    EvaluateBezier(w, 5, left, right, 0.5);
    FindBezierRoots(left, depth + 1, roots);
    FindBezierRoots(right, depth + 1, roots);
}

} // namespace

Vector2<double> EvaluateBezier(Vector2<double> const* points, int degree, Vector2<double>* left,
                               Vector2<double>* right, double t)
{
    if (degree < 0 || degree > kMaxDegree)
        throw std::invalid_argument("EvaluateBezier: degree must be 0..5");
    Vector2<double> v[kMaxDegree + 1][kMaxDegree + 1];
    for (int j = 0; j <= degree; ++j)
        v[0][j] = points[j];
    for (int i = 1; i <= degree; ++i)
        for (int j = 0; j <= degree - i; ++j)
            v[i][j] = Lerp(v[i - 1][j], v[i - 1][j + 1], t);
    if (left)
        for (int j = 0; j <= degree; ++j)
            left[j] = v[j][0];
    if (right)
        for (int j = 0; j <= degree; ++j)
            right[j] = v[degree - j][j];
    return v[degree][0];
}

Vector2<double> CubicBezier::Evaluate(double t) const
{
    return EvaluateBezier(points, 3, nullptr, nullptr, t);
}

Vector2<double> CubicBezier::PointAt(double t) const
{
    const double s = 1.0 - t;
    const double b0 = s * s * s, b1 = 3.0 * t * s * s, b2 = 3.0 * t * t * s, b3 = t * t * t;
    return Vector2<double>(b0 * points[0].x + b1 * points[1].x + b2 * points[2].x + b3 * points[3].x,
                           b0 * points[0].y + b1 * points[1].y + b2 * points[2].y + b3 * points[3].y);
}

Vector2<double> CubicBezier::Derivative(double t) const
{
    const double s = 1.0 - t;
    const double d0 = -3.0 * s * s;
    const double d1 = 3.0 * s * s - 6.0 * t * s;
    const double d2 = 6.0 * t * s - 3.0 * t * t;
    const double d3 = 3.0 * t * t;
    return Vector2<double>(d0 * points[0].x + d1 * points[1].x + d2 * points[2].x + d3 * points[3].x,
                           d0 * points[0].y + d1 * points[1].y + d2 * points[2].y + d3 * points[3].y);
}

bool CubicBezier::IsFlat(double tolerance) const
{
    return InteriorPointsNearChord(points, 4, tolerance);
}

CubicBezier CubicBezier::SubCurve(double t0, double t1) const
{
    if (t1 == 0.0)
        return CubicBezier(points[0], points[0], points[0], points[0]);
    CubicBezier head, result;
    EvaluateBezier(points, 3, head.points, nullptr, t1);
    EvaluateBezier(head.points, 3, nullptr, result.points, t0 / t1);
    return result;
}

void CubicBezier::Flatten(FlattenCallback callback, void* userData, double tolerance) const
{
    if (!(tolerance > 0.0))
        throw std::invalid_argument("CubicBezier::Flatten: tolerance must be positive");
    // A non-finite control point would make every chord length NaN or infinite and the
    // halving would never end; the chord is all that can be said about such a curve.
    for (Vector2<double> const& p : points)
    {
        if (!IsFinite(p))
        {
            callback(points[0], points[3], userData);
            return;
        }
    }
    FlattenRecursive(points, callback, userData, tolerance, 0);
}

void CubicBezierPath::Translate(Vector2<double> const& offset)
{
    for (CubicBezier& c : curves_)
        for (Vector2<double>& p : c.points)
            p += offset;
}

void CubicBezierPath::Scale(Vector2<double> const& factors)
{
    for (CubicBezier& c : curves_)
        for (Vector2<double>& p : c.points)
            p = Vector2<double>(p.x * factors.x, p.y * factors.y);
}

void CubicBezierPath::Rotate90()
{
    for (CubicBezier& c : curves_)
        for (Vector2<double>& p : c.points)
            p = Vector2<double>(-p.y, p.x);
}

void CubicBezierPath::RotateMinus90()
{
    for (CubicBezier& c : curves_)
        for (Vector2<double>& p : c.points)
            p = Vector2<double>(p.y, -p.x);
}

void CubicBezierPath::Flatten(FlattenCallback callback, void* userData, double tolerance) const
{
    if (!(tolerance > 0.0))
        throw std::invalid_argument("CubicBezierPath::Flatten: tolerance must be positive");
    for (CubicBezier const& c : curves_)
        c.Flatten(callback, userData, tolerance);
}

double CubicBezierPath::NearestPoint(Vector2<double> const& p, Vector2<double>& nearest,
                                     Vector2<double>& offset, bool& side, int& depth) const
{
    if (curves_.empty())
        throw std::invalid_argument("CubicBezierPath::NearestPoint: the path has no curve");
    double best = NearestPointOnCubic(p, curves_[0], nearest, offset, side, depth);
    for (std::size_t i = 1; i < curves_.size(); ++i)
    {
        Vector2<double> n, o;
        bool s = false;
        int d = 0;
        const double distance = NearestPointOnCubic(p, curves_[i], n, o, s, d);
        if (distance < best)
        {
            best = distance;
            nearest = n;
            offset = o;
            side = s;
            depth = d;
        }
    }
    return best;
}

double NearestPointOnCubic(Vector2<double> const& p, CubicBezier const& curve, Vector2<double>& nearest,
                           Vector2<double>& offset, bool& side, int& depth)
{
    Vector2<double> w[6];
    DistancePolynomial(p, curve, w);
    RootList roots;
    FindBezierRoots(w, 0, roots);

    double bestT = 0.0;
    Vector2<double> bestPoint = curve.points[0];
    Vector2<double> diff = bestPoint - p;
    double bestSq = Dot(diff, diff);
    for (int i = 0; i < roots.count; ++i)
    {
        const Vector2<double> q = curve.Evaluate(roots.t[i]);
        diff = q - p;
        const double sq = Dot(diff, diff);
        if (sq < bestSq)
        {
            bestSq = sq;
            bestT = roots.t[i];
            bestPoint = q;
        }
    }
    diff = curve.points[3] - p;
    if (Dot(diff, diff) < bestSq)
    {
        bestSq = Dot(diff, diff);
        bestT = 1.0;
        bestPoint = curve.points[3];
    }

    nearest = bestPoint;
    offset = bestPoint - p;
    const Vector2<double> tangent = curve.Derivative(bestT);
    side = offset.y * tangent.x - offset.x * tangent.y > 0.0;
    depth = roots.lastDepth;
    return std::sqrt(bestSq);
}

void SetNearestPointEpsilon(double value)
{
    gNearestPointEpsilon.store(value, std::memory_order_relaxed);
}
