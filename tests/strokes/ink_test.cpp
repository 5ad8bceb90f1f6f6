/*
 * Checks how a tone map is turned into ink and paper, and that the blurs beneath that step give
 * the same samples for a window as for the whole layer. Small helpers build tone maps and reduce
 * images to a list of samples or a count of differing ones, so results can be compared exactly.
 * The window tests share one path: process the whole layer, ask a source function which rect a
 * window reads, fill an image with that content, run the windowed call and expect no difference.
 * The blur calls overwrite the image they are given, so those tests copy the unblurred samples
 * first. The last tests cover a float blur that writes to a separate destination.
 */
#include "imaging/core/AbortTester.h"
#include "imaging/core/JzResult.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "strokes/ink/InkThreshold.h"
#include "tests/support/AbortTesters.h"
#include "tests/support/OperationImages.h"
#include "tests/support/ProgressSinks.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using testabort::AbortAfter;
using testimg::MakeMask;
using testprogress::RecordingSink;

// Walks the half-open bounds row by row, so the result is in reading order. An image with empty
// bounds gives an empty vector, and a loop of assertions over that checks nothing.
template <class T> std::vector<T> Samples(SingleChannelImage<T> const& image)
{
    std::vector<T> out;
    IntRect const& b = image.bounds();
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x)
            out.push_back(*image.PixelAddress(x, y));
    return out;
}

// Samples of the rect where the two images differ.
template <class T>
int Differing(SingleChannelImage<T> const& a, SingleChannelImage<T> const& b, IntRect const& rect)
{
    // The rect has to lie within both images, because both are addressed at each of its samples.
    // Their bounds may differ otherwise, which lets a small window image be compared with the
    // whole layer at the same coordinates.
    int differing = 0;
    for (int y = rect.y0; y < rect.y1; ++y)
        for (int x = rect.x0; x < rect.x1; ++x)
            differing += *a.PixelAddress(x, y) != *b.PixelAddress(x, y);
    return differing;
}

// A white tone map with a dark 3 x 3 patch in its middle.
std::unique_ptr<SingleChannelImage<unsigned short>> DarkPatch(IntRect const& bounds)
{
    // 32768, not 65535, is white in a 16-bit tone map.
    auto tone = MakeMask<unsigned short>(bounds, 32768);
    // Bounds of (10, 10, 41, 41) give a centre of 51 / 2 = 25 on both axes, so the dark patch
    // covers 24 to 26, the rect's upper ends being exclusive.
    int const cx = (bounds.x0 + bounds.x1) / 2, cy = (bounds.y0 + bounds.y1) / 2;
    tone->Fill(0, IntRect(cx - 1, cy - 1, cx + 2, cy + 2));
    return tone;
}

// Without a blur the threshold sees value = 1 - copy / 255 + tone / 32768, so the threshold that
// separates ink from paper tells which 8-bit copy the tone got.
TEST(ThresholdToneMap, EightBitCopyRoundsTheToneToNearest)
{
    // Each threshold is set between the value the right copy gives and the value its neighbour
    // would give. Tone 65 scales to 65 * 255 / 32768 = 0.506 and rounds to 1, giving 0.99806,
    // which is below 0.999 and so ink; tone 64 scales to 0.498 and rounds to 0, giving 1.00195,
    // which is paper.
    struct Row
    {
        char const* name;
        unsigned short tone;
        double threshold;
        unsigned char expected;
    };
    // copy 255 gives value 1; copy 254 would give 1.0039.
    // copy 128 gives 0.99804; copy 127 would give 1.0020.
    // copy 0 gives 1.0020; copy 1 gives 0.99806 (and for tone 65 copy 0 would give 1.0020).
    Row const rows[] = {
        {"white copies to 255: ink just above 1", 32768, 1.001, 0},
        {"white copies to 255: paper at exactly 1", 32768, 1.0, 255},
        {"half grey copies to 128", 16384, 0.999, 0},
        {"tone 64 copies to 0", 64, 0.999, 255},
        {"tone 65 copies to 1", 65, 0.999, 0},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Bounds that don't start at the origin also catch a mix-up of image coordinates with
        // offsets into the buffer.
        IntRect const bounds(3, 4, 9, 8);
        auto tone = MakeMask<unsigned short>(bounds, row.tone);
        // 77 is neither ink (0) nor paper (255), so a pixel the call failed to write would fail
        // the assertion.
        auto ink = MakeMask<unsigned char>(bounds, 77);
        ThresholdToneMap<unsigned char>(*ink, *tone, 0, NeverAborted(), NoProgress(), 0.005, row.threshold);
        for (unsigned char v : Samples(*ink))
            ASSERT_EQ(v, row.expected);
    }
}

// On a flat map the blurred copy equals the tone, so the value is 1 whatever the grey. The
// comparison is strict: a value equal to the threshold stays paper, and 1.0001 is already enough
// to ink the whole layer.
TEST(ThresholdToneMap, FlatToneMapIsInkOnlyWhenTheThresholdExceedsOne)
{
    struct Row
    {
        char const* name;
        double threshold;
        unsigned short expected;
    };
    Row const rows[] = {
        {"the comics medium's lowest threshold leaves paper", 0.85, 32768},
        {"its highest threshold leaves paper", 0.96, 32768},
        {"exactly 1 leaves paper", 1.0, 32768},
        {"above 1 inks everything", 1.0001, 0},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        IntRect const bounds(0, 0, 24, 20);
        // 20000 is an arbitrary mid grey; 16-bit paper is still written as 32768, not as the tone.
        auto tone = MakeMask<unsigned short>(bounds, 20000);
        auto ink = MakeMask<unsigned short>(bounds);
        ThresholdToneMap<unsigned short>(*ink, *tone, 0, NeverAborted(), NoProgress(), 3.0, row.threshold);
        for (unsigned short v : Samples(*ink))
            ASSERT_EQ(v, row.expected);
    }
}

TEST(ThresholdToneMap, PixelsDarkerThanTheirSurroundingsBecomeInk)
{
    // The patch lies at 24 to 26 on both axes. The paper probes are two pixels near the layer's
    // edges and (25, 31), five rows below the patch, which must not be drawn in by the blur or by
    // the outline smoothing.
    IntRect const bounds(10, 10, 41, 41);
    auto tone = DarkPatch(bounds);
    auto ink = MakeMask<unsigned char>(bounds);
    ThresholdToneMap<unsigned char>(*ink, *tone, 0, NeverAborted(), NoProgress(), 4.0, 0.9);
    // The clean-up smooths the ink's outline, so only its inside stays at the ink level.
    EXPECT_LT(*ink->PixelAddress(25, 25), 64) << "the patch is far darker than its blurred surroundings";
    EXPECT_EQ(*ink->PixelAddress(11, 11), 255);
    EXPECT_EQ(*ink->PixelAddress(39, 25), 255);
    EXPECT_EQ(*ink->PixelAddress(25, 31), 255);
    int dark = 0;
    for (unsigned char v : Samples(*ink))
        dark += v < 128;
    // The patch has nine pixels. Smoothing may lighten its corners, so five dark ones are enough,
    // while the upper limit catches ink that spreads well beyond the rim.
    EXPECT_GE(dark, 5);
    EXPECT_LT(dark, 40) << "only the patch and its rim are ink";
}

// With no blur, a pixel's surroundings are the pixel itself. The patch copies to 0 and gives 1 - 0
// + 0 = 1, and the white copies to 255 and gives 1 - 1 + 1 = 1, so both stay above 0.9 and even
// the black patch becomes paper.
TEST(ThresholdToneMap, RadiusBelowTheBlurLimitComparesEachPixelWithItselfOnly)
{
    IntRect const bounds(0, 0, 31, 31);
    auto tone = DarkPatch(bounds);
    auto ink = MakeMask<unsigned char>(bounds);
    ThresholdToneMap<unsigned char>(*ink, *tone, 0, NeverAborted(), NoProgress(), 0.005, 0.9);
    for (unsigned char v : Samples(*ink))
        ASSERT_EQ(v, 255);
}

TEST(ThresholdToneMap, PaperIsTheComplementOfTheInkLevel)
{
    IntRect const bounds(0, 0, 8, 8);
    // A flat tone keeps the value close to 1, so thresholds of 0.5 and 1.5 choose paper and ink
    // without depending on rounding.
    auto tone = MakeMask<unsigned short>(bounds, 9000);

    auto ink8 = MakeMask<unsigned char>(bounds);
    // Paper is full scale minus the ink level: 255 - 10 = 245 for 8 bits and, below, 32768 - 100 =
    // 32668 for 16 bits. The same image is reused for the ink case, so the second result must
    // replace the first one completely.
    ThresholdToneMap<unsigned char>(*ink8, *tone, 10, NeverAborted(), NoProgress(), 2.0, 0.5);
    EXPECT_EQ(*ink8->PixelAddress(4, 4), 245);
    ThresholdToneMap<unsigned char>(*ink8, *tone, 10, NeverAborted(), NoProgress(), 2.0, 1.5);
    EXPECT_EQ(*ink8->PixelAddress(4, 4), 10);

    auto ink16 = MakeMask<unsigned short>(bounds);
    ThresholdToneMap<unsigned short>(*ink16, *tone, 100, NeverAborted(), NoProgress(), 2.0, 0.5);
    EXPECT_EQ(*ink16->PixelAddress(4, 4), 32668);
    // Levels above 32768 wrap: (32768 - 40000) mod 65536.
    ThresholdToneMap<unsigned short>(*ink16, *tone, 40000, NeverAborted(), NoProgress(), 2.0, 0.5);
    EXPECT_EQ(*ink16->PixelAddress(4, 4), 58304);
}

TEST(ThresholdToneMap, ProgressRunsThroughItsThreeRangesToTheEnd)
{
    IntRect const bounds(0, 0, 40, 30);
    auto tone = DarkPatch(bounds);
    auto ink = MakeMask<unsigned char>(bounds);
    RecordingSink sink;
    AbortTester const& never = NeverAborted();
    ThresholdToneMap<unsigned char>(*ink, *tone, 0, never, sink, 3.0, 0.9);
    ASSERT_FALSE(sink.values.empty());
    // Progress may repeat a value but not fall back. The tolerance allows for rounding where one
    // range ends and the next begins.
    for (size_t i = 1; i < sink.values.size(); ++i)
        ASSERT_LE(sink.values[i - 1], sink.values[i] + 1e-12);
    EXPECT_NEAR(sink.values.back(), 1.0, 1e-12);
    // The reported values are floating-point results, so 0.8 is looked for within 1e-12 instead of
    // by equality.
    bool sawThresholdEnd = false;
    for (double v : sink.values)
        sawThresholdEnd |= std::fabs(v - 0.8) < 1e-12;
    EXPECT_TRUE(sawThresholdEnd) << "the threshold pass ends at 0.8";
}

TEST(ThresholdToneMap, RefusesAToneMapThatDoesNotCoverTheLayerAndChangesNothing)
{
    // The two rects overlap in 5 to 9 on both axes, so part of the layer does have tone. The call
    // must still refuse before writing, since a partial result would replace some of the 42s.
    auto tone = MakeMask<unsigned short>(IntRect(0, 0, 10, 10), 0);
    auto ink = MakeMask<unsigned char>(IntRect(5, 5, 15, 15), 42);
    EXPECT_THROW(ThresholdToneMap<unsigned char>(*ink, *tone, 0, NeverAborted(), NoProgress(), 2.0, 0.9),
                 std::invalid_argument);
    for (unsigned char v : Samples(*ink))
        ASSERT_EQ(v, 42);
}

TEST(ThresholdToneMap, AbortStopsTheWorkAndAnEmptyLayerIsFine)
{
    IntRect const bounds(0, 0, 16, 16);
    auto tone = MakeMask<unsigned short>(bounds, 100);
    auto ink = MakeMask<unsigned char>(bounds);
    AbortAfter abort(3);
    EXPECT_THROW(ThresholdToneMap<unsigned char>(*ink, *tone, 0, abort, NoProgress(), 2.0, 0.9),
                 RenderAbortException);

    // Braces are needed here: with parentheses around IntRect() the line would declare a function
    // instead of an image. The tone map is not empty, so only the layer's emptiness is tested.
    SingleChannelImage<unsigned char> empty{IntRect()};
    EXPECT_NO_THROW(ThresholdToneMap<unsigned char>(empty, *tone, 0, NeverAborted(), NoProgress(), 2.0, 0.9));
}

// Dark and light blobs with fine grain, so that the threshold gives ink and paper with edges
// for the clean-up to smooth.
std::unique_ptr<SingleChannelImage<unsigned short>> VariedTone(IntRect const& bounds)
{
    // The samples depend on nothing but the coordinates, so repeated calls give the same map and a
    // failure can be reproduced.
    auto tone = MakeMask<unsigned short>(bounds);
    for (int y = bounds.y0; y < bounds.y1; ++y)
        for (int x = bounds.x0; x < bounds.x1; ++x)
        {
            // The blobs swing by up to 12000 and the grain by up to 2000 around 16384, so samples
            // stay between 2384 and 30384 and the clamp below changes none of them.
            // ExpectBlurredWindowsOfTheLayer relies on this upper end.
            double const blobs = 12000.0 * std::sin(x * 0.21) * std::cos(y * 0.17);
            // The conversion to unsigned comes before the shift and the remainder, so a negative
            // sum can't give a negative remainder. At (-13, 7) the sum is 630156, which shifts to
            // 78769, leaves 2750 and gives a grain of 750.
            int const grain =
                static_cast<int>((static_cast<unsigned>(x * 7919 + y * 104729) >> 3) % 4001) - 2000;
            int const v = 16384 + static_cast<int>(blobs) + grain;
            *tone->PixelAddress(x, y) = static_cast<unsigned short>(std::clamp(v, 0, 32768));
        }
    return tone;
}

struct LayerWindow
{
    char const* name;
    IntRect rect;
};

// 183 wide and 124 high, starting at a negative x and an odd y. A decimating blur thus meets a
// layer whose sides and origin are not multiples of its larger steps, where a grid anchored to the
// window instead of the layer would show.
IntRect const kLayer(-13, 7, 170, 131);

// Windows inside the layer and against each of its sides and corners.
std::vector<LayerWindow> WindowsOf(IntRect const& layer)
{
    // Some coordinates are fixed and others come from the layer, so the layer has to contain x
    // from 31 to 80 and y from 40 to 70. kLayer does; a smaller or shifted one would push these
    // windows outside it.
    return {
        {"inside", IntRect(60, 50, 75, 58)},
        {"one pixel inside", IntRect(80, 70, 81, 71)},
        {"touching the left edge", IntRect(layer.x0, 40, layer.x0 + 9, 60)},
        {"touching the right edge", IntRect(layer.x1 - 9, 40, layer.x1, 60)},
        {"touching the top edge", IntRect(50, layer.y0, 70, layer.y0 + 3)},
        {"touching the bottom edge", IntRect(50, layer.y1 - 3, 70, layer.y1)},
        {"the top left corner", IntRect(layer.x0, layer.y0, layer.x0 + 5, layer.y0 + 5)},
        {"the bottom right corner", IntRect(layer.x1 - 5, layer.y1 - 5, layer.x1, layer.y1)},
        {"one row from edge to edge", IntRect(layer.x0, 66, layer.x1, 67)},
        {"one column from edge to edge", IntRect(31, layer.y0, 32, layer.y1)},
        {"the whole layer", layer},
    };
}

// Each window of the layer, worked out by itself from a tone map that holds only what the window
// reads, equals the same window of the whole layer's result: the blur's edges stay at the
// layer's bounds, however the window lies.
template <class T> void ExpectWindowsOfTheLayer(T level)
{
    IntRect const layer = kLayer;
    auto const tone = VariedTone(layer);
    // Below decimation, and decimated by 2, 4 and 16 (the last reaching past the layer from every
    // window).
    for (double radius : {1.5, 4.0, 9.0, 30.0})
    {
        auto whole = MakeMask<T>(layer);
        ThresholdToneMap<T>(*whole, *tone, level, NeverAborted(), NoProgress(), radius, 0.97);
        // Counts only samples exactly at the ink level, leaving out smoothed edges. Without enough
        // ink and enough of the rest, two nearly uniform images would match and the comparison
        // would prove little.
        int ink = 0;
        for (T v : Samples(*whole))
            ink += v == level;
        ASSERT_GT(ink, 100) << "radius " << radius << ": the layer needs ink and paper to compare";
        ASSERT_LT(ink, static_cast<int>(layer.Width()) * layer.Height() - 100) << "radius " << radius;

        for (LayerWindow const& window : WindowsOf(layer))
        {
            SCOPED_TRACE(std::string(window.name) + ", radius " + std::to_string(radius));
            // The part below gets exactly this rect and no spare margin, so the call can't quietly
            // depend on tone that the source function failed to announce.
            IntRect const source = ThresholdToneMapSource(layer, window.rect, radius);
            ASSERT_TRUE(source.EnclosedBy(layer));
            auto part = MakeMask<unsigned short>(source);
            part->CopyFrom(*tone);
            // Prefilled with 7, so that a pixel left unwritten differs from the ink or paper
            // expected there.
            auto ink = MakeMask<T>(window.rect, T(7));
            ThresholdToneMap<T>(*ink, layer, *part, level, NeverAborted(), NoProgress(), radius, 0.97);
            EXPECT_EQ(Differing(*ink, *whole, window.rect), 0);
        }
    }
    // The point of a window: a small one far from the edges reads only its neighbourhood.
    IntRect const source = ThresholdToneMapSource(layer, IntRect(60, 50, 75, 58), 4.0);
    EXPECT_TRUE(source.EnclosedBy(layer.Expanded(-10)))
        << "a radius-4 window read the tone up to the layer's edge";
}

// The blur beneath the threshold, compared before any threshold can hide a difference in the
// last bit: a window blurred by itself equals the same window of the whole layer's blur.
template <class T> void ExpectBlurredWindowsOfTheLayer()
{
    IntRect const layer = kLayer;
    auto const tone = VariedTone(layer);
    for (float sigma : {1.5f, 4.0f, 9.0f, 30.0f})
    {
        // For 8 bits the tone is shifted right by 7. VariedTone stays at or below 30384, which
        // becomes 237 and fits a byte; a full white of 32768 would become 256 and wrap to 0.
        auto whole = MakeMask<T>(layer);
        for (int y = layer.y0; y < layer.y1; ++y)
            for (int x = layer.x0; x < layer.x1; ++x)
                *whole->PixelAddress(x, y) =
                    static_cast<T>(*tone->PixelAddress(x, y) >> (sizeof(T) == 1 ? 7 : 0));
        // The blur works in place, so the unblurred samples have to be kept before the whole layer
        // is processed. Filling the parts from the blurred image would blur them twice.
        auto original = MakeMask<T>(layer);
        original->CopyFrom(*whole);
        BlurLayerWindow<T>(*whole, layer, layer, sigma, NeverAborted(), NoProgress(), 0.0, 1.0);
        for (LayerWindow const& window : WindowsOf(layer))
        {
            SCOPED_TRACE(std::string(window.name) + ", sigma " + std::to_string(sigma));
            // The part is larger than the window where the blur needs a margin. Only the window is
            // compared, since the margin is input and its state after the call doesn't matter.
            auto part = MakeMask<T>(LayerBlurSource(layer, window.rect, sigma));
            part->CopyFrom(*original);
            BlurLayerWindow<T>(*part, layer, window.rect, sigma, NeverAborted(), NoProgress(), 0.0, 1.0);
            EXPECT_EQ(Differing(*part, *whole, window.rect), 0);
        }
    }
}

// A window reads what lies within the blur's reach at full weight and far out at a weight of a
// few millionths, where a difference shows only now and then in the last bit: a sharp step at
// every distance within reach, above the window and left of it, over many different samples.
TEST(BlurLayerWindow, AStepAtAnyDistanceWithinReachComesOutAsInTheWholeLayer)
{
    IntRect const layer(0, 0, 160, 160);
    IntRect const window(60, 60, 100, 100);
    for (float sigma : {4.0f, 9.0f})
    {
        IntRect const source = LayerBlurSource(layer, window, sigma);
        // Without a margin the loop below would make no pass and the test would succeed without
        // comparing anything.
        ASSERT_GT(window.y0 - source.y0, 0);
        for (int d = 1; d <= window.y0 - source.y0; ++d)
            for (bool across : {false, true})
            {
                SCOPED_TRACE("sigma " + std::to_string(sigma) + ", step " + std::to_string(d) +
                             (across ? " left" : " above"));
                auto whole = MakeMask<unsigned short>(layer);
                for (int y = layer.y0; y < layer.y1; ++y)
                    for (int x = layer.x0; x < layer.x1; ++x)
                    {
                        // One pattern serves both directions: "into" runs towards the window and
                        // "along" runs beside its edge. Comparing "into" with window.y0 also works
                        // for columns only because the window starts at 60 on both axes.
                        int const along = across ? y : x, into = across ? x : y;
                        // d is the number of dark rows or columns between the step and the window:
                        // with d = 3, bright ends at 56 and 57 to 59 are dark. At the largest d
                        // the step above lies just outside the source, so the whole layer's blur
                        // has bright samples that the part lacks, yet both must agree to the last
                        // bit.
                        bool const bright = into < window.y0 - d;
                        *whole->PixelAddress(x, y) = static_cast<unsigned short>(
                            bright ? 20000 + (along * 937) % 12000 : (along * 53) % 700);
                    }
                // The part must be filled before the next call, which replaces the whole image's
                // samples with their blur.
                auto part = MakeMask<unsigned short>(source);
                part->CopyFrom(*whole);
                BlurLayerWindow<unsigned short>(*whole, layer, layer, sigma, NeverAborted(), NoProgress(),
                                                0.0, 1.0);
                BlurLayerWindow<unsigned short>(*part, layer, window, sigma, NeverAborted(), NoProgress(),
                                                0.0, 1.0);
                ASSERT_EQ(Differing(*part, *whole, window), 0);
            }
    }
}

TEST(BlurLayerWindow, AWindowEqualsTheSameWindowOfTheWholeLayersBlur)
{
    {
        // The trace lasts until its enclosing brace, so the inner blocks keep this label off
        // failures of the 16-bit run.
        SCOPED_TRACE("8 bits");
        ExpectBlurredWindowsOfTheLayer<unsigned char>();
    }
    {
        SCOPED_TRACE("16 bits");
        ExpectBlurredWindowsOfTheLayer<unsigned short>();
    }
}

// Content that beyond a thin core repeats the core's nearest sample, as a tone mirrored from a
// picture one or two pixels across: the window, blurred from only the content near the core,
// equals the same window of the whole layer's blur, far past the core too.
TEST(BlurClampedLayerWindow, AWindowOfContentRepeatedPastACoreEqualsTheWholeLayersBlur)
{
    struct Row
    {
        char const* name;
        IntRect layer;
        IntRect core;
    };
    Row const rows[] = {
        {"one row", IntRect(0, 0, 150, 700), IntRect(20, 340, 130, 341)},
        {"two rows near the top", IntRect(0, 0, 150, 700), IntRect(0, 40, 150, 42)},
        {"one column", IntRect(-5, 3, 695, 153), IntRect(340, 10, 341, 153)},
        {"a small block: corners repeat its corners", IntRect(0, 0, 640, 640), IntRect(300, 310, 307, 330)},
    };
    for (Row const& row : rows)
    {
        // Clamping the coordinates to the core makes the repetition: in the first row (0, 0) takes
        // the sample at (20, 340), and (50, 10) the one at (50, 340). The last remainder keeps
        // samples within 0 to 32768.
        auto const value = [&](int x, int y)
        {
            int const cx = std::clamp(x, row.core.x0, row.core.x1 - 1),
                      cy = std::clamp(y, row.core.y0, row.core.y1 - 1);
            return static_cast<unsigned short>((static_cast<unsigned>(cx * 7919 + cy * 104729) >> 2) % 32769);
        };
        auto original = MakeMask<unsigned short>(row.layer);
        for (int y = row.layer.y0; y < row.layer.y1; ++y)
            for (int x = row.layer.x0; x < row.layer.x1; ++x)
                *original->PixelAddress(x, y) = value(x, y);
        // Each window shares at least one pixel with the core, as BlurClampedLayerWindow requires.
        // The second ends just after the core's first row and the third starts at the core's last
        // pixel.
        LayerWindow const windows[] = {
            {"the whole layer", row.layer},
            {"from the top edge into the core",
             IntRect(row.layer.x0, row.layer.y0, row.layer.x1, row.core.y0 + 1)},
            {"from the core to the bottom right",
             IntRect(row.core.x1 - 1, row.core.y1 - 1, row.layer.x1, row.layer.y1)},
            {"around the core", row.core.Expanded(3).Intersection(row.layer)},
        };
        for (float sigma : {0.005f, 1.5f, 4.0f, 9.0f, 30.0f})
        {
            auto whole = MakeMask<unsigned short>(row.layer);
            whole->CopyFrom(*original);
            BlurLayerWindow<unsigned short>(*whole, row.layer, row.layer, sigma, NeverAborted(), NoProgress(),
                                            0.0, 1.0);
            for (LayerWindow const& window : windows)
            {
                SCOPED_TRACE(std::string(row.name) + ", " + window.name + ", sigma " + std::to_string(sigma));
                IntRect const source = ClampedLayerBlurSource(row.layer, window.rect, row.core, sigma);
                // Anything read outside the source would bring this value in.
                auto part = MakeMask<unsigned short>(source.Union(window.rect), 12345);
                for (int y = source.y0; y < source.y1; ++y)
                    for (int x = source.x0; x < source.x1; ++x)
                        *part->PixelAddress(x, y) = value(x, y);
                BlurClampedLayerWindow<unsigned short>(*part, row.layer, window.rect, row.core, sigma,
                                                       NeverAborted(), NoProgress(), 0.0, 1.0);
                ASSERT_EQ(Differing(*part, *whole, window.rect), 0);
            }
        }
    }
    // The point of it: a thin core's content is read only within the blur's reach of the core.
    IntRect const layer(0, 0, 150, 700);
    // The window is all 700 rows, but the core is the single row 340, so the rows to read must
    // gather around it instead of growing with the window.
    IntRect const source = ClampedLayerBlurSource(layer, layer, IntRect(20, 340, 130, 341), 4.0f);
    EXPECT_LT(source.Height(), 100);
}

TEST(BlurClampedLayerWindow, RefusesAWindowAwayFromTheCoreOrAnImageShortOfWhatItReads)
{
    IntRect const layer(0, 0, 100, 400);
    IntRect const core(0, 200, 100, 201);
    // The image covers the whole layer, so missing samples can't be the reason for the refusal:
    // the window ends at row 49 and the core is row 200.
    auto away = MakeMask<unsigned short>(layer, 5);
    EXPECT_THROW(BlurClampedLayerWindow<unsigned short>(*away, layer, IntRect(0, 0, 100, 50), core, 4.0f,
                                                        NeverAborted(), NoProgress(), 0.0, 1.0),
                 std::invalid_argument);
    // This window does contain the core, but the image is no larger than the window and lacks the
    // margin the blur reads beyond it.
    IntRect const window(0, 190, 100, 210);
    auto shortImage = MakeMask<unsigned short>(window, 5);
    EXPECT_THROW(BlurClampedLayerWindow<unsigned short>(*shortImage, layer, window, core, 4.0f,
                                                        NeverAborted(), NoProgress(), 0.0, 1.0),
                 std::invalid_argument);
    for (unsigned short v : Samples(*shortImage))
        ASSERT_EQ(v, 5);
}

TEST(ThresholdToneMap, AWindowEqualsTheSameWindowOfTheWholeLayer)
{
    {
        SCOPED_TRACE("8 bits");
        ExpectWindowsOfTheLayer<unsigned char>(0);
    }
    {
        SCOPED_TRACE("16 bits");
        ExpectWindowsOfTheLayer<unsigned short>(0);
    }
}

TEST(ThresholdToneMap, RefusesAWindowOutsideItsLayerOrAToneMapShortOfWhatItReads)
{
    IntRect const layer(0, 0, 60, 40);
    auto tone = MakeMask<unsigned short>(layer, 9000);
    // The window passes the layer's right side, 65 against 60, while the tone map covers the full
    // layer, so only the window's position is at fault.
    auto outside = MakeMask<unsigned char>(IntRect(55, 10, 65, 20), 42);
    EXPECT_THROW(
        ThresholdToneMap<unsigned char>(*outside, layer, *tone, 0, NeverAborted(), NoProgress(), 2.0, 0.9),
        std::invalid_argument);
    IntRect const window(20, 10, 30, 20);
    // One pixel short on each side is the smallest shortage, so the check must compare with the
    // exact rect and not with an estimate. The 42s verified below show that it happens before any
    // ink is written.
    auto shortTone = MakeMask<unsigned short>(ThresholdToneMapSource(layer, window, 2.0).Expanded(-1), 9000);
    auto ink = MakeMask<unsigned char>(window, 42);
    EXPECT_THROW(
        ThresholdToneMap<unsigned char>(*ink, layer, *shortTone, 0, NeverAborted(), NoProgress(), 2.0, 0.9),
        std::invalid_argument);
    for (unsigned char v : Samples(*ink))
        ASSERT_EQ(v, 42);
}

// Comparisons with not-a-number are false, so a plain "radius below the limit" test would let it
// through to the blur; it has to end in the copy like the tiny radii.
TEST(SmoothFloatImage, RadiusZeroOrNotANumberOnlyCopiesWhereTheBoundsOverlap)
{
    for (double radius : {0.0, 0.005, std::nan("")})
    {
        SCOPED_TRACE(radius);
        auto source = MakeMask<float>(IntRect(0, 0, 10, 10), 0.25f);
        *source->PixelAddress(5, 5) = 1.0f;
        // The rects overlap in 4 to 9 on both axes. The spike at (5, 5) and its neighbour (6, 5)
        // show that nothing was spread, (9, 9) is the last sample copied and (10, 10) the first
        // beyond the source.
        auto destination = MakeMask<float>(IntRect(4, 4, 14, 14), -1.0f);
        SmoothFloatImage(*source, *destination, NeverAborted(), NoProgress(), radius);
        EXPECT_EQ(*destination->PixelAddress(5, 5), 1.0f);
        EXPECT_EQ(*destination->PixelAddress(6, 5), 0.25f);
        EXPECT_EQ(*destination->PixelAddress(9, 9), 0.25f);
        EXPECT_EQ(*destination->PixelAddress(10, 10), -1.0f) << "outside the source nothing is copied";
    }
}

TEST(SmoothFloatImage, CopiesEveryOverlappingRowOfATallMapExactlyOnce)
{
    // Tall enough for the copy to go in many strips: a row lost, doubled or shifted at a strip's
    // seam shows as a wrong value.
    IntRect const from(0, 0, 9, 333);
    auto source = MakeMask<float>(from);
    // x stays below 16, so each sample has its own value: a shift by a row changes it by 16 and by
    // a column by 1. The largest, 332 * 16 + 8 = 5320, is exact in a float, and none is negative,
    // so -1 can only mean untouched.
    for (int y = from.y0; y < from.y1; ++y)
        for (int x = from.x0; x < from.x1; ++x)
            *source->PixelAddress(x, y) = static_cast<float>(y * 16 + x);
    IntRect const to(3, 5, 12, 400);
    auto destination = MakeMask<float>(to, -1.0f);
    SmoothFloatImage(*source, *destination, NeverAborted(), NoProgress(), 0.0);
    IntRect const overlap = from.Intersection(to);
    for (int y = to.y0; y < to.y1; ++y)
        for (int x = to.x0; x < to.x1; ++x)
        {
            float const expected =
                overlap.Contains(Vector2<int>(x, y)) ? static_cast<float>(y * 16 + x) : -1.0f;
            ASSERT_EQ(*destination->PixelAddress(x, y), expected) << x << ", " << y;
        }
}

TEST(SmoothFloatImage, SpreadsASpikeSymmetricallyAndKeepsAConstantConstant)
{
    // The odd size puts the spike in the exact middle, 20 samples from each side, so with sigma 2
    // the edges have practically no influence on its peak or symmetry.
    IntRect const bounds(0, 0, 41, 41);
    auto source = MakeMask<float>(bounds, 0.0f);
    *source->PixelAddress(20, 20) = 1.0f;
    auto destination = MakeMask<float>(bounds);
    RecordingSink sink;
    SmoothFloatImage(*source, *destination, NeverAborted(), sink, 2.0);
    float const centre = *destination->PixelAddress(20, 20);
    // The expected peak is 1 / (8 * pi), about 0.0398. The tolerance of 0.002 leaves room for a
    // blur that only approximates the Gaussian.
    EXPECT_NEAR(centre, 1.0 / (2.0 * M_PI * 4.0), 2e-3) << "the peak of a unit Gaussian of sigma 2";
    EXPECT_FLOAT_EQ(*destination->PixelAddress(18, 20), *destination->PixelAddress(22, 20));
    EXPECT_FLOAT_EQ(*destination->PixelAddress(20, 17), *destination->PixelAddress(20, 23));
    EXPECT_EQ(*source->PixelAddress(20, 20), 1.0f) << "the source is left alone";
    ASSERT_FALSE(sink.values.empty());
    EXPECT_NEAR(sink.values.back(), 1.0, 1e-12);

    // Reuses the destination, so the spike's result must be fully replaced. Border samples are
    // checked too, which fails if the blur lets values from beyond the edge count as zero.
    auto flat = MakeMask<float>(bounds, 0.6f);
    SmoothFloatImage(*flat, *destination, NeverAborted(), NoProgress(), 2.0);
    for (float v : Samples(*destination))
        ASSERT_NEAR(v, 0.6f, 1e-5f);
}

} // namespace
