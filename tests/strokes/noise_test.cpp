/*
 * Pins down the lattice noise of NoiseField<double>: repeatable from its seed, smooth across cell
 * borders, periodic over a tile, and held to the amplitude when clamped values are asked for. Each
 * test builds the fields it needs, so no state passes between tests. Some expected values are
 * rebuilt from a field's own table through CornerIndex and GradientValue; others come from
 * comparing two fields, or two positions of one field.
 */
#include "strokes/noise/NoiseField.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <vector>

namespace
{

using Field = NoiseField<double>;

// The fields are about 32 KB each; the tests keep them on the heap to stay clear of small stacks
// under the sanitizer.
std::unique_ptr<Field> MakeField(int seed, double cell = 8.0, double amplitude = 1.0, double scale = 1.0,
                                 bool quintic = true)
{
    return std::make_unique<Field>(seed, false, Vector2<int>(0, 0), quintic, cell, cell, amplitude, scale);
}

std::unique_ptr<Field> MakeTiledField(int seed, Vector2<int> tile, double cell, double amplitude = 1.0)
{
    return std::make_unique<Field>(seed, true, tile, true, cell, cell, amplitude, 1.0);
}

TEST(NoiseField, SameSeedGivesTheSameFieldAndTheNextSeedAnotherOne)
{
    auto a = MakeField(1234);
    auto b = MakeField(1234);
    auto c = MakeField(1235);
    // The grid takes 27 x 27 = 729 points. Two seeds may agree somewhere by chance, so up to 35
    // equal values pass: 729 / 20 is 36 in integers, and the count must stay below it.
    int equalToNext = 0, total = 0;
    for (int y = -40; y < 40; y += 3)
    {
        for (int x = -40; x < 40; x += 3)
        {
            Vector2<int> const p(x, y);
            ASSERT_EQ(a->ValueAt(p), b->ValueAt(p)) << x << "," << y;
            ASSERT_EQ(a->ClampedValueAt(p), b->ClampedValueAt(p));
            if (a->ValueAt(p) == c->ValueAt(p))
                ++equalToNext;
            ++total;
        }
    }
    EXPECT_LT(equalToNext, total / 20);
}

TEST(NoiseField, InitializeAgainReproducesTheState)
{
    auto a = MakeField(77, 10.0, 2.0);
    std::vector<double> before;
    for (int x = 0; x < 50; ++x)
        before.push_back(a->ValueAt(Vector2<double>(x * 0.7, x * 1.3)));
    // The detour changes the seed, both cell sizes, the amplitude and the scale, so whatever the
    // second call failed to set again would show in the values. That second call repeats the
    // arguments MakeField passed, hence the exact comparison.
    a->Initialize(78, false, Vector2<int>(0, 0), true, 3.0, 5.0, 7.0, 2.0);
    a->Initialize(77, false, Vector2<int>(0, 0), true, 10.0, 10.0, 2.0, 1.0);
    for (int x = 0; x < 50; ++x)
        EXPECT_EQ(a->ValueAt(Vector2<double>(x * 0.7, x * 1.3)), before[x]);
}

TEST(NoiseField, GradientValuesAreAShuffleOfAnEvenSpreadFromMinus1_2ToPlus1_2TimesTheAmplitude)
{
    double const a = 2.5;
    auto field = MakeField(9, 8.0, a);
    std::vector<double> values;
    for (int i = 0; i < 258; ++i)
        values.push_back(field->GradientValue(i));
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    // With a = 2.5 the values run from -3 at i = 0 to +3 at i = 257, in steps of 6 / 257. Sorting
    // undoes the shuffle, so a lost or repeated value fails here.
    for (int i = 0; i < 258; ++i)
        EXPECT_DOUBLE_EQ(sorted[i], (2.0 * a * i / 257.0 - a) * 1.2) << i;
    EXPECT_NE(values, sorted) << "the values were not shuffled";
}

TEST(NoiseField, AtLatticePointsOnlyThatCornerCountsWithHalfItsConstant)
{
    // Cell 8 at scale 1: pixel (8i, 8j) is lattice point (i, j); negative ones included.
    auto field = MakeField(4321, 8.0, 1.0);
    struct Row
    {
        char const* name;
        int i, j;
    } const rows[] = {
        {"origin", 0, 0},
        {"right of origin", 1, 0},
        {"below origin", 0, 1},
        {"far corner", 37, 55},
        {"negative x", -3, 2},
        {"negative both", -5, -7},
        {"beyond the table", 5000, -4100},
    };
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.name);
        // At a lattice point the offsets are 0, which removes the gradient terms, and the fade
        // gives the other three corners no weight. Half the corner's constant is left, at most 0.5
        // x 1.2 = 0.6 for amplitude 1.
        double const expected = 0.5 * field->GradientValue(field->CornerIndex(row.i, row.j));
        EXPECT_DOUBLE_EQ(field->ValueAt(Vector2<int>(8 * row.i, 8 * row.j)), expected);
        EXPECT_LE(std::fabs(expected), 0.6 + 1e-12);
    }
}

TEST(NoiseField, BetweenLatticePointsTheGradientTermsUseTheOffsetsToBothCornersAndTheFade)
{
    // u = 0.25, v = 0: only the corners (0, 0) and (1, 0) count; the second one's offset is -0.75.
    for (bool quintic : {true, false})
    {
        SCOPED_TRACE(quintic ? "quintic fade" : "cubic fade");
        auto field = MakeField(99, 4.0, 1.0, 1.0, quintic);
        // Entry k holds a corner's constant and k + 1 its x gradient. The y gradient plays no
        // part, as its offset is 0 on this row.
        int const k00 = field->CornerIndex(0, 0), k10 = field->CornerIndex(1, 0);
        double const c00 = 0.5 * field->GradientValue(k00) + field->GradientValue(k00 + 1) * 0.25;
        double const c10 = 0.5 * field->GradientValue(k10) + field->GradientValue(k10 + 1) * -0.75;
        // The weight of the right corner at u = 1 / 4: 6u^5 - 15u^4 + 10u^3 = 0.103515625 for the
        // quintic fade, 3u^2 - 2u^3 = 0.15625 for the cubic one.
        double const s = quintic ? 0.103515625 : 0.15625;
        EXPECT_NEAR(field->ValueAt(Vector2<double>(1.0, 0.0)), c00 * (1 - s) + c10 * s, 1e-12);
    }
}

TEST(NoiseField, IsContinuousAcrossCellBordersIncludingNegativeOnes)
{
    auto field = MakeField(5, 16.0, 1.0);
    // Cells left of 0 need rounding down: rounding toward zero would put a lattice position of
    // -0.5 in cell 0 instead of cell -1, with an offset outside 0 to 1.
    for (double border : {-32.0, -16.0, 0.0, 16.0})
    {
        SCOPED_TRACE(border);
        for (double y : {-20.3, 0.0, 7.7})
        {
            double const below = field->ValueAt(Vector2<double>(border - 1e-7, y));
            double const above = field->ValueAt(Vector2<double>(border + 1e-7, y));
            EXPECT_NEAR(below, above, 1e-6);
        }
    }
    // Neighbouring pixels differ by at most a bounded step (|gradient| <= 1.2 a per cell, plus the
    // fade of constants): a smooth field, not white noise.
    double maxStep = 0;
    for (int x = -100; x < 100; ++x)
        maxStep = std::max(
            maxStep, std::fabs(field->ValueAt(Vector2<int>(x + 1, 3)) - field->ValueAt(Vector2<int>(x, 3))));
    EXPECT_LT(maxStep, 0.5);
    EXPECT_GT(maxStep, 0.0);
}

TEST(NoiseField, ClampedValuesStayWithinTheAmplitudeWhileRawValuesMayNot)
{
    double const a = 3.0;
    bool exceeded = false;
    // Raw values pass the amplitude only in places, so up to four seeds are tried until one shows
    // it; without such a point the clamp would have had nothing to cut.
    for (int seed = 1; seed <= 4 && !exceeded; ++seed)
    {
        auto field = MakeField(seed, 6.0, a);
        for (int y = 0; y < 120; ++y)
        {
            for (int x = 0; x < 120; ++x)
            {
                Vector2<int> const p(x, y);
                double const raw = field->ValueAt(p);
                double const clamped = field->ClampedValueAt(p);
                ASSERT_GE(clamped, -a);
                ASSERT_LE(clamped, a);
                ASSERT_EQ(clamped, std::max(-a, std::min(a, raw)));
                if (std::fabs(raw) > a)
                    exceeded = true;
            }
        }
    }
    EXPECT_TRUE(exceeded);
}

TEST(NoiseField, TilableFieldFitsWholeCellsIntoTheTileAndRepeats)
{
    // The number of periods is tile / cell made whole and at least 1: 100 / 30 = 3.3 gives 3, and
    // 20 / 50 = 0.4 still gives 1. The cell size then becomes tile / periods.
    struct Row
    {
        char const* name;
        Vector2<int> tile;
        double cell;
        int periodsX, periodsY;
    } const rows[] = {
        {"100 wide, cells of 30 become 33.3", Vector2<int>(100, 60), 30.0, 3, 2},
        {"cell more than twice the tile", Vector2<int>(20, 20), 50.0, 1, 1},
        {"exact fit", Vector2<int>(64, 32), 16.0, 4, 2},
    };
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto field = MakeTiledField(31, row.tile, row.cell, 1.0);
        EXPECT_EQ(field->Periods().x, row.periodsX);
        EXPECT_EQ(field->Periods().y, row.periodsY);
        EXPECT_DOUBLE_EQ(field->CellWidth(), double(row.tile.x) / row.periodsX);
        EXPECT_DOUBLE_EQ(field->CellHeight(), double(row.tile.y) / row.periodsY);
        for (int y = -7; y < row.tile.y; y += 5)
        {
            for (int x = -9; x < row.tile.x; x += 4)
            {
                double const v = field->ValueAt(Vector2<int>(x, y));
                EXPECT_NEAR(field->ValueAt(Vector2<int>(x + row.tile.x, y)), v, 1e-9) << x << "," << y;
                EXPECT_NEAR(field->ValueAt(Vector2<int>(x, y + row.tile.y)), v, 1e-9) << x << "," << y;
                EXPECT_NEAR(field->ValueAt(Vector2<int>(x - 3 * row.tile.x, y + 2 * row.tile.y)), v, 1e-9);
            }
        }
    }
}

TEST(NoiseField, TheScaleShrinksTheCells)
{
    // Scale 2: a render pixel covers two full-resolution pixels, so the cells are half as wide
    // in render pixels.
    auto full = MakeField(11, 20.0, 1.0, 1.0);
    auto half = MakeField(11, 20.0, 1.0, 2.0);
    EXPECT_DOUBLE_EQ(half->CellWidth(), 10.0);
    // Pixel (x, 3) of the scaled field and (2x, 6) of the full one share a lattice position, since
    // x / 10 = 2x / 20.
    for (int x = 0; x < 40; ++x)
        EXPECT_DOUBLE_EQ(half->ValueAt(Vector2<int>(x, 3)), full->ValueAt(Vector2<int>(2 * x, 6)));
}

TEST(NoiseField, FarAndNonNumberPositionsStayInsideTheTables)
{
    // Cells this small put pixel 2147483647 about 2.1e15 cells out, beyond a 32-bit index.
    // Converting such a double, or a NaN, straight to int is undefined in C++.
    auto field = MakeField(3, 1e-6, 1.0);
    for (int x : {-2147483647, -1, 0, 2147483647})
    {
        double const v = field->ClampedValueAt(Vector2<int>(x, x));
        EXPECT_TRUE(std::isfinite(v));
    }
    EXPECT_TRUE(std::isfinite(field->ValueAt(Vector2<double>(std::nan(""), 1e300))));
}

TEST(NoiseField, RefusesCellsAndScalesThatAreNotPositive)
{
    // Each refused call spoils one argument only. NaN needs a check written like !(cell > 0),
    // because cell <= 0 is false for it.
    EXPECT_THROW(Field(1, false, Vector2<int>(0, 0), true, 0.0, 1.0, 1.0, 1.0), std::invalid_argument);
    EXPECT_THROW(Field(1, false, Vector2<int>(0, 0), true, 1.0, -1.0, 1.0, 1.0), std::invalid_argument);
    EXPECT_THROW(Field(1, false, Vector2<int>(0, 0), true, 1.0, 1.0, 1.0, 0.0), std::invalid_argument);
    EXPECT_THROW(Field(1, false, Vector2<int>(0, 0), true, std::nan(""), 1.0, 1.0, 1.0),
                 std::invalid_argument);
    EXPECT_THROW(Field(1, true, Vector2<int>(0, 10), true, 1.0, 1.0, 1.0, 1.0), std::invalid_argument);
    // Without tiling the tile size is not used, so any value is accepted.
    EXPECT_NO_THROW(Field(1, false, Vector2<int>(-5, 0), true, 1.0, 1.0, 1.0, 1.0));
}

} // namespace
