/*
 * Checks bilinear sampling at fractional positions against results worked out by hand. Integer
 * coordinates fall on the pixels themselves, and a fractional position mixes up to four neighbours
 * by distance. Three behaviours are told apart: single-channel images mix in an outside value
 * beyond their bounds, images with alpha weight colour by alpha and treat the outside as
 * transparent, and premultiplied images or those without alpha repeat their edge pixels. Results
 * for multi-channel images are written into a caller's pixel, which the tests fill with marker
 * values first, so that samples left unwritten can be seen.
 */
#include "imaging/resample/Bilinear.h"
#include "tests/support/OperationImages.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace
{

using testimg::Get;
using testimg::MakeImage;
using testimg::MakeMask;
using testimg::MakePixel;
using testimg::Rgb;
using testimg::Set;

// ---- Single-channel -----------------------------------------------------------------------

struct ScalarCase
{
    std::string name;
    double x;
    double y;
    unsigned char expected;
};

// The expected values come from the fractional parts of the position: the right column weighs
// frac(x), the lower row frac(y), and the left and upper ones the rest. Integer samples drop the
// fraction of the sum, so 10.5 becomes 10 and 5.5 becomes 5.
TEST(BilinearSingleChannel, SamplesBetweenPixelsAndAgainstTheOutsideValue)
{
    // Bounds start away from the origin so that absolute positions are exercised.
    // Row 50: 10 11 200   Row 51: 0 100 40
    auto image = MakeMask<unsigned char>(IntRect(100, 50, 103, 52), 0, 0);
    Set<unsigned char>(*image, 100, 50, {10});
    Set<unsigned char>(*image, 101, 50, {11});
    Set<unsigned char>(*image, 102, 50, {200});
    Set<unsigned char>(*image, 100, 51, {0});
    Set<unsigned char>(*image, 101, 51, {100});
    Set<unsigned char>(*image, 102, 51, {40});
    // Converting a NaN to an integer is undefined in C++, so such a position has to be settled
    // before any pixel index is made from it.
    double const nan = std::numeric_limits<double>::quiet_NaN();

    std::vector<ScalarCase> const cases = {
        {"halfway between 10 and 11 truncates to 10", 100.5, 50.0, 10},
        {"an integer position returns the pixel itself", 101.0, 51.0, 100},
        {"half a pixel past the right edge mixes 200 with outside 0", 102.5, 50.0, 100},
        {"half a pixel above the top mixes 11 with outside 0", 101.0, 49.5, 5},
        // 10 x .1875 + 11 x .0625 + 0 x .5625 + 100 x .1875 = 21.3125
        {"a point inside four different corners", 100.25, 50.75, 21},
        {"far outside returns the outside value", -1000.0, 50.0, 0},
        {"a position that is not a number returns the outside value", nan, 50.0, 0},
    };
    for (auto const& c : cases)
    {
        // Names the failing row of the table, since every row reports from the same expectation
        // below.
        SCOPED_TRACE(c.name);
        unsigned char const got =
            JzInterpolate::Interpolate<unsigned char, double>(*image, Vector2<double>(c.x, c.y));
        EXPECT_EQ(got, c.expected);
    }
}

TEST(BilinearSingleChannel, OutsideValueIsUsedForEveryMissingCorner)
{
    // Every pixel is 100 and the outside value is 40, so each expectation shows how much weight
    // fell outside. At (1.5, 1.5) only pixel (1, 1) is inside, with weight 0.25: 100 x 0.25 + 40 x
    // 0.75 = 55.
    auto image = MakeMask<unsigned char>(IntRect(0, 0, 2, 2), 100, 40);
    EXPECT_EQ(JzInterpolate::Interpolate(*image, Vector2<double>(-50.25, 7.5)), 40);
    // Exactly one pixel left of the image: the inside corner has weight 0.
    EXPECT_EQ(JzInterpolate::Interpolate(*image, Vector2<double>(-1.0, 0.0)), 40);
    // (-0.5, 0): half outside value, half pixel.
    EXPECT_EQ(JzInterpolate::Interpolate(*image, Vector2<double>(-0.5, 0.0)), 70);
    // Bottom right corner, a quarter inside.
    EXPECT_EQ(JzInterpolate::Interpolate(*image, Vector2<double>(1.5, 1.5)), 55);
}

TEST(BilinearSingleChannel, SixteenBitSamples)
{
    // A single row at y = 0: the row below is outside but has weight 0, so only the two pixels
    // count. Halfway gives (30000 + 32768) / 2 = 31384; a quarter of the way gives 22500 + 8192 =
    // 30692.
    auto image = MakeMask<unsigned short>(IntRect(0, 0, 2, 1), 30000, 0);
    Set<unsigned short>(*image, 1, 0, {32768});
    EXPECT_EQ(JzInterpolate::Interpolate(*image, Vector2<double>(0.5, 0.0)), 31384);
    EXPECT_EQ(JzInterpolate::Interpolate(*image, Vector2<double>(0.25, 0.0)), 30692);
}

TEST(BilinearSingleChannel, UniformRegionsComeBackExactly)
{
    // A weighted sum of four equal values can land a hair below them and truncate one lower;
    // equal corners must return the value untouched.
    for (unsigned short value : {1, 77, 255, 1000, 32768, 65535})
    {
        // The outside value is 0, unlike the pixels, so a corner read from outside would lower the
        // result at once.
        auto image = MakeMask<unsigned short>(IntRect(-3, -3, 7, 7), value, 0);
        for (int i = 0; i < 200; ++i)
        {
            // x runs from -2.999 to about 5.70 and y stays below 6, so the right and lower
            // neighbours reach at most index 6, the last one inside. All four corners are
            // therefore equal at every position.
            double const x = -3.0 + (i * 0.0437) + 0.001;
            double const y = -3.0 + std::fmod(i * 0.731, 9.0);
            // The assertion ends the test at the first position that differs and prints it, rather
            // than reporting up to 200 failures for each value.
            ASSERT_EQ(JzInterpolate::Interpolate(*image, Vector2<double>(x, y)), value) << x << ", " << y;
        }
    }
}

// ---- Multi-channel with alpha --------------------------------------------------------------

TEST(BilinearAlphaWeighted, HalfOutsideHalvesAlphaAndKeepsColour)
{
    // At x = 9.5 the left neighbour is outside and the right one is pixel (10, 20). Alpha is
    // halved, 201 x 0.5 = 100.5, and truncates to 100. Colour is divided by the same alpha weight
    // it was multiplied with, so 10, 20, 30 come back whole instead of fading towards black.
    auto image = MakeImage<unsigned char>(Rgb(true), IntRect(10, 20, 12, 21));
    Set<unsigned char>(*image, 10, 20, {10, 20, 30, 201});
    Set<unsigned char>(*image, 11, 20, {90, 90, 90, 255});
    auto result = MakePixel<unsigned char>(Rgb(true), {1, 2, 3, 4});
    JzInterpolate::Interpolate(*image, Vector2<double>(9.5, 20.0), result);
    EXPECT_EQ(std::vector<unsigned char>(result.samples, result.samples + 4),
              (std::vector<unsigned char>{10, 20, 30, 100}));
}

// With a total alpha of 0 there is no weight to divide the colour by. Only the alpha sample is
// written, as 0, and the colour samples keep what the caller had in them: 1, 2, 3.
TEST(BilinearAlphaWeighted, FullyTransparentResultLeavesColourAlone)
{
    // All samples are 200, so any pixel that leaked into a position outside the image would show
    // in the alpha.
    auto image = MakeImage<unsigned char>(Rgb(true), IntRect(10, 20, 12, 21), 200);
    for (double x : {5.0, std::numeric_limits<double>::quiet_NaN()})
    {
        SCOPED_TRACE(x);
        auto result = MakePixel<unsigned char>(Rgb(true), {1, 2, 3, 4});
        JzInterpolate::Interpolate(*image, Vector2<double>(x, 20.0), result);
        EXPECT_EQ(std::vector<unsigned char>(result.samples, result.samples + 4),
                  (std::vector<unsigned char>{1, 2, 3, 0}));
    }
    // Inside the image, but every corner is transparent.
    auto clear = MakeImage<unsigned char>(Rgb(true), IntRect(0, 0, 2, 2), 0);
    // Transparent white: its colour must not reach the result even though the position lies inside
    // the image.
    Set<unsigned char>(*clear, 0, 0, {255, 255, 255, 0});
    auto result = MakePixel<unsigned char>(Rgb(true), {1, 2, 3, 4});
    JzInterpolate::Interpolate(*clear, Vector2<double>(0.5, 0.5), result);
    EXPECT_EQ(std::vector<unsigned char>(result.samples, result.samples + 4),
              (std::vector<unsigned char>{1, 2, 3, 0}));
}

TEST(BilinearAlphaWeighted, TransparentCornerCarriesNoColour)
{
    auto image = MakeImage<unsigned char>(Rgb(true), IntRect(0, 0, 2, 2), 0);
    // Top-left transparent white; the other three opaque black.
    Set<unsigned char>(*image, 0, 0, {255, 255, 255, 0});
    for (auto p : {Vector2<int>(1, 0), Vector2<int>(0, 1), Vector2<int>(1, 1)})
        Set<unsigned char>(*image, p.x, p.y, {0, 0, 0, 255});
    // Three opaque corners of weight 0.25 give alpha 255 x 0.75 = 191.25, stored as 191. The white
    // corner has alpha 0 and so adds nothing to the colour; a plain average would give 255 / 4, a
    // grey fringe of 63.
    auto result = MakePixel<unsigned char>(Rgb(true), {9, 9, 9, 9});
    JzInterpolate::Interpolate(*image, Vector2<double>(0.5, 0.5), result);
    EXPECT_EQ(std::vector<unsigned char>(result.samples, result.samples + 4),
              (std::vector<unsigned char>{0, 0, 0, 191}));

    // Straight colour comes back straight: a half transparent red next to nothing stays red.
    auto half = MakeImage<unsigned short>(Rgb(true), IntRect(0, 0, 2, 1), 0);
    // Red is weighted by alpha and divided by it again: 32768 x 16384 x 0.5 / (16384 x 0.5) =
    // 32768, while alpha itself halves to 8192.
    Set<unsigned short>(*half, 0, 0, {32768, 0, 0, 16384});
    auto r16 = MakePixel<unsigned short>(Rgb(true), {0, 0, 0, 0});
    JzInterpolate::Interpolate(*half, Vector2<double>(0.5, 0.0), r16);
    EXPECT_EQ(std::vector<unsigned short>(r16.samples, r16.samples + 4),
              (std::vector<unsigned short>{32768, 0, 0, 8192}));
}

TEST(BilinearAlphaWeighted, FloatSamplesAreNeitherTruncatedNorClamped)
{
    // Both pixels are opaque, so the weights are simply 0.75 and 0.25: 2 x 0.75 + 4 x 0.25 = 2.5,
    // above 1, and -1 x 0.75 = -0.75, below 0. The third sample, 0.1875 + 0.125 = 0.3125, keeps
    // its fraction.
    auto image = MakeImage<float>(Rgb(true), IntRect(0, 0, 2, 1), 0.0f);
    Set<float>(*image, 0, 0, {2.0f, -1.0f, 0.25f, 1.0f});
    Set<float>(*image, 1, 0, {4.0f, 0.0f, 0.5f, 1.0f});
    auto result = MakePixel<float>(Rgb(true), {0, 0, 0, 0});
    JzInterpolate::Interpolate(*image, Vector2<double>(0.25, 0.0), result);
    EXPECT_FLOAT_EQ(result.samples[0], 2.5f);
    EXPECT_FLOAT_EQ(result.samples[1], -0.75f);
    EXPECT_FLOAT_EQ(result.samples[2], 0.3125f);
    EXPECT_FLOAT_EQ(result.samples[3], 1.0f);
}

// ---- Premultiplied (and images without alpha) ----------------------------------------------

class BilinearClamped : public ::testing::Test
{
protected:
    // 3 x 2 RGB at (5, 5):  row 5: (0,0,0) (30,0,0) (90,10,0)   row 6: (0,0,60) (50,0,0) (110,20,0)
    void SetUp() override
    {
        image = MakeImage<unsigned char>(Rgb(false), IntRect(5, 5, 8, 7), 0);
        Set<unsigned char>(*image, 6, 5, {30, 0, 0});
        Set<unsigned char>(*image, 7, 5, {90, 10, 0});
        Set<unsigned char>(*image, 5, 6, {0, 0, 60});
        Set<unsigned char>(*image, 6, 6, {50, 0, 0});
        Set<unsigned char>(*image, 7, 6, {110, 20, 0});
    }

    // Samples the fixture's image through either entry point and returns the three samples as a
    // vector, which compares directly with the expected values. The pixel starts as 7, 7, 7, so a
    // call that writes nothing returns the sevens.
    std::vector<unsigned char> Sample(double x, double y, bool viaInterpolate = false)
    {
        auto result = MakePixel<unsigned char>(Rgb(false), {7, 7, 7});
        if (viaInterpolate)
            JzInterpolate::Interpolate(*image, Vector2<double>(x, y), result);
        else
            JzInterpolate::InterpolatePremultiplied(*image, Vector2<double>(x, y), result);
        return std::vector<unsigned char>(result.samples, result.samples + 3);
    }

    // Made anew by SetUp before each test of the fixture, so no test sees another's changes.
    std::unique_ptr<Image<unsigned char>> image;
};

TEST_F(BilinearClamped, PositionsBeyondTheImageRepeatTheEdge)
{
    struct Case
    {
        std::string name;
        double x, y;
        std::vector<unsigned char> expected;
    };
    double const nan = std::numeric_limits<double>::quiet_NaN();
    // Positions are held to the image before mixing, so no outside value enters. At (11, 5.5) both
    // columns become 7, leaving (90 + 110) / 2 = 100 and (10 + 20) / 2 = 15. At (6.5, 5.5) four
    // pixels share the weight equally: red is 280 / 4 = 70 and green 30 / 4 = 7.5, truncated to 7.
    std::vector<Case> const cases = {
        {"three pixels right of the last column, between the rows", 11.0, 5.5, {100, 15, 0}},
        {"far below and right is the last pixel", 1e9, 1e9, {110, 20, 0}},
        {"left of and above the image is the first pixel", -40.0, -3.0, {0, 0, 0}},
        {"on the last row the row below repeats", 5.5, 6.5, {25, 0, 30}},
        {"inside, between four pixels", 6.5, 5.5, {70, 7, 0}},
        {"a position that is not a number goes to the first column", nan, 6.0, {0, 0, 60}},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Sample(c.x, c.y), c.expected);
    }
}

TEST_F(BilinearClamped, ImageWithoutAlphaGoesThroughTheClampedForm)
{
    // Agreement alone would also hold if both calls left the pixel at its starting values, so the
    // second expectation pins the actual numbers.
    EXPECT_EQ(Sample(11.0, 5.5, true), Sample(11.0, 5.5, false));
    EXPECT_EQ(Sample(6.5, 5.5, true), (std::vector<unsigned char>{70, 7, 0}));
}

// Each sample, alpha included, is mixed on its own and so halves next to the empty pixel. The
// alpha-weighted form would instead give back the full colour 16384, 32768, 8192 and halve only
// the alpha.
TEST(BilinearPremultiplied, AlphaIsInterpolatedLikeColour)
{
    auto image = MakeImage<unsigned short>(Rgb(true), IntRect(0, 0, 2, 1), 0);
    Set<unsigned short>(*image, 0, 0, {0, 0, 0, 0});
    Set<unsigned short>(*image, 1, 0, {16384, 32768, 8192, 32768});
    auto result = MakePixel<unsigned short>(Rgb(true), {1, 1, 1, 1});
    JzInterpolate::InterpolatePremultiplied(*image, Vector2<double>(0.5, 0.0), result);
    EXPECT_EQ(std::vector<unsigned short>(result.samples, result.samples + 4),
              (std::vector<unsigned short>{8192, 16384, 4096, 16384}));
}

TEST(BilinearPremultiplied, OnePixelImageIsThatPixelEverywhereAndEmptyImageWritesNothing)
{
    auto one = MakeImage<float>(Rgb(false), IntRect(3, 3, 4, 4), 0.0f);
    Set<float>(*one, 3, 3, {0.5f, 1.5f, -2.0f});
    // On the pixel, between it and neighbours that do not exist, and far away: all corners fall
    // back to the one pixel, whatever the fractions are.
    for (auto p : {Vector2<double>(3.0, 3.0), Vector2<double>(3.7, 3.2), Vector2<double>(-8.0, 40.0)})
    {
        auto result = MakePixel<float>(Rgb(false), {0, 0, 0});
        JzInterpolate::InterpolatePremultiplied(*one, p, result);
        EXPECT_EQ(std::vector<float>(result.samples, result.samples + 3),
                  (std::vector<float>{0.5f, 1.5f, -2.0f}));
    }

    // Zero columns wide but six rows high: one empty dimension is enough to leave no pixel to
    // repeat, and the caller's 4, 5, 6 must survive.
    Image<float> empty(Rgb(false), IntRect(3, 3, 3, 9));
    auto result = MakePixel<float>(Rgb(false), {4, 5, 6});
    JzInterpolate::InterpolatePremultiplied(empty, Vector2<double>(3.0, 3.0), result);
    EXPECT_EQ(std::vector<float>(result.samples, result.samples + 3), (std::vector<float>{4, 5, 6}));
}

TEST(BilinearPremultiplied, WritesThroughAPixelThatPointsIntoAnotherImage)
{
    auto source = MakeImage<unsigned char>(Rgb(false), IntRect(0, 0, 2, 2), 0);
    Set<unsigned char>(*source, 1, 1, {200, 100, 40});
    auto target = MakeImage<unsigned char>(Rgb(false), IntRect(0, 0, 3, 1), 9);
    // The pixel is pointed at the target's own memory, so the target has to outlive it. Writing
    // one sample too many or too few shows in the neighbouring nines or in the pixel itself. The
    // expected values are a quarter of 200, 100, 40, as the other three corners are black.
    Pixel<unsigned char> pixel(target->organization);
    pixel.samples = target->PixelAddress(1, 0);
    JzInterpolate::Interpolate(*source, Vector2<double>(0.5, 0.5), pixel);
    EXPECT_EQ(Get(*target, 0, 0), (std::vector<unsigned char>{9, 9, 9}));
    EXPECT_EQ(Get(*target, 1, 0), (std::vector<unsigned char>{50, 25, 10}));
    EXPECT_EQ(Get(*target, 2, 0), (std::vector<unsigned char>{9, 9, 9}));
}

} // namespace
