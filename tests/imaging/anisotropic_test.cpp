#include "imaging/blur/AnisotropicBlur.h"
#include "imaging/core/JzResult.h"
#include "imaging/resample/Bilinear.h"
#include "tests/support/AbortTesters.h"
#include "tests/support/OperationImages.h"
#include "tests/support/ProgressSinks.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

using JzImageUtils::AnisotropicBlur;
using testabort::AbortAfter;
using testabort::CountingTester;
using testimg::AllSamples;
using testimg::MakeMask;
using testprogress::RecordingSink;

template <class T>
std::unique_ptr<SingleChannelImage<T>> FromRows(std::vector<std::vector<T>> const& rows, T outside = T(0),
                                                int x0 = 0, int y0 = 0)
{
    int const h = static_cast<int>(rows.size());
    int const w = static_cast<int>(rows[0].size());
    auto image = MakeMask<T>(IntRect(x0, y0, x0 + w, y0 + h), T(0), outside);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            *image->PixelAddress(x0 + x, y0 + y) = rows[y][x];
    return image;
}

template <class T>
void Blur(SingleChannelImage<T>& image, double threshold, AbortTester const& tester, RecordingSink& sink)
{
    ProgressRange progress(sink, 0.0, 1.0);
    AnisotropicBlur(image, threshold, tester, progress);
}

// 8-bit vertical step: left 0, right 255.
std::unique_ptr<SingleChannelImage<unsigned char>> Step(int width, int height)
{
    auto image = MakeMask<unsigned char>(IntRect(10, 20, 10 + width, 20 + height), 0, 0);
    for (int y = 20; y < 20 + height; ++y)
        for (int x = 10 + width / 2; x < 10 + width; ++x)
            *image->PixelAddress(x, y) = 255;
    return image;
}

TEST(AnisotropicBlur, LeavesAVerticalStepAloneAndReportsEveryRow)
{
    auto image = Step(6, 4);
    auto const before = AllSamples(*image);
    CountingTester tester;
    RecordingSink sink;
    Blur(*image, 0.01, tester, sink);
    EXPECT_EQ(AllSamples(*image), before);
    EXPECT_EQ(tester.calls, 4);
    ASSERT_EQ(sink.values.size(), 4u);
    for (size_t k = 0; k < 4; ++k)
        EXPECT_DOUBLE_EQ(sink.values[k], (k + 1) * 6.0 / 24.0);
    EXPECT_EQ(sink.values.back(), 1.0);
}

TEST(AnisotropicBlur, ThresholdsThatSmoothNothingStillQueryAndReport)
{
    for (double threshold : {1.0000001, 5.0, std::numeric_limits<double>::quiet_NaN()})
    {
        SCOPED_TRACE(threshold);
        auto image = MakeMask<unsigned char>(IntRect(0, 0, 5, 3), 0, 200);
        *image->PixelAddress(2, 1) = 255;
        auto const before = AllSamples(*image);
        CountingTester tester;
        RecordingSink sink;
        Blur(*image, threshold, tester, sink);
        EXPECT_EQ(AllSamples(*image), before);
        EXPECT_EQ(tester.calls, 3);
        EXPECT_EQ(sink.values.size(), 3u);
    }
}

TEST(AnisotropicBlur, EmptyImageDoesNothing)
{
    auto image = MakeMask<unsigned char>(IntRect(4, 4, 4, 9), 0, 0);
    AbortAfter tester(0);
    RecordingSink sink;
    Blur(*image, 0.0, tester, sink);
    EXPECT_EQ(tester.calls, 0);
    EXPECT_TRUE(sink.values.empty());
}

TEST(AnisotropicBlur, DiagonalEdgeMixesBilinearSamplesAndTruncates)
{
    // Only the centre is interior; its gradient (30, 30) has strength 42.43 / 360.62 = 0.1176.
    std::vector<std::vector<unsigned char>> const rows = {{0, 10, 20}, {10, 30, 40}, {20, 40, 60}};
    struct Case
    {
        std::string name;
        double threshold;
        unsigned char centre;
    };
    std::vector<Case> const cases = {
        // Samples 22 at (1.707, 0.293) and (0.293, 1.707): (22 + 30 + 22) / 3 = 24.67.
        {"strength above the threshold: the truncated mean of the two edge samples", 0.11, 24},
        {"strength just below the threshold: untouched", 0.12, 30},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto image = FromRows(rows);
        CountingTester tester;
        RecordingSink sink;
        Blur(*image, c.threshold, tester, sink);
        std::vector<unsigned char> expected = {0, 10, 20, 10, c.centre, 40, 20, 40, 60};
        EXPECT_EQ(AllSamples(*image), expected);
    }

    // The same edge in 16 bits (x 128) has the same strength against 32768 x sqrt 2.
    std::vector<std::vector<unsigned short>> rows16;
    for (auto const& row : rows)
    {
        rows16.emplace_back();
        for (auto v : row)
            rows16.back().push_back(static_cast<unsigned short>(v * 128));
    }
    for (double threshold : {0.11, 0.12})
    {
        SCOPED_TRACE(threshold);
        auto image = FromRows(rows16);
        CountingTester tester;
        RecordingSink sink;
        Blur(*image, threshold, tester, sink);
        if (threshold < 0.1176)
            EXPECT_NE(*image->PixelAddress(1, 1), 30 * 128);
        else
            EXPECT_EQ(*image->PixelAddress(1, 1), 30 * 128);
    }
}

TEST(AnisotropicBlur, TheBorderKeepsItsValuesAndNothingOutsideIsRead)
{
    // A one-pixel-wide image is all border: nothing changes, even at threshold 0.
    auto column = FromRows<unsigned char>({{30}, {60}, {90}}, 0, 7, -2);
    auto const columnBefore = AllSamples(*column);
    CountingTester tester;
    RecordingSink sink;
    Blur(*column, 0.0, tester, sink);
    EXPECT_EQ(AllSamples(*column), columnBefore);

    // A constant image stays constant at threshold 0 whatever lies outside it: flat inner pixels
    // take the mean of the pixels above and below, and the ring is kept.
    for (unsigned short outside : {0, 1234, 32768})
    {
        auto same = MakeMask<unsigned short>(IntRect(0, 0, 6, 5), 1234, outside);
        Blur(*same, 0.0, tester, sink);
        EXPECT_EQ(AllSamples(*same), std::vector<unsigned short>(30, 1234)) << outside;
    }
}

TEST(AnisotropicBlur, EachPixelIsWorkedOutFromTheValuesBeforeThePass)
{
    // Stripes: every inner pixel is flat and takes the mean of the pixels above and below it.
    // (1, 1) becomes (40 + 10 + 40) / 3 = 30; (1, 2) reads the 10 above it from before the pass,
    // (10 + 40 + 10) / 3 = 20. Had it read the 30 just written, its gradient would have turned
    // it along the stripe (40).
    auto image = FromRows<unsigned char>({{40, 40, 40}, {10, 10, 10}, {40, 40, 40}, {10, 10, 10}});
    CountingTester tester;
    RecordingSink sink;
    Blur(*image, 0.0, tester, sink);
    EXPECT_EQ(AllSamples(*image),
              (std::vector<unsigned char>{40, 40, 40, 10, 30, 10, 40, 20, 40, 10, 10, 10}));
}

// The pass written plainly: a copy of the image before the pass, the strength in single
// precision, the unit gradient and both samples through the sampler, the mean in double.
template <class T> void PlainBlur(SingleChannelImage<T>& image, double threshold, float divisor)
{
    IntRect const b = image.bounds();
    SingleChannelImage<T> before(b);
    before.CopyFrom(image);
    before.outsideValue = image.outsideValue;
    IntRect const inner = b.Expanded(-1);
    for (int y = inner.y0; y < inner.y1; ++y)
        for (int x = inner.x0; x < inner.x1; ++x)
        {
            int const dx = static_cast<int>(*before.PixelAddress(x + 1, y)) - *before.PixelAddress(x - 1, y);
            int const dy = static_cast<int>(*before.PixelAddress(x, y + 1)) - *before.PixelAddress(x, y - 1);
            float const fx = static_cast<float>(dx);
            float const fy = static_cast<float>(dy);
            float m = std::sqrt(fx * fx + fy * fy) / divisor;
            m = m < 0.0f ? 0.0f : (m > 1.0f ? 1.0f : m);
            if (!(static_cast<double>(m) >= threshold))
                continue;
            double gx = dx;
            double gy = dy;
            double const length = std::sqrt(gx * gx + gy * gy);
            if (!(length >= 1e-10))
            {
                gx = 1.0;
                gy = 0.0;
            }
            else
            {
                gx = gx / length;
                gy = gy / length;
            }
            T const r1 = JzInterpolate::Interpolate(before, Vector2<double>(x + gy, y - gx));
            T const r2 = JzInterpolate::Interpolate(before, Vector2<double>(x - gy, y + gx));
            double const c = *before.PixelAddress(x, y);
            *image.PixelAddress(x, y) =
                static_cast<T>((static_cast<double>(r2) + (c + static_cast<double>(r1))) / 3.0);
        }
}

template <class T> void ExpectThePlainPass(float divisor, int full)
{
    struct Picture
    {
        std::string name;
        IntRect bounds;
        T outside;
    };
    int const far = 1 << 21; // where a whole pixel's ulp is about the gap of a steep unit gradient to 1
    std::vector<Picture> const pictures = {
        {"near the origin", IntRect(-3, 5, 37, 29), T(0)},
        {"far out, so that steep samples round onto whole pixels", IntRect(far, far, far + 9, far + 7),
         static_cast<T>(full / 3 + 1)},
        {"one inner row", IntRect(0, 0, 12, 3), static_cast<T>(full)},
        {"one inner column", IntRect(0, 0, 3, 12), T(7)},
    };
    int const top = std::numeric_limits<T>::max();
    for (auto const& picture : pictures)
    {
        IntRect const& r = picture.bounds;
        auto original = MakeMask<T>(r, T(0), picture.outside);
        uint32_t state = 777;
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x)
            {
                state = state * 1664525u + 1013904223u;
                int const kind = static_cast<int>((state >> 28) % 4);
                int v;
                if (kind == 0) // extremes: the steepest gradients of every direction
                    v = (state >> 20) % 2 ? top : 0;
                else if (kind == 1) // flat runs
                    v = full / 3;
                else // noise over the whole range
                    v = static_cast<int>((state >> 8) % static_cast<uint32_t>(top + 1));
                *original->PixelAddress(x, y) = static_cast<T>(v);
            }
        // Steep unit gradients one step from the right and from the bottom edge: far out, their
        // far sample rounds onto the edge's column or row, and its zero-weight corners lie
        // outside. With the near corners at the outside value, all four corners are equal.
        if (r.Width() >= 3 && r.Height() >= 3)
        {
            int const o = picture.outside;
            auto set = [&](int x, int y, int v) { *original->PixelAddress(x, y) = static_cast<T>(v); };
            int const x = r.x1 - 2;
            int const y = r.y0 + 1;
            set(x, y - 1, 0);
            set(x, y + 1, top);
            set(x - 1, y, o == 0 ? 1 : o - 1);
            set(x + 1, y, o == 0 ? 2 : o);
            set(x + 1, y - 1, o);
            int const u = r.x0 + 1;
            int const v = r.y1 - 2;
            set(u - 1, v, 0);
            set(u + 1, v, top);
            set(u, v - 1, o + 1);
            set(u, v + 1, o);
            set(u + 1, v + 1, o);
        }
        for (double threshold : {0.0, 0.001, 0.01, 0.2, 0.7071, 1.0})
        {
            SCOPED_TRACE(picture.name + ", threshold " + std::to_string(threshold));
            auto expected = MakeMask<T>(r, T(0), picture.outside);
            expected->CopyFrom(*original);
            PlainBlur(*expected, threshold, divisor);
            auto image = MakeMask<T>(r, T(0), picture.outside);
            image->CopyFrom(*original);
            CountingTester tester;
            RecordingSink sink;
            Blur(*image, threshold, tester, sink);
            EXPECT_EQ(AllSamples(*image), AllSamples(*expected));
            EXPECT_EQ(tester.calls, r.Height());
        }
    }
}

TEST(AnisotropicBlur, GivesThePlainPassesBytes)
{
    // The mean of three whole samples, taken in double and truncated, is their integer quotient:
    // the pass relies on it for every sum three 16-bit samples can make.
    for (int sum = 0; sum <= 3 * 65535; ++sum)
        ASSERT_EQ(static_cast<int>(static_cast<double>(sum) / 3.0), sum / 3) << sum;
    {
        SCOPED_TRACE("8 bits");
        ExpectThePlainPass<unsigned char>(360.62445f, 255);
    }
    {
        SCOPED_TRACE("16 bits");
        ExpectThePlainPass<unsigned short>(46340.95f, 32768);
    }
}

template <class T> void ExpectTilesMatchTheWholeImage(int full)
{
    // Any rect grown by one pixel and smoothed by itself gives the whole image's values over the
    // rect: where a tile's walk begins changes nothing.
    IntRect const whole(-3, 5, 45, 39);
    auto original = MakeMask<T>(whole, T(0), T(0));
    uint32_t state = 12345;
    for (int y = whole.y0; y < whole.y1; ++y)
        for (int x = whole.x0; x < whole.x1; ++x)
        {
            state = state * 1664525u + 1013904223u;
            // Blocks of flat value with noise on top: edges of every direction and flat runs.
            int const base = ((x / 7 + y / 5) % 3) * full / 3;
            *original->PixelAddress(x, y) = static_cast<T>(base + static_cast<int>((state >> 16) % 40));
        }
    for (double threshold : {0.0, 0.001, 0.01, 0.2})
    {
        SCOPED_TRACE(threshold);
        auto reference = MakeMask<T>(whole, T(0), T(0));
        reference->CopyFrom(*original);
        CountingTester tester;
        RecordingSink sink;
        Blur(*reference, threshold, tester, sink);
        for (IntRect const& tile : {IntRect(-2, 6, 20, 20), IntRect(19, 6, 44, 20), IntRect(5, 19, 31, 38),
                                    IntRect(30, 25, 33, 27)})
        {
            IntRect const grown = tile.Expanded(1);
            auto part = MakeMask<T>(grown, T(0), static_cast<T>(full));
            part->CopyFrom(*original);
            Blur(*part, threshold, tester, sink);
            for (int y = tile.y0; y < tile.y1; ++y)
                for (int x = tile.x0; x < tile.x1; ++x)
                    ASSERT_EQ(*part->PixelAddress(x, y), *reference->PixelAddress(x, y))
                        << x << ", " << y << " in the tile from " << tile.x0 << ", " << tile.y0;
        }
    }
}

TEST(AnisotropicBlur, TilesGrownByOnePixelMatchTheWholeImage)
{
    ExpectTilesMatchTheWholeImage<unsigned char>(255);
    ExpectTilesMatchTheWholeImage<unsigned short>(32768);
}

TEST(AnisotropicBlur, AbortKeepsTheFinishedRowsAndTouchesNoOther)
{
    auto original = MakeMask<unsigned char>(IntRect(0, 0, 7, 6), 0, 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 7; ++x)
            *original->PixelAddress(x, y) = static_cast<unsigned char>((x * 37 + y * 91) % 256);
    auto full = MakeMask<unsigned char>(IntRect(0, 0, 7, 6), 0, 0);
    full->CopyFrom(*original);
    CountingTester never;
    RecordingSink ignored;
    Blur(*full, 0.0, never, ignored);

    for (int allowed : {0, 2})
    {
        SCOPED_TRACE("rows finished before the abort: " + std::to_string(allowed));
        auto image = MakeMask<unsigned char>(IntRect(0, 0, 7, 6), 0, 0);
        image->CopyFrom(*original);
        AbortAfter tester(allowed);
        RecordingSink sink;
        EXPECT_THROW(Blur(*image, 0.0, tester, sink), RenderAbortException);
        EXPECT_EQ(sink.values.size(), static_cast<size_t>(allowed));
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 7; ++x)
                ASSERT_EQ(*image->PixelAddress(x, y), *(y < allowed ? full : original)->PixelAddress(x, y))
                    << x << ", " << y;
    }
}

} // namespace
