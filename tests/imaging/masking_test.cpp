/*
 * Tests the blending of a source image into a destination under a mask, in place: a full mask
 * keeps the destination and a zero mask brings back the source. The integer result is s + (d - s)
 * x m / scale, with scale 255 for bytes and 32768 for 16-bit samples, while float uses 1. Mask
 * leaves pixels beyond the mask's bounds alone, whereas the Safe variants use the mask's outside
 * value there. The opacity functions change only the alpha sample. Since the destination is both
 * input and output, tests that blend repeatedly have to keep track of its contents.
 */
#include "imaging/operations/Masking.h"
#include "tests/support/OperationImages.h"
#include "tests/support/ProgressSinks.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace testimg;
using testprogress::RecordingSink;

namespace
{

/// Blends one grey sample with Mask and returns the destination.
template <class T> T BlendOne(T s, T d, T m)
{
    IntRect const px(0, 0, 1, 1);
    auto source = MakeImage<T>(Gray(), px, s);
    auto destination = MakeImage<T>(Gray(), px, d);
    auto mask = MakeMask<T>(px, m);
    // The destination supplies d and then receives the result, which is why the answer is read
    // back from it.
    JzImageUtils::Mask<T>(px, *source, *mask, *destination);
    return Get(*destination, 0, 0)[0];
}

TEST(MaskBlend, IntegerQuotientIsTruncatedTowardZero)
{
    struct Row
    {
        char const* name;
        int s, d, m, expected;
    };
    // First row: 100 + 100 x 128 / 255 = 100 + 50.2, giving 150. In the second the quotient is
    // -50.2; rounding down instead of towards zero would give 149. In the last, -1/255 becomes 0
    // and leaves 10.
    Row const bytes[] = {
        {"half mask, destination brighter", 100, 200, 128, 150},
        {"half mask, destination darker (-50.2 truncates to -50)", 200, 100, 128, 150},
        {"mask 0 restores the source", 37, 201, 0, 37},
        {"full mask keeps the destination", 37, 201, 255, 201},
        {"small negative quotient truncates to 0", 10, 9, 1, 10},
    };
    for (auto const& r : bytes)
    {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(BlendOne<unsigned char>(r.s, r.d, r.m), r.expected);
    }
    // Full scale is 32768, not 65535. In the second row -32767 / 32768 must become 0; an
    // arithmetic right shift would give -1 and so 32767. In the last row the product 4294836225
    // exceeds a signed 32-bit integer; divided by the scale it is 131068, whose low 16 bits are
    // 65532.
    Row const shorts[] = {
        {"16-bit half mask", 0, 32768, 16384, 16384},
        {"16-bit negative quotient truncates", 32768, 1, 1, 32768},
        {"16-bit mask 0 restores the source", 1234, 30000, 0, 1234},
        {"16-bit full mask keeps the destination", 1234, 30000, 32768, 30000},
        {"16-bit samples above the scale do not overflow", 0, 65535, 65535,
         static_cast<int>((65535LL * 65535 / 32768) & 0xFFFF)},
    };
    for (auto const& r : shorts)
    {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(BlendOne<unsigned short>(r.s, r.d, r.m), r.expected);
    }
}

TEST(MaskBlend, FloatIsLinear)
{
    // 0.25 + 0.5 x 0.5 = 0.5. The two ends of the mask below are compared exactly.
    EXPECT_FLOAT_EQ(BlendOne<float>(0.25f, 0.75f, 0.5f), 0.5f);
    EXPECT_EQ(BlendOne<float>(0.25f, 0.75f, 0.0f), 0.25f);
    EXPECT_EQ(BlendOne<float>(0.25f, 0.75f, 1.0f), 0.75f);
}

/// Source, destination and mask at different bounds: the mask covers only part of the
/// rectangle, so Mask and MaskSafe differ outside it.
class MaskCoverage : public ::testing::Test
{
protected:
    // 8 x 6 pixels, with the 3 x 3 mask lying fully inside.
    IntRect const imageBounds{10, 20, 18, 26};
    IntRect const maskBounds{12, 21, 15, 24};
    // The source has an origin and size of its own, so each image must be addressed through its
    // own bounds. Its value 10 and the destination's 250 show which one a pixel came from.
    std::unique_ptr<Image<unsigned char>> source =
        MakeImage<unsigned char>(Rgb(true), IntRect(0, 0, 40, 40), 10);
    std::unique_ptr<Image<unsigned char>> destination = MakeImage<unsigned char>(Rgb(true), imageBounds, 250);

    bool InsideMask(int x, int y) const { return maskBounds.Contains(x, y); }
};

TEST_F(MaskCoverage, MaskChangesOnlyPixelsInsideTheMask)
{
    // The last argument is the value outside the mask. It is 0 here, so if Mask used it, the
    // surrounding pixels would turn to 10 instead of staying 250.
    auto mask = MakeMask<unsigned char>(maskBounds, 0, 0);
    JzImageUtils::Mask<unsigned char>(imageBounds, *source, *mask, *destination);
    for (int y = imageBounds.y0; y < imageBounds.y1; ++y)
        for (int x = imageBounds.x0; x < imageBounds.x1; ++x)
        {
            SCOPED_TRACE(::testing::Message() << "(" << x << ", " << y << ")");
            unsigned char const expected = InsideMask(x, y) ? 10 : 250;
            // All four samples are compared, because this blend treats alpha like the colour
            // samples.
            EXPECT_EQ(Get(*destination, x, y), std::vector<unsigned char>(4, expected));
        }
}

TEST_F(MaskCoverage, MaskSafeUsesTheOutsideValueBeyondTheMask)
{
    struct Row
    {
        char const* name;
        unsigned char outside;
        unsigned char expectedOutside;
    };
    Row const rows[] = {{"outside value 255 keeps the destination", 255, 250},
                        {"outside value 0 takes the source", 0, 10}};
    for (auto const& r : rows)
    {
        SCOPED_TRACE(r.name);
        // The previous row of the table has already blended into this image, so it must be reset
        // first.
        destination->Fill(250, imageBounds);
        auto mask = MakeMask<unsigned char>(maskBounds, 0, r.outside);
        JzImageUtils::MaskSafe(imageBounds, *source, *mask, *destination);
        for (int y = imageBounds.y0; y < imageBounds.y1; ++y)
            for (int x = imageBounds.x0; x < imageBounds.x1; ++x)
            {
                unsigned char const expected = InsideMask(x, y) ? 10 : r.expectedOutside;
                ASSERT_EQ(Get(*destination, x, y), std::vector<unsigned char>(4, expected)) << x << "," << y;
            }
    }
}

TEST_F(MaskCoverage, EmptyOrMissedRectangleLeavesDestinationUntouched)
{
    auto mask = MakeMask<unsigned char>(maskBounds, 0, 0);
    auto const before = AllSamples(*destination);
    JzImageUtils::Mask<unsigned char>(IntRect(12, 21, 12, 24), *source, *mask, *destination);
    // x starts at 16 while the mask ends before 15, so nothing overlaps. This case is tried only
    // with Mask, as MaskSafe would apply the outside value there.
    JzImageUtils::Mask<unsigned char>(IntRect(16, 20, 18, 26), *source, *mask,
                                      *destination); // misses the mask
    JzImageUtils::MaskSafe(IntRect(12, 21, 15, 21), *source, *mask, *destination);
    EXPECT_EQ(AllSamples(*destination), before);
}

TEST_F(MaskCoverage, RectangleBeyondTheImagesIsClipped)
{
    // A rectangle reaching past the destination must not write outside it (checked by the
    // sanitizer build); inside, it behaves as the clipped rectangle.
    auto mask = MakeMask<unsigned char>(IntRect(0, 0, 40, 40), 0, 0);
    JzImageUtils::MaskSafe(IntRect(0, 0, 40, 40), *source, *mask, *destination);
    // 8 x 6 pixels of 4 samples. The clipped rectangle is the entire destination, so a zero mask
    // turns all of it into source.
    EXPECT_EQ(AllSamples(*destination), std::vector<unsigned char>(8 * 6 * 4, 10));
}

TEST(MaskSafeProgress, ReportsOncePerRowEndingAtTo)
{
    IntRect const b(0, 0, 5, 4);
    auto source = MakeImage<unsigned char>(Gray(), b, 1);
    auto destination = MakeImage<unsigned char>(Gray(), b, 2);
    // The mask covers only rows 1 and 2, yet rows 0 and 3 must be reported as well.
    auto mask = MakeMask<unsigned char>(IntRect(1, 1, 3, 3), 128, 0);
    RecordingSink sink;
    JzImageUtils::MaskSafe(b, *source, *mask, *destination, sink, 0.0, 1.0);
    EXPECT_EQ(sink.values, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));

    RecordingSink ranged;
    JzImageUtils::MaskSafe(b, *source, *mask, *destination, ranged, 0.2, 0.6);
    ASSERT_EQ(ranged.values.size(), 4u);
    // The first of four rows adds a quarter of the span: 0.2 + 0.4 / 4 = 0.3.
    EXPECT_DOUBLE_EQ(ranged.values.front(), 0.3);
    EXPECT_DOUBLE_EQ(ranged.values.back(), 0.6);
}

TEST(MaskConstant, FullMaskKeepsAndZeroMaskRestoresEverySample)
{
    // Property over many sample pairs: the two ends of the mask are exact for integer types.
    IntRect const b(0, 0, 256, 1);
    auto source = MakeImage<unsigned char>(Gray(), b);
    auto destination = MakeImage<unsigned char>(Gray(), b);
    // Pairs x with 255 - x, so the difference d - s runs from 255 down to -255 and both signs are
    // covered.
    for (int x = 0; x < 256; ++x)
    {
        Set<unsigned char>(*source, x, 0, {static_cast<unsigned char>(x)});
        Set<unsigned char>(*destination, x, 0, {static_cast<unsigned char>(255 - x)});
    }
    // Taken before blending, as the call below works on the destination itself.
    auto const original = AllSamples(*destination);
    auto full = MakeMask<unsigned char>(b, 255);
    JzImageUtils::Mask<unsigned char>(b, *source, *full, *destination);
    EXPECT_EQ(AllSamples(*destination), original);
    auto zero = MakeMask<unsigned char>(b, 0);
    // The same destination can be used again because the full mask was just shown to leave it
    // unchanged.
    JzImageUtils::Mask<unsigned char>(b, *source, *zero, *destination);
    EXPECT_EQ(AllSamples(*destination), AllSamples(*source));
}

TEST(MaskOpacitySafe, AlphaIsSourceAlphaTimesMaskFloored)
{
    struct Row
    {
        char const* name;
        int a, m, expected;
    };
    Row const bytes[] = {
        {"200 x 100 / 255 = 78.4", 200, 100, 78}, {"255 x 128 / 255", 255, 128, 128}, {"mask 0", 200, 0, 0}};
    for (auto const& r : bytes)
    {
        SCOPED_TRACE(r.name);
        IntRect const px(3, 4, 4, 5);
        auto source = MakeImage<unsigned char>(Rgb(true), px);
        Set<unsigned char>(*source, 3, 4, {1, 2, 3, static_cast<unsigned char>(r.a)});
        // The fill of 77 acts as a marker: colour samples must still hold it, and only alpha is
        // replaced.
        auto destination = MakeImage<unsigned char>(Rgb(true), px, 77);
        auto mask = MakeMask<unsigned char>(px, static_cast<unsigned char>(r.m));
        JzImageUtils::MaskOpacitySafe<unsigned char>(px, *source, *mask, *destination);
        EXPECT_EQ(Get(*destination, 3, 4),
                  (std::vector<unsigned char>{77, 77, 77, static_cast<unsigned char>(r.expected)}));
    }

    IntRect const px(0, 0, 1, 1);
    auto source = MakeImage<unsigned short>(Gray(true, false), px);
    // Alpha is at full scale, 32768, so multiplying by 16384 / 32768 gives 16384. The grey sample
    // must stay at the destination's 9, not take the source's 5.
    Set<unsigned short>(*source, 0, 0, {32768, 5});
    auto destination = MakeImage<unsigned short>(Gray(true, false), px, 9);
    auto mask = MakeMask<unsigned short>(px, 16384);
    JzImageUtils::MaskOpacitySafe<unsigned short>(px, *source, *mask, *destination);
    EXPECT_EQ(Get(*destination, 0, 0), (std::vector<unsigned short>{16384, 9})) << "alpha first: sample 0";
}

TEST(MaskOpacitySafe, OutsideTheMaskUsesOutsideValue)
{
    IntRect const b(0, 0, 3, 1);
    auto source = MakeImage<unsigned char>(Gray(true), b, 200);
    auto destination = MakeImage<unsigned char>(Gray(true), b, 0);
    auto mask = MakeMask<unsigned char>(IntRect(1, 0, 2, 1), 255, 100);
    JzImageUtils::MaskOpacitySafe<unsigned char>(b, *source, *mask, *destination);
    // Samples alternate grey and alpha. The middle pixel has a full mask and keeps 200; its
    // neighbours use the outside value 100, and 200 x 100 / 255 = 78.4 becomes 78.
    EXPECT_EQ(AllSamples(*destination), (std::vector<unsigned char>{0, 78, 0, 200, 0, 78}));
}

TEST(MaskWithAutoselect, MultipliesTheTwoAlphas)
{
    IntRect const px(0, 0, 1, 1);
    auto s8 = MakeImage<unsigned char>(Rgb(true), px, 128);
    auto d8 = MakeImage<unsigned char>(Rgb(true), px, 128);
    // 128 x 128 / 255 = 64.25, stored as 64. The colours 1, 2, 3 differ from the source's 128, so
    // a copied colour would show.
    Set<unsigned char>(*d8, 0, 0, {1, 2, 3, 128});
    JzImageUtils::MaskWithAutoselect<unsigned char>(px, *s8, *d8);
    EXPECT_EQ(Get(*d8, 0, 0), (std::vector<unsigned char>{1, 2, 3, 64}));

    auto s16 = MakeImage<unsigned short>(Gray(true), px, 16384);
    auto d16 = MakeImage<unsigned short>(Gray(true), px, 16383);
    JzImageUtils::MaskWithAutoselect<unsigned short>(px, *s16, *d16);
    EXPECT_EQ(Get(*d16, 0, 0)[1], 8191) << "16383 x 16384 >> 15 = 8191.5 floored";

    auto sf = MakeImage<float>(Gray(true), px, 0.5f);
    auto df = MakeImage<float>(Gray(true), px, 0.25f);
    JzImageUtils::MaskWithAutoselect<float>(px, *sf, *df);
    // 0.5 x 0.25 = 0.125. These values are exact in binary, so no tolerance is needed.
    EXPECT_EQ(Get(*df, 0, 0), (std::vector<float>{0.25f, 0.125f}));
}

} // namespace
