/*
 * Tests the functions that turn a colour image, or a grey map with a colour image beside it, into
 * a map of edge strength and, for colour, two maps of direction. Small hand-worked images pin down
 * steps, mirrored borders, alpha, normalisation, clamping, refusals and aborts. Other tests
 * compute the same field by two routes and compare the samples: tiles against a whole map, vector
 * units against the baseline, several threads against one, two calls against one. Those routes
 * depend on process-wide state, the SIMD ceiling and the global thread pool, so scoped objects set
 * it around the calls being measured.
 */
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/SimdLevel.h"
#include "imaging/geometry/RandomGenerator.h"
#include "media/toolkit/analysis/EdgeFields.h"
#include "tests/support/AbortTesters.h"
#include "tests/support/OperationImages.h"
#include "tests/support/ProgressSinks.h"

#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <vector>

namespace
{

using testimg::MakeImage;
using testimg::MakeMask;
using testimg::Rgb;
using testprogress::RecordingSink;

// The three output maps of one colour field, owned together and covering the same rectangle. They
// start at -9, which no strength can be, so a sample that a call failed to write, or wrote before
// it should have, shows up in the comparisons.
struct Maps
{
    std::unique_ptr<SingleChannelImage<float>> strength, u, v;
    explicit Maps(IntRect const& r)
        : strength(MakeMask<float>(r, -9.0f)), u(MakeMask<float>(r, -9.0f)), v(MakeMask<float>(r, -9.0f))
    {
    }
};

// Fills each channel from a generator seeded with `seed`, so the same arguments give the same
// image on each run and a failure can be repeated. With `alpha` set the fourth channel is random
// too, which makes most pixels partly transparent.
template <class T> std::unique_ptr<Image<T>> RandomImage(IntRect const& r, int seed, bool alpha = false)
{
    auto image = MakeImage<T>(Rgb(alpha), r);
    RandomGenerator random(seed);
    // Full scale for 16-bit samples is 32768 and not 65535; the fields divide by it, so 32768
    // counts as 1.0.
    int const full = sizeof(T) == 1 ? 255 : 32768;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            for (int c = 0; c < image->channels(); ++c)
                image->PixelAddress(x, y)[c] = T(random.NextInt(full + 1));
    return image;
}

/// Red 0 left of column `step`, full scale from it on; green and blue 0.
template <class T> std::unique_ptr<Image<T>> VerticalRedStep(IntRect const& r, int step)
{
    T const full = sizeof(T) == 1 ? 255 : 32768;
    auto image = MakeImage<T>(Rgb(), r);
    // The inner loop starts at `step` itself and not at `r.x0`, so `step` must not lie left of the
    // rectangle or the writes would fall outside the row. A step at or beyond `r.x1` writes
    // nothing.
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = step; x < r.x1; ++x)
            image->PixelAddress(x, y)[0] = full;
    return image;
}

// Empty on purpose: it only carries the sample type, so that each typed test runs once with 8-bit
// and once with 16-bit samples, reading the type as `TypeParam`.
template <class T> class EdgeFieldsBothDepths : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<unsigned char, unsigned short>;
TYPED_TEST_SUITE(EdgeFieldsBothDepths, SampleTypes);

TYPED_TEST(EdgeFieldsBothDepths, UniformImageHasNoStrengthAndNoDirectionInEveryVariant)
{
    using T = TypeParam;
    // The rectangle starts at (3, -2), so code that took coordinates for offsets from zero would
    // read or write the wrong samples.
    IntRect const r(3, -2, 13, 7);
    auto image = MakeImage<T>(Rgb(), r, T(77));
    Maps plain(r), smoothed(r), blurred(r);
    // Normalising is on although the maximum is 0. Dividing by it would give NaN, which equals
    // nothing and would fail the checks below, so this also covers the case of a zero maximum.
    EXPECT_EQ(
        ComputeEdgeField(*image, *plain.strength, *plain.u, *plain.v, true, NeverAborted(), NoProgress()),
        0.0f);
    // Sigma 0 asks for the smoothed variant without any blur, sigma 2 for a real one. A blur of a
    // constant zero tensor has to stay exactly zero, with no rounding residue.
    ComputeSmoothedEdgeField(*image, *smoothed.strength, *smoothed.u, *smoothed.v, NeverAborted(),
                             NoProgress(), 0.0f);
    ComputeSmoothedEdgeField(*image, *blurred.strength, *blurred.u, *blurred.v, NeverAborted(), NoProgress(),
                             2.0f);
    auto grey = MakeMask<unsigned short>(r, 12345);
    auto greyStrength = MakeMask<float>(r, -9.0f);
    EXPECT_EQ(ComputeGrayEdgeField(*grey, *greyStrength, *image, NeverAborted(), NoProgress(), true, 0.0f),
              0.0f);
    // Each sample has to change from the -9 fill to 0, so this also proves that the whole map was
    // written, borders included.
    for (Maps* m : {&plain, &smoothed, &blurred})
    {
        for (float s : testimg::AllSamples(*m->strength))
            ASSERT_EQ(s, 0.0f);
        for (float s : testimg::AllSamples(*m->u))
            ASSERT_EQ(s, 0.0f);
        for (float s : testimg::AllSamples(*m->v))
            ASSERT_EQ(s, 0.0f);
    }
    for (float s : testimg::AllSamples(*greyStrength))
        ASSERT_EQ(s, 0.0f);
}

TYPED_TEST(EdgeFieldsBothDepths, RedStepGivesFullStrengthOnTheTwoColumnsBesideIt)
{
    using T = TypeParam;
    // The differences span two columns and are not halved. With the step at column 4, column 3
    // sees red(4) - red(2) = 1 and column 4 sees red(5) - red(3) = 1, while column 2 sees red(3) -
    // red(1) = 0.
    IntRect const r(0, 0, 8, 5);
    auto image = VerticalRedStep<T>(r, 4);
    // The maximum is already 1, so normalising divides by 1 and both passes must give the same
    // maps.
    for (bool normalise : {false, true})
    {
        SCOPED_TRACE(normalise ? "normalised" : "raw");
        Maps m(r);
        EXPECT_EQ(ComputeEdgeField(*image, *m.strength, *m.u, *m.v, normalise, NeverAborted(), NoProgress()),
                  1.0f);
        for (int y = r.y0; y < r.y1; ++y)
        {
            for (int x = r.x0; x < r.x1; ++x)
            {
                // Column 7 is the right border: its missing neighbour mirrors to column 6, the
                // difference is 0, and no false edge appears there.
                float const expected = (x == 3 || x == 4) ? 1.0f : 0.0f;
                EXPECT_EQ(m.strength->ValueAt(x, y), expected) << x << "," << y;
                // gxy = 0 and gxx = lambda: the eigenvector is (0, 0), stored as it is.
                EXPECT_EQ(m.u->ValueAt(x, y), 0.0f);
                EXPECT_EQ(m.v->ValueAt(x, y), 0.0f);
            }
        }
    }
}

TEST(EdgeFields, HorizontalStepPointsTheDirectionAlongY)
{
    IntRect const r(0, 0, 4, 6);
    auto image = MakeImage<unsigned char>(Rgb(), r);
    // Green is used here and red in the test before, so a field that looked at one channel only
    // would fail one of the two.
    for (int y = 3; y < 6; ++y)
        for (int x = 0; x < 4; ++x)
            testimg::Set<unsigned char>(*image, x, y, {0, 255, 0});
    Maps m(r);
    ComputeEdgeField(*image, *m.strength, *m.u, *m.v, false, NeverAborted(), NoProgress());
    // Rows 2 and 3 see dy = 1 in green: gyy = 1, lambda = 1, direction (0, gxx - lambda) = (0, -1).
    EXPECT_EQ(m.strength->ValueAt(1, 2), 1.0f);
    EXPECT_EQ(m.u->ValueAt(1, 2), 0.0f);
    EXPECT_EQ(m.v->ValueAt(1, 2), -1.0f);
    // Row 1 compares rows 0 and 2, both black. The edge reaches one row to each side of the step
    // and no further.
    EXPECT_EQ(m.strength->ValueAt(1, 1), 0.0f);
}

// The expected values follow lambda = ((gxx + gyy) + sqrt((gxx - gyy)^2 + 4 gxy^2)) / 2 and the
// vector (-gxy, gxx - lambda), which is not scaled to unit length. For the diagonal row that is (2
// + sqrt(0 + 4)) / 2 = 2 and (-1, 1 - 2) = (-1, -1).
TEST(EdgeFields, EigenStepGivesTheLargestEigenvalueAndItsVector)
{
    struct Row
    {
        char const* name;
        float gxx, gxy, gyy;
        float lambda, u, v;
    } const rows[] = {
        {"only x change", 1, 0, 0, 1, 0, 0},     {"only y change", 0, 0, 4, 4, 0, -4},
        {"diagonal change", 1, 1, 1, 2, -1, -1}, {"anti-diagonal change", 1, -1, 1, 2, 1, -1},
        {"nothing", 0, 0, 0, 0, 0, 0},
    };
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.name);
        float lambda, u, v;
        StructureTensorEigen(row.gxx, row.gxy, row.gyy, lambda, u, v);
        EXPECT_FLOAT_EQ(lambda, row.lambda);
        EXPECT_FLOAT_EQ(u, row.u);
        EXPECT_FLOAT_EQ(v, row.v);
    }
}

TEST(EdgeFields, BorderColumnsAndRowsMirrorToTheSameNeighbourAndSeeNoChange)
{
    IntRect const r(0, 0, 6, 6);
    auto image = MakeImage<unsigned char>(Rgb(), r);
    // White column 0 beside black ones tells mirroring from repeating the edge. Mirrored, column 0
    // compares column 1 with itself and gets 0; with a repeated edge it would compare column 1
    // with column 0 and report full strength.
    for (int y = 0; y < 6; ++y)
        testimg::Set<unsigned char>(*image, 0, y, {255, 255, 255});
    Maps m(r);
    ComputeEdgeField(*image, *m.strength, *m.u, *m.v, false, NeverAborted(), NoProgress());
    for (int y = 0; y < 6; ++y)
    {
        EXPECT_EQ(m.strength->ValueAt(0, y), 0.0f) << y; // x - 1 mirrors to x + 1
        EXPECT_EQ(m.strength->ValueAt(1, y), 1.0f) << y; // sqrt(3 x 1^2) clamped
    }
}

TEST(EdgeFields, TransparentPixelsHaveNoStrengthAndHalfAlphaHalves)
{
    IntRect const r(0, 0, 8, 3);
    auto image = MakeImage<unsigned char>(Rgb(true), r, 255);
    // Red falls from 255 to 0 at column 4 while green and blue stay at 255, so columns 3 and 4
    // would both have strength 1 if they were opaque.
    for (int y = 0; y < 3; ++y)
        for (int x = 4; x < 8; ++x)
            image->PixelAddress(x, y)[0] = 0;
    for (int y = 0; y < 3; ++y)
    {
        // A pixel's own alpha scales its strength: 0 at column 3 wipes it out, and 51 / 255 = 0.2
        // at column 4 leaves a fifth. Column 4 still takes its difference from the red of the
        // transparent column 3, so a neighbour's alpha does not weigh in.
        image->PixelAddress(3, y)[3] = 0;
        image->PixelAddress(4, y)[3] = 51;
    }
    Maps m(r);
    ComputeEdgeField(*image, *m.strength, *m.u, *m.v, false, NeverAborted(), NoProgress());
    // The grey map has its step at the same column and carries no alpha of its own. The colour
    // image passed beside it supplies the alpha, so the grey strengths must come out the same as
    // the colour ones.
    auto grey = MakeMask<unsigned short>(r, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 4; x < 8; ++x)
            *grey->PixelAddress(x, y) = 32768;
    auto greyStrength = MakeMask<float>(r);
    ComputeGrayEdgeField(*grey, *greyStrength, *image, NeverAborted(), NoProgress(), false, 0.0f);
    for (int y = 0; y < 3; ++y)
    {
        EXPECT_EQ(m.strength->ValueAt(3, y), 0.0f);
        EXPECT_FLOAT_EQ(m.strength->ValueAt(4, y), 0.2f);
        EXPECT_EQ(greyStrength->ValueAt(3, y), 0.0f);
        EXPECT_FLOAT_EQ(greyStrength->ValueAt(4, y), 0.2f);
    }
}

TEST(EdgeFields, NormalisationDropsSamplesAtOrBelowOnePercent)
{
    // One row, so every vertical difference is 0. A weak red step at column 2 and a full green step
    // at column 5 (which sets the maximum to 1).
    IntRect const r(0, 0, 7, 1);
    struct Row
    {
        char const* name;
        unsigned short red;
        bool kept;
    } const rows[] = {{"just below 1 %", 327, false}, {"just above 1 %", 328, true}};
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto image = MakeImage<unsigned short>(Rgb(), r);
        for (int x = 2; x < 7; ++x)
            testimg::Set<unsigned short>(*image, x, 0,
                                         {row.red, static_cast<unsigned short>(x >= 5 ? 32768 : 0), 0});
        Maps m(r);
        EXPECT_EQ(ComputeEdgeField(*image, *m.strength, *m.u, *m.v, true, NeverAborted(), NoProgress()),
                  1.0f);
        // The green step sets the maximum to 1, so a sample that is kept is divided by 1 and holds
        // its raw value.
        float const weak = row.kept ? row.red / 32768.0f : 0.0f;
        EXPECT_FLOAT_EQ(m.strength->ValueAt(1, 0), weak);
        EXPECT_FLOAT_EQ(m.strength->ValueAt(2, 0), weak);
        // Column 3 compares columns 2 and 4, which both lie past the red step and before the green
        // one, so nothing changes there.
        EXPECT_EQ(m.strength->ValueAt(3, 0), 0.0f);
        EXPECT_EQ(m.strength->ValueAt(4, 0), 1.0f);
    }
}

TEST(EdgeFields, GreyVariantReturnsTheMaximumBeforeClampingAndNormalisesByIt)
{
    IntRect const r(0, 0, 6, 2);
    auto grey = MakeMask<unsigned short>(r, 0);
    // The grey map may hold values above full scale. Only such a value makes the maximum exceed 1
    // and lets the test tell the returned maximum from the clamped samples.
    for (int y = 0; y < 2; ++y)
        for (int x = 3; x < 6; ++x)
            *grey->PixelAddress(x, y) = 39322; // 1.2 of full scale
    auto colour = MakeImage<unsigned char>(Rgb(), r);
    float const s = 39322 / 32768.0f;

    auto raw = MakeMask<float>(r);
    // The return value is the unclamped 1.2, while the stored samples below stop at 1.
    EXPECT_FLOAT_EQ(ComputeGrayEdgeField(*grey, *raw, *colour, NeverAborted(), NoProgress(), false, 0.0f), s);
    EXPECT_EQ(raw->ValueAt(2, 0), 1.0f);
    EXPECT_EQ(raw->ValueAt(3, 1), 1.0f);
    EXPECT_EQ(raw->ValueAt(0, 0), 0.0f);

    auto normalised = MakeMask<float>(r);
    EXPECT_FLOAT_EQ(
        ComputeGrayEdgeField(*grey, *normalised, *colour, NeverAborted(), NoProgress(), true, 0.0f), s);
    // Samples are clamped to 1 first and then divided by the unclamped maximum, so the strongest
    // edge ends at 1 / 1.2 = 0.833 and not at 1. Changing the order of the two steps would change
    // this result.
    EXPECT_NEAR(normalised->ValueAt(2, 0), 1.0f / 1.2f, 1e-4);
    EXPECT_EQ(normalised->ValueAt(0, 0), 0.0f);
}

TEST(EdgeFields, TilesOfTheStrengthMapGiveTheSamePixelsAsOneWholeMap)
{
    IntRect const r(10, 20, 30, 36);
    auto image = RandomImage<unsigned char>(r, 5, true);
    Maps whole(r);
    // Normalising stays off in this test: each tile would divide by its own maximum and could not
    // match the whole map.
    ComputeEdgeField(*image, *whole.strength, *whole.u, *whole.v, false, NeverAborted(), NoProgress());
    auto greyWhole = MakeMask<float>(r);
    auto grey = MakeMask<unsigned short>(r);
    // The remainder by 32769 keeps the grey samples within 0 to 32768, full scale included.
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            *grey->PixelAddress(x, y) = static_cast<unsigned short>((x * 997 + y * 131) % 32769);
    ComputeGrayEdgeField(*grey, *greyWhole, *image, NeverAborted(), NoProgress(), false, 0.0f);
    for (IntRect const& tile : r.DivideIntoSquares(4))
    {
        Maps part(tile);
        // The source is still the whole image and only the output maps shrink. A pixel at a tile's
        // edge must take its neighbours from the image beyond the tile; mirroring at the tile's
        // edge would break the equality wherever tiles meet.
        ComputeEdgeField(*image, *part.strength, *part.u, *part.v, false, NeverAborted(), NoProgress());
        auto greyPart = MakeMask<float>(tile);
        ComputeGrayEdgeField(*grey, *greyPart, *image, NeverAborted(), NoProgress(), false, 0.0f);
        for (int y = tile.y0; y < tile.y1; ++y)
        {
            for (int x = tile.x0; x < tile.x1; ++x)
            {
                ASSERT_EQ(part.strength->ValueAt(x, y), whole.strength->ValueAt(x, y));
                ASSERT_EQ(part.u->ValueAt(x, y), whole.u->ValueAt(x, y));
                ASSERT_EQ(part.v->ValueAt(x, y), whole.v->ValueAt(x, y));
                ASSERT_EQ(greyPart->ValueAt(x, y), greyWhole->ValueAt(x, y));
            }
        }
    }
}

TEST(EdgeFields, EveryVectorUnitGivesTheGreyFieldOfTheBaseline)
{
    // Grey maps of every width up to a few vectors, with strength maps inside them, equal to
    // them and reaching past them (mirrored columns on both sides), steep and flat rows alike.
    RandomGenerator random(17);
    for (int width = 1; width <= 27; ++width)
    {
        IntRect const r(-3, 5, width - 3, 12);
        auto grey = MakeMask<unsigned short>(r);
        // Row 7 is flat at full scale, so rows 6 and 8 see large vertical differences while row 7
        // has no horizontal one. Zeros in each third column of the other rows keep their
        // horizontal differences irregular.
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x)
                *grey->PixelAddress(x, y) =
                    static_cast<unsigned short>(y == 7 ? 32768 : (x % 3 == 0 ? 0 : random.NextInt(32769)));
        auto const colour = RandomImage<unsigned char>(r, width);
        // The third area is one column narrower on each side, so its neighbours are real columns
        // and its rows start at another offset. For widths 1 and 2 it is empty and gets skipped.
        for (IntRect const& area : {r, r.Expanded(2), IntRect(r.x0 + 1, r.y0, r.x1 - 1, r.y1)})
        {
            if (area.IsEmpty())
                continue;
            // Runs the grey field under one SIMD ceiling and returns the maximum first, then the
            // samples row by row. In a failure message index 0 is therefore the maximum and index
            // i belongs to sample i - 1.
            auto run = [&](SimdLevel level)
            {
                // The ceiling object lives until the lambda returns, so the whole computation runs
                // under it; it has to be declared before the call it is meant to govern.
                ScopedSimdCeiling const ceiling(level);
                auto strength = MakeMask<float>(area, -9.0f);
                float const most = ComputeGrayEdgeField(*grey, *strength, *colour, NeverAborted(),
                                                        NoProgress(), false, 0.0f);
                std::vector<float> values{most};
                for (int y = area.y0; y < area.y1; ++y)
                    for (int x = area.x0; x < area.x1; ++x)
                        values.push_back(*strength->PixelAddress(x, y));
                return values;
            };
            std::vector<float> const baseline = run(SimdLevel::Baseline);
            // Level 0 is the baseline itself, so the comparison starts at 1. On a machine that
            // offers nothing beyond the baseline the loop has no passes.
            for (int level = 1; level < SimdLevelsAvailable(); ++level)
            {
                SCOPED_TRACE(testing::Message() << SimdLevelName(static_cast<SimdLevel>(level)) << ", width "
                                                << width << ", area " << area.Width());
                std::vector<float> const wide = run(static_cast<SimdLevel>(level));
                ASSERT_EQ(wide.size(), baseline.size());
                // Comparing bytes is stricter than comparing values: 0.0 and -0.0 count as
                // different, and a NaN matches one with the same bits.
                for (size_t i = 0; i < wide.size(); ++i)
                    ASSERT_EQ(std::memcmp(&wide[i], &baseline[i], sizeof(float)), 0) << i;
            }
        }
    }
}

// Joins the maps into one list, all of strength first, then u, then v, each row by row. The bounds
// come from strength alone, which holds because `Maps` builds the three over one rectangle.
std::vector<float> Samples(Maps const& m)
{
    std::vector<float> values;
    IntRect const r = m.strength->bounds();
    for (auto const* map : {m.strength.get(), m.u.get(), m.v.get()})
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x)
                values.push_back(*map->PixelAddress(x, y));
    return values;
}

// The colour fields' wide rows against the baseline: every width up to a few vectors, maps inside
// the image, equal to it and reaching past it (mirrored columns on both sides), with and without
// alpha (transparent pixels included), flat and steep colours; the maximum and every sample to the
// bit, at both depths.
TYPED_TEST(EdgeFieldsBothDepths, EveryVectorUnitGivesTheColourFieldsOfTheBaseline)
{
    // Odd widths alone still leave a remainder for any vector of an even number of pixels, at half
    // the cost of trying each width.
    for (int width = 1; width <= 41; width += 2)
        for (bool alpha : {false, true})
        {
            IntRect const r(-2, 3, width - 2, 9);
            auto image = RandomImage<TypeParam>(r, width * 2 + alpha, alpha);
            TypeParam const full = sizeof(TypeParam) == 1 ? 255 : 32768;
            for (int x = r.x0; x < r.x1; ++x)
                for (int c = 0; c < 3; ++c)
                {
                    image->PixelAddress(x, 5)[c] = full; // a steep row
                    image->PixelAddress(x, 6)[c] = TypeParam(x % 4 == 0 ? full : 0);
                    // Transparent pixels go into row 7, next to the steep row 6, so that alpha 0
                    // meets strong differences and the wide code has to zero single samples within
                    // a vector.
                    if (alpha && x % 5 == 0)
                        image->PixelAddress(x, 7)[3] = 0;
                }
            for (IntRect const& area : {r, r.Expanded(2), IntRect(r.x0 + 1, r.y0, r.x1 - 1, r.y1)})
            {
                if (area.IsEmpty())
                    continue;
                // Runs one of the two colour variants under a ceiling. The smoothed call gives no
                // maximum here, so `most` stays 0 and compares equal; it stands last in the list,
                // after the samples.
                auto run = [&](SimdLevel level, bool smoothed)
                {
                    ScopedSimdCeiling const ceiling(level);
                    Maps m(area);
                    float most = 0.0f;
                    // Normalising is on in the plain variant, so the wide form of that pass is
                    // compared as well, and a wrong maximum would spoil the strengths too.
                    if (smoothed)
                        ComputeSmoothedEdgeField(*image, *m.strength, *m.u, *m.v, NeverAborted(),
                                                 NoProgress(), 1.0f);
                    else
                        most = ComputeEdgeField(*image, *m.strength, *m.u, *m.v, true, NeverAborted(),
                                                NoProgress());
                    std::vector<float> values = Samples(m);
                    values.push_back(most);
                    return values;
                };
                for (bool smoothed : {false, true})
                {
                    std::vector<float> const baseline = run(SimdLevel::Baseline, smoothed);
                    for (int level = 1; level < SimdLevelsAvailable(); ++level)
                    {
                        SCOPED_TRACE(testing::Message()
                                     << SimdLevelName(static_cast<SimdLevel>(level)) << ", width " << width
                                     << (alpha ? ", alpha" : "") << ", area " << area.Width()
                                     << (smoothed ? ", smoothed" : ""));
                        std::vector<float> const wide = run(static_cast<SimdLevel>(level), smoothed);
                        ASSERT_EQ(wide.size(), baseline.size());
                        for (size_t i = 0; i < wide.size(); ++i)
                            ASSERT_EQ(std::memcmp(&wide[i], &baseline[i], sizeof(float)), 0) << i;
                    }
                }
            }
        }
}

TEST(EdgeFields, SmoothedVariantWithATinySigmaMatchesTheUnsmoothedOne)
{
    // The smoothed variant takes another route, filling a tensor for the whole area before finding
    // eigenvalues. A sigma of 0.005 must leave the tensor unchanged, so the values have to be
    // equal and not merely close, with random alpha included.
    IntRect const r(0, 0, 17, 11);
    auto image = RandomImage<unsigned short>(r, 17, true);
    Maps plain(r), smoothed(r);
    ComputeEdgeField(*image, *plain.strength, *plain.u, *plain.v, false, NeverAborted(), NoProgress());
    ComputeSmoothedEdgeField(*image, *smoothed.strength, *smoothed.u, *smoothed.v, NeverAborted(),
                             NoProgress(), 0.005f);
    EXPECT_EQ(testimg::AllSamples(*smoothed.strength), testimg::AllSamples(*plain.strength));
    EXPECT_EQ(testimg::AllSamples(*smoothed.u), testimg::AllSamples(*plain.u));
    EXPECT_EQ(testimg::AllSamples(*smoothed.v), testimg::AllSamples(*plain.v));
}

TEST(EdgeFields, SmoothingSpreadsAStepAndKeepsItSymmetric)
{
    IntRect const r(0, 0, 24, 8);
    auto image = VerticalRedStep<unsigned char>(r, 12);
    Maps m(r);
    ComputeSmoothedEdgeField(*image, *m.strength, *m.u, *m.v, NeverAborted(), NoProgress(), 2.0f);
    // Without smoothing, columns 11 and 12 hold 1 and the rest 0. Blurring mixes them with the
    // zeros around, which puts the strength at the step between 0 and 1.
    float const atStep = m.strength->ValueAt(11, 4);
    EXPECT_GT(atStep, 0.0f);
    EXPECT_LT(atStep, 1.0f);
    EXPECT_GT(m.strength->ValueAt(8, 4), 0.0f); // three columns away: unsmoothed it is 0
    // Column 8 lies three to the left of column 11 and column 15 three to the right of column 12,
    // so a symmetric kernel must give both the same strength, up to rounding.
    EXPECT_NEAR(m.strength->ValueAt(8, 4), m.strength->ValueAt(15, 4), 1e-5);
    EXPECT_GT(atStep, m.strength->ValueAt(8, 4));
    // The image does not change along y, so the top and bottom rows can differ only if the blur
    // treats the two borders differently.
    for (int x = 0; x < 24; ++x)
        EXPECT_NEAR(m.strength->ValueAt(x, 0), m.strength->ValueAt(x, 7), 1e-6);
}

TEST(EdgeFields, ProgressRunsThroughBothHalvesAndAnAbortStopsAtTheFirstRow)
{
    IntRect const r(0, 0, 5, 4);
    auto image = VerticalRedStep<unsigned char>(r, 2);
    Maps m(r);
    testprogress::RecordingSink sink;
    AbortTester const& never = NeverAborted();
    ComputeEdgeField(*image, *m.strength, *m.u, *m.v, true, never, sink);
    // Four rows pass twice, once to compute and once to normalise, which makes eight reports of
    // 1/8 each. Eighths are exact in binary, so the doubles can be compared for equality.
    std::vector<double> const expected = {0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1.0};
    EXPECT_EQ(sink.values, expected);

    testprogress::RecordingSink smoothedSink;
    Maps s(r);
    ComputeSmoothedEdgeField(*image, *s.strength, *s.u, *s.v, never, smoothedSink, 1.0f);
    ASSERT_FALSE(smoothedSink.values.empty());
    // The smoothed variant has more passes, so only the contract is checked: reports never go back
    // and the last one is 1.
    for (size_t i = 1; i < smoothedSink.values.size(); ++i)
        EXPECT_GE(smoothedSink.values[i], smoothedSink.values[i - 1]);
    EXPECT_DOUBLE_EQ(smoothedSink.values.back(), 1.0);

    testabort::AlwaysAborted aborted;
    Maps a(r);
    EXPECT_THROW(ComputeEdgeField(*image, *a.strength, *a.u, *a.v, false, aborted, NoProgress()),
                 RenderAbortException);
    // The -9 fill is still there, so the abort is noticed before the first row is written and not
    // after it.
    EXPECT_EQ(a.strength->ValueAt(0, 0), -9.0f);
    auto grey = MakeMask<unsigned short>(r);
    EXPECT_THROW(ComputeGrayEdgeField(*grey, *a.strength, *image, aborted, NoProgress(), false, 0.0f),
                 RenderAbortException);
    EXPECT_THROW(ComputeSmoothedEdgeField(*image, *a.strength, *a.u, *a.v, aborted, NoProgress(), 1.0f),
                 RenderAbortException);
}

TEST(EdgeFields, RefusesImagesAndMapsThatDoNotFit)
{
    IntRect const r(0, 0, 4, 4);
    auto grey = MakeImage<unsigned char>(testimg::Gray(), r);
    auto colour = MakeImage<unsigned char>(Rgb(), r);
    Maps m(r);
    auto narrow = MakeMask<float>(IntRect(0, 0, 2, 4));
    EXPECT_THROW(ComputeEdgeField(*grey, *m.strength, *m.u, *m.v, false, NeverAborted(), NoProgress()),
                 std::invalid_argument);
    // Each output map has to cover the same rectangle as the others. The narrow map stands in for
    // u here and for v in the next call, so both positions are checked.
    EXPECT_THROW(ComputeEdgeField(*colour, *m.strength, *narrow, *m.v, false, NeverAborted(), NoProgress()),
                 std::invalid_argument);
    EXPECT_THROW(
        ComputeSmoothedEdgeField(*colour, *m.strength, *m.u, *narrow, NeverAborted(), NoProgress(), 1.0f),
        std::invalid_argument);
    auto emptyGrey = std::make_unique<SingleChannelImage<unsigned short>>(IntRect());
    EXPECT_THROW(
        ComputeGrayEdgeField(*emptyGrey, *m.strength, *colour, NeverAborted(), NoProgress(), false, 0.0f),
        std::invalid_argument);
    // The sizes are checked before any writing, so a refused call leaves the maps as they were,
    // even those that fit.
    EXPECT_EQ(m.strength->ValueAt(0, 0), -9.0f);
}

/// Holds the global pool at a thread count for one test.
class PoolThreads
{
public:
    // The old count is read in the initialiser, before the body changes it. The pool belongs to
    // the whole process, so the destructor must put the count back or later tests would run with
    // this one's; being a destructor, it also runs when a failed ASSERT leaves the test early.
    explicit PoolThreads(int threads) : kept_(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
    }
    ~PoolThreads() { QThreadPool::globalInstance()->setMaxThreadCount(kept_); }

private:
    int kept_;
};

// True when both maps cover the same rectangle and hold the same bytes, so 0.0 and -0.0 differ. It
// compares row by row, which relies on a row's samples lying side by side but not on rows
// following each other without a gap.
bool SameBits(SingleChannelImage<float> const& a, SingleChannelImage<float> const& b)
{
    if (a.bounds() != b.bounds())
        return false;
    IntRect const r = a.bounds();
    for (int y = r.y0; y < r.y1; ++y)
        if (std::memcmp(a.PixelAddress(r.x0, y), b.PixelAddress(r.x0, y), sizeof(float) * size_t(r.Width())))
            return false;
    return true;
}

// The set-up tasks spread the fields' rows over the pool: every sample, the maximum and the
// progress reports must be those of one thread, whatever the strips, with and without alpha.
TYPED_TEST(EdgeFieldsBothDepths, OnAllCoresGivesTheOneThreadMapsMaximumAndReports)
{
    PoolThreads const pool(4);
    IntRect const r(3, -2, 120, 171); // 173 rows: ten strips
    for (bool alpha : {false, true})
    {
        SCOPED_TRACE(alpha ? "alpha" : "no alpha");
        // Quiet noise with one brighter pixel in a middle strip: only that strip holds the maximum.
        auto const image = RandomImage<TypeParam>(r, alpha ? 7 : 8, alpha);
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x)
                for (int c = 0; c < 3; ++c)
                    image->PixelAddress(x, y)[c] /= 16;
        // The noise is now at most 15 / 255 or 2048 / 32768, about 0.06 of full scale, while this
        // pixel has about 0.6. Its neighbours hold the largest differences, and the strip with
        // them must hand its maximum to all the others for normalising.
        image->PixelAddress(60, 90)[1] = TypeParam(sizeof(TypeParam) == 1 ? 160 : 20000);
        Maps one(r), all(r);
        RecordingSink oneSink, allSink;
        // The last argument chooses between one thread (false) and spreading the rows over the
        // pool (true); the rest of the two calls is the same.
        float const oneMost =
            ComputeEdgeField(*image, *one.strength, *one.u, *one.v, true, NeverAborted(), oneSink, false);
        float const allMost =
            ComputeEdgeField(*image, *all.strength, *all.u, *all.v, true, NeverAborted(), allSink, true);
        EXPECT_EQ(allMost, oneMost);
        // A maximum of 0 or one at full scale would make the comparison weak, since several strips
        // could then agree by chance.
        EXPECT_GT(oneMost, 0.0f);
        EXPECT_LT(oneMost, 1.0f);
        EXPECT_TRUE(SameBits(*all.strength, *one.strength));
        EXPECT_TRUE(SameBits(*all.u, *one.u));
        EXPECT_TRUE(SameBits(*all.v, *one.v));
        // The strips may finish in any order, yet the sink has to receive the same values in the
        // same order as from one thread.
        EXPECT_EQ(allSink.values, oneSink.values);

        Maps smoothOne(r), smoothAll(r);
        RecordingSink smoothOneSink, smoothAllSink;
        ComputeSmoothedEdgeField(*image, *smoothOne.strength, *smoothOne.u, *smoothOne.v, NeverAborted(),
                                 smoothOneSink, 1.5f, false);
        ComputeSmoothedEdgeField(*image, *smoothAll.strength, *smoothAll.u, *smoothAll.v, NeverAborted(),
                                 smoothAllSink, 1.5f, true);
        EXPECT_TRUE(SameBits(*smoothAll.strength, *smoothOne.strength));
        EXPECT_TRUE(SameBits(*smoothAll.u, *smoothOne.u));
        EXPECT_TRUE(SameBits(*smoothAll.v, *smoothOne.v));
        EXPECT_EQ(smoothAllSink.values, smoothOneSink.values);

        auto grey = MakeMask<unsigned short>(r);
        // The divided red samples times 8 stay within 0 to 16384, below the peak of 30000 set at
        // (60, 90), which is about 0.92 of full scale.
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x)
                *grey->PixelAddress(x, y) = static_cast<unsigned short>(image->PixelAddress(x, y)[0] * 8);
        *grey->PixelAddress(60, 90) = 30000;
        auto greyOne = MakeMask<float>(r, -9.0f);
        auto greyAll = MakeMask<float>(r, -9.0f);
        RecordingSink greyOneSink, greyAllSink;
        float const greyOneMost =
            ComputeGrayEdgeField(*grey, *greyOne, *image, NeverAborted(), greyOneSink, true, 0.0f, false);
        float const greyAllMost =
            ComputeGrayEdgeField(*grey, *greyAll, *image, NeverAborted(), greyAllSink, true, 0.0f, true);
        EXPECT_EQ(greyAllMost, greyOneMost);
        EXPECT_LT(greyOneMost, 1.0f);
        EXPECT_TRUE(SameBits(*greyAll, *greyOne));
        EXPECT_EQ(greyAllSink.values, greyOneSink.values);
    }

    // The switch is set before the calls. Even with the rows meant for pool threads, the abort has
    // to arrive in the calling thread as an exception, for that is where it is caught.
    testabort::AbortSwitch aborted;
    aborted.aborted = true;
    auto const image = RandomImage<TypeParam>(r, 9);
    Maps m(r);
    EXPECT_THROW(ComputeEdgeField(*image, *m.strength, *m.u, *m.v, false, aborted, NoProgress(), true),
                 RenderAbortException);
    EXPECT_THROW(ComputeSmoothedEdgeField(*image, *m.strength, *m.u, *m.v, aborted, NoProgress(), 1.0f, true),
                 RenderAbortException);
    auto grey = MakeMask<unsigned short>(r);
    EXPECT_THROW(ComputeGrayEdgeField(*grey, *m.strength, *image, aborted, NoProgress(), false, 0.0f, true),
                 RenderAbortException);
}

// A strip of the wide walk converts each source row once and reuses it as the row above and
// below: strips side by side, mirrored rows at the image's top and bottom and an area starting
// inside the image must still read the rows the baseline reads, sample for sample.
TYPED_TEST(EdgeFieldsBothDepths, WideRowsWalkedInStripsGiveTheBaselineFields)
{
    PoolThreads const pool(4);
    IntRect const r(-3, 2, 50, 75); // 73 rows: four strips
    for (bool alpha : {false, true})
    {
        auto image = RandomImage<TypeParam>(r, alpha ? 11 : 12, alpha);
        // In the pattern below the full samples move one column per row and per channel. The rows
        // above and below a steep row's neighbour therefore differ, and a mix-up cannot cancel
        // out.
        TypeParam const full = sizeof(TypeParam) == 1 ? 255 : 32768;
        // Steep rows at both image edges and at strip boundaries, so that a row taken for its
        // neighbour changes the samples.
        for (int y : {r.y0, r.y0 + 1, r.y0 + 18, r.y0 + 36, r.y1 - 2, r.y1 - 1})
            for (int x = r.x0; x < r.x1; ++x)
                for (int c = 0; c < 3; ++c)
                    image->PixelAddress(x, y)[c] = TypeParam((x + y + c) % 3 == 0 ? full : 0);
        // The expanded area needs rows mirrored at the image's top and bottom. The last one starts
        // five rows down, so its first row must read the real row above it and not a mirrored one.
        for (IntRect const& area : {r, r.Expanded(1), IntRect(r.x0, r.y0 + 5, r.x1, r.y1 - 7)})
        {
            // Unblurred, the smoothed field is the tensor pass's samples through the eigen pass.
            auto run = [&](SimdLevel level, bool onAllCores, bool smoothed)
            {
                ScopedSimdCeiling const ceiling(level);
                Maps m(area);
                float most = 0.0f;
                if (smoothed)
                    ComputeSmoothedEdgeField(*image, *m.strength, *m.u, *m.v, NeverAborted(), NoProgress(),
                                             0.0f, onAllCores);
                else
                    most = ComputeEdgeField(*image, *m.strength, *m.u, *m.v, true, NeverAborted(),
                                            NoProgress(), onAllCores);
                std::vector<float> values = Samples(m);
                values.push_back(most);
                return values;
            };
            for (bool smoothed : {false, true})
            {
                // The baseline runs on one thread and the wide levels below on the pool, so one
                // comparison covers both the vector code and the way the rows are shared out.
                std::vector<float> const baseline = run(SimdLevel::Baseline, false, smoothed);
                for (int level = 1; level < SimdLevelsAvailable(); ++level)
                {
                    SCOPED_TRACE(testing::Message() << SimdLevelName(static_cast<SimdLevel>(level))
                                                    << (alpha ? ", alpha" : "") << ", area rows " << area.y0
                                                    << " to " << area.y1 << (smoothed ? ", smoothed" : ""));
                    std::vector<float> const wide = run(static_cast<SimdLevel>(level), true, smoothed);
                    ASSERT_EQ(wide.size(), baseline.size());
                    for (size_t i = 0; i < wide.size(); ++i)
                        ASSERT_EQ(std::memcmp(&wide[i], &baseline[i], sizeof(float)), 0) << i;
                }
            }
        }
    }
}

TEST(SmoothedEdgeFieldInTwoCalls, TheTensorThenTheSmoothingGiveTheSamplesOfTheOneCall)
{
    // The set-ups keep the first call's tensor and smooth it again for another sigma: the two
    // calls must write what the one call writes, at the image's edges and with alpha too.
    struct Row
    {
        float sigma;
        bool alpha;
        IntRect area;
    };
    IntRect const image(0, 0, 90, 70);
    // The rows cover no blur, moderate and wide blurs, and areas that equal the image or lie
    // inside it, where both routes must treat the area's edges alike.
    for (Row const& row : {Row{0.0f, false, image}, Row{1.5f, false, image}, Row{4.0f, true, image},
                           Row{2.5f, false, IntRect(10, 5, 70, 60)}, Row{2.5f, true, IntRect(10, 5, 70, 60)}})
    {
        SCOPED_TRACE(testing::Message() << "sigma " << row.sigma << (row.alpha ? ", alpha" : ""));
        auto const source = RandomImage<unsigned char>(image, 7, row.alpha);
        Maps one(row.area), two(row.area);
        ComputeSmoothedEdgeField(*source, *one.strength, *one.u, *one.v, NeverAborted(), NoProgress(),
                                 row.sigma, true);
        RecordingSink tensorSink, smoothSink;
        // Between the two calls the maps hold the tensor and not a strength or direction. The
        // second call reads it from them and writes the field over it, so the order is fixed, and
        // smoothing again needs a fresh copy of the tensor.
        ComputeStructureTensor(*source, *two.strength, *two.u, *two.v, NeverAborted(), tensorSink, true);
        SmoothEdgeFieldFromTensor(*source, *two.strength, *two.u, *two.v, NeverAborted(), smoothSink,
                                  row.sigma, true);
        EXPECT_TRUE(SameBits(*two.strength, *one.strength));
        EXPECT_TRUE(SameBits(*two.u, *one.u));
        EXPECT_TRUE(SameBits(*two.v, *one.v));
        // Each call reports its own full run up to 1, so a caller that joins them into one
        // progress bar has to scale the two parts itself. Equal neighbouring reports are allowed,
        // falling ones are not.
        for (RecordingSink const* sink : {&tensorSink, &smoothSink})
        {
            ASSERT_FALSE(sink->values.empty());
            EXPECT_TRUE(std::is_sorted(sink->values.begin(), sink->values.end()));
            EXPECT_GE(sink->values.front(), 0.0);
            EXPECT_DOUBLE_EQ(sink->values.back(), 1.0);
        }
    }
}

} // namespace
