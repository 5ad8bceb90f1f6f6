/*
 * Checks how a selection, or the opacity of a layer, becomes one single-channel mask at 8, 16 and
 * 32 bits. A parameterised test builds a document, puts a HostFixture around it and then runs the
 * capture, which takes no document argument, so the fixture must be alive first. The capture hands
 * back a status, an owned buffer and two flags, and samples are read in the buffer's own type so
 * that one expectation serves the three depths. Two plain tests at the end cover uniformity,
 * wrapped differences in a tile, and a failing host.
 */
#include "plugins/photoshop/JzCopyMask.h"
#include "tests/plugins/HostFixture.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

using namespace hostapi;
using simhost::Document;

namespace
{

struct DepthCase
{
    int16_t depth;
    // The sample value of a completely selected pixel. At 16 bits it is 32768 and not 65535.
    double full;
};

class CopyMask : public ::testing::TestWithParam<DepthCase>
{
protected:
    // Sample (x, y) of a mask in its own sample type, widened.
    static double At(JzImageBuffer const& mask, int x, int y)
    {
        unsigned char const* p = mask.PixelAddress(x, y);
        switch (mask.bytesPerChannel)
        {
        case 1:
            return *p;
        case 2:
        {
            uint16_t v;
            // Copied through memcpy because reading the byte buffer through a pointer of another
            // type would break the aliasing rules. The default branch takes whatever is not 1 or 2
            // bytes wide as a 4-byte float.
            std::memcpy(&v, p, 2);
            return v;
        }
        default:
        {
            float v;
            std::memcpy(&v, p, 4);
            return v;
        }
        }
    }
    static Document Doc(int16_t depth) { return Document::Make(40, 30, depth, kModeRGBColor, false); }

    struct Built
    {
        int32_t result = 0;
        std::unique_ptr<JzImageBuffer> mask;
        bool fromOpacity = false;
        bool uniform = false;
    };
    // Runs the capture with both flags first set opposite to what a run should leave.
    static Built Capture(bool useOpacity, bool expectUniform)
    {
        Built b;
        // A capture that returned without writing a flag would leave the wrong value behind and
        // fail the test.
        b.fromOpacity = !useOpacity;
        b.uniform = !expectUniform;
        b.result = JzCopyMask::CopyWholeMask(b.mask, useOpacity, b.fromOpacity, b.uniform);
        return b;
    }
};

TEST_P(CopyMask, NoSelectionOverTheWholeImageGivesNoMask)
{
    HostFixture f(Doc(GetParam().depth));
    Built const b = Capture(false, true);
    ASSERT_EQ(b.result, 0);
    // Success with a null mask is a regular answer, so a caller has to test the pointer as well as
    // the result.
    EXPECT_EQ(b.mask, nullptr);
    EXPECT_TRUE(b.uniform);
    EXPECT_FALSE(b.fromOpacity);
}

TEST_P(CopyMask, SmallerFilterRectangleGivesAFilledMask)
{
    HostFixture f(Doc(GetParam().depth));
    f.host->SetFilterRect(5, 6, 25, 20);
    Built const b = Capture(false, true);
    ASSERT_EQ(b.result, 0);
    ASSERT_NE(b.mask, nullptr);
    EXPECT_EQ(b.mask->bounds, IntRect(5, 6, 25, 20));
    EXPECT_EQ(b.mask->bytesPerChannel, GetParam().depth / 8);
    // Rows are rounded up to a multiple of 4 bytes. The width is 25 - 5 = 20, so 16 bits give (40
    // + 3) / 4 * 4 = 40.
    EXPECT_EQ(b.mask->rowBytes, GetParam().depth == 32 ? 80 : (20 * GetParam().depth / 8 + 3) / 4 * 4);
    EXPECT_TRUE(b.uniform);
    EXPECT_FALSE(b.fromOpacity);
    // The first pixel, the last one inside (right and bottom are exclusive, so 24 and 19) and one
    // from the middle.
    for (auto [x, y] : {std::pair{5, 6}, {24, 19}, {12, 13}})
        EXPECT_EQ(At(*b.mask, x, y), GetParam().full);
}

TEST_P(CopyMask, SelectionShrinksToItsSelectedBoxOrKeepsTheFilterRectangle)
{
    Document d = Doc(GetParam().depth);
    // The selection holds one byte per pixel, row by row, from 0 to 255 whatever the depth of the
    // document.
    d.selection.assign(size_t(d.width * d.height), 0);
    for (int y = 4; y < 9; ++y)
        for (int x = 3; x < 10; ++x)
            d.selection[size_t(y * d.width + x)] = 255;
    {
        HostFixture f(d);
        Built const b = Capture(false, true);
        ASSERT_EQ(b.result, 0);
        ASSERT_NE(b.mask, nullptr);
        EXPECT_EQ(b.mask->bounds, IntRect(3, 4, 10, 9));
        EXPECT_TRUE(b.uniform);
        EXPECT_EQ(At(*b.mask, 9, 8), GetParam().full);
    }
    // It lies inside the box but ends the uniformity, so the box alone can no longer describe the
    // selection.
    d.selection[size_t(5 * d.width + 4)] = 128; // one partly selected pixel
    {
        HostFixture f(d);
        f.host->SetFilterRect(2, 2, 30, 20);
        Built const b = Capture(false, false);
        ASSERT_EQ(b.result, 0);
        ASSERT_NE(b.mask, nullptr);
        EXPECT_EQ(b.mask->bounds, IntRect(2, 2, 30, 20)); // zeros included
        EXPECT_FALSE(b.uniform);
        EXPECT_EQ(At(*b.mask, 2, 2), 0.0);
        EXPECT_EQ(At(*b.mask, 3, 4), GetParam().full);
        // The byte 128 is scaled to the depth with rounding: (4194304 + 128) / 255 gives 16448 at
        // 16 bits. The float quotient is formed in float, since a double quotient would not
        // compare equal.
        double const partly = GetParam().depth == 8    ? 128.0
                              : GetParam().depth == 16 ? double((128 * 32768 + 128) / 255)
                                                       : double(128.0f / 255.0f);
        EXPECT_EQ(At(*b.mask, 4, 5), partly);
    }
}

TEST_P(CopyMask, EmptySelectionGivesAnEmptyUniformMask)
{
    Document d = Doc(GetParam().depth);
    d.selection.assign(size_t(d.width * d.height), 0);
    HostFixture f(d);
    Built const b = Capture(false, true);
    ASSERT_EQ(b.result, 0);
    // An empty selection is told apart from a missing one: here a mask exists, but its bounds are
    // empty.
    ASSERT_NE(b.mask, nullptr);
    EXPECT_TRUE(b.mask->bounds.IsEmpty());
    EXPECT_TRUE(b.uniform);
}

TEST_P(CopyMask, OpacityOfALayerWithoutSelection)
{
    Document d = Document::Make(20, 16, GetParam().depth, kModeRGBColor, true);
    // Channel indices start at 0, so the number of colour channels is the index of the
    // transparency channel behind them.
    int const alpha = d.ColorChannels();
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x)
            d.SetSample(x, y, alpha, 0.0);
    {
        // Fully transparent: the filter rectangle, as if nothing were known.
        HostFixture f(d);
        f.host->SetFilterRect(1, 1, 10, 10);
        Built const b = Capture(true, true);
        ASSERT_EQ(b.result, 0);
        ASSERT_NE(b.mask, nullptr);
        EXPECT_EQ(b.mask->bounds, IntRect(1, 1, 10, 10));
        EXPECT_FALSE(b.fromOpacity);
        EXPECT_TRUE(b.uniform);
    }
    for (int y = 3; y < 7; ++y)
        for (int x = 5; x < 12; ++x)
            d.SetSample(x, y, alpha, GetParam().full);
    HostFixture f(d);
    Built const b = Capture(true, true);
    ASSERT_EQ(b.result, 0);
    ASSERT_NE(b.mask, nullptr);
    EXPECT_EQ(b.mask->bounds, IntRect(5, 3, 12, 7));
    // Now the opaque box, x 5 to 11 and y 3 to 6, supplies the bounds, and the flag tells the
    // caller so.
    EXPECT_TRUE(b.fromOpacity);
    EXPECT_TRUE(b.uniform);
}

INSTANTIATE_TEST_SUITE_P(Depths, CopyMask,
                         ::testing::Values(DepthCase{8, 255.0}, DepthCase{16, 32768.0}, DepthCase{32, 1.0}));

TEST(CopyMaskHelpers, IsUniformAndDifferenceInTile)
{
    float samples[4] = {1.0f, 1.0f, 1.0f, std::numeric_limits<float>::quiet_NaN()};
    SingleChannelImage<float> image(IntRect(0, 0, 2, 2), samples, 8);
    EXPECT_FALSE(image.IsUniform(1.0f)); // NaN counts as different
    // The image reads the caller's array in place, so this write changes its next answer.
    samples[3] = 1.0f;
    EXPECT_TRUE(image.IsUniform(1.0f));
    SingleChannelImage<float> empty(IntRect(3, 3, 3, 3), samples, 8);
    EXPECT_TRUE(empty.IsUniform(0.5f));
    // Only the bounds count: the row padding of a view may hold anything.
    uint16_t padded[3][3] = {{32768, 32768, 7}, {32768, 32768, 7}, {32768, 1, 7}};
    // The row step is 6 bytes, three samples, while the bounds are two wide; the 7 in each row is
    // padding.
    SingleChannelImage<unsigned short> view(IntRect(10, 20, 12, 22), &padded[0][0], 6);
    EXPECT_TRUE(view.IsUniform(32768));
    SingleChannelImage<unsigned short> taller(IntRect(10, 20, 12, 23), &padded[0][0], 6);
    EXPECT_FALSE(taller.IsUniform(32768)); // the last sample of the last row differs

    IntRect const tile(0, 0, 100, 100);
    // The plain difference is (90, -90). Shifted by one period of 100, the shorter way round is
    // (-10, 10).
    Vector2<double> const d = tile.DifferenceInTile(Vector2<double>(95, 5), Vector2<double>(5, 95));
    EXPECT_EQ(d.x, -10.0);
    EXPECT_EQ(d.y, 10.0);
    // Ties keep the earlier candidate: exactly half a period stays as it is.
    Vector2<double> const half = tile.DifferenceInTile(Vector2<double>(50, 0), Vector2<double>(0, 0));
    EXPECT_EQ(half.x, 50.0);
}

TEST(CopyMaskHelpers, HostFailureIsReturnedAndLeavesTheMask)
{
    Document d = Document::Make(10, 10, 8, kModeGrayScale, false);
    d.selection.assign(100, 255);
    HostFixture f(d);
    // The host's -12100 comes back from the capture as -108, and the caller's old mask stays in
    // place.
    f.host->Record().advanceState = [] { return OSErr(-12100); };
    auto mask = std::make_unique<JzImageBuffer>(IntRect(0, 0, 1, 1), 1, 1);
    JzImageBuffer const* const before = mask.get();
    bool fromOpacity = true, uniform = false;
    EXPECT_EQ(int32_t(JzCopyMask::CopyWholeMask(mask, false, fromOpacity, uniform)), -108);
    EXPECT_EQ(mask.get(), before);
}

} // namespace
