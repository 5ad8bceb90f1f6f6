/*
 * Checks the blends that mix a rendered tile with a photograph, a sheet of paper or a tone map,
 * mostly by exact sample values, worked out by hand or by plain reference arithmetic. The blends
 * change their tile in place, so a test that runs one blend in several ways keeps a copy of the
 * starting samples or rebuilds them. Eight-bit samples run to 255, while sixteen-bit ones have
 * their full scale at 32768, not 65535. Some blends leave the colour un-premultiplied and say so
 * in the tile's organization, so that flag is checked together with the samples. The last two
 * tests hold the blends to shared rules on refused inputs, abort and progress.
 */
#include "imaging/core/AbortTester.h"
#include "imaging/core/JzResult.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/SimdLevel.h"
#include "media/toolkit/blend/Blends.h"
#include "tests/support/AbortTesters.h"
#include "tests/support/OperationImages.h"
#include "tests/support/ProgressSinks.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

namespace
{

using testimg::AllSamples;
using testimg::Get;
using testimg::MakeImage;
using testimg::MakeMask;
using testimg::Rgb;
using testimg::Set;
using testprogress::RecordingSink;

using Samples8 = std::vector<unsigned char>;
using Samples16 = std::vector<unsigned short>;

// Three colours and an alpha, with the straight-alpha flag off. The soft light and the tone
// shading turn that flag on in the tile they are given, so a tile that has been through them no
// longer has this organization.
PixelOrganization Premultiplied()
{
    return PixelOrganization(ColorSpace::RGB, 3, true, false);
}

using testabort::AbortAfter;

// ---- Bias curve --------------------------------------------------------------------------

TEST(BiasedWeight, BendsTheWeightSoThatHalfGoesToOneMinusTheBias)
{
    struct Row
    {
        char const* name;
        float weight;
        double bias;
        float expected;
    };
    // The expected values fit w / ((1 / (1 - bias) - 2) x (1 - w) + 1). At weight 0.25 and bias
    // 0.2 the inner factor is 1 / 0.8 - 2 = -0.75, which gives 0.25 / (1 - 0.75 x 0.75) = 0.5714.
    // At bias 0.8 the factor is 3, and weight 0.3 falls to 0.3 / 3.1 = 0.0968.
    Row const rows[] = {
        {"a quarter at bias 0.2", 0.25f, 0.2, 0.5714f},
        {"a half at bias 0.2", 0.5f, 0.2, 0.8f},
        {"three quarters at bias 0.2", 0.75f, 0.2, 0.9231f},
        {"bias 0.5 leaves the weight", 0.3f, 0.5, 0.3f},
        {"bias within 1e-5 of 0.5 leaves the weight", 0.3f, 0.500009, 0.3f},
        {"bias 0 counts as 0.001", 0.5f, 0.0, 0.999f},
        {"bias 1 counts as 0.999", 0.5f, 1.0, 0.001f},
        {"bias 0.8 bends the other way", 0.3f, 0.8, 0.0968f},
        {"a weight above 1 counts as 1", 1.7f, 0.2, 1.0f},
        {"a negative weight counts as 0", -0.4f, 0.2, 0.0f},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_NEAR(BiasedWeight(row.weight, row.bias), row.expected, 1e-4f);
    }
    // Compared exactly, without the tolerance used for the rows: a bias of 0 must be replaced by
    // 0.001 itself before the curve is worked out, not by something near it.
    EXPECT_EQ(BiasedWeight(0.5f, 0.0), BiasedWeight(0.5f, 0.001));
}

TEST(BiasedWeight, KeepsBothEndsAndRisesMonotonically)
{
    for (double bias : {0.05, 0.2, 0.35, 0.65, 0.9})
    {
        SCOPED_TRACE(bias);
        EXPECT_NEAR(BiasedWeight(0.0f, bias), 0.0f, 1e-6f);
        EXPECT_NEAR(BiasedWeight(1.0f, bias), 1.0f, 1e-6f);
        // Starts below any weight so that the first step passes. The comparison allows equal
        // neighbours, so the curve may stay flat for a step but may not fall, and the assertion
        // stops at the first fall.
        float previous = -1.0f;
        for (int i = 0; i <= 100; ++i)
        {
            float const w = BiasedWeight(i / 100.0f, bias);
            ASSERT_GE(w, previous);
            previous = w;
        }
    }
}

// ---- Biased blend toward the photograph ----------------------------------------------------

TEST(BlendByBiasedWeight, MovesColourTowardThePhotographPremultipliedByTheTileAlpha)
{
    IntRect const bounds(0, 0, 3, 1);
    auto tile = MakeImage<unsigned char>(Premultiplied(), bounds);
    Set<unsigned char>(*tile, 0, 0, {0, 0, 0, 255});
    Set<unsigned char>(*tile, 1, 0, {100, 100, 100, 0}); // transparent: the colour goes toward 0
    Set<unsigned char>(*tile, 2, 0, {10, 10, 10, 128});
    auto photo = MakeImage<unsigned char>(Rgb(), bounds, 255);
    // Weight 0.5 at bias 0.2 bends to 0.8. The first pixel moves from 0 toward 255, by 255 x 0.8 =
    // 204. The second has alpha 0, so the photograph premultiplied by it is 0 and the colour falls
    // from 100 by 80. The alpha itself does not move.
    BlendByBiasedWeight<unsigned char>(*tile, *photo, bounds, NeverAborted(), NoProgress(), 0.5f, 0.2);
    EXPECT_EQ(Get(*tile, 0, 0), (Samples8{204, 204, 204, 255})) << "weight 0.5 bent to 0.8";
    EXPECT_EQ(Get(*tile, 1, 0), (Samples8{20, 20, 20, 0}));
    // p = (255 x 128 + 127) / 255 = 128; 10 + trunc(118 x 0.8) = 104.
    EXPECT_EQ(Get(*tile, 2, 0), (Samples8{104, 104, 104, 128}));

    auto tile16 = MakeImage<unsigned short>(Premultiplied(), bounds);
    Set<unsigned short>(*tile16, 0, 0, {0, 32768, 100, 32768});
    auto photo16 = MakeImage<unsigned short>(Rgb(), bounds, 32768);
    BlendByBiasedWeight<unsigned short>(*tile16, *photo16, bounds, NeverAborted(), NoProgress(), 0.5f, 0.5);
    // Bias 0.5 leaves the weight at 0.5, and alpha 32768 is full scale, so the photograph comes in
    // unchanged as 32768. The third colour is 100 + trunc(32668 x 0.5) = 16434. The second already
    // equals its target and stays.
    EXPECT_EQ(Get(*tile16, 0, 0), (Samples16{16384, 32768, 16434, 32768}));
}

TEST(BlendByBiasedWeight, ReadsThePhotographMirroredAndOnlyInsideTheRectangle)
{
    auto tile = MakeImage<unsigned char>(Premultiplied(), IntRect(-2, 0, 5, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = -2; x < 5; ++x)
            Set<unsigned char>(*tile, x, y, {0, 0, 0, 255});
    auto photo = MakeImage<unsigned char>(Rgb(), IntRect(0, 0, 3, 1));
    for (int x = 0; x < 3; ++x)
        Set<unsigned char>(*photo, x, 0, {static_cast<unsigned char>(10 * (x + 1)), 0, 0});
    // Weight 1 at bias 0.5 copies the (premultiplied) photograph; only row 0 is in the rectangle.
    BlendByBiasedWeight<unsigned char>(*tile, *photo, IntRect(-2, 0, 5, 1), NeverAborted(), NoProgress(),
                                       1.0f, 0.5);
    // The mirror does not repeat the edge pixel: x = -1 reads column 1 and x = -2 reads column 2,
    // while on the right x = 3 reads column 1 and x = 4 reads column 0. A mirror that repeated the
    // edge would give 20, 10 at the left instead of 30, 20.
    unsigned char const expected[] = {30, 20, 10, 20, 30, 20, 10};
    for (int x = -2; x < 5; ++x)
    {
        SCOPED_TRACE(x);
        EXPECT_EQ(Get(*tile, x, 0)[0], expected[x + 2]);
        EXPECT_EQ(Get(*tile, x, 1)[0], 0) << "outside the rectangle";
    }
    // Taken after the first blend, when row 0 already holds colours that weight 1 would change
    // wherever the photograph differed from them.
    auto before = AllSamples(*tile);
    BlendByBiasedWeight<unsigned char>(*tile, *photo, IntRect(), NeverAborted(), NoProgress(), 1.0f, 0.5);
    EXPECT_EQ(AllSamples(*tile), before) << "an empty rectangle does nothing";
}

TEST(BlendByBiasedWeight, EveryPixelMovesAsAloneOnEveryUnitAcrossMirroredEdges)
{
    // A painted tile of three colours and alpha over a photograph of three colours, its columns
    // reaching past the photograph on both sides and its rows below it: every sample must be the
    // move of its pixel alone, c + trunc((p - c) x w') with p the mirrored photograph sample
    // premultiplied by the tile's alpha, whatever the unit. The widths put runs of every length
    // between the mirrored columns, and the samples and alphas run over their whole range.
    struct Case
    {
        // All three rectangles share one coordinate system and leave out x1 and y1. The tile may
        // reach past the photograph, whose samples are then mirrored, while rect lies within the
        // tile and limits what is written.
        char const* what;
        IntRect tile;
        IntRect photo;
        IntRect rect;
        float weight;
        double bias;
    };
    // In the first case 7 columns on the left and 12 on the right are mirrored around 81 direct
    // ones, and the two last rows reflect to rows 1 and 0. The second case writes 77 columns
    // starting at 3, leaving a border of the tile that must keep its samples. The third has a
    // direct run of 9 pixels between mirrored columns.
    Case const cases[] = {
        {"wide, mirrored both sides", IntRect(-7, 0, 93, 5), IntRect(0, 0, 81, 3), IntRect(-7, 0, 93, 5),
         0.5f, 0.2},
        {"inside, odd widths", IntRect(0, 0, 81, 4), IntRect(0, 0, 81, 4), IntRect(3, 1, 80, 4), 0.9f, 0.7},
        {"a run shorter than the lanes", IntRect(0, 0, 12, 2), IntRect(2, 0, 11, 2), IntRect(0, 0, 12, 2),
         1.0f, 0.5},
        {"weight 0", IntRect(0, 0, 40, 2), IntRect(0, 0, 40, 2), IntRect(0, 0, 40, 2), 0.0f, 0.5},
    };
    std::mt19937 random(90);
    std::uniform_int_distribution<int> sample(0, 255);
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto tile = MakeImage<unsigned char>(Premultiplied(), c.tile);
        auto photo = MakeImage<unsigned char>(Rgb(), c.photo);
        for (int y = c.tile.y0; y < c.tile.y1; ++y)
            for (int x = c.tile.x0; x < c.tile.x1; ++x)
            {
                // About a fifth of the pixels are made opaque and some of the rest fully
                // transparent, so that both ends of the premultiplication occur often, which a
                // uniform draw would seldom give. The remainder of a negative x can be negative,
                // but it is still 0 for multiples, which is the one thing tested.
                int const a = (x * 7 + y) % 5 == 0 ? 255 : ((x + y) % 11 == 0 ? 0 : sample(random));
                Set<unsigned char>(
                    *tile, x, y,
                    {static_cast<unsigned char>(sample(random)), static_cast<unsigned char>(sample(random)),
                     static_cast<unsigned char>(sample(random)), static_cast<unsigned char>(a)});
            }
        for (int y = c.photo.y0; y < c.photo.y1; ++y)
            for (int x = c.photo.x0; x < c.photo.x1; ++x)
                Set<unsigned char>(*photo, x, y,
                                   {static_cast<unsigned char>(sample(random)),
                                    static_cast<unsigned char>(sample(random)),
                                    static_cast<unsigned char>(sample(random))});
        float const w = BiasedWeight(c.weight, c.bias);
        // Begins as a copy of the whole tile, and the loop below overwrites just the three colours
        // of the pixels inside rect. The final comparison therefore also requires that alpha and
        // all pixels outside rect keep their values.
        std::vector<unsigned char> expected = AllSamples(*tile);
        for (int y = c.rect.y0; y < c.rect.y1; ++y)
            for (int x = c.rect.x0; x < c.rect.x1; ++x)
            {
                Vector2<int> const q = c.photo.ReflectInside(Vector2<int>(x, y));
                std::vector<unsigned char> const t = Get(*tile, x, y);
                std::vector<unsigned char> const p = Get(*photo, q.x, q.y);
                // Index of the pixel's first sample in row order, counted from the tile's own
                // corner, with four samples to a pixel. In the first case the tile is 100 wide, so
                // the pixel at (-7, 1) begins at (1 x 100 + 0) x 4 = 400.
                size_t const at = (static_cast<size_t>(y - c.tile.y0) * static_cast<size_t>(c.tile.Width()) +
                                   static_cast<size_t>(x - c.tile.x0)) *
                                  4;
                for (size_t k = 0; k < 3; ++k)
                {
                    // Adding 127 before the division rounds to the nearest value instead of down:
                    // a sample of 199 under alpha 128 gives 25472 / 255 = 99.9, which becomes
                    // (25472 + 127) / 255 = 100.
                    int const premultiplied = (p[k] * t[3] + 127) / 255;
                    // The step is cut toward zero in both directions, so a pixel never passes the
                    // exact blend. With w = 0.8, going from 10 to 13 adds trunc(2.4) = 2 and going
                    // from 10 to 7 takes 2 away. Rounding down would take 3 away. The product is
                    // formed in single precision, and doing it in double could change the last
                    // unit.
                    expected[at + k] = static_cast<unsigned char>(
                        t[k] + static_cast<int>(static_cast<float>(premultiplied - t[k]) * w));
                }
            }
        for (int level = 0; level < SimdLevelsAvailable(); ++level)
        {
            SCOPED_TRACE(SimdLevelName(static_cast<SimdLevel>(level)));
            // Has to stay alive across the blend below, which runs under this limit. The expected
            // samples were worked out once, before this loop, so all the levels are held to the
            // same bytes.
            ScopedSimdCeiling ceiling(static_cast<SimdLevel>(level));
            // The blend writes over its tile, so each level starts from a new copy. Blending the
            // random tile itself would hand the next level samples that had already moved.
            auto moved = MakeImage<unsigned char>(Premultiplied(), c.tile);
            moved->CopyFrom(*tile, c.tile);
            BlendByBiasedWeight<unsigned char>(*moved, *photo, c.rect, NeverAborted(), NoProgress(), c.weight,
                                               c.bias);
            EXPECT_EQ(AllSamples(*moved), expected);
        }
    }
}

TEST(BlendByBiasedWeightMap, TakesTheWeightPerPixelAndTheTargetAsStored)
{
    IntRect const bounds(0, 0, 3, 1);
    auto tile = MakeImage<unsigned char>(Premultiplied(), bounds);
    for (int x = 0; x < 3; ++x)
        Set<unsigned char>(*tile, x, 0, {0, 0, 0, 0});
    // The target is 200 throughout while the tile is all zero, alpha included. A premultiplying
    // blend would see a target of 0 and leave the colour black, so the 200 under alpha 0 shows
    // that the target is taken as it is. The third pixel keeps the map's weight 0 and does not
    // move.
    auto target = MakeImage<unsigned char>(Rgb(), bounds, 200);
    auto weights = MakeMask<float>(bounds, 0.0f);
    *weights->PixelAddress(0, 0) = 1.0f;
    *weights->PixelAddress(1, 0) = 5.0f; // clamped to 1
    BlendByBiasedWeightMap<unsigned char>(*tile, *target, *weights, bounds, NeverAborted(), NoProgress(),
                                          0.5);
    EXPECT_EQ(Get(*tile, 0, 0), (Samples8{200, 200, 200, 0})) << "not premultiplied by the alpha 0";
    EXPECT_EQ(Get(*tile, 1, 0), (Samples8{200, 200, 200, 0}));
    EXPECT_EQ(Get(*tile, 2, 0), (Samples8{0, 0, 0, 0}));
}

// ---- Soft light ---------------------------------------------------------------------------

TEST(SoftLightCombine, CombinesTileAndPhotographAndLeavesStraightColour)
{
    struct Row
    {
        char const* name;
        double amount;
        unsigned char tile;
        unsigned char photo;
        unsigned char expected;
    };
    Row const rows[] = {
        // M = 150, F = 181, S = 233, X = 188.
        {"light tile over a darker photograph, half amount", 0.5, 200, 100, 191},
        // M = 200, F = 178, S = 222, X = 191.
        {"dark tile over a lighter photograph, full amount", 1.0, 100, 200, 168},
        {"an amount above 1 counts as 1", 4.0, 100, 200, 168},
    };
    // The result is a quarter of the tile sample and three quarters of X, truncated. The first row
    // gives 50 + 141 = 191 and the second 25 + 143.25 = 168.25, so 168. The tiles are opaque, so
    // turning them into straight colour changes no sample before the arithmetic begins.
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        IntRect const bounds(0, 0, 2, 2);
        auto tile = MakeImage<unsigned char>(Premultiplied(), bounds);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                Set<unsigned char>(*tile, x, y, {row.tile, row.tile, row.tile, 255});
        auto photo = MakeImage<unsigned char>(Rgb(), bounds, row.photo);
        SoftLightCombine<unsigned char>(*tile, *photo, NeverAborted(), NoProgress(), row.amount);
        EXPECT_EQ(tile->organization.straightAlpha, 1);
        EXPECT_EQ(Get(*tile, 1, 1), (Samples8{row.expected, row.expected, row.expected, 255}));
    }
}

/// The soft-light result of one 8-bit sample, written out from the stated arithmetic: M and the
/// screen share in double precision, S - F and the final mix in single precision.
int SoftLightReference8(int C, int O, double t)
{
    // M lies between the tile sample C and the photograph sample O, and the amount t sets how far:
    // t = 0 gives C and t = 1 gives O. The cast drops the fraction, so M is a whole number before
    // it enters the products below.
    int const M = static_cast<int>(C * (1.0 - t) + O * t);
    // The branches change over at C = 127, where the upper one gives exactly M: 255 - (255 x (255
    // - M)) / 255. The quotient is truncated before it is subtracted, which rounds F up. With C =
    // 200 and M = 150, 19110 / 255 = 74.9 becomes 74 and F is 181, not 180.
    int const F = C >= 127 ? 255 - ((382 - C) * (255 - M)) / 255 : ((C + 127) * M) / 255;
    int const S = 255 - ((255 - C) * (255 - M)) / 255;
    // The screen share is 0.3 x t, so it reaches at most 0.3, and at t = 0 X is just F. With F =
    // 178, S = 222 and t = 1, X = trunc(178 + 44 x 0.3) = trunc(191.2) = 191.
    int const X = static_cast<int>(F + static_cast<double>(static_cast<float>(S - F)) * (0.3 * t));
    // Quarters of whole numbers this small are exact in single precision, so the cast drops only a
    // true fraction. C and X both stay within 0 to 255, and so does their weighted mean, which is
    // why no clamp is needed here.
    return static_cast<int>(0.25f * static_cast<float>(C) + 0.75f * static_cast<float>(X));
}

TEST(SoftLightCombine, EveryPairOfEightBitSamplesAtSeveralAmountsInTurn)
{
    // Every tile sample over every photograph sample, at amounts that come back after another
    // (the result of one amount must not leak into the next call).
    IntRect const bounds(0, 0, 256, 256);
    for (double const amount : {0.37, 0.5, 0.37, 0.0, 1.0})
    {
        SCOPED_TRACE(amount);
        auto tile = MakeImage<unsigned char>(Premultiplied(), bounds);
        auto photo = MakeImage<unsigned char>(Rgb(), bounds);
        for (int C = 0; C < 256; ++C)
            for (int O = 0; O < 256; ++O)
            {
                auto const c = static_cast<unsigned char>(C), o = static_cast<unsigned char>(O);
                auto const cInverse = static_cast<unsigned char>(255 - C),
                           oInverse = static_cast<unsigned char>(255 - O);
                // The row is the tile sample and the column the photograph sample, so 256 x 256
                // pixels hold all pairs. Inverting green in the tile and blue in the photograph
                // gives the three channels different pairs, so a channel that took its input from
                // another would show. Full alpha keeps the un-premultiplying from altering the
                // tile samples.
                Set<unsigned char>(*tile, O, C, {c, cInverse, c, 255});
                Set<unsigned char>(*photo, O, C, {o, o, oInverse});
            }
        SoftLightCombine<unsigned char>(*tile, *photo, NeverAborted(), NoProgress(), amount);
        int wrong = 0;
        for (int C = 0; C < 256; ++C)
            for (int O = 0; O < 256; ++O)
            {
                Samples8 const expected{static_cast<unsigned char>(SoftLightReference8(C, O, amount)),
                                        static_cast<unsigned char>(SoftLightReference8(255 - C, O, amount)),
                                        static_cast<unsigned char>(SoftLightReference8(C, 255 - O, amount)),
                                        255};
                // The counter goes up only when a pixel differs, because the second condition is
                // not evaluated otherwise. The first five differences are named and the rest
                // merely counted, so a fault that touches all 65536 pixels does not flood the log.
                if (Get(*tile, O, C) != expected && ++wrong <= 5)
                    ADD_FAILURE() << "tile " << C << " photograph " << O;
            }
        EXPECT_EQ(wrong, 0);
    }
}

/// The 16-bit twin of SoftLightReference8.
int SoftLightReference16(int64_t C, int64_t O, double t)
{
    // Full scale is 32768 and the branches change at 16384, where F again equals M. A photograph
    // sample above full scale can make 32768 - M negative. The divisions then still cut toward
    // zero, whereas a right shift would round down and could differ by one.
    int64_t const M = static_cast<int64_t>(C * (1.0 - t) + O * t);
    int64_t const F = C >= 16384 ? 32768 - ((49152 - C) * (32768 - M)) / 32768 : ((C + 16384) * M) / 32768;
    int64_t const S = 32768 - ((32768 - C) * (32768 - M)) / 32768;
    int64_t const X = static_cast<int64_t>(F + static_cast<double>(static_cast<float>(S - F)) * (0.3 * t));
    int64_t const r = static_cast<int64_t>(0.25f * static_cast<float>(C) + 0.75f * static_cast<float>(X));
    // Clamps to what the sample type can hold, not to full scale, so results above 32768 are kept.
    // With C = 16384, O = 40000 and t = 1: M = F = 40000, S = 36384, X = trunc(40000 - 3616 x 0.3)
    // = 38915, and the result is trunc(4096 + 29186.25) = 33282.
    return static_cast<int>(std::clamp<int64_t>(r, 0, 65535));
}

TEST(SoftLightCombine, SixteenBitSamplesMatchTheArithmeticAtEveryVectorWidth)
{
    // Random samples over the whole 16-bit scale and at the threshold's edges, rows of odd widths, and one
    // row whose photograph goes above full scale (there the vector unit's shortcuts do not hold).
    std::mt19937 random(5109);
    IntRect const bounds(0, 0, 37, 9);
    for (int level = 0; level < SimdLevelsAvailable(); ++level)
        for (double const amount : {0.0, 0.42, 1.0})
        {
            ScopedSimdCeiling ceiling(static_cast<SimdLevel>(level));
            SCOPED_TRACE(testing::Message() << SimdLevelName(static_cast<SimdLevel>(level)) << " " << amount);
            auto tile = MakeImage<unsigned short>(Premultiplied(), bounds);
            auto photo = MakeImage<unsigned short>(Rgb(), bounds);
            // The inputs are kept here because the blend overwrites the tile. They are pushed in
            // the order y, x, channel, and the checking loop steps j in the same order. Changing
            // one loop without the other would compare samples with the wrong inputs.
            std::vector<int> tileSamples, photoSamples;
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 37; ++x)
                    for (int k = 0; k < 3; ++k)
                    {
                        // 16383 and 16384 stand on the two sides of the branch in F, and 0 and
                        // 32768 are the ends of the scale. About a quarter of the tile samples
                        // come from this list, since uniform draws would rarely hit these values.
                        int const edges[] = {0, 16383, 16384, 32768};
                        int const c =
                            random() % 4u == 0 ? edges[random() % 4u] : static_cast<int>(random() % 32769u);
                        // Row 4 draws over the whole range of the type, the other rows up to full
                        // scale. The large values are thus mixed into one row, where a single
                        // vector can hold samples on both sides of full scale.
                        int const o = static_cast<int>(random() % (y == 4 ? 65536u : 32769u));
                        tile->PixelAddress(x, y)[k] = static_cast<unsigned short>(c);
                        photo->PixelAddress(x, y)[k] = static_cast<unsigned short>(o);
                        tileSamples.push_back(c);
                        photoSamples.push_back(o);
                    }
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 37; ++x)
                    tile->PixelAddress(x, y)[3] = 32768;
            SoftLightCombine<unsigned short>(*tile, *photo, NeverAborted(), NoProgress(), amount);
            int wrong = 0;
            size_t j = 0;
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 37; ++x)
                    for (int k = 0; k < 3; ++k, ++j)
                        if (tile->PixelAddress(x, y)[k] !=
                                SoftLightReference16(tileSamples[j], photoSamples[j], amount) &&
                            ++wrong <= 5)
                            ADD_FAILURE() << "at " << x << ", " << y << " sample " << k;
            EXPECT_EQ(wrong, 0);
        }
}

TEST(SoftLightCombine, UnpremultipliesFirstScalesAlphaByThePhotographAndWorksInSixteenBits)
{
    IntRect const bounds(0, 0, 1, 1);
    auto tile = MakeImage<unsigned char>(Premultiplied(), bounds);
    Set<unsigned char>(*tile, 0, 0, {100, 0, 0, 128}); // straight red: (100 x 255 + 64) / 128 = 199
    auto photo = MakeImage<unsigned char>(Rgb(true), bounds);
    Set<unsigned char>(*photo, 0, 0, {199, 0, 0, 128});
    // Amount 0 is not a plain copy: the photograph's colour has no share in the result, yet the
    // curve still lifts 199 to 211, and the photograph's alpha still halves the coverage. A colour
    // of 0 stays 0, since M, F and S are then all 0.
    SoftLightCombine<unsigned char>(*tile, *photo, NeverAborted(), NoProgress(), 0.0);
    // t = 0: M = C = 199, F = 255 - (183 x 56) / 255 = 215, S = 255 - (56 x 56) / 255 = 243, X = 215;
    // C' = trunc(49.75 + 161.25) = 211. Alpha: trunc(128 x 128 / 255) = 64.
    EXPECT_EQ(Get(*tile, 0, 0), (Samples8{211, 0, 0, 64}));

    auto tile16 = MakeImage<unsigned short>(Premultiplied(), bounds);
    Set<unsigned short>(*tile16, 0, 0, {26214, 26214, 26214, 32768});
    auto photo16 = MakeImage<unsigned short>(Rgb(), bounds, 13107);
    SoftLightCombine<unsigned short>(*tile16, *photo16, NeverAborted(), NoProgress(), 0.5);
    // M = 19660, F = 23593, S = 30147, X = 24576, C' = trunc(6553.5 + 18432).
    EXPECT_EQ(Get(*tile16, 0, 0), (Samples16{24985, 24985, 24985, 32768}));
}

// ---- Paper grain --------------------------------------------------------------------------

TEST(ApplyPaperGrain, ScalesCoverageByThePaperWithTheDrawOfEachPosition)
{
    // Away from the origin: the draw follows the pixel's position in the whole image.
    IntRect const bounds(30, 20, 34, 23);
    // Black everywhere except at one pixel, so the grain has its full effect on the rest. The
    // paper covers the same rectangle as the tile and, like the draw, is read at the pixel's
    // position in the picture.
    auto paper = MakeMask<unsigned char>(bounds, 0);
    *paper->PixelAddress(31, 20) = 255; // white: unchanged

    auto straight = MakeImage<unsigned char>(Rgb(true), bounds);
    for (int y = bounds.y0; y < bounds.y1; ++y)
        for (int x = bounds.x0; x < bounds.x1; ++x)
            Set<unsigned char>(*straight, x, y, {90, 80, 70, 255});
    ApplyPaperGrain<unsigned char>(*straight, *paper, 77, NeverAborted(), NoProgress(), 0.5f);

    for (int y = bounds.y0; y < bounds.y1; ++y)
    {
        for (int x = bounds.x0; x < bounds.x1; ++x)
        {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            float const r = PaperGrainDraw(77, x, y);
            double const g = *paper->PixelAddress(x, y) / 255.0;
            // Black paper has g = 0, which leaves a factor of 1 - r x 0.5. A draw of r = 0.6 gives
            // 0.7 and an alpha of trunc(178.5) = 178. Since r runs from 0.5 up to but not
            // including 1, the alpha lies between trunc(127.5) = 127 and trunc(191.25) = 191. The
            // product of r and the strength is taken in single precision first, and the rest in
            // double.
            unsigned char const alpha =
                static_cast<unsigned char>(255.0 * (static_cast<double>(r * 0.5f) * (g - 1.0) + 1.0));
            EXPECT_EQ(Get(*straight, x, y), (Samples8{90, 80, 70, alpha}))
                << "a straight tile scales only its alpha";
            if (x == 31 && y == 20)
            {
                EXPECT_EQ(alpha, 255);
            }
            else
            {
                EXPECT_GE(alpha, 127) << "black paper removes at most r x strength = 0.5";
                EXPECT_LE(alpha, 191) << "and at least 0.25";
            }
        }
    }

    auto premultiplied = MakeImage<unsigned char>(Premultiplied(), bounds);
    for (int y = bounds.y0; y < bounds.y1; ++y)
        for (int x = bounds.x0; x < bounds.x1; ++x)
            Set<unsigned char>(*premultiplied, x, y, {200, 100, 0, 200});
    ApplyPaperGrain<unsigned char>(*premultiplied, *paper, 77, NeverAborted(), NoProgress(), 1.0f);
    auto p = Get(*premultiplied, 30, 20);
    // At strength 1 on black paper the factor is 1 - r, at most 0.5, so 200 comes out as 100 or
    // less. A premultiplied colour has to shrink along with its alpha, or the pixel would turn
    // brighter as its coverage fell.
    EXPECT_LT(p[0], 101);
    EXPECT_EQ(p[0], p[3]) << "every sample, colour and alpha, by the same factor";
    EXPECT_EQ(p[2], 0);
}

TEST(ApplyPaperGrain, APixelGetsTheSameGrainFromEveryTileThatHoldsItAndStrengthZeroDoesNothing)
{
    // One 16 x 8 picture drawn whole and as tiles cut at odd places, each tile starting at its own
    // origin: every pixel must come out as in the whole.
    IntRect const bounds(0, 0, 16, 8);
    auto paper = MakeMask<unsigned short>(bounds, 9000);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            *paper->PixelAddress(x, y) = static_cast<unsigned short>(1000 * ((x + 3 * y) % 30));
    auto whole = MakeImage<unsigned short>(Premultiplied(), bounds, 20000);
    ApplyPaperGrain<unsigned short>(*whole, *paper, 5, NeverAborted(), NoProgress(), 0.3f);
    // The first four parts cover the picture without overlap. The fifth is a strip one pixel wide
    // that crosses the seam between the upper and the lower parts. The paper is passed whole each
    // time, so a blend that counted from the tile's corner, for the paper or for the draw, would
    // fail in the parts that do not start at the origin.
    for (IntRect const& part : {IntRect(0, 0, 5, 3), IntRect(5, 0, 16, 3), IntRect(0, 3, 11, 8),
                                IntRect(11, 3, 16, 8), IntRect(7, 2, 8, 7)})
    {
        SCOPED_TRACE(testing::Message() << part.x0 << "," << part.y0);
        auto tile = MakeImage<unsigned short>(Premultiplied(), part, 20000);
        ApplyPaperGrain<unsigned short>(*tile, *paper, 5, NeverAborted(), NoProgress(), 0.3f);
        for (int y = part.y0; y < part.y1; ++y)
            for (int x = part.x0; x < part.x1; ++x)
                ASSERT_EQ(Get(*tile, x, y), Get(*whole, x, y)) << x << "," << y;
    }
    auto c = MakeImage<unsigned short>(Premultiplied(), bounds, 20000);
    ApplyPaperGrain<unsigned short>(*c, *paper, 6, NeverAborted(), NoProgress(), 0.3f);
    EXPECT_NE(AllSamples(*whole), AllSamples(*c)) << "another seed, another grain";

    auto untouched = MakeImage<unsigned short>(Premultiplied(), bounds, 20000);
    RecordingSink sink;
    // The sink must stay empty, which shows that the return comes before the first row is
    // reported. At a strength above 0 the same blend reports after each row, so a caller cannot
    // wait for a final 1.0 here.
    ApplyPaperGrain<unsigned short>(*untouched, *paper, 5, NeverAborted(), sink, 0.0f);
    EXPECT_EQ(AllSamples(*untouched), std::vector<unsigned short>(16 * 8 * 4, 20000));
    EXPECT_TRUE(sink.values.empty()) << "strength 0 returns at once";

    auto white = MakeMask<unsigned short>(bounds, 32768);
    // The tile is still at its starting value after the call with strength 0, so it can be used
    // again. White paper, 32768 in sixteen bits, has g = 1, which makes the factor 1 whatever the
    // draw, even at full strength.
    ApplyPaperGrain<unsigned short>(*untouched, *white, 5, NeverAborted(), NoProgress(), 1.0f);
    EXPECT_EQ(AllSamples(*untouched), std::vector<unsigned short>(16 * 8 * 4, 20000)) << "white paper";
}

TEST(PaperGrainDraw, IsUniformOverHalfToOneWithoutPatternAlongRowsOrColumns)
{
    // The factors the grain had from its sequential generator: uniform in [0.5, 1], mean 0.75,
    // variance 1/48. Over 512 x 512 positions of a few seeds, also at negative and far positions
    // (a preview view or an area's canvas may start anywhere), the mean stays within a few
    // standard errors (0.0003), the extremes reach the ends, and neighbours along a row, a column
    // and across seeds are uncorrelated: a hash that let x, y or the seed through weakly would
    // show as stripes or as the same grain for every seed.
    for (int seed : {0, 1, -7, 123456789})
    {
        SCOPED_TRACE(seed);
        for (int origin : {0, -300, 1 << 30})
        {
            SCOPED_TRACE(origin);
            double sum = 0.0, squares = 0.0, alongRow = 0.0, alongColumn = 0.0, acrossSeeds = 0.0;
            // Each bound starts at the far end of the range, so the first draw replaces them both.
            float lo = 1.0f, hi = 0.0f;
            constexpr int kSide = 512;
            for (int y = origin; y < origin + kSide; ++y)
                for (int x = origin; x < origin + kSide; ++x)
                {
                    float const r = PaperGrainDraw(seed, x, y);
                    ASSERT_GE(r, 0.5f);
                    ASSERT_LT(r, 1.0f);
                    lo = std::min(lo, r);
                    hi = std::max(hi, r);
                    // Deviations are taken from the expected mean of 0.75, not from the measured
                    // one, so one pass is enough. The mean is checked to within 0.0015, and an
                    // error of that size would shift the variance by only about 0.000002.
                    double const d = r - 0.75;
                    sum += r;
                    squares += d * d;
                    // The neighbour's draw is worked out afresh instead of being kept from the
                    // last step, which is possible because a draw depends on nothing but the seed
                    // and the position. At the last column and row the neighbour lies just outside
                    // the square, so all three sums have the same number of terms.
                    alongRow += d * (PaperGrainDraw(seed, x + 1, y) - 0.75);
                    alongColumn += d * (PaperGrainDraw(seed, x, y + 1) - 0.75);
                    acrossSeeds += d * (PaperGrainDraw(seed + 1, x, y) - 0.75);
                }
            // 262144 draws. A uniform draw over a width of 0.5 has a variance of 0.25 / 12 = 1/48,
            // so the mean has a standard error of sqrt(1/48) / 512, or about 0.0003, and the
            // tolerance of 0.0015 is roughly five of them.
            double const n = static_cast<double>(kSide) * kSide;
            double const variance = squares / n;
            EXPECT_NEAR(sum / n, 0.75, 0.0015);
            EXPECT_NEAR(variance, 1.0 / 48.0, 0.0005);
            // The lowest 0.0001 is one part in 5000 of the range, so about 52 of the draws should
            // fall there, and as many at the top. Missing either end would mean that the range is
            // cut short, not that the draws were unlucky.
            EXPECT_LT(lo, 0.5001f);
            EXPECT_GT(hi, 0.9999f);
            // Correlations: about 0.002 for independent draws.
            EXPECT_LT(std::fabs(alongRow / n / variance), 0.01);
            // Dividing the mean product by the variance turns it into a correlation, from -1 to 1.
            // The limit of 0.01 is about five times the spread of 1 / 512 that independent draws
            // have, and the absolute value catches neighbours that move against each other as
            // well.
            EXPECT_LT(std::fabs(alongColumn / n / variance), 0.01);
            EXPECT_LT(std::fabs(acrossSeeds / n / variance), 0.01);
        }
    }
}

// ---- Tone shading -------------------------------------------------------------------------

TEST(ShadeByToneMap, ShadesCoverageByThePhotographsDarkness)
{
    struct Row
    {
        char const* name;
        unsigned short tone;
        unsigned char coverage;
        double amount;
        unsigned char expected;
    };
    // On half grey, amount 0 keeps 0.625 of full coverage, trunc(159.4) = 159, and amount 1 keeps
    // half of that, trunc(79.7) = 79. The shade is not proportional to coverage: 128 gives 63,
    // where scaling 159 would give 79. It therefore depends on coverage and darkness together.
    Row const rows[] = {
        {"black keeps full coverage", 0, 255, 0.0, 255},
        {"white clears it", 32768, 255, 0.0, 0},
        {"half grey, amount 0", 16384, 255, 0.0, 159},
        {"half grey, amount 1", 16384, 255, 1.0, 79},
        {"half coverage on half grey", 16384, 128, 0.0, 63},
        {"an amount above 1 counts as 1", 16384, 255, 2.5, 79},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        IntRect const bounds(0, 0, 2, 1);
        auto tile = MakeImage<unsigned char>(Premultiplied(), bounds);
        unsigned char const c = static_cast<unsigned char>(row.coverage / 2);
        for (int x = 0; x < 2; ++x)
            Set<unsigned char>(*tile, x, 0, {c, c, 0, row.coverage});
        auto tone = MakeMask<unsigned short>(bounds, row.tone);
        auto photo = MakeImage<unsigned char>(Rgb(), bounds, 0);
        ShadeByToneMap<unsigned char>(*tile, *tone, *photo, NeverAborted(), NoProgress(), row.amount);
        EXPECT_EQ(tile->organization.straightAlpha, 1);
        auto const p = Get(*tile, 1, 0);
        EXPECT_EQ(p[3], row.expected);
        EXPECT_EQ(p[2], 0);
        // The colour is divided by the coverage the tile came with, not by the shaded one. The
        // white row shows this: its alpha ends at 0, yet its colour still reads about 128.
        EXPECT_NEAR(p[0], 128, 1) << "colour left un-premultiplied";
    }
}

TEST(ShadeByToneMap, LargeEightBitTilesShadeAsSmallOnesDo)
{
    // Over more pixels than pairs of coverage and darkness the shade is looked up; every pixel
    // must come out as in a tile of a single row, which works it out.
    IntRect const large(0, 0, 300, 240);
    // The large tile has 72000 pixels and a single row 300. With the photograph's alpha on, the
    // final coverage also depends on a third value that differs from pixel to pixel, so it cannot
    // come from coverage and darkness alone.
    for (bool photoAlpha : {false, true})
        for (double amount : {0.0, 0.37, 1.0})
        {
            SCOPED_TRACE(testing::Message() << "photo alpha " << photoAlpha << ", amount " << amount);
            auto tile = MakeImage<unsigned char>(Premultiplied(), large);
            auto tone = MakeMask<unsigned short>(large);
            auto photo = MakeImage<unsigned char>(Rgb(photoAlpha), large);
            int i = 0;
            for (int y = large.y0; y < large.y1; ++y)
                for (int x = large.x0; x < large.x1; ++x, ++i)
                {
                    // Alpha runs through all 256 values while the tone below stays fixed, so each
                    // full run of 256 pixels pairs one tone with every coverage. The tones pass
                    // 32768 when i / 256 is 209 to 213, for example 209 x 157 = 32813.
                    unsigned char const a = static_cast<unsigned char>(i % 256);
                    // The remainder by a + 1 keeps the colour from exceeding its alpha, as
                    // premultiplied colour requires, and avoids a division by zero where the alpha
                    // is 0.
                    unsigned char const c = static_cast<unsigned char>((i * 7) % (a + 1));
                    Set<unsigned char>(*tile, x, y, {c, static_cast<unsigned char>(a / 2), 0, a});
                    // Beyond 32768 too, which counts as white.
                    *tone->PixelAddress(x, y) = static_cast<unsigned short>((i / 256) * 157 % 33500);
                    if (photoAlpha)
                        Set<unsigned char>(*photo, x, y,
                                           {0, 0, 0, static_cast<unsigned char>((i * 13) % 256)});
                }
            // Kept before the large tile is shaded in place, because the rows below must start
            // from the same samples.
            auto rows = MakeImage<unsigned char>(Premultiplied(), large);
            rows->CopyFrom(*tile, large);
            ShadeByToneMap<unsigned char>(*tile, *tone, *photo, NeverAborted(), NoProgress(), amount);
            std::vector<unsigned char> expected;
            for (int y = large.y0; y < large.y1; ++y)
            {
                // Each row keeps its place in the picture, so the tone map and the photograph are
                // read at the same positions as for the large tile. Joined from top to bottom, the
                // rows give the samples in the order that the whole tile has them.
                IntRect const row(large.x0, y, large.x1, y + 1);
                auto one = MakeImage<unsigned char>(Premultiplied(), row);
                one->CopyFrom(*rows, row);
                ShadeByToneMap<unsigned char>(*one, *tone, *photo, NeverAborted(), NoProgress(), amount);
                std::vector<unsigned char> const samples = AllSamples(*one);
                expected.insert(expected.end(), samples.begin(), samples.end());
            }
            EXPECT_EQ(AllSamples(*tile), expected);
        }
}

TEST(ShadeByToneMap, SixteenBitsMirroredToneAndThePhotographsAlpha)
{
    // 16-bit: N = 16384 >= h, Y = 32768, X = 20480 = D, E = 10240.
    auto tile16 = MakeImage<unsigned short>(Premultiplied(), IntRect(0, 0, 1, 1));
    Set<unsigned short>(*tile16, 0, 0, {0, 0, 0, 32768});
    auto tone16 = MakeMask<unsigned short>(IntRect(0, 0, 1, 1), 16384);
    auto photo16 = MakeImage<unsigned short>(Rgb(), IntRect(0, 0, 1, 1));
    ShadeByToneMap<unsigned short>(*tile16, *tone16, *photo16, NeverAborted(), NoProgress(), 0.5);
    // Amount 0.5 lands midway between D and E: 20480 - 0.5 x (20480 - 10240) = 15360.
    EXPECT_EQ(Get(*tile16, 0, 0)[3], 15360);

    // The tone map covers x = 0..1 only; x = 2 reads x = 0 (mirrored), x = 3 is clamped to 0 too.
    auto tile = MakeImage<unsigned char>(Premultiplied(), IntRect(0, 0, 4, 1));
    for (int x = 0; x < 4; ++x)
        Set<unsigned char>(*tile, x, 0, {0, 0, 0, 255});
    auto tone = MakeMask<unsigned short>(IntRect(0, 0, 2, 1), 32768);
    *tone->PixelAddress(0, 0) = 16384;
    // The photograph's alpha 128 is read at the nearest position.
    auto photo = MakeImage<unsigned char>(Rgb(true), IntRect(0, 0, 1, 1));
    Set<unsigned char>(*photo, 0, 0, {0, 0, 0, 128});
    ShadeByToneMap<unsigned char>(*tile, *tone, *photo, NeverAborted(), NoProgress(), 0.0);
    // The tone map has grey at x = 0 and white at x = 1, so the zero marks the one pixel that
    // reads white. The last 79 fixes the rule for positions too far out for one reflection: a
    // mirror that went on repeating would read x = 1 there and give 0.
    unsigned char const expected[] = {79, 0, 79, 79}; // trunc(159 x 128 / 255) = 79
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(Get(*tile, x, 0)[3], expected[x]) << x;
}

TEST(ShadeByToneMapLinear, ScalesCoverageByToneAndPremultipliesAgain)
{
    auto tile = MakeImage<unsigned char>(Premultiplied(), IntRect(0, 0, 1, 1));
    Set<unsigned char>(*tile, 0, 0, {200, 0, 255, 255});
    auto tone = MakeMask<unsigned short>(IntRect(0, 0, 1, 1), 16384);
    auto photo = MakeImage<unsigned char>(Rgb(), IntRect(0, 0, 1, 1));
    ShadeByToneMapLinear<unsigned char>(*tile, *tone, *photo, NeverAborted(), NoProgress(), 1.0);
    // alpha = trunc(255 x 0.5) = 127; colour (127 x 200 + 127) / 255 = 100 and (127 x 255 + 127) / 255 = 127.
    EXPECT_EQ(Get(*tile, 0, 0), (Samples8{100, 0, 127, 127}));
    // Unlike ShadeByToneMap, this one hands the tile back premultiplied with the flag still off,
    // so its colours may not exceed the new alpha. The full blue of 255 lands exactly on the
    // alpha, 127.
    EXPECT_EQ(tile->organization.straightAlpha, 0);
}

// ---- Shared contracts ---------------------------------------------------------------------

TEST(Blends, RefuseInputsTheyCannotSampleBeforeTouchingAPixel)
{
    IntRect const bounds(0, 0, 3, 3);
    // One tile serves all the rows, which works only as long as each call throws before it writes.
    // A call that changed a sample or the flag would make the rows after it fail as well.
    auto tile = MakeImage<unsigned char>(Premultiplied(), bounds, 50);
    auto noAlpha = MakeImage<unsigned char>(Rgb(), bounds, 50);
    auto photo = MakeImage<unsigned char>(Rgb(), bounds, 50);
    Image<unsigned char> emptyPhoto(Rgb(), IntRect());
    auto grey = MakeImage<unsigned char>(testimg::Gray(), bounds, 50);
    auto tone = MakeMask<unsigned short>(bounds, 0);
    SingleChannelImage<unsigned short> emptyTone{IntRect()};
    // Covers neither column 2 nor row 2 of the tile. Paper has to cover the whole tile, whereas a
    // photograph or a tone map that is too small is mirrored or clamped and is refused only when
    // it is empty or has the wrong channels.
    auto smallPaper = MakeMask<unsigned char>(IntRect(0, 0, 2, 2), 0);

    struct Row
    {
        char const* name;
        std::function<void()> call;
    };
    Row const rows[] = {
        {"blend with an empty photograph",
         [&] {
             BlendByBiasedWeight<unsigned char>(*tile, emptyPhoto, bounds, NeverAborted(), NoProgress(), 0.5f,
                                                0.2);
         }},
        {"blend with a grey photograph",
         [&] {
             BlendByBiasedWeight<unsigned char>(*tile, *grey, bounds, NeverAborted(), NoProgress(), 0.5f,
                                                0.2);
         }},
        {"soft light with an empty photograph",
         [&] { SoftLightCombine<unsigned char>(*tile, emptyPhoto, NeverAborted(), NoProgress(), 0.5); }},
        {"paper grain with paper smaller than the tile",
         [&] { ApplyPaperGrain<unsigned char>(*tile, *smallPaper, 1, NeverAborted(), NoProgress(), 0.5f); }},
        {"shading with an empty tone map",
         [&] { ShadeByToneMap<unsigned char>(*tile, emptyTone, *photo, NeverAborted(), NoProgress(), 0.5); }},
        {"shading a tile without alpha",
         [&] { ShadeByToneMap<unsigned char>(*noAlpha, *tone, *photo, NeverAborted(), NoProgress(), 0.5); }},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_THROW(row.call(), std::invalid_argument);
        EXPECT_EQ(AllSamples(*tile), std::vector<unsigned char>(3 * 3 * 4, 50));
        EXPECT_EQ(tile->organization.straightAlpha, 0);
    }
}

TEST(Blends, AskForAbortAtEveryRowAndReportEveryRow)
{
    IntRect const bounds(0, 0, 4, 5);
    auto photo = MakeImage<unsigned char>(Rgb(true), bounds, 100);
    auto paper = MakeMask<unsigned char>(bounds, 30);
    auto tone = MakeMask<unsigned short>(bounds, 9000);
    struct Row
    {
        char const* name;
        std::function<void(Image<unsigned char>&, AbortTester const&, ProgressUpdateSink&)> call;
    };
    // The amounts are all above 0. The paper grain needs this in particular, because at strength 0
    // it returns without reporting a row or having any work to abort.
    Row const rows[] = {
        {"biased blend", [&](Image<unsigned char>& t, AbortTester const& a, ProgressUpdateSink& s)
         { BlendByBiasedWeight<unsigned char>(t, *photo, bounds, a, s, 0.5f, 0.2); }},
        {"soft light", [&](Image<unsigned char>& t, AbortTester const& a, ProgressUpdateSink& s)
         { SoftLightCombine<unsigned char>(t, *photo, a, s, 0.5); }},
        {"paper grain", [&](Image<unsigned char>& t, AbortTester const& a, ProgressUpdateSink& s)
         { ApplyPaperGrain<unsigned char>(t, *paper, 3, a, s, 0.5f); }},
        {"tone shading", [&](Image<unsigned char>& t, AbortTester const& a, ProgressUpdateSink& s)
         { ShadeByToneMap<unsigned char>(t, *tone, *photo, a, s, 0.5); }},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto tile = MakeImage<unsigned char>(Premultiplied(), bounds, 60);
        RecordingSink sink;
        row.call(*tile, NeverAborted(), sink);
        // Five rows give the fractions 1/5 to 5/5, compared exactly. They match a division of the
        // finished rows by the row count. Adding 0.2 row after row would reach 0.6000000000000001
        // at the third and fail.
        EXPECT_EQ(sink.values, (std::vector<double>{0.2, 0.4, 0.6, 0.8, 1.0}));
        AbortAfter abort(2);
        // Runs on the tile that the first call has already changed, with straight colour now after
        // the soft light and the tone shading. Only the exception is checked, and nothing is
        // promised about the samples of a tile whose blend was aborted.
        EXPECT_THROW(row.call(*tile, abort, NoProgress()), RenderAbortException);
    }
}

} // namespace
