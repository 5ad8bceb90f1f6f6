/*
 * Checks the JzImageUtils copy functions by filling small images with known samples, copying
 * between them and comparing the result with literal values or a recomputed formula. The depth
 * conversion tests pin how 16-bit and float samples scale to bytes and back, with 32768 and 1.0 as
 * full scale. The remaining tests pin geometry and channel placement: copies stay within the
 * bounds the two images share, and samples outside them keep their fill value. Destinations are
 * therefore mostly prefilled with a value the source does not produce, so an untouched sample can
 * be told from a written one.
 */
#include "imaging/operations/RegionCopy.h"
#include "tests/support/OperationImages.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace testimg;

namespace
{

// Converts one value through a 1x1 image using the overload without a rectangle; FloatToByte takes
// the overload with one, so the two helpers together exercise both forms.
unsigned char ShortToByte(unsigned short v)
{
    Image<unsigned short> s(Gray(), IntRect(0, 0, 1, 1));
    s.PixelAddress(0, 0)[0] = v;
    Image<unsigned char> d(Gray(), IntRect(0, 0, 1, 1));
    JzImageUtils::CopyRegionToByte(s, d);
    return d.PixelAddress(0, 0)[0];
}

unsigned char FloatToByte(float v)
{
    Image<float> s(Gray(), IntRect(0, 0, 1, 1));
    s.PixelAddress(0, 0)[0] = v;
    Image<unsigned char> d(Gray(), IntRect(0, 0, 1, 1));
    JzImageUtils::CopyRegionToByte(s, d, IntRect(0, 0, 1, 1));
    return d.PixelAddress(0, 0)[0];
}

TEST(DepthConversion, SixteenToEightRoundsHalvesUp)
{
    struct Row
    {
        unsigned short in;
        unsigned char out;
    };
    // Full scale is 32768, not 65535, so the result is v x 255 / 32768 rounded to nearest. 64
    // gives 0.498 and falls to 0, 65 gives 0.506 and rises to 1, and 16384 lands exactly on 127.5,
    // which pins halves going up to 128.
    Row const rows[] = {{0, 0}, {64, 0}, {65, 1}, {16384, 128}, {32767, 255}, {32768, 255}};
    for (auto const& r : rows)
    {
        SCOPED_TRACE(r.in);
        EXPECT_EQ(ShortToByte(r.in), r.out);
    }
}

TEST(DepthConversion, FloatToEightClampsAndMapsNaNToZero)
{
    struct Row
    {
        char const* name;
        float in;
        unsigned char out;
    };
    // The rows cover values where a plain cast would be undefined: NaN, the infinities and 1e30.
    // The half step row gives v x 255 + 0.5 of about 0.99975, which must floor to 0, whereas 0.5
    // gives exactly 128.
    Row const rows[] = {
        {"0.5", 0.5f, 128},
        {"-0.2", -0.2f, 0},
        {"1.7", 1.7f, 255},
        {"NaN", std::numeric_limits<float>::quiet_NaN(), 0},
        {"huge", 1e30f, 255},
        {"+inf", std::numeric_limits<float>::infinity(), 255},
        {"-inf", -std::numeric_limits<float>::infinity(), 0},
        {"just below a half step", 0.5f / 255.0f - 1e-6f, 0},
        {"1.0", 1.0f, 255},
        {"-0.0", -0.0f, 0},
    };
    for (auto const& r : rows)
    {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(FloatToByte(r.in), r.out);
    }
}

TEST(DepthConversion, FloatToEightMatchesTheSinglePrecisionFormulaEverywhereInRange)
{
    // Property: the clamped floor(v x 255 + 0.5), all in float, for a dense sweep of [-0.1, 1.1].
    Image<float> s(Gray(), IntRect(0, 0, 12001, 1));
    Image<unsigned char> d(Gray(), IntRect(0, 0, 12001, 1));
    // 12001 samples in steps of 0.0001 run from -0.1 to about 1.1, so both clamps are reached as
    // well as the range between them.
    for (int i = 0; i <= 12000; ++i)
        s.PixelAddress(i, 0)[0] = -0.1f + static_cast<float>(i) * 1e-4f;
    JzImageUtils::CopyRegionToByte(s, d);
    for (int i = 0; i <= 12000; ++i)
    {
        // Reading the stored sample back gives the formula exactly the float that was converted.
        float const v = s.PixelAddress(i, 0)[0];
        float const r = std::floor(v * 255.0f + 0.5f);
        // The clamp has to come before the cast, because converting an out-of-range float to
        // unsigned char is undefined; at 1.1 the floored value is about 281.
        unsigned char const expected = r < 0.0f ? 0 : (r > 255.0f ? 255 : static_cast<unsigned char>(r));
        // ASSERT stops at the first mismatch, so a wrong formula reports one value rather than
        // thousands.
        ASSERT_EQ(d.PixelAddress(i, 0)[0], expected) << v;
    }
}

TEST(DepthConversion, FromEightBitEdgeValuesAndRoundTrip)
{
    // Column v holds value v, so in the checks below the input value doubles as the x coordinate
    // to look up.
    Image<unsigned char> s(Gray(), IntRect(0, 0, 256, 1));
    for (int v = 0; v < 256; ++v)
        s.PixelAddress(v, 0)[0] = static_cast<unsigned char>(v);
    Image<unsigned short> wide(Gray(), IntRect(0, 0, 256, 1));
    Image<float> real(Gray(), IntRect(0, 0, 256, 1));
    JzImageUtils::CopyFromByteImage(s, wide);
    JzImageUtils::CopyFromByteImage(s, real, IntRect(0, 0, 256, 1));

    struct Row
    {
        int in;
        unsigned short out;
    };
    // The widening is v x 32768 / 255 rounded to nearest: 1 gives 128.50 and becomes 129, 128
    // gives 16448.25 and becomes 16448, and 255 reaches 32768 exactly.
    for (Row r : {Row{0, 0}, Row{1, 129}, Row{128, 16448}, Row{255, 32768}})
    {
        SCOPED_TRACE(r.in);
        EXPECT_EQ(wide.PixelAddress(r.in, 0)[0], r.out);
    }
    // This comparison is exact, so the result must equal a single float division by 255; an
    // approach such as multiplying by a rounded reciprocal could differ in the last bit.
    EXPECT_EQ(real.PixelAddress(128, 0)[0], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(real.PixelAddress(128, 0)[0], 0.50196081f);
    EXPECT_EQ(real.PixelAddress(255, 0)[0], 1.0f);
    EXPECT_EQ(real.PixelAddress(0, 0)[0], 0.0f);

    // 8 -> 16 -> 8 and 8 -> float -> 8 return every value unchanged.
    Image<unsigned char> back(Gray(), IntRect(0, 0, 256, 1));
    JzImageUtils::CopyRegionToByte(wide, back);
    EXPECT_EQ(AllSamples(back), AllSamples(s));
    // Overwrites the result of the 16-bit trip, which already equals the source; without this the
    // float check could pass on leftover samples.
    back.Fill(7, back.bounds());
    JzImageUtils::CopyRegionToByte(real, back);
    EXPECT_EQ(AllSamples(back), AllSamples(s));
}

TEST(CopyRegion, CopiesEverySampleOfTheClippedRectangle)
{
    auto source = MakeImage<unsigned short>(Rgb(true), IntRect(0, 0, 10, 10));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            Set<unsigned short>(*source, x, y,
                                {static_cast<unsigned short>(x), static_cast<unsigned short>(y), 7, 9});
    auto destination = MakeImage<unsigned short>(Rgb(true), IntRect(5, 5, 15, 15), 1);
    // The rectangle exceeds both images, so clipping leaves x and y from 5 to 9, the 25 pixels
    // they share. The other destination pixels must keep their fill of 1.
    JzImageUtils::CopyRegion(*source, *destination, IntRect(-100, -100, 100, 100));
    for (int y = 5; y < 15; ++y)
        for (int x = 5; x < 15; ++x)
        {
            std::vector<unsigned short> expected =
                (x < 10 && y < 10) ? std::vector<unsigned short>{static_cast<unsigned short>(x),
                                                                 static_cast<unsigned short>(y), 7, 9}
                                   : std::vector<unsigned short>(4, 1);
            ASSERT_EQ(Get(*destination, x, y), expected) << x << "," << y;
        }
}

TEST(CopyRegion, EmptyOrOutsideRectangleChangesNothing)
{
    auto source = MakeImage<unsigned char>(Rgb(), IntRect(0, 0, 4, 4), 200);
    auto destination = MakeImage<unsigned char>(Rgb(), IntRect(0, 0, 4, 4), 3);
    // Left equals right here, so the rectangle has no width although it lies inside both images;
    // the next one has an area but misses both.
    JzImageUtils::CopyRegion(*source, *destination, IntRect(1, 1, 1, 3));
    JzImageUtils::CopyRegion(*source, *destination, IntRect(10, 10, 20, 20));
    EXPECT_EQ(AllSamples(*destination), std::vector<unsigned char>(48, 3));
}

TEST(RegionForms, RectanglePartlyOutsideTheDestinationStaysInside)
{
    // A wrong rectangle must not write past the destination (the sanitizer build checks this).
    auto source = MakeImage<unsigned short>(Rgb(true), IntRect(0, 0, 8, 8), 32768);
    auto destination = MakeImage<unsigned char>(Rgb(true), IntRect(2, 2, 6, 6), 0);
    JzImageUtils::CopyRegionToByte(*source, *destination, IntRect(0, 0, 8, 8));
    // The destination has 4 x 4 pixels of 4 samples, hence 64, and full scale 32768 becomes 255.
    // These bytes are then the source for the widening copy below, which must restore 32768.
    EXPECT_EQ(AllSamples(*destination), std::vector<unsigned char>(64, 255));

    auto wide = MakeImage<unsigned short>(Rgb(true), IntRect(2, 2, 6, 6), 0);
    JzImageUtils::CopyFromByteImage(*destination, *wide, IntRect(-5, -5, 50, 50));
    EXPECT_EQ(AllSamples(*wide), std::vector<unsigned short>(64, 32768));
}

TEST(WholeForms, DisjointBoundsDoNothing)
{
    auto source = MakeImage<unsigned char>(Gray(true), IntRect(0, 0, 4, 4), 200);
    // Right and bottom edges are exclusive, so an image starting at x = 4 touches one ending at x
    // = 4 without sharing a pixel. The byte image below does the same at y = 4.
    auto destination = MakeImage<unsigned short>(Gray(true), IntRect(4, 0, 8, 4), 5);
    JzImageUtils::CopyFromByteImage(*source, *destination);
    EXPECT_EQ(AllSamples(*destination), std::vector<unsigned short>(32, 5));
    auto bytes = MakeImage<unsigned char>(Gray(true), IntRect(0, 4, 4, 8), 5);
    JzImageUtils::CopyRegionToByte(*destination, *bytes);
    JzImageUtils::CopyOpacityChannel(*source, *bytes);
    EXPECT_EQ(AllSamples(*bytes), std::vector<unsigned char>(32, 5));
}

TEST(ChannelCopies, MoveOneSampleAtStoragePositions)
{
    auto source = MakeImage<unsigned char>(Rgb(true), IntRect(0, 0, 3, 2));
    // The first three samples are constant per channel and the last is x + 3y, unique to the
    // pixel, so both a wrong channel and a wrong pixel show up.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            Set<unsigned char>(*source, x, y, {10, 20, 30, static_cast<unsigned char>(x + 3 * y)});
    auto destination = MakeImage<unsigned char>(Rgb(true), IntRect(1, 0, 5, 2), 99);

    // Arguments pair an image with a sample position: position 1 of the source, 20, goes to
    // position 2 of the destination. The images share only x = 1 and 2, so x = 3 stays at 99.
    JzImageUtils::CopyArbitraryChannel(*source, 1, *destination, 2);
    EXPECT_EQ(Get(*destination, 1, 0), (std::vector<unsigned char>{99, 99, 20, 99}));
    EXPECT_EQ(Get(*destination, 3, 0), std::vector<unsigned char>(4, 99)) << "outside the common bounds";

    JzImageUtils::CopyOpacityChannel(*source, *destination);
    // The opacity at (2, 1) is 2 + 3 x 1 = 5, and the 20 from the earlier copy must survive beside
    // it.
    EXPECT_EQ(Get(*destination, 2, 1), (std::vector<unsigned char>{99, 99, 20, 5}));

    // Positions beyond the pixel are refused instead of touching the neighbouring pixel.
    auto const before = AllSamples(*destination);
    // With four samples per pixel the valid positions are 0 to 3, so 4 tests the source limit and
    // -1 the destination limit.
    JzImageUtils::CopyArbitraryChannel(*source, 4, *destination, 0);
    JzImageUtils::CopyArbitraryChannel(*source, 0, *destination, -1);
    EXPECT_EQ(AllSamples(*destination), before);
}

TEST(ChannelCopies, SingleChannelLandsInTheOpacitySample)
{
    SingleChannelImage<unsigned short> mask(IntRect(0, 0, 2, 1));
    mask.PixelAddress(0, 0)[0] = 111;
    mask.PixelAddress(1, 0)[0] = 222;
    struct Row
    {
        char const* name;
        bool alphaLast;
        std::vector<unsigned short> expected;
    };
    // Opacity is located from the pixel layout: 111 and 222 land at indices 0 and 4 when alpha
    // comes first, and at 3 and 7 when it comes last, leaving the colour samples at 5.
    Row const rows[] = {{"alpha first", false, {111, 5, 5, 5, 222, 5, 5, 5}},
                        {"alpha last", true, {5, 5, 5, 111, 5, 5, 5, 222}}};
    for (auto const& r : rows)
    {
        SCOPED_TRACE(r.name);
        auto destination = MakeImage<unsigned short>(Rgb(true, r.alphaLast), IntRect(0, 0, 2, 1), 5);
        JzImageUtils::CopyImage1ToOpacity(mask, *destination);
        EXPECT_EQ(AllSamples(*destination), r.expected);
    }
    auto noAlpha = MakeImage<unsigned short>(Rgb(), IntRect(0, 0, 2, 1), 5);
    JzImageUtils::CopyImage1ToOpacity(mask, *noAlpha);
    EXPECT_EQ(AllSamples(*noAlpha), std::vector<unsigned short>(6, 5)) << "no alpha sample to write";
}

} // namespace
