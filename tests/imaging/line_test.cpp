/*
 * Fixes the behaviour of a 2D line held as an origin and a direction, with most tests run once in
 * double and once in float. The cases cover construction and its fallbacks, signed distance,
 * projection, offsetting, reversal and intersection. They share one sign convention: for a line
 * along positive x, points with smaller y are on the positive side. Exact comparison is used where
 * the expected numbers come out exactly, and a tolerance elsewhere. The final test solves a 2 x 3
 * augmented matrix in place.
 */
#include "imaging/geometry/Line2.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace
{

// Carries only type aliases. Each test body must repeat them through TestFixture, because names
// from a dependent base class are not found by plain lookup.
template <class T> class Line2Test : public ::testing::Test
{
protected:
    using V = Vector2<T>;
    using L = Line2<T>;
};

using Precisions = ::testing::Types<double, float>;
TYPED_TEST_SUITE(Line2Test, Precisions);

TYPED_TEST(Line2Test, DirectionIsNormalisedOrFallsBackToXAxis)
{
    using V = typename TestFixture::V;
    using L = typename TestFixture::L;
    EXPECT_EQ(L(V(2, 3), V(2, 3)).Direction(), V(1, 0)) << "two equal points";
    EXPECT_EQ(L(V(0, 0), V(TypeParam(1e-11), 0)).Direction(), V(1, 0)) << "closer than 1e-10";
    // The difference (3, 4) has length 5, hence (0.6, 0.8).
    EXPECT_EQ(L(V(1, 1), V(4, 5)).Direction(), V(TypeParam(0.6), TypeParam(0.8)));
    EXPECT_EQ(L(V(1, 1), V(4, 5)).Origin(), V(1, 1));
    // With false the second vector is a direction still to be normalised. With true it is stored
    // as it is, so the caller must pass a unit vector if distances are to come out in plain units.
    EXPECT_EQ(L(V(7, 8), V(-3, 4), false).Direction(), V(TypeParam(-0.6), TypeParam(0.8)));
    EXPECT_EQ(L(V(7, 8), V(-3, 4), true).Direction(), V(-3, 4)) << "a unit direction is kept as given";
    EXPECT_EQ(L(V(7, 8), V(0, 0), false).Direction(), V(1, 0));

    // Only x is NaN, yet both components must come out NaN. The fallback to the x axis is for
    // short vectors and must not hide a broken one.
    TypeParam const nan = std::numeric_limits<TypeParam>::quiet_NaN();
    V const d = L(V(0, 0), V(nan, 1)).Direction();
    EXPECT_TRUE(std::isnan(d.x) && std::isnan(d.y)) << "bad input stays visible";
}

TYPED_TEST(Line2Test, PerpendicularBisector)
{
    using V = typename TestFixture::V;
    using L = typename TestFixture::L;
    // The origin is the midpoint, and the direction is the vector from first to second point
    // turned from (x, y) to (-y, x) and normalised.
    L const bisector = L::PerpendicularBisector(V(0, 0), V(2, 0));
    EXPECT_EQ(bisector.Origin(), V(1, 0));
    EXPECT_EQ(bisector.Direction(), V(0, 1));

    // Every point of the bisector is equally far from both ends.
    V const a(-3, 5), b(4, -2);
    L const slanted = L::PerpendicularBisector(a, b);
    for (TypeParam t : {TypeParam(-7), TypeParam(0), TypeParam(2.5), TypeParam(11)})
    {
        V const p = slanted.PointAt(t);
        TypeParam const da = std::hypot(p.x - a.x, p.y - a.y), db = std::hypot(p.x - b.x, p.y - b.y);
        // The tolerance grows with the distance, since the float run loses absolute precision
        // further out.
        EXPECT_NEAR(da, db, 1e-4 * (1 + da)) << "t = " << t;
    }
    // Equal points define no perpendicular, so the x axis direction is used here too.
    EXPECT_EQ(L::PerpendicularBisector(V(3, 3), V(3, 3)).Direction(), V(1, 0));
}

TYPED_TEST(Line2Test, SignedDistanceCrossAndDistance)
{
    using V = typename TestFixture::V;
    using L = typename TestFixture::L;
    L const xAxis(V(0, 0), V(1, 0), true);
    struct Row
    {
        char const* name;
        V p;
        TypeParam signedDistance;
    };
    Row const rows[] = {
        {"above the x axis (y up is negative)", V(0, -1), 1},
        {"below", V(0, 1), -1},
        {"on the line", V(42, 0), 0},
        {"far along and below", V(-100, 3.5), -3.5},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(xAxis.SignedDistance(row.p), row.signedDistance);
        // Cross and SignedDistance are the same number with opposite signs, and Distance drops the
        // sign.
        EXPECT_EQ(xAxis.Cross(row.p), -row.signedDistance);
        EXPECT_EQ(xAxis.Distance(row.p), std::abs(row.signedDistance));
    }

    // 3-4-5 line: the distance of a point off it is exact.
    L const slanted(V(1, 1), V(4, 5));
    // The step (4, -3) is at right angles to the direction (3, 4) and has length 5, so the
    // distance is 5. The opposite step (-4, 3) is checked below without its sign.
    EXPECT_NEAR(slanted.SignedDistance(V(1 + 4, 1 - 3)), 5, 1e-5);
    EXPECT_NEAR(slanted.Distance(V(1 - 4, 1 + 3)), 5, 1e-5);
}

TYPED_TEST(Line2Test, ProjectionPointAtAndOffset)
{
    using V = typename TestFixture::V;
    using L = typename TestFixture::L;
    L const slanted(V(1, 1), V(4, 5));
    EXPECT_NEAR(slanted.Project(V(4, 5)), 5, 1e-5);
    EXPECT_NEAR(slanted.Project(V(1 + 4, 1 - 3)), 0, 1e-5) << "foot of the perpendicular is the origin";
    // Project gives a length along the line from its origin, and PointAt turns that back into a
    // point, so the pair yields the foot of the perpendicular.
    V const foot = slanted.PointAt(slanted.Project(V(9, 2)));
    EXPECT_NEAR(slanted.Distance(foot), 0, 1e-5);

    L const xAxis(V(0, 0), V(1, 0), true);
    EXPECT_EQ(xAxis.PointAt(3), V(3, 0));
    // A positive offset moves the line towards its negative side, here from y = 0 to y = 1.
    L const moved = xAxis.Offset(1);
    EXPECT_EQ(moved.Origin(), V(0, 1));
    EXPECT_EQ(moved.Direction(), V(1, 0));
    EXPECT_EQ(moved.SignedDistance(V(0, 0)), 1) << "an offset line sees the original on its positive side";

    L reversed = slanted;
    // Turning the direction round also swaps the two sides, so the signed distance changes sign.
    reversed.Reverse();
    EXPECT_EQ(reversed.Direction(), V(-slanted.Direction().x, -slanted.Direction().y));
    EXPECT_EQ(reversed.SignedDistance(V(9, 2)), -slanted.SignedDistance(V(9, 2)));
}

TYPED_TEST(Line2Test, IntersectionOfCrossingLines)
{
    using V = typename TestFixture::V;
    using L = typename TestFixture::L;
    L const xAxis(V(0, 0), V(1, 0), true);
    L const yAxis(V(0, 0), V(0, 1), true);
    // Start values that cannot be the answer, so the zeros below prove both outputs were written.
    TypeParam t = 99, s = 99;
    ASSERT_EQ(xAxis.Intersect(yAxis, t, s), 0);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(s, 0);
    // The other way round the first column's pivot is in the second row.
    ASSERT_EQ(yAxis.Intersect(xAxis, t, s), 0);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(s, 0);

    L const a(V(-2, 1), V(6, 5));
    L const b(V(3, -4), V(0, 8));
    ASSERT_EQ(a.Intersect(b, t, s), 0);
    // t belongs to the first line and s to the second; put into their own lines they must reach
    // the same point.
    V const onA = a.PointAt(t), onB = b.PointAt(s);
    EXPECT_NEAR(onA.x, onB.x, 1e-4);
    EXPECT_NEAR(onA.y, onB.y, 1e-4);
    V point(99, 99);
    ASSERT_EQ(a.Intersection(b, point), 0);
    EXPECT_NEAR(point.x, onA.x, 1e-5);
    EXPECT_NEAR(point.y, onA.y, 1e-5);
    EXPECT_NEAR(a.Distance(point), 0, 1e-4);
    EXPECT_NEAR(b.Distance(point), 0, 1e-4);
}

TYPED_TEST(Line2Test, ParallelLinesHaveNoIntersection)
{
    using V = typename TestFixture::V;
    using L = typename TestFixture::L;
    L const line(V(0, 0), V(3, 1));
    struct Row
    {
        char const* name;
        L other;
    };
    Row const rows[] = {
        {"parallel", line.Offset(2)},
        {"identical", line},
        {"antiparallel", L(V(5, 5), V(-3, -1), false)},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        // On failure the outputs must keep what the caller had, so they start from distinct values
        // that are checked afterwards.
        TypeParam t = 7, s = -7;
        EXPECT_EQ(line.Intersect(row.other, t, s), -1);
        EXPECT_EQ(t, 7);
        EXPECT_EQ(s, -7);
        V point(12, 34);
        EXPECT_EQ(line.Intersection(row.other, point), -1);
        EXPECT_EQ(point, V(12, 34));
    }
}

TEST(Line2FloatTest, LengthIsFormedInDoublePrecision)
{
    // Squared in single precision these components overflow to infinity.
    Line2<float> const line(Vector2<float>(0, 0), Vector2<float>(3e20f, 4e20f));
    // 3e20 squared is 9e40, above the float limit of about 3.4e38. In double the length is 5e20
    // and the direction stays finite.
    EXPECT_EQ(line.Direction(), Vector2<float>(0.6f, 0.8f));
}

TEST(SolveLinearSystemTest, SolvesAndRejectsSingularSystems)
{
    // 2x + y = 5, x - 3y = -1  ->  x = 2, y = 1. The first column's pivot is
    // already in the upper row.
    double m[2][3] = {{2, 1, 5}, {1, -3, -1}};
    ASSERT_TRUE(SolveLinearSystem(m));
    // The solution replaces the right-hand column: x in the first row, y in the second.
    EXPECT_NEAR(m[0][2], 2, 1e-12);
    EXPECT_NEAR(m[1][2], 1, 1e-12);

    // The second row is twice the first, so the determinant 1 x 4 - 2 x 2 is 0. The system is
    // refused even though it has endless solutions.
    float singular[2][3] = {{1, 2, 3}, {2, 4, 6}};
    EXPECT_FALSE(SolveLinearSystem(singular));
}

} // namespace
