/*
 * Pins down the exact number sequence of the random generator and what each kind of draw makes of
 * it. Many tests start from seed 0, whose state after construction is 16807 and whose next two
 * steps are 282475249 and 1622650073, so the expected draws can be worked out by hand and compared
 * exactly. Other tests check ranges, rejected arguments and statistics over long runs with fixed
 * seeds, which give the same counts on each run. The Gaussian draws come in pairs with the second
 * one cached, so copying, reseeding and jumping are also tested for what they do to that cache.
 */
#include "imaging/geometry/RandomGenerator.h"

#include <climits>
#include <cmath>
#include <ctime>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace
{

// 16807^k mod (2^31 - 1) for k = 1 .. 10: the published check sequence of the
// minimal standard generator started from 1.
std::vector<int32_t> const kMinimalStandard = {16807,     282475249, 1622650073, 984943658,  1144108930,
                                               470211272, 101027544, 1457850878, 1458777923, 2007237709};

TEST(RandomGeneratorTest, SeedZeroGivesTheMinimalStandardSequence)
{
    RandomGenerator g(0);
    // Construction already takes one step, from 1 to 16807, so the table's first entry is the
    // state before any draw and the loop starts at entry 1.
    EXPECT_EQ(g.State(), kMinimalStandard[0]);
    for (std::size_t k = 1; k < kMinimalStandard.size(); ++k)
        EXPECT_EQ(g.Next(), kMinimalStandard[k]) << "draw " << k;

    // The classic 10000th-value check of the minimal standard generator.
    RandomGenerator long_run(0);
    // 9999 steps here and the one taken by the constructor make 10000.
    for (int k = 1; k < 10000; ++k)
        long_run.Next();
    EXPECT_EQ(long_run.State(), 1043618065);
}

TEST(RandomGeneratorTest, SeedsAreReducedModuloTheSeedModulus)
{
    struct Row
    {
        char const* name;
        int seed;
        int32_t firstState;
    };
    // The seed is reduced modulo 2147483646, raised by 1 and stepped once. Seed 1 starts at 2 and
    // gives 2 * 16807. Seed -1 folds to 2147483645 and starts at 2147483646, which is -1 modulo
    // 2^31 - 1, so the step gives 2147483647 - 16807.
    Row const rows[] = {
        {"zero", 0, 16807},
        {"seed modulus wraps to zero", 2147483646, 16807},
        {"one", 1, 2 * 16807},
        {"int max wraps to one", 2147483647, 2 * 16807},
        {"minus one takes the top start value", -1, 2147483647 - 16807},
        // INT_MIN % 2147483646 = -2, folded to 2147483644, plus 1.
        {"int min", INT_MIN, RandomGenerator(2147483644).State()},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        RandomGenerator g(row.seed);
        EXPECT_EQ(g.State(), row.firstState);
        // A state of 0 would stay 0 under multiplication, so the lower bound matters as much as
        // the upper one.
        EXPECT_GE(g.State(), 1);
        EXPECT_LE(g.State(), 2147483646);
    }
}

TEST(RandomGeneratorTest, SameSeedCopyAndReseedReproduceTheSequence)
{
    auto draws = [](RandomGenerator& g)
    {
        std::vector<double> out;
        // Each round takes one Gaussian, so an even number of rounds uses up complete pairs and
        // leaves the cache empty at the end.
        for (int k = 0; k < 50; ++k)
        {
            out.push_back(g.NextInt(1000));
            out.push_back(g.NextDouble(-3.0, 7.0));
            out.push_back(g.NextFloat(2.5f));
            out.push_back(g.NextGaussian());
            out.push_back(g.Chance(0.3) ? 1.0 : 0.0);
        }
        return out;
    };
    RandomGenerator a(12345), b(12345);
    std::vector<double> const first = draws(a);
    EXPECT_EQ(draws(b), first);

    RandomGenerator copy = a; // mid-sequence copy continues identically
    EXPECT_EQ(draws(copy), draws(a));

    // The generator above ended on the second half of a Gaussian pair, so
    // nothing is cached and re-seeding restarts the whole sequence.
    a.SetSeed(12345);
    EXPECT_EQ(draws(a), first);

    RandomGenerator other(12346);
    EXPECT_NE(draws(other), first);
}

TEST(RandomGeneratorTest, UniformDrawsFromSeedZero)
{
    // Seed 0 leaves state 16807; the next step gives 282475249.
    double const u = 282475249 / 2147483647.0;
    EXPECT_EQ(RandomGenerator(0).NextDouble(), 0.13153778814316625);
    // The literal above fixes the value and this line fixes the formula: the state divided by 2^31
    // - 1.
    EXPECT_EQ(RandomGenerator(0).NextDouble(), u);
    EXPECT_EQ(RandomGenerator(0).NextDouble(10.0), 10.0 * u);
    // The expected value is written in the form (b - a) * u + a, because another order of
    // operations could round differently and the comparison is exact.
    EXPECT_EQ(RandomGenerator(0).NextDouble(-2.0, 6.0), (6.0 - -2.0) * u + -2.0);

    float const uf = 0.1315377950668335f; // float(282475249) * 2^-31
    // Single precision scales by 2^-31 instead of dividing by 2^31 - 1. As that is a power of two,
    // the only rounding is that of the state to a float.
    EXPECT_EQ(RandomGenerator(0).NextFloat(), uf);
    EXPECT_EQ(RandomGenerator(0).NextFloat(3.0f), 3.0f * uf);
    EXPECT_EQ(RandomGenerator(0).NextFloat(-1.0f, 0.5f), (0.5f - -1.0f) * uf + -1.0f);

    EXPECT_EQ(RandomGenerator(0).NextInt(1000), 282475249 % 1000);
    // The remainder is 49, so the draw is -1. The upper bound is exclusive, since remainders end
    // at 99.
    EXPECT_EQ(RandomGenerator(0).NextInt(-50, 50), -50 + 282475249 % 100);
    EXPECT_EQ(RandomGenerator(0).Next(), 282475249);
}

TEST(RandomGeneratorTest, VectorDrawsTakeTwoStepsXFirst)
{
    // Steps after seed 0: 282475249, then 1622650073.
    double const u1 = 282475249 / 2147483647.0, u2 = 1622650073 / 2147483647.0;
    float const uf1 = float(282475249) * (1.0f / 2147483648.0f);
    float const uf2 = float(1622650073) * (1.0f / 2147483648.0f);

    RandomGenerator g(0);
    // The remainders are 49 and 2. Taking y first would swap the two steps and give different
    // numbers.
    EXPECT_EQ(g.NextVector(Vector2<int>(100, 7)), Vector2<int>(282475249 % 100, 1622650073 % 7));
    EXPECT_EQ(g.State(), 1622650073);

    Vector2<double> const d = RandomGenerator(0).NextVector(Vector2<double>(4.0, -2.0));
    EXPECT_EQ(d.x, 4.0 * u1);
    EXPECT_EQ(d.y, -2.0 * u2);

    Vector2<float> const f = RandomGenerator(0).NextVector(Vector2<float>(4.0f, -2.0f));
    EXPECT_EQ(f.x, uf1 * 4.0f);
    EXPECT_EQ(f.y, uf2 * -2.0f);
}

// The width 4294967295 is larger than any state, so the remainder leaves 282475249 unchanged and
// the draw is -2147483648 + 282475249 = -1865008399.
TEST(RandomGeneratorTest, ExtremeIntRangeDoesNotOverflow)
{
    RandomGenerator g(0);
    // b - a = 2^32 - 1 does not fit an int.
    EXPECT_EQ(g.NextInt(INT_MIN, INT_MAX), static_cast<int>(int64_t(INT_MIN) + 282475249));
    for (int k = 0; k < 1000; ++k)
    {
        int const v = g.NextInt(-5, 3);
        ASSERT_GE(v, -5);
        ASSERT_LT(v, 3);
    }
}

TEST(RandomGeneratorTest, EmptyRangesAreRejected)
{
    RandomGenerator g(7);
    int32_t const before = g.State();
    EXPECT_THROW(g.NextInt(0), std::invalid_argument);
    EXPECT_THROW(g.NextInt(-3), std::invalid_argument);
    EXPECT_THROW(g.NextInt(5, 5), std::invalid_argument);
    EXPECT_THROW(g.NextInt(6, 5), std::invalid_argument);
    EXPECT_THROW(g.NextVector(Vector2<int>(0, 4)), std::invalid_argument);
    // Here x is valid and y is not, so both bounds have to be checked before x is drawn. Otherwise
    // the state would already have moved when the exception is thrown.
    EXPECT_THROW(g.NextVector(Vector2<int>(4, -1)), std::invalid_argument);
    EXPECT_EQ(g.State(), before) << "a rejected draw must not advance the sequence";
}

TEST(RandomGeneratorTest, FloatDrawReachesOneAtTheTopStates)
{
    // Seeds chosen so that the draw's step lands on 2^31 - 64 and 2^31 - 65:
    // the first rounds up to 2^31 in single precision, the second does not.
    RandomGenerator top(1525957063);
    EXPECT_EQ(top.NextFloat(), 1.0f);
    EXPECT_EQ(top.State(), 2147483584);

    RandomGenerator below(50348755);
    EXPECT_EQ(below.NextFloat(), 0.99999994f);
    EXPECT_EQ(below.State(), 2147483583);

    // The double draw stays below 1 even there.
    RandomGenerator topDouble(1525957063);
    EXPECT_LT(topDouble.NextDouble(), 1.0);
}

TEST(RandomGeneratorTest, UniformDrawsStayInsideTheirRange)
{
    RandomGenerator g(99);
    int counts[10] = {};
    int const draws = 200000;
    for (int k = 0; k < draws; ++k)
    {
        double const u = g.NextDouble();
        ASSERT_GT(u, 0.0);
        ASSERT_LT(u, 1.0);
        float const f = g.NextFloat();
        ASSERT_GT(f, 0.0f);
        // Unlike the double above, the float may equal 1, so code that scales it must expect to
        // hit the upper bound.
        ASSERT_LE(f, 1.0f);
        int const i = g.NextInt(10);
        ASSERT_GE(i, 0);
        ASSERT_LT(i, 10);
        ++counts[i];
    }
    // Each bucket expects 20000 hits and may be off by 1000, more than seven standard deviations
    // of about 134.
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(counts[i], draws / 10, draws / 200) << "bucket " << i;
}

TEST(RandomGeneratorTest, ChanceComparesStrictlyWithTheUniform)
{
    double const u = 282475249 / 2147483647.0;
    // The draw equals u exactly, and a draw equal to the chance counts as a miss. The next larger
    // double is enough to turn it into a hit.
    EXPECT_FALSE(RandomGenerator(0).Chance(u));
    EXPECT_TRUE(RandomGenerator(0).Chance(std::nextafter(u, 2.0)));

    RandomGenerator g(4242);
    int hits = 0;
    for (int k = 0; k < 10000; ++k)
    {
        // The uniform lies strictly between 0 and 1, so a chance of 0 cannot hit and a chance of 1
        // cannot miss.
        ASSERT_FALSE(g.Chance(0.0));
        ASSERT_TRUE(g.Chance(1.0));
        hits += g.Chance(0.25) ? 1 : 0;
    }
    EXPECT_NEAR(hits, 2500, 200);
}

TEST(RandomGeneratorTest, GaussianPairFromSeedZero)
{
    // Seed 0: uniforms from 282475249 and 1622650073 are accepted at once.
    RandomGenerator g(0);
    // The values fit the polar method: the uniforms 0.1315 and 0.7556 become -0.7369 and 0.5112,
    // whose squares add up to 0.804. That is below 1, so the pair is accepted, and both are
    // multiplied by sqrt(-2 ln(s) / s), about 0.736.
    EXPECT_EQ(g.NextGaussian(), -0.5421244843417721);
    EXPECT_EQ(g.State(), 1622650073);
    EXPECT_EQ(g.NextGaussian(), 0.37607629502000683);
    EXPECT_EQ(g.State(), 1622650073) << "the second of a pair comes from the cache";
    g.NextGaussian();
    EXPECT_NE(g.State(), 1622650073) << "a third call starts a new pair";

    RandomGenerator scaled(0);
    EXPECT_EQ(scaled.NextGaussian(10.0, 2.0), -0.5421244843417721 * 2.0 + 10.0);
    EXPECT_EQ(scaled.NextGaussian(10.0, 2.0), 0.37607629502000683 * 2.0 + 10.0);
}

TEST(RandomGeneratorTest, ReseedingKeepsACachedGaussian)
{
    RandomGenerator g(0);
    g.NextGaussian();
    g.SetSeed(5);
    int32_t const seeded = g.State();
    // This is the second half of the pair drawn from seed 0. It is served although the seed is now
    // 5, and it takes no step.
    EXPECT_EQ(g.NextGaussian(), 0.37607629502000683);
    EXPECT_EQ(g.State(), seeded);
    // The cache is spent: the next call draws from the new seed.
    RandomGenerator fresh(5);
    EXPECT_EQ(g.NextGaussian(), fresh.NextGaussian());
}

TEST(RandomGeneratorTest, GaussianMomentsAreStandard)
{
    RandomGenerator g(2024);
    int const n = 200000;
    double sum = 0.0, sumSquares = 0.0;
    for (int k = 0; k < n; ++k)
    {
        double const x = g.NextGaussian();
        ASSERT_TRUE(std::isfinite(x));
        sum += x;
        sumSquares += x * x;
    }
    double const mean = sum / n;
    // The mean of 200000 draws has a standard deviation of about 0.0022, so the limit is more than
    // four of them. For the variance it is about 0.0032, against a limit of 0.02.
    EXPECT_NEAR(mean, 0.0, 0.01);
    EXPECT_NEAR(sumSquares / n - mean * mean, 1.0, 0.02);
}

TEST(RandomGeneratorTest, ClockSeedingUsesTheTimeInSeconds)
{
    // The clock is read on both sides of the seeding because the second may change in between;
    // either reading is accepted.
    std::time_t const before = std::time(nullptr);
    RandomGenerator byDefault;
    RandomGenerator reseeded(3);
    reseeded.SeedFromTime();
    std::time_t const after = std::time(nullptr);

    // The time is cut to its low 32 bits and then taken as a signed int, so the expected seed is
    // formed the same way however wide time_t is.
    auto seededAt = [](std::time_t t)
    { return RandomGenerator(static_cast<int>(static_cast<uint32_t>(t))).State(); };
    for (RandomGenerator const* g : {&byDefault, &reseeded})
    {
        int32_t const s = g->State();
        EXPECT_TRUE(s == seededAt(before) || s == seededAt(after)) << s;
    }
}

// A jump lands where stepping lands, for seeds the generator folds (negative, past its range)
// and counts across the squarings of the power (0, 1, powers of two and their neighbours).
TEST(RandomGeneratorTest, AJumpLandsWhereSteppingLands)
{
    for (int seed : {0, 1, 11, -5, 2147483646, INT_MAX, INT_MIN})
    {
        SCOPED_TRACE(seed);
        RandomGenerator stepped(seed);
        // The stepped generator carries on from one count to the next instead of starting over, so
        // the counts have to be listed in ascending order.
        uint64_t steps = 0;
        for (uint64_t draws : {0u, 1u, 2u, 3u, 63u, 64u, 65u, 1000u, 65535u, 65536u, 300001u})
        {
            SCOPED_TRACE(draws);
            for (; steps < draws; ++steps)
                stepped.Next();
            RandomGenerator jumped(seed);
            jumped.Jump(draws);
            ASSERT_EQ(jumped.State(), stepped.State());
            // Drawing from a copy leaves stepped at exactly the number of steps recorded, which
            // the next count builds on.
            RandomGenerator next = stepped;
            EXPECT_EQ(jumped.NextDouble(), next.NextDouble()) << "and goes on alike";
        }
    }
}

// A jump moves only the sequence of steps: a cached normal deviate is served next, as after the
// single draws the jump stands for.
TEST(RandomGeneratorTest, AJumpKeepsTheCachedNormalDeviate)
{
    RandomGenerator jumped(42);
    // One draw leaves the second half of the pair in the cache, and the copy below takes it along.
    jumped.NextGaussian();
    RandomGenerator stepped = jumped;
    jumped.Jump(5);
    // Each double draw takes one step and leaves the cached deviate alone, so five of them match
    // the jump by 5.
    for (int i = 0; i < 5; ++i)
        stepped.NextDouble();
    EXPECT_EQ(jumped.State(), stepped.State());
    EXPECT_EQ(jumped.NextGaussian(), stepped.NextGaussian());
    // The first comparison used up the cached value; this one needs a new pair and so depends on
    // the state after the jump.
    EXPECT_EQ(jumped.NextGaussian(), stepped.NextGaussian());
}

} // namespace
