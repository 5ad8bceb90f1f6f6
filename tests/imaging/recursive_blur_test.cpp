/*
 * Tests the Gaussian blur on 8-bit and 16-bit images along its two paths: a direct one with a
 * small window for sigma below 0.5, and a recursive one that filters all rows and then all
 * columns. The early tests check properties such as uniform areas, edges, alpha, spread, progress
 * and aborts. The later ones compare the recursive path bit for bit with a plain line-by-line
 * version kept here, at every available vector width. The two paths differ on abort: the recursive
 * one throws, while the direct one returns a result code. Blurring is in place, so a test that
 * needs the original samples copies them first.
 */
#include "imaging/blur/RecursiveGaussian.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/SimdLevel.h"
#include "tests/support/AbortTesters.h"
#include "tests/support/OperationImages.h"
#include "tests/support/ProgressSinks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace
{

using testabort::AbortAfter;
using testimg::AllSamples;
using testimg::Get;
using testprogress::RecordingSink;

using Grey16 = SingleChannelImage<unsigned short>;

// Fills each pixel from a function of its absolute coordinates, so two calls with the same
// arguments give identical images. The tests use this to rebuild an original after one copy has
// been blurred.
std::unique_ptr<Grey16> Grey16Image(IntRect const& bounds, unsigned short (*f)(int x, int y))
{
    auto image = std::make_unique<Grey16>(bounds);
    for (int y = bounds.y0; y < bounds.y1; ++y)
        for (int x = bounds.x0; x < bounds.x1; ++x)
            *image->PixelAddress(x, y) = f(x, y);
    return image;
}

// The remainder by 32769 lets the values cover 0 to 32768 inclusive, the full scale of these
// samples. For example, (1, 0) gives 7919 and (0, 1) gives 104729 - 3 * 32769 = 6422. Coordinates
// must not be negative, or the remainder could be negative and wrap in the cast.
unsigned short Pattern(int x, int y)
{
    return static_cast<unsigned short>((x * 7919 + y * 104729) % 32769);
}

// Shorthand for a blur that is never aborted and reports progress from 0 to 1. The edge flag is on
// by default, so tests about the outside must pass false.
JzResult Blur(Grey16& image, double sigma, bool edge = true, ProgressUpdateSink& sink = NoProgress())
{
    AbortTester const& never = NeverAborted();
    return RecursiveGaussianBlur(image, never, edge, sink, sigma, 0.0, 1.0);
}

JzResult Blur(Image<unsigned char>& image, double sigma, bool edge = true,
              ProgressUpdateSink& sink = NoProgress())
{
    AbortTester const& never = NeverAborted();
    return RecursiveGaussianBlur(image, never, edge, sink, sigma, 0.0, 1.0);
}

// With an infinite sigma a Gaussian does not fall off with distance, so every sample of the window
// has the same weight.
DirectGaussianKernel BoxKernel()
{
    DirectGaussianKernel k;
    k.sigma = std::numeric_limits<double>::infinity();
    k.c = 0.0;
    return k;
}

TEST(RecursiveBlur, SigmaBelowOneHundredthChangesNothing)
{
    // A NaN fails every comparison, so a test of the form sigma < 0.01 would let it through; it
    // must still end up doing nothing. The smallest sigma that does blur, 0.01, is used in the
    // next test.
    for (double sigma : {0.009, 0.0, -1.0, -0.3, std::numeric_limits<double>::quiet_NaN()})
    {
        SCOPED_TRACE(sigma);
        auto grey = Grey16Image(IntRect(0, 0, 9, 7), Pattern);
        auto before = AllSamples(*grey);
        EXPECT_EQ(Blur(*grey, sigma), 0);
        EXPECT_EQ(AllSamples(*grey), before);

        auto rgba = testimg::MakeImage<unsigned char>(testimg::Rgb(true), IntRect(0, 0, 6, 6), 0);
        testimg::Set<unsigned char>(*rgba, 2, 2, {255, 10, 0, 200});
        auto rgbaBefore = AllSamples(*rgba);
        EXPECT_EQ(Blur(*rgba, sigma), 0);
        EXPECT_EQ(AllSamples(*rgba), rgbaBefore);
    }
}

TEST(RecursiveBlur, UniformImagesStayUniformOnBothPaths)
{
    // The first four sigmas take the direct path and the other four the recursive one, with 0.49
    // and 0.5 on either side of the switch.
    for (double sigma : {0.01, 0.12, 0.3, 0.49, 0.5, 1.8, 2.5, 7.0})
    {
        // A filter whose weights add up to slightly less or more than 1 would show here by
        // shifting some value by one. 0 and 32768 also touch both ends of the range.
        for (unsigned short value : {0, 1, 2, 4, 12345, 32767, 32768})
        {
            SCOPED_TRACE(testing::Message() << "sigma " << sigma << ", value " << value);
            auto grey = testimg::MakeMask<unsigned short>(IntRect(-3, 5, 20, 17), value);
            EXPECT_EQ(Blur(*grey, sigma), 0);
            // The bounds run from -3 to 20 and from 5 to 17, which makes 23 x 12 samples.
            EXPECT_EQ(AllSamples(*grey), std::vector<unsigned short>(23 * 12, value));
        }
        for (unsigned char value : {1, 8, 255})
        {
            SCOPED_TRACE(testing::Message() << "8-bit, sigma " << sigma << ", value " << int(value));
            auto rgba = testimg::MakeImage<unsigned char>(testimg::Rgb(true), IntRect(0, 0, 11, 9), value);
            EXPECT_EQ(Blur(*rgba, sigma), 0);
            EXPECT_EQ(AllSamples(*rgba), std::vector<unsigned char>(11 * 9 * 4, value));
        }
    }
}

TEST(RecursiveBlur, ImagesNarrowerThanFourPixelsAreLeftAloneByTheRecursivePath)
{
    // Too few rows count as much as too few columns: 3 x 20, 20 x 3 and 1 x 1 are all left alone,
    // and the call still reports success.
    for (IntRect bounds : {IntRect(0, 0, 3, 20), IntRect(0, 0, 20, 3), IntRect(5, 5, 6, 6)})
    {
        SCOPED_TRACE(testing::Message() << bounds.Width() << " x " << bounds.Height());
        auto grey = Grey16Image(bounds, Pattern);
        auto before = AllSamples(*grey);
        EXPECT_EQ(Blur(*grey, 1.8), 0);
        EXPECT_EQ(AllSamples(*grey), before);
    }
    // The direct path has no such limit: a 3-pixel-wide image is blurred.
    auto narrow = Grey16Image(IntRect(0, 0, 3, 20), Pattern);
    // A sigma of 0.4 keeps this image on the direct path, and the changed samples prove that it
    // was blurred.
    auto before = AllSamples(*narrow);
    EXPECT_EQ(Blur(*narrow, 0.4), 0);
    EXPECT_NE(AllSamples(*narrow), before);
}

// With a single column at 4, the mirrored position x1 - 2 would be 3, outside the image. The value
// survives only if the whole window is fed from the one pixel.
TEST(RecursiveBlur, OnePixelImageOnTheDirectPathKeepsItsValue)
{
    auto grey = testimg::MakeMask<unsigned short>(IntRect(4, 4, 5, 5), 12345);
    EXPECT_EQ(Blur(*grey, 0.3, true), 0);
    EXPECT_EQ(*grey->PixelAddress(4, 4), 12345);
}

TEST(RecursiveBlur, PaddingOfTheRecursiveLines)
{
    struct Row
    {
        char const* name;
        double sigma;
        bool edge;
        int padding;
    };
    // The expected values follow three sigmas rounded, at least 3, when the outside is zero, and
    // six sigmas rounded, at least 10, when the edge is repeated. For 1.8 these are 5.4 to 5 and
    // 10.8 to 11; for 2.5 without the edge, 7.5 goes up to 8.
    Row const rows[] = {
        {"sigma 1.8, outside is 0", 1.8, false, 5},
        {"sigma 1.8, edge repeated", 1.8, true, 11},
        {"sigma 0.5, outside is 0", 0.5, false, 3},
        {"sigma 0.5, edge repeated", 0.5, true, 10},
        {"sigma 10, outside is 0", 10.0, false, 30},
        {"sigma 10, edge repeated", 10.0, true, 60},
        {"sigma 2.5, rounds half up", 2.5, false, 8},
        {"sigma NaN falls to the minimum", std::nan(""), true, 10},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(RecursiveGaussianPadding(row.sigma, row.edge), row.padding);
    }
    // An infinite sigma has no usable padding, so it must throw and not be turned into an integer
    // length.
    EXPECT_THROW(RecursiveGaussianPadding(std::numeric_limits<double>::infinity(), true), std::bad_alloc);
}

TEST(RecursiveBlur, DirectPathMirrorsBeyondTheEdgesOrReadsZero)
{
    // A box kernel makes every output the mean of its 5 x 5 window, so each value shows which
    // samples the window read. On a one-row image every window row is that row (with the edge
    // flag) or only the middle one counts (without it).
    struct Row
    {
        char const* name;
        bool edge;
        std::vector<unsigned short> expected;
    };
    // Samples 0, 1000, ..., 5000. With the edge flag, x0 - 2 reads x0 + 1 and x0 - 1 reads x0;
    // x1 reads x1 - 2 and x1 + 1 reads x1 - 3.
    Row const rows[] = {
        {"edge flag: left repeated once, right mirrored", true, {800, 1200, 2000, 3000, 3600, 3800}},
        {"no edge flag: zeros outside", false, {120, 240, 400, 600, 560, 480}},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        AbortTester const& never = NeverAborted();
        // The same samples are laid out once as a row and once as a column, so both axes must
        // follow the same edge rule. Starting at 10 reveals positions not taken relative to the
        // image's own bounds.
        auto line = testimg::MakeMask<unsigned short>(IntRect(10, 0, 16, 1));
        auto column = testimg::MakeMask<unsigned short>(IntRect(0, 10, 1, 16));
        for (int i = 0; i < 6; ++i)
        {
            *line->PixelAddress(10 + i, 0) = static_cast<unsigned short>(1000 * i);
            *column->PixelAddress(0, 10 + i) = static_cast<unsigned short>(1000 * i);
        }
        ASSERT_EQ(DirectGaussianBlur(BoxKernel(), *line, never, row.edge, NoProgress(), 0, 1), 0);
        ASSERT_EQ(DirectGaussianBlur(BoxKernel(), *column, never, row.edge, NoProgress(), 0, 1), 0);
        for (int i = 0; i < 6; ++i)
        {
            // The tolerance of 1 allows for rounding; the wrong choice of a sample would shift the
            // mean by much more.
            EXPECT_NEAR(*line->PixelAddress(10 + i, 0), row.expected[i], 1) << "x offset " << i;
            EXPECT_NEAR(*column->PixelAddress(0, 10 + i), row.expected[i], 1) << "y offset " << i;
        }
    }
}

TEST(RecursiveBlur, DirectPathRefusesInconsistentKernels)
{
    auto grey = Grey16Image(IntRect(0, 0, 6, 6), Pattern);
    auto before = AllSamples(*grey);
    AbortTester const& never = NeverAborted();
    DirectGaussianKernel wrongSide = BoxKernel();
    // A side of 7 disagrees with the 5 x 5 window that the kernel otherwise describes, so the call
    // must fail before it writes a sample.
    wrongSide.side = 7;
    EXPECT_EQ(DirectGaussianBlur(wrongSide, *grey, never, true, NoProgress(), 0, 1), JzResult::kFailed);
    EXPECT_EQ(AllSamples(*grey), before);
}

// Builds an image whose 6 x 6 square in the middle is partly transparent and has a different
// colour in every pixel. The channel positions come from `org`, so the same picture can be made
// with alpha first or last.
std::unique_ptr<Image<unsigned char>> ShadowLikeImage(PixelOrganization const& org)
{
    // Transparent except a square of alpha 64 and a coloured ring around part of it.
    auto image = testimg::MakeImage<unsigned char>(org, IntRect(0, 0, 24, 24), 0);
    int const a = org.AlphaIndex();
    int const c = org.ColorStart();
    for (int y = 9; y < 15; ++y)
        for (int x = 9; x < 15; ++x)
        {
            unsigned char* p = image->PixelAddress(x, y);
            p[a] = 64;
            // Ranges from 10 at x = 9 to 60 at x = 14, while the next channel falls from 110 to 60
            // down the rows. The colour thus varies along both axes, and blurring it changes
            // samples.
            p[c] = static_cast<unsigned char>(10 * (x - 8));
            p[c + 1] = static_cast<unsigned char>(200 - 10 * y);
            p[c + 2] = 33;
        }
    return image;
}

TEST(RecursiveBlur, DirectPathKeepsAlphaAndSkipsTransparentPixels)
{
    for (bool alphaLast : {true, false})
    {
        SCOPED_TRACE(alphaLast ? "alpha last" : "alpha first");
        PixelOrganization const org = testimg::Rgb(true, alphaLast);
        auto image = ShadowLikeImage(org);
        auto original = ShadowLikeImage(org);
        // Colour in a transparent pixel must survive too.
        testimg::Set<unsigned char>(*image, 2, 2, {7, 7, 7, 7});
        testimg::Set<unsigned char>(*original, 2, 2, {7, 7, 7, 7});
        int const a = org.AlphaIndex();
        // Set has just written 7 into all four channels, which gives the same pixel for either
        // channel order. Clearing the alpha leaves a transparent pixel that still holds colour.
        unsigned char* hidden = image->PixelAddress(2, 2);
        hidden[a] = 0;
        original->PixelAddress(2, 2)[a] = 0;

        EXPECT_EQ(Blur(*image, 0.3, false), 0);
        // The checks in the loop would also pass for an image that was not blurred at all, so at
        // least one pixel has to differ.
        bool colourChanged = false;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x)
            {
                auto after = Get(*image, x, y);
                auto before = Get(*original, x, y);
                ASSERT_EQ(after[a], before[a]) << x << ", " << y;
                // Where the alpha is 0 the whole pixel must match, including colour that cannot be
                // seen.
                if (before[a] == 0)
                {
                    ASSERT_EQ(after, before) << x << ", " << y;
                }
                colourChanged = colourChanged || after != before;
            }
        EXPECT_TRUE(colourChanged);
    }
}

TEST(RecursiveBlur, EveryChannelIsBlurredOnItsOwnAlphaIncluded)
{
    // With sigma 1.8 the alpha spreads like any colour channel: each channel of an RGBA image
    // ends exactly as a one-channel image holding that channel does.
    for (bool edge : {false, true})
    {
        SCOPED_TRACE(edge ? "edge flag" : "no edge flag");
        PixelOrganization const org = testimg::Rgb(true);
        auto rgba = ShadowLikeImage(org);
        std::vector<std::unique_ptr<Image<unsigned char>>> planes;
        for (int ch = 0; ch < 4; ++ch)
        {
            // Each plane holds one channel of the unblurred image, so the planes must be copied
            // before the RGBA image is blurred in place.
            planes.push_back(testimg::MakeImage<unsigned char>(testimg::Gray(), rgba->bounds()));
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 24; ++x)
                    *planes.back()->PixelAddress(x, y) = rgba->PixelAddress(x, y)[ch];
        }
        EXPECT_EQ(Blur(*rgba, 1.8, edge), 0);
        for (int ch = 0; ch < 4; ++ch)
        {
            EXPECT_EQ(Blur(*planes[ch], 1.8, edge), 0);
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 24; ++x)
                    ASSERT_EQ(rgba->PixelAddress(x, y)[ch], *planes[ch]->PixelAddress(x, y))
                        << "channel " << ch << " at " << x << ", " << y;
        }
        // (7, 12) lies two columns outside the square, where the alpha was 0, and (12, 12) lies
        // inside it, where it was 64. The alpha must have spread outwards and dropped inside, so
        // it was really blurred.
        EXPECT_GT(rgba->PixelAddress(7, 12)[3], 0);
        EXPECT_LT(rgba->PixelAddress(12, 12)[3], 64);
    }
}

TEST(RecursiveBlur, OutsideCountsAsZeroWithoutTheEdgeFlag)
{
    for (double sigma : {0.3, 1.8})
    {
        SCOPED_TRACE(sigma);
        auto withEdge = testimg::MakeMask<unsigned short>(IntRect(0, 0, 30, 30), 20000);
        auto without = testimg::MakeMask<unsigned short>(IntRect(0, 0, 30, 30), 20000);
        Blur(*withEdge, sigma, true);
        Blur(*without, sigma, false);
        // The left column and the bottom row stand for the two axes. With the edge flag the flat
        // image stays at 20000, so any pull towards the zeros outside makes the other image darker
        // there.
        for (int i = 0; i < 30; ++i)
        {
            EXPECT_LT(*without->PixelAddress(0, i), *withEdge->PixelAddress(0, i));
            EXPECT_LT(*without->PixelAddress(i, 29), *withEdge->PixelAddress(i, 29));
        }
        // The centre is 15 pixels from the nearest edge, too far for the outside to change it even
        // by one.
        EXPECT_EQ(*without->PixelAddress(15, 15), 20000);
    }
}

TEST(RecursiveBlur, ImpulseSpreadsWithTheRequestedSigma)
{
    // The recursive filter approximates a Gaussian: the impulse response keeps its mass, stays
    // centred, and its measured standard deviation lies a little above sigma on both axes (the
    // third-order approximation is 10 to 25 % wide at these sigmas).
    for (double sigma : {0.5, 1.0, 1.8, 2.5, 5.0})
    {
        SCOPED_TRACE(sigma);
        auto grey = testimg::MakeMask<unsigned short>(IntRect(0, 0, 81, 81), 0);
        *grey->PixelAddress(40, 40) = 32768;
        EXPECT_EQ(Blur(*grey, sigma), 0);
        // The second moments are taken about pixel 40, not about the measured centre. The centre
        // is checked to lie within 0.05 of it, which changes the variance by at most 0.0025.
        double mass = 0, cx = 0, cy = 0, vx = 0, vy = 0;
        for (int y = 0; y < 81; ++y)
            for (int x = 0; x < 81; ++x)
            {
                double const v = *grey->PixelAddress(x, y);
                mass += v;
                cx += v * (x - 40);
                cy += v * (y - 40);
                vx += v * (x - 40) * (x - 40);
                vy += v * (y - 40) * (y - 40);
            }
        // The 3 % leaves room for faint tail values that are lost when samples are rounded to
        // integers.
        EXPECT_NEAR(mass, 32768.0, 32768.0 * 0.03);
        EXPECT_NEAR(cx / mass, 0.0, 0.05);
        EXPECT_NEAR(cy / mass, 0.0, 0.05);
        for (double spread : {std::sqrt(vx / mass), std::sqrt(vy / mass)})
        {
            EXPECT_GT(spread, sigma);
            EXPECT_LT(spread, sigma * 1.3);
        }
    }
}

// An image whose every row is the same, so the column pass leaves it as the row pass made it.
unsigned short HorizontalPattern(int x, int)
{
    // Every fifth column is bright, so the row pass has plenty to change, while each column is
    // constant.
    return static_cast<unsigned short>(x % 5 == 0 ? 30000 : 1000);
}

TEST(RecursiveBlur, AbortInTheRowPassThrowsWithTheFirstRowsFiltered)
{
    IntRect const bounds(0, 0, 23, 9);
    auto full = Grey16Image(bounds, HorizontalPattern);
    auto original = Grey16Image(bounds, HorizontalPattern);
    EXPECT_EQ(Blur(*full, 1.8), 0);

    auto aborted = Grey16Image(bounds, HorizontalPattern);
    // The tester lets two questions pass and refuses the third. With one question before each row,
    // rows 0 and 1 are finished and the call count is 3.
    AbortAfter thirdRow(2);
    EXPECT_THROW(RecursiveGaussianBlur(*aborted, thirdRow, true, NoProgress(), 1.8, 0, 1),
                 RenderAbortException);
    EXPECT_EQ(thirdRow.calls, 3);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 23; ++x)
        {
            // The finished rows can be compared with the complete blur only because the column
            // pass does not change this pattern.
            auto const& expected = y < 2 ? *full : *original;
            ASSERT_EQ(*aborted->PixelAddress(x, y), *expected.PixelAddress(x, y)) << x << ", " << y;
        }
}

TEST(RecursiveBlur, AbortInTheColumnPassKeepsTheFinishedColumns)
{
    IntRect const bounds(0, 0, 21, 12);
    auto full = Grey16Image(bounds, Pattern);
    EXPECT_EQ(Blur(*full, 2.0), 0);
    // Aborting at the first column leaves exactly the row pass.
    auto rowsOnly = Grey16Image(bounds, Pattern);
    // The 12 rows use up the 12 questions that pass, so the refusal comes before the first column
    // and the image holds the row pass alone.
    AbortAfter firstColumn(12);
    EXPECT_THROW(RecursiveGaussianBlur(*rowsOnly, firstColumn, true, NoProgress(), 2.0, 0, 1),
                 RenderAbortException);

    auto aborted = Grey16Image(bounds, Pattern);
    // Two more questions pass than in the run above, which lets columns 0 and 1 finish.
    AbortAfter thirdColumn(12 + 2);
    EXPECT_THROW(RecursiveGaussianBlur(*aborted, thirdColumn, true, NoProgress(), 2.0, 0, 1),
                 RenderAbortException);
    // Makes sure that the column pass matters for this pattern; otherwise the comparison below
    // could not tell finished columns from unfinished ones.
    EXPECT_NE(AllSamples(*rowsOnly), AllSamples(*full));
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 21; ++x)
        {
            // Columns do not depend on one another, so a finished one already equals the complete
            // blur, and the others still hold the row pass.
            auto const& expected = x < 2 ? *full : *rowsOnly;
            ASSERT_EQ(*aborted->PixelAddress(x, y), *expected.PixelAddress(x, y)) << x << ", " << y;
        }
}

TEST(RecursiveBlur, AbortOnTheDirectPathReturnsOneWithTheFinishedColumns)
{
    IntRect const bounds(0, 0, 10, 6);
    auto full = Grey16Image(bounds, Pattern);
    auto original = Grey16Image(bounds, Pattern);
    EXPECT_EQ(Blur(*full, 0.4), 0);
    auto aborted = Grey16Image(bounds, Pattern);
    // The direct path asks once per column and has no separate row pass, so after two columns the
    // rest of the image still holds its original samples.
    AbortAfter thirdColumn(2);
    EXPECT_EQ(RecursiveGaussianBlur(*aborted, thirdColumn, true, NoProgress(), 0.4, 0, 1),
              JzResult::kAborted);
    EXPECT_EQ(thirdColumn.calls, 3);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x)
        {
            auto const& expected = x < 2 ? *full : *original;
            ASSERT_EQ(*aborted->PixelAddress(x, y), *expected.PixelAddress(x, y)) << x << ", " << y;
        }
}

TEST(RecursiveBlur, ProgressFallsInsideTheGivenRange)
{
    struct Row
    {
        char const* name;
        double sigma;
        int channels;
        size_t reports;
    };
    // Recursive path: one report before every row and every column of every channel; direct path:
    // one after every column.
    Row const rows[] = {
        {"16-bit recursive", 1.8, 1, 9 + 13},
        {"8-bit RGBA recursive", 1.8, 4, 4 * (9 + 13)},
        {"16-bit direct", 0.3, 1, 13},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        RecordingSink sink;
        AbortTester const& never = NeverAborted();
        IntRect const bounds(0, 0, 13, 9);
        if (row.channels == 1)
        {
            auto grey = Grey16Image(bounds, Pattern);
            RecursiveGaussianBlur(*grey, never, true, sink, row.sigma, 0.2, 0.6);
        }
        else
        {
            auto rgba = testimg::MakeImage<unsigned char>(testimg::Rgb(true), bounds, 50);
            RecursiveGaussianBlur(*rgba, never, true, sink, row.sigma, 0.2, 0.6);
        }
        ASSERT_EQ(sink.values.size(), row.reports);
        // Progress may repeat a value but must never go backwards, not even from one channel to
        // the next.
        for (size_t i = 1; i < sink.values.size(); ++i)
            EXPECT_LE(sink.values[i - 1], sink.values[i]);
        EXPECT_GE(sink.values.front(), 0.2);
        EXPECT_LE(sink.values.back(), 0.6 + 1e-12);
        // Sigma 0.5 is where the path changes, and the two paths differ in when they report:
        // before a line, or after a column. Only the first kind begins exactly at `from`, and only
        // the second ends exactly at `to`.
        if (row.sigma >= 0.5)
        {
            // Rows start at `from`; the columns of the last channel start at its midpoint.
            EXPECT_DOUBLE_EQ(sink.values.front(), 0.2);
            // Each channel gets an equal share of the range. With four channels the last one
            // starts at 0.2 + 0.4 * 3 / 4 = 0.5 and its columns start at (0.5 + 0.6) / 2 = 0.55,
            // expected 13 reports from the end.
            double const lastFrom = 0.2 + 0.4 * (row.channels - 1) / row.channels;
            double const lastMid = (lastFrom + 0.6) / 2;
            EXPECT_DOUBLE_EQ(sink.values[sink.values.size() - 13], lastMid);
        }
        else
        {
            EXPECT_DOUBLE_EQ(sink.values.back(), 0.6);
        }
    }
}

// The recursive filter written out one line at a time, all rows and then all columns of one
// channel before the next, as plainly as it can be said; the optimised filter must match it to
// the bit at every vector width. Lines whose flat index (line x channels + channel, rows before
// columns) is `stopAt` or beyond are left alone, as after an abort.
template <class Real, bool kMultiply, class T>
void LineByLineBlur(Image<T>& image, double sigma, bool edge, int64_t stopAt = INT64_MAX)
{
    // The two formulas do not meet at 2.5, where the first gives about 1.504 and the second about
    // 1.598, so the comparison must include 2.5. The second one also needs sigma below about 3.72,
    // or the square root would get a negative argument.
    double const qd =
        sigma >= 2.5 ? 0.98711 * sigma - 0.9633 : 3.97156 - 4.14554 * std::sqrt(1.0 - 0.26891 * sigma);
    // Everything up to here is computed in double and narrowed once. Doing the earlier steps in
    // Real could change the last bit, and with it every coefficient.
    Real const q = static_cast<Real>(qd);
    Real const q2 = q * q;
    Real const q3 = q2 * q;
    Real const b0 = Real(1.57825) + Real(2.44413) * q + Real(1.4281) * q2 + Real(0.422205) * q3;
    Real const b1 = Real(2.44413) * q + Real(2.85619) * q2 + Real(1.26661) * q3;
    Real const b2 = -(Real(1.4281) * q2 + Real(1.26661) * q3);
    Real const b3 = Real(0.422205) * q3;
    // Makes the filter keep constant input: for a steady value v the output is B * v + v * (b1 +
    // b2 + b3) / b0, which is v again.
    Real const B = Real(1) - (b1 + b2 + b3) / b0;
    Real const inv = Real(1) / b0;
    // Multiplying by the rounded reciprocal and dividing can differ in the last bit. Since results
    // are compared exactly, the choice has to match the filter for each sample type.
    auto const feedback = [&](Real s) { return kMultiply ? s * inv : s / b0; };
    int const P = RecursiveGaussianPadding(sigma, edge);
    Real const full = static_cast<Real>(std::is_same<T, unsigned char>::value ? 255 : 32768);

    IntRect const b = image.bounds();
    int const W = b.Width(), H = b.Height(), C = image.organization.totalChannels;
    // Filters one line in place. `step` is the distance between neighbours in samples, so the same
    // code serves rows and columns. The whole line is read into F before anything is written back.
    auto const filterLine = [&](T* first, ptrdiff_t step, int n)
    {
        int const L = n + 2 * P;
        std::vector<Real> F(static_cast<size_t>(L)), G(static_cast<size_t>(L));
        for (int i = 0; i < L; ++i)
        {
            // Clamping the index repeats the first or last sample in the padding. Without the edge
            // flag the padding becomes 0 in the line that uses this.
            int const j = std::min(std::max(i - P, 0), n - 1);
            bool const inside = i >= P && i < P + n;
            F[i] = inside || edge ? static_cast<Real>(first[j * step]) : Real(0);
        }
        // Starts at the first real sample, so the last three padding values serve as history
        // without being filtered. This needs P to be at least 3, which is the smallest padding.
        for (int i = P; i < L; ++i)
            F[i] = B * F[i] + feedback(b1 * F[i - 1] + b2 * F[i - 2] + b3 * F[i - 3]);
        // Gives the backward pass its starting history from the forward results at the far end.
        for (int i = P + n; i < L; ++i)
            G[i] = F[i];
        // Each step reads three values to its right, so L - 4 is the last index that stays within
        // G. The pass overwrites all but the last three padding values and then runs on into the
        // line. With P = 3 it starts right at the last sample.
        for (int i = L - 4; i >= P; --i)
            G[i] = B * F[i] + feedback(b1 * G[i + 1] + b2 * G[i + 2] + b3 * G[i + 3]);
        for (int x = 0; x < n; ++x)
        {
            // Adding 0.5 and then cutting off the fraction rounds to the nearest value. The limits
            // are applied before the cast, since converting an out-of-range value to an integer
            // type is undefined.
            Real const v = G[P + x] + Real(0.5);
            first[x * step] = v < 0 ? T(0) : static_cast<T>(std::min(v, full));
        }
    };
    for (int c = 0; c < C; ++c)
    {
        for (int y = 0; y < H; ++y)
            if (int64_t(y) * C + c < stopAt)
                filterLine(image.PixelAddress(b.x0, b.y0 + y) + c, image.pixelStep, W);
        // Column indices go on after the H * C row lines. With 9 rows and 4 channels, column 0
        // starts at 36, and a stopAt of 49 leaves out everything from column 3, channel 1,
        // onwards.
        for (int x = 0; x < W; ++x)
            if (int64_t(H) * C + int64_t(x) * C + c < stopAt)
                filterLine(image.PixelAddress(b.x0 + x, b.y0) + c, image.rowStep, H);
    }
}

// 8-bit samples are filtered in double, and the feedback is divided by b0.
void ReferenceBlur(Image<unsigned char>& image, double sigma, bool edge, int64_t stopAt = INT64_MAX)
{
    LineByLineBlur<double, false>(image, sigma, edge, stopAt);
}

// 16-bit samples are filtered in float, with the reciprocal of b0 multiplied in. Both choices must
// stay in step with the filter under test, or the exact comparisons fail.
void ReferenceBlur(Image<unsigned short>& image, double sigma, bool edge, int64_t stopAt = INT64_MAX)
{
    LineByLineBlur<float, true>(image, sigma, edge, stopAt);
}

// Noise with ramps and a hard step, over the whole range of the samples.
template <class T> void FillNoise(Image<T>& image, uint32_t seed)
{
    uint32_t const top = std::is_same<T, unsigned char>::value ? 255 : 32768;
    IntRect const& b = image.bounds();
    uint32_t state = seed;
    for (int y = b.y0; y < b.y1; ++y)
    {
        T* p = image.PixelAddress(b.x0, y);
        for (int i = 0; i < b.Width() * image.organization.totalChannels; ++i)
        {
            // The unsigned arithmetic wraps by definition, so a seed gives the same noise on every
            // platform. The shift in the next line drops the low bits, which repeat quickly in
            // this kind of generator.
            state = state * 1664525u + 1013904223u;
            // For 16 bits the noise covers 0 to 16384, and the rows below the middle add another
            // 16384, which makes the hard step between the two halves.
            uint32_t const value = (state >> 9) % (top / 2 + 1) + (y > b.y0 + b.Height() / 2 ? top / 2 : 0);
            p[i] = static_cast<T>(std::min(value, top));
        }
    }
}

TEST(RecursiveBlur, EveryVectorWidthMatchesTheLineByLineFilterExactly)
{
    // Sizes that leave partial groups of lines at every width, the smallest image the filter
    // blurs, padding longer than a line (sigma 20 at the edge), and a view inside a larger image
    // (its rows lie further apart than its width; the samples around it must not change).
    struct Kind
    {
        char const* name;
        std::function<std::unique_ptr<Image<unsigned char>>(IntRect const&)> make8;
        std::function<std::unique_ptr<SingleChannelImage<unsigned short>>(IntRect const&)> make16;
    };
    // Exactly one of the two makers is set in each row, and the test picks the one that is not
    // null.
    std::vector<Kind> const kinds = {
        {"8-bit RGBA",
         [](IntRect const& r) { return testimg::MakeImage<unsigned char>(testimg::Rgb(true), r); }, nullptr},
        {"8-bit RGB",
         [](IntRect const& r) { return testimg::MakeImage<unsigned char>(testimg::Rgb(false), r); }, nullptr},
        {"8-bit grey", [](IntRect const& r) { return testimg::MakeImage<unsigned char>(testimg::Gray(), r); },
         nullptr},
        {"16-bit grey", nullptr, [](IntRect const& r) { return testimg::MakeMask<unsigned short>(r); }},
    };
    // These are 4 x 4, 37 x 23 and 131 x 70. At sigma 20 with the edge flag the padding is 120
    // samples, longer than most of these lines.
    std::vector<IntRect> const sizes = {IntRect(0, 0, 4, 4), IntRect(-3, 7, 34, 30), IntRect(0, 0, 131, 70)};
    IntRect const outer(0, 0, 150, 90), inner(3, 5, 140, 84);
    for (Kind const& kind : kinds)
        for (int level = 0; level < SimdLevelsAvailable(); ++level)
        {
            ScopedSimdCeiling const ceiling{static_cast<SimdLevel>(level)};
            for (double sigma : {0.5, 1.0, 3.7, 20.0})
                for (bool edge : {false, true})
                {
                    SCOPED_TRACE(testing::Message()
                                 << kind.name << ", " << SimdLevelName(static_cast<SimdLevel>(level))
                                 << ", sigma " << sigma << ", edge " << edge);
                    // A generic lambda, because the two makers return different image types while
                    // the checks are the same.
                    auto const check = [&](auto& make)
                    {
                        for (IntRect const& r : sizes)
                        {
                            SCOPED_TRACE(testing::Message() << r.Width() << " x " << r.Height());
                            auto actual = make(r);
                            FillNoise(*actual, 7u + static_cast<uint32_t>(r.Width()));
                            auto expected = make(r);
                            expected->CopyFrom(*actual, r);
                            ReferenceBlur(*expected, sigma, edge);
                            EXPECT_EQ(Blur(*actual, sigma, edge), 0);
                            ASSERT_EQ(AllSamples(*actual), AllSamples(*expected));
                        }
                        auto big = make(outer);
                        FillNoise(*big, 99u);
                        auto expectedBig = make(outer);
                        expectedBig->CopyFrom(*big, outer);
                        using View = std::remove_reference_t<decltype(*big)>;
                        // Both views refer to the samples of their larger images, so blurring a
                        // view changes the image around which it was made.
                        View actualView(*big, inner);
                        View expectedView(*expectedBig, inner);
                        ReferenceBlur(expectedView, sigma, edge);
                        EXPECT_EQ(Blur(actualView, sigma, edge), 0);
                        // Compares the whole outer image and not just the view, so a sample
                        // written outside the inner rectangle is found too.
                        ASSERT_EQ(AllSamples(*big), AllSamples(*expectedBig)) << "view inside a larger image";
                    };
                    if (kind.make8)
                        check(kind.make8);
                    else
                        check(kind.make16);
                }
        }
}

TEST(RecursiveBlur, EightBitAbortLeavesTheLinesBeforeItFilteredInEveryChannel)
{
    // The channels of a line are filtered together: the tester is asked once per channel of each
    // line (rows first, then columns), and a refusal leaves exactly the lines asked about before
    // it filtered, whatever channel they belong to.
    IntRect const bounds(0, 0, 23, 9);
    int const rowQuestions = 9 * 4;
    // The cases stop at the first line, within row 2 (10 = 2 * 4 + 2, so two of its channels are
    // done), at the first column, within column 3, and just before the very last line.
    for (int passing : {0, 10, rowQuestions, rowQuestions + 13, rowQuestions + 23 * 4 - 1})
        for (int level = 0; level < SimdLevelsAvailable(); ++level)
        {
            ScopedSimdCeiling const ceiling{static_cast<SimdLevel>(level)};
            SCOPED_TRACE(testing::Message()
                         << passing << " questions pass, " << SimdLevelName(static_cast<SimdLevel>(level)));
            auto image = testimg::MakeImage<unsigned char>(testimg::Rgb(true), bounds);
            FillNoise(*image, 5u);
            auto expected = testimg::MakeImage<unsigned char>(testimg::Rgb(true), bounds);
            expected->CopyFrom(*image, bounds);
            // The number of questions that pass doubles as the index of the first line left alone,
            // because the reference numbers lines in the order in which the tester is asked.
            ReferenceBlur(*expected, 1.8, true, passing);
            AbortAfter abort(passing);
            RecordingSink sink;
            EXPECT_THROW(RecursiveGaussianBlur(*image, abort, true, sink, 1.8, 0, 1), RenderAbortException);
            // After the refusal the tester must not be asked again. The progress count below is
            // the same, so the refused line has been reported as well.
            EXPECT_EQ(abort.calls, passing + 1);
            EXPECT_EQ(sink.values.size(), static_cast<size_t>(passing + 1));
            EXPECT_EQ(AllSamples(*image), AllSamples(*expected));
        }
}

TEST(RecursiveBlur, EightBitAbortWhileEarlierRowsAwaitTheirBackwardPass)
{
    // Rows may be filtered in overlapping groups, a group's forward pass beside the previous one's
    // backward pass: a refusal must still leave every row asked about before it filtered, the last
    // full group too, and no row after it touched.
    IntRect const bounds(0, 0, 11, 40);
    // The 40 rows ask 160 questions, so every case stops within the row pass. 24 and 96 end on
    // whole rows, 6 and 24 of them, while 53 and 137 end one channel into rows 13 and 34.
    for (int passing : {24, 48 + 5, 96, 120 + 17})
        for (int level = 0; level < SimdLevelsAvailable(); ++level)
        {
            ScopedSimdCeiling const ceiling{static_cast<SimdLevel>(level)};
            SCOPED_TRACE(testing::Message()
                         << passing << " questions pass, " << SimdLevelName(static_cast<SimdLevel>(level)));
            auto image = testimg::MakeImage<unsigned char>(testimg::Rgb(true), bounds);
            FillNoise(*image, 11u);
            auto expected = testimg::MakeImage<unsigned char>(testimg::Rgb(true), bounds);
            expected->CopyFrom(*image, bounds);
            ReferenceBlur(*expected, 1.0, true, passing);
            AbortAfter abort(passing);
            EXPECT_THROW(RecursiveGaussianBlur(*image, abort, true, NoProgress(), 1.0, 0, 1),
                         RenderAbortException);
            EXPECT_EQ(abort.calls, passing + 1);
            // A group whose backward pass was dropped at the abort, or a row written too early,
            // would show up here as a difference from the reference.
            EXPECT_EQ(AllSamples(*image), AllSamples(*expected));
        }
}

} // namespace
