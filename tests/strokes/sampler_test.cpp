#include "strokes/raster/FixedPointSampler.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace
{

fixdec Fx(double v)
{
    return fixdec::FromRaw(static_cast<int32_t>(v * 65536.0));
}
Vector2<fixdec> At(double x, double y)
{
    return Vector2<fixdec>(Fx(x), Fx(y));
}
Vector2<fixdec> Raw(int32_t x, int32_t y)
{
    return Vector2<fixdec>(fixdec::FromRaw(x), fixdec::FromRaw(y));
}

/// One channel per pixel; value of (x, y) from the function.
template <class T, class F> Image<T> Grey(IntRect const& r, F value)
{
    Image<T> img(PixelOrganization(ColorSpace::Gray, 1, false), r);
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            *img.PixelAddress(x, y) = static_cast<T>(value(x, y));
    return img;
}

unsigned short Sample(Image<unsigned short> const& img, Vector2<fixdec> const& p)
{
    Pixel<unsigned short> out;
    JzInterpolate::Interpolate<unsigned short, unsigned short, fixdec>(img, p, out);
    return out[0];
}

TEST(FixedPointSampler, ValuesOnAndBetweenPixels)
{
    // 2 x 2 image at (10, 20): 0 1000 / 2000 3000.
    Image<unsigned short> img = Grey<unsigned short>(IntRect(10, 20, 12, 22), [](int x, int y)
                                                     { return (x - 10) * 1000 + (y - 20) * 2000; });
    struct Row
    {
        char const* name;
        Vector2<fixdec> p;
        unsigned short expected;
    } const rows[] = {
        {"on the upper-left pixel", At(10, 20), 0},
        {"on the upper-right pixel", At(11, 20), 1000},
        {"on the lower-left pixel", At(10, 21), 2000},
        {"on the lower-right pixel", At(11, 21), 3000},
        {"a quarter along the top row", At(10.25, 20), 250},
        {"halfway down the left column", At(10, 20.5), 1000},
        {"in the middle of the cell", At(10.5, 20.5), 1500},
        // Weights 36864, 12288, 12288, 4096 (sum 65536): (12288 + 24576 + 12288000) >> 16.
        {"a quarter across and down", At(10.25, 20.25), 750},
    };
    for (auto const& r : rows)
    {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Sample(img, r.p), r.expected);
    }
}

TEST(FixedPointSampler, ClampsIntoTheImageAndReplicatesItsEdges)
{
    // 3 x 2 image: row 0 is 100 200 300, row 1 is 400 500 600.
    Image<unsigned short> img =
        Grey<unsigned short>(IntRect(0, 0, 3, 2), [](int x, int y) { return 100 + 100 * x + 300 * y; });
    struct Row
    {
        char const* name;
        Vector2<fixdec> p;
        unsigned short expected;
    } const rows[] = {
        {"left of the image samples the left column", At(-5, 0), 100},
        {"above the image samples the top row", At(1, -3), 200},
        {"far outside to the upper left is the corner", Raw(INT32_MIN, INT32_MIN), 100},
        // Clamped to 3 x 65536 - 50: the last column blends with itself.
        {"at the right edge is the last column", At(3, 0), 300},
        {"beyond the right edge is the last column", At(40, 0), 300},
        {"beyond the bottom edge is the last row", At(0, 9), 400},
        // Last row: A = 400 with wA + wC = 32768 and B = 500 with wB + wD = 32768.
        {"between two columns of the last row", At(0.5, 1), 450},
        {"between two rows of the last column", At(2, 0.5), 450},
    };
    for (auto const& r : rows)
    {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Sample(img, r.p), r.expected);
    }
}

TEST(FixedPointSampler, TruncatedWeightsLoseOneStepBetweenPixels)
{
    Image<unsigned short> uniform = Grey<unsigned short>(IntRect(0, 0, 4, 4), [](int, int) { return 32768; });
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(Sample(uniform, At(x, y)), 32768);
    // fx x fy a multiple of 65536 (a half in both directions, or one fraction zero): exact.
    EXPECT_EQ(Sample(uniform, At(1.5, 1.5)), 32768);
    EXPECT_EQ(Sample(uniform, At(1.3, 2)), 32768);
    // Otherwise the weights sum to 65534 and 32768 samples as 32767.
    EXPECT_EQ(Sample(uniform, Raw(65536 + 21845, 65536 + 21845)), 32767);
    EXPECT_EQ(Sample(uniform, Raw(3, 7)), 32767);

    // Property: a uniform area samples between v x 65534 / 65536 (one step below up to 32768)
    // and v.
    for (unsigned short v : {0, 1, 255, 1000, 32768, 65535})
    {
        Image<unsigned short> flat = Grey<unsigned short>(IntRect(-2, -2, 3, 3), [v](int, int) { return v; });
        uint32_t state = 12345;
        for (int i = 0; i < 500; ++i)
        {
            state = state * 1664525u + 1013904223u;
            int32_t const x = static_cast<int32_t>(state % (7 * 65536)) - 3 * 65536;
            state = state * 1664525u + 1013904223u;
            int32_t const y = static_cast<int32_t>(state % (7 * 65536)) - 3 * 65536;
            unsigned short const s = Sample(flat, Raw(x, y));
            ASSERT_LE(s, v);
            ASSERT_GE(s, static_cast<uint32_t>(v) * 65534u / 65536u);
        }
    }
}

TEST(FixedPointSampler, OnePixelImage)
{
    Image<unsigned short> one = Grey<unsigned short>(IntRect(5, 5, 6, 6), [](int, int) { return 1234; });
    EXPECT_EQ(Sample(one, At(5, 5)), 1234);
    EXPECT_EQ(Sample(one, At(-100, 3)), 1234);
    EXPECT_EQ(Sample(one, At(90, 5)), 1234);
    EXPECT_EQ(Sample(one, At(5, 90)), 1234);
    // Beyond both far edges the position is 50/65536 short of both: its truncated weights sum to
    // 65534 like any point between pixel positions, and the sample is one below.
    EXPECT_EQ(Sample(one, At(90, 90)), 1233);
}

TEST(FixedPointSampler, WritesEveryChannelAndLeavesTheOutputAloneForAnEmptyImage)
{
    Image<unsigned short> tex(PixelOrganization(ColorSpace::Gray, 2, true, false), IntRect(0, 0, 2, 1));
    unsigned short* p = tex.PixelAddress(0, 0);
    p[0] = 100, p[1] = 200, p[2] = 300;
    p[3] = 300, p[4] = 400, p[5] = 500;
    Pixel<unsigned short> out(tex.organization);
    JzInterpolate::Interpolate<unsigned short, unsigned short, fixdec>(tex, At(0.5, 0), out);
    EXPECT_EQ(out[0], 200);
    EXPECT_EQ(out[1], 300);
    EXPECT_EQ(out[2], 400);

    Image<unsigned short> empty(PixelOrganization(ColorSpace::Gray, 1, false), IntRect());
    Pixel<unsigned short> untouched;
    untouched[0] = 77;
    JzInterpolate::Interpolate<unsigned short, unsigned short, fixdec>(empty, At(0, 0), untouched);
    EXPECT_EQ(untouched[0], 77);
}

TEST(FixedPointSampler, ImagesBeyondTheFixedPointRangeClampWithoutOverflow)
{
    // Bounds of +/-40 000 pixels cannot be formed as 32-bit 16.16 values; the clamp saturates.
    Image<unsigned short> far =
        Grey<unsigned short>(IntRect(32760, 0, 40000, 1), [](int x, int) { return x - 32000; });
    EXPECT_EQ(Sample(far, At(32761, 0)), 761);
    EXPECT_EQ(Sample(far, Raw(INT32_MAX, 0)), 767); // the largest fixdec column, 32767
    Image<unsigned short> low =
        Grey<unsigned short>(IntRect(-40000, 0, -32760, 1), [](int x, int) { return -x - 32000; });
    EXPECT_EQ(Sample(low, Raw(INT32_MIN, 0)), 768); // column -32768
    EXPECT_EQ(Sample(low, At(-32762, 0)), 762);
}

TEST(FixedPointSampler, EightBitFloatAndSingleChannelMembers)
{
    Image<unsigned char> img8 =
        Grey<unsigned char>(IntRect(0, 0, 2, 2), [](int x, int y) { return 40 * x + 80 * y; });
    Pixel<unsigned char> out8;
    JzInterpolate::Interpolate<unsigned char, unsigned char, fixdec>(img8, At(0.5, 0.5), out8);
    EXPECT_EQ(out8[0], 60);
    JzInterpolate::Interpolate<unsigned char, unsigned char, fixdec>(img8, At(7, -1), out8);
    EXPECT_EQ(out8[0], 40);
    JzInterpolate::InterpolateUnclamped(img8, At(0.25, 0), out8);
    EXPECT_EQ(out8[0], 10);

    Image<float> imgF = Grey<float>(IntRect(0, 0, 2, 1), [](int x, int) { return 1.0f + x; });
    Pixel<float> outF;
    // Weights become w / 65536 and are not renormalised: 0.75 x 1 + 0.25 x 2.
    JzInterpolate::Interpolate<float, float, fixdec>(imgF, At(0.25, 0), outF);
    EXPECT_FLOAT_EQ(outF[0], 1.25f);
    // 21845 / 65536 truncates the weights, and the float sum keeps the loss.
    JzInterpolate::Interpolate<float, float, fixdec>(imgF, Raw(21845, 0), outF);
    EXPECT_FLOAT_EQ(outF[0], 1.0f + 21845.0f / 65536.0f);

    SingleChannelImage<unsigned short> single(IntRect(0, 0, 2, 2));
    single.outsideValue = 1000;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            *single.PixelAddress(x, y) = 1000;
    // All four neighbours agree (two of them outside): returned as is, without the truncation loss.
    EXPECT_EQ((JzInterpolate::Interpolate<unsigned short, fixdec>(single, Raw(65536 + 3, 7))), 1000);
    single.outsideValue = 0;
    // Outside neighbours read outsideValue instead of being clamped: halfway past the last column.
    EXPECT_EQ((JzInterpolate::Interpolate<unsigned short, fixdec>(single, At(1.5, 0))), 500);
    EXPECT_EQ((JzInterpolate::Interpolate<unsigned short, fixdec>(single, At(-50, 3))), 0);
    SingleChannelImage<unsigned char> single8(IntRect(0, 0, 1, 1));
    *single8.PixelAddress(0, 0) = 200;
    EXPECT_EQ((JzInterpolate::Interpolate<unsigned char, fixdec>(single8, At(-0.5, 0))), 100);
}

} // namespace
