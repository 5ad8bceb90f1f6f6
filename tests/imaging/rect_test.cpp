/*
 * Checks the corner arithmetic of integer and real rectangles, and of the vector and fixed-point
 * types they work with, against literal results. Rectangles are written x0, y0, x1, y1, and x1 and
 * y1 lie one past the last pixel, which many of the expected values turn on. Single operations run
 * through one table: a loop passes a copy of each input to a lambda and compares the rectangle
 * that comes back. Intersection and mirroring are also swept over grids of positions, where a
 * property is checked instead of a literal. Each test builds its own rectangles, so the tests can
 * run in any order.
 */
#include "imaging/core/IntRect.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

// Prints rectangles readably in failure messages.
std::string Str(IntRect const& r)
{
    return "(" + std::to_string(r.x0) + ", " + std::to_string(r.y0) + ", " + std::to_string(r.x1) + ", " +
           std::to_string(r.y1) + ")";
}

// One row of the operations table. The operation takes its rectangle by value and returns one, so
// calls that change a rectangle in place and calls that return a new one fit the same shape.
struct RectCase
{
    char const* name;
    IntRect input;
    std::function<IntRect(IntRect)> op;
    IntRect expected;
};

TEST(IntRectTest, OperationsGiveTheDocumentedRectangles)
{
    std::vector<RectCase> const cases = {
        {"normalize swaps inverted corners",
         {7, 3, 2, 8},
         [](IntRect r)
         {
             // Only x is inverted here (7 > 2), so y must stay at 3 and 8; the next row inverts
             // both axes.
             r.Normalize();
             return r;
         },
         {2, 3, 7, 8}},
        {"normalize swaps both axes",
         {7, 8, 2, 3},
         [](IntRect r)
         {
             r.Normalize();
             return r;
         },
         {2, 3, 7, 8}},
        {"disjoint intersection is the canonical empty",
         {0, 0, 10, 10},
         [](IntRect r) {
             // The expected corners are exactly zero, not the crossed corners (20, 20, 10, 10)
             // that the larger starts and smaller ends would leave.
             return r.Intersection({20, 20, 30, 30});
         },
         {0, 0, 0, 0}},
        {"touching rectangles do not intersect",
         {0, 0, 10, 10},
         [](IntRect r) {
             // The first rectangle covers columns 0 to 9 and the second starts at column 10, so
             // they share an edge but no pixel.
             return r.Intersection({10, 0, 20, 10});
         },
         {0, 0, 0, 0}},
        {"overlapping intersection",
         {0, 0, 10, 10},
         [](IntRect r) {
             // The larger starts and the smaller ends win: max(0, 5) = 5, max(0, -5) = 0, min(10,
             // 20) = 10 and min(10, 7) = 7.
             return r.Intersection({5, -5, 20, 7});
         },
         {5, 0, 10, 7}},
        {"intersect in place",
         {0, 0, 10, 10},
         [](IntRect r)
         {
             r.Intersect({20, 20, 30, 30});
             return r;
         },
         {0, 0, 0, 0}},
        {"union with empty gives the other",
         {5, 5, 5, 9},
         [](IntRect r) {
             // The input has zero width. If its corners counted, the box would stretch to x1 = 5
             // and y1 = 9.
             return r.Union({1, 2, 3, 4});
         },
         {1, 2, 3, 4}},
        {"union with an empty other keeps this",
         {1, 2, 3, 4},
         [](IntRect r) {
             return r.Union({9, 9, 0, 0});
         },
         {1, 2, 3, 4}},
        {"union is the bounding box",
         {0, 0, 2, 2},
         [](IntRect r) {
             return r.Union({5, -1, 6, 1});
         },
         {0, -1, 6, 2}},
        {"zoom out rounds up",
         {0, 0, 10, 10},
         [](IntRect r)
         {
             // 10 / 4 = 2.5 becomes 3, so the partly covered last cell is included.
             r.ZoomOut(4);
             return r;
         },
         {0, 0, 3, 3}},
        {"zoom out safe keeps whole cells",
         {0, 0, 10, 10},
         [](IntRect r)
         {
             // The same 2.5 becomes 2 here, because the third cell would need pixels 8 to 11 and
             // the rectangle ends at 9.
             r.ZoomOutSafe(4);
             return r;
         },
         {0, 0, 2, 2}},
        {"zoom out safe rounds the start up",
         {1, 1, 10, 10},
         [](IntRect r)
         {
             // 1 / 4 goes up to 1, since cell 0 would need pixel 0, which lies outside. Only cell
             // 1, pixels 4 to 7, remains.
             r.ZoomOutSafe(4);
             return r;
         },
         {1, 1, 2, 2}},
        {"zoom out safe with limit clips the far edge",
         {0, 0, 10, 10},
         [](IntRect r)
         {
             // The limit decides each far edge by itself: 9 holds two whole cells of 4, so x1 is
             // 2, while 13 holds three, so y1 may be 3.
             r.ZoomOutSafe(4, IntRect(0, 0, 9, 13));
             return r;
         },
         {0, 0, 2, 3}},
        {"zoom in maps first and last pixels",
         {0, 0, 3, 3},
         [](IntRect r)
         {
             // The last pixel, 2, maps to 8 and the far edge is one past it, 9. Scaling the far
             // edge itself would give 12.
             r.ZoomIn(4);
             return r;
         },
         {0, 0, 9, 9}},
        {"divide by a real covers touched pixels",
         {1, 1, 5, 5},
         [](IntRect r)
         {
             // The start goes down and the end goes up: 1 / 2 = 0.5 gives 0, and 5 / 2 = 2.5 gives
             // 3.
             r.Divide(2.0);
             return r;
         },
         {0, 0, 3, 3}},
        {"divide by a real per axis",
         {1, 1, 5, 5},
         [](IntRect r)
         {
             r.Divide(2.0, 4.0);
             return r;
         },
         {0, 0, 3, 2}},
        {"divide by an integer truncates toward zero",
         {-5, -5, 5, 7},
         [](IntRect r)
         {
             // Integer division: -5 / 2 is -2, not the -3 that flooring would give, and 7 / 2 is
             // 3.
             r.Divide(2);
             return r;
         },
         {-2, -2, 2, 3}},
        {"scaled with rounding",
         {1, 1, 5, 5},
         [](IntRect r) { return r.ScaledWithRounding(0.5); },
         {1, 1, 3, 3}},
        {"scaled with rounding of negatives rounds half up",
         {-3, -1, 3, 1},
         [](IntRect r) { return r.ScaledWithRounding(0.5); },
         {-1, 0, 2, 1}},
        {"fit inside moves a rectangle in",
         {-5, 0, 5, 10},
         [](IntRect r)
         {
             r.FitInside({0, 0, 100, 100});
             return r;
         },
         {0, 0, 10, 10}},
        {"fit inside moves up from below",
         {10, 95, 20, 105},
         [](IntRect r)
         {
             // The bottom, 105, sticks out by 5, so both y corners move up by 5 and the height
             // stays 10.
             r.FitInside({0, 0, 100, 100});
             return r;
         },
         {10, 90, 20, 100}},
        {"fit inside clips a too-wide rectangle",
         {0, 0, 200, 10},
         [](IntRect r)
         {
             // A width of 200 cannot fit into 100 by moving, so here the size does change.
             r.FitInside({0, 0, 100, 100});
             return r;
         },
         {0, 0, 100, 10}},
        {"center on truncates the offset",
         {0, 0, 4, 4},
         [](IntRect r)
         {
             // The spare room is 9 - 4 = 5, and half of it, 2.5, is cut to 2.
             r.CenterOn({0, 0, 9, 9});
             return r;
         },
         {2, 2, 6, 6}},
        {"center on truncates a negative offset toward zero",
         {0, 0, 9, 9},
         [](IntRect r)
         {
             // The room is now 4 - 9 = -5, and half of it is cut to -2, not floored to -3. The
             // size of 9 is kept, so the far corner is 7.
             r.CenterOn({0, 0, 4, 4});
             return r;
         },
         {-2, -2, 7, 7}},
        {"tight area bridges a narrow gap",
         {0, 0, 10, 10},
         [](IntRect r)
         {
             // The result equals the overlap of both rectangles grown by the margin: (-2, -2, 12,
             // 12) and (10, -2, 22, 12) meet in (10, -2, 12, 12). In the next row the grown
             // rectangles end at 12 and start at 28, so nothing is left.
             r.TightCalculationArea({12, 0, 20, 10}, 2);
             return r;
         },
         {10, -2, 12, 12}},
        {"tight area of a wide gap is empty",
         {0, 0, 10, 10},
         [](IntRect r)
         {
             r.TightCalculationArea({30, 0, 40, 10}, 2);
             return r;
         },
         {0, 0, 0, 0}},
        {"tight area grows the overlap",
         {0, 0, 10, 10},
         [](IntRect r)
         {
             r.TightCalculationArea({5, 5, 20, 20}, 1);
             return r;
         },
         {4, 4, 11, 11}},
        {"expanded grows every side", {0, 0, 4, 4}, [](IntRect r) { return r.Expanded(2); }, {-2, -2, 6, 6}},
        {"expanded by a negative amount shrinks",
         {0, 0, 4, 6},
         [](IntRect r) { return r.Expanded(-1, -2); },
         {1, 2, 3, 4}},
        {"offset to origin keeps the size",
         {3, 4, 8, 10},
         [](IntRect r) { return r.OffsetToOrigin(); },
         {0, 0, 5, 6}},
        {"scale per axis",
         {1, 2, 3, 4},
         [](IntRect r)
         {
             r.Scale(2, 3);
             return r;
         },
         {2, 6, 6, 12}},
        {"rotate a quarter turn about the origin",
         {0, 0, 4, 2},
         [](IntRect r)
         {
             // An exact quarter turn would end at x1 = 0. In floating point cos(M_PI / 2) is about
             // 6e-17, so the corner (4, 0) lands a hair to the right of 0, and a bound rounded
             // outward becomes 1.
             r.RotateAndBound(M_PI / 2, Vector2<int>(0, 0));
             return r;
         },
         {-2, 0, 1, 4}},
        {"set size from the corner",
         {3, 4, 0, 0},
         [](IntRect r)
         {
             // The near corner stays and the old far corner is ignored: 3 + 5 = 8 and 4 + 6 = 10.
             r.SetSize({5, 6});
             return r;
         },
         {3, 4, 8, 10}},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        IntRect const got = c.op(c.input);
        EXPECT_EQ(got, c.expected) << "got " << Str(got) << ", expected " << Str(c.expected);
    }
}

TEST(IntRectTest, EmptinessAndEquality)
{
    EXPECT_TRUE(IntRect(5, 5, 5, 9).IsEmpty());
    // An inverted rectangle counts as empty without being normalized first.
    EXPECT_TRUE(IntRect(7, 3, 2, 8).IsEmpty());
    EXPECT_TRUE(IntRect().IsEmpty());
    EXPECT_FALSE(IntRect(0, 0, 1, 1).IsEmpty());
    // Differently placed empty rectangles are not equal.
    EXPECT_NE(IntRect(5, 5, 5, 9), IntRect(0, 0, 0, 0));
    EXPECT_EQ(IntRect::Empty(), IntRect(0, 0, 0, 0));
    // The addresses are compared, not the values: every call must hand out the same object.
    EXPECT_EQ(&IntRect::Empty(), &IntRect::Empty());
    // An empty rectangle counts as enclosed even though its corners lie outside the other one.
    EXPECT_TRUE(IntRect(5, 5, 5, 9).EnclosedBy(IntRect(0, 0, 1, 1)));
    EXPECT_TRUE(IntRect(1, 1, 3, 3).EnclosedBy(IntRect(0, 0, 3, 3)));
    EXPECT_FALSE(IntRect(1, 1, 4, 3).EnclosedBy(IntRect(0, 0, 3, 3)));
    EXPECT_TRUE(IntRect(0, 0, 3, 3).Overlaps(IntRect(2, 2, 5, 5)));
    EXPECT_FALSE(IntRect(0, 0, 3, 3).Overlaps(IntRect(3, 0, 5, 5)));
}

// Intersection is commutative, lies inside both, and every overlapped pixel is in it.
TEST(IntRectTest, IntersectionPropertiesOverAGridOfRectangles)
{
    std::vector<IntRect> rects;
    // Three x positions, three y positions and widths of -1, 1 and 3 give 27 rectangles. The width
    // of -1 brings inverted ones into the pairs.
    for (int x0 = -2; x0 <= 2; x0 += 2)
        for (int y0 = -1; y0 <= 1; ++y0)
            for (int w = -1; w <= 3; w += 2)
                rects.push_back(IntRect(x0, y0, x0 + w, y0 + 2));
    for (auto const& a : rects)
        for (auto const& b : rects)
        {
            IntRect const i = a.Intersection(b);
            ASSERT_EQ(i, b.Intersection(a));
            ASSERT_TRUE(i.EnclosedBy(a) && i.EnclosedBy(b));
            if (i.IsEmpty())
            {
                // However the two rectangles miss each other, the result must be the one canonical
                // empty rectangle, so that empty intersections compare equal.
                ASSERT_EQ(i, IntRect());
            }
            // The scan runs from -4 to 5 on both axes, past every rectangle of the grid, so a
            // pixel wrongly added outside is seen as well as one missing inside.
            for (int y = -4; y < 6; ++y)
                for (int x = -4; x < 6; ++x)
                    ASSERT_EQ(i.Contains(x, y), a.Contains(x, y) && b.Contains(x, y));
        }
}

TEST(IntRectTest, ReflectInsideMirrorsAboutTheEdgePixels)
{
    IntRect const r(0, 0, 10, 10);
    struct Case
    {
        char const* name;
        Vector2<int> in;
        Vector2<int> out;
    };
    // The mirror lines run through the edge pixels 0 and 9, so x becomes -x on the left and 18 - x
    // on the right: 10 gives 8. One reflection is all there is: 25 gives -7, which is then clamped
    // to 0.
    Case const cases[] = {
        {"inside stays", {4, 4}, {4, 4}},
        {"one left mirrors without repeating the edge", {-1, 4}, {1, 4}},
        {"right edge mirrors about the last column", {10, 4}, {8, 4}},
        {"two right of the edge", {11, 4}, {7, 4}},
        {"far right is clamped after mirroring", {25, 4}, {0, 4}},
        {"above and left at once", {-3, -2}, {3, 2}},
        {"far below is clamped", {4, -40}, {4, 9}},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.ReflectInside(c.in), c.out);
        // The real forms agree on integer inputs.
        Vector2<double> const d = r.ReflectInside(Vector2<double>(c.in.x, c.in.y));
        EXPECT_EQ(d, Vector2<double>(c.out.x, c.out.y));
        Vector2<float> const f = r.ReflectInside(Vector2<float>(float(c.in.x), float(c.in.y)));
        EXPECT_EQ(f, Vector2<float>(float(c.out.x), float(c.out.y)));
    }
    // With a single column the first and last pixels are the same, so every x must end at 3.
    IntRect const thin(3, 0, 4, 10);
    for (int x = -5; x < 12; ++x)
        EXPECT_EQ(thin.ReflectInside(Vector2<int>(x, 5)).x, 3) << x;
    // Extreme coordinates must not overflow while mirroring.
    EXPECT_EQ(r.ReflectInside(Vector2<int>(INT32_MIN, INT32_MAX)), Vector2<int>(9, 0));
}

TEST(IntRectTest, ReflectInsideAlwaysLandsInside)
{
    // The rectangles include a single row and a single column, and the sweep goes 30 pixels beyond
    // each side, so most points need the clamp after the mirror.
    IntRect const rects[] = {{0, 0, 10, 10}, {-3, 5, 4, 6}, {100, 100, 101, 103}};
    for (auto const& r : rects)
        for (int y = r.y0 - 30; y < r.y1 + 30; ++y)
            for (int x = r.x0 - 30; x < r.x1 + 30; ++x)
                ASSERT_TRUE(r.Contains(r.ReflectInside(Vector2<int>(x, y)))) << x << "," << y;
}

TEST(IntRectTest, ReflectInsideOfRealPointsAtTheEdgePixelsAndBeyond)
{
    IntRect const r(0, 0, 10, 10);
    struct Case
    {
        char const* name;
        Vector2<double> in;
        Vector2<double> out;
    };
    // Real points mirror about the last pixel, 9, and not about x1 = 10: 9.5 gives 18 - 9.5 = 8.5,
    // and 10.0 gives 8.0. A point between 9 and 10 therefore already counts as outside.
    Case const cases[] = {
        {"on the first pixel", {0.0, 0.0}, {0.0, 0.0}},
        {"on the last pixel", {9.0, 9.0}, {9.0, 9.0}},
        {"between the edge pixels", {0.5, 8.75}, {0.5, 8.75}},
        {"past the last column by less than a pixel", {9.5, 3.25}, {8.5, 3.25}},
        {"past the last row by less than a pixel", {3.25, 9.75}, {3.25, 8.25}},
        {"before the first column", {-0.25, 4.0}, {0.25, 4.0}},
        {"at x1 and y1", {10.0, 10.0}, {8.0, 8.0}},
        {"far beyond is clamped", {-30.5, 45.0}, {9.0, 0.0}},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.ReflectInside(c.in), c.out);
        Vector2<float> const f = r.ReflectInside(Vector2<float>(float(c.in.x), float(c.in.y)));
        EXPECT_EQ(f, Vector2<float>(float(c.out.x), float(c.out.y)));
    }
    // A negative zero is inside and comes back as it went in.
    EXPECT_TRUE(std::signbit(r.ReflectInside(Vector2<double>(-0.0, 1.0)).x));
    // Every comparison with a NaN is false, so x must come back as a NaN and y must be unaffected.
    // std::isnan is needed because a NaN does not equal itself.
    Vector2<double> const notANumber = r.ReflectInside(Vector2<double>(std::nan(""), 2.0));
    EXPECT_TRUE(std::isnan(notANumber.x));
    EXPECT_EQ(notANumber.y, 2.0);

    // Around the edges of rectangles of every shape, the three forms agree at integer points.
    IntRect const rects[] = {{0, 0, 10, 10}, {-3, 5, 4, 6}, {7, -2, 8, 9}, {100, 100, 101, 101}};
    for (auto const& rect : rects)
        for (int y = rect.y0 - 3; y < rect.y1 + 3; ++y)
            for (int x = rect.x0 - 3; x < rect.x1 + 3; ++x)
            {
                Vector2<int> const q = rect.ReflectInside(Vector2<int>(x, y));
                ASSERT_EQ(rect.ReflectInside(Vector2<double>(x, y)), Vector2<double>(q.x, q.y))
                    << x << "," << y;
                ASSERT_EQ(rect.ReflectInside(Vector2<float>(float(x), float(y))),
                          Vector2<float>(float(q.x), float(q.y)))
                    << x << "," << y;
            }
}

TEST(IntRectTest, NearestInsideAndEdgeDistances)
{
    IntRect const r(0, 0, 10, 10);
    EXPECT_EQ(r.NearestInside(Vector2<int>(-5, 20)), Vector2<int>(0, 9));
    // The nearest point is limited to the last pixel, 9, so 9.5 moves even though it is below x1.
    EXPECT_EQ(r.NearestInside(Vector2<double>(9.5, 3.25)), Vector2<double>(9.0, 3.25));
    EXPECT_EQ(r.NearestInside(Vector2<float>(-0.5f, 3.5f)), Vector2<float>(0.0f, 3.5f));
    EXPECT_DOUBLE_EQ(r.From_Edge({2.0, 5.0}), 2.0);
    // The plain distance stays positive outside the rectangle; the signed form below tells the
    // sides apart by returning -3.
    EXPECT_DOUBLE_EQ(r.From_Edge({-3.0, 5.0}), 3.0);
    EXPECT_DOUBLE_EQ(r.From_Edge_Signed({2.0, 5.0}), 2.0);
    EXPECT_DOUBLE_EQ(r.From_Edge_Signed({-3.0, 5.0}), -3.0);
}

TEST(IntRectTest, InsideForInterpolation)
{
    IntRect const r(0, 0, 10, 10);
    struct Case
    {
        double x;
        bool inside;
    };
    // With a margin of 2 the accepted range is 1 <= x < 8: the near limit belongs to it and the
    // far one does not.
    for (Case c : {Case{1.0, true}, Case{7.99, true}, Case{0.99, false}, Case{8.0, false}})
    {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(r.InsideForInterpolation(Vector2<double>(c.x, 5.0), 2), c.inside);
    }
    // Without a margin both ends belong to the range, 0 to 9 inclusive, for double, float and
    // fixed-point coordinates alike.
    EXPECT_TRUE(r.InsideForInterpolation(Vector2<double>(9.0, 0.0)));
    EXPECT_FALSE(r.InsideForInterpolation(Vector2<double>(9.01, 0.0)));
    EXPECT_TRUE(r.InsideForInterpolation(Vector2<float>(0.0f, 9.0f)));
    EXPECT_FALSE(r.InsideForInterpolation(Vector2<float>(-0.01f, 9.0f)));
    EXPECT_TRUE(r.InsideForInterpolation(Vector2<fixdec>(fixdec::FromInt(9), fixdec::FromInt(0))));
    EXPECT_FALSE(
        r.InsideForInterpolation(Vector2<fixdec>(fixdec::FromRaw(9 * 65536 + 1), fixdec::FromInt(0))));
    EXPECT_FALSE(r.InsideForInterpolation(Vector2<fixdec>(fixdec::FromRaw(-1), fixdec::FromInt(0))));
    // Coordinates past 32767 do not wrap when scaled to 16.16.
    IntRect const far(40000, 0, 40010, 10);
    // 40000 * 65536 is 2621440000, more than a signed 32-bit integer can hold (2147483647), so the
    // bounds need a wider type when scaled.
    EXPECT_FALSE(far.InsideForInterpolation(Vector2<fixdec>(fixdec::FromInt(5), fixdec::FromInt(5))));
}

TEST(IntRectTest, RectEntryFindsWhereTheCentreLineEnters)
{
    IntRect r(0, 0, 11, 11);
    struct Case
    {
        char const* name;
        Vector2<double> dir;
        Vector2<double> expected;
    };
    // The expected points lie 0.1 times the direction inside the edge. The direction is not
    // normalized, so a length of 2 gives 0.2. The centre of 11 pixels numbered 0 to 10 is 5.
    Case const cases[] = {
        {"heading right enters from the left", {1, 0}, {0.1, 5.0}},
        {"heading left enters from the right", {-1, 0}, {10.9, 5.0}},
        {"heading down enters from the top", {0, 2}, {5.0, 0.2}},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        Vector2<double> dir = c.dir;
        Vector2<double> out;
        Vector2<double> const ret = Rect_Entry(&r, &dir, &out);
        EXPECT_NEAR(out.x, c.expected.x, 1e-12);
        EXPECT_NEAR(out.y, c.expected.y, 1e-12);
        EXPECT_EQ(ret, out);
    }
}

TEST(DoubleRectTest, Operations)
{
    DoubleRect r(0, 0, 2, 2);
    EXPECT_EQ(r.Intersection(DoubleRect(3, 3, 4, 4)), DoubleRect());
    EXPECT_EQ(r.Intersection(DoubleRect(1, -1, 4, 1.5)), DoubleRect(1, 0, 2, 1.5));
    EXPECT_EQ(DoubleRect().Union(r), r);
    EXPECT_EQ(r.Union(DoubleRect(-1, 1, 0.5, 3)), DoubleRect(-1, 0, 2, 3));
    EXPECT_EQ(r.Expanded(0.5), DoubleRect(-0.5, -0.5, 2.5, 2.5));
    // The far edge is exclusive for real rectangles too: 1.999 is inside and 2 is not.
    EXPECT_TRUE(r.Inside(Vector2<double>(0, 1.999)));
    EXPECT_FALSE(r.Inside(Vector2<double>(2, 1)));
    DoubleRect g(0, 0, 1, 1);
    g.GrowToEncompass({3, -2});
    EXPECT_EQ(g, DoubleRect(0, -2, 3, 1));
    DoubleRect rot(0, 0, 4, 2);
    // Without a pivot the turn is about the centre, (2, 1). The half sizes 2 and 1 swap, which
    // gives x from 1 to 3 and y from -1 to 3.
    rot.RotateAndBound(M_PI / 2);
    EXPECT_NEAR(rot.x0, 1.0, 1e-12);
    EXPECT_NEAR(rot.y0, -1.0, 1e-12);
    EXPECT_NEAR(rot.x1, 3.0, 1e-12);
    EXPECT_NEAR(rot.y1, 3.0, 1e-12);
}

TEST(VectorTest, FixedPointAndDivision)
{
    EXPECT_EQ(fixdec::FromInt(-1).v, -65536);
    EXPECT_EQ(fixdec::FromRaw(-32768).IntegerPart(), -1); // -0.5 floors to -1
    // The fraction is counted up from the floored integer part, so it is positive for negative
    // values too: -1 + 32768 / 65536 = -0.5.
    EXPECT_EQ(fixdec::FromRaw(-32768).Fraction(), 32768);
    EXPECT_EQ(fixdec::FromRaw(3 * 65536 + 5).IntegerPart(), 3);
    Vector2<float> f(1.0f, 2.0f);
    f /= 3.0;
    // The expected value is the quotient taken in double and rounded once to float.
    EXPECT_EQ(f.x, static_cast<float>(1.0 / 3.0));
    EXPECT_EQ(f.y, static_cast<float>(2.0 / 3.0));
    Vector2<double> d(1.0, -4.0);
    d /= 2.0;
    EXPECT_EQ(d, Vector2<double>(0.5, -2.0));
}

} // namespace
