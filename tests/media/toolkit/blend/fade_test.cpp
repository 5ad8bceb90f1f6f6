/*
 * Checks the mask-driven fades on tiny images whose results can be worked out by hand. Each test
 * fills an image and a mask, runs a fade that changes the image in place, then reads pixels back.
 * A low mask value lets the fade act and a full one keeps the pixel, with strength scaling the
 * effect. The pixel fades also take an abort tester and a progress sink, while the plane fade
 * takes neither and throws on unusable arguments.
 */
#include "imaging/core/AbortTester.h"
#include "imaging/core/JzResult.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "media/toolkit/blend/Fade.h"
#include "tests/support/AbortTesters.h"
#include "tests/support/OperationImages.h"
#include "tests/support/ProgressSinks.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>
#include <vector>

namespace
{

using testimg::Get;
using testimg::MakeImage;
using testimg::MakeMask;
using testimg::MakePixel;
using testimg::Rgb;
using testimg::Set;
using testprogress::RecordingSink;

using Samples8 = std::vector<unsigned char>;
using Samples16 = std::vector<unsigned short>;

using testabort::AbortAfter;

// The expected values follow new = old * l + colour * (1 - l), with l = 1 - strength * (1 - mask /
// full scale).
TEST(FadeToColorByMask, MovesColourTowardTheColourByStrengthWhereTheMaskIsLow)
{
    struct Row
    {
        char const* name;
        float strength;
        unsigned char mask;
        Samples8 expected; // the pixel starts as (200, 100, 40, 90), the colour is (0, 250, 41, 7)
    };
    // NaN fails every ordered comparison, so a clamp built from comparisons can let it through;
    // the last row expects it to act like strength 0.
    float const nan = std::numeric_limits<float>::quiet_NaN();
    // At strength 0.5 under mask 0, l is 0.5: 200 toward 0 gives 100, 100 toward 250 gives 175,
    // and 40 toward 41 gives 40.5, stored as 40.
    Row const rows[] = {
        {"strength 0 keeps every pixel", 0.0f, 0, {200, 100, 40, 90}},
        {"full strength under mask 0 lays the colour, alpha kept", 1.0f, 0, {0, 250, 41, 90}},
        {"half strength under mask 0 goes halfway", 0.5f, 0, {100, 175, 40, 90}},
        {"half strength under a full mask keeps the pixel", 0.5f, 255, {200, 100, 40, 90}},
        {"strength above 1 is clamped to 1", 1.5f, 0, {0, 250, 41, 90}},
        {"a control value of 300 does not overshoot", 3.0f, 0, {0, 250, 41, 90}},
        {"negative strength fades nothing", -0.5f, 0, {200, 100, 40, 90}},
        {"NaN strength fades nothing", nan, 0, {200, 100, 40, 90}},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Bounds away from the origin show up code that confuses image coordinates with buffer
        // offsets. x1 and y1 are exclusive, so this is 4 by 2 pixels.
        IntRect const bounds(2, 3, 6, 5);
        auto image = MakeImage<unsigned char>(Rgb(true), bounds);
        for (int y = bounds.y0; y < bounds.y1; ++y)
            for (int x = bounds.x0; x < bounds.x1; ++x)
                Set<unsigned char>(*image, x, y, {200, 100, 40, 90});
        auto mask = MakeMask<unsigned char>(bounds, row.mask);
        // The colour's alpha of 255 differs from the pixels' 90, so an alpha copied from the
        // colour would show.
        auto color = MakePixel<unsigned char>(Rgb(true), {0, 250, 41, 255});
        FadeToColorByMask<unsigned char>(*image, *mask, color, NeverAborted(), NoProgress(), row.strength);
        for (int y = bounds.y0; y < bounds.y1; ++y)
            for (int x = bounds.x0; x < bounds.x1; ++x)
                ASSERT_EQ(Get(*image, x, y), row.expected);
    }
}

TEST(FadeToColorByMask, SixteenBitScaleAndOverFullMasks)
{
    // Full scale for 16-bit samples is 32768, not 65535, so a mask sample can exceed it. One pixel
    // each covers half, full and beyond.
    IntRect const bounds(0, 0, 3, 1);
    auto image = MakeImage<unsigned short>(Rgb(true), bounds);
    for (int x = 0; x < 3; ++x)
        Set<unsigned short>(*image, x, 0, {0, 32768, 1000, 500});
    auto mask = MakeMask<unsigned short>(bounds);
    *mask->PixelAddress(0, 0) = 16384; // l = 0.5
    *mask->PixelAddress(1, 0) = 32768; // full: unchanged
    *mask->PixelAddress(2, 0) = 65535; // past full scale: treated as full, not extrapolated
    auto color = MakePixel<unsigned short>(Rgb(true), {32768, 0, 3000, 0});
    FadeToColorByMask<unsigned short>(*image, *mask, color, NeverAborted(), NoProgress(), 1.0f);
    // With l = 0.5, 1000 toward 3000 gives 2000, and alpha stays 500 although the colour's alpha
    // is 0.
    EXPECT_EQ(Get(*image, 0, 0), (Samples16{16384, 16384, 2000, 500}));
    EXPECT_EQ(Get(*image, 1, 0), (Samples16{0, 32768, 1000, 500}));
    EXPECT_EQ(Get(*image, 2, 0), (Samples16{0, 32768, 1000, 500}));
}

TEST(FadeToColorByMask, OnlyWhereTheMaskLiesAndNeverTheAlphaOfAlphaFirstPixels)
{
    // Alpha is the first sample here, so a loop that assumes it comes last would overwrite 33 and
    // leave 30 alone.
    PixelOrganization const argb(ColorSpace::RGB, 3, true, true, false);
    auto image = MakeImage<unsigned char>(argb, IntRect(0, 0, 6, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            Set<unsigned char>(*image, x, y, {33, 10, 20, 30});
    auto mask = MakeMask<unsigned char>(IntRect(2, 1, 10, 3), 0); // reaches past the image
    auto color = MakePixel<unsigned char>(argb, {255, 110, 120, 130});
    FadeToColorByMask<unsigned char>(*image, *mask, color, NeverAborted(), NoProgress(), 1.0f);
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 6; ++x)
        {
            // No upper test on x is needed: the mask runs to column 10, but the image ends at 6.
            bool const inside = x >= 2 && y >= 1 && y < 3;
            SCOPED_TRACE(testing::Message() << x << "," << y);
            EXPECT_EQ(Get(*image, x, y), inside ? (Samples8{33, 110, 120, 130}) : (Samples8{33, 10, 20, 30}));
        }
    }
}

TEST(FadeToColorByMask, AsksForAbortAtEveryRowAndReportsEveryRow)
{
    IntRect const bounds(0, 0, 5, 4);
    auto image = MakeImage<unsigned char>(Rgb(true), bounds, 100);
    auto mask = MakeMask<unsigned char>(bounds, 0);
    auto color = MakePixel<unsigned char>(Rgb(true), {0, 0, 0, 0});

    RecordingSink sink;
    FadeToColorByMask<unsigned char>(*image, *mask, color, NeverAborted(), sink, 0.5f);
    // Four rows give steps of a quarter, reported after each row and ending at exactly 1.0.
    EXPECT_EQ(sink.values, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));

    // The first image is already faded to 50, so the abort case needs an unfaded one to tell
    // finished rows from untouched ones.
    auto fresh = MakeImage<unsigned char>(Rgb(true), bounds, 100);
    // Two checks pass and the third aborts, so rows 0 and 1 are faded and row 2 is not. The work
    // already done is not rolled back.
    AbortAfter abort(2);
    EXPECT_THROW(FadeToColorByMask<unsigned char>(*fresh, *mask, color, abort, NoProgress(), 0.5f),
                 RenderAbortException);
    EXPECT_EQ(Get(*fresh, 0, 1), (Samples8{50, 50, 50, 100})) << "rows before the abort are faded";
    EXPECT_EQ(Get(*fresh, 0, 2), (Samples8{100, 100, 100, 100})) << "rows after it are not";
}

TEST(FadeAlphaByMask, ScalesOnlyTheAlpha)
{
    IntRect const bounds(0, 0, 2, 1);
    auto image = MakeImage<unsigned char>(Rgb(true), bounds);
    Set<unsigned char>(*image, 0, 0, {10, 20, 30, 200});
    Set<unsigned char>(*image, 1, 0, {10, 20, 30, 200});
    auto mask = MakeMask<unsigned char>(bounds, 255);
    *mask->PixelAddress(0, 0) = 0;
    FadeAlphaByMask<unsigned char>(*image, *mask, NeverAborted(), NoProgress(), 0.5f);
    // Mask 0 at strength 0.5 keeps half the alpha, 200 to 100; the full mask on the next pixel
    // keeps all of it.
    EXPECT_EQ(Get(*image, 0, 0), (Samples8{10, 20, 30, 100}));
    EXPECT_EQ(Get(*image, 1, 0), (Samples8{10, 20, 30, 200}));

    auto image16 = MakeImage<unsigned short>(Rgb(true), bounds);
    Set<unsigned short>(*image16, 0, 0, {1, 2, 3, 32768});
    auto mask16 = MakeMask<unsigned short>(bounds, 0);
    FadeAlphaByMask<unsigned short>(*image16, *mask16, NeverAborted(), NoProgress(), 7.0f); // clamped to 1
    EXPECT_EQ(Get(*image16, 0, 0), (Samples16{1, 2, 3, 0}));
}

// The template argument names the mask's sample type; the image is 16-bit in both calls. Alpha is
// scaled like the other samples.
TEST(FadeSamplesByMask, ScalesEverySampleOfASixteenBitImageWithEitherMaskDepth)
{
    IntRect const bounds(0, 0, 1, 1);
    auto image = MakeImage<unsigned short>(Rgb(true), bounds);
    Set<unsigned short>(*image, 0, 0, {32768, 20000, 4, 32768});
    auto mask8 = MakeMask<unsigned char>(bounds, 0);
    FadeSamplesByMask<unsigned char>(*image, *mask8, NeverAborted(), NoProgress(), 0.25f);
    // Mask 0 at strength 0.25 keeps three quarters: 20000 becomes 15000 and 4 becomes 3.
    EXPECT_EQ(Get(*image, 0, 0), (Samples16{24576, 15000, 3, 24576}));

    auto mask16 = MakeMask<unsigned short>(bounds, 16384);
    FadeSamplesByMask<unsigned short>(*image, *mask16, NeverAborted(), NoProgress(), 1.0f);
    // This call starts from the previous result, and the half mask halves it. The 3 becomes 1.5
    // and is stored as 1, so the fraction is dropped.
    EXPECT_EQ(Get(*image, 0, 0), (Samples16{12288, 7500, 1, 12288}));
}

// Values are blended after taking the root and then raised back to the power. Here the power is 2,
// so 0.64 is blended as 0.8.
TEST(FadePlanesTowardTargets, FadesInPowerSpaceTowardEachPlanesTarget)
{
    IntRect const bounds(0, 0, 2, 1);
    auto a = MakeMask<float>(bounds, 0.64f);
    auto b = MakeMask<float>(bounds, -3.0f); // negative values count as 0 before the root
    auto mask = MakeMask<float>(bounds, 1.0f);
    *mask->PixelAddress(0, 0) = 0.0f;
    // The list holds raw pointers only; a and b keep ownership and must outlive the call. Targets
    // pair with planes by position.
    std::vector<SingleChannelImage<float>*> planes{a.get(), b.get()};
    FadePlanesTowardTargets(planes, *mask, {0.5f, 0.3f}, 2.0f, 1.0f);
    EXPECT_FLOAT_EQ(*a->PixelAddress(0, 0), 0.25f) << "mask 0: the target, raised to the power";
    EXPECT_FLOAT_EQ(*b->PixelAddress(0, 0), 0.09f);
    // A tolerance is used because the square root and squaring may not return exactly 0.64.
    EXPECT_NEAR(*a->PixelAddress(1, 0), 0.64f, 1e-6f) << "full mask: the value itself";
    // Even a full mask does not bring back -3, since the value was raised to 0 before blending.
    EXPECT_EQ(*b->PixelAddress(1, 0), 0.0f);
}

TEST(FadePlanesTowardTargets, RefusesPlanesItCannotFadeAndChangesNothing)
{
    // The valid plane comes first in the list, so a size check made only on reaching each plane
    // would already have faded it before the throw.
    auto first = MakeMask<float>(IntRect(0, 0, 4, 4), 0.5f);
    auto small = MakeMask<float>(IntRect(0, 0, 2, 2), 0.5f);
    auto mask = MakeMask<float>(IntRect(0, 0, 4, 4), 0.0f);
    std::vector<SingleChannelImage<float>*> planes{first.get(), small.get()};
    EXPECT_THROW(FadePlanesTowardTargets(planes, *mask, {0.0f, 0.0f}, 1.0f, 1.0f), std::invalid_argument);
    EXPECT_THROW(FadePlanesTowardTargets(planes, *mask, {0.0f}, 1.0f, 1.0f), std::invalid_argument);
    std::vector<SingleChannelImage<float>*> one{first.get()};
    // The plane and target count fit here, which leaves the power of 0 as the reason to refuse:
    // its root would need 1 / 0.
    EXPECT_THROW(FadePlanesTowardTargets(one, *mask, {0.0f}, 0.0f, 1.0f), std::invalid_argument);
    // Mask 0 at strength 1 would drive a faded sample to the target 0, so 0.5 proves that nothing
    // was written here.
    EXPECT_EQ(*first->PixelAddress(3, 3), 0.5f);
    EXPECT_EQ(*small->PixelAddress(1, 1), 0.5f);
}

} // namespace
