/*
 * Checks colour clustering and the labelling built on it: Initialize draws start colours from an
 * analysis image by seed and moves them as Lab centres in k-means passes, and LabelPixels then
 * rewrites a tile in place with the lightness of its labels' centres. Centres must exist before a
 * tile is labelled. Many tests build a segmenter with zero passes to see the bare start centres,
 * then compare a second one that ran passes from the same seed. Expected values come from plain
 * reference walks in the helpers, often compared exactly, so rounding and summing order matter.
 * The thread pool is the one piece of global state changed here, and its test puts it back.
 */
#include "imaging/blur/GaussianBlurImage.h"
#include "imaging/color/ColorConversion.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/JzResult.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/geometry/RandomGenerator.h"
#include "imaging/operations/Alpha.h"
#include "media/toolkit/analysis/ColorSegmentation.h"
#include "tests/support/AbortTesters.h"
#include "tests/support/OperationImages.h"
#include "tests/support/ProgressSinks.h"

#include <QThreadPool>
#include <algorithm>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using testimg::Get;
using testimg::MakeImage;
using testimg::MakeMask;
using testimg::Rgb;
using testimg::Set;
using testprogress::RecordingSink;

using Segmenter8 = Segmenter<unsigned char, unsigned char>;
using Segmenter16 = Segmenter<unsigned short, unsigned char>;
using Rgb8 = std::array<unsigned char, 3>;

using testabort::AbortAfter;

// Scales bytes to 0..1 before converting. Several tests compare the result with a centre by ==,
// which works only while this gives the same floats as the segmenter's own conversion.
std::array<float, 3> Lab(Rgb8 const& c)
{
    float const rgb[3] = {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f};
    std::array<float, 3> lab{};
    RGBToLab(rgb, lab.data());
    return lab;
}

// A centre already holds Lab values, so this overload only copies its three samples and converts
// nothing.
std::array<float, 3> Lab(Pixel<float> const& p)
{
    return {p[0], p[1], p[2]};
}

// Straight-line distance in Lab: differences of 3, 4 and 12 give the root of 169, which is 13.
float Distance(std::array<float, 3> const& a, std::array<float, 3> const& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

/// Every pixel a colour of its own (as long as the image has at most 4096 pixels).
std::unique_ptr<Image<unsigned char>> DistinctColours(IntRect const& bounds)
{
    auto image = MakeImage<unsigned char>(Rgb(), bounds);
    // The running index is written in base 16, one digit per channel. Pixel 300 has the digits 12,
    // 2 and 1 from the lowest up and becomes (199, 35, 27). From 4096 on the blue digit passes 15
    // and wraps, and colours repeat.
    int i = 0;
    for (int y = bounds.y0; y < bounds.y1; ++y)
        for (int x = bounds.x0; x < bounds.x1; ++x, ++i)
            Set<unsigned char>(*image, x, y,
                               {static_cast<unsigned char>((i % 16) * 16 + 7),
                                static_cast<unsigned char>((i / 16 % 16) * 16 + 3),
                                static_cast<unsigned char>((i / 256) * 16 + 11)});
    return image;
}

// Fills all channels in raster order from one generator, so the same bounds, seed and alpha choice
// give the same picture. With alpha the transparency is random too, and about one pixel in 256 is
// fully transparent.
std::unique_ptr<Image<unsigned char>> RandomColours(IntRect const& bounds, int seed, bool alpha = false)
{
    auto image = MakeImage<unsigned char>(Rgb(alpha), bounds);
    RandomGenerator random(seed);
    for (int y = bounds.y0; y < bounds.y1; ++y)
        for (int x = bounds.x0; x < bounds.x1; ++x)
        {
            unsigned char* p = image->PixelAddress(x, y);
            for (int c = 0; c < image->channels(); ++c)
                p[c] = static_cast<unsigned char>(random.NextInt(256));
        }
    return image;
}

// Turns the centres into plain arrays, whose == compares them float by float without a tolerance.
std::vector<std::array<float, 3>> Centers(Segmenter8 const& s)
{
    std::vector<std::array<float, 3>> out;
    for (auto const& c : s.Centers())
        out.push_back(Lab(c));
    return out;
}

/// k-means from the given centres as one plain walk does it: label every opaque pixel with its
/// nearest centre (squares in single precision, ties to the lower index), then add up each
/// centre's pixels in raster order; at most `passes` passes, ending after one that changes no
/// label.
std::vector<std::array<float, 3>> RasterOrderKMeans(Image<unsigned char> const& image,
                                                    std::vector<std::array<float, 3>> centres, int passes)
{
    IntRect const& b = image.bounds();
    bool const alpha = image.organization.hasAlpha;
    // Labels start at 0, so a pixel that finds centre 0 nearest in the first pass does not count
    // as a change. They are kept between passes, while the sums and counts below start afresh in
    // each.
    std::vector<size_t> labels(static_cast<size_t>(b.Width()) * static_cast<size_t>(b.Height()), 0);
    for (int pass = 0; pass < passes; ++pass)
    {
        int changes = 0;
        std::vector<std::array<float, 3>> sums(centres.size(), {0.0f, 0.0f, 0.0f});
        std::vector<int> counts(centres.size(), 0);
        size_t i = 0;
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = b.x0; x < b.x1; ++x, ++i)
            {
                auto const v = Get(image, x, y);
                // A fully transparent pixel neither changes a label nor adds to a sum. The index
                // still advances, because it is stepped in the loop header, so labels stay matched
                // to their pixels.
                if (alpha && v[3] == 0)
                    continue;
                auto const lab = Lab(Rgb8{v[0], v[1], v[2]});
                size_t best = 0;
                float bestSquared = std::numeric_limits<float>::infinity();
                for (size_t k = 0; k < centres.size(); ++k)
                {
                    float const dL = lab[0] - centres[k][0], da = lab[1] - centres[k][1],
                                db = lab[2] - centres[k][2];
                    // The grouping of this sum is part of the reference. Float addition rounds
                    // differently in another order, which could tip a near tie to another centre
                    // and break the exact comparison.
                    float const d = db * db + (da * da + dL * dL);
                    // The strict comparison leaves a tie with the centre found first, the one with
                    // the lower index.
                    if (d < bestSquared)
                    {
                        bestSquared = d;
                        best = k;
                    }
                }
                changes += labels[i] != best;
                labels[i] = best;
                for (int c = 0; c < 3; ++c)
                    sums[best][static_cast<size_t>(c)] += lab[static_cast<size_t>(c)];
                ++counts[best];
            }
        // Centres move only after the whole image has been labelled, so the labels of one pass all
        // come from the same centres. A centre without pixels is left where it was, which also
        // avoids dividing by zero.
        for (size_t k = 0; k < centres.size(); ++k)
            if (counts[k] > 0)
                for (size_t c = 0; c < 3; ++c)
                    centres[k][c] = sums[k][c] / static_cast<float>(counts[k]);
        // Tested after the centres have moved, so the means of the last pass still count even when
        // no label changed.
        if (changes == 0)
            break;
    }
    return centres;
}

// ---- Clustering ---------------------------------------------------------------------------

TEST(SegmenterInitialize, TheSameSeedGivesTheSameCentresAndAnotherSeedOtherStarts)
{
    // The layer is ten times the analysis image in both directions. Start positions are drawn over
    // the layer and scaled down to the image.
    IntRect const layer(0, 0, 600, 400);
    auto analysis = RandomColours(IntRect(0, 0, 60, 40), 9);
    Segmenter8 a(layer, 3, 100), b(layer, 3, 100);
    EXPECT_EQ(a.Initialize(*analysis, 6, 42, NeverAborted(), NoProgress(), 0.0), 0);
    EXPECT_EQ(b.Initialize(*analysis, 6, 42, NeverAborted(), NoProgress(), 0.0), 0);
    ASSERT_EQ(a.Centers().size(), 6u);
    EXPECT_EQ(Centers(a), Centers(b));

    // With zero passes the centres stay at the drawn starts, which makes the effect of the seed
    // visible by itself.
    Segmenter8 startsA(layer, 0, 100), startsB(layer, 0, 100);
    startsA.Initialize(*analysis, 6, 42, NeverAborted(), NoProgress(), 0.0);
    startsB.Initialize(*analysis, 6, 43, NeverAborted(), NoProgress(), 0.0);
    // Counts centres equal at the same index. One chance match among the six is accepted, two are
    // not.
    int same = 0;
    for (size_t i = 0; i < 6; ++i)
        same += Centers(startsA)[i] == Centers(startsB)[i];
    EXPECT_LT(same, 2) << "another seed draws other start positions";
    EXPECT_NE(Centers(startsA), Centers(a)) << "the passes move the centres";
}

// The set-up tasks convert, label and sum on every core: the centres (each summed in raster
// order) and the progress reports must be those of one thread, whatever the strips and however
// many threads share the centres, transparent pixels included. The patches give the centres runs
// of labels and whole blocks without one of their own; the noise, labels changing pixel by pixel.
TEST(SegmenterInitialize, OnAllCoresFindsTheOneThreadCentresAndReports)
{
    // The pool is global to the process, so its thread count is remembered here and put back after
    // the loops.
    int const pool = QThreadPool::globalInstance()->maxThreadCount();
    IntRect const layer(0, 0, 1500, 1700);
    for (bool alpha : {false, true})
        for (bool patches : {false, true})
        {
            SCOPED_TRACE(std::string(alpha ? "alpha" : "no alpha") + (patches ? ", patches" : ", noise"));
            auto analysis = RandomColours(IntRect(0, 0, 150, 170), alpha ? 5 : 6, alpha);
            if (patches)
                for (int y = 0; y < 170; ++y)
                    for (int x = 0; x < 150; ++x)
                    {
                        unsigned char* p = analysis->PixelAddress(x, y);
                        // Each patch gets its own base colour, with the noise cut to 0..15 on top.
                        // At x = 80, y = 50 the patch is 2 * 5 + 2 = 12, its red base is 444 % 240
                        // = 204, and the pixel's red lies in 204..219. The largest possible sum,
                        // 239 + 15, still fits a byte.
                        int const patch = (x / 37) * 5 + y / 23;
                        p[0] = static_cast<unsigned char>(p[0] / 16 + patch * 37 % 240);
                        p[1] = static_cast<unsigned char>(p[1] / 16 + patch * 91 % 240);
                        p[2] = static_cast<unsigned char>(p[2] / 16 + patch * 53 % 240);
                    }
            // The first segmenter runs no pass and supplies the start centres for the reference
            // walk; the second runs up to four passes on one thread. A change limit of 0 matches
            // the reference, which goes on until a pass changes no label.
            Segmenter8 starts(layer, 0, 0), one(layer, 4, 0);
            starts.Initialize(*analysis, 7, 11, NeverAborted(), NoProgress(), 0.0, false);
            RecordingSink oneSink;
            one.Initialize(*analysis, 7, 11, NeverAborted(), oneSink, 0.0, false);
            // Ties the one-thread result to the plain walk first, so that the comparisons below
            // measure the thread counts against a result already checked.
            EXPECT_EQ(Centers(one), RasterOrderKMeans(*analysis, Centers(starts), 4));
            for (int threads : {1, 2, 4, 7})
            {
                SCOPED_TRACE(threads);
                QThreadPool::globalInstance()->setMaxThreadCount(threads);
                Segmenter8 all(layer, 4, 0);
                RecordingSink allSink;
                // The last argument turns the sharing between threads on. One thread is among the
                // counts, so the shared path is also checked without real concurrency.
                all.Initialize(*analysis, 7, 11, NeverAborted(), allSink, 0.0, true);
                ASSERT_EQ(all.Centers().size(), 7u);
                EXPECT_EQ(Centers(all), Centers(one));
                // The lists of reports are compared whole, so their values, number and order must
                // all match.
                EXPECT_EQ(allSink.values, oneSink.values);
            }
        }
    QThreadPool::globalInstance()->setMaxThreadCount(pool);
}

// The blur before the clustering leaves out the alpha passes of an opaque copy and runs them in
// bands of rows side by side: every copy must come out as premultiplied, blurred and made
// straight again in one walk, to the byte.
TEST(SegmenterBlur, EqualsTheBlurInPremultipliedAlphaForOpaqueAndTransparentCopies)
{
    // 40 by 73 pixels with an origin away from zero, so a mix-up of image and buffer coordinates
    // would show.
    IntRect const bounds(3, 2, 43, 75);
    struct Case
    {
        char const* name;
        // Counts in raster order from pixel 0. The 97 case makes 31 of the 2920 pixels
        // transparent, and the value 1 gives each pixel the case's alpha.
        int transparentEvery; // 0: opaque
        unsigned char alpha;
    };
    Case const cases[] = {{"opaque", 0, 255}, {"one pixel in 97 transparent", 97, 0}, {"half alpha", 1, 128}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto copy = RandomColours(bounds, 21, true);
        int i = 0;
        for (int y = bounds.y0; y < bounds.y1; ++y)
            for (int x = bounds.x0; x < bounds.x1; ++x, ++i)
                copy->PixelAddress(x, y)[3] =
                    c.transparentEvery > 0 && i % c.transparentEvery == 0 ? c.alpha : 255;
        // The reference is copied before the call under test, which blurs its image in place.
        // Premultiplying first weights each colour by its alpha, so the hidden colour of a
        // transparent pixel does not bleed into its neighbours; the division afterwards restores
        // straight alpha.
        Image<unsigned char> expected(copy->organization, bounds);
        expected.CopyFrom(*copy, bounds);
        PremultiplyAlpha(expected);
        GaussianBlurImageOnAllCores(expected, bounds, 1, NeverAborted(), NoProgress(), 2.5f, 2.5f, 0.0, 1.0);
        UnpremultiplyAlpha(expected);

        BlurForSegmentation(*copy, 2.5f, NeverAborted(), NoProgress());
        // Matching bytes are not enough: the copy must also be marked with the same kind of alpha,
        // or later readers would interpret its colours differently.
        EXPECT_EQ(copy->organization.straightAlpha, expected.organization.straightAlpha);
        int differing = 0;
        for (int y = bounds.y0; y < bounds.y1; ++y)
            for (int x = bounds.x0; x < bounds.x1; ++x)
                differing += Get(*copy, x, y) != Get(expected, x, y);
        EXPECT_EQ(differing, 0);
    }
}

TEST(SegmenterInitialize, AtMostAHundredPixelsRunNoPassAndKeepTheDrawnStarts)
{
    // A seed area of 1000 by 1000 that starts at (100, 50), so the offset has to be taken off
    // before a drawn position is scaled to the image.
    IntRect const seedRect(100, 50, 1100, 1050);
    for (int width : {10, 11})
    {
        // Ten rows of 10 or 11 pixels give 100 or 110 pixels, one case at the change limit of 100
        // and one above it.
        SCOPED_TRACE(width);
        IntRect const bounds(0, 0, width, 10);
        auto analysis = DistinctColours(bounds);
        Segmenter8 segmenter(seedRect, 3, 100);
        segmenter.Initialize(*analysis, 5, 2024, NeverAborted(), NoProgress(), 0.0);

        // Repeats the segmenter's draws with a generator of the same seed. The order is part of
        // the contract: x before y for each centre, with no other draw in between.
        RandomGenerator random(2024);
        double const m = width / 1000.0;
        int moved = 0;
        for (int i = 0; i < 5; ++i)
        {
            // At width 10 the factor is 0.01, so a drawn x of 730 lands on column trunc(6.3) = 6.
            // At width 11 it is 0.011, and a drawn y of 1000 gives row 10, which is past the last
            // row and becomes 9.
            double const x = random.NextDouble(100, 1100);
            double const y = random.NextDouble(50, 1050);
            int const px = static_cast<int>(std::trunc((x - 100) * m));
            // The same factor serves both axes, so rows may be drawn past the image: the nearest row.
            int const py = std::min(9, static_cast<int>(std::trunc((y - 50) * m)));
            auto const start = Get(*analysis, px, py);
            auto const centre = Lab(segmenter.Centers()[static_cast<size_t>(i)]);
            if (width == 10)
                EXPECT_EQ(centre, Lab(Rgb8{start[0], start[1], start[2]})) << "centre " << i;
            else
                moved += centre != Lab(Rgb8{start[0], start[1], start[2]});
        }
        // Only some movement is required here, because a start may happen to equal the mean of its
        // pixels.
        if (width == 11)
        {
            EXPECT_GT(moved, 0) << "110 pixels are more than the change limit: a pass runs";
        }
    }
}

// Two colours and six clusters: at least four start centres repeat a lower one, and ties go to
// the lower index, so those clusters receive no pixel.
TEST(SegmenterInitialize, AClusterThatReceivesNoPixelKeepsItsCentre)
{
    IntRect const bounds(0, 0, 20, 20);
    Rgb8 const red{200, 30, 30}, blue{20, 40, 210};
    auto analysis = MakeImage<unsigned char>(Rgb(), bounds);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
        {
            Rgb8 const& c = (x + y) % 3 == 0 ? red : blue;
            Set<unsigned char>(*analysis, x, y, {c[0], c[1], c[2]});
        }
    // A change limit of -1 lets the pass run however few labels change. Both segmenters draw the
    // same starts from seed 5, which must hit both colours: from six equal starts the first
    // cluster would take red and blue together and end up between them.
    Segmenter8 starts(bounds, 0, -1);
    starts.Initialize(*analysis, 6, 5, NeverAborted(), NoProgress(), 0.0);
    Segmenter8 segmenter(bounds, 1, -1);
    segmenter.Initialize(*analysis, 6, 5, NeverAborted(), NoProgress(), 0.0);

    auto const first = Centers(starts);
    auto const after = Centers(segmenter);
    int empty = 0;
    for (size_t i = 0; i < first.size(); ++i)
    {
        SCOPED_TRACE(i);
        for (float v : after[i])
            ASSERT_TRUE(std::isfinite(v));
        // Exact equality is enough to find repeats, since equal bytes convert to equal Lab floats.
        bool repeatsEarlier = false;
        for (size_t j = 0; j < i; ++j)
            repeatsEarlier |= first[j] == first[i];
        if (repeatsEarlier)
        {
            ++empty;
            EXPECT_EQ(after[i], first[i]);
        }
        else
        {
            // A cluster that did receive pixels has one colour only. The small tolerance allows
            // for the rounding of summing many equal floats and dividing again.
            float const toRed = Distance(after[i], Lab(red)), toBlue = Distance(after[i], Lab(blue));
            EXPECT_LT(std::min(toRed, toBlue), 1e-3f) << "the mean of identical colours";
        }
    }
    EXPECT_GE(empty, 4);
}

TEST(SegmenterInitialize, TransparentPixelsMoveNoCentre)
{
    IntRect const bounds(0, 0, 30, 20);
    Rgb8 const red{200, 30, 30}, blue{20, 40, 210}, green{10, 240, 20};
    auto analysis = MakeImage<unsigned char>(Rgb(true), bounds);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
        {
            // 7x runs through all five remainders in each five neighbouring columns, so exactly 12
            // of the 30 pixels in a row are hidden, 240 in all. Enough green is present to move a
            // centre visibly if alpha were ignored.
            bool const hidden = (x * 7 + y * 3) % 5 < 2; // 40 % of the pixels: green but transparent
            Rgb8 const& c = hidden ? green : (x < 15 ? red : blue);
            Set<unsigned char>(*analysis, x, y,
                               {c[0], c[1], c[2], static_cast<unsigned char>(hidden ? 0 : 255)});
        }
    // A seed whose start positions all lie on visible pixels: the starts are read regardless of alpha.
    int seed = 0;
    // Tries seeds 1 to 199 and keeps the first that fits; 0 stands for none found, which the
    // assertion below turns into a failure.
    for (int candidate = 1; candidate < 200 && seed == 0; ++candidate)
    {
        Segmenter8 starts(bounds, 0, -1);
        starts.Initialize(*analysis, 3, candidate, NeverAborted(), NoProgress(), 0.0);
        bool onGreen = false;
        for (auto const& c : Centers(starts))
            onGreen |= c == Lab(green);
        bool hasRed = false, hasBlue = false;
        for (auto const& c : Centers(starts))
        {
            hasRed |= c == Lab(red);
            hasBlue |= c == Lab(blue);
        }
        // Both visible colours must be among the starts. If only one were, a single cluster would
        // collect red and blue pixels together and end far from either, failing the check for a
        // reason unrelated to alpha.
        if (!onGreen && hasRed && hasBlue)
            seed = candidate;
    }
    ASSERT_NE(seed, 0);

    Segmenter8 segmenter(bounds, 3, -1);
    segmenter.Initialize(*analysis, 3, seed, NeverAborted(), NoProgress(), 0.0);
    // Three centres share two visible colours, so one start repeats another. It receives no pixel
    // and stays on its colour, which passes the check as well.
    for (auto const& c : Centers(segmenter))
    {
        float const toRed = Distance(c, Lab(red)), toBlue = Distance(c, Lab(blue));
        EXPECT_LT(std::min(toRed, toBlue), 1e-3f) << "green, transparent, pulled no centre";
    }
}

TEST(SegmenterInitialize, ClusterCountsAreHeldBetweenTwoAndWhatTheLabelsCanTell)
{
    struct Row
    {
        char const* name;
        int requested;
        int expected;
    };
    // Labels are stored as unsigned char here, so 256 is the largest number of clusters they can
    // tell apart. Requests below 2 are raised to 2 and requests above 256 are lowered, without an
    // error.
    Row const rows[] = {
        {"negative", -5, 2},
        {"zero", 0, 2},
        {"one", 1, 2},
        {"two", 2, 2},
        {"three", 3, 3},
        {"256, every label", 256, 256},
        {"257, one past the labels", 257, 256},
        {"a thousand", 1000, 256},
    };
    auto analysis = RandomColours(IntRect(0, 0, 64, 48), 3);
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        Segmenter8 segmenter(IntRect(0, 0, 64, 48), 3, 100);
        segmenter.Initialize(*analysis, row.requested, 1, NeverAborted(), NoProgress(), 0.0);
        EXPECT_EQ(segmenter.ClusterCount(), row.expected);
        EXPECT_EQ(static_cast<int>(segmenter.Centers().size()), row.expected);
        // Labels index the centres: a count past 256 would read past them here.
        auto tile = RandomColours(IntRect(0, 0, 24, 24), 8, true);
        // Labelling with the clamped count runs the centre lookup as a real render would, beyond
        // checking the numbers alone.
        EXPECT_EQ(segmenter.LabelPixels(*tile, NeverAborted(), NoProgress()), 0);
    }
}

// An empty image and an image without three colour channels are refused by exception, and a
// refusal must leave the earlier centres usable.
TEST(SegmenterInitialize, RefusesInputsItCannotClusterAndKeepsItsCentres)
{
    auto analysis = RandomColours(IntRect(0, 0, 8, 8), 1);
    Segmenter8 segmenter(IntRect(0, 0, 8, 8), 3, 100);
    segmenter.Initialize(*analysis, 3, 1, NeverAborted(), NoProgress(), 0.0);
    auto const before = Centers(segmenter);

    Image<unsigned char> empty(Rgb(), IntRect());
    EXPECT_THROW(segmenter.Initialize(empty, 3, 1, NeverAborted(), NoProgress(), 0.0), std::invalid_argument);
    auto grey = MakeImage<unsigned char>(testimg::Gray(), IntRect(0, 0, 8, 8), 9);
    EXPECT_THROW(segmenter.Initialize(*grey, 3, 1, NeverAborted(), NoProgress(), 0.0), std::invalid_argument);
    EXPECT_EQ(Centers(segmenter), before);

    // An empty seed area leaves no place to draw start positions from, so clustering is refused
    // although the image itself is fine. The segmenter then has no centres, and labelling with it
    // is a logic_error rather than an invalid argument.
    Segmenter8 noSeedArea(IntRect(), 3, 100);
    EXPECT_THROW(noSeedArea.Initialize(*analysis, 3, 1, NeverAborted(), NoProgress(), 0.0),
                 std::invalid_argument);
    auto tile = RandomColours(IntRect(0, 0, 4, 4), 2);
    EXPECT_THROW(noSeedArea.LabelPixels(*tile, NeverAborted(), NoProgress()), std::logic_error)
        << "no centres yet";
}

TEST(SegmenterInitialize, ReportsWithinItsRangeAndStopsOnAbort)
{
    auto analysis = RandomColours(IntRect(0, 0, 40, 30), 4);
    // With a change limit of 0 the passes can run on, so the reports cover both the colour
    // conversion and the clustering.
    Segmenter8 segmenter(IntRect(0, 0, 40, 30), 3, 0);
    RecordingSink sink;
    segmenter.Initialize(*analysis, 4, 7, NeverAborted(), sink, 0.0);
    ASSERT_FALSE(sink.values.empty());
    for (double v : sink.values)
    {
        ASSERT_GE(v, 0.2);
        ASSERT_LE(v, 0.4);
    }
    // The conversion takes the first 0.1 of the range, divided over the 30 rows, so the first
    // report is about 0.2033.
    EXPECT_NEAR(sink.values.front(), 0.2 + 0.1 / 30, 1e-12) << "colour conversion: once per row";
    auto const before = Centers(segmenter);
    AbortAfter abort(35); // past the colour conversion, inside the passes
    // This call asks for 9 clusters and a threshold of 0.5, both unlike the first. The checks
    // below find the old centres, 4 clusters and threshold 0, so new state may be put in place
    // only once a clustering has completed.
    EXPECT_THROW(segmenter.Initialize(*analysis, 9, 8, abort, NoProgress(), 0.5), RenderAbortException);
    EXPECT_EQ(Centers(segmenter), before) << "an aborted clustering leaves the last complete one";
    EXPECT_EQ(segmenter.ClusterCount(), 4);
    EXPECT_EQ(segmenter.BlackThreshold(), 0);
}

// ---- Labelling ----------------------------------------------------------------------------

TEST(SegmenterDistance, SquaresInSinglePrecisionAndTiesGoToTheLowerCentre)
{
    Pixel<float> a(PixelOrganization(ColorSpace::Lab, 3, false)), b(a);
    a[0] = 50;
    a[1] = 10;
    a[2] = -10;
    b[0] = 47;
    b[1] = 14;
    b[2] = 2;
    // The differences are 3, -4 and -12, whose squares add up to 9 + 16 + 144 = 169, and the
    // distance is the root, 13.
    EXPECT_DOUBLE_EQ(Segmenter8::ColorDistance(a, b), 13.0);

    // Two identical colours in the analysis give identical centres; the lower index wins.
    auto analysis = MakeImage<unsigned char>(Rgb(), IntRect(0, 0, 2, 1), 90);
    // Zero passes keep the four drawn starts, which are all the same grey.
    Segmenter8 segmenter(IntRect(0, 0, 2, 1), 0, 100);
    segmenter.Initialize(*analysis, 4, 3, NeverAborted(), NoProgress(), 0.0);
    auto const lab = Lab(Rgb8{90, 90, 90});
    EXPECT_EQ(segmenter.NearestCenter(lab.data()), 0);
}

// The rule applied to an inner pixel: count the eight neighbours that share its label, and with
// three or more the label stays. With fewer, it takes the label of the last neighbour in raster
// order that differs from it. Pixels on the outer edge lack some neighbours and are never changed.
TEST(SegmenterSmoothLabels, MajorityRuleOverTheInnerPixels)
{
    struct Row
    {
        char const* name;
        std::vector<std::vector<int>> before;
        std::vector<std::vector<int>> after;
    };
    Row const rows[] = {
        {"a lone pixel takes its neighbours' label",
         {{2, 2, 2}, {2, 1, 2}, {2, 2, 2}},
         {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}}},
        {"three matching neighbours keep the label",
         {{1, 1, 2}, {2, 1, 2}, {1, 2, 2}},
         {{1, 1, 2}, {2, 1, 2}, {1, 2, 2}}},
        {"two matching: the last differing neighbour wins",
         {{5, 5, 3}, {4, 5, 7}, {8, 9, 6}},
         {{5, 5, 3}, {4, 6, 7}, {8, 9, 6}}},
        {"the last neighbour may match, the one before it decides",
         {{5, 3, 4}, {7, 5, 8}, {9, 6, 5}},
         {{5, 3, 4}, {7, 6, 8}, {9, 6, 5}}},
        // (1, 1) turns 1, but (2, 2) counts the 0 it had before the pass: two matches, and its
        // last differing neighbour, the 0 below it, makes it 0. A pass that read labels it had
        // already changed would count three matches and keep the 1.
        {"every label is decided from the labels before the pass",
         {{1, 1, 1, 0}, {0, 0, 1, 0}, {1, 0, 1, 0}, {1, 0, 0, 1}},
         {{1, 1, 1, 0}, {0, 1, 1, 0}, {1, 0, 0, 0}, {1, 0, 0, 1}}},
        {"the border keeps its labels, also lone ones",
         {{9, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 7}},
         {{9, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 7}}},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        int const h = static_cast<int>(row.before.size()), w = static_cast<int>(row.before[0].size());
        // The labels lie at an offset of (10, 20), so that code which took the rectangle to start
        // at zero would fail.
        SingleChannelImage<unsigned char> labels(IntRect(10, 20, 10 + w, 20 + h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                *labels.PixelAddress(10 + x, 20 + y) = static_cast<unsigned char>(row.before[y][x]);
        Segmenter8::SmoothLabels(labels, NeverAborted());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                EXPECT_EQ(*labels.PixelAddress(10 + x, 20 + y), row.after[y][x]) << x << "," << y;
    }
}

TEST(SegmenterSmoothLabels, ATileGrownByOnePixelSmoothsAsTheWholeImage)
{
    // Three labels at random: about half of the pixels lose a minority vote, often beside one
    // that does too, so a pass that read a label it had already changed, or a row other than the
    // one above or below, would part from the whole image's along the tiles' edges.
    IntRect const whole(-3, 5, 34, 36);
    // The rectangle has a negative left edge and measures 37 by 31 pixels, 1147 in all.
    SingleChannelImage<unsigned char> labels(whole);
    RandomGenerator random(11);
    for (int y = whole.y0; y < whole.y1; ++y)
        for (int x = whole.x0; x < whole.x1; ++x)
            *labels.PixelAddress(x, y) = static_cast<unsigned char>(random.NextInt(3));
    SingleChannelImage<unsigned char> smoothed(whole);
    smoothed.CopyFrom(labels, whole);
    Segmenter8::SmoothLabels(smoothed, NeverAborted());
    int changed = 0;
    for (int y = whole.y0; y < whole.y1; ++y)
        for (int x = whole.x0; x < whole.x1; ++x)
            changed += *smoothed.PixelAddress(x, y) != *labels.PixelAddress(x, y);
    // Requires more than 286 changed labels, so that the tile comparisons below meet many pixels
    // where the neighbours matter.
    ASSERT_GT(changed, whole.Width() * whole.Height() / 4);

    struct Tile
    {
        char const* name;
        IntRect rect;
    };
    Tile const tiles[] = {
        {"the top left corner", IntRect(-3, 5, 10, 12)},
        {"inside, many rows", IntRect(4, 9, 20, 33)},
        {"one row", IntRect(7, 15, 30, 16)},
        {"the bottom rows, the full width", IntRect(-3, 30, 34, 36)},
    };
    for (Tile const& tile : tiles)
    {
        SCOPED_TRACE(tile.name);
        // A tile needs one extra pixel on each side because smoothing leaves the outer edge of its
        // image alone. At the border of the whole image there is nothing to add, and there the
        // whole run leaves the same pixels alone too.
        IntRect const grown = tile.rect.Expanded(1).Intersection(whole);
        SingleChannelImage<unsigned char> part(grown);
        part.CopyFrom(labels, grown);
        Segmenter8::SmoothLabels(part, NeverAborted());
        // Only the tile's own pixels are compared. The added rim was not smoothed in the part but
        // may have been in the whole.
        for (int y = tile.rect.y0; y < tile.rect.y1; ++y)
            for (int x = tile.rect.x0; x < tile.rect.x1; ++x)
                ASSERT_EQ(*part.PixelAddress(x, y), *smoothed.PixelAddress(x, y)) << x << "," << y;
    }
}

/// A segmenter of two greys, 50 and 200.
template <class S> S TwoGreys()
{
    // The analysis image is 8-bit for any segmenter type, so the 8-bit and 16-bit segmenters start
    // from the same colours. Which of the two centres is the dark one depends on the draw, and
    // callers must not rely on it.
    IntRect const bounds(0, 0, 16, 16);
    auto analysis = MakeImage<unsigned char>(Rgb(), bounds);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            unsigned char const v = x < 8 ? 50 : 200;
            Set<unsigned char>(*analysis, x, y, {v, v, v});
        }
    S segmenter(bounds, 3, 100);
    // The loop has no upper end: it goes on to the next seed until the centres are more than 20
    // apart in lightness. Each Initialize replaces the centres of the one before.
    for (int seed = 1;; ++seed)
    {
        segmenter.Initialize(*analysis, 2, seed, NeverAborted(), NoProgress(), 0.0);
        auto const& c = segmenter.Centers();
        if (std::fabs(c[0][0] - c[1][0]) > 20.0f)
            break; // the starts fell on both greys
    }
    return segmenter;
}

// Follows two bright shapes on a dark ground through labelling, smoothing and edge blur, and
// checks their lightness afterwards.
TEST(SegmenterLabelPixels, ALonePixelTakesItsSurroundingsLightnessAndABlockKeepsItsOwn)
{
    Segmenter8 const segmenter = TwoGreys<Segmenter8>();
    IntRect const bounds(0, 0, 21, 13);
    auto tile = MakeImage<unsigned char>(Rgb(true), bounds);
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 21; ++x)
            Set<unsigned char>(*tile, x, y, {50, 50, 50, 255});
    // None of its eight neighbours shares its label, fewer than the three it would need to keep
    // it.
    Set<unsigned char>(*tile, 4, 6, {200, 200, 200, 255}); // alone
    // Even a corner of the block has three neighbours of its own kind, so smoothing keeps the
    // block whole. Its middle at (14, 6) lies four pixels from the nearest dark one, out of reach
    // of the smoothing and the two edge blurs, which go one pixel each.
    for (int y = 3; y < 10; ++y)
        for (int x = 11; x < 18; ++x)
            Set<unsigned char>(*tile, x, y, {200, 200, 200, 255}); // a 7 x 7 block
    segmenter.LabelPixels(*tile, NeverAborted(), NoProgress());

    auto lightness = [&](int x, int y)
    {
        auto const p = Get(*tile, x, y);
        return Lab(Rgb8{p[0], p[1], p[2]})[0];
    };
    // The edge blur smooths the block's outline; its middle keeps the block's own lightness.
    EXPECT_NEAR(lightness(1, 1), Lab(Rgb8{50, 50, 50})[0], 1.0f);
    EXPECT_NEAR(lightness(14, 6), Lab(Rgb8{200, 200, 200})[0], 1.0f);
    EXPECT_NEAR(lightness(4, 6), lightness(1, 1), 1.0f) << "the majority made it part of the dark area";
}

TEST(SegmenterLabelPixels, FlatAreasStayFlatAndAlphaIsNeverChanged)
{
    Segmenter8 const segmenter = TwoGreys<Segmenter8>();
    // One colour has one label everywhere, so neither smoothing nor the edge blur may introduce a
    // difference, at the tile's edges included.
    auto flat = MakeImage<unsigned char>(Rgb(true), IntRect(5, 5, 25, 20));
    for (int y = 5; y < 20; ++y)
        for (int x = 5; x < 25; ++x)
            Set<unsigned char>(*flat, x, y, {180, 120, 90, 255});
    segmenter.LabelPixels(*flat, NeverAborted(), NoProgress());
    auto const first = Get(*flat, 5, 5);
    for (int y = 5; y < 20; ++y)
        for (int x = 5; x < 25; ++x)
            ASSERT_EQ(Get(*flat, x, y), first);

    for (bool alphaLast : {true, false})
    {
        SCOPED_TRACE(alphaLast);
        auto tile = MakeImage<unsigned char>(Rgb(true, alphaLast), IntRect(0, 0, 32, 24));
        auto tile16 = MakeImage<unsigned short>(Rgb(true, alphaLast), IntRect(0, 0, 32, 24));
        RandomGenerator random(31);
        std::vector<int> alphas;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x)
            {
                // A quarter of the pixels is made fully transparent on purpose, since a plain
                // random byte would be 0 only once in 256 draws.
                int const a = random.NextInt(4) == 0 ? 0 : random.NextInt(256);
                alphas.push_back(a);
                unsigned char* p = tile->PixelAddress(x, y);
                unsigned short* q = tile16->PixelAddress(x, y);
                for (int c = 0; c < 4; ++c)
                {
                    p[c] = static_cast<unsigned char>(random.NextInt(256));
                    // The 16-bit twin holds 128 times the byte, at most 32640, which stays within
                    // the full scale of 32768.
                    q[c] = static_cast<unsigned short>(p[c] * 128);
                }
                // Alpha is written after the loop because the loop filled all four channels, the
                // alpha channel among them, with random values.
                p[tile->organization.AlphaIndex()] = static_cast<unsigned char>(a);
                q[tile16->organization.AlphaIndex()] = static_cast<unsigned short>(a * 128);
            }
        segmenter.LabelPixels(*tile, NeverAborted(), NoProgress());
        Segmenter16 const segmenter16 = TwoGreys<Segmenter16>();
        segmenter16.LabelPixels(*tile16, NeverAborted(), NoProgress());
        size_t i = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x, ++i)
            {
                // Exact equality also at 0: the colours of a transparent pixel may change, its
                // alpha may not.
                ASSERT_EQ(tile->PixelAddress(x, y)[tile->organization.AlphaIndex()], alphas[i]);
                ASSERT_EQ(tile16->PixelAddress(x, y)[tile16->organization.AlphaIndex()], alphas[i] * 128);
            }
    }
}

TEST(SegmenterLabelPixels, TransparentPixelsTakeTheFirstClustersLightness)
{
    // The tile is white but fully transparent. Were it labelled by its colour, it would take the
    // lighter centre; it takes label 0 instead, whichever grey that is.
    Segmenter8 const segmenter = TwoGreys<Segmenter8>();
    auto tile = MakeImage<unsigned char>(Rgb(true), IntRect(0, 0, 12, 12));
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            Set<unsigned char>(*tile, x, y, {255, 255, 255, 0});
    segmenter.LabelPixels(*tile, NeverAborted(), NoProgress());
    float const l0 = segmenter.Centers()[0][0];
    // Lightness runs from 0 to 100 and is cut to a byte on the way: 50 becomes trunc(127.5) = 127,
    // which reads back as 49.8. The tolerance of 1.0 below covers this loss and the conversion
    // through RGB.
    unsigned char const expected = static_cast<unsigned char>(std::trunc(l0 * 0.01 * 255));
    auto const p = Get(*tile, 6, 6);
    auto const lab = Lab(Rgb8{p[0], p[1], p[2]});
    EXPECT_NEAR(lab[0], expected / 255.0 * 100.0, 1.0) << "label 0, not the white it shows";
    EXPECT_EQ(p[3], 0);
}

// The threshold is given as a share of full scale, held to 0..1 and stored as a truncated sample
// value: 0.19 * 255 = 48.45 is stored as 48, and 0.2 gives 51. A pixel turns black only when its
// luminance is strictly below the stored value, so 0 blackens nothing.
TEST(SegmenterLabelPixels, PixelsBelowTheBlackThresholdBecomeBlack)
{
    struct Row
    {
        char const* name;
        double threshold;
        int storedThreshold;
        bool black;
    };
    Row const rows[] = {
        {"threshold 0 forces nothing", 0.0, 0, false},
        {"half: luminance 50 is below 127", 0.5, 127, true},
        {"luminance 50 is not below 48", 0.19, 48, false},
        {"but it is below 51", 0.2, 51, true},
        {"above 1 counts as 1", 3.0, 255, true},
        {"negative counts as 0", -1.0, 0, false},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        IntRect const bounds(0, 0, 16, 16);
        // One light pixel in an otherwise uniform grey 50; the tile below holds only that grey, so
        // its result depends on the threshold alone.
        auto analysis = MakeImage<unsigned char>(Rgb(), bounds, 50);
        Set<unsigned char>(*analysis, 0, 0, {200, 200, 200});
        Segmenter8 segmenter(bounds, 3, 100);
        segmenter.Initialize(*analysis, 2, 1, NeverAborted(), NoProgress(), row.threshold);
        EXPECT_EQ(segmenter.BlackThreshold(), row.storedThreshold);
        auto tile = MakeImage<unsigned char>(Rgb(true), IntRect(0, 0, 8, 8));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                Set<unsigned char>(*tile, x, y, {50, 50, 50, 255});
        segmenter.LabelPixels(*tile, NeverAborted(), NoProgress());
        auto const p = Get(*tile, 4, 4);
        for (int c = 0; c < 3; ++c)
        {
            // Both outcomes leave a few steps of room, as the colours pass through Lab and back
            // and are truncated.
            if (row.black)
                EXPECT_LE(p[c], 2);
            else
                EXPECT_NEAR(p[c], 50, 3);
        }
    }
    // At 16 bits the share is taken of 32768, so a half is stored as 16384.
    Segmenter16 segmenter16(IntRect(0, 0, 4, 4), 3, 100);
    auto analysis = RandomColours(IntRect(0, 0, 4, 4), 5);
    segmenter16.Initialize(*analysis, 2, 1, NeverAborted(), NoProgress(), 0.5);
    EXPECT_EQ(segmenter16.BlackThreshold(), 16384);
}

TEST(SegmenterLabelPixels, ALargeTileGivesTheColoursOfTheSmallTilesInsideIt)
{
    // A tile of a full-size render (above 2^20 pixels) converts its colours again for the
    // lightness pass; a preview's smaller tile keeps them from the labelling. A small tile inside a
    // large one must come out as the large one wherever the passes' reach (the cleaning of the
    // labels and the two edge blurs, a pixel each) stays inside the small one.
    IntRect const large(0, 0, 1100, 1000);
    // 1100 by 1000 is 1100000 pixels, just above 2^20 = 1048576, so this tile is on the converting
    // side while the small tiles below are far under it.
    auto photo = MakeImage<unsigned char>(Rgb(true), large);
    RandomGenerator random(5);
    for (int y = large.y0; y < large.y1; ++y)
        for (int x = large.x0; x < large.x1; ++x)
        {
            // Gradients with grain, so that colours repeat nearby and change at every scale, and
            // transparent specks.
            unsigned char* p = photo->PixelAddress(x, y);
            // The gradient reaches at most 229 and the grain adds up to 23. Blue comes from the
            // diagonal in steps of 8 pixels and wraps once past 255, which gives one sharp jump in
            // the picture.
            p[0] = static_cast<unsigned char>(std::min(255, x * 230 / 1100 + random.NextInt(24)));
            p[1] = static_cast<unsigned char>(std::min(255, y * 230 / 1000 + random.NextInt(24)));
            p[2] = static_cast<unsigned char>(((x + y) / 8) % 256);
            p[3] = random.NextInt(200) == 0 ? 0 : 255;
        }
    auto analysis = MakeImage<unsigned char>(Rgb(true), IntRect(0, 0, 110, 100));
    // Takes one pixel in ten in each direction, a hundredth of the photograph, with its alpha.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 110; ++x)
            std::copy_n(photo->PixelAddress(x * 10, y * 10), 4, analysis->PixelAddress(x, y));
    Segmenter8 segmenter(large, 3, 100);
    segmenter.Initialize(*analysis, 6, 7, NeverAborted(), NoProgress(), 0.1);
    auto whole = MakeImage<unsigned char>(Rgb(true), large);
    // LabelPixels overwrites its tile, so the large tile and each small one are copied from the
    // untouched photograph.
    whole->CopyFrom(*photo, large);
    segmenter.LabelPixels(*whole, NeverAborted(), NoProgress());

    struct Tile
    {
        char const* name;
        IntRect rect;
    };
    Tile const tiles[] = {
        {"inside", IntRect(300, 200, 700, 600)},
        {"the top left corner", IntRect(0, 0, 512, 512)},
        {"a thin strip at the bottom right", IntRect(700, 960, 1100, 1000)},
    };
    // The three passes reach three pixels in together, so a frame of 4 leaves one to spare. The
    // thin strip of 40 rows still has 32 rows to compare.
    constexpr int kReach = 4;
    for (Tile const& tile : tiles)
    {
        SCOPED_TRACE(tile.name);
        auto small = MakeImage<unsigned char>(Rgb(true), tile.rect);
        small->CopyFrom(*photo, tile.rect);
        segmenter.LabelPixels(*small, NeverAborted(), NoProgress());
        IntRect const compared = tile.rect.Expanded(-kReach);
        int differing = 0;
        // Compares all four samples and counts each pixel once, however many of its samples
        // differ.
        for (int y = compared.y0; y < compared.y1; ++y)
            for (int x = compared.x0; x < compared.x1; ++x)
                differing += !std::equal(small->PixelAddress(x, y), small->PixelAddress(x, y) + 4,
                                         whole->PixelAddress(x, y));
        EXPECT_EQ(differing, 0);
    }
}

TEST(SegmenterLabelPixels, SixteenBitTilesFollowTheEightBitOnes)
{
    Segmenter8 const segmenter8 = TwoGreys<Segmenter8>();
    Segmenter16 const segmenter16 = TwoGreys<Segmenter16>();
    // Compares the first centre's lightness exactly. If the two segmenters had started
    // differently, the tiles below would differ for reasons other than depth.
    ASSERT_EQ(segmenter8.Centers()[0][0], segmenter16.Centers()[0][0])
        << "the clustering does not depend on T";
    // Dark colours all nearest the dark grey: one lightness, so the edge blur has nothing to do and
    // the two depths differ only by their final truncations.
    auto tile8 = RandomColours(IntRect(0, 0, 20, 20), 12, true);
    // Folds the colours into 30..69, and leaves alpha as it was drawn.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            for (int c = 0; c < 3; ++c)
                tile8->PixelAddress(x, y)[c] = 30 + tile8->PixelAddress(x, y)[c] % 40;
    auto tile16 = MakeImage<unsigned short>(Rgb(true), IntRect(0, 0, 20, 20));
    // Scales bytes to 0..32768 with rounding to the nearest value: 51 gives 1671296 / 255 = 6554,
    // and 255 gives exactly 32768.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            for (int c = 0; c < 4; ++c)
                tile16->PixelAddress(x, y)[c] =
                    static_cast<unsigned short>((tile8->PixelAddress(x, y)[c] * 32768 + 128) / 255);
    segmenter8.LabelPixels(*tile8, NeverAborted(), NoProgress());
    segmenter16.LabelPixels(*tile16, NeverAborted(), NoProgress());
    // Both depths are brought to 0..1 before comparing, and two 8-bit steps of difference are
    // accepted.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(tile16->PixelAddress(x, y)[c] / 32768.0, tile8->PixelAddress(x, y)[c] / 255.0,
                            2.0 / 255)
                    << x << "," << y;
}

// Labelling reports from 0.7 up, above the 0.2 to 0.4 of the clustering, and must end at exactly
// full progress.
TEST(SegmenterLabelPixels, ReportsFromSevenTenthsToTheEndAndStopsOnAbort)
{
    Segmenter8 const segmenter = TwoGreys<Segmenter8>();
    auto tile = RandomColours(IntRect(0, 0, 10, 10), 3, true);
    RecordingSink sink;
    segmenter.LabelPixels(*tile, NeverAborted(), sink);
    ASSERT_FALSE(sink.values.empty());
    EXPECT_GE(sink.values.front(), 0.7);
    EXPECT_DOUBLE_EQ(sink.values.back(), 1.0);
    // Reports may repeat but not fall back; the tiny allowance is for rounding in the sums.
    for (size_t i = 1; i < sink.values.size(); ++i)
        ASSERT_LE(sink.values[i - 1], sink.values[i] + 1e-12);

    // The counts spread the abort over the run, from the very first query to a late one. The same
    // tile is used again each time although an aborted call may have changed it, because only the
    // exception is checked.
    for (int calls : {0, 5, 15, 25, 45})
    {
        SCOPED_TRACE(calls);
        AbortAfter abort(calls);
        EXPECT_THROW(segmenter.LabelPixels(*tile, abort, NoProgress()), RenderAbortException);
    }
    // LabelPixels itself takes colour tiles only; grey ones go through LabelPixelsOfAnyLayout, as
    // the last test does.
    auto grey = MakeImage<unsigned char>(testimg::Gray(true), IntRect(0, 0, 4, 4), 3);
    EXPECT_THROW(segmenter.LabelPixels(*grey, NeverAborted(), NoProgress()), std::invalid_argument);
}

} // namespace

// Grey tiles are checked against an RGB twin holding the same grey in all three channels. The test
// stands outside the unnamed namespace but still sees its helpers, as they belong to the same
// translation unit.
TEST(SegmenterLabelPixels, GreyTilesOfEveryLayoutAreLabelledAsTheirColourTwin)
{
    Segmenter8 const segmenter = TwoGreys<Segmenter8>();
    IntRect const bounds(0, 0, 24, 16);
    RandomGenerator random(7);
    std::vector<unsigned char> greys, alphas;
    // Values and alphas are drawn once, so the three layouts label the same picture and differ
    // only in how it is stored.
    for (int i = 0; i < bounds.Width() * bounds.Height(); ++i)
    {
        greys.push_back(static_cast<unsigned char>(random.NextInt(256)));
        alphas.push_back(static_cast<unsigned char>(random.NextInt(256)));
    }
    struct Layout
    {
        bool alpha, alphaLast;
    };
    // Without alpha, then alpha after the grey sample, then alpha before it. In the first layout
    // the second flag has no bearing on the pixels written here.
    for (Layout const layout : {Layout{false, true}, Layout{true, true}, Layout{true, false}})
    {
        SCOPED_TRACE(testing::Message() << "alpha " << layout.alpha << ", last " << layout.alphaLast);
        auto grey = MakeImage<unsigned char>(testimg::Gray(layout.alpha, layout.alphaLast), bounds);
        auto twin = MakeImage<unsigned char>(Rgb(true), bounds);
        size_t i = 0;
        for (int y = bounds.y0; y < bounds.y1; ++y)
            for (int x = bounds.x0; x < bounds.x1; ++x, ++i)
            {
                // A layout without alpha counts as opaque, so its twin gets 255 and no pixel of it
                // is treated as transparent.
                unsigned char const a = layout.alpha ? alphas[i] : 255;
                if (layout.alpha)
                    Set<unsigned char>(*grey, x, y,
                                       layout.alphaLast ? std::initializer_list<unsigned char>{greys[i], a}
                                                        : std::initializer_list<unsigned char>{a, greys[i]});
                else
                    Set<unsigned char>(*grey, x, y, {greys[i]});
                Set<unsigned char>(*twin, x, y, {greys[i], greys[i], greys[i], a});
            }
        EXPECT_EQ(LabelPixelsOfAnyLayout(segmenter, *grey, NeverAborted(), NoProgress()), 0);
        segmenter.LabelPixels(*twin, NeverAborted(), NoProgress());
        // The grey sample comes second when alpha is first, so its position is asked of the
        // organization.
        int const g = grey->organization.ColorStart();
        i = 0;
        for (int y = bounds.y0; y < bounds.y1; ++y)
            for (int x = bounds.x0; x < bounds.x1; ++x, ++i)
            {
                unsigned char const* t = twin->PixelAddress(x, y);
                // The grey result is the mean of the twin's three channels rounded to the nearest
                // value: 100, 101, 101 gives 303 / 3 = 101, while 100, 100, 101 gives 302 / 3 =
                // 100.
                ASSERT_EQ(grey->PixelAddress(x, y)[g], (t[0] + t[1] + t[2] + 1) / 3) << x << ", " << y;
                if (layout.alpha)
                {
                    ASSERT_EQ(grey->PixelAddress(x, y)[grey->organization.AlphaIndex()], alphas[i]);
                }
            }
    }
}
