// The whole-image blur on all cores against the one-channel-at-a-time blur: the same bits for every
// thread count, sample type, size, sigma and area, and the same abort and argument behaviour.

#include "imaging/blur/GaussianBlurImage.h"
#include "imaging/blur/GaussianBlurPlan.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "imaging/core/JzResult.h"
#include "tests/imaging/AllCoresTesting.h"
#include "tests/support/AbortTesters.h"
#include "tests/support/OperationImages.h"
#include "tests/support/ProgressSinks.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{

using allcores::FillNoise;
using allcores::PoolSize;
using testimg::AllSamples;
using testimg::MakeImage;
using testprogress::RecordingSink;

// Blurs two copies of the same noise, one with GaussianBlurImage and one on all cores, and
// requires equal samples. The largest noise value is passed as top, because the 16-bit images here
// use 0 to 32768 rather than the full range of their type.
template <class T> void ExpectSameAsOneChannelAtATime(PixelOrganization const& organization, uint32_t top)
{
    struct Case
    {
        IntRect bounds;
        IntRect area; // empty: the whole image
        float sigmaX, sigmaY;
        int edgeMode;
    };
    // Sigmas on both sides of the point where decimation starts, equal and unequal axes, one axis
    // switched off with sigma 0, bounds that start below zero, and areas smaller than the image.
    std::vector<Case> const cases = {
        {IntRect(0, 0, 37, 23), {}, 0.6f, 0.6f, 1},
        {IntRect(-5, 3, 160, 97), {}, 1.0f, 1.0f, 0},
        {IntRect(0, 0, 160, 97), {}, 3.0f, 7.5f, 1},
        {IntRect(0, 0, 300, 200), {}, 20.0f, 20.0f, 1},
        {IntRect(0, 0, 300, 200), IntRect(40, 30, 170, 150), 5.0f, 5.0f, 1},
        {IntRect(0, 0, 211, 64), IntRect(0, 10, 211, 30), 0.0f, 9.0f, 0},
    };
    for (int threads : {1, 2, 3, 8})
    {
        PoolSize const pool(threads);
        for (Case const& c : cases)
        {
            SCOPED_TRACE(testing::Message()
                         << "threads " << threads << ", " << c.bounds.Width() << " x " << c.bounds.Height()
                         << ", sigma " << c.sigmaX << " / " << c.sigmaY);
            IntRect const area = c.area.IsEmpty() ? c.bounds : c.area;
            auto expected = MakeImage<T>(organization, c.bounds);
            // The seed depends on the width alone, so a case blurs the same noise for every thread
            // count and a failure can be repeated.
            FillNoise(*expected, top, 99u + static_cast<uint32_t>(c.bounds.Width()));
            auto actual = MakeImage<T>(organization, c.bounds);
            actual->CopyFrom(*expected, c.bounds);
            // Taken before the blur, since the expected image is blurred in place.
            auto const original = AllSamples(*expected);

            AbortTester const& never = NeverAborted();
            RecordingSink serialSink, parallelSink;
            GaussianBlurImage(*expected, area, c.edgeMode, never, serialSink, c.sigmaX, c.sigmaY, 0.0, 1.0);
            // Progress is asked for in 0.25 to 0.75 rather than 0 to 1, so a blur that ignored the
            // range it was given would be caught below.
            GaussianBlurImageOnAllCores(*actual, area, c.edgeMode, never, parallelSink, c.sigmaX, c.sigmaY,
                                        0.25, 0.75);
            // Without this, two blurs that both did nothing would agree and the case would pass
            // for no reason.
            ASSERT_NE(AllSamples(*expected), original) << "the case blurs nothing";
            EXPECT_EQ(AllSamples(*actual), AllSamples(*expected));
            ASSERT_FALSE(parallelSink.values.empty());
            // The last report has to land on the end of the range, so that a caller's next step
            // can carry on from there. The loop below checks only the limits, not that the values
            // rise.
            EXPECT_DOUBLE_EQ(parallelSink.values.back(), 0.75);
            for (double value : parallelSink.values)
            {
                EXPECT_GE(value, 0.25);
                EXPECT_LE(value, 0.75);
            }
        }
    }
}

TEST(GaussianBlurImageOnAllCores, EightBitRgbaMatchesTheOneChannelBlurForAnyThreadCount)
{
    ExpectSameAsOneChannelAtATime<unsigned char>(testimg::Rgb(true), 255);
}

TEST(GaussianBlurImageOnAllCores, SixteenBitRgbMatchesTheOneChannelBlurForAnyThreadCount)
{
    ExpectSameAsOneChannelAtATime<unsigned short>(testimg::Rgb(false), 32768);
}

// The abort is already set when the blur starts. Both the undecimated path (sigma 1.5) and the
// decimating one (sigma 6) must throw before they write a sample or report progress; the same
// image serves both, so a change made by either shows at the end.
TEST(GaussianBlurImageOnAllCores, AnAbortThrowsAndLeavesTheUnblurredChannelsAsTheyWere)
{
    auto image = MakeImage<unsigned char>(testimg::Rgb(true), IntRect(0, 0, 64, 48));
    FillNoise(*image, 255, 5);
    auto const original = AllSamples(*image);
    testabort::AbortSwitch abort;
    abort.aborted = true;
    RecordingSink sink;
    for (float sigma : {1.5f, 6.0f})
    {
        EXPECT_THROW(
            GaussianBlurImageOnAllCores(*image, image->bounds(), 1, abort, sink, sigma, sigma, 0.0, 1.0),
            RenderAbortException);
    }
    EXPECT_EQ(AllSamples(*image), original);
    EXPECT_TRUE(sink.values.empty());
}

// Returning early must also skip the progress report: the sink stays empty and does not even
// receive the end of the range.
TEST(GaussianBlurImageOnAllCores, NothingToDoLeavesImageAndSinkAlone)
{
    auto image = MakeImage<unsigned char>(testimg::Rgb(true), IntRect(0, 0, 16, 16));
    FillNoise(*image, 255, 8);
    auto const original = AllSamples(*image);
    AbortTester const& never = NeverAborted();
    RecordingSink sink;
    // Nothing to do: tiny sigmas, or an area beside the image.
    GaussianBlurImageOnAllCores<unsigned char>(*image, image->bounds(), 1, never, sink, 0.001f, 0.0f, 0, 1);
    // The area starts at 20 while the image ends at 16, so the two share no pixel although the
    // sigma of 4 would blur.
    GaussianBlurImageOnAllCores<unsigned char>(*image, IntRect(20, 20, 30, 30), 1, never, sink, 4, 4, 0, 1);
    EXPECT_EQ(AllSamples(*image), original);
    EXPECT_TRUE(sink.values.empty());
}

// The plan's passes split over the pool (the media's set-up smooths float maps this way): the same
// bits as on one thread for float, 8-bit and 16-bit planes, with and without decimation.
template <class T> void ExpectPlanOnAllCoresAsOnOneThread(uint32_t top)
{
    IntRect const bounds(-3, 2, 330, 277); // several column strips even on the coarse grid
    struct Sigmas
    {
        float x, y;
        IntRect area;
    };
    // In turn: neither axis decimated, both, only the horizontal one within a smaller area, and
    // only the vertical one with the horizontal blur off.
    for (Sigmas const& s : {Sigmas{1.0f, 2.0f, bounds}, Sigmas{5.0f, 5.0f, bounds},
                            Sigmas{12.0f, 0.5f, IntRect(20, 30, 250, 200)}, Sigmas{0.0f, 7.0f, bounds}})
    {
        auto source = MakeImage<T>(testimg::Gray(), bounds);
        FillNoise(*source, top, 31u);
        // The plan works in place on a single-channel image, so the noise is copied out of the
        // source, which stays unblurred for the runs below.
        SingleChannelImage<T> expected(bounds);
        for (int y = bounds.y0; y < bounds.y1; ++y)
            for (int x = bounds.x0; x < bounds.x1; ++x)
                *expected.PixelAddress(x, y) = *source->PixelAddress(x, y);
        AbortTester const& never = NeverAborted();
        RecordingSink sink;
        GaussianBlurPlan plan;
        // Init fixes the area, edge rule and sigmas, and has to come before Apply. This one-thread
        // result is made once for each pair of sigmas and serves every thread count.
        plan.Init(s.area, 1, s.x, s.y);
        plan.Apply(expected, never, sink, 0.0, 1.0);
        for (int threads : {1, 2, 3, 8})
        {
            SCOPED_TRACE(testing::Message() << "sigma " << s.x << " / " << s.y << ", threads " << threads);
            PoolSize const pool(threads);
            SingleChannelImage<T> actual(bounds);
            actual.CopyFrom(*source, bounds);
            // A new plan for each thread count, so nothing carries over from an earlier run. It is
            // set up exactly like the first one and differs only in onAllCores.
            GaussianBlurPlan parallel;
            parallel.Init(s.area, 1, s.x, s.y);
            parallel.onAllCores = true;
            RecordingSink parallelSink;
            parallel.Apply(actual, never, parallelSink, 0.25, 0.75);
            // Compared for equality even for float: splitting the work must not change the order
            // of the sums, as a different order could round differently.
            ASSERT_EQ(AllSamples(actual), AllSamples(expected));
            ASSERT_FALSE(parallelSink.values.empty());
            EXPECT_DOUBLE_EQ(parallelSink.values.back(), 0.75);
            for (double value : parallelSink.values)
                ASSERT_TRUE(value >= 0.25 && value <= 0.75) << value;
        }
    }
}

TEST(GaussianBlurPlanOnAllCores, FloatAndIntegerPlanesMatchTheOneThreadPasses)
{
    // The float plane gets values up to 1000, far above 1, so a pass that clamped to a unit range
    // would not match the values it should keep.
    ExpectPlanOnAllCoresAsOnOneThread<float>(1000);
    ExpectPlanOnAllCoresAsOnOneThread<unsigned char>(255);
    ExpectPlanOnAllCoresAsOnOneThread<unsigned short>(32768);
}

} // namespace
