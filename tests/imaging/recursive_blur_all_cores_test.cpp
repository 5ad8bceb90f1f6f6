// The recursive Gaussian on all cores against the one-thread recursive Gaussian: the same bits for
// every thread count, sample type, size, sigma and edge rule, and the same abort behaviour.

#include "imaging/blur/RecursiveGaussian.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "imaging/core/JzResult.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/SimdLevel.h"
#include "tests/imaging/AllCoresTesting.h"
#include "tests/support/AbortTesters.h"
#include "tests/support/OperationImages.h"
#include "tests/support/ProgressSinks.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace
{

using allcores::FillNoise;
using allcores::PoolSize;
using testimg::AllSamples;
using testimg::MakeImage;
using testprogress::RecordingSink;

// The sizes are 5 x 4, 40 x 16, 200 x 131 and 300 x 200. The second starts at (-3, 7), so code
// that mixes up absolute and relative coordinates would show.
std::vector<IntRect> const kSizes = {IntRect(0, 0, 5, 4), IntRect(-3, 7, 37, 23), IntRect(0, 0, 200, 131),
                                     IntRect(0, 0, 300, 200)};
// 0.3 takes the direct path; from 0.5 on the recursive filter runs.
std::vector<double> const kSigmas = {0.3, 0.5, 1.0, 3.7, 20.0};

// Blurs two copies of the same noise, one with the one-thread function and one on all cores, and
// compares every sample. `make` builds an image for the given bounds, and `top` is the largest
// sample value the noise may take.
template <class Img, class Make> void ExpectSameAsOneThread(Make const& make, uint32_t top)
{
    for (int threads : {1, 2, 3, 8})
    {
        PoolSize const pool(threads);
        for (IntRect const& bounds : kSizes)
            for (double sigma : kSigmas)
                for (bool edgeFlag : {false, true})
                {
                    SCOPED_TRACE(testing::Message()
                                 << "threads " << threads << ", " << bounds.Width() << " x "
                                 << bounds.Height() << ", sigma " << sigma << ", edge " << edgeFlag);
                    auto expected = make(bounds);
                    // The seed depends only on the width, so a given size starts from the same
                    // noise for every thread count, sigma and edge rule.
                    FillNoise(*expected, top, 17u + static_cast<uint32_t>(bounds.Width()));
                    auto actual = make(bounds);
                    actual->CopyFrom(*expected, bounds);
                    // Both blurs work in place, so the unblurred samples must be saved before the
                    // first call.
                    auto const original = AllSamples(*expected);
                    AbortTester const& never = NeverAborted();
                    RecordingSink sink;
                    EXPECT_EQ(
                        RecursiveGaussianBlur(*expected, never, edgeFlag, NoProgress(), sigma, 0.0, 1.0).code,
                        JzResult::kSuccess);
                    EXPECT_EQ(
                        RecursiveGaussianBlurOnAllCores(*actual, never, edgeFlag, sink, sigma, 0.0, 1.0).code,
                        JzResult::kSuccess);
                    // Two images that were both left alone would also compare equal, so this guard
                    // demands a real change. Only the 5 x 4 image is exempt.
                    if (bounds.Width() >= 37)
                    {
                        ASSERT_NE(AllSamples(*expected), original) << "the case blurs nothing";
                        ASSERT_FALSE(sink.values.empty());
                        // The last report must reach the end of the requested range, here 1.0.
                        EXPECT_DOUBLE_EQ(sink.values.back(), 1.0);
                    }
                    EXPECT_EQ(AllSamples(*actual), AllSamples(*expected));
                }
    }
}

TEST(RecursiveGaussianBlurOnAllCores, EightBitImagesMatchTheOneThreadBlurForAnyThreadCount)
{
    for (bool alpha : {false, true})
        ExpectSameAsOneThread<Image<unsigned char>>(
            [alpha](IntRect const& bounds) { return MakeImage<unsigned char>(testimg::Rgb(alpha), bounds); },
            255);
}

TEST(RecursiveGaussianBlurOnAllCores, SixteenBitGreyMatchesTheOneThreadBlurForAnyThreadCount)
{
    // 32768, not 65535, is the full scale of the 16-bit samples.
    ExpectSameAsOneThread<SingleChannelImage<unsigned short>>(
        [](IntRect const& bounds) { return testimg::MakeMask<unsigned short>(bounds); }, 32768);
}

TEST(RecursiveGaussianBlurOnAllCores, EveryVectorWidthMatchesTheOneThreadBlur)
{
    // The tasks cut the lines into groups of their own; each vector width groups differently.
    PoolSize const pool(3);
    // Both functions run under the same ceiling, so this compares the two at each level, not one
    // level with another.
    for (int level = 0; level < SimdLevelsAvailable(); ++level)
    {
        ScopedSimdCeiling const ceiling{static_cast<SimdLevel>(level)};
        for (IntRect const& bounds : {IntRect(-3, 7, 37, 23), IntRect(0, 0, 300, 200)})
            for (bool edgeFlag : {false, true})
            {
                SCOPED_TRACE(testing::Message()
                             << SimdLevelName(static_cast<SimdLevel>(level)) << ", " << bounds.Width()
                             << " x " << bounds.Height() << ", edge " << edgeFlag);
                AbortTester const& never = NeverAborted();
                auto rgba = MakeImage<unsigned char>(testimg::Rgb(true), bounds);
                FillNoise(*rgba, 255, 3);
                auto rgbaAll = MakeImage<unsigned char>(testimg::Rgb(true), bounds);
                rgbaAll->CopyFrom(*rgba, bounds);
                RecursiveGaussianBlur(*rgba, never, edgeFlag, NoProgress(), 3.7, 0.0, 1.0);
                RecursiveGaussianBlurOnAllCores(*rgbaAll, never, edgeFlag, NoProgress(), 3.7, 0.0, 1.0);
                EXPECT_EQ(AllSamples(*rgbaAll), AllSamples(*rgba));

                // The 16-bit image gets its own comparison, with another sigma and seed.
                auto grey = testimg::MakeMask<unsigned short>(bounds);
                FillNoise(*grey, 32768, 5);
                auto greyAll = testimg::MakeMask<unsigned short>(bounds);
                greyAll->CopyFrom(*grey, bounds);
                RecursiveGaussianBlur(*grey, never, edgeFlag, NoProgress(), 1.0, 0.0, 1.0);
                RecursiveGaussianBlurOnAllCores(*greyAll, never, edgeFlag, NoProgress(), 1.0, 0.0, 1.0);
                EXPECT_EQ(AllSamples(*greyAll), AllSamples(*grey));
            }
    }
}

// The tester refuses from the start, so the call must throw and leave the image exactly as it was.
TEST(RecursiveGaussianBlurOnAllCores, AnAbortThrows)
{
    auto image = MakeImage<unsigned char>(testimg::Rgb(true), IntRect(0, 0, 64, 300));
    FillNoise(*image, 255, 4);
    auto const original = AllSamples(*image);
    testabort::AbortSwitch abort;
    abort.aborted = true;
    EXPECT_THROW(RecursiveGaussianBlurOnAllCores(*image, abort, true, NoProgress(), 2.0, 0.0, 1.0),
                 RenderAbortException);
    EXPECT_EQ(AllSamples(*image), original);
}

} // namespace
