/*
 * Exercises the averaging, grey conversion, area search and brightening routines on tiny images
 * whose results can be worked out by hand. Most tests build an image, set a few pixels, run one
 * routine and compare raw samples, alpha included, in their stored order. Averages and grey values
 * round halves up, while brightening truncates. Rectangles are half-open, and their origins are
 * often nonzero or negative, so that a routine which confuses image coordinates with buffer
 * offsets gives a wrong answer.
 */
#include "imaging/operations/Statistics.h"
#include "tests/support/OperationImages.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

using namespace testimg;

namespace
{

std::vector<unsigned char> Samples(Pixel<unsigned char> const& p)
{
    // Copies as many samples as the pixel's layout has channels, so a comparison covers alpha
    // wherever the layout puts it.
    return std::vector<unsigned char>(p.samples, p.samples + p.organization.totalChannels);
}

TEST(GetAverageColor, WeightsColourByAlphaAndRoundsHalfUp)
{
    auto image = MakeImage<unsigned char>(Gray(true), IntRect(5, 5, 7, 6));
    // Colour is (200 x 255 + 0 x 0) / 255 = 200, where a plain mean would give 100. Alpha itself
    // is averaged over both pixels: 255 / 2 = 127.5.
    Set<unsigned char>(*image, 5, 5, {200, 255});
    Set<unsigned char>(*image, 6, 5, {0, 0});
    Pixel<unsigned char> result(Gray(true));
    // Start from a value that is not expected, so that a sample the routine fails to write shows
    // up.
    result.samples[0] = result.samples[1] = 99;
    JzImageUtils::GetAverageColor(*image, IntRect(5, 5, 7, 6), result);
    EXPECT_EQ(Samples(result), (std::vector<unsigned char>{200, 128}))
        << "the transparent pixel adds no colour weight; alpha 127.5 rounds up";
}

TEST(GetAverageColor, TransparentAndEmptyAreasGiveZero)
{
    auto image = MakeImage<unsigned char>(Rgb(true, false), IntRect(0, 0, 4, 4), 0);
    // The colours are nonzero but every alpha in the area is 0, so the weights sum to 0. The
    // result must be zeros, neither a division by that sum nor the 9s left in place.
    Set<unsigned char>(*image, 1, 1, {0, 50, 60, 70}); // alpha first, 0
    Pixel<unsigned char> result(Rgb(true, false));
    std::fill(result.samples, result.samples + 4, 9);
    JzImageUtils::GetAverageColor(*image, IntRect(0, 0, 4, 4), result);
    EXPECT_EQ(Samples(result), std::vector<unsigned char>(4, 0));

    std::fill(result.samples, result.samples + 4, 9);
    // Left and right are both 2, so the area holds no pixels although it is two rows high.
    JzImageUtils::GetAverageColor(*image, IntRect(2, 2, 2, 4), result);
    EXPECT_EQ(Samples(result), std::vector<unsigned char>(4, 0));
}

TEST(GetAverageColor, AlphaFirstLayoutAndNoAlpha)
{
    auto image = MakeImage<unsigned char>(Rgb(true, false), IntRect(0, 0, 2, 1));
    Set<unsigned char>(*image, 0, 0, {255, 10, 20, 30});
    Set<unsigned char>(*image, 1, 0, {85, 40, 50, 60});
    Pixel<unsigned char> result(Rgb(true, false));
    // For the first colour, (255 x 10 + 85 x 40) / 340 = 17.5, which rounds up to 18; the other
    // two land on 27.5 and 37.5.
    JzImageUtils::GetAverageColor(*image, IntRect(0, 0, 2, 1), result);
    // alpha (255 + 85) / 2 = 170; colour (255 c0 + 85 c1) / 340.
    EXPECT_EQ(Samples(result), (std::vector<unsigned char>{170, 18, 28, 38}));

    auto plain = MakeImage<unsigned char>(Gray(), IntRect(0, 0, 2, 1));
    Set<unsigned char>(*plain, 0, 0, {1});
    Set<unsigned char>(*plain, 1, 0, {2});
    Pixel<unsigned char> grey(Gray());
    JzImageUtils::GetAverageColor(*plain, IntRect(0, 0, 2, 1), grey);
    EXPECT_EQ(grey.samples[0], 2) << "1.5 rounds up";
}

TEST(GetAverageColor, ConstantImageAveragesToItself)
{
    auto image = MakeImage<unsigned char>(Rgb(true), IntRect(-30, 7, 90, 71));
    for (int y = 7; y < 71; ++y)
        for (int x = -30; x < 90; ++x)
            Set<unsigned char>(*image, x, y, {12, 200, 77, 255});
    Pixel<unsigned char> result(Rgb(true));
    // The averaged area lies strictly inside the image and starts at a negative x. Any drift in
    // the sums or in the rounding would move a constant colour off its own value.
    JzImageUtils::GetAverageColor(*image, IntRect(-20, 10, 80, 60), result);
    EXPECT_EQ(Samples(result), (std::vector<unsigned char>{12, 200, 77, 255}));
}

TEST(GetAverageColorTile, RepeatsTheTileInEveryDirection)
{
    auto image = MakeImage<unsigned char>(Gray(), IntRect(10, 0, 12, 1));
    Set<unsigned char>(*image, 10, 0, {0});
    Set<unsigned char>(*image, 11, 0, {255});
    IntRect const tile(10, 0, 12, 1);
    struct Row
    {
        char const* name;
        IntRect area;
        unsigned char expected;
    };
    // The tile is one black and one white pixel, so a pixel's value depends on whether its
    // distance from x = 10 is even or odd. At x = -101 the distance is -111, which must wrap to 1
    // (white); the plain C++ remainder would be -1. The row starting there reads 255 0 255, or 510
    // / 3 = 170. The last case has equal numbers of both, 127.5, rounded up to 128.
    Row const rows[] = {
        {"starting at the tile's left: 0 255 0", IntRect(10, 0, 13, 1), 85},
        {"one pixel left of the tile: 255 0 255", IntRect(9, 0, 12, 1), 170},
        {"far to the left and above", IntRect(-101, -7, -98, -6), 170},
        {"many whole periods", IntRect(10, 3, 210, 5), 128},
    };
    for (auto const& r : rows)
    {
        SCOPED_TRACE(r.name);
        Pixel<unsigned char> result(Gray());
        JzImageUtils::GetAverageColorTile(*image, tile, r.area, result);
        EXPECT_EQ(result.samples[0], r.expected);
    }
}

TEST(GetAverageColorTile, WithAlphaWeightsColour)
{
    auto image = MakeImage<unsigned char>(Gray(true), IntRect(0, 0, 2, 1));
    Set<unsigned char>(*image, 0, 0, {100, 255});
    Set<unsigned char>(*image, 1, 0, {101, 255});
    Pixel<unsigned char> result(Gray(true));
    // Area and tile coincide, so each pixel counts once, and equal alphas leave the plain mean of
    // 100 and 101.
    JzImageUtils::GetAverageColorTile(*image, IntRect(0, 0, 2, 1), IntRect(0, 0, 2, 1), result);
    EXPECT_EQ(Samples(result), (std::vector<unsigned char>{101, 255})) << "100.5 rounds up";
}

TEST(GetAverageColorTile, LargeOpaqueAreaDoesNotOverflowTheSums)
{
    // 4000 x 4000 fully weighted white pixels: 16e6 x 255 x 255 is far beyond 32-bit sums, which
    // wrapped to a wrong (even negative) average.
    auto image = MakeImage<unsigned char>(Rgb(true), IntRect(0, 0, 2, 2), 255);
    Pixel<unsigned char> result(Rgb(true));
    // The weighted sum of one channel is about 1.04e12, so it needs a 64-bit or floating-point
    // accumulator.
    JzImageUtils::GetAverageColorTile(*image, IntRect(0, 0, 2, 2), IntRect(0, 0, 4000, 4000), result);
    EXPECT_EQ(Samples(result), std::vector<unsigned char>(4, 255));

    // One of the tile's four pixels turns black but stays opaque, so it keeps its full weight and
    // darkens the average.
    Set<unsigned char>(*image, 1, 1, {0, 0, 0, 255});
    JzImageUtils::GetAverageColorTile(*image, IntRect(0, 0, 2, 2), IntRect(0, 0, 4000, 4000), result);
    EXPECT_EQ(Samples(result), (std::vector<unsigned char>{191, 191, 191, 255})) << "3/4 of 255 = 191.25";
}

TEST(GetAverageColorTile, EmptyAreaOrTileGivesZero)
{
    auto image = MakeImage<unsigned char>(Gray(), IntRect(0, 0, 2, 2), 200);
    Pixel<unsigned char> result(Gray());
    result.samples[0] = 5;
    JzImageUtils::GetAverageColorTile(*image, IntRect(0, 0, 2, 2), IntRect(3, 3, 3, 9), result);
    EXPECT_EQ(result.samples[0], 0);
    result.samples[0] = 5;
    // Here the tile has zero width while the area is a normal one, the reverse of the case above.
    JzImageUtils::GetAverageColorTile(*image, IntRect(1, 1, 1, 2), IntRect(0, 0, 4, 4), result);
    EXPECT_EQ(result.samples[0], 0) << "an empty tile has no period; no division by zero";
}

TEST(QuickRGBToGray, EqualWeightsRoundedHalfUp)
{
    struct Row
    {
        char const* name;
        unsigned char r, g, b, expected;
    };
    Row const rows[] = {{"(10, 20, 31): 20.33", 10, 20, 31, 20},
                        {"(255, 255, 254): 254.67", 255, 255, 254, 255},
                        {"(0, 0, 1): 0.33", 0, 0, 1, 0},
                        {"(0, 1, 1): 0.67", 0, 1, 1, 1}};
    for (auto const& r : rows)
    {
        SCOPED_TRACE(r.name);
        auto image = MakeImage<unsigned char>(Rgb(), IntRect(3, 3, 4, 4));
        Set<unsigned char>(*image, 3, 3, {r.r, r.g, r.b});
        // The routine returns a raw pointer that the caller must delete, so the test takes
        // ownership at once.
        std::unique_ptr<Image<unsigned char>> grey(JzImageUtils::QuickRGBToGray(*image));
        ASSERT_NE(grey, nullptr);
        EXPECT_EQ(grey->organization, PixelOrganization(ColorSpace::Gray, 1, false));
        EXPECT_EQ(grey->bounds(), image->bounds());
        EXPECT_EQ(Get(*grey, 3, 3), std::vector<unsigned char>{r.expected});
    }
}

TEST(QuickRGBToGray, AlphaFirstSourceReadsColoursAfterAlphaAndCopiesIt)
{
    auto image = MakeImage<unsigned char>(Rgb(true, false), IntRect(0, 0, 2, 1));
    Set<unsigned char>(*image, 0, 0, {7, 10, 20, 31});
    Set<unsigned char>(*image, 1, 0, {255, 90, 90, 90});
    std::unique_ptr<Image<unsigned char>> grey(JzImageUtils::QuickRGBToGray(*image));
    ASSERT_NE(grey, nullptr);
    // The result stores grey before alpha although the source stores alpha first: {7, 10, 20, 31}
    // becomes {20, 7}. Reading the first three samples as colours would give 37 / 3, about 12,
    // instead of 20. The low alpha does not weight the grey.
    EXPECT_EQ(grey->organization, PixelOrganization(ColorSpace::Gray, 1, true, true, true));
    EXPECT_EQ(AllSamples(*grey), (std::vector<unsigned char>{20, 7, 90, 255}));
}

TEST(QuickRGBToGray, FewerThanThreeColoursIsRefused)
{
    auto image = MakeImage<unsigned char>(Gray(true), IntRect(0, 0, 2, 2), 1);
    // Grey with alpha has two channels but only one colour; the refusal is a null result, so
    // callers must check before using it.
    EXPECT_EQ(JzImageUtils::QuickRGBToGray(*image), nullptr);
}

TEST(OpaqueArea, BoundsTheNonTransparentPixels)
{
    auto image = MakeImage<unsigned char>(Rgb(true), IntRect(0, 0, 20, 20), 0);
    // With no visible pixel the answer is the empty rectangle at the origin, not inverted or
    // leftover search bounds.
    EXPECT_EQ(JzImageUtils::OpaqueArea(*image), IntRect(0, 0, 0, 0));
    // Black with alpha 1 is enough to count. The right and bottom edges are exclusive, so a single
    // pixel at (5, 7) gives (5, 7, 6, 8).
    Set<unsigned char>(*image, 5, 7, {0, 0, 0, 1});
    EXPECT_EQ(JzImageUtils::OpaqueArea(*image), IntRect(5, 7, 6, 8));
    Set<unsigned char>(*image, 2, 12, {0, 0, 0, 255});
    Set<unsigned char>(*image, 19, 9, {0, 0, 0, 255});
    // The left and bottom edges come from (2, 12), the right edge from (19, 9) and the top from
    // the earlier (5, 7). Column 19 is the image's last, so the exclusive right edge equals the
    // image's own, 20.
    EXPECT_EQ(JzImageUtils::OpaqueArea(*image), IntRect(2, 7, 20, 13));
    // Colour alone does not count.
    Set<unsigned char>(*image, 0, 0, {255, 255, 255, 0});
    EXPECT_EQ(JzImageUtils::OpaqueArea(*image), IntRect(2, 7, 20, 13));
}

TEST(NonzeroArea, CountsOnlyPositiveSamples)
{
    SingleChannelImage<float> f(IntRect(-5, -5, 5, 5));
    f.Fill(0.0f, f.bounds());
    // Both values differ from zero, but neither is greater than zero: every ordered comparison
    // with NaN is false. A test for inequality with zero would count them and stretch the area to
    // the whole image.
    f.PixelAddress(-5, -5)[0] = -1.0f;
    f.PixelAddress(4, 4)[0] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(JzImageUtils::NonzeroArea(f), IntRect(0, 0, 0, 0));
    // Tiny but positive, so it counts; a conversion to integer or a tolerance would lose it.
    f.PixelAddress(-1, 2)[0] = 1e-30f;
    EXPECT_EQ(JzImageUtils::NonzeroArea(f), IntRect(-1, 2, 0, 3));

    SingleChannelImage<unsigned short> s(IntRect(0, 0, 8, 8));
    s.Fill(0, s.bounds());
    s.PixelAddress(3, 6)[0] = 1;
    s.PixelAddress(6, 1)[0] = 1;
    // No single pixel fixes the box: (3, 6) gives the left and bottom edges, (6, 1) the top and
    // right.
    EXPECT_EQ(JzImageUtils::NonzeroArea(s), IntRect(3, 1, 7, 7));

    SingleChannelImage<double> d(IntRect(0, 0, 3, 3));
    // Negative zero has its sign bit set but compares equal to zero, so examining the bits instead
    // of the value would count it.
    d.Fill(-0.0, d.bounds());
    EXPECT_EQ(JzImageUtils::NonzeroArea(d), IntRect(0, 0, 0, 0));
}

TEST(Brighten, MultipliesTruncatesAndClamps)
{
    struct Row
    {
        char const* name;
        double factor;
        unsigned char in, expected;
    };
    // The product is clamped before it becomes a byte: 1.5 x 200 = 300 would otherwise wrap to 44.
    // NaN needs care, since it passes through a clamp built from ordinary comparisons, and
    // converting it to an integer is undefined in C++.
    Row const rows[] = {
        {"1.5: 100", 1.5, 100, 150},
        {"1.5: 200 clamps", 1.5, 200, 255},
        {"1.5: 3 (4.5 truncated)", 1.5, 3, 4},
        {"0 turns every colour to 0", 0.0, 200, 0},
        {"negative factor clamps at 0", -1.0, 200, 0},
        {"small negative factor clamps at 0", -0.001, 1, 0},
        {"NaN factor gives 0", std::numeric_limits<double>::quiet_NaN(), 90, 0},
        {"infinite factor clamps to 255", std::numeric_limits<double>::infinity(), 1, 255},
    };
    for (auto const& r : rows)
    {
        SCOPED_TRACE(r.name);
        auto image = MakeImage<unsigned char>(Rgb(true, false), IntRect(0, 0, 1, 1));
        // All three colours get the same input, so one expected value serves them; 77 differs from
        // every expected colour and would reveal a scaled alpha.
        Set<unsigned char>(*image, 0, 0, {77, r.in, r.in, r.in});
        JzImageUtils::Brighten(*image, r.factor);
        EXPECT_EQ(Get(*image, 0, 0), (std::vector<unsigned char>{77, r.expected, r.expected, r.expected}))
            << "alpha (first) is kept";
    }
}

} // namespace
