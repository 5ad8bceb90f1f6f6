/*
 * Checks cubic Bézier evaluation, splitting, flattening to line segments and nearest-point search,
 * mostly on the shared S-shaped curve kS. Results are held against independent ones: recursive
 * splitting against the Bernstein form, derivatives against differences, nearest distances against
 * dense sampling. Flattening hands its segments to a callback with an untyped user pointer,
 * through which the tests gather them into a vector and inspect the chain. The last test changes
 * the nearest-point epsilon, which persists between calls, so it must set it again before it ends.
 */
#include "imaging/geometry/CubicBezier.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

namespace
{

using V = Vector2<double>;

double Dist(V const& a, V const& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

struct Segment
{
    V from, to;
};

// userData must point to a std::vector<Segment>. Segments are appended, so a vector reused over
// several calls keeps the earlier ones.
void Collect(V const& from, V const& to, void* userData)
{
    static_cast<std::vector<Segment>*>(userData)->push_back({from, to});
}

std::vector<Segment> Flattened(CubicBezier const& curve, double tolerance)
{
    std::vector<Segment> segments;
    curve.Flatten(&Collect, &segments, tolerance);
    return segments;
}

// An S-shaped curve with a loop-free but strongly bent middle.
const CubicBezier kS(V(0, 0), V(40, -30), V(-10, 60), V(50, 30));

TEST(CubicBezierEval, DeCasteljauAgreesWithBernsteinAndSplitsExactly)
{
    for (double t : {0.0, 0.1, 0.25, 0.5, 0.77, 1.0})
    {
        SCOPED_TRACE(::testing::Message() << "t = " << t);
        V left[4], right[4];
        // Evaluate must match this point bit for bit, while PointAt gets 1e-12 because the two
        // forms round differently.
        V const p = EvaluateBezier(kS.points, 3, left, right, t);
        EXPECT_LT(Dist(p, kS.PointAt(t)), 1e-12);
        EXPECT_EQ(p, kS.Evaluate(t));
        EXPECT_EQ(left[0], kS.points[0]);
        EXPECT_EQ(left[3], p);
        EXPECT_EQ(right[0], p);
        EXPECT_EQ(right[3], kS.points[3]);
        // Each part traces its share of the curve.
        CubicBezier const l(left[0], left[1], left[2], left[3]), r(right[0], right[1], right[2], right[3]);
        for (double u : {0.3, 0.6})
        {
            // A part's own parameter u maps back to the whole curve: with t = 0.25 and u = 0.6 the
            // left part is at 0.15 and the right at 0.25 + 0.6 * 0.75 = 0.7.
            EXPECT_LT(Dist(l.Evaluate(u), kS.Evaluate(u * t)), 1e-12);
            EXPECT_LT(Dist(r.Evaluate(u), kS.Evaluate(t + u * (1 - t))), 1e-12);
        }
    }
    // Other degrees: a line and a degree-5 polygon.
    V const line[2] = {V(0, 0), V(10, 20)};
    // Null output arrays are accepted when only the point is wanted.
    EXPECT_EQ(EvaluateBezier(line, 1, nullptr, nullptr, 0.25), V(2.5, 5));
    V const quintic[6] = {V(0, 0), V(1, 5), V(2, -5), V(3, 5), V(4, -5), V(5, 0)};
    V l5[6], r5[6];
    V const q = EvaluateBezier(quintic, 5, l5, r5, 0.5);
    // The x coordinates 0 to 5 are evenly spaced, so x(t) = 5t and the midpoint is 2.5.
    EXPECT_DOUBLE_EQ(q.x, 2.5);
    EXPECT_EQ(l5[5], q);
    EXPECT_EQ(r5[0], q);
    EXPECT_EQ(r5[5], quintic[5]);

    // Degree 5 is accepted above, degree 6 is not. The array holds six points and degree 6 would
    // need seven, so the throw has to come before the points are read.
    EXPECT_THROW(EvaluateBezier(quintic, 6, nullptr, nullptr, 0.5), std::invalid_argument);
    EXPECT_THROW(EvaluateBezier(quintic, -1, nullptr, nullptr, 0.5), std::invalid_argument);
}

TEST(CubicBezierEval, DerivativeMatchesDifferences)
{
    const double h = 1e-6;
    for (double t : {0.0, 0.2, 0.5, 0.9, 1.0})
    {
        V const d = kS.Derivative(t);
        // At t = 0 and t = 1 one of these parameters lies just outside [0, 1]. PointAt must
        // extrapolate there; clamping would halve the difference.
        V const a = kS.PointAt(t - h), b = kS.PointAt(t + h);
        EXPECT_NEAR(d.x, (b.x - a.x) / (2 * h), 1e-5) << "t = " << t;
        EXPECT_NEAR(d.y, (b.y - a.y) / (2 * h), 1e-5) << "t = " << t;
    }
    // At the ends the derivative is three times the first and last legs.
    EXPECT_EQ(kS.Derivative(0), V(120, -90));
    // 3 * (P3 - P2) = 3 * (60, -30).
    EXPECT_EQ(kS.Derivative(1), V(180, -90));
}

TEST(CubicBezierEval, IsFlat)
{
    struct Case
    {
        const char* name;
        CubicBezier curve;
        double tolerance;
        bool flat;
    };
    // The farther inner control point's distance from the chord decides, and equality still counts
    // as flat. On the slanted chord, (1, 1.01) is 0.01 / sqrt 2 = 0.0071 away at right angles,
    // within 0.01.
    const Case cases[] = {
        {"straight", CubicBezier(V(0, 0), V(3, 0), V(7, 0), V(10, 0)), 0.0, true},
        {"bulge equal to the tolerance", CubicBezier(V(0, 0), V(3, 0.5), V(7, -0.5), V(10, 0)), 0.5, true},
        {"bulge just over", CubicBezier(V(0, 0), V(3, 0.5), V(7, 0), V(10, 0)), 0.49, false},
        {"slanted chord", CubicBezier(V(0, 0), V(1, 1.01), V(2, 2), V(3, 3)), 0.01, true},
        // A closed curve measures against the x direction: only the y offsets count.
        {"closed, offsets along x", CubicBezier(V(0, 0), V(50, 0.1), V(-50, 0), V(0, 0)), 0.2, true},
        {"closed, offsets along y", CubicBezier(V(0, 0), V(0, 5), V(0, 0), V(0, 0)), 1.0, false},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.curve.IsFlat(c.tolerance), c.flat);
    }
}

TEST(CubicBezierEval, SubCurve)
{
    CubicBezier const whole = kS.SubCurve(0, 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(whole.points[i], kS.points[i]);

    CubicBezier const middle = kS.SubCurve(0.25, 0.75);
    EXPECT_LT(Dist(middle.points[0], kS.Evaluate(0.25)), 1e-12);
    EXPECT_LT(Dist(middle.points[3], kS.Evaluate(0.75)), 1e-12);
    for (double u : {0.1, 0.5, 0.9})
        EXPECT_LT(Dist(middle.Evaluate(u), kS.Evaluate(0.25 + 0.5 * u)), 1e-12);

    // An empty interval at the start is the point P0, not a division by zero.
    CubicBezier const none = kS.SubCurve(0, 0);
    for (V const& p : none.points)
        EXPECT_EQ(p, kS.points[0]);
}

TEST(CubicBezierFlatten, SegmentCountsFromTheChordCriterion)
{
    struct Case
    {
        const char* name;
        CubicBezier curve;
        double tolerance;
        std::size_t segments;
    };
    // Splitting goes on until the distance between a piece's ends is below the tolerance: 10, 5,
    // 2.5 gives four pieces for tolerance 3. Control points play no part, so a loop with
    // coincident ends has chord 0 and stays one segment however far it bulges.
    const Case cases[] = {
        {"straight length 10, tolerance 3", CubicBezier(V(0, 0), V(10.0 / 3, 0), V(20.0 / 3, 0), V(10, 0)), 3,
         4},
        {"tolerance above the chord", CubicBezier(V(0, 0), V(10.0 / 3, 0), V(20.0 / 3, 0), V(10, 0)), 10.5,
         1},
        {"coincident ends, big loop", CubicBezier(V(5, 5), V(100, 0), V(100, 100), V(5, 5)), 1, 1},
        {"coincident ends, tiny tolerance", CubicBezier(V(5, 5), V(100, 0), V(100, 100), V(5, 5)), 1e-300, 1},
        {"infinite tolerance", kS, std::numeric_limits<double>::infinity(), 1},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<Segment> const s = Flattened(c.curve, c.tolerance);
        ASSERT_EQ(s.size(), c.segments);
        EXPECT_EQ(s.front().from, c.curve.points[0]);
        EXPECT_EQ(s.back().to, c.curve.points[3]);
    }
    std::vector<Segment> const straight = Flattened(cases[0].curve, 3);
    // Evenly spaced control points make x linear in t, so halving the parameter also halves the
    // length.
    for (Segment const& s : straight)
        EXPECT_NEAR(Dist(s.from, s.to), 2.5, 1e-12);
}

TEST(CubicBezierFlatten, SegmentsChainAlongTheCurve)
{
    for (double tolerance : {20.0, 2.0, 0.25})
    {
        SCOPED_TRACE(::testing::Message() << "tolerance " << tolerance);
        std::vector<Segment> const s = Flattened(kS, tolerance);
        ASSERT_FALSE(s.empty());
        EXPECT_EQ(s.front().from, kS.points[0]);
        EXPECT_EQ(s.back().to, kS.points[3]);
        // Every vertex lies on the curve at a dyadic parameter, and the parameters increase.
        const int grid = 1 << 16;
        // k is not reset between vertices. One lying earlier on the curve than its predecessor is
        // therefore not found, and k runs past the grid. The 2^16 steps cover parameters up to
        // sixteen halvings deep.
        int k = 0;
        for (std::size_t i = 0; i < s.size(); ++i)
        {
            EXPECT_LT(Dist(s[i].from, s[i].to), tolerance);
            if (i > 0)
            {
                EXPECT_EQ(s[i].from, s[i - 1].to) << "segment " << i;
            }
            while (k <= grid && Dist(kS.Evaluate(double(k) / grid), s[i].to) > 1e-9)
                ++k;
            ASSERT_LE(k, grid) << "vertex " << i << " is not on the curve after the previous one";
        }
    }
}

TEST(CubicBezierFlatten, BadInputStops)
{
    std::vector<Segment> s;
    // NaN needs its own case because it compares false with everything, so a plain test for
    // tolerance <= 0 would let it through.
    for (double tolerance : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()})
    {
        SCOPED_TRACE(::testing::Message() << "tolerance " << tolerance);
        EXPECT_THROW(kS.Flatten(&Collect, &s, tolerance), std::invalid_argument);
        EXPECT_TRUE(s.empty()) << "nothing emitted before the error";
        CubicBezierPath path;
        path.Add(kS);
        EXPECT_THROW(path.Flatten(&Collect, &s, tolerance), std::invalid_argument);
        EXPECT_TRUE(s.empty());
    }

    const double inf = std::numeric_limits<double>::infinity(),
                 nan = std::numeric_limits<double>::quiet_NaN();
    // The first two curves have finite ends 2.83 apart, far above the tolerance of 0.5, yet must
    // give a single segment: a non-finite inner control point is enough to stop the splitting.
    const CubicBezier nonFinite[] = {
        CubicBezier(V(0, 0), V(inf, 0), V(1, 1), V(2, 2)),
        CubicBezier(V(0, 0), V(1, 1), V(nan, 1), V(2, 2)),
        CubicBezier(V(0, 0), V(1, 1), V(1, 1), V(-inf, inf)),
    };
    for (CubicBezier const& c : nonFinite)
    {
        std::vector<Segment> const one = Flattened(c, 0.5);
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(one[0].from, c.points[0]);
    }

    // A tolerance far below any useful size ends at the subdivision cap.
    CubicBezier const small(V(0, 0), V(1, 0), V(2, 1), V(3, 1));
    std::size_t count = 0;
    // Counting avoids storing 2^20 = 1048576 segments. The lambda captures nothing, so it converts
    // to a plain function pointer and reaches the counter through the user pointer.
    small.Flatten([](V const&, V const&, void* n) { ++*static_cast<std::size_t*>(n); }, &count, 1e-300);
    EXPECT_EQ(count, std::size_t(1) << 20);
}

TEST(CubicBezierPath, TransformsAndPathFlatten)
{
    CubicBezierPath path;
    path.Add(CubicBezier(V(1, 2), V(3, 4), V(5, 6), V(7, 8)));
    path.Add(CubicBezier(V(7, 8), V(-1, 0.5), V(0.25, -3), V(9, 9)));
    ASSERT_EQ(path.Count(), 2u);
    CubicBezierPath const original = path;

    // (x, y) becomes (-y, x), and the opposite turn gives (y, -x). Both only swap and negate, so a
    // round trip loses no bits.
    path.Rotate90();
    EXPECT_EQ(path[0].points[0], V(-2, 1));
    path.RotateMinus90();
    for (std::size_t i = 0; i < 2; ++i)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(path[i].points[k], original[i].points[k]) << "restored exactly";
    path.RotateMinus90();
    EXPECT_EQ(path[1].points[1], V(0.5, 1));

    path = original;
    path.Translate(V(10, -1));
    EXPECT_EQ(path[1].points[3], V(19, 8));
    // Scaling is about the origin and so also scales the earlier shift: (1, 2) moves to (11, 1),
    // then becomes (22, -0.5).
    path.Scale(V(2, -0.5));
    EXPECT_EQ(path[0].points[0], V(22, -0.5));
    EXPECT_EQ(path[1].points[2], V(20.5, 2));

    // Flattening a path runs its curves in order through one callback.
    std::vector<Segment> s;
    original.Flatten(&Collect, &s, 1.0);
    ASSERT_GT(s.size(), 2u);
    EXPECT_EQ(s.front().from, original[0].points[0]);
    EXPECT_EQ(s.back().to, original[1].points[3]);
    // The chain also holds across the joint, because the first curve ends at (7, 8), where the
    // second begins.
    for (std::size_t i = 1; i < s.size(); ++i)
        EXPECT_EQ(s[i].from, s[i - 1].to);
}

// Smallest distance over a dense sampling, refined by golden-section search around the best sample.
double BruteForceDistance(CubicBezier const& c, V const& p)
{
    const int n = 4000;
    int best = 0;
    double bestD = Dist(c.PointAt(0), p);
    for (int i = 1; i <= n; ++i)
    {
        double const d = Dist(c.PointAt(double(i) / n), p);
        if (d < bestD)
            bestD = d, best = i;
    }
    // The bracket spans the samples on either side of the best one, clamped to the curve: best = 0
    // gives [0, 1/4000].
    double lo = std::fmax(0.0, (best - 1.0) / n), hi = std::fmin(1.0, (best + 1.0) / n);
    // Each turn keeps about 0.618 of the bracket, so 100 turns shrink it below the resolution of a
    // double.
    for (int it = 0; it < 100; ++it)
    {
        double const m1 = lo + (hi - lo) * 0.381966, m2 = hi - (hi - lo) * 0.381966;
        if (Dist(c.PointAt(m1), p) < Dist(c.PointAt(m2), p))
            hi = m2;
        else
            lo = m1;
    }
    // Taking the smaller value keeps the result from ever being worse than the best sample.
    return std::fmin(bestD, Dist(c.PointAt(0.5 * (lo + hi)), p));
}

TEST(CubicBezierNearest, PointsOnAndBeyondTheCurve)
{
    V nearest, offset;
    bool side = false;
    int depth = -1;
    for (double t : {0.0, 0.3, 0.5, 0.8, 1.0})
    {
        SCOPED_TRACE(::testing::Message() << "t = " << t);
        V const on = kS.Evaluate(t);
        double const d = NearestPointOnCubic(on, kS, nearest, offset, side, depth);
        EXPECT_LT(d, 1e-6);
        EXPECT_LT(Dist(nearest, on), 1e-6);
    }

    // Beyond P3 along the end tangent the nearest point is P3 itself.
    V const tangent = kS.Derivative(1);
    // P3 + 0.1 * (180, -90) = (68, 21). The offset runs from the query point to the curve, here
    // (-18, 9).
    V const beyond(kS.points[3].x + 0.1 * tangent.x, kS.points[3].y + 0.1 * tangent.y);
    double const d = NearestPointOnCubic(beyond, kS, nearest, offset, side, depth);
    EXPECT_EQ(nearest, kS.points[3]);
    EXPECT_DOUBLE_EQ(d, Dist(beyond, kS.points[3]));
    EXPECT_EQ(offset, kS.points[3] - beyond);
}

TEST(CubicBezierNearest, SideOfTravel)
{
    // Travelling along +x with y pointing down, "left" is towards smaller y.
    CubicBezier const line(V(0, 0), V(10, 0), V(20, 0), V(30, 0));
    V nearest, offset;
    bool side = false;
    int depth = 0;
    EXPECT_NEAR(NearestPointOnCubic(V(12, -4), line, nearest, offset, side, depth), 4, 1e-9);
    EXPECT_TRUE(side);
    EXPECT_NEAR(nearest.x, 12, 1e-6);
    // The mirrored point has the same distance, so only the side flag tells the two queries apart.
    EXPECT_NEAR(NearestPointOnCubic(V(12, 4), line, nearest, offset, side, depth), 4, 1e-9);
    EXPECT_FALSE(side);
}

TEST(CubicBezierNearest, MatchesDenseSampling)
{
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> coord(-100, 100);
    for (int trial = 0; trial < 300; ++trial)
    {
        CubicBezier const c(V(coord(rng), coord(rng)), V(coord(rng), coord(rng)), V(coord(rng), coord(rng)),
                            V(coord(rng), coord(rng)));
        V const p(coord(rng), coord(rng));
        V nearest, offset;
        bool side = false;
        int depth = 0;
        double const d = NearestPointOnCubic(p, c, nearest, offset, side, depth);
        double const reference = BruteForceDistance(c, p);
        // The allowance grows with distance: 1e-6 on the curve, 1e-4 at distance 99.
        ASSERT_NEAR(d, reference, 1e-6 * (1 + reference)) << "trial " << trial;
        EXPECT_NEAR(Dist(nearest, p), d, 1e-9);
        EXPECT_EQ(offset, nearest - p);
    }
}

TEST(CubicBezierNearest, PathPicksTheClosestCurveAndEpsilonSteersDepth)
{
    CubicBezierPath path;
    V nearest, offset;
    bool side = false;
    int depth = 0;
    EXPECT_THROW(path.NearestPoint(V(0, 0), nearest, offset, side, depth), std::invalid_argument);

    path.Add(CubicBezier(V(0, 0), V(10, 0), V(20, 0), V(30, 0)));
    path.Add(CubicBezier(V(0, 10), V(10, 10), V(20, 10), V(30, 10)));
    // (15, 7) is 7 from the first line and 3 from the second; (15, 2) is 2 and 8 away. Each curve
    // wins once, so neither the first nor the last is simply kept.
    EXPECT_NEAR(path.NearestPoint(V(15, 7), nearest, offset, side, depth), 3, 1e-9);
    EXPECT_NEAR(nearest.y, 10, 1e-9);
    EXPECT_NEAR(path.NearestPoint(V(15, 2), nearest, offset, side, depth), 2, 1e-9);
    EXPECT_NEAR(nearest.y, 0, 1e-9);

    // A coarse flatness tolerance accepts roots higher up the subdivision.
    CubicBezier const curve(V(0, 0), V(10, 20), V(20, -20), V(30, 0));
    int fine = 0, coarse = 0;
    NearestPointOnCubic(V(12, 3), curve, nearest, offset, side, fine);
    SetNearestPointEpsilon(10.0);
    NearestPointOnCubic(V(12, 3), curve, nearest, offset, side, coarse);
    // Without this call, later nearest-point queries in the same process would run with the coarse
    // value 10.
    SetNearestPointEpsilon(std::ldexp(1.0, -31));
    EXPECT_LT(coarse, fine);
}

} // namespace
