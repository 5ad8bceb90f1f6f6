/*
 * Checks the in-place mask, source-over and tone-range operations on tiny images whose results can
 * be worked out by hand. Each test fills images and masks, calls one operation with a rectangle or
 * the whole image, then reads single pixels back from the image that was changed. Full scale is
 * 255 for 8-bit samples and 32768, not 65535, for 16-bit ones, and that decides the expected
 * numbers. Where the mask does not reach, blending leaves a pixel alone while multiplying clears
 * it. Abort and progress are tested together at the end, for the operations that walk row by row.
 */
#include "imaging/core/AbortTester.h"
#include "imaging/core/JzResult.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/geometry/RandomGenerator.h"
#include "media/toolkit/blend/MaskCompositing.h"
#include "tests/support/AbortTesters.h"
#include "tests/support/OperationImages.h"
#include "tests/support/ProgressSinks.h"

#include <functional>
#include <gtest/gtest.h>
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

// Pixels have four samples, the three colours at 0 to 2 and the alpha at 3. Colours are taken as
// already multiplied by that alpha, so valid input has no colour above its alpha.
PixelOrganization Premultiplied()
{
    return PixelOrganization(ColorSpace::RGB, 3, true, false);
}

using testabort::AbortAfter;

// ---- Bounding rectangle -------------------------------------------------------------------

TEST(MaskBoundingRect, HoldsExactlyTheNonZeroSamples)
{
    // The expected rectangles are half open: the upper edges are one past the last set sample, so
    // a lone sample at (5, 7) gives (5, 7, 6, 8). For the diagonal pair, x comes from 4 and 10 and
    // y from 2 and 21, each edge from a different point, giving (4, 2, 11, 22). With nothing set
    // the result is (0, 0, 0, 0), not an empty rectangle at the mask's own origin (3, 4).
    struct Row
    {
        char const* name;
        IntRect maskBounds;
        std::vector<Vector2<int>> set;
        IntRect expected;
    };
    Row const rows[] = {
        {"one sample at (5, 7)", IntRect(0, 0, 20, 20), {{5, 7}}, IntRect(5, 7, 6, 8)},
        {"an all-zero mask gives the zero rectangle", IntRect(3, 4, 20, 20), {}, IntRect(0, 0, 0, 0)},
        {"two corners of a mask off the origin",
         IntRect(-8, -6, 4, 5),
         {{-8, 4}, {3, -6}},
         IntRect(-8, -6, 4, 5)},
        {"a diagonal pair", IntRect(0, 0, 30, 30), {{10, 2}, {4, 21}}, IntRect(4, 2, 11, 22)},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto mask = MakeMask<unsigned char>(row.maskBounds, 0, 255); // the outside value is not read
        // The value 1 is the smallest that is not zero, so a threshold higher than "not zero"
        // would lose these samples.
        for (auto const& p : row.set)
            *mask->PixelAddress(p) = 1;
        EXPECT_EQ(MaskBoundingRect(*mask), row.expected);

        auto mask16 = MakeMask<unsigned short>(row.maskBounds, 0);
        for (auto const& p : row.set)
            *mask16->PixelAddress(p) = 40000;
        // Starts with values that no row expects, so the check on it proves that the call
        // overwrites the rectangle, for the all-zero mask too. The return value and the output
        // argument must agree.
        IntRect out(1, 2, 3, 4);
        EXPECT_EQ(MaskBoundingRect(out, *mask16), row.expected);
        EXPECT_EQ(out, row.expected);
    }
}

// ---- Blending under a mask ----------------------------------------------------------------

TEST(BlendByMask, MovesTheDestinationTowardTheSourceByTheMask)
{
    IntRect const bounds(0, 0, 6, 2);
    auto destination = MakeImage<unsigned char>(Premultiplied(), bounds);
    auto source = MakeImage<unsigned char>(Premultiplied(), bounds);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x)
        {
            // The third sample is 40 in both images and must stay 40 at every weight. The first
            // and last rise and the second falls, so both directions of the blend are covered.
            Set<unsigned char>(*destination, x, y, {0, 200, 40, 200});
            Set<unsigned char>(*source, x, y, {255, 100, 40, 255});
        }
    auto mask = MakeMask<unsigned char>(IntRect(0, 0, 4, 1), 0, 255); // outside: weight 0, not 255
    *mask->PixelAddress(0, 0) = 255;
    *mask->PixelAddress(1, 0) = 128;
    *mask->PixelAddress(3, 0) = 255;
    // Rectangle and mask overlap only at x = 0 to 2 of row 0. Pixel (3, 0) has a full mask but
    // lies outside the rectangle, and row 1 lies in the rectangle but outside the mask, so each
    // limit is tested without the other.
    BlendByMask<unsigned char>(IntRect(0, 0, 3, 2), *destination, *source, *mask);
    EXPECT_EQ(Get(*destination, 0, 0), (Samples8{255, 100, 40, 255})) << "full mask copies, alpha included";
    // m = 128 / 255: 0 -> trunc(128.0), 200 -> trunc(149.8), 200 -> trunc(227.6).
    EXPECT_EQ(Get(*destination, 1, 0), (Samples8{128, 149, 40, 227}));
    EXPECT_EQ(Get(*destination, 2, 0), (Samples8{0, 200, 40, 200})) << "mask 0";
    EXPECT_EQ(Get(*destination, 3, 0), (Samples8{0, 200, 40, 200})) << "outside the rectangle";
    EXPECT_EQ(Get(*destination, 0, 1), (Samples8{0, 200, 40, 200})) << "outside the mask's rectangle";

    // Weights are fractions of 32768: 16384 is one half, and half of the way from 0 to 32768 is
    // 16384. The second weight, 65535, is almost 2 and would give about 65535 if it were not held
    // at 1.
    auto d16 = MakeImage<unsigned short>(Premultiplied(), IntRect(0, 0, 2, 1), 0);
    auto s16 = MakeImage<unsigned short>(Premultiplied(), IntRect(0, 0, 2, 1), 32768);
    auto m16 = MakeMask<unsigned short>(IntRect(0, 0, 2, 1), 16384);
    *m16->PixelAddress(1, 0) = 65535; // past full scale: a full copy, no overshoot
    BlendByMask<unsigned short>(IntRect(0, 0, 2, 1), *d16, *s16, *m16);
    EXPECT_EQ(Get(*d16, 0, 0), (Samples16{16384, 16384, 16384, 16384}));
    EXPECT_EQ(Get(*d16, 1, 0), (Samples16{32768, 32768, 32768, 32768}));
}

TEST(BlendByMask, SixteenBitColourUnderAnEightBitMaskAndRaisingAFloatMap)
{
    // Without a rectangle argument the overload works where the mask lies, and unlike the one
    // above it leaves the alpha alone, hence the last sample staying at 1000. A mask of 51 is 51 /
    // 255 = 0.2, so a colour becomes 1000 + 0.2 x 30000 = 7000.
    auto destination = MakeImage<unsigned short>(Premultiplied(), IntRect(0, 0, 3, 1), 1000);
    auto source = MakeImage<unsigned short>(Premultiplied(), IntRect(0, 0, 3, 1), 31000);
    auto mask = MakeMask<unsigned char>(IntRect(1, 0, 3, 1), 255);
    *mask->PixelAddress(2, 0) = 51; // 0.2
    BlendByMask(*destination, *source, *mask);
    EXPECT_EQ(Get(*destination, 0, 0), (Samples16{1000, 1000, 1000, 1000})) << "outside the mask";
    EXPECT_EQ(Get(*destination, 1, 0), (Samples16{31000, 31000, 31000, 1000})) << "colour only";
    EXPECT_EQ(Get(*destination, 2, 0), (Samples16{7000, 7000, 7000, 1000}));

    auto map = MakeMask<float>(IntRect(0, 0, 2, 1), 0.2f);
    auto raise = MakeMask<unsigned char>(IntRect(0, 0, 1, 1), 255);
    // With a full mask and amount 0.5 the map gains half of what it lacks to 1: 0.2 + 0.5 x 0.8 =
    // 0.6. The second sample lies outside the one-pixel mask and keeps its 0.2.
    RaiseByMask(*map, *raise, 0.5f);
    EXPECT_FLOAT_EQ(*map->PixelAddress(0, 0), 0.6f);
    EXPECT_FLOAT_EQ(*map->PixelAddress(1, 0), 0.2f);
}

// ---- Multiplying by a mask ----------------------------------------------------------------

TEST(MultiplyByMask, ScalesEverySampleAndClearsWhatTheMaskDoesNotCover)
{
    auto image = MakeImage<unsigned char>(Premultiplied(), IntRect(0, 0, 5, 3));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            Set<unsigned char>(*image, x, y, {200, 100, 50, 200});
    // The mask covers x = 1 to 3 of rows 0 and 1, one column short of the image on either side.
    // Its outside value is 255, yet columns 0 and 4 are expected to be cleared, so coverage
    // decides there and not that value.
    auto mask = MakeMask<unsigned char>(IntRect(1, 0, 4, 2), 255, 255);
    *mask->PixelAddress(2, 0) = 128;
    *mask->PixelAddress(3, 0) = 0;
    MultiplyByMask<unsigned char>(*image, *mask, IntRect(0, 0, 5, 2), NeverAborted(), NoProgress());
    EXPECT_EQ(Get(*image, 0, 0), (Samples8{0, 0, 0, 0})) << "left of the mask: cleared";
    EXPECT_EQ(Get(*image, 1, 0), (Samples8{200, 100, 50, 200})) << "full mask";
    // 128 / 255 is about 0.502, and the products 100.4, 50.2 and 25.1 are cut to whole numbers.
    // The alpha is scaled like the colours, which keeps the pixel premultiplied.
    EXPECT_EQ(Get(*image, 2, 0), (Samples8{100, 50, 25, 100}));
    EXPECT_EQ(Get(*image, 3, 0), (Samples8{0, 0, 0, 0}));
    EXPECT_EQ(Get(*image, 4, 1), (Samples8{0, 0, 0, 0})) << "right of the mask: cleared";
    EXPECT_EQ(Get(*image, 2, 2), (Samples8{200, 100, 50, 200})) << "outside the rectangle: kept";

    // 8192 is a quarter of 32768, so full-scale samples drop to 8192. The mask has only row 0, so
    // row 1 is cleared although the rectangle reaches far beyond both.
    auto image16 = MakeImage<unsigned short>(Premultiplied(), IntRect(0, 0, 2, 2), 32768);
    auto mask16 = MakeMask<unsigned short>(IntRect(0, 0, 2, 1), 8192);
    MultiplyByMask<unsigned short>(*image16, *mask16, IntRect(-5, -5, 50, 50), NeverAborted(), NoProgress());
    EXPECT_EQ(Get(*image16, 1, 0), (Samples16{8192, 8192, 8192, 8192}));
    EXPECT_EQ(Get(*image16, 1, 1), (Samples16{0, 0, 0, 0})) << "a rectangle past the image is clipped";
}

TEST(MultiplyByMaskScaled, ScalesSixteenBitHeightsByMaskTimesFactor)
{
    struct Row
    {
        char const* name;
        unsigned char mask;
        float factor;
        unsigned short expected;
    };
    // The result is height x mask / 255 x factor, for instance 30000 x 51 / 255 = 6000. The upper
    // limit is what 16 bits can hold, not the full scale of 32768: factor 3 asks for 90000 and
    // gets 65535. Without the limits, 90000 and -30000 would not fit an unsigned 16-bit sample.
    Row const rows[] = {
        {"full mask, factor 1", 255, 1.0f, 30000},
        {"full mask, factor 0.5", 255, 0.5f, 15000},
        {"a fifth of the mask", 51, 1.0f, 6000},
        {"an overshooting factor stops at the 16-bit limit", 255, 3.0f, 65535},
        {"a negative factor stops at 0", 255, -1.0f, 0},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        Image<unsigned short> heights(PixelOrganization(), IntRect(0, 0, 2, 1));
        heights.Fill(30000, heights.bounds());
        // One pixel wide against two pixels of heights, so that each row of the table also checks
        // the uncovered pixel, which must become 0 whatever the factor.
        auto mask = MakeMask<unsigned char>(IntRect(0, 0, 1, 1), row.mask);
        MultiplyByMaskScaled<unsigned char>(heights, *mask, IntRect(0, 0, 2, 1), NeverAborted(), NoProgress(),
                                            row.factor);
        EXPECT_EQ(*heights.PixelAddress(0, 0), row.expected);
        EXPECT_EQ(*heights.PixelAddress(1, 0), 0) << "outside the mask";
    }
    Image<unsigned short> heights(PixelOrganization(), IntRect(0, 0, 1, 1));
    heights.Fill(30000, heights.bounds());
    // A 16-bit mask is measured against 32768: 16384 is one half, and 30000 becomes 15000.
    auto mask16 = MakeMask<unsigned short>(IntRect(0, 0, 1, 1), 16384);
    MultiplyByMaskScaled<unsigned short>(heights, *mask16, IntRect(0, 0, 1, 1), NeverAborted(), NoProgress(),
                                         1.0f);
    EXPECT_EQ(*heights.PixelAddress(0, 0), 15000);
}

// ---- Source-over --------------------------------------------------------------------------

TEST(CompositeOver, PremultipliedSourceOver)
{
    struct Row
    {
        char const* name;
        Samples8 top;
        Samples8 bottom;
        Samples8 expected;
    };
    // A result sample is top + bottom - (top alpha x bottom) / 255, for the alpha as well as the
    // colours. The top colour is added as it is, since it already carries its alpha; multiplying
    // it again would turn the 64 of the half-cover row into 32.
    Row const rows[] = {
        {"an opaque top replaces the bottom", {10, 20, 30, 255}, {200, 100, 0, 255}, {10, 20, 30, 255}},
        {"a transparent top leaves it", {0, 0, 0, 0}, {200, 100, 0, 255}, {200, 100, 0, 255}},
        // 200 - (128 x 200) / 255 = 200 - 100; 255 - 128 = 127 of the alpha.
        {"half cover", {64, 0, 0, 128}, {0, 200, 0, 255}, {64, 100, 0, 255}},
        {"onto a transparent bottom", {64, 0, 10, 128}, {0, 0, 0, 0}, {64, 0, 10, 128}},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto top = MakeImage<unsigned char>(Premultiplied(), IntRect(0, 0, 1, 1));
        auto bottom = MakeImage<unsigned char>(Premultiplied(), IntRect(0, 0, 1, 1));
        Set<unsigned char>(*top, 0, 0, {row.top[0], row.top[1], row.top[2], row.top[3]});
        Set<unsigned char>(*bottom, 0, 0, {row.bottom[0], row.bottom[1], row.bottom[2], row.bottom[3]});
        // The bottom image is input and output at once, so both images are built anew for each row
        // of the table.
        CompositeOver<unsigned char>(IntRect(0, 0, 1, 1), *top, *bottom);
        EXPECT_EQ(Get(*bottom, 0, 0), row.expected);
    }
}

TEST(CompositeOver, NeverExceedsFullScaleOnPremultipliedInputAndShiftsInSixteenBits)
{
    RandomGenerator random(11);
    IntRect const bounds(0, 0, 64, 64);
    for (int depth : {8, 16})
    {
        SCOPED_TRACE(depth);
        int const U = depth == 8 ? 255 : 32768;
        // Draws the alpha first and then the three colours with a bound taken from it. The order
        // matters, because the checks below hold only for colours that do not exceed their own
        // alpha.
        auto draw = [&](unsigned short* p)
        {
            int const a = random.NextInt(U + 1);
            for (int k = 0; k < 3; ++k)
                p[k] = static_cast<unsigned short>(random.NextInt(a + 1));
            p[3] = static_cast<unsigned short>(a);
        };
        auto top = MakeImage<unsigned short>(Premultiplied(), bounds);
        auto bottom = MakeImage<unsigned short>(Premultiplied(), bounds);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
            {
                draw(top->PixelAddress(x, y));
                draw(bottom->PixelAddress(x, y));
            }
        // The 16-bit images hold the drawn values at both depths. At depth 8 the alpha bound comes
        // from 255, so the samples are copied into real 8-bit images, which select the 8-bit
        // version of the operation.
        if (depth == 8)
        {
            auto top8 = MakeImage<unsigned char>(Premultiplied(), bounds);
            auto bottom8 = MakeImage<unsigned char>(Premultiplied(), bounds);
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x)
                    for (int k = 0; k < 4; ++k)
                    {
                        top8->PixelAddress(x, y)[k] = static_cast<unsigned char>(top->PixelAddress(x, y)[k]);
                        bottom8->PixelAddress(x, y)[k] =
                            static_cast<unsigned char>(bottom->PixelAddress(x, y)[k]);
                    }
            CompositeOver<unsigned char>(bounds, *top8, *bottom8);
            for (unsigned char v : AllSamples(*bottom8))
                ASSERT_LE(v, 255);
            // Colours must stay at or below the alpha because b - (ta x b) / U never falls as b
            // grows, given ta <= U: a bottom colour no greater than the bottom alpha leaves a
            // remainder no greater either. A sum that wrapped around in 8 bits could break this
            // order.
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x)
                {
                    auto p = Get(*bottom8, x, y);
                    for (int k = 0; k < 3; ++k)
                        ASSERT_LE(p[k], p[3]) << "still premultiplied";
                }
        }
        else
        {
            // Read before the call, which overwrites the bottom image; the formula needs the old
            // bottom sample.
            unsigned short const t0 = top->PixelAddress(5, 5)[0], ta = top->PixelAddress(5, 5)[3];
            unsigned short const b0 = bottom->PixelAddress(5, 5)[0];
            CompositeOver<unsigned short>(bounds, *top, *bottom);
            // Full scale is 2 to the power 15, so the division by it is a shift by 15. The product
            // is formed in int and is at most 32768 x 32768 = 2^30, which fits.
            EXPECT_EQ(bottom->PixelAddress(5, 5)[0], t0 + b0 - ((ta * b0) >> 15));
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x)
                {
                    auto p = Get(*bottom, x, y);
                    ASSERT_LE(p[3], 32768);
                    for (int k = 0; k < 3; ++k)
                        ASSERT_LE(p[k], p[3]) << "still premultiplied";
                }
        }
    }
}

TEST(CompositeOver, RefusesATopWithoutAlphaAndDoesNothingForAnEmptyRectangle)
{
    auto top = MakeImage<unsigned char>(Rgb(), IntRect(0, 0, 2, 2), 9);
    auto bottom = MakeImage<unsigned char>(Premultiplied(), IntRect(0, 0, 2, 2), 100);
    EXPECT_THROW(CompositeOver<unsigned char>(IntRect(0, 0, 2, 2), *top, *bottom), std::invalid_argument);
    // This top would turn every bottom sample into 255 if a single pixel were processed. The 16
    // samples (4 pixels of 4) must still be 100, which also shows that the refused call above
    // wrote nothing before it threw.
    auto opaque = MakeImage<unsigned char>(Premultiplied(), IntRect(0, 0, 2, 2), 255);
    CompositeOver<unsigned char>(IntRect(), *opaque, *bottom);
    EXPECT_EQ(AllSamples(*bottom), std::vector<unsigned char>(16, 100));
}

// ---- Tone range ---------------------------------------------------------------------------

TEST(ClearOutsideToneRange, ClearsAlphaWhereTheToneLeavesTheRange)
{
    struct Row
    {
        char const* name;
        float low;
        float high;
        unsigned short tone;
        bool kept;
    };
    // Limits are fractions of 32768 and both ends belong to the range: 0.5 is 16384, which stays
    // while 16385 goes, and 0.25 is 8192, which stays while 8191 goes. Limits are first brought
    // into 0 to 1, so a high of -0.2 acts as 0 and still keeps tone 0.
    Row const rows[] = {
        {"exactly the upper limit stays", 0.0f, 0.5f, 16384, true},
        {"one above it is cleared", 0.0f, 0.5f, 16385, false},
        {"black stays with low 0", 0.0f, 0.5f, 0, true},
        {"a negative high clears tone 1", 0.0f, -0.2f, 1, false},
        {"a negative high keeps tone 0", 0.0f, -0.2f, 0, true},
        {"below the lower limit is cleared", 0.25f, 1.0f, 8191, false},
        {"at the lower limit stays", 0.25f, 1.0f, 8192, true},
        {"a high above 1 counts as 1", 0.0f, 7.0f, 32768, true},
        {"a negative low counts as 0", -3.0f, 1.0f, 0, true},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto image = MakeImage<unsigned char>(Rgb(true), IntRect(0, 0, 2, 1));
        Set<unsigned char>(*image, 0, 0, {10, 20, 30, 200});
        Set<unsigned char>(*image, 1, 0, {10, 20, 30, 200});
        auto tone = MakeMask<unsigned short>(IntRect(0, 0, 2, 1), row.tone);
        ClearOutsideToneRange<unsigned char>(*image, *tone, NeverAborted(), NoProgress(), row.low, row.high);
        // Only the alpha is set to 0; the colours keep their values even in a cleared pixel.
        EXPECT_EQ(Get(*image, 1, 0), (Samples8{10, 20, 30, static_cast<unsigned char>(row.kept ? 200 : 0)}));
    }
}

TEST(ClearOutsideToneRange, ReadsTheToneMirroredAndRefusesWhatItCannotRead)
{
    auto image = MakeImage<unsigned short>(Rgb(true), IntRect(0, 0, 4, 1), 32768);
    auto tone = MakeMask<unsigned short>(IntRect(0, 0, 2, 1), 0);
    *tone->PixelAddress(1, 0) = 30000; // x = 1 is read by x = 1 only; x = 2 reads x = 0 and x = 3 clamps to 0
    // The upper limit 0.5 is 16384, so only the pixel that reads 30000 loses its alpha. Past the
    // right edge the tone is mirrored about its last column, x = 2 giving 2 x 1 - 2 = 0 and x = 3
    // giving -1, which is held at 0. Repeating the last column instead would clear x = 2 and 3 as
    // well.
    ClearOutsideToneRange<unsigned short>(*image, *tone, NeverAborted(), NoProgress(), 0.0f, 0.5f);
    unsigned short const expected[] = {32768, 0, 32768, 32768};
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(Get(*image, x, 0)[3], expected[x]) << x;

    auto noAlpha = MakeImage<unsigned short>(Rgb(), IntRect(0, 0, 4, 1), 5);
    EXPECT_THROW(
        ClearOutsideToneRange<unsigned short>(*noAlpha, *tone, NeverAborted(), NoProgress(), 0.0f, 0.5f),
        std::invalid_argument);
    // A tone image without samples has nothing to mirror, so it is refused rather than treated as
    // tone 0.
    SingleChannelImage<unsigned short> empty{IntRect()};
    EXPECT_THROW(
        ClearOutsideToneRange<unsigned short>(*image, empty, NeverAborted(), NoProgress(), 0.0f, 0.5f),
        std::invalid_argument);
}

TEST(MaskCompositing, WalksWithAbortAndProgressPerRow)
{
    IntRect const bounds(0, 0, 3, 4);
    // Both inputs are chosen to change every pixel: 200 x 128 / 255 gives 100, and tone 20000 lies
    // above the limit of 16384, which clears the alpha. Otherwise the check for a finished first
    // row could not tell it from an untouched one.
    auto mask = MakeMask<unsigned char>(bounds, 128);
    auto tone = MakeMask<unsigned short>(bounds, 20000);
    struct Row
    {
        char const* name;
        std::function<void(Image<unsigned char>&, AbortTester const&, ProgressUpdateSink&)> call;
    };
    Row const rows[] = {
        {"multiply by mask", [&](Image<unsigned char>& i, AbortTester const& a, ProgressUpdateSink& s)
         { MultiplyByMask<unsigned char>(i, *mask, bounds, a, s); }},
        {"tone range", [&](Image<unsigned char>& i, AbortTester const& a, ProgressUpdateSink& s)
         { ClearOutsideToneRange<unsigned char>(i, *tone, a, s, 0.0f, 0.5f); }},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto image = MakeImage<unsigned char>(Premultiplied(), bounds, 200);
        RecordingSink sink;
        row.call(*image, NeverAborted(), sink);
        EXPECT_EQ(sink.values, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
        auto fresh = MakeImage<unsigned char>(Premultiplied(), bounds, 200);
        // Lets one question pass and aborts at the next. As the first row is changed and the
        // second is not, the tester must be asked before each row and not after it. The image is a
        // new one because the finished run above has already altered the other. An aborted call
        // leaves its partial result in place.
        AbortAfter abort(1);
        EXPECT_THROW(row.call(*fresh, abort, NoProgress()), RenderAbortException);
        EXPECT_NE(Get(*fresh, 0, 0), (Samples8{200, 200, 200, 200})) << "the first row is done";
        EXPECT_EQ(Get(*fresh, 0, 1), (Samples8{200, 200, 200, 200})) << "the second is not";
    }

    // The scaled version works on 16-bit heights and does not fit the table's call type, so it is
    // run by itself.
    Image<unsigned short> heights(PixelOrganization(), bounds);
    heights.Fill(100, bounds);
    RecordingSink sink;
    // A limit of 1000 questions is far more than four rows need, so the pass runs to its end.
    AbortAfter never(1000);
    MultiplyByMaskScaled<unsigned char>(heights, *mask, bounds, never, sink, 1.0f);
    EXPECT_EQ(sink.values, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
}

} // namespace
