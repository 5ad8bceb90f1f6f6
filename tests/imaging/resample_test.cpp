/*
 * Checks image resampling at three levels: the width factor and kernel tables, the dispatcher
 * ResampleImage with its filter codes, and the scalers called directly. Helpers build images with
 * constant or position-dependent samples, and the comparison helpers return assertion results that
 * name the first mismatch. Property tests run the codes over shared mappings and expect constants
 * to survive and tiles to agree with one whole call. The direct scaler tests use hand-made tables
 * or small sources whose results can be worked out on paper. Each test builds its own images and
 * shares just constant tables with the others, so the tests can run in any order.
 */
#include "imaging/core/Image.h"
#include "imaging/resample/NearestNeighborScalers.h"
#include "imaging/resample/ResampleImage.h"
#include "imaging/resample/SeparableScalers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace
{

// ---- helpers ------------------------------------------------------------------------------

PixelOrganization OrganizationFor(int channels)
{
    // Any count other than 1 and 3 ends in the default branch and gets four samples per pixel. A
    // request for 2 would do so too, and MakePatternImage would then fill just two of the four.
    switch (channels)
    {
    case 1:
        return PixelOrganization(ColorSpace::Gray, 1, false);
    case 3:
        return PixelOrganization(ColorSpace::RGB, 3, false);
    default:
        return PixelOrganization(ColorSpace::RGB, 3, true);
    }
}

template <class T> std::unique_ptr<Image<T>> MakeImage(IntRect const& bounds, int channels, T fill)
{
    // The fill covers the whole bounds. Tests choose it so that a destination sample nobody wrote
    // can be told from a result.
    auto image = std::make_unique<Image<T>>(OrganizationFor(channels), bounds);
    image->Fill(fill, bounds);
    return image;
}

/// Deterministic, position-dependent samples over the whole sample range.
template <class T> T PatternSample(int x, int y, int c)
{
    // The casts to unsigned make negative coordinates wrap in a defined way, which matters because
    // some sources start left of column 0. Using c + 1 lets channel 0 contribute to the hash as
    // well.
    uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
                 static_cast<uint32_t>(c + 1) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    // The remainders span the full range of each type: 0 to 255 for 8 bits, 0 to 32768 inclusive
    // for 16 bits, and 0.0 to 1.0 in steps of 0.001 for float. Full scale for 16-bit samples is
    // 32768, not 65535.
    if (sizeof(T) == 1)
        return static_cast<T>(h % 256u);
    if (sizeof(T) == 2)
        return static_cast<T>(h % 32769u);
    return static_cast<T>((h % 1001u) / 1000.0);
}

template <class T> std::unique_ptr<Image<T>> MakePatternImage(IntRect const& bounds, int channels)
{
    // Samples depend on the absolute coordinates, not on the offset from the bounds' corner, so a
    // pixel at (3, 5) holds the same value in any pattern image of that type that contains it.
    auto image = MakeImage<T>(bounds, channels, T(0));
    for (int y = bounds.y0; y < bounds.y1; ++y)
        for (int x = bounds.x0; x < bounds.x1; ++x)
            for (int c = 0; c < channels; ++c)
                image->PixelAddress(x, y)[c] = PatternSample<T>(x, y, c);
    return image;
}

template <class T> T At(Image<T> const& image, int x, int y, int c = 0)
{
    // Coordinates are absolute, as for PixelAddress, and nothing is checked here: the caller has
    // to stay inside the bounds and the channel count.
    return image.PixelAddress(x, y)[c];
}

/// Same bounds and the same bytes in every pixel (padding excluded).
template <class T>::testing::AssertionResult SameBytes(Image<T> const& a, Image<T> const& b)
{
    // Has to come first, because the loop below takes its rows and its row length from a alone and
    // would read outside a smaller b.
    if (!(a.bounds() == b.bounds()))
        return ::testing::AssertionFailure() << "bounds differ";
    // Comparing row by row, each through its own address, lets a view into a larger image be
    // compared with an image of its own although their row steps differ.
    const size_t rowLength = static_cast<size_t>(a.width()) * a.buffer.bytesPerPixel;
    for (int y = a.bounds().y0; y < a.bounds().y1; ++y)
    {
        if (std::memcmp(a.PixelAddress(a.bounds().x0, y), b.PixelAddress(b.bounds().x0, y), rowLength) != 0)
            return ::testing::AssertionFailure() << "row " << y << " differs";
    }
    return ::testing::AssertionSuccess();
}

/// Every sample of the image equals value; reports the first one that does not.
template <class T>::testing::AssertionResult AllSamplesAre(Image<T> const& image, T value)
{
    // The comparison is exact, with no tolerance. The conversions to double in the message make an
    // 8-bit sample print as a number instead of a character.
    for (int y = image.bounds().y0; y < image.bounds().y1; ++y)
        for (int x = image.bounds().x0; x < image.bounds().x1; ++x)
            for (int c = 0; c < image.channels(); ++c)
                if (At(image, x, y, c) != value)
                    return ::testing::AssertionFailure()
                           << "sample " << c << " at (" << x << ", " << y << ") is "
                           << double(At(image, x, y, c)) << ", not " << double(value);
    return ::testing::AssertionSuccess();
}

template <class T>
void Resample(Image<T>& dst, Image<T> const& src, IntRect const& srcRect, IntRect const& dstRect, int code)
{
    // Forwards its arguments unchanged, so what the templated checks below find holds for the
    // dispatcher itself.
    ResampleImage(dst, src, srcRect, dstRect, code);
}

// Every code that the dispatcher tests treat as known. Values outside this list, such as 6, -1 and
// 99, serve as unknown codes.
constexpr int kAllCodes[] = {kResampleNearest,    kResampleTent, kResampleCubic,
                             kResampleSincReduce, kResampleSinc, kResampleNearestShift};
// The codes for which ResampleKernelTable returns a table. The tent and cubic tables go with the
// 4-tap scaler, the two sinc tables with the 8-tap one.
constexpr int kFilteredCodes[] = {kResampleTent, kResampleCubic, kResampleSincReduce, kResampleSinc};

// ---- width factor and kernel tables ----------------------------------------------------

TEST(ResampleWidthFactor, FollowsTheLargerSpanRatioClampedToOneAndTwo)
{
    // The expected values follow 0.9 times the larger ratio of the spans, a span being the size
    // minus one. For 1000x800 onto 500x400 that is 799 / 399 x 0.9 = 1.8022556 against 999 / 499 x
    // 0.9 = 1.8018036. A one-pixel destination has span 0, which counts as 1: 2 / 1 x 0.9 = 1.8.
    struct Row
    {
        const char* name;
        IntRect src;
        IntRect dst;
        float expected;
    } const rows[] = {
        {"1000x800 onto 500x400: the height ratio wins", {0, 0, 1000, 800}, {0, 0, 500, 400}, 1.8022556f},
        {"100 onto 90: just above one", {0, 0, 100, 100}, {0, 0, 90, 90}, 1.0011235f},
        {"100 onto 95: below one, raised to one", {0, 0, 100, 100}, {0, 0, 95, 95}, 1.0f},
        {"1000 onto 100: capped at two", {0, 0, 1000, 1000}, {0, 0, 100, 100}, 2.0f},
        {"10 onto 5: 2.025 capped at two", {0, 0, 10, 10}, {0, 0, 5, 5}, 2.0f},
        {"enlargement", {0, 0, 100, 100}, {0, 0, 300, 250}, 1.0f},
        {"one-pixel destination counts as one span", {0, 0, 3, 3}, {0, 0, 1, 1}, 1.8f},
        {"placement plays no part", {100, -50, 1100, 750}, {7, 9, 507, 409}, 1.8022556f},
    };
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_NEAR(ResampleWidthFactor(row.src, row.dst), row.expected, 1e-6);
    }
}

TEST(ResampleKernelTable, FilteredCodesHaveTenThousandEntriesOthersNone)
{
    // The scalers turn a distance into an index from 0 to 9999, so the length is an agreement
    // between table and scaler and cannot change on one side alone.
    for (int code : kFilteredCodes)
        EXPECT_EQ(ResampleKernelTable(code, 1.5f).size(), 10000u) << "code " << code;
    // The casts give the braced list one element type together with the plain numbers. The two
    // nearest-neighbour codes and the unknown codes are alike in having no table.
    for (int code : {int(kResampleNearest), int(kResampleNearestShift), 6, -1})
        EXPECT_TRUE(ResampleKernelTable(code, 1.5f).empty()) << "code " << code;
}

TEST(ResampleKernelTable, TentFallsToZeroAtTheWidthFactor)
{
    // Entry i of a 4-tap table stands for the distance 2 x i / 9999, so the last entry is distance
    // 2, exactly where a tent widened to 2 reaches zero. Its peak is 1 / 2, which keeps the area
    // under the tent at one.
    const std::vector<float> wide = ResampleKernelTable(kResampleTent, 2.0f);
    EXPECT_EQ(wide[0], 0.5f);
    EXPECT_EQ(wide[9999], 0.0f);
    EXPECT_NEAR(wide[4999], 0.25f, 1e-4); // b = 1, halfway down the tent, times 1/f

    // With factor 1 the tent ends at distance 1, halfway through the table. Entry 2500 is distance
    // 0.50005 and holds about 0.5, while entry 5000 is distance 1.0001 and already lies outside.
    const std::vector<float> narrow = ResampleKernelTable(kResampleTent, 1.0f);
    EXPECT_EQ(narrow[0], 1.0f);
    EXPECT_NEAR(narrow[2500], 0.5f, 1e-3);
    // ASSERT leaves the test at the first wrong entry, where EXPECT could print thousands of
    // failures.
    for (int i = 5000; i < 10000; ++i)
        ASSERT_EQ(narrow[i], 0.0f) << "entry " << i << " lies beyond the tent";
}

TEST(ResampleKernelTable, CubicHasItsNegativeLobeBetweenOneAndTwo)
{
    const std::vector<float> table = ResampleKernelTable(kResampleCubic, 2.0f); // the factor is ignored
    EXPECT_EQ(table[0], 1.0f);
    EXPECT_EQ(table[9999], 0.0f);
    // Entry 7500 is distance 1.50015, near the middle of the negative lobe, where the cubic gives
    // -0.5 x (3.375 - 11.25 + 12 - 4) = -0.0625.
    EXPECT_NEAR(table[7500], -0.0625f, 1e-4);
    EXPECT_NEAR(table[4999], 5.0e-5f, 1e-6); // b = 0.9999, just short of the zero at 1
    // The last entries are left out because the curve flattens into its zero at distance 2, where
    // rounding could decide the sign.
    for (int i = 5001; i < 9990; ++i)
        ASSERT_LT(table[i], 0.0f) << "entry " << i;
    for (int i = 0; i < 4999; ++i)
        ASSERT_GT(table[i], 0.0f) << "entry " << i;
}

TEST(ResampleKernelTable, SincKeepsOnlyTheCentralLobe)
{
    // An 8-tap table spreads its entries over distances up to 4, so entry i stands for 4 x i /
    // 9999: entry 1250 is distance 0.50005 and entry 2500 is 1.0001, just past the central lobe.
    const std::vector<float> natural = ResampleKernelTable(kResampleSinc, 2.0f); // code 4 always uses 1
    EXPECT_EQ(natural[0], 1.0f);
    EXPECT_NEAR(natural[1250], 0.5731f, 1e-4);
    // The tail is one repeated tiny value, not an exact zero, so the loop below compares it with
    // this entry instead of with 0.
    EXPECT_NEAR(natural[2500], -8.3e-11f, 0.1e-11);
    for (int i = 2500; i < 10000; ++i)
        ASSERT_EQ(natural[i], natural[2500]) << "entry " << i << " lies beyond the central lobe";

    // Widening by f = 2 stretches the lobe to twice the distance and scales it by 1/2.
    const std::vector<float> widened = ResampleKernelTable(kResampleSincReduce, 2.0f);
    EXPECT_EQ(widened[0], 0.5f);
    // Entry 2500 is distance 1.0001, which divided by f = 2 is 0.50005, the distance of entry
    // 1250. Halving a float of this size is exact, so strict equality can be asked for.
    EXPECT_EQ(widened[2500], natural[1250] * 0.5f);
    // With factor 1 there is nothing to stretch or scale, so both sinc codes must give identical
    // tables.
    EXPECT_EQ(ResampleKernelTable(kResampleSincReduce, 1.0f), natural);
}

// ---- properties of every filter -----------------------------------------------------------

struct Mapping
{
    const char* name;
    // Extent of the source image. srcRect may cover just part of it or reach past it, and it is
    // srcRect that is mapped onto dstRect.
    IntRect srcBounds;
    IntRect srcRect;
    // Serves both as the rectangle of the mapping and as the bounds of the destination image in
    // the tests that use these rows.
    IntRect dstRect;
};

// Sources and destinations are placed away from the origin on purpose: the scalers address
// both through their own bounds.
const Mapping kMappings[] = {
    {"reduced 3:1", {10, 20, 58, 50}, {10, 20, 58, 50}, {-5, 0, 11, 10}},
    {"enlarged 2.5 times", {0, 0, 20, 12}, {0, 0, 20, 12}, {100, 100, 150, 130}},
    {"odd ratio 7:5 from an inner source rectangle", {0, 0, 40, 40}, {3, 5, 38, 40}, {0, 0, 25, 25}},
    {"enlarged across, reduced down", {0, 0, 16, 60}, {0, 0, 16, 60}, {0, 0, 41, 13}},
    {"source rectangle reaching past the source", {0, 0, 30, 30}, {-10, -4, 40, 34}, {0, 0, 17, 23}},
};

// A constant comes back unchanged just when the weights of each output add up to one after
// rounding. That is why the callers include both ends of the sample range and their neighbours,
// where an error of a single unit shows.
template <class T> void ExpectConstantStaysConstant(std::vector<T> const& constants)
{
    for (int code : kAllCodes)
    {
        for (auto const& m : kMappings)
        {
            for (T value : constants)
            {
                SCOPED_TRACE(std::string("code ") + std::to_string(code) + ", " + m.name + ", value " +
                             std::to_string(double(value)));
                auto src = MakeImage<T>(m.srcBounds, 4, value);
                // 7 is not among the constants the callers pass, so a pixel left unwritten fails
                // the check.
                auto dst = MakeImage<T>(m.dstRect, 4, T(7));
                Resample(*dst, *src, m.srcRect, m.dstRect, code);
                EXPECT_TRUE(AllSamplesAre(*dst, value));
            }
        }
    }
}

TEST(ResampleImage, ConstantImageStaysConstantForEveryCode8Bit)
{
    ExpectConstantStaysConstant<unsigned char>({0, 1, 128, 254, 255});
}

TEST(ResampleImage, ConstantImageStaysConstantForEveryCode16Bit)
{
    // 32768 is the top of the 16-bit range, so a clamp or a rounding step that is one too low
    // would merge it with 32767.
    ExpectConstantStaysConstant<unsigned short>({0, 1, 12345, 32767, 32768});
}

// Each tile is resampled with the full source and destination rectangles; what changes is the
// bounds of the image written to. The result of a pixel must therefore depend on the rectangles
// and its own position, not on where the destination image begins or ends.
template <class T> void ExpectTilesMatchWholeCall(int channels)
{
    for (int code : kAllCodes)
    {
        for (auto const& m : kMappings)
        {
            SCOPED_TRACE(std::string("code ") + std::to_string(code) + ", " + m.name + ", " +
                         std::to_string(channels) + " channels");
            auto src = MakePatternImage<T>(m.srcBounds, channels);
            // The whole image, the tiled image and the separate tiles start from 3, 5 and 9, so a
            // pixel skipped by one of the calls is unlikely to compare equal by accident.
            auto whole = MakeImage<T>(m.dstRect, channels, T(3));
            Resample(*whole, *src, m.srcRect, m.dstRect, code);

            // Uneven tiles; every other tile is a view into the assembled image, the rest are
            // images of their own (another row step) copied in afterwards. With three channels
            // the rows' sample counts are not multiples of four, so the tiles and the whole
            // call split their rows differently between four-at-a-time and single samples.
            auto tiled = MakeImage<T>(m.dstRect, channels, T(5));
            // Runs on across tile rows without a reset, so views and separate images alternate
            // over the entire sequence of tiles.
            int index = 0;
            for (int y = m.dstRect.y0; y < m.dstRect.y1; y += 7)
            {
                for (int x = m.dstRect.x0; x < m.dstRect.x1; x += 6, ++index)
                {
                    // Tiles at the right and lower edges are cut to fit. The first mapping is 16 x
                    // 10 pixels, which gives tiles 6, 6 and 4 wide and 7 and 3 high.
                    const IntRect tile(x, y, std::min(x + 6, m.dstRect.x1), std::min(y + 7, m.dstRect.y1));
                    if (index % 2 == 0)
                    {
                        // The view shares its samples with the assembled image, so results land
                        // there directly and need no copy.
                        Image<T> view(*tiled, tile);
                        Resample(view, *src, m.srcRect, m.dstRect, code);
                    }
                    else
                    {
                        auto own = MakeImage<T>(tile, channels, T(9));
                        Resample(*own, *src, m.srcRect, m.dstRect, code);
                        tiled->CopyFrom(*own, tile);
                    }
                }
            }
            EXPECT_TRUE(SameBytes(*whole, *tiled));
        }
    }
}

TEST(ResampleImage, TilesOfTheDestinationMatchOneWholeCall8Bit)
{
    for (int channels : {3, 4})
        ExpectTilesMatchWholeCall<unsigned char>(channels);
}

TEST(ResampleImage, TilesOfTheDestinationMatchOneWholeCall16Bit)
{
    for (int channels : {3, 4})
        ExpectTilesMatchWholeCall<unsigned short>(channels);
}

TEST(ResampleImage, LowerRightQuarterEqualsThatPartOfTheWholeCall)
{
    const IntRect srcBounds(0, 0, 33, 27);
    const IntRect dstRect(0, 0, 80, 64);
    auto src = MakePatternImage<unsigned char>(srcBounds, 3);
    for (int code : kFilteredCodes)
    {
        SCOPED_TRACE(code);
        auto whole = MakeImage<unsigned char>(dstRect, 3, 0);
        ResampleImage(*whole, *src, srcBounds, dstRect, code);
        // The quarter starts at (40, 32), in the middle of the destination, so the scaler has to
        // begin its rows and columns partway through the mapping.
        const IntRect quarter(40, 32, 80, 64);
        auto part = MakeImage<unsigned char>(quarter, 3, 0);
        ResampleImage(*part, *src, srcBounds, dstRect, code);
        // Gives the cut-out the same bounds as part, which SameBytes requires before it compares
        // any samples.
        Image<unsigned char> wholeQuarter(*whole, quarter);
        EXPECT_TRUE(SameBytes(*part, wholeQuarter));
    }
}

TEST(ResampleImage, LinearRampIsReproducedAtTheMappedPositions)
{
    // Centre-to-centre mapping: destination column x samples the source at
    // (x - cD) * sX + cS. Every filter is symmetric and normalised, so away from the edges a
    // ramp of 10 per pixel comes back within one unit of the ramp at that position; mapping
    // without the half-pixel alignment (u = x * sX) would be off by a quarter pixel or
    // more (2.5 units).
    struct Row
    {
        const char* name;
        int srcWidth;
        int dstWidth;
    } const rows[] = {{"enlarged twice", 40, 80}, {"reduced 4:1", 160, 40}, {"reduced 3:2", 60, 40}};
    for (auto const& row : rows)
    {
        const IntRect srcBounds(0, 0, row.srcWidth, 6);
        const IntRect dstRect(0, 0, row.dstWidth, 5);
        // The ramp tops out at 10 x 159 = 1590, far below full scale, so clamping at the upper end
        // cannot hide an error.
        auto src = MakeImage<unsigned short>(srcBounds, 1, 0);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < row.srcWidth; ++x)
                src->PixelAddress(x, y)[0] = static_cast<unsigned short>(10 * x);
        // For 160 onto 40 these are sX = 4, cS = 79.5 and cD = 19.5. Column 19 then maps to (19 -
        // 19.5) x 4 + 79.5 = 77.5, where the ramp is 775.
        const double sX = double(row.srcWidth) / row.dstWidth;
        const double cS = (row.srcWidth - 1) * 0.5;
        const double cD = (row.dstWidth - 1) * 0.5;
        for (int code : kFilteredCodes)
        {
            SCOPED_TRACE(std::string(row.name) + ", code " + std::to_string(code));
            auto dst = MakeImage<unsigned short>(dstRect, 1, 0);
            ResampleImage(*dst, *src, srcBounds, dstRect, code);
            // Near the edges mirrored taps bend the ramp, so those columns are skipped. At 4:1 the
            // margin is 8 / 4 + 1 = 3 and columns 3 to 36 are checked; enlarged twice it is 17,
            // leaving columns 17 to 62.
            const int margin = static_cast<int>(std::ceil(8 / sX)) + 1; // beyond the widest kernel
            for (int x = margin; x < row.dstWidth - margin; ++x)
                ASSERT_NEAR(At(*dst, x, 2), 10.0 * ((x - cD) * sX + cS), 1.0) << "column " << x;
        }
    }
}

// ---- dispatcher -------------------------------------------------------------------------

TEST(ResampleImage, EqualSizesCopyAtTheSourceCoordinatesWhateverTheCode)
{
    auto src = MakePatternImage<unsigned char>(IntRect(0, 0, 300, 300), 4);
    for (int code : {int(kResampleCubic), int(kResampleSinc), 99})
    {
        SCOPED_TRACE(code);
        auto dst = MakeImage<unsigned char>(IntRect(0, 0, 150, 150), 4, 0);
        // Both rectangles measure 100 x 100, so the pixels are copied without filtering and
        // without the offset between the rectangles: destination (0, 0) receives source (0, 0),
        // not (100, 100). The copy fills all 150 x 150 pixels, beyond dstRect, and happens for the
        // unknown code 99 too.
        ResampleImage(*dst, *src, IntRect(100, 100, 200, 200), IntRect(0, 0, 100, 100), code);
        auto expected = MakeImage<unsigned char>(IntRect(0, 0, 150, 150), 4, 0);
        expected->CopyFrom(*src, src->bounds());
        EXPECT_TRUE(SameBytes(*dst, *expected));
    }
}

TEST(ResampleImage, UnknownCodeLeavesTheDestinationAlone)
{
    // 20 x 20 onto 10 x 10 avoids the equal-size copy, which would write the destination even for
    // an unknown code.
    auto src = MakePatternImage<unsigned short>(IntRect(0, 0, 20, 20), 3);
    for (int code : {6, -1, 1000})
    {
        SCOPED_TRACE(code);
        auto dst = MakeImage<unsigned short>(IntRect(0, 0, 10, 10), 3, 4321);
        ResampleImage(*dst, *src, src->bounds(), dst->bounds(), code);
        EXPECT_TRUE(AllSamplesAre<unsigned short>(*dst, 4321));
    }
}

TEST(ResampleImage, TentFallsBackToNearestNeighbourBelowFourSourcePixels)
{
    struct Row
    {
        const char* name;
        IntRect srcBounds;
        bool fallsBack;
    } const rows[] = {
        {"3 pixels wide", {0, 0, 3, 20}, true},
        {"3 pixels high", {5, 5, 25, 8}, true},
        {"1 by 1", {0, 0, 1, 1}, true},
        {"4 by 4 is filtered", {0, 0, 4, 4}, false},
    };
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto src = MakePatternImage<unsigned char>(row.srcBounds, 3);
        // 11 x 13 matches none of the source sizes, so no row is answered by the equal-size copy,
        // which would make both results the same for the wrong reason.
        const IntRect dstRect(0, 0, 11, 13);
        auto tent = MakeImage<unsigned char>(dstRect, 3, 0);
        auto nearest = MakeImage<unsigned char>(dstRect, 3, 0);
        ResampleImage(*tent, *src, row.srcBounds, dstRect, kResampleTent);
        ResampleImage(*nearest, *src, row.srcBounds, dstRect, kResampleNearest);
        // The comparison is used as a plain yes or no. The 4 x 4 row has to differ from nearest
        // neighbour, which shows that the limit is fewer than four pixels and not four or fewer.
        EXPECT_EQ(bool(SameBytes(*tent, *nearest)), row.fallsBack);
    }
}

TEST(ResampleImage, EmptyDestinationIsLeftAlone)
{
    // An empty view still points into its backing image, so a stray write would show there.
    auto src = MakePatternImage<unsigned char>(IntRect(0, 0, 8, 8), 1);
    auto backing = MakeImage<unsigned char>(IntRect(0, 0, 10, 10), 1, 77);
    // One rectangle has no width and the other no height, so each direction is tested for
    // emptiness on its own.
    for (IntRect const& empty : {IntRect(5, 5, 5, 9), IntRect(2, 4, 9, 4)})
    {
        Image<unsigned char> dst(*backing, empty);
        for (int code : kAllCodes)
            ResampleImage(dst, *src, src->bounds(), IntRect(0, 0, 3, 3), code);
    }
    EXPECT_TRUE(AllSamplesAre<unsigned char>(*backing, 77));
}

// ---- separable scalers ------------------------------------------------------------------

/// A table that is 1 only at entry `hot` and 0 elsewhere: every output is then the mean of
/// the taps at the distance that entry stands for, which exposes which pixels the taps read.
std::vector<float> SpikeTable(int hot)
{
    // The length has to match that of the real tables, since the scalers index up to entry 9999.
    // hot must lie between 0 and 9999, as it is not checked.
    std::vector<float> table(10000, 0.0f);
    table[hot] = 1.0f;
    return table;
}

template <class T> void ExpectDirectTapReadsMatchConvertedRows()
{
    // Reductions far beyond the kernels' reach read the samples at the taps; milder ones and the
    // whole-row conversion convert each row first. Odd sizes, a source window and destination
    // views inside larger images; with three channels the last pixel of a row sits at the very
    // end of the image's samples.
    struct Case
    {
        char const* name;
        IntRect srcBounds;
        IntRect srcRect;
        IntRect dstRect;
        IntRect dstBounds;
    };
    Case const cases[] = {
        {"a tenth", IntRect(0, 0, 997, 613), IntRect(0, 0, 997, 613), IntRect(0, 0, 97, 61),
         IntRect(0, 0, 97, 61)},
        {"an eighth, view", IntRect(-5, 3, 803, 411), IntRect(0, 10, 800, 410), IntRect(0, 0, 100, 50),
         IntRect(10, 7, 81, 44)},
        {"a fifth, narrow", IntRect(0, 0, 41, 250), IntRect(0, 0, 41, 250), IntRect(0, 0, 8, 50),
         IntRect(0, 0, 8, 50)},
        {"a third", IntRect(0, 0, 301, 200), IntRect(0, 0, 301, 200), IntRect(0, 0, 100, 66),
         IntRect(0, 0, 100, 66)},
    };
    for (int channels : {3, 4})
        for (int code : kFilteredCodes)
            for (Case const& c : cases)
            {
                SCOPED_TRACE(std::string(c.name) + ", code " + std::to_string(code) + ", " +
                             std::to_string(channels) + " channels");
                auto src = MakePatternImage<T>(c.srcBounds, channels);
                // The union with the pixel at the origin makes the backing image larger than the
                // view in the second case: (10, 7, 81, 44) becomes (0, 0, 81, 44). The other
                // destinations already start at the origin and stay as they are.
                auto direct = MakeImage<T>(c.dstBounds.Union(IntRect(0, 0, 1, 1)), channels, T(1));
                auto converted = MakeImage<T>(direct->bounds(), channels, T(1));
                Image<T> directView(*direct, c.dstBounds);
                Image<T> convertedView(*converted, c.dstBounds);
                Resample(directView, *src, c.srcRect, c.dstRect, code);
                {
                    // Whole-row conversion is in force until the closing brace. The direct call
                    // has to stay outside this block, or both images would be made the same way
                    // and the comparison would prove nothing.
                    JzImageUtils::ScopedWholeRowConversion wholeRows;
                    Resample(convertedView, *src, c.srcRect, c.dstRect, code);
                }
                // Compares the backing images, not just the views, so a stray write around the
                // view by one of the two paths is found as well.
                EXPECT_TRUE(SameBytes(*direct, *converted));
            }
}

TEST(SeparableScalers, DirectTapReadsMatchWholeRowConversion)
{
    ExpectDirectTapReadsMatchConvertedRows<unsigned char>();
    ExpectDirectTapReadsMatchConvertedRows<unsigned short>();
}

TEST(SeparableScalers, TapsBeyondTheEdgeAreMirroredWithoutRepeatingTheEdge)
{
    const IntRect bounds(3, 2, 8, 7); // 5 x 5, not at the origin
    const unsigned char row[5] = {10, 20, 40, 80, 160};
    auto src = MakeImage<unsigned char>(bounds, 1, 0);
    // All rows are alike, so averaging rows in the vertical direction changes nothing and the
    // expected values depend on the columns alone.
    for (int y = bounds.y0; y < bounds.y1; ++y)
        for (int x = 0; x < 5; ++x)
            src->PixelAddress(bounds.x0 + x, y)[0] = row[x];

    // Distance 1 reads entry trunc(1 x 0.5 x 9999) = 4999 in the 4-tap scaler, distance 2
    // reads trunc(2 x 0.25 x 9999) = 4999 in the 8-tap one. Column -1 reads 1, -2 reads 2,
    // column 5 reads 3 and column 6 reads 2.
    struct Row
    {
        const char* name;
        bool eightTap;
        // With the 4-tap scaler column 0 averages columns -1 and 1, both read as 20; repeating the
        // edge would give (10 + 20) / 2 = 15 instead. With the 8-tap scaler column 1 averages
        // columns -1 and 3: (20 + 80) / 2 = 50.
        unsigned char expected[5];
    } const rows[] = {
        {"4-tap, neighbours at distance 1", false, {20, 25, 50, 100, 80}},
        {"8-tap, neighbours at distance 2", true, {40, 50, 85, 50, 40}},
    };
    for (auto const& r : rows)
    {
        SCOPED_TRACE(r.name);
        auto dst = MakeImage<unsigned char>(bounds, 1, 0);
        // The scalers are called directly because ResampleImage would simply copy at equal sizes.
        // The one-to-one mapping puts every tap at a whole distance, which is what lets a single
        // table entry select them.
        if (r.eightTap)
            JzImageUtils::ScaleImage8tap(*dst, *src, bounds, bounds, SpikeTable(4999));
        else
            JzImageUtils::ScaleImage4tap(*dst, *src, bounds, bounds, SpikeTable(4999));
        for (int y = bounds.y0; y < bounds.y1; ++y)
            for (int x = 0; x < 5; ++x)
                ASSERT_EQ(At(*dst, bounds.x0 + x, y), r.expected[x]) << "column " << x << ", row " << y;
    }
}

TEST(SeparableScalers, NegativePositionsTruncateTowardZero)
{
    // Source columns 0..1 spread over ten destination columns put column 0 at u = -0.4. Its
    // taps must be -1, 0, 1, 2 (t = 0), so only column 2 lies at a distance beyond 2 and picks
    // the table's last entry, the only non-zero one. Flooring (taps -2 ... 1) would find no
    // weight at all.
    const IntRect bounds(0, 0, 5, 4);
    const unsigned char row[5] = {10, 20, 40, 80, 160};
    auto src = MakeImage<unsigned char>(bounds, 1, 0);
    // Down the image the mapping is one to one, so the row two further on, at distance 2, is the
    // one that hits entry 9999. The rows are equal, so it does not matter which of them is read.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            src->PixelAddress(x, y)[0] = row[x];
    auto dst = MakeImage<unsigned char>(IntRect(0, 0, 1, 4), 1, 0);
    // Here sX = 0.2, cS = 0.5 and cD = 4.5, so column 0 lands at -4.5 x 0.2 + 0.5 = -0.4. Source
    // columns -1, 0, 1 and 2 are then 0.6, 0.4, 1.4 and 2.4 away, and column 2 holds the expected
    // 40.
    JzImageUtils::ScaleImage4tap(*dst, *src, IntRect(0, 0, 2, 4), IntRect(0, 0, 10, 4), SpikeTable(9999));
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(At(*dst, 0, y), 40) << "row " << y;
}

TEST(SeparableScalers, CubicAtEqualSizeKeeps8BitButLeaks3Into16BitHoles)
{
    const std::vector<float> cubic = ResampleKernelTable(kResampleCubic, 1.0f);
    const IntRect bounds(0, 0, 5, 4);

    auto src8 = MakePatternImage<unsigned char>(bounds, 4);
    auto dst8 = MakeImage<unsigned char>(bounds, 4, 0);
    // A neighbour adds at most 255 x 5.03e-5 = 0.013 to an 8-bit sample, too little to survive
    // rounding, so the image comes back exactly.
    JzImageUtils::ScaleImage4tap(*dst8, *src8, bounds, bounds, cubic);
    EXPECT_TRUE(SameBytes(*dst8, *src8));

    // The weights at distances 1, 0, 1, 2 are about 5.03e-5, 0.9999, 5.03e-5 and 0.
    auto src16 = MakeImage<unsigned short>(bounds, 1, 32768);
    for (int y = 0; y < 4; ++y)
        src16->PixelAddress(2, y)[0] = 0;
    auto dst16 = MakeImage<unsigned short>(bounds, 1, 0);
    JzImageUtils::ScaleImage4tap(*dst16, *src16, bounds, bounds, cubic);
    for (int y = 0; y < 4; ++y)
    {
        // Both neighbours of the hole leak into it: 2 x 5.03e-5 x 32768 = 3.3, which rounds to 3.
        // Column 1 has the hole on one side and loses half of that, 32768 - 1.65 = 32766.35.
        // Column 0 meets the hole at distance 2, where the weight is 0.
        EXPECT_EQ(At(*dst16, 2, y), 3);
        EXPECT_EQ(At(*dst16, 1, y), 32766);
        EXPECT_EQ(At(*dst16, 0, y), 32768);
    }
}

TEST(SeparableScalers, OvershootIsClampedToTheSampleRange)
{
    // A hard step enlarged with negative-lobed kernels overshoots on both sides; the results
    // must be clamped, not wrapped.
    const IntRect srcBounds(0, 0, 12, 6);
    const IntRect dstRect(0, 0, 60, 6);
    auto src8 = MakeImage<unsigned char>(srcBounds, 1, 0);
    auto src16 = MakeImage<unsigned short>(srcBounds, 1, 0);
    auto srcF = MakeImage<float>(srcBounds, 1, 0.0f);
    // The right half is set to full scale. The step after source column 5 falls at destination
    // column 30, because the image is enlarged five times.
    src8->Fill(255, IntRect(6, 0, 12, 6));
    src16->Fill(32768, IntRect(6, 0, 12, 6));
    srcF->Fill(1.0f, IntRect(6, 0, 12, 6));
    for (int code : {kResampleCubic, kResampleSinc})
    {
        SCOPED_TRACE(code);
        const std::vector<float> table = ResampleKernelTable(code, 1.0f);
        auto dst8 = MakeImage<unsigned char>(dstRect, 1, 0);
        auto dst16 = MakeImage<unsigned short>(dstRect, 1, 0);
        auto dstF = MakeImage<float>(dstRect, 1, 0.5f);
        if (code == kResampleCubic)
        {
            JzImageUtils::ScaleImage4tap(*dst8, *src8, srcBounds, dstRect, table);
            JzImageUtils::ScaleImage4tap(*dst16, *src16, srcBounds, dstRect, table);
            JzImageUtils::ScaleImage4tap(*dstF, *srcF, srcBounds, dstRect, table);
        }
        else
        {
            JzImageUtils::ScaleImage8tap(*dst8, *src8, srcBounds, dstRect, table);
            JzImageUtils::ScaleImage8tap(*dst16, *src16, srcBounds, dstRect, table);
            JzImageUtils::ScaleImage8tap(*dstF, *srcF, srcBounds, dstRect, table);
        }
        for (int x = 0; x < 60; ++x)
        {
            SCOPED_TRACE(x);
            // Column 33 maps to (33 - 29.5) x 0.2 + 5.5 = 6.2, where dark column 5 is 1.2 away and
            // falls in the cubic's negative lobe, so the unclamped sum exceeds full scale. Columns
            // 27 to 32 map to 5.0 to 6.0, onto the step itself, and are checked for range alone.
            const bool bright = x >= 33; // well past the step at 30
            const bool dark = x < 27;
            if (bright)
            {
                ASSERT_EQ(At(*dst8, x, 3), 255);
                ASSERT_EQ(At(*dst16, x, 3), 32768);
            }
            if (dark)
            {
                ASSERT_EQ(At(*dst8, x, 3), 0);
                ASSERT_EQ(At(*dst16, x, 3), 0);
            }
            // Needs no lower bound, since the type is unsigned. A negative sum that wrapped would
            // appear as a large number and fail here or in the dark check.
            ASSERT_LE(At(*dst16, x, 3), 32768);
            ASSERT_GE(At(*dstF, x, 3), 0.0f);
            ASSERT_LE(At(*dstF, x, 3), 1.0f);
        }
    }
}

TEST(SeparableScalers, FloatMembersMatchThe16BitResultsInScale)
{
    // Float images are reached only directly; apart from the sample scale they run the same
    // arithmetic, so a pattern agrees with its 16-bit counterpart to the rounding.
    const IntRect srcBounds(0, 0, 23, 17);
    const IntRect dstRect(0, 0, 9, 31);
    auto src16 = MakePatternImage<unsigned short>(srcBounds, 3);
    auto srcF = MakeImage<float>(srcBounds, 3, 0.0f);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 23; ++x)
            for (int c = 0; c < 3; ++c)
                srcF->PixelAddress(x, y)[c] = At(*src16, x, y, c) / 32768.0f;
    for (int code : kFilteredCodes)
    {
        SCOPED_TRACE(code);
        // Across, 22 / 8 x 0.9 = 2.475 is capped at 2; down, the image is enlarged. The larger
        // ratio decides, so one table with factor 2 serves both directions.
        const std::vector<float> table = ResampleKernelTable(code, ResampleWidthFactor(srcBounds, dstRect));
        auto dst16 = MakeImage<unsigned short>(dstRect, 3, 0);
        auto dstF = MakeImage<float>(dstRect, 3, 0.0f);
        // Relies on the numeric order of the codes: tent and cubic come before the sinc codes. A
        // table passed to the other scaler would be read at the wrong distances.
        if (code <= kResampleCubic)
        {
            JzImageUtils::ScaleImage4tap(*dst16, *src16, srcBounds, dstRect, table);
            JzImageUtils::ScaleImage4tap(*dstF, *srcF, srcBounds, dstRect, table);
        }
        else
        {
            JzImageUtils::ScaleImage8tap(*dst16, *src16, srcBounds, dstRect, table);
            JzImageUtils::ScaleImage8tap(*dstF, *srcF, srcBounds, dstRect, table);
        }
        for (int y = 0; y < 31; ++y)
            for (int x = 0; x < 9; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(At(*dstF, x, y, c) * 32768.0, At(*dst16, x, y, c), 1.0);
    }
}

// ---- sources smaller than the kernel ----------------------------------------------------

TEST(SeparableScalers, SourcesSmallerThanTheKernelAreNeverReadOutside)
{
    // Each source is a view into a larger image filled with a sentinel, so a tap that leaves
    // the source picks up the sentinel and breaks the constant. (Under the sanitizer build the
    // unbacked reads would be reported too.)
    struct Row
    {
        const char* name;
        IntRect source; // inside the backing image (0, 0, 40, 40)
        IntRect srcRect;
        IntRect dstRect;
        // Extent of the destination image, which need not touch dstRect. In the last row
        // destination column 5000 maps to about (5000 - 6) x 4 / 13 + 19.5 = 1556, far outside the
        // four source columns, and must still yield the constant.
        IntRect dstBounds;
    } const rows[] = {
        {"1x1 enlarged", {20, 20, 21, 21}, {20, 20, 21, 21}, {0, 0, 7, 5}, {0, 0, 7, 5}},
        {"2x2 enlarged", {20, 20, 22, 22}, {20, 20, 22, 22}, {0, 0, 9, 9}, {0, 0, 9, 9}},
        {"2x2 reduced to 1x1", {20, 20, 22, 22}, {20, 20, 22, 22}, {0, 0, 1, 1}, {0, 0, 1, 1}},
        {"3x3 enlarged", {18, 18, 21, 21}, {18, 18, 21, 21}, {0, 0, 10, 8}, {0, 0, 10, 8}},
        {"4x4 enlarged", {18, 18, 22, 22}, {18, 18, 22, 22}, {0, 0, 13, 13}, {0, 0, 13, 13}},
        {"4x4 reduced", {18, 18, 22, 22}, {18, 18, 22, 22}, {0, 0, 3, 3}, {0, 0, 3, 3}},
        {"1 wide, 6 high", {20, 10, 21, 16}, {20, 10, 21, 16}, {0, 0, 4, 14}, {0, 0, 4, 14}},
        {"6 wide, 1 high", {10, 20, 16, 21}, {10, 20, 16, 21}, {0, 0, 3, 2}, {0, 0, 3, 2}},
        {"source rectangle far outside a 4x4 source",
         {18, 18, 22, 22},
         {-30, 0, 60, 45},
         {0, 0, 11, 6},
         {0, 0, 11, 6}},
        {"destination far beyond its rectangle",
         {18, 18, 22, 22},
         {18, 18, 22, 22},
         {0, 0, 13, 13},
         {5000, -900, 5006, -890}},
    };
    for (auto const& row : rows)
    {
        for (int code : kAllCodes)
        {
            SCOPED_TRACE(std::string(row.name) + ", code " + std::to_string(code));
            auto backing8 = MakeImage<unsigned char>(IntRect(0, 0, 40, 40), 4, 250);
            // The order matters: the backing image is filled with 250 first, then the view writes
            // 90 over the source's own pixels, so the sentinel surrounds the source on all sides.
            Image<unsigned char> src8(*backing8, row.source);
            src8.Fill(90, row.source);
            auto dst8 = MakeImage<unsigned char>(row.dstBounds, 4, 1);
            ResampleImage(*dst8, src8, row.srcRect, row.dstRect, code);
            EXPECT_TRUE(AllSamplesAre<unsigned char>(*dst8, 90));

            // The 16-bit round uses three channels where the 8-bit one uses four, so pixels with
            // and without a fourth sample are both covered.
            auto backing16 = MakeImage<unsigned short>(IntRect(0, 0, 40, 40), 3, 32000);
            Image<unsigned short> src16(*backing16, row.source);
            src16.Fill(7000, row.source);
            auto dst16 = MakeImage<unsigned short>(row.dstBounds, 3, 1);
            ResampleImage(*dst16, src16, row.srcRect, row.dstRect, code);
            EXPECT_TRUE(AllSamplesAre<unsigned short>(*dst16, 7000));
        }
    }
}

TEST(SeparableScalers, TinySourcesStayWithinTheirValueRangeUnderEveryKernel)
{
    // A non-constant tiny source, backed by exactly its own pixels (the sanitizer sees any
    // read outside). Kernels with negative lobes may overshoot, so only the full sample range
    // and determinism can be asserted; the value checks of the sentinel test above cover reads.
    for (int size : {1, 2, 3, 4})
    {
        const IntRect bounds(0, 0, size, size);
        auto src = MakePatternImage<unsigned short>(bounds, 4);
        for (int code : kAllCodes)
        {
            SCOPED_TRACE("size " + std::to_string(size) + ", code " + std::to_string(code));
            // Both fills lie above 32768 and differ from each other, so a sample that was not
            // written fails the range check as well as the comparison of the two images.
            auto a = MakeImage<unsigned short>(IntRect(0, 0, 10, 9), 4, 40000);
            auto b = MakeImage<unsigned short>(IntRect(0, 0, 10, 9), 4, 40001);
            ResampleImage(*a, *src, bounds, a->bounds(), code);
            ResampleImage(*b, *src, bounds, b->bounds(), code);
            EXPECT_TRUE(SameBytes(*a, *b));
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 10; ++x)
                    for (int c = 0; c < 4; ++c)
                        ASSERT_LE(At(*a, x, y, c), 32768);
        }
    }
}

// ---- nearest-neighbour scalers -------------------------------------------------------------

template <class T> void ExpectDoubleWidthPicksPairs()
{
    const IntRect srcBounds(0, 0, 4, 1);
    auto src = MakeImage<T>(srcBounds, 1, T(0));
    // Values start at 1, so the destination's initial 0 cannot pass for a picked sample.
    for (int x = 0; x < 4; ++x)
        src->PixelAddress(x, 0)[0] = static_cast<T>(x + 1);
    const IntRect dstRect(0, 0, 8, 1);
    const T expected[8] = {1, 1, 2, 2, 3, 3, 4, 4}; // positions -0.25, 0.25, 0.75, 1.25, ...
    // The two scalers differ at the edges of a partial source rectangle. Here the rectangle is the
    // whole source, so both must give the same columns.
    for (bool shift : {false, true})
    {
        SCOPED_TRACE(shift ? "shift scaler" : "plain scaler");
        auto dst = MakeImage<T>(dstRect, 1, T(0));
        if (shift)
            JzImageUtils::ScaleImageNearestNeighborShift(*dst, *src, srcBounds, dstRect);
        else
            JzImageUtils::ScaleImageNearestNeighbor(*dst, *src, srcBounds, dstRect);
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(At(*dst, x, 0), expected[x]) << "column " << x;
    }
}

TEST(NearestNeighborScalers, DoubleWidthTakesEachSourceColumnTwiceInEveryDepth)
{
    ExpectDoubleWidthPicksPairs<unsigned char>();
    ExpectDoubleWidthPicksPairs<unsigned short>();
    ExpectDoubleWidthPicksPairs<float>();
}

TEST(NearestNeighborScalers, HalvesRoundUpWhenReducing)
{
    // 6 onto 4: sX = 1.5, cS = 2.5, cD = 1.5, so the columns map to 0.25, 1.75, 3.25, 4.75.
    const IntRect srcBounds(0, 0, 6, 2);
    auto src = MakeImage<unsigned char>(srcBounds, 1, 0);
    // The tens digit tells the source column and the units digit the row, so one expected number
    // checks both choices.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x)
            src->PixelAddress(x, y)[0] = static_cast<unsigned char>(10 * x + y);
    auto dst = MakeImage<unsigned char>(IntRect(0, 0, 4, 1), 1, 0);
    JzImageUtils::ScaleImageNearestNeighbor(*dst, *src, srcBounds, dst->bounds());
    // Rows: 2 onto 1 maps row 0 to 0.5, which rounds up to row 1.
    const unsigned char expected[4] = {1, 21, 31, 51};
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(At(*dst, x, 0), expected[x]) << "column " << x;
}

TEST(NearestNeighborScalers, DestinationBeyondItsRectangleRepeatsTheEdges)
{
    // One-to-one mapping of source columns 1..4 onto destination columns 0..3; the
    // destination reaches two columns further on each side.
    const IntRect srcBounds(0, 0, 6, 1);
    auto src = MakeImage<unsigned char>(srcBounds, 3, 0);
    // Each channel is offset by 10, so a sample taken from the wrong channel cannot match: values
    // run from 1 to 6, 11 to 16 and 21 to 26.
    for (int x = 0; x < 6; ++x)
        for (int c = 0; c < 3; ++c)
            src->PixelAddress(x, 0)[c] = static_cast<unsigned char>(x + 1 + 10 * c);
    const IntRect srcRect(1, 0, 5, 1);
    const IntRect dstRect(0, 0, 4, 1);
    const IntRect dstBounds(-2, 0, 6, 1);
    struct Row
    {
        const char* name;
        bool shift;
        // Destination column x maps to source column x + 1, so -2 and -1 map to -1 and 0. The
        // plain scaler holds both at column 1, value 2; the shift scaler holds them to the image,
        // column 0, value 1. At the right end the limits are columns 4 and 5, values 5 and 6.
        unsigned char expected[8];
    } const rows[] = {
        {"plain scaler repeats the source rectangle's edges", false, {2, 2, 2, 3, 4, 5, 5, 5}},
        {"shift scaler repeats the whole source's edges", true, {1, 1, 2, 3, 4, 5, 6, 6}},
    };
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto dst = MakeImage<unsigned char>(dstBounds, 3, 0);
        if (row.shift)
            JzImageUtils::ScaleImageNearestNeighborShift(*dst, *src, srcRect, dstRect);
        else
            JzImageUtils::ScaleImageNearestNeighbor(*dst, *src, srcRect, dstRect);
        for (int x = 0; x < 8; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(At(*dst, dstBounds.x0 + x, 0, c), row.expected[x] + 10 * c) << "column " << x;
    }
}

TEST(NearestNeighborScalers, ShiftCopiesWhenBothImagesHaveTheSameBounds)
{
    const IntRect bounds(4, 4, 20, 16);
    auto src = MakePatternImage<unsigned short>(bounds, 4);
    auto dst = MakeImage<unsigned short>(bounds, 4, 0);
    // The rectangles ask for an enlargement of pixels that lie outside the image, yet they play no
    // part: equal image bounds are enough to make this a plain copy.
    JzImageUtils::ScaleImageNearestNeighborShift(*dst, *src, IntRect(0, 0, 3, 3), IntRect(0, 0, 50, 70));
    EXPECT_TRUE(SameBytes(*dst, *src));
}

TEST(NearestNeighborScalers, SourceRectangleMissingTheImageLeavesTheDestinationAlone)
{
    auto src = MakePatternImage<unsigned char>(IntRect(0, 0, 16, 16), 4);
    struct Row
    {
        const char* name;
        IntRect srcRect;
    } const rows[] = {
        {"entirely to the right", {100, 0, 140, 16}},
        {"entirely above", {0, -50, 16, -10}},
        {"touching the edge only", {16, 0, 30, 16}},
    };
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto dst = MakeImage<unsigned char>(IntRect(0, 0, 9, 7), 4, 77);
        JzImageUtils::ScaleImageNearestNeighbor(*dst, *src, row.srcRect, dst->bounds());
        EXPECT_TRUE(AllSamplesAre<unsigned char>(*dst, 77));
        // The dispatcher's code 0 goes the same way.
        ResampleImage(*dst, *src, row.srcRect, dst->bounds(), kResampleNearest);
        EXPECT_TRUE(AllSamplesAre<unsigned char>(*dst, 77));
    }
}

} // namespace
