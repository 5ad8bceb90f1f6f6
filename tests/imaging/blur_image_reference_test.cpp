// The whole-image blur, on one thread and on all cores, against the one-channel-at-a-time blur it
// replaced: the same bits for every sample type, channel layout, size, sigma, edge rule, area and
// thread count.

#include "imaging/blur/GaussianBlurImage.h"
#include "imaging/blur/GaussianBlurPlan.h"
#include "imaging/blur/detail/GaussianBlurImageReference.h"
#include "imaging/blur/detail/GaussianBlurLines.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "imaging/core/SimdLevel.h"
#include "tests/imaging/AllCoresTesting.h"
#include "tests/support/AbortTesters.h"
#include "tests/support/OperationImages.h"
#include "tests/support/ProgressSinks.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace
{

using allcores::FillNoise;
using allcores::PoolSize;
using testimg::AllSamples;
using testimg::MakeImage;
using testprogress::RecordingSink;

struct Case
{
    IntRect bounds;
    IntRect area; // empty: the whole image
    float sigmaX, sigmaY;
    int edgeMode;
};

// Undecimated sigmas (below about 2.73) take the sweep of all channels at once; the rest take the
// decimating passes over all channels at once, on all cores split over the pool's threads.
std::vector<Case> const kCases = {
    {IntRect(0, 0, 61, 43), {}, 1.0f, 1.0f, 1},
    {IntRect(0, 0, 61, 43), {}, 1.0f, 1.0f, 0},
    {IntRect(-7, 5, 90, 71), {}, 0.3f, 2.7f, 1},
    {IntRect(0, 0, 40, 120), {}, 2.7f, 0.6f, 0},
    {IntRect(0, 0, 33, 29), {}, 0.0f, 1.7f, 1},
    {IntRect(0, 0, 33, 29), {}, 1.7f, 0.005f, 0},
    // Fewer rows or columns than the kernel reaches.
    {IntRect(0, 0, 50, 3), {}, 2.0f, 2.0f, 1},
    {IntRect(0, 0, 1, 40), {}, 2.0f, 2.0f, 0},
    {IntRect(0, 0, 1, 1), {}, 1.0f, 1.0f, 1},
    // Without decimation the area does not limit the blur.
    {IntRect(0, 0, 70, 50), IntRect(10, 10, 20, 20), 1.2f, 1.2f, 1},
    {IntRect(0, 0, 150, 97), {}, 5.0f, 5.0f, 1},
    {IntRect(0, 0, 200, 160), IntRect(30, 20, 150, 90), 20.0f, 3.0f, 0},
    // One axis decimated: the other one's full extent is written.
    {IntRect(0, 0, 120, 90), IntRect(20, 30, 70, 60), 0.5f, 9.0f, 1},
    {IntRect(3, -4, 120, 90), IntRect(20, 30, 70, 60), 9.0f, 0.0f, 0},
    // Negative x, where pixel coordinates times the channel count must stay exact.
    {IntRect(-37, -5, 90, 70), IntRect(-30, 0, 40, 50), 6.0f, 4.0f, 1},
    {IntRect(-64, 0, 3, 40), {}, 3.5f, 0.0f, 0},
    // Wide enough that the undecimated sweep works in several column chunks, whose borders the
    // horizontal filter reaches across (at both edge rules, with the widest undecimated kernel).
    {IntRect(-5, 0, 1900, 23), {}, 1.0f, 1.3f, 0},
    {IntRect(0, 2, 2501, 19), {}, 2.7f, 2.6f, 1},
    // Column chunks and, on all cores, several bands, which read their neighbours' edge rows.
    {IntRect(3, -1, 2100, 100), {}, 1.0f, 1.0f, 0},
};

template <class T>
void ExpectSameAsReference(PixelOrganization const& organization, uint32_t top, bool asView)
{
    for (int threads : {1, 2, 3, 8})
    {
        PoolSize const pool(threads);
        for (Case const& c : kCases)
        {
            SCOPED_TRACE(testing::Message()
                         << "threads " << threads << ", " << c.bounds.Width() << " x " << c.bounds.Height()
                         << ", sigma " << c.sigmaX << " / " << c.sigmaY << ", edge mode " << c.edgeMode);
            IntRect const area = c.area.IsEmpty() ? c.bounds : c.area;
            auto expected = MakeImage<T>(organization, c.bounds);
            FillNoise(*expected, top, 17u + static_cast<uint32_t>(c.bounds.Width() * 3 + c.bounds.Height()));
            auto const original = AllSamples(*expected);

            // A view into a wider image has rows longer than its pixels: the blur must keep to them.
            auto frame = MakeImage<T>(organization, c.bounds.Expanded(asView ? 3 : 0), T(77));
            frame->CopyFrom(*expected, c.bounds);
            auto const frameBefore = AllSamples(*frame);
            std::unique_ptr<Image<T>> view = asView ? std::make_unique<Image<T>>(*frame, c.bounds) : nullptr;
            Image<T>& oneThread = asView ? *view : *frame;
            auto allCores = MakeImage<T>(organization, c.bounds);
            allCores->CopyFrom(*expected, c.bounds);

            AbortTester const& never = NeverAborted();
            RecordingSink referenceSink, oneSink, allSink;
            gaussian_reference::GaussianBlurImageOneChannelAtATime(
                *expected, area, c.edgeMode, never, referenceSink, c.sigmaX, c.sigmaY, 0.0, 1.0);
            GaussianBlurImage(oneThread, area, c.edgeMode, never, oneSink, c.sigmaX, c.sigmaY, 0.0, 1.0);
            GaussianBlurImageOnAllCores(*allCores, area, c.edgeMode, never, allSink, c.sigmaX, c.sigmaY, 0.0,
                                        1.0);
            if (c.bounds.Width() > 1 && c.bounds.Height() > 1)
            {
                ASSERT_NE(AllSamples(*expected), original) << "the case blurs nothing";
            }
            ASSERT_EQ(AllSamples(oneThread), AllSamples(*expected));
            ASSERT_EQ(AllSamples(*allCores), AllSamples(*expected));
            if (asView)
            {
                // Only the view's pixels changed.
                auto const frameAfter = AllSamples(*frame);
                IntRect const fb = frame->bounds();
                size_t const channels = static_cast<size_t>(organization.totalChannels);
                for (int y = fb.y0; y < fb.y1; ++y)
                    for (int x = fb.x0; x < fb.x1; ++x)
                        if (!c.bounds.Contains(x, y))
                        {
                            size_t const at = (size_t(y - fb.y0) * fb.Width() + size_t(x - fb.x0)) * channels;
                            for (size_t k = 0; k < channels; ++k)
                                ASSERT_EQ(frameAfter[at + k], frameBefore[at + k]);
                        }
            }
            // Progress runs once through the range: the passes take all channels together.
            for (RecordingSink const* sink : {&oneSink, &allSink})
            {
                ASSERT_FALSE(sink->values.empty());
                EXPECT_DOUBLE_EQ(sink->values.back(), 1.0);
                double last = 0.0;
                for (double v : sink->values)
                {
                    ASSERT_TRUE(v >= last && v <= 1.0) << v << " after " << last;
                    last = v;
                }
            }
        }
    }
}

TEST(GaussianBlurImageAgainstReference, EightBitLayoutsMatchToTheBit)
{
    ExpectSameAsReference<unsigned char>(testimg::Rgb(true, true), 255, false);
    ExpectSameAsReference<unsigned char>(testimg::Rgb(true, false), 255, true);
    ExpectSameAsReference<unsigned char>(testimg::Gray(), 255, false);
    ExpectSameAsReference<unsigned char>(testimg::Gray(true), 255, true);
}

TEST(GaussianBlurImageAgainstReference, SixteenBitLayoutsMatchToTheBit)
{
    ExpectSameAsReference<unsigned short>(testimg::Rgb(false), 32768, true);
    ExpectSameAsReference<unsigned short>(testimg::Rgb(true, false), 32768, false);
    // Samples up to the type's top, where a rounded blur may leave the range: the low bits are
    // kept exactly as the reference keeps them.
    ExpectSameAsReference<unsigned short>(testimg::Gray(true, true), 65535, false);
}

// The undecimated sweep has a loop of its own for every kernel it can meet (radius 1 to 9); each is
// held to the reference at every vector level, over one pixel, a single row or column, rows
// narrower than one vector, odd widths, and both edge rules. The two axes get kernels of
// different sizes.
TEST(GaussianBlurImageAgainstReference, EveryUndecimatedKernelMatchesAtEveryLevel)
{
    struct Sigmas
    {
        float x, y;
    };
    // ceil(3 sigma) runs through every radius from 1 to 9 on each axis.
    std::vector<Sigmas> const sigmas = {{0.3f, 0.5f}, {0.5f, 0.3f}, {0.9f, 1.6f}, {1.0f, 1.0f}, {1.2f, 2.2f},
                                        {1.6f, 0.9f}, {1.9f, 2.7f}, {2.2f, 1.2f}, {2.5f, 1.9f}, {2.7f, 2.5f}};
    std::vector<IntRect> const sizes = {IntRect(0, 0, 1, 1), IntRect(0, 0, 1, 23),    IntRect(-2, 0, 19, 1),
                                        IntRect(0, 3, 2, 9), IntRect(-3, -1, 34, 17), IntRect(0, 0, 131, 12)};
    struct Layout
    {
        char const* name;
        PixelOrganization organization;
        bool sixteen;
    };
    std::vector<Layout> const layouts = {{"8-bit RGBA", testimg::Rgb(true), false},
                                         {"8-bit grey", testimg::Gray(), false},
                                         {"16-bit RGB", testimg::Rgb(false), true}};
    AbortTester const& never = NeverAborted();
    auto const check = [&](auto sample, Layout const& layout, uint32_t top)
    {
        using T = decltype(sample);
        for (int level = 0; level < SimdLevelsAvailable(); ++level)
        {
            ScopedSimdCeiling const ceiling(static_cast<SimdLevel>(level));
            for (Sigmas const& s : sigmas)
                for (IntRect const& r : sizes)
                    for (int edgeMode : {0, 1})
                    {
                        SCOPED_TRACE(testing::Message()
                                     << layout.name << ", " << SimdLevelName(static_cast<SimdLevel>(level))
                                     << ", sigma " << s.x << " / " << s.y << ", " << r.Width() << " x "
                                     << r.Height() << ", edge mode " << edgeMode);
                        auto expected = MakeImage<T>(layout.organization, r);
                        FillNoise(*expected, top, 5u + static_cast<uint32_t>(r.Width() * 7 + r.Height()));
                        auto actual = MakeImage<T>(layout.organization, r);
                        actual->CopyFrom(*expected, r);
                        RecordingSink sink;
                        gaussian_reference::GaussianBlurImageOneChannelAtATime(*expected, r, edgeMode, never,
                                                                               sink, s.x, s.y, 0.0, 1.0);
                        GaussianBlurImage(*actual, r, edgeMode, never, sink, s.x, s.y, 0.0, 1.0);
                        ASSERT_EQ(AllSamples(*actual), AllSamples(*expected));
                    }
        }
    };
    for (Layout const& layout : layouts)
    {
        if (layout.sixteen)
            check(static_cast<unsigned short>(0), layout, 32768);
        else
            check(static_cast<unsigned char>(0), layout, 255);
    }
}

TEST(GaussianBlurImageAgainstReference, LargePictureMatchesOnEveryThreadCount)
{
    // Tall enough for many bands per thread and halos that reach across several bands; wide enough
    // that the decimating passes' column strips (64 coarse columns each) split over the threads,
    // with one axis decimated, both, and an area that limits the decimated blur.
    IntRect const bounds(0, 0, 517, 389);
    struct Sigmas
    {
        float x, y;
        IntRect area;
    };
    for (Sigmas const& s :
         {Sigmas{2.6f, 2.2f, bounds}, Sigmas{5.0f, 5.0f, bounds}, Sigmas{3.0f, 11.0f, bounds},
          Sigmas{0.7f, 6.0f, bounds}, Sigmas{9.0f, 1.5f, IntRect(40, 30, 480, 350)}})
    {
        SCOPED_TRACE(testing::Message() << "sigma " << s.x << " / " << s.y);
        auto source = MakeImage<unsigned char>(testimg::Rgb(true), bounds);
        FillNoise(*source, 255, 4242);
        auto expected = MakeImage<unsigned char>(testimg::Rgb(true), bounds);
        expected->CopyFrom(*source, bounds);
        AbortTester const& never = NeverAborted();
        RecordingSink sink;
        gaussian_reference::GaussianBlurImageOneChannelAtATime(*expected, s.area, 1, never, sink, s.x, s.y,
                                                               0.0, 1.0);
        auto const want = AllSamples(*expected);
        ASSERT_NE(want, AllSamples(*source));
        for (int threads : {1, 2, 3, 8, 64})
        {
            SCOPED_TRACE(threads);
            PoolSize const pool(threads);
            auto image = MakeImage<unsigned char>(testimg::Rgb(true), bounds);
            image->CopyFrom(*source, bounds);
            GaussianBlurImageOnAllCores(*image, s.area, 1, never, sink, s.x, s.y, 0.0, 1.0);
            ASSERT_EQ(AllSamples(*image), want);
        }
    }
}

TEST(GaussianBlurImageAgainstReference, AnUndecimatedBlurAbortedBeforehandChangesNothing)
{
    auto image = MakeImage<unsigned char>(testimg::Rgb(true), IntRect(0, 0, 40, 30));
    FillNoise(*image, 255, 3);
    auto const original = AllSamples(*image);
    testabort::AlwaysAborted abort;
    RecordingSink sink;
    for (int threads : {1, 8})
    {
        PoolSize const pool(threads);
        EXPECT_THROW(GaussianBlurImage(*image, image->bounds(), 1, abort, sink, 1.5f, 1.5f, 0, 1),
                     RenderAbortException);
        EXPECT_THROW(GaussianBlurImageOnAllCores(*image, image->bounds(), 1, abort, sink, 1.5f, 1.5f, 0, 1),
                     RenderAbortException);
    }
    EXPECT_EQ(AllSamples(*image), original);
}

TEST(GaussianBlurImageAgainstReference, ADecimatedBlurAbortedAtAnyQueryChangesNothing)
{
    // Both axes decimated, only the vertical one, only the horizontal one.
    struct Sigmas
    {
        float x, y;
    };
    for (Sigmas const s : {Sigmas{6.0f, 6.0f}, Sigmas{0.5f, 9.0f}, Sigmas{9.0f, 0.0f}})
        for (int threads : {1, 8})
        {
            SCOPED_TRACE(testing::Message() << "sigma " << s.x << " / " << s.y << ", threads " << threads);
            PoolSize const pool(threads);
            auto image = MakeImage<unsigned short>(testimg::Rgb(true), IntRect(0, 0, 150, 70));
            FillNoise(*image, 32768, 5);
            auto const original = AllSamples(*image);
            RecordingSink sink;
            testabort::CountingTester counting;
            auto blurred = MakeImage<unsigned short>(testimg::Rgb(true), image->bounds());
            blurred->CopyFrom(*image, image->bounds());
            GaussianBlurImageOnAllCores(*blurred, image->bounds(), 1, counting, sink, s.x, s.y, 0, 1);
            ASSERT_NE(AllSamples(*blurred), original);
            ASSERT_GT(counting.calls, 1);
            for (int call = 1; call <= counting.calls; ++call)
            {
                SCOPED_TRACE(call);
                testabort::AbortAtCall abort(call);
                EXPECT_THROW(
                    GaussianBlurImageOnAllCores(*image, image->bounds(), 1, abort, sink, s.x, s.y, 0, 1),
                    RenderAbortException);
                ASSERT_EQ(AllSamples(*image), original);
            }
        }
}

template <class S> void ExpectRoundingAsTheScalarFloor()
{
    // Ties, values just either side of them, negatives (whose floor differs from truncation),
    // values past the sample range (whose low bits are kept) and a dense sweep.
    std::vector<float> values = {0.0f,        0.5f,       0.49999997f, 0.50000006f, -0.5f,      -0.50000006f,
                                 -0.4f,       -1.5f,      -2.7f,       254.5f,      255.49998f, 255.5f,
                                 255.7f,      256.2f,     32767.5f,    32768.4f,    65534.5f,   65535.5f,
                                 65536.7f,    1.0e6f,     -1.0e6f,     1.5e9f,      -1.5e9f,    8388607.5f,
                                 16777215.0f, 16777217.0f};
    for (float v = -300.0f; v < 70000.0f; v += 0.371f)
        values.push_back(v);
    for (float v = -3.0f; v < 3.0f; v = std::nextafter(v, 4.0f) + 0.0001f)
        values.push_back(v);
    // Every start and length, so that the blocked and the scalar ends both meet every value.
    for (size_t start = 0; start < 17; ++start)
    {
        size_t const count = values.size() - start;
        std::vector<S> got(count);
        gaussian_lines::RoundHalfUpToSamples(got.data(), values.data() + start, static_cast<int64_t>(count));
        // Into one sample of three-sample pixels, the others untouched.
        std::vector<S> interleaved(3 * count, S(7));
        gaussian_lines::RoundHalfUpToSamples(interleaved.data() + 1, 3, values.data() + start,
                                             static_cast<int64_t>(count));
        for (size_t i = 0; i < count; ++i)
        {
            S const want = static_cast<S>(gaussian_lines::FloorToInt(values[start + i] + 0.5f));
            ASSERT_EQ(got[i], want) << values[start + i] << " at " << i << " from " << start;
            ASSERT_EQ(interleaved[3 * i + 1], want) << values[start + i] << " at " << i << " from " << start;
            ASSERT_EQ(interleaved[3 * i], S(7));
            ASSERT_EQ(interleaved[3 * i + 2], S(7));
        }
    }
}

TEST(GaussianBlurImageAgainstReference, BlockRoundingIsTheScalarFloorOfHalfUp)
{
    ExpectRoundingAsTheScalarFloor<unsigned char>();
    ExpectRoundingAsTheScalarFloor<unsigned short>();
}

TEST(GaussianBlurImageAgainstReference, ChannelPassesRefuseAChannelThePixelsDoNotHave)
{
    auto image = MakeImage<unsigned char>(testimg::Rgb(true), IntRect(0, 0, 30, 20));
    FillNoise(*image, 255, 11);
    auto const original = AllSamples(*image);
    AbortTester const& never = NeverAborted();
    RecordingSink sink;
    for (float sigma : {1.0f, 6.0f})
    {
        GaussianBlurPlan plan;
        plan.Init(image->bounds(), 1, sigma, sigma);
        for (int channel : {-1, 4})
        {
            EXPECT_THROW(plan.ApplyToChannel(*image, channel, never, sink, 0.0, 1.0), std::invalid_argument);
            EXPECT_THROW(plan.ReduceChannel(*image, channel, never, sink), std::invalid_argument);
        }
    }
    // Without decimation there are no coarse images for the all-channel passes to make.
    GaussianBlurPlan undecimated;
    undecimated.Init(image->bounds(), 1, 1.0f, 1.0f);
    EXPECT_FALSE(undecimated.TakesAllChannels(*image));
    EXPECT_THROW(undecimated.ReduceAllChannels(*image, never, sink), std::invalid_argument);
    SingleChannelImage<float> reduced(image->bounds());
    EXPECT_THROW(undecimated.ExpandToAllChannels(reduced, *image, never, sink), std::invalid_argument);
    EXPECT_EQ(AllSamples(*image), original);
    EXPECT_TRUE(sink.values.empty());
}

// The wide paths (AVX2, AVX-512) against the baseline, at every level this processor has: the filter
// loops over every count (whole blocks of eight vectors, single vectors, four lanes and the scalar
// end), odd tap counts and unaligned starts; the conversions over every start and length.
TEST(GaussianBlurWidePaths, FilterLoopsGiveTheBaselinesBits)
{
    std::mt19937 random(99);
    std::uniform_real_distribution<float> value(-300.0f, 70000.0f);
    std::vector<float> line(2000);
    for (float& v : line)
        v = value(random);
    std::vector<float> taps(19);
    for (float& t : taps)
        t = value(random) / 70000.0f;
    // MultiDot at the baseline against `dot` at the levels from firstLevel on, tap l reading from an
    // odd offset, as the interleaved rows of an image of three channels do.
    auto const expectBaselineBits = [](float const* data, float const* tapData, int tapCount, int64_t count,
                                       int firstLevel, auto const& dot)
    {
        std::vector<float const*> sources(static_cast<size_t>(tapCount));
        for (int l = 0; l < tapCount; ++l)
            sources[size_t(l)] = data + 1 + 3 * l;
        std::vector<float> want(static_cast<size_t>(count) + 1, -1.0f);
        gaussian_lines::MultiDot(want.data(), sources.data(), tapData, tapCount, count, SimdLevel::Baseline);
        for (int level = firstLevel; level < SimdLevelsAvailable(); ++level)
        {
            std::vector<float> got(want.size(), -1.0f);
            dot(got.data(), sources.data(), tapData, tapCount, count, static_cast<SimdLevel>(level));
            ASSERT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0)
                << SimdLevelName(static_cast<SimdLevel>(level));
        }
    };
    auto const multiDot = [](auto... a) { gaussian_lines::MultiDot(a...); };
    for (int tapCount : {1, 7, 13, 19})
        for (int64_t count = 0; count <= 300; ++count)
        {
            SCOPED_TRACE(testing::Message() << tapCount << " taps, " << count << " outputs");
            expectBaselineBits(line.data(), taps.data(), tapCount, count, 1, multiDot);
        }
    // The loops for sources and taps that are never negative, at every level including the
    // baseline: every tap count with a loop of its own, and counts beyond them, which take the
    // general loop.
    std::uniform_real_distribution<float> sample(0.0f, 70000.0f);
    std::vector<float> samples(line.size());
    for (float& v : samples)
        v = std::floor(sample(random));
    samples[5] = 0.0f;
    std::vector<float> positiveTaps(23);
    for (float& t : positiveTaps)
        t = sample(random) / 70000.0f;
    auto const nonNegative = [](auto... a) { gaussian_lines::MultiDotNonNegative(a...); };
    for (int tapCount = 1; tapCount <= 23; ++tapCount)
        for (int64_t count : {0, 1, 3, 15, 16, 17, 63, 127, 128, 129, 200, 300})
        {
            SCOPED_TRACE(testing::Message() << tapCount << " non-negative taps, " << count << " outputs");
            expectBaselineBits(samples.data(), positiveTaps.data(), tapCount, count, 0, nonNegative);
        }
    // A strip's rows lie an odd number of floats apart.
    for (int tapCount : {1, 7, 16})
        for (ptrdiff_t rowStride : {ptrdiff_t(gaussian_lines::kStripWidth), ptrdiff_t(67)})
        {
            std::vector<float> want(gaussian_lines::kStripWidth);
            gaussian_lines::StripDot(want.data(), line.data() + 3, rowStride, taps.data(), tapCount,
                                     SimdLevel::Baseline);
            for (int level = 1; level < SimdLevelsAvailable(); ++level)
            {
                std::vector<float> got(want.size());
                gaussian_lines::StripDot(got.data(), line.data() + 3, rowStride, taps.data(), tapCount,
                                         static_cast<SimdLevel>(level));
                ASSERT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0)
                    << tapCount << " taps, stride " << rowStride;
            }
        }
}

// The vertical filter's rows straight into samples against the float rows rounded separately, at
// every level: every tap count it has a loop for, one row and two at once, every kind of end
// (whole blocks, single vectors, the scalar end), rows that start anywhere, and taps whose sum
// carries the results past the sample range, whose low bits are kept.
template <class S> void ExpectVerticalRowsAsFilterThenRounding(float top)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(0.0f, top);
    std::vector<float> samples(23 * 331);
    for (float& v : samples)
        v = std::floor(sample(random));
    samples[3] = 0.0f;
    samples[400] = top;
    for (float weight : {1.0f, 1.4f})
        for (int tapCount = 1; tapCount <= 21; ++tapCount)
        {
            std::vector<float> taps(static_cast<size_t>(tapCount));
            float sum = 0.0f;
            for (int l = 0; l < tapCount; ++l)
            {
                taps[size_t(l)] = std::exp(-0.1f * float((l - tapCount / 2) * (l - tapCount / 2)));
                sum += taps[size_t(l)];
            }
            for (float& t : taps)
                t *= weight / sum;
            for (int64_t count : {0, 1, 15, 16, 17, 63, 64, 65, 127, 200, 300})
                for (int rowCount = 1; rowCount <= gaussian_lines::kVerticalRows; ++rowCount)
                {
                    SCOPED_TRACE(testing::Message() << tapCount << " taps of sum " << weight << ", " << count
                                                    << " samples, " << rowCount << " rows");
                    std::vector<float const*> rows;
                    for (int r = 0; r < tapCount + rowCount - 1; ++r)
                        rows.push_back(samples.data() + 331 * r + r % 5);
                    std::vector<std::vector<S>> want(size_t(rowCount),
                                                     std::vector<S>(size_t(count) + 1, S(9)));
                    std::vector<float> sums(static_cast<size_t>(count));
                    for (int r = 0; r < rowCount; ++r)
                    {
                        gaussian_lines::MultiDotNonNegative(sums.data(), rows.data() + r, taps.data(),
                                                            tapCount, count, SimdLevel::Baseline);
                        gaussian_lines::RoundHalfUpToSamples(want[size_t(r)].data(), sums.data(), count,
                                                             SimdLevel::Baseline);
                    }
                    for (int level = 0; level < SimdLevelsAvailable(); ++level)
                    {
                        std::vector<std::vector<S>> got(size_t(rowCount),
                                                        std::vector<S>(size_t(count) + 1, S(9)));
                        S* out[gaussian_lines::kVerticalRows];
                        // Rows fetched on the way, from a row of samples and from none.
                        S const* ahead[gaussian_lines::kVerticalRows];
                        for (int r = 0; r < rowCount; ++r)
                        {
                            out[r] = got[size_t(r)].data();
                            ahead[r] = r == 0 ? want[0].data() : nullptr;
                        }
                        bool const done = gaussian_lines::VerticalDotToSamples(
                            out, rowCount, rows.data(), taps.data(), tapCount, count, ahead,
                            static_cast<SimdLevel>(level));
                        // The undecimated kernels all have an odd tap count; any other is refused untouched.
                        ASSERT_EQ(done, tapCount % 2 == 1 && tapCount <= 19)
                            << SimdLevelName(static_cast<SimdLevel>(level));
                        if (!done)
                        {
                            for (std::vector<S> const& row : got)
                                ASSERT_EQ(row, std::vector<S>(size_t(count) + 1, S(9)));
                            continue;
                        }
                        ASSERT_EQ(got, want) << SimdLevelName(static_cast<SimdLevel>(level));
                    }
                }
        }
}

TEST(GaussianBlurWidePaths, VerticalRowsGiveTheSamplesOfTheFilterThenTheRounding)
{
    ExpectVerticalRowsAsFilterThenRounding<unsigned char>(255.0f);
    ExpectVerticalRowsAsFilterThenRounding<unsigned short>(65535.0f);
}

template <class S> void ExpectConversionsAsBaseline()
{
    std::vector<float> values;
    for (float v = -300.0f; v < 70000.0f; v += 3.71f)
        values.push_back(v);
    for (float v : {0.5f, -0.5f, 255.5f, 65535.5f, -0.50000006f, 1.0e6f, -1.5e9f})
        values.push_back(v);
    std::vector<S> samples(values.size());
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<S>(i * 2654435761u >> 7);
    for (size_t start = 0; start < 17; ++start)
        for (size_t count :
             {size_t(0), size_t(15), size_t(16), size_t(17), size_t(33), values.size() - start})
        {
            SCOPED_TRACE(testing::Message() << "from " << start << ", " << count << " samples");
            std::vector<S> rounded(count + 1, S(7));
            std::vector<float> floats(count + 1, -1.0f);
            gaussian_lines::RoundHalfUpToSamples(rounded.data(), values.data() + start, int64_t(count),
                                                 SimdLevel::Baseline);
            gaussian_lines::SamplesToFloats(floats.data(), samples.data() + start, int64_t(count),
                                            SimdLevel::Baseline);
            for (int level = 1; level < SimdLevelsAvailable(); ++level)
            {
                std::vector<S> gotRounded(count + 1, S(7));
                std::vector<float> gotFloats(count + 1, -1.0f);
                gaussian_lines::RoundHalfUpToSamples(gotRounded.data(), values.data() + start, int64_t(count),
                                                     static_cast<SimdLevel>(level));
                gaussian_lines::SamplesToFloats(gotFloats.data(), samples.data() + start, int64_t(count),
                                                static_cast<SimdLevel>(level));
                ASSERT_EQ(gotRounded, rounded);
                ASSERT_EQ(std::memcmp(gotFloats.data(), floats.data(), floats.size() * sizeof(float)), 0);
            }
        }
}

TEST(GaussianBlurWidePaths, ConversionsGiveTheBaselinesBits)
{
    ExpectConversionsAsBaseline<unsigned char>();
    ExpectConversionsAsBaseline<unsigned short>();
}

template <class T>
std::vector<T> BlurredAtLevel(SimdLevel level, Image<T> const& source, bool view, Case const& c,
                              bool allCores)
{
    ScopedSimdCeiling const ceiling(level);
    auto frame = MakeImage<T>(source.organization, c.bounds.Expanded(view ? 5 : 0), T(3));
    frame->CopyFrom(source, c.bounds);
    Image<T> image(*frame, c.bounds);
    IntRect const area = c.area.IsEmpty() ? c.bounds : c.area;
    AbortTester const& never = NeverAborted();
    RecordingSink sink;
    if (allCores)
        GaussianBlurImageOnAllCores(image, area, c.edgeMode, never, sink, c.sigmaX, c.sigmaY, 0.0, 1.0);
    else
        GaussianBlurImage(image, area, c.edgeMode, never, sink, c.sigmaX, c.sigmaY, 0.0, 1.0);
    return AllSamples(*frame);
}

template <class T> void ExpectBlursAsBaseline(PixelOrganization const& organization, uint32_t top)
{
    // Widths that are no multiple of any vector, views whose rows are longer than their pixels,
    // every pass (undecimated in chunks, one axis decimated, both), both edge rules.
    std::vector<Case> const cases = {
        {IntRect(0, 0, 61, 43), {}, 1.0f, 1.0f, 1},
        {IntRect(-3, 0, 1901, 21), {}, 1.0f, 2.5f, 0},
        {IntRect(0, 0, 517, 89), {}, 5.0f, 5.0f, 1},
        {IntRect(0, 0, 303, 77), IntRect(20, 10, 290, 70), 9.0f, 0.5f, 0},
        {IntRect(5, 0, 131, 150), {}, 0.7f, 9.0f, 1},
        {IntRect(0, 0, 211, 131), IntRect(30, 20, 150, 90), 20.0f, 3.0f, 0},
    };
    for (Case const& c : cases)
    {
        auto source = MakeImage<T>(organization, c.bounds);
        FillNoise(*source, top, 31u + static_cast<uint32_t>(c.bounds.Width()));
        for (bool view : {false, true})
            for (bool allCores : {false, true})
            {
                SCOPED_TRACE(testing::Message() << c.bounds.Width() << " x " << c.bounds.Height()
                                                << ", sigma " << c.sigmaX << " / " << c.sigmaY
                                                << (view ? ", view" : "") << (allCores ? ", all cores" : ""));
                PoolSize const pool(allCores ? 3 : 1);
                std::vector<T> const want = BlurredAtLevel(SimdLevel::Baseline, *source, view, c, allCores);
                for (int level = 1; level < SimdLevelsAvailable(); ++level)
                    ASSERT_EQ(BlurredAtLevel(static_cast<SimdLevel>(level), *source, view, c, allCores), want)
                        << SimdLevelName(static_cast<SimdLevel>(level));
            }
    }
}

TEST(GaussianBlurWidePaths, BlurredImagesGiveTheBaselinesBits)
{
    ExpectBlursAsBaseline<unsigned char>(testimg::Rgb(true), 255);
    ExpectBlursAsBaseline<unsigned char>(testimg::Gray(), 255);
    ExpectBlursAsBaseline<unsigned short>(testimg::Rgb(false), 32768);
}

TEST(GaussianBlurWidePaths, FloatPlanesGiveTheBaselinesBits)
{
    // The plan's own passes over a float plane (the media's blur plans), decimated and not.
    IntRect const bounds(-2, 0, 389, 97);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (float sigma : {1.5f, 4.0f, 11.0f})
    {
        SCOPED_TRACE(sigma);
        std::vector<float> want;
        for (int level = 0; level < SimdLevelsAvailable(); ++level)
        {
            ScopedSimdCeiling const ceiling(static_cast<SimdLevel>(level));
            SingleChannelImage<float> plane(bounds);
            random.seed(5);
            for (int y = bounds.y0; y < bounds.y1; ++y)
                for (int x = bounds.x0; x < bounds.x1; ++x)
                    *plane.PixelAddress(x, y) = value(random);
            GaussianBlurPlan plan;
            plan.Init(bounds, 1, sigma, sigma * 0.7f);
            AbortTester const& never = NeverAborted();
            RecordingSink sink;
            plan.Apply(plane, never, sink, 0.0, 1.0);
            std::vector<float> got;
            for (int y = bounds.y0; y < bounds.y1; ++y)
                got.insert(got.end(), plane.PixelAddress(bounds.x0, y),
                           plane.PixelAddress(bounds.x0, y) + bounds.Width());
            if (level == 0)
                want = got;
            else
                ASSERT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0)
                    << SimdLevelName(static_cast<SimdLevel>(level));
        }
    }
}

} // namespace
