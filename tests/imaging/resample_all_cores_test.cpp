// Resampling on all cores against the one-call resampling: the same bits for every filter code,
// mapping, sample type and thread count.

#include "imaging/core/Image.h"
#include "imaging/resample/ResampleImage.h"
#include "tests/imaging/AllCoresTesting.h"
#include "tests/support/OperationImages.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace
{

using allcores::FillNoise;
using allcores::PoolSize;
using testimg::AllSamples;
using testimg::MakeImage;

// For each thread count, case and filter code, runs both calls on one noise source and compares
// the full sample lists, so a difference in a single bit fails. The callers pass as top the upper
// end of the sample range, 255 or 32768.
template <class T> void ExpectSameAsOneCall(PixelOrganization const& organization, uint32_t top)
{
    struct Case
    {
        IntRect srcBounds, srcRect, dstRect;
        IntRect dstBounds; // empty: dstRect
    };
    IntRect const photo(0, 0, 240, 160);
    std::vector<Case> const cases = {
        {photo, photo, IntRect(0, 0, 60, 40), {}},                              // reduce 4
        {photo, photo, IntRect(0, 0, 480, 320), {}},                            // enlarge 2
        {photo, photo, IntRect(0, 0, 173, 611), {}},                            // odd factors, both ways
        {photo, IntRect(17, 9, 201, 150), IntRect(-30, 12, 400, 97), {}},       // part onto an offset rect
        {photo, photo, IntRect(0, 0, 480, 320), IntRect(100, 50, 300, 300)},    // a tile of the destination
        {photo, photo, photo, {}},                                              // equal sizes copy
        {IntRect(0, 0, 3, 70), IntRect(0, 0, 3, 70), IntRect(0, 0, 9, 35), {}}, // too narrow for the tent
    };
    for (int threads : {1, 2, 3, 8})
    {
        // Nothing refers to pool again, so whatever it sets up has to last for its scope. As an
        // unnamed temporary it would be gone before the first case ran.
        PoolSize const pool(threads);
        for (Case const& c : cases)
        {
            auto source = MakeImage<T>(organization, c.srcBounds);
            // The last argument changes with the destination width: 67 for the case 60 wide, 487
            // for both cases 480 wide.
            FillNoise(*source, top, 7u + static_cast<uint32_t>(c.dstRect.Width()));
            IntRect const dstBounds = c.dstBounds.IsEmpty() ? c.dstRect : c.dstBounds;
            // Counts through the codes, so it relies on them being consecutive. A code added after
            // kResampleNearestShift is not covered until this bound moves.
            for (ResampleFilter filter = kResampleNearest; filter <= kResampleNearestShift; ++filter)
            {
                SCOPED_TRACE(testing::Message() << "threads " << threads << ", filter " << filter << ", to "
                                                << c.dstRect.Width() << " x " << c.dstRect.Height());
                // Both destinations start from the same value, so a pixel written by just one of
                // the two calls shows up as a difference.
                auto expected = MakeImage<T>(organization, dstBounds, T(3));
                auto actual = MakeImage<T>(organization, dstBounds, T(3));
                ResampleImage(*expected, *source, c.srcRect, c.dstRect, filter);
                ResampleImageOnAllCores(*actual, *source, c.srcRect, c.dstRect, filter);
                EXPECT_EQ(AllSamples(*actual), AllSamples(*expected));
            }
        }
    }
}

TEST(ResampleImageOnAllCores, EightBitRgbaMatchesTheOneCallResampleForAnyThreadCount)
{
    ExpectSameAsOneCall<unsigned char>(testimg::Rgb(true), 255);
}

TEST(ResampleImageOnAllCores, SixteenBitRgbMatchesTheOneCallResampleForAnyThreadCount)
{
    ExpectSameAsOneCall<unsigned short>(testimg::Rgb(false), 32768);
}

TEST(ResampleImageOnAllCores, AnUnknownCodeLeavesTheDestinationAsItWas)
{
    // 40 x 30 onto 20 x 64 differs in both directions, which keeps the equal-size copy out of
    // play. That copy happens whatever the code is.
    auto source = MakeImage<unsigned char>(testimg::Rgb(true), IntRect(0, 0, 40, 30));
    FillNoise(*source, 255, 3);
    auto dst = MakeImage<unsigned char>(testimg::Rgb(true), IntRect(0, 0, 20, 64), 9);
    auto const before = AllSamples(*dst);
    ResampleImageOnAllCores(*dst, *source, source->bounds(), dst->bounds(), 99);
    EXPECT_EQ(AllSamples(*dst), before);
}

} // namespace
