/*
 * Checks the adjustment of warmth, saturation, contrast and brightness, the curves behind it and
 * the variant for single-channel images. An adjuster is built on an image and changes it in place,
 * so tests keep a copy or build a second image when they need the old samples. Expected values
 * come from hand-worked numbers, from the curve functions themselves, or from the same pixel
 * adjusted alone. That last comparison guards the shortcuts for repeated colours, and a similar
 * one holds the run on all cores to the samples and progress of a single walk.
 */
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "media/toolkit/finishing/ColorAndTone.h"
#include "render/parameters/ParameterIds.h"
#include "tests/imaging/AllCoresTesting.h"
#include "tests/support/AbortTesters.h"
#include "tests/support/OperationImages.h"
#include "tests/support/ProgressSinks.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace
{

using testimg::Get;
using testimg::MakeImage;
using testimg::Rgb;
using testimg::Set;

using testabort::AlwaysAborted;
using testabort::CountingTester;

// Pi to nine decimals, used to work out the expected contrast values.
constexpr double kP = 3.141592654;

TEST(ColorTone, ReferenceColoursAndTintFactors)
{
    auto image = MakeImage<unsigned char>(Rgb(), IntRect(0, 0, 1, 1));
    ColorToneAdjuster<unsigned char> adjuster(image.get());
    Pixel<double> const& cool = adjuster.CoolReference();
    Pixel<double> const& warm = adjuster.WarmReference();
    EXPECT_NEAR(cool.samples[0], 0.75, 1e-4);
    EXPECT_NEAR(cool.samples[1], 0.9535, 1e-4);
    EXPECT_NEAR(cool.samples[2], 1.0, 1e-4);
    EXPECT_NEAR(warm.samples[0], 1.0, 1e-4);
    EXPECT_NEAR(warm.samples[1], 0.8955, 1e-4);
    EXPECT_NEAR(warm.samples[2], 0.75, 1e-4);

    // At full warmth red is raised and blue lowered, and at -1 these two factors change places.
    // Green moves less and in the direction of blue. Warmth 0 must give 1 for all three, so that
    // it tints nothing.
    struct Row
    {
        char const* name;
        double warmth;
        float r, g, b;
    } const rows[] = {
        {"warm", 1.0, 1.26667f, 0.95990f, 0.84000f},
        {"cool", -1.0, 0.84000f, 1.04457f, 1.26667f},
        {"neutral", 0.0, 1.0f, 1.0f, 1.0f},
    };
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.name);
        float f[3];
        adjuster.TintFactors(row.warmth, f);
        EXPECT_NEAR(f[0], row.r, 1e-5);
        EXPECT_NEAR(f[1], row.g, 1e-5);
        EXPECT_NEAR(f[2], row.b, 1e-5);
    }
}

TEST(ColorTone, AllZeroControlsAreAnExactNoOpThatAsksNoOne)
{
    IntRect const r(0, 0, 5, 3);
    auto image = MakeImage<unsigned short>(Rgb(true), r);
    // Many samples lie above the full scale of 32768, such as 40000 and 65535. A pass that ran
    // with neutral settings would bring them down to 32768, so comparing all samples proves that
    // nothing is processed at all.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            Set<unsigned short>(*image, x, y,
                                {static_cast<unsigned short>(x * 9000), 40000,
                                 static_cast<unsigned short>(y * 7), static_cast<unsigned short>(65535 - x)});
    auto const before = testimg::AllSamples(*image);
    // This tester would abort at the first question, so the call can return normally only if it
    // leaves before asking.
    AlwaysAborted tester;
    testprogress::RecordingSink sink;
    ColorToneAdjuster<unsigned short>(image.get()).AdjustColorTone(tester, sink, 0.0, 0.0, 0.0, 0.0);
    EXPECT_EQ(testimg::AllSamples(*image), before);
    EXPECT_EQ(tester.calls, 0);
    EXPECT_TRUE(sink.values.empty());
}

TEST(ColorTone, WarmthAloneTintsMidGreyAndPullsWhiteBackToOne)
{
    auto image = MakeImage<unsigned char>(Rgb(true), IntRect(0, 0, 2, 1));
    Set<unsigned char>(*image, 0, 0, {128, 128, 128, 17});
    Set<unsigned char>(*image, 1, 0, {255, 255, 255, 255});
    ColorToneAdjuster<unsigned char>(image.get())
        .AdjustColorTone(NeverAborted(), NoProgress(), 1.0, 0.0, 0.0, 0.0);
    // Grey 128 times the factors 1.26667, 0.95990 and 0.84 gives 162.1, 122.9 and 107.5, cut to
    // whole numbers. The alpha 17 is not touched.
    EXPECT_EQ(Get(*image, 0, 0), (std::vector<unsigned char>{162, 122, 107, 17}));
    // White times the same factors exceeds 1 in red. Limiting red alone would leave green at 244
    // and blue at 214; the expected 240 and 210 show that the other channels are lowered along
    // with it.
    EXPECT_EQ(Get(*image, 1, 0), (std::vector<unsigned char>{255, 240, 210, 255}));
}

TEST(ColorTone, SaturationMinusOneMakesEveryPixelItsCurvedLuminance)
{
    auto image = MakeImage<unsigned char>(Rgb(), IntRect(0, 0, 3, 1));
    Set<unsigned char>(*image, 0, 0, {200, 30, 90});
    Set<unsigned char>(*image, 1, 0, {0, 255, 0});
    Set<unsigned char>(*image, 2, 0, {12, 12, 250});
    // The arguments run warmth, saturation, contrast, brightness, so 0.5 is the contrast and 0.3
    // the brightness. They are applied the other way round, brightness first, as the nested calls
    // below show. Swapping the curves would give another value, since neither is linear.
    ColorToneAdjuster<unsigned char>(image.get())
        .AdjustColorTone(NeverAborted(), NoProgress(), 0.0, -1.0, 0.5, 0.3);
    for (int x = 0; x < 3; ++x)
    {
        auto p = Get(*image, x, 0);
        EXPECT_EQ(p[0], p[1]) << x;
        EXPECT_EQ(p[1], p[2]) << x;
    }
    double const L = 0.7154; // pure green's luminance
    EXPECT_EQ(Get(*image, 1, 0)[0],
              static_cast<unsigned char>(ContrastCurve(BrightnessCurve(L, 0.3), 0.5) * 255));
}

TEST(ColorTone, BrightnessAndContrastCurvesMeetTheirWorkedValues)
{
    struct Row
    {
        char const* name;
        double x;
        double brightness, contrast;
        double expected;
    } const rows[] = {
        {"brighter: 0.3 to 0.7", 0.3, 1.0, 0.0, 0.7},
        {"brighter: 0.5", 0.5, 1.0, 0.0, 0.84483},
        {"darker: 0.7 to 0.3", 0.7, -1.0, 0.0, 0.3},
        {"darker: 0.5", 0.5, -1.0, 0.0, 0.15517},
        {"brighter keeps 0", 0.0, 1.0, 0.0, 0.0},
        {"darker keeps 1", 1.0, -1.0, 0.0, 1.0},
        {"more contrast at 0.25", 0.25, 0.0, 1.0, (std::sin(-0.25 * kP) + 1) * 0.5},
        {"less contrast at 0.25", 0.25, 0.0, -1.0, (std::tan(0.175 * kP) / std::tan(-0.35 * kP) + 1) * 0.5},
        {"contrast keeps the middle", 0.5, 0.0, 0.8, 0.5},
        {"no contrast is the identity", 0.37, 0.0, 0.0, 0.37},
    };
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A contrast of 0 selects the brightness curve, so each row tests one curve and never the
        // two combined.
        double const y =
            row.contrast == 0.0 ? BrightnessCurve(row.x, row.brightness) : ContrastCurve(row.x, row.contrast);
        EXPECT_NEAR(y, row.expected, 1e-5);
    }
    // The same two contrast points as in the table, this time against plain numbers that do not
    // depend on sin, tan or kP.
    EXPECT_NEAR(ContrastCurve(0.25, 1.0), 0.1464, 1e-4);
    EXPECT_NEAR(ContrastCurve(0.25, -1.0), 0.3439, 1e-4);
    EXPECT_DOUBLE_EQ(BrightnessCurve(0.42, 1e-6), 0.42); // |r| < 1e-5: no curve
}

TEST(ColorTone, SixteenBitSamplesAboveFullScaleComeBackAsFullScale)
{
    auto image = MakeImage<unsigned short>(Rgb(true), IntRect(0, 0, 1, 1));
    // The pixel is grey, so a change of saturation has no colour to act on and only the limit
    // shows. The alpha of 50000 is limited too, although no control changes it.
    Set<unsigned short>(*image, 0, 0, {60000, 60000, 60000, 50000});
    ColorToneAdjuster<unsigned short>(image.get())
        .AdjustColorTone(NeverAborted(), NoProgress(), 0.0, 0.2, 0.0, 0.0);
    EXPECT_EQ(Get(*image, 0, 0), (std::vector<unsigned short>{32768, 32768, 32768, 32768}));
}

TEST(ColorTone, ConstantImageStaysConstantAndProgressComesOncePerRow)
{
    // Seven columns by four rows that start at (-3, 5), so a walk that counted from 0 instead of
    // from the bounds would miss pixels.
    IntRect const r(-3, 5, 4, 9);
    auto image = MakeImage<unsigned char>(Rgb(), r);
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            Set<unsigned char>(*image, x, y, {90, 140, 60});
    CountingTester tester;
    testprogress::RecordingSink sink;
    ColorToneAdjuster<unsigned char>(image.get()).AdjustColorTone(tester, sink, -0.3, 0.15, 0.15, 0.2);
    auto const first = Get(*image, r.x0, r.y0);
    // Makes sure the controls have an effect; otherwise an image that was never touched would also
    // pass the comparison below.
    EXPECT_NE(first, (std::vector<unsigned char>{90, 140, 60}));
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            ASSERT_EQ(Get(*image, x, y), first);
    // One question for each of the four rows, whatever the width.
    EXPECT_EQ(tester.calls, 4);
    EXPECT_EQ(sink.values, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
}

TEST(ColorTone, EveryPixelOfARowOfRunsIsThatPixelAdjustedAlone)
{
    // Runs of one colour, colours that differ in one channel only, and alphas that change inside
    // a run of colour: each pixel must come out as it does on its own.
    std::vector<std::vector<unsigned short>> const pixels = {
        {100, 200, 300, 32768},    {100, 200, 300, 32768}, {100, 200, 300, 16000},
        {100, 200, 301, 16000},    {100, 201, 301, 16000}, {101, 201, 301, 16000},
        {101, 201, 301, 40000},    {0, 0, 0, 0},           {0, 0, 0, 0},
        {32768, 32768, 32768, 1},  {100, 200, 300, 32768}, {100, 200, 300, 32768},
        {30000, 12000, 500, 32768}};
    // From the second entry to the seventh, each step changes exactly one sample: alpha, blue,
    // green, red, then alpha again. A result carried over from the previous pixel on the strength
    // of fewer than three colour samples, or together with its alpha, would be wrong at one of
    // them. The first colour also comes back later, after others have passed.
    int const n = static_cast<int>(pixels.size());
    auto Put = [](Image<unsigned short>& image, int x, std::vector<unsigned short> const& p) {
        Set<unsigned short>(image, x, 0, {p[0], p[1], p[2], p[3]});
    };
    struct Controls
    {
        double warmth, saturation, contrast, brightness;
    } const controls[] = {{0.3, 0.2, 0.4, 0.0}, {-0.2, -0.5, -0.3, 0.3}};
    for (auto const& c : controls)
    {
        auto row = MakeImage<unsigned short>(Rgb(true), IntRect(0, 0, n, 1));
        for (int x = 0; x < n; ++x)
            Put(*row, x, pixels[static_cast<size_t>(x)]);
        ColorToneAdjuster<unsigned short>(row.get()).AdjustColorTone(NeverAborted(), NoProgress(), c.warmth,
                                                                     c.saturation, c.contrast, c.brightness);
        for (int x = 0; x < n; ++x)
        {
            SCOPED_TRACE(x);
            // A new image and a new adjuster for every pixel, so no result can come from a
            // neighbour.
            auto alone = MakeImage<unsigned short>(Rgb(true), IntRect(0, 0, 1, 1));
            Put(*alone, 0, pixels[static_cast<size_t>(x)]);
            ColorToneAdjuster<unsigned short>(alone.get())
                .AdjustColorTone(NeverAborted(), NoProgress(), c.warmth, c.saturation, c.contrast,
                                 c.brightness);
            EXPECT_EQ(Get(*row, x, 0), Get(*alone, 0, 0));
        }
    }
}

TEST(ColorTone, EightBitColoursSeenBeforeComeOutAsEachAlone)
{
    // Far more colours than the pass remembers, each coming back at random: every pixel must come
    // out as it does alone. The pass remembers more colours on a larger image: a row, and a picture
    // of a megapixel whose memo is the largest.
    struct Case
    {
        IntRect bounds;
        size_t colours;
    };
    // The first case has 6000 pixels, the second 1024 x 1100 = 1126400, just above 2^20.
    for (Case const& c : {Case{IntRect(0, 0, 6000, 1), 900}, Case{IntRect(0, 0, 1024, 1100), 90000}})
    {
        SCOPED_TRACE(c.colours);
        auto picture = MakeImage<unsigned char>(Rgb(true), c.bounds);
        uint32_t state = 12345;
        // The state wraps around modulo 2^32, which is well defined for an unsigned type and makes
        // the sequence the same on every run. The upper 16 bits are returned because the low bits
        // of such a generator repeat after short periods.
        auto next = [&]() { return (state = state * 1103515245u + 12345u) >> 16; };
        std::vector<std::vector<unsigned char>> colours;
        // Braces fix the order of evaluation from left to right, so the four calls to next fill
        // the samples in the same order with any compiler.
        for (size_t i = 0; i < c.colours; ++i)
            colours.push_back({static_cast<unsigned char>(next()), static_cast<unsigned char>(next()),
                               static_cast<unsigned char>(next()), static_cast<unsigned char>(next())});
        // Keeps the colour index of each pixel in row order. The final loop must walk in the same
        // order, as it steps through this list with a plain counter.
        std::vector<size_t> picks;
        for (int y = c.bounds.y0; y < c.bounds.y1; ++y)
            for (int x = c.bounds.x0; x < c.bounds.x1; ++x)
            {
                picks.push_back(next() % colours.size());
                auto const& p = colours[picks.back()];
                Set<unsigned char>(*picture, x, y, {p[0], p[1], p[2], p[3]});
            }
        ColorToneAdjuster<unsigned char>(picture.get())
            .AdjustColorTone(NeverAborted(), NoProgress(), 0.4, 0.3, 0.5, -0.2);
        // Each colour is adjusted alone once and then looked up, which takes 90000 single-pixel
        // runs in the larger case instead of more than a million.
        std::vector<std::vector<unsigned char>> alone(colours.size());
        for (size_t i = 0; i < colours.size(); ++i)
        {
            auto one = MakeImage<unsigned char>(Rgb(true), IntRect(0, 0, 1, 1));
            auto const& p = colours[i];
            Set<unsigned char>(*one, 0, 0, {p[0], p[1], p[2], p[3]});
            ColorToneAdjuster<unsigned char>(one.get()).AdjustColorTone(NeverAborted(), NoProgress(), 0.4,
                                                                        0.3, 0.5, -0.2);
            alone[i] = Get(*one, 0, 0);
        }
        size_t i = 0;
        for (int y = c.bounds.y0; y < c.bounds.y1; ++y)
            for (int x = c.bounds.x0; x < c.bounds.x1; ++x, ++i)
                ASSERT_EQ(Get(*picture, x, y), alone[picks[i]]) << x << ", " << y;
    }
}

/// Adjusted on the pool of every size and by one walk over the rows: the same samples and the
/// same progress reports.
template <class T> void ExpectAllCoresAsOneWalk(uint32_t top)
{
    // 61 columns by 203 rows away from the origin. 203 is not a multiple of 3, so one of the pool
    // sizes cannot share the rows out evenly.
    IntRect const r(3, -7, 3 + 61, -7 + 203);
    auto source = MakeImage<T>(PixelOrganization(ColorSpace::RGB, 3, true, false, true), r);
    allcores::FillNoise(*source, top, 5);
    struct Controls
    {
        double warmth, saturation, contrast, brightness;
    };
    // Each control has opposite signs in the two sets, so both branches of every curve are
    // compared.
    for (Controls const& c : {Controls{0.4, 0.3, 0.5, -0.2}, Controls{-0.6, -0.5, -0.7, 0.8}})
    {
        // The reference run leaves out the last argument, which is what asks for all cores below.
        // It works on a copy, as every later run must start from the same source samples.
        auto serial = MakeImage<T>(source->organization, r);
        serial->CopyFrom(*source, r);
        testprogress::RecordingSink serialSink;
        ColorToneAdjuster<T>(serial.get())
            .AdjustColorTone(NeverAborted(), serialSink, c.warmth, c.saturation, c.contrast, c.brightness);
        for (int threads : {1, 3, 7})
        {
            SCOPED_TRACE(threads);
            allcores::PoolSize const pool(threads);
            auto image = MakeImage<T>(source->organization, r);
            image->CopyFrom(*source, r);
            testprogress::RecordingSink sink;
            ColorToneAdjuster<T>(image.get())
                .AdjustColorTone(NeverAborted(), sink, c.warmth, c.saturation, c.contrast, c.brightness,
                                 true);
            // The vectors are compared whole, so the number of reports and their order must match
            // too, even when several threads share the rows.
            EXPECT_EQ(sink.values, serialSink.values);
            for (int y = r.y0; y < r.y1; ++y)
                for (int x = r.x0; x < r.x1; ++x)
                    ASSERT_EQ(Get(*image, x, y), Get(*serial, x, y)) << x << ", " << y;
        }
    }
}

// The two limits passed on are the full scale of each sample type, so the noise covers the normal
// range at both depths.
TEST(ColorTone, OnAllCoresEveryPoolSizeAdjustsAndReportsAsOneWalk)
{
    {
        SCOPED_TRACE("8 bits");
        ExpectAllCoresAsOneWalk<unsigned char>(255);
    }
    {
        SCOPED_TRACE("16 bits");
        ExpectAllCoresAsOneWalk<unsigned short>(32768);
    }
}

TEST(ColorTone, AnAbortBeforeTheCallLeavesTheImageUnchanged)
{
    auto image = MakeImage<unsigned char>(Rgb(), IntRect(0, 0, 3, 3), 100);
    // The tester is asked before anything is written: every sample must still be 100 after the
    // exception.
    AlwaysAborted aborted;
    EXPECT_THROW(
        ColorToneAdjuster<unsigned char>(image.get()).AdjustColorTone(aborted, NoProgress(), 0.5, 0, 0, 0),
        RenderAbortException);
    for (unsigned char v : testimg::AllSamples(*image))
        ASSERT_EQ(v, 100);

    // An image with one channel is refused once a control is not zero. The expectation covers both
    // the construction and the call, so it does not say which of them throws.
    auto grey = MakeImage<unsigned char>(testimg::Gray(), IntRect(0, 0, 1, 1));
    EXPECT_THROW(ColorToneAdjuster<unsigned char>(grey.get())
                     .AdjustColorTone(NeverAborted(), NoProgress(), 0.5, 0, 0, 0),
                 std::invalid_argument);
}

TEST(ColorTone, GreyBrightnessContrastAppliesBothCurvesAndNothingAtZero)
{
    IntRect const r(0, 0, 4, 1);
    auto grey = testimg::MakeMask<unsigned char>(r);
    unsigned char const values[] = {0, 64, 128, 255};
    for (int x = 0; x < 4; ++x)
        *grey->PixelAddress(x, 0) = values[x];
    AlwaysAborted tester;
    // With both controls at 0 the samples stay as they are, so the next call starts from the same
    // four values.
    AdjustGrayBrightnessContrast(*grey, tester, NoProgress(), 0.0, 0.0);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(grey->ValueAt(x, 0), values[x]);

    // Contrast 1 only: trunc(C(v / 255) x 255), with C(y) = (sin((y - 0.5) p) / sin(p / 2) + 1) / 2.
    AdjustGrayBrightnessContrast(*grey, tester, NoProgress(), 1.0, 0.0);
    // Here the curve has really been applied and the tester has still not been asked, unlike the
    // colour pass, which asks once per row. Being always aborted, it would otherwise have stopped
    // this call.
    EXPECT_EQ(tester.calls, 0);
    for (int x = 0; x < 4; ++x)
    {
        double const y = values[x] / 255.0;
        double const c = (std::sin((y - 0.5) * kP) / std::sin(0.5 * kP) + 1.0) * 0.5;
        EXPECT_EQ(grey->ValueAt(x, 0), static_cast<unsigned char>(std::min(1.0, std::max(0.0, c)) * 255))
            << x;
    }
    // 64 / 255 is 0.251, the curve takes it to about 0.1475, and times 255 that is 37.6, cut to
    // 37. The plain number guards against a mistake shared by the formula above and the code under
    // test.
    EXPECT_EQ(grey->ValueAt(1, 0), 37);

    // 40000 is about 1.22 of full scale. It must come back as exactly 32768, so values above the
    // scale are limited here as well.
    auto grey16 = testimg::MakeMask<unsigned short>(r, 40000);
    AdjustGrayBrightnessContrast(*grey16, NeverAborted(), NoProgress(), 0.0, 0.5);
    EXPECT_EQ(grey16->ValueAt(0, 0), 32768);
}

TEST(ColorTone, ControlsComeFromThePercentages)
{
    // Parameters are whole percentages and the controls are those times 0.01. Brightness is left
    // unset on purpose and must come out as 0, which is the neutral value.
    ParameterMap map;
    SetParameter(map, ParamId::COwa, -40);
    SetParameter(map, ParamId::COsb, 15);
    SetParameter(map, ParamId::COcb, 100);
    ColorToneControls const c = ColorToneControlsFromParameters(map);
    EXPECT_DOUBLE_EQ(c.warmth, -40 * 0.01);
    EXPECT_DOUBLE_EQ(c.saturation, 15 * 0.01);
    EXPECT_DOUBLE_EQ(c.contrast, 1.0);
    EXPECT_DOUBLE_EQ(c.brightness, 0.0);
}

} // namespace
