/*
 * Checks image resizing on two levels: the one-dimensional Gaussian shrink with its weight table,
 * and the whole-image functions that choose between a copy, a single pass and two passes through
 * an intermediate image. The calls share one convention: 0 is success, 1 is an abort and -1 is a
 * refusal, with progress mapped onto a given range. Expected pixels are worked out by hand for
 * small lines or built from the single-pass functions for larger images. Destinations are mostly
 * prefilled with a marker, so the tests also see which pixels were left alone.
 */
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/resample/ScaleImage.h"
#include "imaging/resample/Shrink.h"
#include "tests/support/AbortTesters.h"
#include "tests/support/OperationImages.h"
#include "tests/support/ProgressSinks.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

using JzImageUtils::ScaleImage;
using JzImageUtils::ScaleImageHorizontal;
using JzImageUtils::ScaleImageVertical;
using JzImageUtils::ShrinkImageInOneDimension;
using JzImageUtils::StretchImage;
using testabort::AbortAfter;
using testimg::AllSamples;
using testimg::Get;
using testimg::Gray;
using testimg::MakeImage;
using testimg::Rgb;
using testimg::Set;
using testprogress::RecordingSink;

// Fills destinations before a call, so that a sample still holding it shows the pixel was not
// written.
constexpr unsigned char kUntouched = 7;

/// A one-line grey image holding `values`, laid along x (horizontal) or y.
template <class T>
std::unique_ptr<Image<T>> Line(std::vector<T> const& values, bool horizontal, int x0 = 0, int y0 = 0)
{
    int const n = static_cast<int>(values.size());
    // The image is one pixel thick across the line, so the same values and the same expected
    // results serve for both directions.
    IntRect const bounds = horizontal ? IntRect(x0, y0, x0 + n, y0 + 1) : IntRect(x0, y0, x0 + 1, y0 + n);
    auto image = MakeImage<T>(Gray(), bounds);
    for (int i = 0; i < n; ++i)
        *image->PixelAddress(horizontal ? x0 + i : x0, horizontal ? y0 : y0 + i) = values[i];
    return image;
}

template <class T> std::vector<T> LineValues(Image<T> const& image)
{
    return AllSamples(image);
}

// Fills the image from a fixed seed, with maxValue included. The draws are integers, so a float
// image made with maxValue 1 holds just 0 and 1. Standard libraries may turn the same seed into
// different numbers, so compare results with other computed results and do not write down pixel
// values from here.
template <class T>
std::unique_ptr<Image<T>> RandomImage(PixelOrganization const& org, IntRect const& bounds, unsigned seed,
                                      int maxValue)
{
    auto image = MakeImage<T>(org, bounds);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(0, maxValue);
    for (int y = bounds.y0; y < bounds.y1; ++y)
        for (int x = bounds.x0; x < bounds.x1; ++x)
            for (int c = 0; c < org.totalChannels; ++c)
                image->PixelAddress(x, y)[c] = static_cast<T>(value(random));
    return image;
}

// ---- One-dimensional shrink ------------------------------------------------------------------

struct ShrinkCase
{
    std::string name;
    std::vector<unsigned char> source;
    int destinationLength;
    std::vector<unsigned char> expected; ///< expected destination, or just the samples checked below
    int firstChecked;                    ///< index of expected[0] in the destination
};

// A single lit pixel on black shows the weight that one source position gets in a destination
// sample. `at` must lie in 0 to length - 1, as the index is not checked.
std::vector<unsigned char> Spike(int length, int at, unsigned char value)
{
    std::vector<unsigned char> v(static_cast<size_t>(length), 0);
    v[static_cast<size_t>(at)] = value;
    return v;
}

// Keep (length - 1) * step within 255, or the cast wraps and the ramp is no longer rising; ten
// samples with a step of 20 end at 180.
std::vector<unsigned char> Ramp(int length, int step)
{
    std::vector<unsigned char> v;
    for (int i = 0; i < length; ++i)
        v.push_back(static_cast<unsigned char>(i * step));
    return v;
}

// Ends are aligned, so destination i maps to source i * (source length - 1) / (destination length
// - 1). From 3 to 2 the last pixel sits on source 2, with source 1 weighted exp(-2) = 0.1353.
// After dividing by the sum of weights, 255 on source 2 gives 224.6, stored as 225, and 255 on
// source 1 gives 30.4, stored as 30.
TEST(Shrink, GaussianWeightsOnTheWindowAroundEachMappedPosition)
{
    // In the 10 to 5 case pixel 2 maps to 2 * 9 / 4 = 4.5. A window symmetric about that point
    // would average the ramp to exactly 90; taking source 3 without source 6 pulls the result down
    // to 89. In the 100 to 50 cases the spike gives 255 * 0.1409 / 1.1409 = 31.5, just under the
    // half, so 31.
    std::vector<ShrinkCase> const cases = {
        {"3 to 2: the first pixel copies source 0, the last adds source 1 at exp(-2)",
         {0, 0, 255},
         2,
         {0, 225},
         0},
        {"3 to 2: a bright middle pixel reaches the last one at exp(-2) only", {0, 255, 0}, 2, {0, 30}, 0},
        {"3 to 2: averages round to the nearest value", {0, 0, 128}, 2, {0, 113}, 0},
        {"10 to 5: pixel 2 averages source 3, 4 and 5 but not 6", Ramp(10, 20), 5, {89}, 2},
        {"100 to 50: the first pixel takes source 1 at 0.1409", Spike(100, 1, 255), 50, {31}, 0},
        {"100 to 50: the last pixel counts only the source pixels that exist",
         Spike(100, 98, 255),
         50,
         {31},
         49},
        {"a one-pixel destination copies the first source pixel", {40, 200, 90}, 1, {40}, 0},
    };
    for (auto const& c : cases)
    {
        for (bool horizontal : {true, false})
        {
            SCOPED_TRACE(c.name + (horizontal ? " (horizontal)" : " (vertical)"));
            // Source and destination start at different, partly negative origins, so positions
            // must be taken relative to each image's own bounds.
            auto source = Line(c.source, horizontal, 3, -2);
            auto destination =
                Line(std::vector<unsigned char>(static_cast<size_t>(c.destinationLength), kUntouched),
                     horizontal, -7, 11);
            ASSERT_EQ(ShrinkImageInOneDimension(*source, *destination, horizontal, NeverAborted(),
                                                NoProgress(), 0.0, 1.0),
                      0);
            auto const got = LineValues(*destination);
            // Long destinations are checked at a few samples, so the slice starting at
            // firstChecked is cut out before comparing.
            std::vector<unsigned char> const checked(got.begin() + c.firstChecked,
                                                     got.begin() + c.firstChecked +
                                                         static_cast<long>(c.expected.size()));
            EXPECT_EQ(checked, c.expected);
        }
    }
}

TEST(Shrink, ScaleOfZeroOrFarBelowOneCopiesTheNearestSource)
{
    // Callers shrink only; a larger destination leaves windows empty (scale 0) or with weights
    // that all round to 0, and must not produce 0 / 0.
    for (bool horizontal : {true, false})
    {
        SCOPED_TRACE(horizontal ? "horizontal" : "vertical");
        auto one = Line<unsigned char>({123}, horizontal);
        auto four = Line(std::vector<unsigned char>(4, kUntouched), horizontal);
        ASSERT_EQ(ShrinkImageInOneDimension(*one, *four, horizontal, NeverAborted(), NoProgress(), 0.0, 1.0),
                  0);
        EXPECT_EQ(LineValues(*four), (std::vector<unsigned char>{123, 123, 123, 123}));

        // Two samples spread over 1001 pixels put pixel i at source position i / 1000. Pixel 499
        // is nearest to source 0, while pixel 500 falls exactly halfway and goes up to source 1.
        // The values are copied, not averaged, so exact comparison is right even for floats.
        auto two = Line<float>({0.25f, 0.75f}, horizontal);
        auto wide = Line(std::vector<float>(1001, -1.0f), horizontal);
        ASSERT_EQ(ShrinkImageInOneDimension(*two, *wide, horizontal, NeverAborted(), NoProgress(), 0.0, 1.0),
                  0);
        auto const got = LineValues(*wide);
        for (size_t i = 0; i < got.size(); ++i)
        {
            ASSERT_EQ(got[i], i < 500 ? 0.25f : 0.75f) << "destination pixel " << i;
        }
    }
}

TEST(Shrink, SampleTypesRoundClampOrKeepTheAverage)
{
    // 16-bit results never pass 32768, even from samples above the scale.
    auto bright = Line<unsigned short>({65535, 65535, 65535}, true);
    auto two16 = Line<unsigned short>({0, 0}, true);
    ASSERT_EQ(ShrinkImageInOneDimension(*bright, *two16, true, NeverAborted(), NoProgress(), 0.0, 1.0), 0);
    EXPECT_EQ(LineValues(*two16), (std::vector<unsigned short>{32768, 32768}));

    // Float averages are neither rounded nor clamped.
    auto floats = Line<float>({0.0f, 0.0f, 1.0f}, true);
    auto twoF = Line<float>({0.0f, 0.0f}, true);
    ASSERT_EQ(ShrinkImageInOneDimension(*floats, *twoF, true, NeverAborted(), NoProgress(), 0.0, 1.0), 0);
    // This is 1 / (1 + exp(-2)), the weight share that gives 225 in the 8-bit cases, here kept as
    // a fraction.
    EXPECT_FLOAT_EQ(LineValues(*twoF)[1], 0.88079708f);
}

TEST(Shrink, EverySampleOfThePixelIsAveraged)
{
    // Just the last column is set, with a different pixel in each row, so a mix-up of channels or
    // rows would show. The fourth sample is averaged like the others and does not weight them:
    // weighting red by alpha would give 255 at (1, 0), not 225.
    auto source = MakeImage<unsigned char>(Rgb(true), IntRect(0, 0, 3, 2), 0);
    Set<unsigned char>(*source, 2, 0, {255, 0, 128, 255});
    Set<unsigned char>(*source, 2, 1, {0, 255, 0, 128});
    auto destination = MakeImage<unsigned char>(Rgb(true), IntRect(0, 0, 2, 2), kUntouched);
    ASSERT_EQ(ShrinkImageInOneDimension(*source, *destination, true, NeverAborted(), NoProgress(), 0.0, 1.0),
              0);
    EXPECT_EQ(Get(*destination, 1, 0), (std::vector<unsigned char>{225, 0, 113, 225}));
    EXPECT_EQ(Get(*destination, 1, 1), (std::vector<unsigned char>{0, 225, 0, 113}));
    EXPECT_EQ(Get(*destination, 0, 1), (std::vector<unsigned char>{0, 0, 0, 0}));
}

TEST(Shrink, ConstantImageStaysConstant)
{
    struct Size
    {
        int sourceLength, destinationLength;
    };
    // The pairs run from a slight shrink, 7 to 6, to a single destination pixel, 40 to 1. A flat
    // image stays flat only if the weighted sum is divided by the weights actually used, including
    // at the ends where the window is cut off.
    for (Size s : {Size{3, 2}, Size{10, 5}, Size{100, 50}, Size{97, 13}, Size{40, 1}, Size{7, 6}})
    {
        for (bool horizontal : {true, false})
        {
            SCOPED_TRACE(std::to_string(s.sourceLength) + " to " + std::to_string(s.destinationLength) +
                         (horizontal ? " horizontally" : " vertically"));
            IntRect const src =
                horizontal ? IntRect(5, 5, 5 + s.sourceLength, 9) : IntRect(5, 5, 9, 5 + s.sourceLength);
            IntRect const dst =
                horizontal ? IntRect(0, 0, s.destinationLength, 4) : IntRect(0, 0, 4, s.destinationLength);
            auto source8 = MakeImage<unsigned char>(Rgb(), src, 201);
            auto destination8 = MakeImage<unsigned char>(Rgb(), dst, kUntouched);
            ASSERT_EQ(ShrinkImageInOneDimension(*source8, *destination8, horizontal, NeverAborted(),
                                                NoProgress(), 0.0, 1.0),
                      0);
            EXPECT_EQ(AllSamples(*destination8),
                      std::vector<unsigned char>(AllSamples(*destination8).size(), 201));

            auto source16 = MakeImage<unsigned short>(Gray(), src, 31111);
            auto destination16 = MakeImage<unsigned short>(Gray(), dst, 0);
            ASSERT_EQ(ShrinkImageInOneDimension(*source16, *destination16, horizontal, NeverAborted(),
                                                NoProgress(), 0.0, 1.0),
                      0);
            EXPECT_EQ(AllSamples(*destination16),
                      std::vector<unsigned short>(AllSamples(*destination16).size(), 31111));
        }
    }
}

TEST(Shrink, ReportsBeforeEveryLineAndTheEnd)
{
    for (bool horizontal : {true, false})
    {
        SCOPED_TRACE(horizontal ? "horizontal: a line per row" : "vertical: a line per column");
        auto source = MakeImage<unsigned char>(Gray(), IntRect(0, 0, 8, 8), 50);
        // The source has 8 rows and columns but the destination has 4 lines, and it is the
        // destination's count that sets the number of reports and questions.
        auto destination =
            MakeImage<unsigned char>(Gray(), horizontal ? IntRect(0, 0, 3, 4) : IntRect(0, 0, 4, 3));
        RecordingSink sink;
        // The limit is far above the number of lines, so the tester serves as a counter here and
        // does not abort.
        AbortAfter tester(1000);
        ASSERT_EQ(ShrinkImageInOneDimension(*source, *destination, horizontal, tester, sink, 0.2, 0.6), 0);
        // Four lines over 0.2 to 0.6 report 0.2, 0.3, 0.4 and 0.5 before their work, then 0.6 at
        // the end. This differs from the row walks, which report after a row. The end gets a
        // report but no question to the tester.
        ASSERT_EQ(sink.values.size(), 5u);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ(sink.values[i], 0.2 + i * 0.1);
        EXPECT_EQ(sink.values[4], 0.6);
        EXPECT_EQ(tester.calls, 4);
    }
}

TEST(Shrink, AbortKeepsTheLinesBeforeItAndTouchesNoOther)
{
    // 70 columns cross a strip boundary of the column walk; the abort falls after it.
    struct Case
    {
        std::string name;
        bool horizontal;
        int allowed;
    };
    std::vector<Case> const cases = {
        {"rows, aborted at once", true, 0},
        {"columns, aborted at once", false, 0},
        {"rows, aborted before row 5", true, 5},
        {"columns, aborted before column 66", false, 66},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        IntRect const src = c.horizontal ? IntRect(0, 0, 150, 9) : IntRect(0, 0, 70, 150);
        IntRect const dst = c.horizontal ? IntRect(0, 0, 40, 9) : IntRect(0, 0, 70, 40);
        auto source = RandomImage<unsigned char>(Rgb(), src, 3, 255);
        // An uninterrupted run provides the reference: lines finished before the abort must match
        // it exactly, and the rest must still hold the marker.
        auto full = MakeImage<unsigned char>(Rgb(), dst, kUntouched);
        ASSERT_EQ(
            ShrinkImageInOneDimension(*source, *full, c.horizontal, NeverAborted(), NoProgress(), 0.0, 1.0),
            0);

        auto destination = MakeImage<unsigned char>(Rgb(), dst, kUntouched);
        AbortAfter tester(c.allowed);
        RecordingSink sink;
        EXPECT_EQ(ShrinkImageInOneDimension(*source, *destination, c.horizontal, tester, sink, 0.0, 1.0), 1);
        EXPECT_EQ(tester.calls, c.allowed + 1);
        // The line that is refused has already been reported when the tester is asked, so there is
        // one report more than lines written; with 0 allowed there is still one.
        EXPECT_EQ(sink.values.size(), static_cast<size_t>(c.allowed + 1));
        for (int y = dst.y0; y < dst.y1; ++y)
            for (int x = dst.x0; x < dst.x1; ++x)
            {
                // A horizontal shrink works row by row and a vertical one column by column, so the
                // finished part is counted in y or in x. Even when columns are grouped in strips,
                // column 66 and those after it must stay untouched.
                bool const written = (c.horizontal ? y : x) < c.allowed;
                ASSERT_EQ(Get(*destination, x, y),
                          written ? Get(*full, x, y) : std::vector<unsigned char>(3, kUntouched))
                    << x << ", " << y;
            }
    }
}

TEST(Shrink, RefusesWhatItCannotReadAndLeavesTheDestinationAlone)
{
    auto destination = MakeImage<unsigned char>(Rgb(), IntRect(0, 0, 2, 2), kUntouched);
    auto empty = MakeImage<unsigned char>(Rgb(), IntRect(4, 4, 4, 6));
    EXPECT_EQ(ShrinkImageInOneDimension(*empty, *destination, true, NeverAborted(), NoProgress(), 0.0, 1.0),
              -1);
    auto grey = MakeImage<unsigned char>(Gray(), IntRect(0, 0, 5, 2), 80);
    EXPECT_EQ(ShrinkImageInOneDimension(*grey, *destination, true, NeverAborted(), NoProgress(), 0.0, 1.0),
              -1);
    // Twelve samples are 2 x 2 pixels of 3 channels; neither refusal may leave a partial result.
    EXPECT_EQ(AllSamples(*destination), std::vector<unsigned char>(12, kUntouched));

    // No line to compute: nothing to do, nothing reported.
    auto noRows = MakeImage<unsigned char>(Rgb(), IntRect(0, 0, 2, 0));
    RecordingSink sink;
    // The layouts differ here as well, grey into RGB, yet the result is 0, so an empty destination
    // has to be recognised before the layouts are compared.
    EXPECT_EQ(ShrinkImageInOneDimension(*grey, *noRows, true, NeverAborted(), sink, 0.0, 1.0), 0);
    EXPECT_TRUE(sink.values.empty());
}

TEST(FastGaussianEvaluator, TabulatesTheGaussianAtEveryStep)
{
    FastGaussianEvaluator gaussian;
    gaussian.sigma = 0.5;
    gaussian.range = 1.0;
    gaussian.halfStep = 0.01;
    ASSERT_EQ(gaussian.Initialize(), 0);
    // Keys advance by twice halfStep and stop before range: 0, 0.02 and so on to 0.98 makes 50
    // entries, with no entry for 1.0.
    ASSERT_EQ(gaussian.table.size(), 50u);
    EXPECT_EQ(gaussian.table.begin()->first, 0.0);
    EXPECT_EQ(gaussian.table.begin()->second, 1.0);
    EXPECT_NEAR(gaussian.table.rbegin()->first, 0.98, 1e-12);
    // The divisor 0.5 is 2 * sigma * sigma for a sigma of 0.5. The tolerance leaves room for
    // rounding in the stepped keys.
    for (auto const& entry : gaussian.table)
        EXPECT_NEAR(entry.second, std::exp(-entry.first * entry.first / 0.5), 1e-12) << entry.first;

    // A coarser refill leaves none of the old keys behind; a range of 0 leaves the table alone.
    gaussian.halfStep = 0.1;
    ASSERT_EQ(gaussian.Initialize(), 0);
    EXPECT_EQ(gaussian.table.size(), 5u);
    // Initialize still returns 0 for this range, so its result does not tell a caller whether the
    // table was refilled.
    gaussian.range = 0.0;
    ASSERT_EQ(gaussian.Initialize(), 0);
    EXPECT_EQ(gaussian.table.size(), 5u);
}

// ---- Whole-image scaling ---------------------------------------------------------------------

using ScaleFunction = JzResult (*)(Image<unsigned char> const&, Image<unsigned char>&, AbortTester const&,
                                   ProgressUpdateSink&, double, double);

// One resize of the 10 x 10 source. The intermediate size has one side already at its final length
// and the other still at 10, depending on which pass runs first.
struct PassOrderCase
{
    std::string name;
    Vector2<int> destinationSize;
    bool verticalFirst;
    Vector2<int> intermediateSize;
};

TEST(ScaleImage, PicksThePassOrderAndTheIntermediateSize)
{
    // An axis that grows is handled before one that shrinks; if both shrink, the vertical pass
    // leads. For 5 x 20 the image becomes 10 x 20 and then 5 x 20, where the other order would
    // pass through 5 x 10.
    std::vector<PassOrderCase> const cases = {
        {"width shrinks and height grows: the vertical stretch goes first", {5, 20}, true, {10, 20}},
        {"width grows and height shrinks: the horizontal stretch goes first", {20, 5}, false, {20, 10}},
        {"both shrink: the vertical shrink goes first", {5, 5}, true, {10, 5}},
        {"both shrink by different amounts", {4, 7}, true, {10, 7}},
    };
    auto source = RandomImage<unsigned char>(Rgb(), IntRect(30, 40, 40, 50), 11, 255);
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        IntRect const dst(-3, 2, -3 + c.destinationSize.x, 2 + c.destinationSize.y);
        auto destination = MakeImage<unsigned char>(Rgb(), dst, kUntouched);
        ASSERT_EQ(ScaleImage(*source, *destination, NeverAborted(), NoProgress(), 0.0, 1.0), 0);

        // Rebuilds the result from the two single-axis functions with a chosen order and
        // intermediate size, so the comparison covers the pass order without looking inside
        // ScaleImage. Its checks use EXPECT because the fatal ASSERT macros return without a
        // value, which a lambda returning samples cannot do.
        auto between = [&](bool verticalFirst, Vector2<int> size)
        {
            auto intermediate = MakeImage<unsigned char>(Rgb(), IntRect(0, 0, size.x, size.y), kUntouched);
            auto result = MakeImage<unsigned char>(Rgb(), dst, kUntouched);
            ScaleFunction first =
                verticalFirst ? &ScaleImageVertical<unsigned char> : &ScaleImageHorizontal<unsigned char>;
            ScaleFunction second =
                verticalFirst ? &ScaleImageHorizontal<unsigned char> : &ScaleImageVertical<unsigned char>;
            EXPECT_EQ(first(*source, *intermediate, NeverAborted(), NoProgress(), 0.0, 1.0), 0);
            EXPECT_EQ(second(*intermediate, *result, NeverAborted(), NoProgress(), 0.0, 1.0), 0);
            return AllSamples(*result);
        };
        EXPECT_EQ(AllSamples(*destination), between(c.verticalFirst, c.intermediateSize));
        // The other order gives other pixels, so the comparison above can tell them apart.
        Vector2<int> const otherSize =
            c.verticalFirst ? Vector2<int>(c.destinationSize.x, 10) : Vector2<int>(10, c.destinationSize.y);
        // Both passes round to 8 bits, so swapping them changes some samples of a random image; a
        // flat source would pass with either order.
        EXPECT_NE(AllSamples(*destination), between(!c.verticalFirst, otherSize));
    }
}

TEST(ScaleImage, EnlargingBothAxesIsOneBilinearStretch)
{
    auto source = RandomImage<unsigned char>(Rgb(true), IntRect(0, 0, 10, 10), 5, 255);
    // The last two sizes keep one axis at 10, so an unchanged side together with a growing one
    // must also take the single stretch.
    for (Vector2<int> size : {Vector2<int>(20, 20), Vector2<int>(20, 10), Vector2<int>(10, 23)})
    {
        SCOPED_TRACE(std::to_string(size.x) + " x " + std::to_string(size.y));
        auto scaled = MakeImage<unsigned char>(Rgb(true), IntRect(0, 0, size.x, size.y), kUntouched);
        auto stretched = MakeImage<unsigned char>(Rgb(true), IntRect(0, 0, size.x, size.y), kUntouched);
        RecordingSink sink;
        ASSERT_EQ(ScaleImage(*source, *scaled, NeverAborted(), sink, 0.0, 1.0), 0);
        ASSERT_EQ(StretchImage(*source, *stretched, NeverAborted(), NoProgress(), 0.0, 1.0), 0);
        EXPECT_EQ(AllSamples(*scaled), AllSamples(*stretched));
        // One pass: one report per destination row, the last one exactly 1.
        ASSERT_EQ(sink.values.size(), static_cast<size_t>(size.y));
        EXPECT_EQ(sink.values.back(), 1.0);
    }
}

TEST(ScaleImage, StretchIsCornerAligned)
{
    // 3 wide to 5 wide samples source x = 0, 0.5, 1, 1.5, 2.
    auto three = MakeImage<unsigned char>(Rgb(), IntRect(10, 0, 13, 1), 0);
    Set<unsigned char>(*three, 11, 0, {100, 10, 1});
    Set<unsigned char>(*three, 12, 0, {200, 20, 2});
    auto five = MakeImage<unsigned char>(Rgb(), IntRect(0, 5, 5, 6), kUntouched);
    ASSERT_EQ(ScaleImage(*three, *five, NeverAborted(), NoProgress(), 0.0, 1.0), 0);
    // The step is (3 - 1) / (5 - 1) = 0.5, so pixel 1 lies midway between the first two source
    // pixels: 0 and 100 give 50. In the third channel 0.5 is stored as 0 and 1.5 as 1, so halves
    // go down here, unlike the nearest rounding of the shrink.
    EXPECT_EQ(AllSamples(*five),
              (std::vector<unsigned char>{0, 0, 0, 50, 5, 0, 100, 10, 1, 150, 15, 1, 200, 20, 2}));

    // A 1 x 1 source fills a 5 x 3 destination with its only pixel.
    auto dot = MakeImage<unsigned short>(Rgb(), IntRect(-4, -4, -3, -3), 0);
    Set<unsigned short>(*dot, -4, -4, {1, 32768, 300});
    auto block = MakeImage<unsigned short>(Rgb(), IntRect(0, 0, 5, 3), 0);
    ASSERT_EQ(ScaleImage(*dot, *block, NeverAborted(), NoProgress(), 0.0, 1.0), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(Get(*block, x, y), (std::vector<unsigned short>{1, 32768, 300}));
}

TEST(ScaleImage, EqualSizesCopyAcrossOriginsWithProgressAndNoAbortQuery)
{
    auto source = RandomImage<float>(Rgb(true), IntRect(100, 200, 104, 203), 9, 1);
    // The source holds just 0 and 1, so a remaining -5 would reveal a pixel that was not copied.
    auto destination = MakeImage<float>(Rgb(true), IntRect(-1, -1, 3, 2), -5.0f);
    AbortAfter tester(0); // would abort at its first query
    RecordingSink sink;
    ASSERT_EQ(ScaleImage(*source, *destination, tester, sink, 0.4, 0.7), 0);
    EXPECT_EQ(AllSamples(*destination), AllSamples(*source));
    // A plain copy does not ask the tester, so it completes and returns 0 even when an abort is
    // already pending. Callers that need to stop must ask for themselves.
    EXPECT_EQ(tester.calls, 0);
    // Three rows share the range 0.4 to 0.7 and report when done, 0.1 apart.
    ASSERT_EQ(sink.values.size(), 3u);
    EXPECT_DOUBLE_EQ(sink.values[0], 0.5);
    EXPECT_DOUBLE_EQ(sink.values[1], 0.6);
    EXPECT_DOUBLE_EQ(sink.values[2], 0.7);
}

TEST(ScaleImage, TwoPassesShareTheRangeHalfAndHalf)
{
    auto source = RandomImage<unsigned char>(Gray(), IntRect(0, 0, 10, 10), 1, 255);
    auto destination = MakeImage<unsigned char>(Gray(), IntRect(0, 0, 5, 5));
    RecordingSink sink;
    ASSERT_EQ(ScaleImage(*source, *destination, NeverAborted(), sink, 0.0, 1.0), 0);
    // Vertical shrink into 10 x 5: before each of 10 columns, then its end; then the horizontal
    // shrink over 5 rows.
    std::vector<double> const expected = {0.0,  0.05, 0.1, 0.15, 0.2, 0.25, 0.3, 0.35, 0.4,
                                          0.45, 0.5,  0.5, 0.6,  0.7, 0.8,  0.9, 1.0};
    // The first pass gives 10 + 1 reports and the second 5 + 1, so 17 in all. The value 0.5 occurs
    // twice, as the end of one pass and the start of the next; progress never goes back but may
    // repeat.
    ASSERT_EQ(sink.values.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(sink.values[i], expected[i], 1e-12) << i;
}

TEST(ScaleImage, AbortAtOnceWritesNothing)
{
    struct Case
    {
        std::string name;
        ScaleFunction scale;
        Vector2<int> destinationSize;
    };
    std::vector<Case> const cases = {
        {"stretch", &StretchImage<unsigned char>, {15, 12}},
        {"enlargement through ScaleImage", &ScaleImage<unsigned char>, {15, 12}},
        {"one-axis shrink", &ScaleImage<unsigned char>, {10, 4}},
        {"two passes: the second never runs", &ScaleImage<unsigned char>, {4, 4}},
        {"two passes, the first a stretch", &ScaleImage<unsigned char>, {20, 5}},
    };
    auto source = RandomImage<unsigned char>(Rgb(), IntRect(0, 0, 10, 10), 2, 255);
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto destination = MakeImage<unsigned char>(
            Rgb(), IntRect(0, 0, c.destinationSize.x, c.destinationSize.y), kUntouched);
        AbortAfter tester(0);
        EXPECT_EQ(c.scale(*source, *destination, tester, NoProgress(), 0.0, 1.0), 1);
        // One question in total, even where two passes are needed: the abort result of the first
        // pass has to be returned before the second starts, since that one would ask again and
        // write pixels from an unfinished intermediate image.
        EXPECT_EQ(tester.calls, 1);
        EXPECT_EQ(AllSamples(*destination),
                  std::vector<unsigned char>(AllSamples(*destination).size(), kUntouched));
    }
}

TEST(ScaleImage, EmptySourceOrDifferentLayoutsFailAndLeaveTheDestinationAlone)
{
    auto rgb = RandomImage<unsigned char>(Rgb(), IntRect(0, 0, 6, 6), 4, 255);
    auto empty = MakeImage<unsigned char>(Rgb(), IntRect(3, 3, 3, 3));
    // Same size as the destination, so the refusal must also hold where equal sizes would
    // otherwise lead to a plain copy.
    auto withAlpha = MakeImage<unsigned char>(Rgb(true), IntRect(0, 0, 6, 6), 9);
    struct Case
    {
        std::string name;
        ScaleFunction scale;
        Image<unsigned char> const* source;
    };
    std::vector<Case> const cases = {
        {"ScaleImage from an empty source", &ScaleImage<unsigned char>, empty.get()},
        {"StretchImage from an empty source", &StretchImage<unsigned char>, empty.get()},
        {"ScaleImageVertical from an empty source", &ScaleImageVertical<unsigned char>, empty.get()},
        {"ScaleImageHorizontal from an empty source", &ScaleImageHorizontal<unsigned char>, empty.get()},
        {"ScaleImage from RGBA into RGB", &ScaleImage<unsigned char>, withAlpha.get()},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto destination = MakeImage<unsigned char>(Rgb(), IntRect(0, 0, 6, 6), kUntouched);
        RecordingSink sink;
        AbortAfter tester(100);
        EXPECT_EQ(c.scale(*c.source, *destination, tester, sink, 0.0, 1.0), -1);
        // 6 x 6 pixels of 3 channels make 108 samples. The refusal has to come before the first
        // report and the first question, as the two checks below require.
        EXPECT_EQ(AllSamples(*destination), std::vector<unsigned char>(108, kUntouched));
        EXPECT_TRUE(sink.values.empty());
        EXPECT_EQ(tester.calls, 0);
    }

    // One-axis scaling needs the other extents to agree.
    auto narrower = MakeImage<unsigned char>(Rgb(), IntRect(0, 0, 5, 9), kUntouched);
    EXPECT_EQ(ScaleImageVertical(*rgb, *narrower, NeverAborted(), NoProgress(), 0.0, 1.0), -1);
    EXPECT_EQ(AllSamples(*narrower), std::vector<unsigned char>(135, kUntouched));

    // An empty destination needs nothing.
    auto none = MakeImage<unsigned char>(Rgb(), IntRect(0, 0, 0, 5));
    EXPECT_EQ(ScaleImage(*rgb, *none, NeverAborted(), NoProgress(), 0.0, 1.0), 0);
}

TEST(ScaleImage, ConstantImageStaysConstant)
{
    // From a 7 x 7 source these sizes reach the copy, the shrink on both axes, a stretch combined
    // with a shrink in either direction, the single-pixel destination and the pure enlargement.
    std::vector<Vector2<int>> const sizes = {{7, 7}, {3, 3}, {19, 4}, {4, 19}, {1, 1}, {25, 25}, {12, 1}};
    for (auto size : sizes)
    {
        SCOPED_TRACE(std::to_string(size.x) + " x " + std::to_string(size.y));
        auto source = MakeImage<float>(Rgb(true), IntRect(1, 1, 8, 8), 0.625f);
        auto destination = MakeImage<float>(Rgb(true), IntRect(0, 0, size.x, size.y), -1.0f);
        ASSERT_EQ(ScaleImage(*source, *destination, NeverAborted(), NoProgress(), 0.0, 1.0), 0);
        // Weights computed in floating point may not sum to exactly 1 after division, so a small
        // tolerance is allowed; 0.625 itself has an exact float value, so the difference comes
        // from the scaling alone.
        for (float v : AllSamples(*destination))
            ASSERT_NEAR(v, 0.625f, 1e-6f);
    }
}

} // namespace
