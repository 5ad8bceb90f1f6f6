/*
 * Checks small integer and floating-point helpers, above all at zero, for negative input and at
 * the ends of the int range. Tables fix single results, including the special values returned when
 * there is no answer, and loops then test the defining property over many inputs. The last test
 * covers a search for the first whole number at which a false-then-true condition holds.
 */
#include "imaging/core/NumericFunctions.h"
#include "imaging/core/WholeSearch.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>

namespace
{

TEST(NumericTest, PowersOfTwo)
{
    struct Case
    {
        int a;
        bool isPow2;
        int floor;
        int ceil;
        int lower;
        int higher;
    };
    // Zero and negative input give -1 for the logarithms and INT_MIN for the powers. Just above
    // 2^30 the rounded-up logarithm is still 31, but 2^31 does not fit in an int, so the higher
    // power is INT_MIN.
    Case const cases[] = {
        {INT_MIN, false, -1, -1, INT_MIN, INT_MIN},
        {-4, false, -1, -1, INT_MIN, INT_MIN},
        {0, false, -1, -1, INT_MIN, INT_MIN},
        {1, true, 0, 0, 1, 1},
        {2, true, 1, 1, 2, 2},
        {3, false, 1, 2, 2, 4},
        {4, true, 2, 2, 4, 4},
        {5, false, 2, 3, 4, 8},
        {1000, false, 9, 10, 512, 1024},
        {1 << 30, true, 30, 30, 1 << 30, 1 << 30},
        {(1 << 30) + 1, false, 30, 31, 1 << 30, INT_MIN}, // no representable next power
        {INT_MAX, false, 30, 31, 1 << 30, INT_MIN},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.a);
        EXPECT_EQ(IsPowerOf2(c.a), c.isPow2);
        EXPECT_EQ(Log2Floor(c.a), c.floor);
        EXPECT_EQ(Log2Ceil(c.a), c.ceil);
        EXPECT_EQ(NearestPowerOf2Lower(c.a), c.lower);
        EXPECT_EQ(NearestPowerOf2Higher(c.a), c.higher);
    }
}

TEST(NumericTest, PositiveModuli)
{
    struct Case
    {
        int a;
        int m;
        int expected;
    };
    // INT_MIN is -2^31, and 2^31 leaves 2 when divided by 7, so the positive remainder is 5.
    for (Case c : {Case{-1, 5, 4}, Case{-5, 5, 0}, Case{7, 5, 2}, Case{0, 5, 0}, Case{INT_MIN, 7, 5},
                   Case{INT_MAX, 2147483646, 1}})
    {
        SCOPED_TRACE(c.a);
        EXPECT_EQ(Positive_iMod(c.a, c.m), c.expected);
    }
    for (int a = -50; a <= 50; ++a)
    {
        int const r = Positive_iMod(a, 7);
        ASSERT_TRUE(r >= 0 && r < 7);
        // Together with the range check this leaves just one valid r for each a.
        ASSERT_EQ((a - r) % 7, 0);
    }
    EXPECT_EQ(Positive_iMod(5, 0), 0); // no division trap

    EXPECT_DOUBLE_EQ(Positive_Mod(-0.5, 1.0), 0.5);
    EXPECT_DOUBLE_EQ(Positive_Mod(2.25, 1.0), 0.25);
    EXPECT_EQ(Positive_Mod(-1e-9, 1.0), 1.0 - 1e-6); // never m itself
    EXPECT_LT(Positive_Mod(359.9999999, 360.0), 360.0);
    // In single precision 1 - 1e-9 rounds to 1, the modulus itself, so the float version returns
    // 0, unlike the double version above.
    EXPECT_EQ(Positive_fMod(-1e-9f, 1.0f), 0.0f);
    EXPECT_EQ(Positive_fMod(-0.25f, 1.0f), 0.75f);
    EXPECT_EQ(Positive_fMod(3.5f, 1.0f), 0.5f);
}

TEST(NumericTest, FitInTile)
{
    // The size is divided by a whole number of tiles, picking the result nearest the wish. For 30,
    // 100 / 3 is 3.3 away and 100 / 4 is 5 away; for 27, 25 is the closer one.
    EXPECT_DOUBLE_EQ(FitInTile(100, 30, 1), 100.0 / 3);
    EXPECT_DOUBLE_EQ(FitInTile(100, 27, 1), 25.0);
    EXPECT_DOUBLE_EQ(FitInTile(100, 25, 1), 25.0);
    EXPECT_DOUBLE_EQ(FitInTile(100, 200, 2), 50.0);     // at least two tiles
    EXPECT_DOUBLE_EQ(FitInTile(100, 40, 1), 100.0 / 3); // 33.3 and 50 are 6.7 and 10 away
}

TEST(NumericTest, SqrtInt32)
{
    struct Case
    {
        int a;
        int expected;
    };
    // Negative input gives 0. The result stops at 32768: INT_MAX yields that too, although its
    // real root is about 46340. The loops below therefore stay under 2^30.
    for (Case c :
         {Case{INT_MIN, 0}, Case{-1, 0}, Case{0, 0}, Case{1, 1}, Case{2, 1}, Case{3, 1}, Case{4, 2},
          Case{15, 3}, Case{16, 4}, Case{1073741823, 32767}, Case{1073741824, 32768}, Case{INT_MAX, 32768}})
    {
        SCOPED_TRACE(c.a);
        EXPECT_EQ(Sqrt_Int32(c.a), c.expected);
    }
    // floor(sqrt) around every perfect square and at a spread of values in range.
    for (int r = 1; r < 32768; r += 37)
    {
        ASSERT_EQ(Sqrt_Int32(r * r - 1), r - 1);
        ASSERT_EQ(Sqrt_Int32(r * r), r);
        // r * r + 2 * r is the last number before the next square, so it must still give r.
        ASSERT_EQ(Sqrt_Int32(r * r + 2 * r), r);
    }
    for (int a = 0; a < 1073741823 - 9973; a += 9973)
    {
        long const s = Sqrt_Int32(a);
        ASSERT_TRUE(s * s <= a && (s + 1) * (s + 1) > a) << a;
    }
}

TEST(NumericTest, SolveQuadratic)
{
    struct Case
    {
        char const* name;
        double a, b, c;
        int count;
        double r1, r2;
    };
    // The count is -1 when neither a nor b leaves an equation to solve. Roots that do not exist
    // are set to 0, replacing the 99 put in beforehand. The first root takes the plus sign of the
    // formula, so with a negative leading coefficient it is the smaller one.
    Case const cases[] = {
        {"no equation", 0, 0, 1, -1, 0, 0}, {"linear", 0, 2, -4, 1, 2, 0},
        {"no real root", 1, 0, 1, 0, 0, 0}, {"double root", 1, -2, 1, 1, 1, 1},
        {"two roots", 1, 0, -1, 2, 1, -1},  {"negative leading coefficient", -2, 0, 8, 2, -2, 2},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        double r1 = 99, r2 = 99;
        EXPECT_EQ(SolveQuadratic(c.a, c.b, c.c, r1, r2), c.count);
        EXPECT_DOUBLE_EQ(r1, c.r1);
        EXPECT_DOUBLE_EQ(r2, c.r2);
    }
}

// The search must find the first whole number of a false-then-true test in every place, the end
// when there is none, and stay in range over the whole int64 span.
TEST(NumericTest, FirstWholeWhereFindsTheFirstTrueOrTheEnd)
{
    for (int64_t end : {int64_t(0), int64_t(1), int64_t(2), int64_t(3), int64_t(8), int64_t(100)})
        for (int64_t first = 0; first <= end + 1; ++first)
        {
            SCOPED_TRACE(testing::Message() << "end " << end << " first " << first);
            EXPECT_EQ(FirstWholeWhere(end, [first](int64_t n) { return n >= first; }), std::min(first, end));
        }
    // With INT64_MAX as the end, trying the numbers one by one would never finish, and careless
    // midpoint arithmetic could overflow.
    for (int64_t first : {int64_t(0), int64_t(1000000000000000), INT64_MAX - 1, INT64_MAX})
        EXPECT_EQ(FirstWholeWhere(INT64_MAX, [first](int64_t n) { return n >= first; }), first);
    // The test is asked only inside [0, end).
    EXPECT_EQ(FirstWholeWhere(-5, [](int64_t) -> bool { throw 0; }), 0);
    // A rounded root against a limit, as the sums of squares are cut: the linear walk's answer.
    double const limit = 25.0;
    int64_t linear = 0;
    // The change comes near 3 x 25 x 25 = 1875, where rounding decides the exact number, so the
    // expected value is found by walking with the same expression.
    while (!(std::sqrt(static_cast<double>(linear)) / 1.7320508075688772 > limit))
        ++linear;
    EXPECT_EQ(FirstWholeWhere(5 * 255 * 255, [limit](int64_t n)
                              { return std::sqrt(static_cast<double>(n)) / 1.7320508075688772 > limit; }),
              linear);
}

} // namespace
