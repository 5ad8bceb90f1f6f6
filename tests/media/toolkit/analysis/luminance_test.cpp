/*
 * Checks the luminance map, the grey conversion, the row copies and the colour jitters, partly
 * against numbers worked out by hand and partly against a plainer route to the same result.
 * Samples run to 255 at 8 bits and to 32768 at 16 bits, so the expected values depend on the
 * depth. Where a function can run on all cores, its one-thread result serves as the reference and
 * must be matched exactly. Those tests resize the global thread pool, which the whole process
 * shares. Random input comes from fixed seeds, or from a seed found by a repeatable search, so a
 * failure comes back on the next run.
 */
#include "imaging/color/ColorConversion.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/geometry/RandomGenerator.h"
#include "imaging/operations/Alpha.h"
#include "media/toolkit/analysis/Luminance.h"
#include "tests/imaging/AllCoresTesting.h"
#include "tests/support/AbortTesters.h"
#include "tests/support/OperationImages.h"
#include "tests/support/ProgressSinks.h"

#include <QThreadPool>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace
{

using testimg::Get;
using testimg::MakeImage;
using testimg::MakeMask;
using testimg::MakePixel;
using testimg::Rgb;
using testimg::Set;

// ---- Luminance map ------------------------------------------------------------------------

TEST(MakeLuminanceMap, EightBitValuesAreRescaledToTheSixteenBitScale)
{
    // The 8-bit luminance l becomes (l * 32768 + 128) / 255 in whole numbers. For mid grey that is
    // 4194432 / 255 = 16448.75, cut to 16448, and white lands exactly on 32768.
    struct Row
    {
        char const* name;
        unsigned char r, g, b;
        unsigned short expected;
    } const rows[] = {
        {"white", 255, 255, 255, 32768},
        {"mid grey", 128, 128, 128, 16448},
        {"black", 0, 0, 0, 0},
        {"pure green", 0, 255, 0, (150 * 32768 + 128) / 255}, // (19234 x 255 + 16384) >> 15 = 150
    };
    IntRect const r(0, 0, 4, 1);
    auto image = MakeImage<unsigned char>(Rgb(), r);
    for (int i = 0; i < 4; ++i)
        Set<unsigned char>(*image, i, 0, {rows[i].r, rows[i].g, rows[i].b});
    // The fill of 9999 is none of the expected values, so a pixel the call leaves unwritten cannot
    // pass.
    auto map = MakeMask<unsigned short>(r, 9999);
    MakeLuminanceMap(*image, *map, NeverAborted());
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(map->ValueAt(i, 0), rows[i].expected);
    }
}

TEST(MakeLuminanceMap, SixteenBitKeepsTheLuminanceAndOnlyTheMapsRectangleIsWritten)
{
    auto image = MakeImage<unsigned short>(Rgb(), IntRect(0, 0, 6, 6));
    Set<unsigned short>(*image, 2, 3, {32768, 32768, 32768});
    Set<unsigned short>(*image, 3, 3, {16384, 0, 0});
    // The map is two pixels wide and one high, and starts at (2, 3) while the image starts at (0,
    // 0). A reader that matched the two by offset instead of by coordinates would find the image's
    // unset corner, not the two pixels set above.
    auto map = MakeMask<unsigned short>(IntRect(2, 3, 4, 4), 7);
    MakeLuminanceMap(*image, *map, NeverAborted());
    EXPECT_EQ(map->ValueAt(2, 3), 32768);
    // The red weight 9798 is applied in 15-bit fixed point with half a unit added: 16384 * 9799 /
    // 32768 = 4899.5, cut to 4899. No rescaling follows, as the samples are already on the map's
    // scale.
    EXPECT_EQ(map->ValueAt(3, 3), (16384 * 9798 + 16384) >> 15);
}

TEST(MakeLuminanceMap, PremultipliedImageIsReadStraightAndPremultipliedAgainEvenOnAbort)
{
    // The last argument makes the colours premultiplied, which the test later reads back as
    // straightAlpha being 0.
    PixelOrganization const premultiplied(ColorSpace::RGB, 3, true, false);
    auto image = MakeImage<unsigned char>(premultiplied, IntRect(0, 0, 2, 2));
    Set<unsigned char>(*image, 0, 0, {100, 100, 100, 128});
    Set<unsigned char>(*image, 1, 0, {0, 0, 0, 0});
    // The map leaves out the second row, which makes the trip all the same: its colour above
    // its alpha shows it, straight min(255, 510) = 255 and 26, premultiplied again 100 and 10.
    std::vector<unsigned char> const tripped{100, 10, 0, 100};
    // Must run again before each call under test. The tripped values are a fixed point: 10 at
    // alpha 100 becomes 26 and then 10 again, so on a second round a skipped trip would look just
    // like one that was made.
    auto overfill = [&]
    {
        Set<unsigned char>(*image, 0, 1, {200, 10, 0, 100});
        Set<unsigned char>(*image, 1, 1, {200, 10, 0, 100});
    };
    overfill();
    auto map = MakeMask<unsigned short>(IntRect(0, 0, 2, 1));
    MakeLuminanceMap(*image, *map, NeverAborted());
    // Straight colour min(255, (100 x 255 + 64) / 128) = 199.
    EXPECT_EQ(map->ValueAt(0, 0), (199 * 32768 + 128) / 255);
    // The flag has to return to premultiplied together with the samples. If only one of them came
    // back, later readers would take the colours for the wrong kind.
    EXPECT_EQ(image->organization.straightAlpha, 0);
    EXPECT_EQ(Get(*image, 0, 0), (std::vector<unsigned char>{100, 100, 100, 128}));
    EXPECT_EQ(Get(*image, 0, 1), tripped);
    EXPECT_EQ(Get(*image, 1, 1), tripped);

    // Aborted before the first row, on one thread and on the pool: every row still makes the trip.
    for (bool onAllCores : {false, true})
    {
        SCOPED_TRACE(onAllCores);
        overfill();
        // In the first round this pixel was fully clear and came through as zeros. Overfilled, it
        // lets the first row show its trip too, even though the abort comes before that row's
        // luminance is read.
        Set<unsigned char>(*image, 1, 0, {200, 10, 0, 100});
        testabort::AlwaysAborted aborted;
        EXPECT_THROW(MakeLuminanceMap(*image, *map, aborted, onAllCores), RenderAbortException);
        EXPECT_EQ(image->organization.straightAlpha, 0);
        EXPECT_EQ(Get(*image, 0, 0), (std::vector<unsigned char>{100, 100, 100, 128}));
        EXPECT_EQ(Get(*image, 1, 0), tripped);
        EXPECT_EQ(Get(*image, 0, 1), tripped);
        EXPECT_EQ(Get(*image, 1, 1), tripped);
    }
}

// The set-up tasks walk the rows on every core: the map (and the premultiplied image the round
// trip leaves) must be the one-thread ones, at both depths.
TEST(MakeLuminanceMap, OnAllCoresGivesTheOneThreadMapAndImage)
{
    // The pool belongs to the whole process, so its size is kept here and put back at the end.
    // Four threads are asked for so that rows are shared out even on a machine with fewer cores.
    int const pool = QThreadPool::globalInstance()->maxThreadCount();
    QThreadPool::globalInstance()->setMaxThreadCount(4);
    // Starting at (2, -3) makes any mix-up between a row's coordinate and its index within the
    // image show as a difference.
    IntRect const r(2, -3, 130, 160);
    // The sample argument only carries the type T; its value is not used. The generator is seeded
    // afresh inside, so both runs of a depth start from the same image.
    auto run = [&](auto sample, bool onAllCores)
    {
        using T = decltype(sample);
        auto image = MakeImage<T>(PixelOrganization(ColorSpace::RGB, 3, true, false), r);
        RandomGenerator random(3);
        int const full = sizeof(T) == 1 ? 255 : 32768;
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x)
            {
                T* p = image->PixelAddress(x, y);
                // Alpha is drawn first because it bounds the colours: a proper premultiplied
                // colour does not exceed its alpha.
                p[3] = T(random.NextInt(full + 1));
                for (int c = 0; c < 3; ++c)
                    p[c] = T(random.NextInt(p[3] + 1));
            }
        auto map = MakeMask<unsigned short>(r, 7);
        MakeLuminanceMap(*image, *map, NeverAborted(), onAllCores);
        std::vector<unsigned short> out;
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x)
            {
                // Each pixel adds its map value and then its four image samples, so a single
                // vector comparison covers both the map and the image left by the round trip.
                out.push_back(*map->PixelAddress(x, y));
                for (int c = 0; c < 4; ++c)
                    out.push_back(static_cast<unsigned short>(image->PixelAddress(x, y)[c]));
            }
        return out;
    };
    EXPECT_EQ(run(static_cast<unsigned char>(0), true), run(static_cast<unsigned char>(0), false));
    EXPECT_EQ(run(static_cast<unsigned short>(0), true), run(static_cast<unsigned short>(0), false));
    QThreadPool::globalInstance()->setMaxThreadCount(pool);
}

// A premultiplied RGB image makes its trip pixel by pixel: map and image must be those of the
// row made straight, read and premultiplied again (UnpremultiplyAlpha, Pixel::Luminance,
// PremultiplyAlpha), for alpha 0, full alpha, everything between and, at 16 bits, colours above
// the full scale, also where the map leaves out columns the trip still covers. A straight one is
// read as it is and left alone.
template <class T>
void ExpectTheTripOfTheAlphaConversions(bool premultiplied, bool alphaLast, IntRect const& mapRect)
{
    IntRect const r(-3, 2, 61, 40);
    PixelOrganization const org(ColorSpace::RGB, 3, true, !premultiplied, alphaLast);
    auto image = MakeImage<T>(org, r);
    RandomGenerator random(17);
    int const full = sizeof(T) == 1 ? 255 : 32768;
    // At 16 bits a sample can hold more than the full scale of 32768, so colours up to 65535 are
    // tried as well. At 8 bits the type's limit and the full scale are the same.
    int const top = sizeof(T) == 1 ? 255 : 65535;
    // Every third row opaque (a photograph's usual row), one of them but for its last pixel and one
    // but for its first.
    auto opaqueRow = [&](int y) { return (y - r.y0) % 3 == 0; };
    // Rows 6 and 9 are among the opaque ones, as both are multiples of 3. Deciding that a row is
    // opaque by looking at one end only would go wrong on one of them.
    auto notOpaque = [&](int x, int y)
    { return (y == r.y0 + 6 && x == r.x1 - 1) || (y == r.y0 + 9 && x == r.x0); };
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
        {
            T* p = image->PixelAddress(x, y);
            // Alpha is 0 in about a quarter of the pixels and full in another quarter, since those
            // two ends are where the conversions are special. The opaque rows below replace
            // whatever was picked.
            int const pick = random.NextInt(4);
            int a = pick == 0 ? 0 : pick == 1 ? full : random.NextInt(full + 1);
            if (opaqueRow(y))
                a = notOpaque(x, y) ? full / 2 : full;
            p[org.AlphaIndex()] = T(a);
            // About one colour in eight is drawn from the whole range whatever the alpha, which
            // gives colours above their alpha that the straight form has to clamp. The others stay
            // within the alpha.
            for (int c = 0; c < 3; ++c)
                p[org.ColorStart() + c] = T(random.NextInt(random.NextInt(8) == 0 ? top + 1 : a + 1));
        }
    // The reference is made the long way on a copy: the whole image is made straight, the
    // luminance read, and the whole image premultiplied again. The copy must be taken before
    // MakeLuminanceMap runs, because that call rewrites the image in place.
    auto expected = MakeImage<T>(org, r);
    expected->CopyFrom(*image, r);
    auto expectedMap = MakeMask<unsigned short>(mapRect, 7);
    if (premultiplied)
        UnpremultiplyAlpha(*expected);
    for (int y = mapRect.y0; y < mapRect.y1; ++y)
        for (int x = mapRect.x0; x < mapRect.x1; ++x)
        {
            Pixel<T> pixel(expected->organization);
            // Pointing the samples into the expected image reads the pixel in place. This has to
            // happen between the two conversions, while the colours are straight.
            pixel.samples = expected->PixelAddress(x, y);
            T const l = pixel.Luminance();
            *expectedMap->PixelAddress(x, y) =
                sizeof(T) == 1 ? static_cast<unsigned short>((l * 32768 + 128) / 255) : l;
        }
    if (premultiplied)
        PremultiplyAlpha(*expected);

    auto map = MakeMask<unsigned short>(mapRect, 7);
    MakeLuminanceMap(*image, *map, NeverAborted());
    EXPECT_EQ(image->organization, expected->organization);
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
        {
            // Every pixel of the image is compared, also those outside the map, because the trip
            // covers them too. ASSERT leaves the helper at the first difference instead of
            // reporting thousands.
            ASSERT_EQ(Get(*image, x, y), Get(*expected, x, y)) << x << ", " << y;
            if (mapRect.Contains(Vector2<int>(x, y)))
            {
                ASSERT_EQ(map->ValueAt(x, y), expectedMap->ValueAt(x, y)) << x << ", " << y;
            }
        }
}

TEST(MakeLuminanceMap, RgbIsReadAfterTheTripOfTheAlphaConversionsOrAsItIs)
{
    // The smaller map leaves out columns on both sides and rows above and below. It also leaves
    // out both of the pixels that break an otherwise opaque row, so there only the image
    // comparison sees them.
    struct Row
    {
        char const* name;
        bool premultiplied, alphaLast;
        IntRect map;
    } const rows[] = {
        {"alpha last, the whole image", true, true, IntRect(-3, 2, 61, 40)},
        {"alpha first, the whole image", true, false, IntRect(-3, 2, 61, 40)},
        {"alpha last, columns and rows left out", true, true, IntRect(5, 9, 50, 30)},
        {"straight, alpha first, columns and rows left out", false, false, IntRect(5, 9, 50, 30)},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        {
            SCOPED_TRACE("8 bits");
            ExpectTheTripOfTheAlphaConversions<unsigned char>(row.premultiplied, row.alphaLast, row.map);
        }
        {
            SCOPED_TRACE("16 bits");
            ExpectTheTripOfTheAlphaConversions<unsigned short>(row.premultiplied, row.alphaLast, row.map);
        }
    }
}

TEST(MakeLuminanceMap, RefusesAMapReachingOutsideTheImage)
{
    auto image = MakeImage<unsigned char>(Rgb(), IntRect(0, 0, 4, 4));
    // The right edge is exclusive, so this map takes in column 4 while the image ends at column 3.
    // One column too many is enough to be refused.
    auto map = MakeMask<unsigned short>(IntRect(2, 2, 5, 4));
    EXPECT_THROW(MakeLuminanceMap(*image, *map, NeverAborted()), std::invalid_argument);
}

// The analysis copies the host's photograph into its own layout and premultiplies it, a row at a
// time and on every core; the clustering's copy is made the same way and stays straight: the
// samples must be those of the whole-image copy (and conversion).
TEST(CopyPremultiplied, IsTheCopyThenThePremultiplicationOnOneThreadOrAll)
{
    // Both rectangles matter: the first row cuts the source off on every side, while the second
    // leaves a border of the destination that the source does not reach.
    struct Row
    {
        char const* name;
        PixelOrganization source, destination;
        IntRect from, to;
    } const rows[] = {
        {"same layout, the source larger", Rgb(true), Rgb(true), IntRect(-5, -7, 140, 170),
         IntRect(0, 0, 130, 160)},
        {"alpha first to alpha last, the source smaller", Rgb(true, false), Rgb(true),
         IntRect(10, 20, 100, 150), IntRect(0, 0, 130, 160)},
        {"no alpha", Rgb(), Rgb(), IntRect(0, 0, 130, 160), IntRect(0, 0, 130, 160)},
    };
    // Holding the two functions as pointers of one type lets them share the loop below;
    // premultiplies tells whether the reference needs the conversion after the copy.
    struct Copy
    {
        char const* name;
        void (*copy)(Image<unsigned char> const&, Image<unsigned char>&, AbortTester const&, bool);
        bool premultiplies;
    } const copies[] = {
        {"CopyPremultiplied", &CopyPremultiplied<unsigned char>, true},
        {"CopyRows", &CopyRows<unsigned char>, false},
    };
    int const pool = QThreadPool::globalInstance()->maxThreadCount();
    QThreadPool::globalInstance()->setMaxThreadCount(4);
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto source = MakeImage<unsigned char>(row.source, row.from);
        RandomGenerator random(11);
        for (int y = row.from.y0; y < row.from.y1; ++y)
            for (int x = row.from.x0; x < row.from.x1; ++x)
                for (int c = 0; c < row.source.totalChannels; ++c)
                    source->PixelAddress(x, y)[c] = static_cast<unsigned char>(random.NextInt(256));
        // Opaque rows, which the premultiplication gives back as they are, and one that is opaque
        // but for the last pixel the copy keeps.
        int const lastKept = std::min(row.from.x1, row.to.x1) - 1;
        if (row.source.hasAlpha)
            for (int y = row.from.y0; y < row.from.y1; y += 4)
                for (int x = row.from.x0; x < row.from.x1; ++x)
                    source->PixelAddress(x, y)[row.source.AlphaIndex()] =
                        y == row.from.y0 + 8 && x == lastKept ? 128 : 255;
        // Expected and made images start from the same pattern, so samples the source does not
        // cover can be compared too. The pattern varies with x, y and channel, which also shows up
        // a row or pixel written to the wrong place.
        auto fresh = [&]
        {
            auto d = MakeImage<unsigned char>(row.destination, row.to);
            for (int y = row.to.y0; y < row.to.y1; ++y)
                for (int x = row.to.x0; x < row.to.x1; ++x)
                    for (int c = 0; c < row.destination.totalChannels; ++c)
                        d->PixelAddress(x, y)[c] = static_cast<unsigned char>((x * 7 + y * 3 + c * 50) % 256);
            return d;
        };
        for (Copy const& copy : copies)
        {
            SCOPED_TRACE(copy.name);
            auto expected = fresh();
            expected->CopyFrom(*source, source->bounds());
            // The conversion runs over the whole destination, including the border the source did
            // not reach. CopyPremultiplied must therefore premultiply those old pixels as well,
            // not just the rows it copies.
            if (copy.premultiplies && row.destination.hasAlpha)
                PremultiplyAlpha(*expected);
            for (bool onAllCores : {false, true})
            {
                SCOPED_TRACE(onAllCores);
                auto made = fresh();
                copy.copy(*source, *made, NeverAborted(), onAllCores);
                EXPECT_EQ(made->organization, expected->organization);
                // Samples are one byte each, so width times channels is the byte count of a row.
                // Going row by row keeps anything between the rows out of the comparison.
                for (int y = row.to.y0; y < row.to.y1; ++y)
                    ASSERT_EQ(std::memcmp(made->PixelAddress(row.to.x0, y),
                                          expected->PixelAddress(row.to.x0, y),
                                          size_t(row.to.Width() * row.destination.totalChannels)),
                              0)
                        << y;
            }
        }
    }
    QThreadPool::globalInstance()->setMaxThreadCount(pool);
}

// ---- Grey conversion ----------------------------------------------------------------------

TEST(ConvertToGray, WeightsAreNormalisedAndTheResultTruncated)
{
    // Each source pixel is one pure primary, so its grey is that channel's share of the weights
    // times 255. With 0.80, 0.45 and 0.20 the sum is 1.45, and red gives 0.80 / 1.45 * 255 =
    // 140.7, cut to 140.
    struct Row
    {
        char const* name;
        // When set, the weights passed in must be ignored. The automatic row passes 0.9, 0, 0,
        // which would give 255, 0, 0 if they were used.
        bool automatic;
        float wr, wg, wb;
        unsigned char red, green, blue; // grey of pure red, pure green, pure blue
    } const rows[] = {
        // 0.5517, 0.3103, 0.1379 of 255: 140.7, 79.1, 35.2
        {"user weights 80, 45, 20", false, 0.80f, 0.45f, 0.20f, 140, 79, 35},
        {"weights summing to 0 become thirds", false, 0.0f, 0.0f, 0.0f, 85, 85, 85},
        // 0.119, 0.25, 0.631 of 255: 30.3, 63.75 (truncated, not rounded), 160.9
        {"automatic", true, 0.9f, 0.0f, 0.0f, 30, 63, 160},
    };
    IntRect const r(0, 0, 3, 1);
    auto source = MakeImage<unsigned char>(Rgb(), r);
    Set<unsigned char>(*source, 0, 0, {255, 0, 0});
    Set<unsigned char>(*source, 1, 0, {0, 255, 0});
    Set<unsigned char>(*source, 2, 0, {0, 0, 255});
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto grey = MakeImage<unsigned char>(testimg::Gray(), r, 1);
        ConvertToGray(*source, *grey, row.automatic, NeverAborted(), NoProgress(), row.wr, row.wg, row.wb);
        EXPECT_EQ(Get(*grey, 0, 0)[0], row.red);
        EXPECT_EQ(Get(*grey, 1, 0)[0], row.green);
        EXPECT_EQ(Get(*grey, 2, 0)[0], row.blue);
    }
}

TEST(ConvertToGray, CopiesAlphaIntoTheSecondSampleAndCoversOnlyTheOverlap)
{
    auto source = MakeImage<unsigned short>(Rgb(true), IntRect(0, 0, 4, 2), 32768);
    Set<unsigned short>(*source, 1, 0, {32768, 32768, 32768, 1234});
    // The grey image shares columns 1 to 3 of row 0 with the source. Its columns 4 and 5 lie
    // outside and must keep the fill of 5.
    auto grey = MakeImage<unsigned short>(testimg::Gray(true), IntRect(1, 0, 6, 1), 5);
    testprogress::RecordingSink sink;
    ConvertToGray(*source, *grey, false, NeverAborted(), sink, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(Get(*grey, 1, 0), (std::vector<unsigned short>{32768, 1234}));
    EXPECT_EQ(Get(*grey, 3, 0), (std::vector<unsigned short>{32768, 32768}));
    EXPECT_EQ(Get(*grey, 4, 0), (std::vector<unsigned short>{5, 5}));
    // The overlap is a single row and brings a single report.
    EXPECT_EQ(sink.values, std::vector<double>{0.4});

    // The source has an alpha but this grey image has no second sample to take it, so the call
    // must refuse rather than drop the alpha.
    auto noRoom = MakeImage<unsigned short>(testimg::Gray(), IntRect(0, 0, 4, 2));
    EXPECT_THROW(ConvertToGray(*source, *noRoom, true, NeverAborted(), NoProgress(), 0, 0, 0),
                 std::invalid_argument);
    testabort::AlwaysAborted aborted;
    EXPECT_THROW(ConvertToGray(*source, *grey, true, aborted, NoProgress(), 0, 0, 0), RenderAbortException);
}

// The set-ups weigh the grey on every core: the grey, its alpha and the progress reports must
// be those of one thread, whatever the pool's size.
TEST(ConvertToGray, OnAllCoresGivesTheOneThreadGreyAndReports)
{
    IntRect const r(-3, 4, 97, 211);
    auto run = [&](auto sample, bool onAllCores, std::vector<double>& reports)
    {
        using T = decltype(sample);
        auto source = MakeImage<T>(Rgb(true), r);
        allcores::FillNoise(*source, sizeof(T) == 1 ? 255u : 32768u, 11u);
        // Narrower but taller than the source, this image has rows above and below the overlap.
        // They keep the fill of 9, and since all samples are returned, a stray write there by a
        // pool thread would show.
        auto grey = MakeImage<T>(testimg::Gray(true), IntRect(0, 0, 90, 230), T(9));
        testprogress::RecordingSink sink;
        ConvertToGray(*source, *grey, false, NeverAborted(), sink, 0.3f, 0.5f, 0.2f, onAllCores);
        reports = sink.values;
        return testimg::AllSamples(*grey);
    };
    std::vector<double> oneReports, reports;
    auto const one8 = run(static_cast<unsigned char>(0), false, oneReports);
    // This run replaces the reports of the 8-bit one, so the ones kept are from 16 bits. In the
    // loop below the 16-bit run also comes last, and its reports are the ones compared.
    auto const one16 = run(static_cast<unsigned short>(0), false, oneReports);
    // Without this, two empty lists would compare equal and the check on the reports would prove
    // nothing.
    ASSERT_FALSE(oneReports.empty());
    for (int threads : {1, 3, 8})
    {
        SCOPED_TRACE(::testing::Message() << "pool of " << threads);
        allcores::PoolSize const pool(threads);
        EXPECT_EQ(run(static_cast<unsigned char>(0), true, reports), one8);
        EXPECT_EQ(run(static_cast<unsigned short>(0), true, reports), one16);
        EXPECT_EQ(reports, oneReports);
    }
}

// ---- Opaque copy --------------------------------------------------------------------------

TEST(CopyWithOpaqueAlpha, AlphaIsFullWithoutSourceAlphaAndCopiedWithIt)
{
    IntRect const r(0, 0, 2, 1);
    auto rgb8 = MakeImage<unsigned char>(Rgb(), r);
    Set<unsigned char>(*rgb8, 1, 0, {1, 2, 3});
    auto out8 = MakeImage<unsigned char>(Rgb(true), r);
    CopyWithOpaqueAlpha(*rgb8, *out8);
    EXPECT_EQ(Get(*out8, 1, 0), (std::vector<unsigned char>{1, 2, 3, 255}));

    auto rgba16 = MakeImage<unsigned short>(Rgb(true), r);
    Set<unsigned short>(*rgba16, 0, 0, {4, 5, 6, 700});
    auto out16 = MakeImage<unsigned short>(Rgb(true), r);
    CopyWithOpaqueAlpha(*rgba16, *out16);
    EXPECT_EQ(Get(*out16, 0, 0), (std::vector<unsigned short>{4, 5, 6, 700}));

    // The output still holds 4, 5, 6, 700 from the copy above, so full alpha here shows that an
    // old alpha is overwritten when the source has none.
    auto rgb16 = MakeImage<unsigned short>(Rgb(), r, 9);
    CopyWithOpaqueAlpha(*rgb16, *out16);
    EXPECT_EQ(Get(*out16, 0, 0), (std::vector<unsigned short>{9, 9, 9, 32768}));
}

TEST(CopyWithOpaqueAlpha, DestinationBeyondTheSourceIsFilledFromMirroredPixels)
{
    auto source = MakeImage<unsigned char>(Rgb(), IntRect(0, 0, 3, 1));
    for (int x = 0; x < 3; ++x)
        Set<unsigned char>(*source, x, 0, {static_cast<unsigned char>(10 * x), 0, 0});
    // Two columns too many on each side are mirrored about the edge pixel, which is not repeated:
    // column -1 takes column 1, -2 takes 2, 3 takes 1 and 4 takes 0. The source has one row, so
    // row 1 can only repeat it.
    auto destination = MakeImage<unsigned char>(Rgb(true), IntRect(-2, 0, 5, 2));
    CopyWithOpaqueAlpha(*source, *destination);
    unsigned char const expectedRed[] = {20, 10, 0, 10, 20, 10, 0}; // columns -2 .. 4
    for (int y = 0; y < 2; ++y)
        for (int x = -2; x < 5; ++x)
            EXPECT_EQ(Get(*destination, x, y)[0], expectedRed[x + 2]) << x << "," << y;
    // This destination lies wholly inside the source, so the lack of an alpha channel is what gets
    // it refused.
    auto noAlpha = MakeImage<unsigned char>(Rgb(), IntRect(0, 0, 1, 1));
    EXPECT_THROW(CopyWithOpaqueAlpha(*source, *noAlpha), std::invalid_argument);
}

// ---- Jitter -------------------------------------------------------------------------------

/// Draws a jitter consumed: how far a copy of the generator must be stepped to match it.
int DrawsTaken(RandomGenerator before, RandomGenerator const& after)
{
    // The generator came in by value, so stepping it leaves the caller's alone. Zero to nine draws
    // can be told apart; if no state matches by then the answer is -1, which equals no expected
    // count.
    for (int n = 0; n < 10; ++n)
    {
        if (before.State() == after.State())
            return n;
        before.Next();
    }
    return -1;
}

// Turns a 16-bit pixel into hue, saturation and value, dividing by 32768 so that full scale
// becomes 1. It reads the three samples as they are and does not undo premultiplication, so
// callers pass pixels without alpha.
std::vector<double> Hsv(Pixel<unsigned short> const& p)
{
    double rgb[3] = {p.samples[0] / 32768.0, p.samples[1] / 32768.0, p.samples[2] / 32768.0};
    double hsv[3];
    RGBToHSV(rgb, hsv);
    return {hsv[0], hsv[1], hsv[2]};
}

TEST(JitterStrokeColor, TakesThreeDrawsForRgbAndNoneForOtherSpaces)
{
    struct Row
    {
        char const* name;
        PixelOrganization org;
        int draws;
    } const rows[] = {
        {"RGB", Rgb(), 3},
        {"RGBA", Rgb(true), 3},
        {"grey", testimg::Gray(), 0},
        {"Lab", PixelOrganization(ColorSpace::Lab, 3, false), 0},
    };
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Both jitters go through the same table, so they must take the same number of draws. A
        // change in that number would shift every later draw from a shared generator.
        for (int dot = 0; dot < 2; ++dot)
        {
            Pixel<unsigned char> pixel(row.org);
            for (int i = 0; i < row.org.totalChannels; ++i)
                pixel.samples[i] = static_cast<unsigned char>(40 + 50 * i);
            Pixel<unsigned char> const before(pixel);
            RandomGenerator random(2024);
            RandomGenerator const start = random;
            if (dot)
                JitterDotColor(pixel, random, 0.5f);
            else
                JitterStrokeColor(pixel, random, 0.5f);
            EXPECT_EQ(DrawsTaken(start, random), row.draws);
            if (row.draws == 0)
            {
                for (int i = 0; i < row.org.totalChannels; ++i)
                    EXPECT_EQ(pixel.samples[i], before.samples[i]);
            }
        }
    }
}

TEST(JitterStrokeColor, AmountZeroKeepsTheColourUpToTruncation)
{
    RandomGenerator random(7);
    for (auto const& colour : {std::vector<unsigned char>{200, 100, 50}, {10, 250, 128}, {77, 77, 77}})
    {
        auto pixel = MakePixel<unsigned char>(Rgb(true), {colour[0], colour[1], colour[2], 200});
        JitterStrokeColor(pixel, random, 0.0f);
        // The colour goes to another colour space and back even when the amount is 0, and cutting
        // to whole samples may cost one step. Alpha takes no part in that and must match exactly.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(pixel.samples[c], colour[c], 1);
        EXPECT_EQ(pixel.samples[3], 200);
    }
}

TEST(JitterStrokeColor, GreyStaysGreyWhateverTheSaturationDraw)
{
    RandomGenerator random(99);
    for (int i = 0; i < 50; ++i)
    {
        auto pixel = MakePixel<unsigned short>(Rgb(), {20000, 20000, 20000});
        JitterStrokeColor(pixel, random, 1.0f);
        EXPECT_EQ(pixel.samples[0], pixel.samples[1]);
        EXPECT_EQ(pixel.samples[1], pixel.samples[2]);
        // At amount 1 the value may move by 0.2 of full scale, about 6554 steps, with one more for
        // truncation.
        EXPECT_NEAR(pixel.samples[0], 20000, 0.2 * 32768 + 1);
    }
}

TEST(JitterStrokeColor, StaysWithinItsRangesAndTheSameSeedRepeats)
{
    float const a = 0.5f;
    RandomGenerator random(31), again(31);
    // Two generators with one seed run side by side. They carry on through the loop, so each of
    // the 300 turns jitters the same starting colour with new draws.
    for (int i = 0; i < 300; ++i)
    {
        auto pixel = MakePixel<unsigned short>(Rgb(), {30000, 12000, 6000});
        auto before = Hsv(pixel);
        auto twin = pixel;
        JitterStrokeColor(pixel, random, a);
        JitterStrokeColor(twin, again, a);
        ASSERT_EQ(std::vector<unsigned short>(pixel.samples, pixel.samples + 3),
                  std::vector<unsigned short>(twin.samples, twin.samples + 3));
        auto after = Hsv(pixel);
        double dh = after[0] - before[0];
        // Hue is a circle, so the shorter way round is taken: a move from 0.04 to 0.99 reads as
        // 0.95 and becomes -0.05.
        if (dh > 0.5)
            dh -= 1.0;
        if (dh < -0.5)
            dh += 1.0;
        double const eps = 1e-3;
        // The amount enters squared for hue and value but singly for saturation. With a = 0.5 the
        // limits are 0.0375 for hue, 0.05 for value, and -0.075 to 0.3 for saturation.
        EXPECT_LE(std::fabs(dh), 0.15 * a * a + eps);
        // Saturation 0.8 gives k = 0.6: the change lies in 0.6 x [-0.25 a, a].
        EXPECT_GE(after[1] - before[1], -0.6 * 0.25 * a - eps);
        EXPECT_LE(after[1] - before[1], 0.6 * a + eps);
        EXPECT_LE(std::fabs(after[2] - before[2]), 0.2 * a * a + eps);
    }
}

TEST(JitterStrokeColor, HueWrapsAroundBothEnds)
{
    struct Row
    {
        char const* name;
        double hue;
        bool upward; // the draw must push the hue past 1 (else below 0)
    } const rows[] = {{"0.98 pushed past 1", 0.98, true}, {"0.02 pushed below 0", 0.02, false}};
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Find a seed whose first draw crosses the end: the hue change is d1 x a^2 with a = 1.
        int seed = 1;
        double d1 = 0;
        for (;; ++seed)
        {
            RandomGenerator probe(seed);
            // Relies on the jitter taking its hue draw first and from this same range. If the
            // order or the range changes there, d1 no longer foretells the hue and this test
            // fails.
            d1 = probe.NextDouble(-0.15, 0.15);
            // The margin of 0.03 past the end keeps rounding from undoing the crossing. From 0.98
            // the draw must exceed 0.05, which about a third of the range does, so the search ends
            // soon. The seed and its d1 are both used below.
            if (row.upward ? row.hue + d1 > 1.03 : row.hue + d1 < -0.03)
                break;
        }
        double const hsv[3] = {row.hue, 0.9, 0.9};
        double rgb[3];
        HSVToRGB(hsv, rgb);
        auto pixel = MakePixel<unsigned short>(Rgb(), {static_cast<unsigned short>(rgb[0] * 32768),
                                                       static_cast<unsigned short>(rgb[1] * 32768),
                                                       static_cast<unsigned short>(rgb[2] * 32768)});
        // The hue is read back from the pixel because cutting the samples to whole numbers moves
        // it slightly from the table's value.
        double const startHue = Hsv(pixel)[0];
        RandomGenerator random(seed);
        JitterStrokeColor(pixel, random, 1.0f);
        double expected = startHue + d1;
        // One full turn brings the sum back into range: 0.98 with a draw of 0.1 gives 1.08,
        // expected as 0.08.
        expected += row.upward ? -1.0 : 1.0;
        EXPECT_NEAR(Hsv(pixel)[0], expected, 2e-3);
    }
}

TEST(JitterStrokeColor, PremultipliedPixelsAreJitteredStraightAndPremultipliedAgain)
{
    PixelOrganization const premultiplied(ColorSpace::RGB, 3, true, false);
    RandomGenerator random(5);
    auto pixel = MakePixel<unsigned char>(premultiplied, {100, 50, 25, 128});
    JitterStrokeColor(pixel, random, 0.0f);
    // Straight (199, 100, 50) survives amount 0 within truncation, then (128 c + 127) / 255.
    EXPECT_NEAR(pixel.samples[0], 100, 1);
    EXPECT_NEAR(pixel.samples[1], 50, 1);
    EXPECT_NEAR(pixel.samples[2], 25, 1);
    EXPECT_EQ(pixel.samples[3], 128);
    EXPECT_EQ(pixel.organization.straightAlpha, 0);

    // With alpha 0 there is no straight colour to recover, so the leftover colour samples must
    // come out as zeros and not be divided by the alpha.
    auto clear =
        MakePixel<unsigned short>(PixelOrganization(ColorSpace::RGB, 3, true, false), {300, 200, 100, 0});
    JitterStrokeColor(clear, random, 0.3f);
    EXPECT_EQ(std::vector<unsigned short>(clear.samples, clear.samples + 4),
              (std::vector<unsigned short>{0, 0, 0, 0}));
}

TEST(JitterDotColor, AmountTenPercentMovesLabWithinItsUnevenRanges)
{
    RandomGenerator random(12);
    // The extremes are gathered over all 400 turns because one bound is a lower one: some draw has
    // to go beyond 5, which no single turn can promise.
    double minB = 0, maxB = 0;
    for (int i = 0; i < 400; ++i)
    {
        auto pixel = MakePixel<unsigned short>(Rgb(), {16000, 15000, 14000});
        double rgb[3] = {16000 / 32768.0, 15000 / 32768.0, 14000 / 32768.0}, before[3], after[3];
        RGBToLab(rgb, before);
        JitterDotColor(pixel, random, 0.1f);
        double out[3] = {pixel.samples[0] / 32768.0, pixel.samples[1] / 32768.0, pixel.samples[2] / 32768.0};
        RGBToLab(out, after);
        // Allows for the jittered colour having been cut to whole 16-bit samples before it is
        // turned back into Lab.
        double const eps = 0.05;
        EXPECT_LE(std::fabs(after[0] - before[0]), 3.0 + eps);
        EXPECT_LE(std::fabs(after[1] - before[1]), 6.0 + eps);
        minB = std::min(minB, after[2] - before[2]);
        maxB = std::max(maxB, after[2] - before[2]);
    }
    EXPECT_GE(minB, -5.0 - 0.05);
    EXPECT_LE(maxB, 6.0 + 0.05);
    EXPECT_GT(maxB, 5.0); // the upper end reaches past the lower end's 5
}

} // namespace
