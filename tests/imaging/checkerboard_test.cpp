/*
 * Paints a checkerboard into small in-memory images through
 * JzImageUtils::CheckerboardInTransparentAreas and compares the samples afterwards. CellAt works
 * out the expected cell from the coordinates alone, so the first test checks whole images against
 * a second derivation, while the later ones use literal samples. Between them the tests fix the
 * phase of the pattern, the condition for painting a pixel, and the colours for each pixel layout
 * and sample type.
 */
#include "imaging/operations/Checkerboard.h"
#include "tests/support/OperationImages.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace testimg;

namespace
{

// The order matters: the enumerators index the array of expected colours in the first test.
enum Cell
{
    kDark,
    kFirstLight,
    kSecondLight
};

/// The cell of (x, y) computed independently: which half of the 6-wide and 10-high period.
Cell CellAt(int x, int y)
{
    // In C++ the remainder of a negative number is negative or zero, so 6 is added before the
    // second remainder. For x = -3 this gives (-3 + 6) % 6 = 3, the right half.
    bool const left = ((x % 6) + 6) % 6 < 3;
    bool const top = ((y % 10) + 10) % 10 < 5;
    if (left != top)
        return kDark;
    return left ? kFirstLight : kSecondLight;
}

TEST(Checkerboard, RgbaPatternAnchoredToTheOrigin)
{
    // The second and third bounds begin at negative coordinates, so a pattern that started at the
    // image corner instead of at (0, 0) would fail.
    for (IntRect const b : {IntRect(0, 0, 6, 10), IntRect(-3, -5, 9, 12), IntRect(-17, 23, -4, 41)})
    {
        SCOPED_TRACE(::testing::Message() << "bounds " << b.x0 << "," << b.y0);
        auto image = MakeImage<unsigned char>(Rgb(true), b, 0);
        JzImageUtils::CheckerboardInTransparentAreas(*image);
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = b.x0; x < b.x1; ++x)
            {
                std::vector<unsigned char> const expected[] = {
                    {0, 0, 0, 0}, {255, 0, 255, 0}, {0, 255, 0, 0}};
                ASSERT_EQ(Get(*image, x, y), expected[CellAt(x, y)]) << x << "," << y;
            }
    }
    // The documented corners of the 6 x 10 image and of the shifted one.
    auto image = MakeImage<unsigned char>(Rgb(true), IntRect(-3, -5, 6, 10), 0);
    JzImageUtils::CheckerboardInTransparentAreas(*image);
    EXPECT_EQ(Get(*image, -3, -5), (std::vector<unsigned char>{0, 255, 0, 0})) << "px 3, py 5: second light";
    EXPECT_EQ(Get(*image, 0, 0), (std::vector<unsigned char>{255, 0, 255, 0}));
    EXPECT_EQ(Get(*image, 3, 0), (std::vector<unsigned char>{0, 0, 0, 0}));
}

TEST(Checkerboard, OnlyFullyTransparentPixelsArePainted)
{
    // Alpha comes first here, so the leading 1 and 0 set below are the opacities.
    auto image = MakeImage<unsigned char>(Rgb(true, false), IntRect(0, 0, 2, 1));
    Set<unsigned char>(*image, 0, 0, {1, 9, 9, 9});
    Set<unsigned char>(*image, 1, 0, {0, 9, 9, 9});
    JzImageUtils::CheckerboardInTransparentAreas(*image);
    EXPECT_EQ(Get(*image, 0, 0), (std::vector<unsigned char>{1, 9, 9, 9})) << "opacity 1 keeps its colour";
    EXPECT_EQ(Get(*image, 1, 0), (std::vector<unsigned char>{0, 255, 0, 255}))
        << "alpha first: colours after it";

    auto opaque = MakeImage<unsigned char>(Rgb(), IntRect(0, 0, 3, 3), 0);
    JzImageUtils::CheckerboardInTransparentAreas(*opaque);
    EXPECT_EQ(AllSamples(*opaque), std::vector<unsigned char>(27, 0)) << "no alpha: unchanged";
}

TEST(Checkerboard, GreyAndCmykColours)
{
    // Two samples per pixel: x = 0 to 2 is the light cell at full 16-bit value, 32768, and x = 3
    // to 5 is dark.
    auto grey = MakeImage<unsigned short>(Gray(true), IntRect(0, 0, 6, 1), 0);
    JzImageUtils::CheckerboardInTransparentAreas(*grey);
    EXPECT_EQ(AllSamples(*grey),
              (std::vector<unsigned short>{32768, 0, 32768, 0, 32768, 0, 0, 0, 0, 0, 0, 0}));

    // Row 5 starts the lower half, so x = 0 is dark and x = 4 is the second light.
    auto cmyk =
        MakeImage<unsigned char>(PixelOrganization(ColorSpace::CMYK, 4, true), IntRect(0, 5, 6, 6), 0);
    JzImageUtils::CheckerboardInTransparentAreas(*cmyk);
    EXPECT_EQ(Get(*cmyk, 0, 5), (std::vector<unsigned char>{0, 0, 0, 0, 0}));
    EXPECT_EQ(Get(*cmyk, 4, 5), (std::vector<unsigned char>{0, 255, 0, 255, 0}));
    auto cmykTop =
        MakeImage<unsigned char>(PixelOrganization(ColorSpace::CMYK, 4, true), IntRect(0, 0, 1, 1), 0);
    JzImageUtils::CheckerboardInTransparentAreas(*cmykTop);
    EXPECT_EQ(Get(*cmykTop, 0, 0), (std::vector<unsigned char>{255, 0, 255, 255, 0}));
}

TEST(Checkerboard, FloatNegativeZeroIsTransparentAndNaNIsNot)
{
    auto image = MakeImage<float>(Rgb(true), IntRect(0, 0, 3, 1), 0.5f);
    image->PixelAddress(0, 0)[3] = -0.0f;
    image->PixelAddress(1, 0)[3] = std::numeric_limits<float>::quiet_NaN();
    image->PixelAddress(2, 0)[3] = 0.0f;
    JzImageUtils::CheckerboardInTransparentAreas(*image);
    auto const p0 = Get(*image, 0, 0);
    EXPECT_EQ(std::vector<float>(p0.begin(), p0.begin() + 3), (std::vector<float>{1.0f, 0.0f, 1.0f}));
    EXPECT_TRUE(std::signbit(p0[3])) << "opacity untouched";
    // Only the colours are compared, because NaN is unequal even to itself and would fail a
    // comparison of whole pixels.
    auto const p1 = Get(*image, 1, 0);
    EXPECT_EQ(std::vector<float>(p1.begin(), p1.begin() + 3), (std::vector<float>{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(Get(*image, 2, 0), (std::vector<float>{1.0f, 0.0f, 1.0f, 0.0f}));
}

} // namespace
