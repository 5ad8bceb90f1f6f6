/*
 * Exercises the pixel-level fill, scalar, blend and shift routines of JzImageUtils on tiny images
 * whose results can be worked out by hand. Tests build images with the testimg helpers, run an
 * operation that changes an image in place or writes to an output image, then compare samples
 * exactly, with no tolerance. Samples that must stay untouched are preset to known values, so
 * stray writes show up as well as missing ones. No state is shared between tests; the fixture near
 * the end only supplies static builders for one-row and one-column images.
 */
#include "imaging/operations/Fills.h"
#include "tests/support/OperationImages.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace testimg;

namespace
{

TEST(FillOpacity, SetsOnlyTheOpacityOfTheSquare)
{
    // The drop-shadow image: RGBA cleared to 0 with an inner square of opacity 64.
    auto image = MakeImage<unsigned char>(Rgb(true), IntRect(0, 0, 24, 24), 0);
    // Colour gets three distinct non-zero values and opacity 0, so a write to the wrong sample of
    // a pixel changes the result.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            Set<unsigned char>(*image, x, y, {1, 2, 3, 0});
    // Upper bounds are exclusive: x and y run from 9 to 14, giving 6 * 6 = 36 pixels.
    IntRect const square(9, 9, 15, 15);
    JzImageUtils::FillOpacity<unsigned char>(*image, 64, square);
    int filled = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
        {
            auto const p = Get(*image, x, y);
            // The weights fold three colour checks into one number: 1 + 2 * 10 + 3 * 100 = 321.
            EXPECT_EQ(p[0] + p[1] * 10 + p[2] * 100, 321);
            if (p[3] == 64)
                ++filled;
            EXPECT_EQ(p[3] == 64, square.Contains(x, y)) << x << "," << y;
        }
    // Counting separately from Contains pins the size of the square, so an error in Contains that
    // matched one in the fill would still fail here.
    EXPECT_EQ(filled, 36);
}

TEST(FillOpacity, AlphaFirstWholeFormsAndNoAlpha)
{
    // 3 by 2 pixels with negative origin and two samples each, opacity first, so the even
    // positions of the 12 samples change and the gray 7s stay. Without a rectangle the fill covers
    // the whole image.
    auto wide = MakeImage<unsigned short>(Gray(true, false), IntRect(-2, -2, 1, 0), 7);
    JzImageUtils::FillOpacity<unsigned short>(*wide, 32768);
    EXPECT_EQ(AllSamples(*wide),
              (std::vector<unsigned short>{32768, 7, 32768, 7, 32768, 7, 32768, 7, 32768, 7, 32768, 7}));

    auto real = MakeImage<float>(Gray(true), IntRect(0, 0, 2, 1), 0.25f);
    JzImageUtils::FillOpacity<float>(*real, 0.5f);
    EXPECT_EQ(AllSamples(*real), (std::vector<float>{0.25f, 0.5f, 0.25f, 0.5f}));

    // Without an opacity channel the call must leave all 2 * 2 * 3 = 12 samples alone, rather than
    // overwrite the last colour.
    auto plain = MakeImage<unsigned char>(Rgb(), IntRect(0, 0, 2, 2), 9);
    JzImageUtils::FillOpacity<unsigned char>(*plain, 64, IntRect(0, 0, 2, 2));
    EXPECT_EQ(AllSamples(*plain), std::vector<unsigned char>(12, 9)) << "no opacity sample to write";
}

TEST(FillColors, WritesColourPositionsOnly)
{
    struct Row
    {
        char const* name;
        bool alphaLast;
        std::vector<unsigned char> expected;
    };
    // The source pixel is 10, 11, 12, 13 in both rows; its opacity sample (10 when first, 13 when
    // last) must not reach the image. The first row's leading 10 is replaced by 99 in the loop
    // below.
    Row const rows[] = {{"alpha first: samples 1..3", false, {10, 11, 12, 13}},
                        {"alpha last: samples 0..2", true, {10, 11, 12, 99}}};
    for (auto const& r : rows)
    {
        SCOPED_TRACE(r.name);
        auto image = MakeImage<unsigned char>(Rgb(true, r.alphaLast), IntRect(0, 0, 3, 3), 99);
        auto pixel = MakePixel<unsigned char>(Rgb(true, r.alphaLast), {10, 11, 12, 13});
        JzImageUtils::FillColors(*image, pixel, IntRect(1, 1, 3, 2));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
            {
                // Matches the rectangle (1, 1, 3, 2); x needs no upper test because the loop
                // already stops at 2.
                bool const inside = x >= 1 && y == 1;
                std::vector<unsigned char> expected = inside ? r.expected : std::vector<unsigned char>(4, 99);
                if (inside && !r.alphaLast)
                    expected[0] = 99; // alpha keeps its value
                EXPECT_EQ(Get(*image, x, y), expected) << x << "," << y;
            }
    }
    auto wide = MakeImage<unsigned short>(Rgb(), IntRect(0, 0, 2, 1), 0);
    JzImageUtils::FillColors(*wide, MakePixel<unsigned short>(Rgb(), {1, 32768, 3}));
    EXPECT_EQ(AllSamples(*wide), (std::vector<unsigned short>{1, 32768, 3, 1, 32768, 3}));
}

TEST(ScalarOperations, MultiplyAndAddEverySampleInDouble)
{
    // Bounds start at -1, so samples must be addressed by image coordinates, not from zero. The
    // values are stored row by row, the order in which they are later compared by index.
    SingleChannelImage<float> f(IntRect(-1, -1, 2, 1));
    float const values[] = {1.0f, -2.0f, 0.5f, 3.0f, 1e-3f, -0.0f};
    int i = 0;
    for (int y = -1; y < 1; ++y)
        for (int x = -1; x < 2; ++x)
            f.PixelAddress(x, y)[0] = values[i++];

    // Multiplying by zero keeps the sign: -2 * 0 gives -0. Since -0 compares equal to 0, the sign
    // bit needs its own check.
    JzImageUtils::ImageScalarMultiply(f, 0.0);
    auto zero = AllSamples(f);
    for (int k = 0; k < 6; ++k)
    {
        EXPECT_EQ(zero[k], 0.0f);
        EXPECT_EQ(std::signbit(zero[k]), std::signbit(values[k])) << "negative samples become -0";
    }
    // The samples are now all zeros, and zero times NaN is still NaN, so a shortcut for zero
    // samples would fail. NaN is unequal to itself, hence isnan.
    JzImageUtils::ImageScalarMultiply(f, std::numeric_limits<double>::quiet_NaN());
    for (float v : AllSamples(f))
        EXPECT_TRUE(std::isnan(v));

    // float sample widened, combined in double, rounded once to float.
    SingleChannelImage<float> g(IntRect(0, 0, 1, 1));
    g.PixelAddress(0, 0)[0] = 0.1f;
    JzImageUtils::ImageScalarAdd(g, 0.2);
    EXPECT_EQ(g.PixelAddress(0, 0)[0], static_cast<float>(static_cast<double>(0.1f) + 0.2));
    // Saved before the multiply, because the second step must start from the sum already rounded
    // to float, not from the exact double.
    float const sum = g.PixelAddress(0, 0)[0];
    JzImageUtils::ImageScalarMultiply(g, 1.0 / 3.0);
    EXPECT_EQ(g.PixelAddress(0, 0)[0], static_cast<float>(static_cast<double>(sum) * (1.0 / 3.0)));

    // These values are exact in binary: (1.5 + 0.25) * 2 = 3.5 and (-4 + 0.25) * 2 = -7.5.
    SingleChannelImage<double> d(IntRect(0, 0, 2, 1));
    d.PixelAddress(0, 0)[0] = 1.5;
    d.PixelAddress(1, 0)[0] = -4.0;
    JzImageUtils::ImageScalarAdd(d, 0.25);
    JzImageUtils::ImageScalarMultiply(d, 2.0);
    EXPECT_EQ(AllSamples(d), (std::vector<double>{3.5, -7.5}));
}

TEST(LerpColors, TruncatesTheStepTowardZeroAndLeavesOpacity)
{
    struct Row
    {
        char const* name;
        double t;
        int a, b, expected;
    };
    // The result is a plus the truncated step t * (b - a), kept modulo 256. For a 10, b 3, t 0.5,
    // flooring -3.5 would give 6 instead of 7. With t 2 the sum 390 wraps to 134, and with t -1
    // the sum -180 wraps to 76. At 1e300 the step is a multiple of 256, so a comes back unchanged.
    Row const rows[] = {
        {"a 10, b 3, t 0.5: 10 + trunc(-3.5)", 0.5, 10, 3, 7},
        {"t 0 gives a", 0.0, 10, 3, 10},
        {"t 1 gives b", 1.0, 10, 250, 250},
        {"positive step truncates", 0.5, 3, 10, 6},
        {"t 2 extrapolates and wraps", 2.0, 10, 200, (10 + 380) & 0xFF},
        {"t -1 extrapolates below 0 and wraps", -1.0, 10, 200, (10 - 190) & 0xFF},
        {"a huge t wraps without undefined conversion", 1e300, 10, 11, 10},
    };
    for (auto const& r : rows)
    {
        SCOPED_TRACE(r.name);
        IntRect const b(0, 0, 2, 1);
        auto a = MakeImage<unsigned char>(Rgb(true), b, static_cast<unsigned char>(r.a));
        auto bb = MakeImage<unsigned char>(Rgb(true), b, static_cast<unsigned char>(r.b));
        // The 42 differs from the inputs' opacity, which is filled with a and b too, so a blended
        // or copied opacity would be noticed.
        auto out = MakeImage<unsigned char>(Rgb(true), b, 42);
        JzImageUtils::LerpColors<double, unsigned char>(r.t, *a, *bb, *out);
        auto const e = static_cast<unsigned char>(r.expected);
        EXPECT_EQ(AllSamples(*out), (std::vector<unsigned char>{e, e, e, 42, e, e, e, 42}));
    }
    // 16-bit, with out larger than a: only a's bounds are written.
    auto a = MakeImage<unsigned short>(Gray(), IntRect(1, 0, 2, 1), 32768);
    auto b = MakeImage<unsigned short>(Gray(), IntRect(0, 0, 3, 1), 0);
    auto out = MakeImage<unsigned short>(Gray(), IntRect(0, 0, 3, 1), 5);
    // 32768 + 0.25 * (0 - 32768) = 24576. The difference is negative, so it must not be taken in
    // unsigned arithmetic.
    JzImageUtils::LerpColors<double, unsigned short>(0.25, *a, *b, *out);
    EXPECT_EQ(AllSamples(*out), (std::vector<unsigned short>{5, 24576, 5}));
}

class ShiftImageDataTest : public ::testing::Test
{
protected:
    // Builds a one-row gray image starting at (10, 3), so shifts are tested away from the origin.
    // The caller owns the result.
    static std::unique_ptr<Image<unsigned char>> Row(std::initializer_list<unsigned char> v)
    {
        auto image = MakeImage<unsigned char>(Gray(), IntRect(10, 3, 10 + static_cast<int>(v.size()), 4));
        int x = 10;
        for (unsigned char s : v)
            image->PixelAddress(x++, 3)[0] = s;
        return image;
    }
    // The vertical counterpart, one pixel wide and starting at y = -2, with 16-bit samples.
    static std::unique_ptr<Image<unsigned short>> Column(std::initializer_list<unsigned short> v)
    {
        auto image = MakeImage<unsigned short>(Gray(), IntRect(0, -2, 1, -2 + static_cast<int>(v.size())));
        int y = -2;
        for (unsigned short s : v)
            image->PixelAddress(0, y++)[0] = s;
        return image;
    }
};

TEST_F(ShiftImageDataTest, MovesRowsInBothDirections)
{
    struct Case
    {
        char const* name;
        Vector2<int> d;
        std::vector<unsigned char> expected;
    };
    // Pixels whose source lies outside the image keep their old value, so a shift of the full
    // width or more changes nothing. The data moves in place, so order matters: copying left to
    // right for "right by 1" would smear the first sample into 1, 1, 1, 1.
    Case const cases[] = {
        {"right by 1", {1, 0}, {1, 1, 2, 3}},
        {"left by 1", {-1, 0}, {2, 3, 4, 4}},
        {"right by 3", {3, 0}, {1, 2, 3, 1}},
        {"no shift", {0, 0}, {1, 2, 3, 4}},
        {"as wide as the image", {4, 0}, {1, 2, 3, 4}},
        {"far beyond the image", {-100000, 0}, {1, 2, 3, 4}},
        {"a vertical shift of a one-row image", {0, 1}, {1, 2, 3, 4}},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto image = Row({1, 2, 3, 4});
        JzImageUtils::ShiftImageData(*image, c.d);
        EXPECT_EQ(AllSamples(*image), c.expected);
    }
}

TEST_F(ShiftImageDataTest, MovesColumnsInBothDirections)
{
    // Rows must be copied bottom first here; going top first would reread an overwritten row and
    // end in 1, 2, 1, 2, 1.
    auto down = Column({1, 2, 3, 4, 5});
    JzImageUtils::ShiftImageData(*down, Vector2<int>(0, 2));
    EXPECT_EQ(AllSamples(*down), (std::vector<unsigned short>{1, 2, 1, 2, 3}));

    // Moving up needs the opposite order, and the last two rows, having no source, keep 4 and 5.
    auto up = Column({1, 2, 3, 4, 5});
    JzImageUtils::ShiftImageData(*up, Vector2<int>(0, -2));
    EXPECT_EQ(AllSamples(*up), (std::vector<unsigned short>{3, 4, 5, 4, 5}));
}

TEST_F(ShiftImageDataTest, DiagonalShiftMatchesAReferenceCopy)
{
    // Property: every pixel with a source takes the old value at (x - dx, y - dy); the rest keep
    // their own, for multi-channel pixels and all four diagonal directions.
    IntRect const b(-3, 5, 9, 14);
    for (Vector2<int> d :
         {Vector2<int>(2, 3), Vector2<int>(-2, 3), Vector2<int>(2, -3), Vector2<int>(-5, -1)})
    {
        SCOPED_TRACE(::testing::Message() << d.x << "," << d.y);
        auto image = MakeImage<unsigned char>(Rgb(true), b);
        // The first two samples encode x and y without repeats over this 12 by 9 area, so a pixel
        // taken from the wrong place is recognised.
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = b.x0; x < b.x1; ++x)
                Set<unsigned char>(*image, x, y,
                                   {static_cast<unsigned char>(x + 3), static_cast<unsigned char>(y), 7,
                                    static_cast<unsigned char>(x * y)});
        // The reference must be copied before the shift, which overwrites its own input.
        auto original = MakeImage<unsigned char>(Rgb(true), b);
        original->CopyFrom(*image, b);
        JzImageUtils::ShiftImageData(*image, d);
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = b.x0; x < b.x1; ++x)
            {
                // For shift (2, 3), pixel (-1, 8) takes the old value of (-3, 5), while (-2, 8)
                // would need x = -4, outside the bounds, and keeps its own.
                bool const hasSource = b.Contains(x - d.x, y - d.y);
                ASSERT_EQ(Get(*image, x, y),
                          hasSource ? Get(*original, x - d.x, y - d.y) : Get(*original, x, y))
                    << x << "," << y;
            }
    }
}

} // namespace
