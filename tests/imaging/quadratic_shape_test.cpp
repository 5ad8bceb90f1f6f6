/*
 * Checks the cubic solver, the distance from a point to one quadratic Bezier segment, and the
 * signed distance to a closed outline of such segments. Each layer is tested first on values
 * worked out by hand and then on random input from fixed seeds, so a failing trial comes back on
 * the next run. The random trials compare against slow references that share none of the solver's
 * algebra: a sampled search along the segment for distances and a dense polygon for the inside
 * test. Small builders turn roots into coefficients and vertices into outlines of straight or
 * curved segments.
 */
#include "imaging/core/NumericFunctions.h"
#include "imaging/geometry/QuadraticBezierShape.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace
{

using V = Vector2<double>;

double Dist(V const& a, V const& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

// ---- SolveCubic ------------------------------------------------------------------------

struct CubicCase
{
    const char* name;
    double a, b, c, d;
    int count;
    // Distinct real roots in ascending order, because they are compared index by index with the
    // sorted output. A double root is listed once, so the length equals count.
    std::vector<double> roots;
};

// Keeps the outputs that count declares valid and sorts them, so the tests do not depend on the
// order in which the solver delivers its roots.
std::vector<double> Returned(int count, double r1, double r2, double r3)
{
    std::vector<double> roots;
    if (count >= 1)
        roots.push_back(r1);
    if (count >= 2)
        roots.push_back(r2);
    if (count >= 3)
        roots.push_back(r3);
    std::sort(roots.begin(), roots.end());
    return roots;
}

// Coefficients of a (t - r1)(t - r2)(t - r3).
CubicCase FromRoots(const char* name, double a, double r1, double r2, double r3, int count,
                    std::vector<double> distinct)
{
    // Expands the product. With a = 2 and roots 1, -3 and 4 the sum is 2, the pair products add up
    // to -11 and the full product is -12, which gives the coefficients 2, -4, -22 and 24.
    return {name,  a,       -a * (r1 + r2 + r3), a * (r1 * r2 + r1 * r3 + r2 * r3), -a * r1 * r2 * r3,
            count, distinct};
}

TEST(SolveCubic, EveryRealRoot)
{
    // The table mixes one, two and three distinct roots with vanishing coefficients, both signs of
    // the leading coefficient and large offsets. The arch entry is the cubic for the point (0, 0)
    // and the arch (-1, 0), (0, 2), (1, 0) used further down: its outer roots are the two equally
    // near points and 0.5 is the top between them.
    const CubicCase cases[] = {
        {"(t-1)(t-2)(t-4)", 1, -7, 14, -8, 3, {1, 2, 4}},
        {"(t-1)(t-2)^2, a double root", 1, -5, 8, -4, 2, {1, 2}},
        {"(t-1)(t-2)(t-3), evenly spaced roots", 1, -6, 11, -6, 3, {1, 2, 3}},
        {"(t-1)^3, a triple root", 1, -3, 3, -1, 1, {1}},
        {"t^3 - t, roots around zero", 1, 0, -1, 0, 3, {-1, 0, 1}},
        {"t^3 + t, one real root at zero", 1, 0, 1, 0, 1, {0}},
        {"t^3 - 8, no linear term", 1, 0, 0, -8, 1, {2}},
        {"(t-1)(t^2+t+2), one real root", 1, 0, 1, -2, 1, {1}},
        {"t^3 - 3t - 4, one real root", 1, 0, -3, -4, 1, {2.1958233454456742}},
        {"nearest-point cubic of a symmetric arch",
         32,
         -48,
         20,
         -2,
         3,
         {0.5 - std::sqrt(0.125), 0.5, 0.5 + std::sqrt(0.125)}},
        FromRoots("2 (t-1)(t+3)(t-4)", 2, 1, -3, 4, 3, {-3, 1, 4}),
        FromRoots("symmetric roots with inexact coefficients", 0.7, 0.37 - 0.21, 0.37, 0.37 + 0.21, 3,
                  {0.16, 0.37, 0.58}),
        FromRoots("symmetric roots, large scale", 3.3, 1234.5 - 17.1, 1234.5, 1234.5 + 17.1, 3,
                  {1217.4, 1234.5, 1251.6}),
        FromRoots("two close roots", 1, 1, 1.001, 5, 3, {1, 1.001, 5}),
        FromRoots("negative leading coefficient", -2.5, -0.3, 0.45, 2.2, 3, {-0.3, 0.45, 2.2}),
    };
    for (CubicCase const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The start value is no root of any case, so an output that is counted but not written
        // shows up as a wrong root.
        double r1 = -99, r2 = -99, r3 = -99;
        int const count = SolveCubic(r1, r2, r3, c.a, c.b, c.c, c.d);
        ASSERT_EQ(count, c.count);
        std::vector<double> const roots = Returned(count, r1, r2, r3);
        // The tolerance grows with the root: about 2e-6 at 1, but about 1.2e-3 at 1234.5, where
        // the coefficients themselves carry larger rounding errors.
        for (std::size_t i = 0; i < roots.size(); ++i)
            EXPECT_NEAR(roots[i], c.roots[i], 1e-6 * (1 + std::fabs(c.roots[i]))) << "root " << i;
    }
}

TEST(SolveCubic, LeadingZeroIsTheQuadratic)
{
    // The rows cover two roots, a linear equation, a nonzero constant without roots, no real root,
    // a double root and a negative leading coefficient.
    const double coefficients[][3] = {{1, -3, 2}, {0, 2, -4}, {0, 0, 1}, {1, 0, 1}, {1, -2, 1}, {-2, 1, 6}};
    for (auto const& q : coefficients)
    {
        SCOPED_TRACE(::testing::Message() << q[0] << " t^2 + " << q[1] << " t + " << q[2]);
        // Only r3 gets a start value, since the check for 0 below has to show that the solver
        // wrote it.
        double r1, r2, r3 = -99, e1, e2;
        int const count = SolveCubic(r1, r2, r3, 0, q[0], q[1], q[2]);
        EXPECT_EQ(count, SolveQuadratic(q[0], q[1], q[2], e1, e2));
        // Exact equality asks for the very numbers of SolveQuadratic, not just close ones. Both
        // outputs are compared whatever the count, so they have to agree even in the rows with
        // fewer than two roots.
        EXPECT_EQ(r1, e1);
        EXPECT_EQ(r2, e2);
        EXPECT_EQ(r3, 0.0);
    }
}

TEST(SolveCubic, RandomRootTriplesAreAllFound)
{
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> root(-5, 5), lead(0.1, 10);
    for (int trial = 0; trial < 2000; ++trial)
    {
        // The sign alternates from trial to trial and the size stays at 0.1 or more, so the
        // equation remains a true cubic with either orientation.
        double const a = (trial % 2 ? -1 : 1) * lead(rng);
        std::vector<double> r = {root(rng), root(rng), root(rng)};
        std::sort(r.begin(), r.end());
        if (r[1] - r[0] < 1e-2 || r[2] - r[1] < 1e-2)
            continue; // near-double roots are ill-conditioned
        double r1, r2, r3;
        int const count = SolveCubic(r1, r2, r3, a, -a * (r[0] + r[1] + r[2]),
                                     a * (r[0] * r[1] + r[0] * r[2] + r[1] * r[2]), -a * r[0] * r[1] * r[2]);
        ASSERT_EQ(count, 3) << "trial " << trial;
        std::vector<double> const got = Returned(count, r1, r2, r3);
        for (int i = 0; i < 3; ++i)
            ASSERT_NEAR(got[i], r[i], 1e-6) << "trial " << trial;
    }
}

// ---- One segment -----------------------------------------------------------------------

double BruteForceDistance(QuadraticBezier const& q, V const& p)
{
    // The distance along a segment can have two separate minima, so a coarse scan in steps of
    // 0.00025 first picks the right valley. Refining from an arbitrary start could settle in the
    // wrong one.
    const int n = 4000;
    int best = 0;
    double bestD = Dist(q.PointAt(0), p);
    for (int i = 1; i <= n; ++i)
    {
        double const d = Dist(q.PointAt(double(i) / n), p);
        if (d < bestD)
            bestD = d, best = i;
    }
    // The minimum near the best sample lies between its two neighbours. The clamp keeps the
    // bracket on the segment: for best = 0 it runs from 0 to 0.00025.
    double lo = std::max(0.0, (best - 1.0) / n), hi = std::min(1.0, (best + 1.0) / n);
    for (int it = 0; it < 100; ++it)
    {
        // Golden-section search: both probes sit 38.2 % in from their end, and the part beyond the
        // worse probe is dropped. Each round keeps about 61.8 % of the bracket, so a hundred
        // rounds shrink it to the limit of double precision.
        double const m1 = lo + (hi - lo) * 0.381966, m2 = hi - (hi - lo) * 0.381966;
        if (Dist(q.PointAt(m1), p) < Dist(q.PointAt(m2), p))
            hi = m2;
        else
            lo = m1;
    }
    // The best sample stays in the running because the middle of the bracket merely approaches t =
    // 0 or t = 1 when the nearest point is an end of the segment.
    return std::min(bestD, Dist(q.PointAt(0.5 * (lo + hi)), p));
}

TEST(QuadraticBezier, NearestPointKnownValues)
{
    struct Case
    {
        const char* name;
        QuadraticBezier segment;
        V p;
        double distance;
        V nearest;
    };
    // The expected values follow from right triangles: (-3, 4) is 5 away from the start at (0, 0).
    // The arch has its top at (0, 1), half the height of its control point, so (0, 3) is 2 above
    // it. From (0, 0) the nearest points lie at height 0.5 and x = ±0.707, at a distance of
    // sqrt(0.5 + 0.25).
    const Case cases[] = {
        {"straight segment", QuadraticBezier(V(0, 0), V(5, 0), V(10, 0)), V(3, 4), 4, V(3, 0)},
        {"before the start", QuadraticBezier(V(0, 0), V(5, 0), V(10, 0)), V(-3, 4), 5, V(0, 0)},
        {"symmetric arch from below its top", QuadraticBezier(V(-1, 0), V(0, 2), V(1, 0)), V(0, 0),
         std::sqrt(0.75), V(-std::sqrt(0.5), 0.5)},
        {"arch from above its top", QuadraticBezier(V(-1, 0), V(0, 2), V(1, 0)), V(0, 3), 2, V(0, 1)},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        V nearest;
        bool side = false;
        double const d = c.segment.NearestPoint(c.p, nearest, side);
        EXPECT_NEAR(d, c.distance, 1e-12);
        // The arch has two nearest points; either is right.
        V const mirrored(-c.nearest.x, c.nearest.y);
        EXPECT_LT(std::min(Dist(nearest, c.nearest), Dist(nearest, mirrored)), 1e-9);
        // The two query forms have to agree almost to the last bit, so callers may pick either for
        // the distance. Their side flags can differ on the curve itself, as the next test shows.
        EXPECT_NEAR(c.segment.Distance(c.p, side), d, 1e-15);
    }
}

TEST(QuadraticBezier, SideFlags)
{
    // Travelling along +x with y pointing down, "left" is towards smaller y.
    QuadraticBezier const s(V(0, 0), V(5, 0.5), V(10, 0));
    // The segment bulges slightly towards +y, up to y = 0.25 in the middle, so the two points at y
    // = -3 and y = 3 are clearly on opposite sides.
    V nearest;
    bool side = false;
    s.NearestPoint(V(4, -3), nearest, side);
    EXPECT_TRUE(side);
    s.Distance(V(4, -3), side);
    EXPECT_TRUE(side);
    s.NearestPoint(V(4, 3), nearest, side);
    EXPECT_FALSE(side);
    // On the curve the expression is 0: the nearest-point form counts that as left, the
    // distance form does not.
    V const on = s.PointAt(0.5);
    s.NearestPoint(on, nearest, side);
    EXPECT_TRUE(side);
    s.Distance(on, side);
    EXPECT_FALSE(side);
}

TEST(QuadraticBezier, NearestMatchesDenseSampling)
{
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> coord(-50, 50);
    for (int trial = 0; trial < 500; ++trial)
    {
        QuadraticBezier const q(V(coord(rng), coord(rng)), V(coord(rng), coord(rng)),
                                V(coord(rng), coord(rng)));
        V const p(coord(rng), coord(rng));
        V nearest;
        bool side = false;
        double const d = q.NearestPoint(p, nearest, side);
        double const reference = BruteForceDistance(q, p);
        // The error allowed is relative for far points and absolute near zero, where a purely
        // relative limit would shrink to nothing.
        ASSERT_NEAR(d, reference, 1e-6 * (1 + reference)) << "trial " << trial;
        // Ties the returned point to the returned distance, which a correct distance with a wrong
        // point would fail.
        EXPECT_NEAR(Dist(nearest, p), d, 1e-9);
    }
    // Symmetric arches with inexact coordinates put the cubic's constant term at rounding noise.
    for (double w : {1.1, 2.7, 13.3, 1000.1})
        for (double h : {0.3, 2.3, 7.7})
        {
            // A control point at 2h puts the top of the arch at h, since at t = 0.5 the control
            // point has weight one half and both ends lie at y = 0.
            QuadraticBezier const arch(V(-w, 0), V(0, 2 * h), V(w, 0));
            // All three points lie on the axis of symmetry: below the base, just above it, and at
            // 70 % of the arch's height.
            for (double py : {-1.3, 0.1, 0.7 * h})
            {
                V const p(0, py);
                bool side = false;
                double const reference = BruteForceDistance(arch, p);
                EXPECT_NEAR(arch.Distance(p, side), reference, 1e-6 * (1 + reference))
                    << "w " << w << " h " << h << " py " << py;
            }
        }
}

// ---- Shapes ----------------------------------------------------------------------------

QuadraticBezier Line(V a, V b)
{
    // With the control point at the midpoint, a - 2m + b is zero and the square term vanishes. The
    // segment is then straight and runs at even speed, which exercises the degenerate case of the
    // distance equation.
    return QuadraticBezier(a, V(0.5 * (a.x + b.x), 0.5 * (a.y + b.y)), b);
}

QuadraticBezierShape Polygon(std::vector<V> const& vertices)
{
    QuadraticBezierShape shape;
    // The index wraps, so the last edge leads back to the first vertex. With three vertices, edge
    // 2 runs from vertex 2 to vertex 0.
    for (std::size_t i = 0; i < vertices.size(); ++i)
        shape.Add(Line(vertices[i], vertices[(i + 1) % vertices.size()]));
    return shape;
}

// A lens of two curved segments meeting at (-10, 0) and (10, 0).
QuadraticBezierShape Lens()
{
    // The control points at y = -10 and y = 10 give arcs that reach y = -5 and y = 5, half as far.
    // The ray tests below rely on these heights.
    QuadraticBezierShape shape;
    shape.Add(QuadraticBezier(V(-10, 0), V(0, -10), V(10, 0)));
    shape.Add(QuadraticBezier(V(10, 0), V(0, 10), V(-10, 0)));
    return shape;
}

TEST(QuadraticBezierShape, SquareModesAndEmptyShape)
{
    QuadraticBezierShape const square = Polygon({V(0, 0), V(10, 0), V(10, 10), V(0, 10)});
    struct Case
    {
        const char* name;
        V p;
        // As the table shows, 1 keeps distances inside the outline, 2 keeps those outside, 3 keeps
        // both and 0 neither. A distance that is not kept becomes 0, while the inside flag is
        // reported in every mode.
        int mode;
        double expected;
        bool inside;
    };
    // Distances are positive inside and negative outside. The point off the corner is 3 right of
    // and 4 above (10, 0), hence -5, and the one near the top edge is 1 away from it.
    const Case cases[] = {
        {"centre, both sides", V(5, 5), 3, 5, true},   {"centre, inside only", V(5, 5), 1, 5, true},
        {"centre, outside only", V(5, 5), 2, 0, true}, {"centre, neither", V(5, 5), 0, 0, true},
        {"right of it", V(15, 5), 3, -5, false},       {"right of it, inside only", V(15, 5), 1, 0, false},
        {"off a corner", V(13, -4), 2, -5, false},     {"near the top edge", V(4, 1), 3, 1, true},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starting from the opposite of the expected answer makes a flag that is left unwritten
        // fail the check.
        bool inside = !c.inside;
        EXPECT_NEAR(square.SignedDistance(c.p, c.mode, inside), c.expected, 1e-12);
        EXPECT_EQ(inside, c.inside);
    }

    QuadraticBezierShape const empty;
    bool inside = true;
    // Without segments the distance is a huge negative number, meaning far outside. Mode 1 drops
    // outside distances, so the same query then gives 0.
    EXPECT_EQ(empty.SignedDistance(V(1, 1), 3, inside), -1e11);
    EXPECT_FALSE(inside);
    EXPECT_EQ(empty.SignedDistance(V(1, 1), 1, inside), 0.0);
}

TEST(QuadraticBezierShape, RaysThroughHorizontalEdgesAndSharedVertices)
{
    struct Case
    {
        const char* name;
        V p;
        bool inside;
    };
    // Triangle with a horizontal base at y = 10 and its apex at (5, 0).
    QuadraticBezierShape const triangle = Polygon({V(0, 10), V(10, 10), V(5, 0)});
    // Both slanted edges lie on the same side of a ray at apex height, so their shared vertex must
    // add an even number of crossings. A ray at base height runs along a whole edge, which must
    // not make the point count as inside.
    const Case triangleCases[] = {
        {"middle", V(5, 6), true},
        {"just above the base", V(5, 9.9), true},
        {"left of it at apex height", V(-5, 0), false},
        {"left of it at base height", V(-5, 10), false},
        {"right of it at base height", V(15, 10), false},
        {"left of it, halfway", V(-5, 5), false},
        {"below the base", V(5, 12), false},
    };
    for (Case const& c : triangleCases)
    {
        SCOPED_TRACE(::testing::Message() << "triangle, " << c.name);
        bool inside = !c.inside;
        triangle.SignedDistance(c.p, 3, inside);
        EXPECT_EQ(inside, c.inside);
    }

    // A diamond whose left and right vertices lie on the rays from its centre line.
    QuadraticBezierShape const diamond = Polygon({V(0, 5), V(5, 0), V(10, 5), V(5, 10)});
    // At the right and left vertices one edge comes from above and the other leaves below, so each
    // vertex has to count as exactly one crossing. The centre then meets one and is inside, while
    // (-5, 5) meets two and is outside.
    const Case diamondCases[] = {
        {"centre, ray through the right vertex", V(5, 5), true},
        {"left of it, ray through both vertices", V(-5, 5), false},
        {"right of it", V(12, 5), false},
    };
    for (Case const& c : diamondCases)
    {
        SCOPED_TRACE(::testing::Message() << "diamond, " << c.name);
        bool inside = !c.inside;
        diamond.SignedDistance(c.p, 3, inside);
        EXPECT_EQ(inside, c.inside);
    }

    // Curved segments: the ray along y = 0 passes through both shared vertices, the ray along
    // y = -5 touches the top of the upper arc.
    QuadraticBezierShape const lens = Lens();
    // Where the ray touches the arc without passing through, the two roots fall together and must
    // not flip the answer. At y = -4.9 the ray to the right passes through the arc once.
    const Case lensCases[] = {
        {"centre", V(0, 0), true},
        {"right half on the vertex line", V(6, 0), true},
        {"left of it on the vertex line", V(-20, 0), false},
        {"touching the top of the arc", V(-20, -5), false},
        {"just inside the top", V(0, -4.9), true},
    };
    for (Case const& c : lensCases)
    {
        SCOPED_TRACE(::testing::Message() << "lens, " << c.name);
        bool inside = !c.inside;
        lens.SignedDistance(c.p, 3, inside);
        EXPECT_EQ(inside, c.inside);
    }
}

// Even-odd test against a dense polygon of the outline, with the half-open rule.
bool ReferenceInside(QuadraticBezierShape const& shape, V const& p)
{
    // Samples stop short of t = 1 because that point is the start of the next segment. This needs
    // the segments in order, with each one starting where the last one ended.
    std::vector<V> poly;
    for (std::size_t i = 0; i < shape.Count(); ++i)
        for (int k = 0; k < 400; ++k)
            poly.push_back(shape[i].PointAt(k / 400.0));
    bool inside = false;
    for (std::size_t i = 0; i < poly.size(); ++i)
    {
        V const a = poly[i], b = poly[(i + 1) % poly.size()];
        // A vertex exactly at p.y counts as not above it, so a line passing through a shared
        // vertex is counted on one of its two edges: for p.y = 5, the edge from 5 to 8 counts and
        // the edge from 2 to 5 does not. Horizontal edges fail the first test, which also keeps
        // the division away from zero.
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (b.x - a.x) * (p.y - a.y) / (b.y - a.y))
            inside = !inside;
    }
    return inside;
}

TEST(QuadraticBezierShape, AgreesWithADensePolygon)
{
    // A rounded outline mixing curved segments with horizontal and slanted straight sides.
    QuadraticBezierShape shape;
    shape.Add(Line(V(0, 0), V(20, 0)));
    shape.Add(QuadraticBezier(V(20, 0), V(35, 10), V(20, 20)));
    shape.Add(Line(V(20, 20), V(10, 20)));
    shape.Add(QuadraticBezier(V(10, 20), V(10, 10), V(0, 20)));
    shape.Add(Line(V(0, 20), V(-5, 10)));
    shape.Add(QuadraticBezier(V(-5, 10), V(-10, 0), V(0, 0)));
    QuadraticBezierShape const lens = Lens();

    std::mt19937 rng(5);
    for (QuadraticBezierShape const* s : std::vector<QuadraticBezierShape const*>{&shape, &lens})
    {
        std::uniform_real_distribution<double> coord(-15, 35);
        int insideCount = 0, checked = 0;
        for (int trial = 0; trial < 3000; ++trial)
        {
            // Include rows through vertices and along the horizontal sides.
            V p(coord(rng),
                trial % 10 == 0 ? 0.0 : (trial % 10 == 1 ? 20.0 : (trial % 10 == 2 ? 10.0 : coord(rng))));
            bool inside = false;
            double const d = s->SignedDistance(p, 3, inside);
            if (std::fabs(d) < 0.05)
                continue; // too close to the outline for the polygon
            ++checked;
            // The bool adds 0 or 1, so the difference from checked is the number of points
            // outside.
            insideCount += inside;
            ASSERT_EQ(inside, ReferenceInside(*s, p)) << "p = " << p.x << ", " << p.y;
            EXPECT_EQ(d > 0, inside);
        }
        // Guards the test itself: if nearly all points were skipped or fell on one side, the loop
        // above would prove little.
        EXPECT_GT(insideCount, 100);
        EXPECT_GT(checked - insideCount, 100);
    }
}

TEST(QuadraticBezierShape, DistanceIsTheNearestSegment)
{
    QuadraticBezierShape const lens = Lens();
    std::mt19937 rng(8);
    std::uniform_real_distribution<double> coord(-20, 20);
    for (int trial = 0; trial < 200; ++trial)
    {
        V const p(coord(rng), coord(rng));
        bool inside = false;
        double const d = lens.SignedDistance(p, 3, inside);
        // The outline's distance is the smaller of the two segment distances. The sign is dropped
        // above because this reference knows nothing of inside and outside.
        double const reference = std::min(BruteForceDistance(lens[0], p), BruteForceDistance(lens[1], p));
        ASSERT_NEAR(std::fabs(d), reference, 1e-6 * (1 + reference));
    }
}

TEST(QuadraticBezierShape, AddClosesTheOutline)
{
    QuadraticBezierShape shape;
    shape.Add(QuadraticBezier(V(0, 0), V(5, 5), V(10, 0)));
    shape.Add(QuadraticBezier(V(10, 0), V(5, -5), V(5e-9, 0)));
    // The gap of 5e-9 is closed by moving the start of the first segment, not the end that was
    // just added. The second outline, with a gap of 2e-8, has to stay open.
    EXPECT_EQ(shape[0].points[0], V(5e-9, 0)) << "start snapped onto the closing end";

    QuadraticBezierShape far;
    far.Add(QuadraticBezier(V(0, 0), V(5, 5), V(10, 0)));
    far.Add(QuadraticBezier(V(10, 0), V(5, -5), V(2e-8, 0)));
    EXPECT_EQ(far[0].points[0], V(0, 0)) << "too far for a single segment";

    // Whole shapes snap within 1.0.
    QuadraticBezierShape other;
    // This end is 0.5 away from the start of far, much too far for a single segment but within the
    // limit for a whole shape, so the first start has to move to (0.5, 0).
    other.Add(QuadraticBezier(V(10, 0), V(5, -5), V(0.5, 0)));
    far.Add(other);
    ASSERT_EQ(far.Count(), 3u);
    EXPECT_EQ(far[0].points[0], V(0.5, 0));

    // Adding a shape to itself appends a copy of each segment once.
    far.Add(far);
    // An append loop that kept reading the growing count would not stop at six. The control points
    // are compared because closing the outline may move a start point.
    ASSERT_EQ(far.Count(), 6u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(far[i + 3].points[1], far[i].points[1]);
}

TEST(QuadraticBezierShape, ScaleAlongAxes)
{
    // Edge i ends at vertex i + 1, so points[2] of edges 0 and 1 are the vertices (4, 0) and (4,
    // 2). The factors 2 and 3 take them to (8, 0) and (8, 6).
    QuadraticBezierShape shape = Polygon({V(0, 0), V(4, 0), V(4, 2)});
    shape.ScaleAlongAxes(2, 3, 0);
    EXPECT_EQ(shape[0].points[2], V(8, 0));
    EXPECT_EQ(shape[1].points[2], V(8, 6));

    // With the axes turned a quarter, sx acts along y.
    shape = Polygon({V(0, 0), V(4, 0), V(4, 2)});
    shape.ScaleAlongAxes(2, 1, std::acos(-1.0) / 2);
    // The factor 2 now doubles y, taking (4, 2) to (4, 4). The comparison has a tolerance because
    // the cosine of a rounded quarter turn is not exactly zero.
    EXPECT_NEAR(shape[1].points[2].x, 4, 1e-12);
    EXPECT_NEAR(shape[1].points[2].y, 4, 1e-12);

    // A scale of 1 on both axes leaves every point where it was, whatever the angle.
    QuadraticBezierShape lens = Lens();
    lens.ScaleAlongAxes(1, 1, 0.7);
    QuadraticBezierShape const original = Lens();
    for (std::size_t i = 0; i < 2; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_LT(Dist(lens[i].points[k], original[i].points[k]), 1e-12);
}

} // namespace
