/*
 * Checks the bounds and the pixels that CreateRotatedCopy produces from a source image, an area
 * and a transform. The expected bounds come from mapping the area's corners and adding 3 pixels on
 * each side; the expected pixels come from mapping a destination position back into the source.
 * Patterned sources show where a pixel was read, and constant ones show that sampling adds no
 * error of its own.
 */
#include "imaging/operations/RotatedCopy.h"
#include "tests/support/OperationImages.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using JzImageUtils::CreateRotatedCopy;
using testimg::MakeMask;

// Gives neighbouring pixels different values, so a copy shifted by one pixel is noticed: a step in
// x adds 7 and a step in y adds 13, modulo 200. Pixel (10, 20) holds 1 + 330 % 200 = 131. With
// coordinates of zero or more the values stay in 1 to 200, which fits unsigned char and never
// equals 0.
template <class T> std::unique_ptr<SingleChannelImage<T>> Numbered(IntRect const& bounds, T outside)
{
    auto image = MakeMask<T>(bounds, T(0), outside);
    for (int y = bounds.y0; y < bounds.y1; ++y)
        for (int x = bounds.x0; x < bounds.x1; ++x)
            *image->PixelAddress(x, y) = static_cast<T>(1 + (x * 7 + y * 13) % 200);
    return image;
}

// The entries are whole numbers, so corners map without rounding error and the tests can demand
// exact bounds.
RotationTransform const kQuarterTurn{0, -1, 1, 0, 0, 1, -1, 0};

TEST(RotatedCopy, IdentityGrowsTheAreaByThreeAndCopiesExactly)
{
    IntRect const bounds(10, 20, 16, 24);
    auto source = Numbered<unsigned char>(bounds, 9);
    struct Case
    {
        std::string name;
        IntRect area;
    };
    std::vector<Case> const cases = {
        {"the whole source", bounds},
        {"an area reaching past the source", IntRect(13, 18, 20, 22)},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto copy = CreateRotatedCopy(RotationTransform{}, c.area, *source);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->bounds(), c.area.Expanded(3));
        // The copy's own outside value is 0, yet its margin pixels hold 9, because they were
        // sampled from beyond the source's bounds.
        EXPECT_EQ(copy->outsideValue, 0);
        for (int y = copy->bounds().y0; y < copy->bounds().y1; ++y)
            for (int x = copy->bounds().x0; x < copy->bounds().x1; ++x)
            {
                unsigned char const expected = bounds.Contains(x, y) ? *source->PixelAddress(x, y) : 9;
                ASSERT_EQ(*copy->PixelAddress(x, y), expected) << x << ", " << y;
            }
    }
}

TEST(RotatedCopy, QuarterTurnSwapsTheSides)
{
    IntRect const area(2, 1, 7, 4); // 5 x 3
    auto source = Numbered<unsigned short>(IntRect(0, 0, 8, 8), 0);
    auto turned = CreateRotatedCopy(kQuarterTurn, area, *source);
    // Corners map to X = -y in [-4, -1] and Y = x in [2, 7].
    EXPECT_EQ(turned->bounds(), IntRect(-7, -1, 2, 10));
    EXPECT_EQ(turned->width(), 3 + 6);
    EXPECT_EQ(turned->height(), 5 + 6);
    // Destination (X, Y) reads source (Y, -X).
    for (int Y = 2; Y < 7; ++Y)
        for (int X = -3; X <= -1; ++X)
            EXPECT_EQ(*turned->PixelAddress(X, Y), *source->PixelAddress(Y, -X)) << X << ", " << Y;

    // Entries from cosine and sine: at most one pixel wider per side through the ceiling.
    auto approx = CreateRotatedCopy(RotationTransform::FromAngle(std::acos(-1.0) / 2), area, *source);
    // The computed cosine of a quarter turn need not be exactly 0, so a side may land just past a
    // whole number and be rounded up; hence a range and not 9 and 11 alone.
    EXPECT_GE(approx->width(), 9);
    EXPECT_LE(approx->width(), 10);
    EXPECT_GE(approx->height(), 11);
    EXPECT_LE(approx->height(), 12);
}

TEST(RotatedCopy, DegenerateAreaGivesTheSixBySixMargin)
{
    auto source = Numbered<unsigned char>(IntRect(0, 0, 4, 4), 0);
    auto copy = CreateRotatedCopy(kQuarterTurn, IntRect(3, 5, 3, 5), *source);
    // (3, 5) maps to (-5, 3).
    EXPECT_EQ(copy->bounds(), IntRect(-8, 0, -2, 6));
}

TEST(RotatedCopy, ConstantSourceStaysConstantInsideUnderAnyAngle)
{
    // The source is large enough for the worst angle: at 45 degrees the area's corners lie 7.07
    // from the centre, so rounding up and the margin give about 11 per axis. A corner of that box
    // is 15.6 from the centre, still short of 20.
    auto source = MakeMask<unsigned char>(IntRect(-20, -20, 20, 20), 77, 77);
    for (double degrees : {10.0, 45.0, 133.0, -71.5})
    {
        SCOPED_TRACE(degrees);
        auto copy = CreateRotatedCopy(RotationTransform::FromAngle(degrees * std::acos(-1.0) / 180.0),
                                      IntRect(-5, -5, 5, 5), *source);
        // Every destination pixel samples within the source, whose outside value is the same.
        for (int y = copy->bounds().y0; y < copy->bounds().y1; ++y)
            for (int x = copy->bounds().x0; x < copy->bounds().x1; ++x)
                ASSERT_EQ(*copy->PixelAddress(x, y), 77);
    }
}

TEST(RotatedCopy, TransformWithoutFiniteBoundsIsRefused)
{
    auto source = MakeMask<unsigned char>(IntRect(0, 0, 4, 4), 1, 0);
    RotationTransform broken;
    broken.fxx = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(CreateRotatedCopy(broken, IntRect(0, 0, 4, 4), *source), std::invalid_argument);
    RotationTransform huge;
    // This entry is finite, so it passes as a number, but x = 4 maps to 4e12 and the failure is
    // one of memory instead.
    huge.fxx = 1e12;
    EXPECT_THROW(CreateRotatedCopy(huge, IntRect(0, 0, 4, 4), *source), std::bad_alloc);
}

} // namespace
