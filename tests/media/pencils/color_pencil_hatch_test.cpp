// The colour pencil's hatching: the bias curve it shares with the toolkit, the snapping of stroke
// colours to a coarse HSV grid, and where the hatch strokes go, which way they run, how wide and
// long they are and in which order they draw their random numbers.

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/geometry/RandomGenerator.h"
#include "media/pencils/HatchStrokes.h"
#include "media/toolkit/analysis/Luminance.h"
#include "media/toolkit/blend/Blends.h"
#include "strokes/seeds/SeedPoints.h"
#include "tests/imaging/AllCoresTesting.h"
#include "tests/support/AbortTesters.h"
#include "tests/support/OperationImages.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace
{

PixelOrganization PremultipliedRgba()
{
    return PixelOrganization(ColorSpace::RGB, 3, true, false, true);
}

Pixel<unsigned char> Color(int r, int g, int b, int a = -1)
{
    Pixel<unsigned char> p(a < 0 ? testimg::Rgb() : PremultipliedRgba());
    p[0] = static_cast<unsigned char>(r), p[1] = static_cast<unsigned char>(g),
    p[2] = static_cast<unsigned char>(b);
    if (a >= 0)
        p[3] = static_cast<unsigned char>(a);
    return p;
}

std::vector<int> Samples(Pixel<unsigned char> const& p)
{
    return std::vector<int>(p.samples, p.samples + p.organization.totalChannels);
}

TEST(BiasCurve, BendsThroughTheMiddleAndKeepsTheEnds)
{
    // The constants of the two fixed curves, k and k (k - 1), as single-precision values.
    struct Row
    {
        float p, k, kk;
    };
    for (Row const row : {Row{0.95f, -0.05555557f, 0.05864199f}, Row{0.9f, -0.12500004f, 0.14062504f}})
    {
        SCOPED_TRACE(row.p);
        for (float x : {0.1f, 0.3f, 0.5f, 0.8f})
            EXPECT_NEAR(BiasCurve(row.p, x), std::clamp(row.k + row.kk / (1.0f - x - row.k), 0.0f, 1.0f),
                        1e-7f)
                << x;
    }
    for (float p : {0.1f, 0.3f, 0.7f, 0.95f})
    {
        SCOPED_TRACE(p);
        EXPECT_NEAR(BiasCurve(p, 0.5f), 1.0f - p, 1e-6f);
        EXPECT_NEAR(BiasCurve(p, 0.0f), 0.0f, 1e-6f);
        EXPECT_NEAR(BiasCurve(p, 1.0f), 1.0f, 1e-6f);
        // One curve for the media: the toolkit's.
        EXPECT_EQ(BiasCurve(p, 0.37f), BiasedWeight(0.37f, p));
    }
    EXPECT_EQ(BiasCurve(0.5f, 0.37f), 0.37f);
}

TEST(JitterHatchColor, SnapsToTheGridRoundingUp)
{
    // Hue 14/255 -> 17 (ceil(14 x 30 / 256) = 2 of 30 steps), value 200 -> 204 (17 of 20 steps);
    // saturation 191 in ceil(7 amount + 8) levels: 8 levels keep 191, 15 levels give 204.
    struct Row
    {
        int r, g, b;
        float amount;
        std::vector<int> expected;
    };
    Row const rows[] = {
        {200, 100, 50, 0.0f, {204, 112, 51}}, {200, 100, 50, 1.0f, {204, 106, 40}},
        {30, 160, 90, 0.0f, {20, 165, 105}},  {30, 160, 90, 0.5f, {27, 165, 108}},
        {30, 160, 90, 1.0f, {21, 165, 106}},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.r << " " << row.g << " " << row.b << " amount " << row.amount);
        Pixel<unsigned char> c = Color(row.r, row.g, row.b);
        JitterHatchColor(c, row.amount);
        EXPECT_EQ(Samples(c), row.expected);
    }
}

TEST(JitterHatchColor, APremultipliedColourComesBackPremultiplied)
{
    // (40, 20, 10) at alpha 51 is (200, 100, 50) straight, which snaps to (204, 112, 51).
    Pixel<unsigned char> c = Color(40, 20, 10, 51);
    JitterHatchColor(c, 0.0f);
    EXPECT_EQ(Samples(c), (std::vector<int>{41, 22, 10, 51}));
    EXPECT_EQ(c.organization.straightAlpha, 0);
}

TEST(JitterHatchColor, AmountsOutsideTheRangeAreClampedNotDividedByZero)
{
    // ceil(7 a + 8) is 0 for a in (-9/7, -8/7]: an unclamped area variation got there.
    for (float amount : {-1.2f, -1.25f, -5.0f})
    {
        Pixel<unsigned char> c = Color(30, 160, 90);
        JitterHatchColor(c, amount);
        EXPECT_EQ(Samples(c), (std::vector<int>{20, 165, 105})) << amount;
    }
    Pixel<unsigned char> high = Color(30, 160, 90);
    JitterHatchColor(high, 3.0f);
    EXPECT_EQ(Samples(high), (std::vector<int>{21, 165, 106}));
}

/// The analysis images of a w x h picture of one colour and luminance.
struct Analysis
{
    std::unique_ptr<Image<unsigned char>> color;
    std::unique_ptr<SingleChannelImage<float>> strength;
    std::unique_ptr<SingleChannelImage<unsigned short>> luminance;

    Analysis(int w, int h, unsigned char grey, unsigned short lum, float edge = 0.0f)
    {
        IntRect const r(0, 0, w, h);
        color = testimg::MakeImage<unsigned char>(PremultipliedRgba(), r, grey);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                color->PixelAddress(x, y)[3] = 255;
        strength = testimg::MakeMask<float>(r, edge);
        luminance = testimg::MakeMask<unsigned short>(r, lum);
    }
};

struct Placement
{
    int angle = 45;
    float size = 4.0f;
    float minimumWidth = 1.0f;
    double lengthFactor = 2.0;
    float coverage = 1.0f;
    float curvature = 0.0f;
    float variation = 0.0f;
    int seed = 7;

    std::vector<BrushDab> Place(Analysis const& a) const
    {
        std::vector<BrushDab> out;
        PlaceHatchStrokes(out, NeverAborted(), *a.color, *a.strength, *a.luminance, angle, size, minimumWidth,
                          lengthFactor, coverage, curvature, variation, seed, NoProgress());
        return out;
    }
};

int PoissonPoints(IntRect const& r, int seed, double spacing)
{
    std::vector<Vector2<double>> points;
    AbortTester const& never = NeverAborted();
    ProgressUpdateSink& sink = NoProgress();
    return GeneratePoissonDiskPoints(points, r, static_cast<uint32_t>(seed), never, sink, spacing);
}

TEST(PlaceHatchStrokes, RunsAlongTheChosenDirectionUpToTheJitter)
{
    // Without edges the direction is (-cos a, sin a) turned by the jitter: its components move by
    // at most 0.25 x 0.5 each, so a stroke stays within asin(0.125 sqrt 2) of the direction.
    Analysis const a(60, 50, 128, 16384);
    double const cone = std::asin(0.125 * std::sqrt(2.0)) + 1e-4;
    for (int angle : {0, 90, 30})
    {
        SCOPED_TRACE(angle);
        Placement p;
        p.angle = angle;
        std::vector<BrushDab> const strokes = p.Place(a);
        ASSERT_GT(strokes.size(), 100u);
        double const want = std::atan2(std::sin(angle * M_PI / 180.0), -std::cos(angle * M_PI / 180.0));
        for (BrushDab const& s : strokes)
        {
            double d = std::atan2(s.reach.y, s.reach.x) - want;
            d = std::remainder(d, 2.0 * M_PI);
            ASSERT_LE(std::fabs(d), cone);
        }
    }
}

TEST(PlaceHatchStrokes, SpacingFollowsTheCoverageAndToneThinsOnlyBelowFullCoverage)
{
    // Black pictures keep every point (the curve of tone 0 is 0): the points are the Poisson-disk
    // points over the picture grown by ceil(size), 0.6 L0 apart at coverage 0 and 0.4 L0 at 1.
    Placement p;
    p.size = 4.0f;
    IntRect const grown(-4, -4, 64, 54);
    Analysis const black(60, 50, 0, 0);
    p.coverage = 0.0f;
    EXPECT_EQ(static_cast<int>(p.Place(black).size()), PoissonPoints(grown, p.seed, 0.6 * 4.0));
    p.coverage = 1.0f;
    EXPECT_EQ(static_cast<int>(p.Place(black).size()), PoissonPoints(grown, p.seed, 0.4 * 4.0));

    // White: at coverage 1 nothing is dropped by tone, below it most points go.
    Analysis const white(60, 50, 255, 32768);
    EXPECT_EQ(static_cast<int>(p.Place(white).size()), PoissonPoints(grown, p.seed, 0.4 * 4.0));
    p.coverage = 0.99f;
    EXPECT_LT(p.Place(white).size(), p.Place(black).size() / 4);
}

TEST(PlaceHatchStrokes, TransparentPixelsGetNoStroke)
{
    Analysis a(60, 50, 0, 0);
    for (int y = 0; y < 50; ++y)
        for (int x = 30; x < 60; ++x)
            testimg::Set<unsigned char>(*a.color, x, y, {0, 0, 0, 0});
    Placement p;
    std::vector<BrushDab> const strokes = p.Place(a);
    ASSERT_FALSE(strokes.empty());
    for (BrushDab const& s : strokes)
        ASSERT_LT(std::floor(s.position.x + 0.5f), 30.0f);
}

TEST(PlaceHatchStrokes, KeptPointsDrawDirectionTwiceThenLengthWidthAndColour)
{
    // Curvature 0, no edges: width = max(minimum, L0 x U(0.75, 1.25)) and length
    // U(0.5, 1.5) x L0 x lengthFactor, each from its own generator seeded alike, so stroke k
    // takes the k-th draw of the length and width generators whatever the others draw.
    Analysis const a(40, 30, 90, 10000);
    Placement p;
    p.size = 5.0f;
    p.minimumWidth = 4.5f;
    p.variation = 0.0f;
    std::vector<BrushDab> const strokes = p.Place(a);
    ASSERT_GT(strokes.size(), 10u);
    RandomGenerator length(p.seed);
    RandomGenerator width(p.seed);
    RandomGenerator direction(p.seed);
    float const L = 5.0f * 2.0f;
    for (BrushDab const& s : strokes)
    {
        float const j1 = direction.NextFloat(-0.5f, 0.5f);
        float const j2 = direction.NextFloat(-0.5f, 0.5f);
        float const r = length.NextFloat(0.5f, 1.5f);
        EXPECT_FLOAT_EQ(std::hypot(s.reach.x, s.reach.y), r * L);
        EXPECT_EQ(s.size, std::max(4.5f, 5.0f * width.NextFloat(0.75f, 1.25f)));
        // Angle 45: base direction (-cos 45, sin 45) before the jitter.
        float const d0 = std::sqrt(0.5f);
        float const ux = -(d0 + 0.25f * j2), uy = d0 + 0.25f * j1;
        EXPECT_NEAR(std::atan2(s.reach.y, s.reach.x), std::atan2(uy, ux), 1e-5);
    }
}

TEST(PlaceHatchStrokes, NoVariationKeepsThePickedColourOffTheGrid)
{
    // 'COcv' 0: the snapping gate is 1 and the stroke jitter's amount 0, so every stroke keeps the
    // picked colour (as the jitter at amount 0 leaves it); the snapped colour would differ.
    Analysis a(40, 30, 0, 0);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            testimg::Set<unsigned char>(*a.color, x, y, {30, 160, 90, 255});
    Pixel<unsigned char> expected = Color(30, 160, 90, 255);
    RandomGenerator any(1);
    JitterStrokeColor(expected, any, 0.0f);
    Pixel<unsigned char> snapped = expected;
    JitterHatchColor(snapped, 0.0f);
    ASSERT_NE(Samples(snapped), Samples(expected));

    Placement p;
    for (BrushDab const& s : p.Place(a))
        ASSERT_EQ(Samples(s.color), Samples(expected));
}

TEST(PlaceHatchStrokes, StrongEdgesTurnStrokesOnlyWithCurvature)
{
    // A vertical luminance ramp with full edge strength: with curvature the strokes run across
    // the gradient (horizontally), without it they keep the chosen vertical direction.
    Analysis a(60, 50, 128, 0, 1.0f);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 60; ++x)
            *a.luminance->PixelAddress(x, y) = static_cast<unsigned short>(y * 600);
    Placement p;
    p.angle = 90;
    p.curvature = 0.0f;
    for (BrushDab const& s : p.Place(a))
        ASSERT_GT(std::fabs(s.reach.y), std::fabs(s.reach.x));
    p.curvature = 1.0f;
    // Full strength and curvature: the width doubles (Y = 1) and the gradient (0, 300) rules.
    for (BrushDab const& s : p.Place(a))
    {
        ASSERT_GT(std::fabs(s.reach.x), 10.0f * std::fabs(s.reach.y));
        ASSERT_GE(s.size, 2.0f * 4.0f * 0.75f);
    }
}

TEST(PlaceHatchStrokes, RepeatsForTheSameSeedAndLeavesTinyPicturesAlone)
{
    Analysis const a(50, 40, 100, 12000);
    Placement p;
    p.coverage = 0.5f;
    p.variation = 0.6f;
    std::vector<BrushDab> const first = p.Place(a);
    std::vector<BrushDab> const again = p.Place(a);
    ASSERT_EQ(first.size(), again.size());
    for (size_t i = 0; i < first.size(); ++i)
    {
        ASSERT_EQ(first[i].position.x, again[i].position.x);
        ASSERT_EQ(first[i].reach.y, again[i].reach.y);
        ASSERT_EQ(first[i].size, again[i].size);
        ASSERT_EQ(Samples(first[i].color), Samples(again[i].color));
    }
    p.seed += 1;
    std::vector<BrushDab> const other = p.Place(a);
    EXPECT_TRUE(other.size() != first.size() || other[0].position.x != first[0].position.x);

    for (int width : {1, 2})
    {
        Analysis const tiny(width, 40, 100, 12000);
        std::vector<BrushDab> out(3);
        PlaceHatchStrokes(out, NeverAborted(), *tiny.color, *tiny.strength, *tiny.luminance, 0, 4.0f, 1.0f,
                          2.0, 1.0f, 0.0f, 0.0f, 1, NoProgress());
        EXPECT_EQ(out.size(), 3u) << width;
    }
}

/// Every field of two stroke lists, in order.
void ExpectSameStrokes(std::vector<BrushDab> const& a, std::vector<BrushDab> const& b, char const* what)
{
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i)
    {
        ASSERT_EQ(a[i].position.x, b[i].position.x) << what << " " << i;
        ASSERT_EQ(a[i].position.y, b[i].position.y) << what << " " << i;
        ASSERT_EQ(a[i].reach.x, b[i].reach.x) << what << " " << i;
        ASSERT_EQ(a[i].reach.y, b[i].reach.y) << what << " " << i;
        ASSERT_EQ(a[i].size, b[i].size) << what << " " << i;
        ASSERT_EQ(Samples(a[i].color), Samples(b[i].color)) << what << " " << i;
    }
}

TEST(PlaceHatchStrokes, ThePoolSizeChangesNoStrokeAndAnAbortKeepsTheStrokesBeforeIt)
{
    // Grainy colour, tone and edges with a transparent corner, below full coverage and with colour
    // variation: points are dropped by tone and by alpha, and every generator is drawn from.
    Analysis a(230, 170, 0, 0);
    allcores::FillNoise(*a.color, 255, 11);
    for (int y = 0; y < 170; ++y)
        for (int x = 0; x < 230; ++x)
        {
            unsigned char* c = a.color->PixelAddress(x, y);
            c[3] = x > 180 && y > 120 ? 0 : 255;
            for (int k = 0; k < 3; ++k)
                c[k] = static_cast<unsigned char>(c[k] * c[3] / 255);
            *a.luminance->PixelAddress(x, y) = static_cast<unsigned short>((x * 131 + y * 71) % 32769);
            *a.strength->PixelAddress(x, y) = static_cast<float>((x * 7 + y * 13) % 50) / 49.0f;
        }
    Placement p;
    p.coverage = 0.7f;
    p.variation = 0.8f;
    p.curvature = 0.6f;
    std::vector<BrushDab> one;
    {
        allcores::PoolSize const pool(1);
        one = p.Place(a);
    }
    // Enough strokes for several pieces of work.
    ASSERT_GT(one.size(), 2000u);
    for (int threads : {2, 3, 7})
    {
        allcores::PoolSize const pool(threads);
        ExpectSameStrokes(p.Place(a), one, "pool");
    }

    // The abort tester is asked before the first point and after every 50 points.
    for (int passing : {1, 4, 30})
    {
        testabort::AbortAfter aborted(passing);
        std::vector<BrushDab> out;
        EXPECT_THROW(PlaceHatchStrokes(out, aborted, *a.color, *a.strength, *a.luminance, p.angle, p.size,
                                       p.minimumWidth, p.lengthFactor, p.coverage, p.curvature, p.variation,
                                       p.seed, NoProgress()),
                     RenderAbortException);
        ASSERT_LT(out.size(), one.size());
        ExpectSameStrokes(
            out, std::vector<BrushDab>(one.begin(), one.begin() + static_cast<long>(out.size())), "abort");
    }
}

// The tone draws and the placement are made in pieces on the pool, each from generators jumped past
// the draws of the points before it: every stroke must be the one a walk over the shuffled points in
// order gives, at every pool size. Varied tone drops points all over the list, and colour
// variation makes the colour generator draw the gate and the jitter for every kept point.
TEST(PlaceHatchStrokes, EveryPoolSizeGivesEachPointTheDrawsOfTheWalkInOrder)
{
    int const w = 210, h = 160;
    Analysis a(w, h, 0, 0);
    allcores::FillNoise(*a.color, 255, 5);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            a.color->PixelAddress(x, y)[3] = 255;
            *a.luminance->PixelAddress(x, y) = static_cast<unsigned short>((x * 131 + y * 71) % 32769);
        }
    Placement p;
    p.size = 3.0f;
    p.coverage = 0.5f;
    p.variation = 0.7f;

    // The walk: Poisson-disk points over the picture grown by ceil(size), 0.5 L0 apart at
    // coverage 0.5, shuffled; a tone draw for every point, then the draws of each kept one.
    std::vector<Vector2<double>> points;
    GeneratePoissonDiskPoints(points, IntRect(-3, -3, w + 3, h + 3), static_cast<uint32_t>(p.seed),
                              NeverAborted(), NoProgress(), 0.5 * 3.0);
    ShuffleSeedPoints(points, p.seed);
    RandomGenerator tone(p.seed), direction(p.seed), length(p.seed), width(p.seed), colors(p.seed);
    float const B = 0.7f + (0.99f - 0.7f) * p.coverage;
    float const gate = BiasCurve(0.9f, 1.0f - p.variation);
    float const d0 = std::sqrt(0.5f);
    IntRect const R(0, 0, w, h);
    std::vector<BrushDab> expected;
    std::vector<Vector2<float>> jitters;
    for (Vector2<double> const& point : points)
    {
        Vector2<int> const A = R.NearestInside(Vector2<int>(static_cast<int>(std::floor(point.x + 0.5)),
                                                            static_cast<int>(std::floor(point.y + 0.5))));
        float const lum = static_cast<float>(*a.luminance->PixelAddress(A.x, A.y));
        if (BiasCurve(B, lum / 32768.0f) > tone.NextFloat(0.05f, 1.0f))
            continue;
        BrushDab dab;
        dab.position = Vector2<float>(static_cast<float>(point.x), static_cast<float>(point.y));
        float const j1 = direction.NextFloat(-0.5f, 0.5f);
        float const j2 = direction.NextFloat(-0.5f, 0.5f);
        jitters.push_back(Vector2<float>(j1, j2));
        float const r = length.NextFloat(0.5f, 1.5f);
        dab.reach = Vector2<float>(r * 3.0f * 2.0f, 0.0f); // only its length is compared
        dab.size = std::max(p.minimumWidth, 3.0f * width.NextFloat(0.75f, 1.25f));
        Pixel<unsigned char> color(a.color->organization);
        for (int c = 0; c < 4; ++c)
            color[c] = a.color->PixelAddress(A)[c];
        if (colors.NextFloat(1.0f) > gate)
            JitterHatchColor(color, p.variation);
        JitterStrokeColor(color, colors, 0.5f * p.variation);
        dab.color = color;
        expected.push_back(dab);
    }
    // Some points dropped, and enough kept strokes and points for many pieces of work.
    ASSERT_LT(expected.size(), points.size() * 9 / 10);
    ASSERT_GT(expected.size(), 5000u);

    for (int threads : {1, 2, 3, 5, 8})
    {
        SCOPED_TRACE(threads);
        allcores::PoolSize const pool(threads);
        std::vector<BrushDab> const strokes = p.Place(a);
        ASSERT_EQ(strokes.size(), expected.size());
        for (size_t i = 0; i < strokes.size(); ++i)
        {
            BrushDab const& s = strokes[i];
            BrushDab const& e = expected[i];
            ASSERT_EQ(s.position.x, e.position.x) << i;
            ASSERT_EQ(s.position.y, e.position.y) << i;
            ASSERT_FLOAT_EQ(std::hypot(s.reach.x, s.reach.y), e.reach.x) << i;
            float const ux = -(d0 + 0.25f * jitters[i].y), uy = d0 + 0.25f * jitters[i].x;
            ASSERT_NEAR(std::atan2(s.reach.y, s.reach.x), std::atan2(uy, ux), 1e-5) << i;
            ASSERT_EQ(s.size, e.size) << i;
            ASSERT_EQ(Samples(s.color), Samples(e.color)) << i;
        }
    }
}

TEST(PlaceHatchStrokes, AsksTheAbortTester)
{
    Analysis const a(50, 40, 0, 0);
    testabort::AlwaysAborted aborted;
    std::vector<BrushDab> out;
    EXPECT_THROW(PlaceHatchStrokes(out, aborted, *a.color, *a.strength, *a.luminance, 0, 4.0f, 1.0f, 2.0,
                                   1.0f, 0.0f, 0.0f, 1, NoProgress()),
                 RenderAbortException);
}

} // namespace
