// Where the pencil sketch places its marks: the threshold and tone level its tests use, the
// gradient sampler, the tone stroke tracer (stopping at a tone step, wandering in flat regions),
// tone strokes and shading dabs on plain tone maps, and the shuffle of the outline strokes. Random
// draws are replayed from the seed, so their order is pinned.

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/geometry/RandomGenerator.h"
#include "media/pencils/PencilSketchStrokes.h"
#include "strokes/seeds/SeedPoints.h"
#include "tests/imaging/AllCoresTesting.h"
#include "tests/support/AbortTesters.h"
#include "tests/support/OperationImages.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

namespace
{

// The tests run the stroke and dab placement on small synthetic pictures whose outcome can be
// worked out by hand. Some call the single-stroke tracer directly, others run a whole placement
// and compare its list with one rebuilt in the test. The rebuilding starts a second generator from
// the same seed and takes the same draws in the same order, so an added, dropped or reordered draw
// in the placement shows up as a mismatch. Exact comparison is used where both sides do identical
// arithmetic, and a tolerance where the test derives the value its own way.
constexpr int kSide = 40;

/// Grey image (optionally with alpha), tone map and both strength maps over 40 x 40, each of
/// one value.
struct Plain
{
    // The initialiser list sizes every image by rect, which works because rect is declared before
    // the pointers and members are initialised in declaration order, not in the order of this
    // list.
    explicit Plain(int toneValue, bool alpha = false, unsigned char alphaValue = 255,
                   float strengthValue = 0.0f)
        : grey(testimg::MakeImage<unsigned char>(testimg::Gray(alpha), rect, 0)),
          tone(testimg::MakeMask<unsigned short>(rect, static_cast<unsigned short>(toneValue))),
          strength(testimg::MakeMask<float>(rect, strengthValue)),
          smoothed(testimg::MakeMask<float>(rect, strengthValue))
    {
        // Only a picture made with alpha has the second sample that this pair fills. Colour stays
        // 0, so alphaValue alone decides whether the picture counts as transparent.
        if (alpha)
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x)
                    testimg::Set<unsigned char>(*grey, x, y, {0, alphaValue});
        // The set receives plain pointers into the images owned above, so it may be used only
        // while this object lives. Tests that repaint tone afterwards need not set it again, since
        // the pointer still leads to the same image.
        images.color = grey.get();
        images.strength = strength.get();
        images.secondStrength = smoothed.get();
        images.luminance = tone.get();
    }

    // Must stay ahead of the image pointers, whose initialisers read it.
    IntRect rect{0, 0, kSide, kSide};
    std::unique_ptr<Image<unsigned char>> grey;
    std::unique_ptr<SingleChannelImage<unsigned short>> tone;
    std::unique_ptr<SingleChannelImage<float>> strength;
    std::unique_ptr<SingleChannelImage<float>> smoothed;
    AnalysisImageSet images;
};

// Scales (x, y) to length 1. The two may not both be 0, as the length is a divisor. The jittered
// use below meets this: a unit direction moved by at most 0.15 per axis keeps a length of at least
// about 0.79.
Vector2<double> Unit(double x, double y)
{
    double const l = std::sqrt(x * x + y * y);
    return Vector2<double>(x / l, y / l);
}

TEST(PencilSketchStrokesTest, ThresholdAndToneLevel)
{
    // The ends of the range are 0.3 and 0.01. A straight line between them would give 0.155 at the
    // middle, so the 0.08395 expected there pins a curve that falls faster at first.
    EXPECT_FLOAT_EQ(PencilStrokeThreshold(0.0f), 0.3f);
    EXPECT_NEAR(PencilStrokeThreshold(1.0f), 0.01f, 1e-7f);
    EXPECT_NEAR(PencilStrokeThreshold(0.5f), 0.08395f, 2e-5f);

    // Levels are on the 0 to 32768 scale of the tone map, and fractions outside 0 to 1 are
    // clamped. For 0.3 the product is 9830.4, which gives 9830. The clamp at 0 matters to the
    // shading test with a negative limit further down.
    EXPECT_EQ(PencilToneLevel(-0.01), 0);
    EXPECT_EQ(PencilToneLevel(0.0), 0);
    EXPECT_EQ(PencilToneLevel(0.3), 9830);
    EXPECT_EQ(PencilToneLevel(1.0), 32768);
    EXPECT_EQ(PencilToneLevel(1.7), 32768);
}

TEST(PencilSketchStrokesTest, TheGradientReadsTheOutsideValueBeyondTheImage)
{
    // The last argument is the value read outside the 3 x 3 image. It differs from the 0 inside,
    // so a sampler that clamped to the border pixel would give other numbers.
    auto image = testimg::MakeMask<float>(IntRect(0, 0, 3, 3), 0.0f, 0.5f);
    *image->PixelAddress(1, 0) = 0.25f;
    *image->PixelAddress(0, 1) = 1.0f;
    // At the corner the left and upper neighbours lie outside and count as 0.5: x gives half of
    // 0.25 - 0.5, which is -0.125, and y half of 1.0 - 0.5, which is 0.25.
    Vector2<float> const g = SampleCentralGradient(*image, Vector2<int>(0, 0));
    EXPECT_FLOAT_EQ(g.x, 0.5f * (0.25f - 0.5f));
    EXPECT_FLOAT_EQ(g.y, 0.5f * (1.0f - 0.5f));
    // At the centre all four neighbours are inside. The right one is 0 and the left one 1.0,
    // giving -0.5; the lower one is 0 and the upper one 0.25, giving -0.125. This also pins the
    // sign as right minus left and lower minus upper.
    Vector2<float> const inside = SampleCentralGradient(*image, Vector2<int>(1, 1));
    EXPECT_FLOAT_EQ(inside.x, 0.5f * (0.0f - 1.0f));
    EXPECT_FLOAT_EQ(inside.y, 0.5f * (0.0f - 0.25f));
}

TEST(PencilSketchStrokesTest, AToneStepEndsTheStrokeAndAFirstStepOverItDropsIt)
{
    // Tone 0.2 left of x = 10, 0.6 from there; flat strength: a stroke started across the
    // direction (0, -1) runs to the right.
    Plain plain(static_cast<int>(0.2 * 32768));
    // The columns from 10 on rise from 6553 to 19660, a jump of 0.4 of full scale against the 0.3
    // passed to the tracer.
    for (int y = 0; y < kSide; ++y)
        for (int x = 10; x < kSide; ++x)
            *plain.tone->PixelAddress(x, y) = static_cast<unsigned short>(0.6 * 32768);
    StrokePath stroke;
    RandomGenerator random(3);
    // A step is about one stroke width long, so the first one goes from x = 9 to about 11, past
    // the edge at 10. Nothing has been traced by then, and the result is -1 instead of a stroke.
    EXPECT_EQ(TracePencilStroke(stroke, *plain.tone, *plain.smoothed, plain.rect, Vector2<double>(0.0, -1.0),
                                random, 2.0f, Vector2<float>(9.0f, 20.0f), 0.3f, 2.0f),
              -1);

    // From x = 3 the steps reach about 5, 7 and 9 before the next would cross the edge, so the
    // part already traced is kept and the result is 0. The jitter makes these positions
    // approximate, and the generator carries on from where the dropped trace left it.
    EXPECT_EQ(TracePencilStroke(stroke, *plain.tone, *plain.smoothed, plain.rect, Vector2<double>(0.0, -1.0),
                                random, 2.0f, Vector2<float>(3.0f, 20.0f), 0.3f, 8.0f),
              0);
    EXPECT_EQ(stroke.width, 2.0);
    ASSERT_GE(stroke.points.size(), 4u);
    // The bound is 10.5 and not 10 because half a pixel is a quarter of the width 2, the amount by
    // which each end is lengthened.
    for (auto const& p : stroke.points)
        EXPECT_LT(p.x, 10.5) << "no point past the tone step (the ends pulled out by half a pixel at most)";
}

TEST(PencilSketchStrokesTest, InAFlatRegionTheStrokeStartsAcrossTheJitteredDirection)
{
    // One tone and zero strength leave no gradient to follow, so only the caller's direction and
    // the random draws steer the stroke.
    Plain plain(16384);
    Vector2<double> const direction = Unit(0.6, -0.8);
    for (int seed : {1, 77, 4000})
    {
        SCOPED_TRACE(seed);
        RandomGenerator random(seed);
        StrokePath stroke;
        // One step: the seed and one point, fitted straight and pulled out by a quarter width.
        ASSERT_EQ(TracePencilStroke(stroke, *plain.tone, *plain.smoothed, plain.rect, direction, random, 2.0f,
                                    Vector2<float>(20.0f, 20.0f), 0.3f, 0.0f),
                  0);
        ASSERT_EQ(stroke.points.size(), 4u);
        RandomGenerator replay(seed);
        // The two draws stand in separate statements because C++ leaves the evaluation order of
        // function arguments open. Drawn inside the call to Unit, x and y could change places.
        double const jx = replay.NextDouble(-0.15, 0.15);
        double const jy = replay.NextDouble(-0.15, 0.15);
        Vector2<double> const n = Unit(direction.x + jx, direction.y + jy);
        // The jittered direction turned by a quarter turn: (0, -1) becomes (1, 0), the run to the
        // right that the tone step test relies on.
        Vector2<double> const D(-n.y, n.x);
        Vector2<double> const chord = stroke.points.back() - stroke.points.front();
        // The chord is one step of a full width plus a quarter width at each end: 2 + 0.5 + 0.5 =
        // 3, or 1.5 times the width 2. Its sign is checked too, so a stroke traced the opposite
        // way fails.
        EXPECT_NEAR(chord.x, 1.5 * 2.0 * D.x, 1e-9);
        EXPECT_NEAR(chord.y, 1.5 * 2.0 * D.y, 1e-9);
        // Perpendicular to the caller's direction within the jitter.
        EXPECT_LT(std::fabs(D.x * direction.x + D.y * direction.y), 0.25);
        // Two draws at the start and two for the wander after the completed step.
        replay.NextDouble();
        replay.NextDouble();
        // Equal next values show that both generators stand at the same place, so the tracer took
        // exactly four draws. An extra draw would shift the strokes traced after this one.
        EXPECT_EQ(random.Next(), replay.Next());
    }
}

TEST(PencilSketchStrokesTest, AWhitePictureGivesToneStrokesOnlyWithALimitOfOne)
{
    Plain plain(32768);
    AbortTester const& abort = NeverAborted();
    // Starts with three records, so that an empty result proves the old contents were removed and
    // not merely that nothing was added.
    std::vector<StrokePath> strokes(3);
    // The limit 0.99 stands for level 32440, below the white 32768, so every seed is too light. In
    // this call the tone limit is the ninth argument; in the edge call below it is the eighth,
    // followed by the edge limit.
    PlaceDarkToneStrokes(strokes, abort, plain.images, 5, Vector2<double>(0, 1), NoProgress(), 3.0f, 0.5,
                         0.99, 0.5f, 1.0f, 2.0f);
    EXPECT_TRUE(strokes.empty()) << "the list is cleared";
    PlaceEdgeToneStrokes(strokes, abort, plain.images, 5, Vector2<double>(1, 0), NoProgress(), 3.0f, 0.999,
                         0.0, 0.5f, 1.0f, 2.0f);
    EXPECT_TRUE(strokes.empty());

    // A limit of 1.0 gives level 32768. White equals it and is not above it, so the seeds now
    // pass.
    PlaceDarkToneStrokes(strokes, abort, plain.images, 5, Vector2<double>(0, 1), NoProgress(), 3.0f, 0.5, 1.0,
                         0.5f, 1.0f, 2.0f);
    EXPECT_GT(strokes.size(), 20u);
    for (auto const& s : strokes)
        EXPECT_GE(s.width, 3.0);
    // Edge strokes also need an edge.
    PlaceEdgeToneStrokes(strokes, abort, plain.images, 5, Vector2<double>(1, 0), NoProgress(), 3.0f, 1.0,
                         0.01, 0.5f, 1.0f, 2.0f);
    EXPECT_TRUE(strokes.empty());
    // The strength is 0 everywhere and meets an edge limit of 0, while 0.01 above shut every seed
    // out.
    PlaceEdgeToneStrokes(strokes, abort, plain.images, 5, Vector2<double>(1, 0), NoProgress(), 3.0f, 1.0, 0.0,
                         0.5f, 1.0f, 2.0f);
    EXPECT_GT(strokes.size(), 20u);
}

TEST(PencilSketchStrokesTest, ToneStrokesAreTheSameOnEveryPoolAndAnAbortKeepsTheStrokesTracedBeforeIt)
{
    // Tone in bands with grain and a strength that is weak in places: the traces end at different
    // lengths, and some follow the gradient while others wander and draw.
    IntRect const rect(0, 0, 150, 110);
    auto grey = testimg::MakeImage<unsigned char>(testimg::Gray(true), rect, 0);
    allcores::FillNoise(*grey, 255, 3);
    auto tone = testimg::MakeMask<unsigned short>(rect, 0);
    auto strength = testimg::MakeMask<float>(rect, 0.0f);
    auto smoothed = testimg::MakeMask<float>(rect, 0.0f);
    // The bands are 9 pixels wide and climb by 4099 until the remainder wraps them back to dark:
    // at x = 53 the band value is 20495, at x = 54 it is 24594 - 24000 = 594. Such jumps cut
    // traces short. The strengths run from 0 to 0.39 and from 0 to 0.16.
    for (int y = 0; y < rect.y1; ++y)
        for (int x = 0; x < rect.x1; ++x)
        {
            *tone->PixelAddress(x, y) = static_cast<unsigned short>(((x / 9) * 4099 + (x * y) % 700) % 24000);
            *strength->PixelAddress(x, y) = static_cast<float>((x * 3 + y * 5) % 40) / 100.0f;
            *smoothed->PixelAddress(x, y) = static_cast<float>((x + y) % 17) / 100.0f;
        }
    AnalysisImageSet images;
    images.color = grey.get();
    images.strength = strength.get();
    images.secondStrength = smoothed.get();
    images.luminance = tone.get();

    // The list comes in by reference so that the caller can still look at it after an abort has
    // thrown out of the call.
    auto place = [&](bool edge, AbortTester const& abort, std::vector<StrokePath>& strokes)
    {
        if (edge)
            PlaceEdgeToneStrokes(strokes, abort, images, 8, Unit(1, 2), NoProgress(), 2.0f, 0.6, 0.05, 0.4f,
                                 1.0f, 12.0f);
        else
            PlaceDarkToneStrokes(strokes, abort, images, 8, Unit(1, 2), NoProgress(), 2.0f, 0.3, 0.6, 0.4f,
                                 1.0f, 12.0f);
    };
    // Compares without tolerance, since the pool size may not change even the last bit. An ASSERT
    // leaves only this lambda, so the calling test goes on after a failure. Two colour samples are
    // compared because the picture is grey with alpha.
    auto expectSame = [](std::vector<StrokePath> const& a, std::vector<StrokePath> const& b)
    {
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i)
        {
            ASSERT_EQ(a[i].width, b[i].width) << i;
            ASSERT_EQ(a[i].color[0], b[i].color[0]) << i;
            ASSERT_EQ(a[i].color[1], b[i].color[1]) << i;
            ASSERT_EQ(a[i].points.size(), b[i].points.size()) << i;
            for (size_t k = 0; k < a[i].points.size(); ++k)
            {
                ASSERT_EQ(a[i].points[k].x, b[i].points[k].x) << i << " " << k;
                ASSERT_EQ(a[i].points[k].y, b[i].points[k].y) << i << " " << k;
            }
        }
    };

    for (bool edge : {false, true})
    {
        SCOPED_TRACE(edge ? "edge tone strokes" : "dark tone strokes");
        std::vector<StrokePath> one;
        {
            allcores::PoolSize const pool(1);
            place(edge, NeverAborted(), one);
        }
        ASSERT_GT(one.size(), 300u);
        for (int threads : {2, 3, 7})
        {
            allcores::PoolSize const pool(threads);
            std::vector<StrokePath> strokes(2);
            place(edge, NeverAborted(), strokes);
            expectSame(strokes, one);
        }
        // The last queries are the trace walk's, one before the first seed and one after every
        // 50th: aborts there leave the strokes traced so far, fewer the earlier they come.
        testabort::CountingTester counting;
        std::vector<StrokePath> counted;
        place(edge, counting, counted);
        size_t previous = one.size();
        for (int before : {1, 5, 12})
        {
            SCOPED_TRACE(before);
            testabort::AbortAfter aborted(counting.calls - before);
            std::vector<StrokePath> strokes;
            EXPECT_THROW(place(edge, aborted, strokes), RenderAbortException);
            // Besides showing that an earlier abort leaves fewer strokes, this keeps the size
            // below that of the full list, so the range built from it below stays inside that
            // list.
            ASSERT_LT(strokes.size(), previous);
            ASSERT_FALSE(strokes.empty());
            previous = strokes.size();
            expectSame(strokes,
                       std::vector<StrokePath>(one.begin(), one.begin() + static_cast<long>(strokes.size())));
        }
    }
}

TEST(PencilSketchStrokesTest, ManyToneStrokesAreEachSeedTracedInTurnWithOneGenerator)
{
    // Enough long traces that their positions fill many of the placement's blocks: every stroke
    // is still the trace of its seed, the seeds taken in order and all drawing from one generator
    // (dark seeds only; the limit 0.6 leaves the lightest band out).
    IntRect const rect(0, 0, 150, 120);
    auto grey = testimg::MakeImage<unsigned char>(testimg::Gray(false), rect, 0);
    allcores::FillNoise(*grey, 255, 5);
    auto tone = testimg::MakeMask<unsigned short>(rect, 0);
    auto strength = testimg::MakeMask<float>(rect, 0.0f);
    // The tone climbs by 150 per column with up to 299 of grain. The limit 0.6 is level 19660, so
    // from x = 132 on, where the tone is at least 19800, every pixel is too light.
    for (int y = 0; y < rect.y1; ++y)
        for (int x = 0; x < rect.x1; ++x)
        {
            *tone->PixelAddress(x, y) = static_cast<unsigned short>(x * 150 + (x * y) % 300);
            *strength->PixelAddress(x, y) = static_cast<float>((x * 7 + y * 3) % 50) / 100.0f;
        }
    AnalysisImageSet images;
    images.color = grey.get();
    images.strength = strength.get();
    // Both strength entries share one map, so the replay below can hand that same map to the
    // tracer.
    images.secondStrength = strength.get();
    images.luminance = tone.get();

    int const seed = 11;
    float const w = 1.0f, k = 0.4f, L = 14.0f;
    // The replay filters by the tone limit t alone, so with q at 0 the placement may not drop any
    // seed for another reason.
    double const t = 0.6, q = 0.0;
    std::vector<StrokePath> strokes;
    PlaceDarkToneStrokes(strokes, NeverAborted(), images, seed, Unit(2, 1), NoProgress(), w, q, t, k, 1.0f,
                         L);

    std::vector<Vector2<double>> seeds;
    // The seeds cover one pixel more than the image on each side, so strokes may begin just
    // outside it. Area, seed and spacing 0.6 must all match the placement's, or the two lists
    // differ from the start.
    GeneratePoissonDiskPoints(seeds, rect.Expanded(1), static_cast<uint32_t>(seed), NeverAborted(),
                              NoProgress(), 0.6);
    // Created once, outside the loop: a seed that is too light draws nothing, whereas a trace that
    // ends up dropped has still used its draws and moves the strokes after it.
    RandomGenerator random(seed);
    std::vector<StrokePath> expected;
    size_t points = 0;
    for (Vector2<double> const& at : seeds)
    {
        // Adding 0.5 and taking the floor rounds to the nearest pixel for negative positions too:
        // -0.7 becomes -1, which is then moved to column 0. Only the tone test uses this pixel;
        // the trace starts at the unrounded position.
        Vector2<int> const p = rect.NearestInside(
            Vector2<int>(static_cast<int>(std::floor(at.x + 0.5)), static_cast<int>(std::floor(at.y + 0.5))));
        if (*tone->PixelAddress(p.x, p.y) > PencilToneLevel(t))
            continue;
        StrokePath stroke;
        if (TracePencilStroke(stroke, *tone, *strength, rect, Unit(2, 1), random, w,
                              Vector2<float>(static_cast<float>(at.x), static_cast<float>(at.y)),
                              PencilStrokeThreshold(k), L) == 0)
        {
            points += stroke.points.size();
            expected.push_back(std::move(stroke));
        }
    }
    ASSERT_GT(points, 300000u) << "the traces fill many blocks";
    ASSERT_LT(expected.size(), seeds.size()) << "some seeds are too light";
    ASSERT_EQ(strokes.size(), expected.size());
    for (size_t i = 0; i < strokes.size(); ++i)
        ASSERT_EQ(strokes[i].points, expected[i].points) << "stroke " << i;
}

TEST(PencilSketchStrokesTest, ShadingDabsReplayTheirDraws)
{
    // Black everywhere: every seed passes the tone and the keep test; flat strength: every dab
    // takes the jittered direction.
    Plain plain(0);
    AbortTester const& abort = NeverAborted();
    ProgressUpdateSink& sink = NoProgress();
    int const seed = 9;
    float const W = 4.0f, c = 0.5f, m = 1.0f, q = 0.25f;
    double const lf = 1.2;
    Vector2<double> const direction(1.0, 0.0);
    std::vector<BrushDab> dabs;
    PlaceHatchDabs(dabs, abort, plain.images, seed, direction, NoProgress(), W, c, 0.5, m, lf, q);

    std::vector<Vector2<double>> seeds;
    // The spacing is 4 * (0.4 + 0.3 * 0.5) = 2.2, well above the floor of 0.25. Unlike the tone
    // strokes, the dabs take their seeds from the image rectangle without a margin.
    GeneratePoissonDiskPoints(seeds, plain.rect, seed, abort, sink,
                              std::max(0.25, W * (0.4 + 0.3 * (1.0 - c))));
    int const n = static_cast<int>(seeds.size());
    ASSERT_EQ(static_cast<int>(dabs.size()), n) << "black seeds always pass the keep test";
    // The shuffle has a generator of its own, started from the same seed as the one for the dabs.
    // Sharing one would shift all the draws below.
    RandomGenerator shuffle(seed);
    for (int i = 0; i < n; ++i)
        std::swap(seeds[i], seeds[shuffle.NextInt(n)]);
    RandomGenerator a(seed);
    // The jitter scale is 0.25 * 1.25 = 0.3125, and each axis moves by at most half of it.
    float const r = 0.25f * (1.0f + q);
    for (int i = 0; i < n; ++i)
    {
        SCOPED_TRACE(i);
        // This draw cannot reject a black seed, yet it has to be taken, since the jitter and the
        // length come after it in the sequence.
        a.NextDouble(0.0, 1.0); // keep
        float const jx = static_cast<float>(a.NextDouble(-0.5, 0.5));
        float const jy = static_cast<float>(a.NextDouble(-0.5, 0.5));
        float const gx = 1.0f + r * jx, gy = r * jy;
        float const l = std::sqrt(gx * gx + gy * gy);
        // The length lies between half and one and a half times 4 * 1.2 = 4.8, so from 2.4 to 7.2.
        // The reach is the jittered direction turned by a quarter turn and scaled to this length.
        float const length = static_cast<float>(a.NextDouble(0.5, 1.5)) * static_cast<float>(W * lf);
        EXPECT_EQ(dabs[i].position.x, static_cast<float>(seeds[i].x));
        EXPECT_EQ(dabs[i].position.y, static_cast<float>(seeds[i].y));
        EXPECT_EQ(dabs[i].size, W);
        EXPECT_FLOAT_EQ(dabs[i].reach.x, -gy / l * length);
        EXPECT_FLOAT_EQ(dabs[i].reach.y, gx / l * length);
    }
}

TEST(PencilSketchStrokesTest, ShadingDabsSkipLightAndTransparentSeeds)
{
    AbortTester const& abort = NeverAborted();
    std::vector<BrushDab> dabs;
    // The limit 0.9 is level 29491, just below this tone of 30000.
    Plain light(30000);
    PlaceHatchDabs(dabs, abort, light.images, 1, Vector2<double>(1, 0), NoProgress(), 4.0f, 0.5f, 0.9, 1.0f,
                   1.0, 0.5f);
    EXPECT_TRUE(dabs.empty()) << "above the tone level";

    // Tone 0 would pass any limit, so only the alpha of 0 can keep these seeds out.
    Plain transparent(0, true, 0);
    PlaceHatchDabs(dabs, abort, transparent.images, 1, Vector2<double>(1, 0), NoProgress(), 4.0f, 0.5f, 0.9,
                   1.0f, 1.0, 0.5f);
    EXPECT_TRUE(dabs.empty()) << "transparent seeds";

    // A limit below 0 admits pure black only: the left half.
    Plain half(32768);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide / 2; ++x)
            *half.tone->PixelAddress(x, y) = 0;
    PlaceHatchDabs(dabs, abort, half.images, 1, Vector2<double>(1, 0), NoProgress(), 4.0f, 0.5f, -0.5, 1.0f,
                   1.0, 0.5f);
    // Without this check an empty list would pass the loop below unnoticed.
    ASSERT_FALSE(dabs.empty());
    // Rounds the position as the placement picks its pixel: 19.4 belongs to column 19, which is
    // black, and 19.5 already to column 20, which is white.
    for (auto const& d : dabs)
        EXPECT_LT(std::floor(d.position.x + 0.5f), kSide / 2);
}

TEST(PencilSketchStrokesTest, ShufflingSwapsEachRecordWithARandomOne)
{
    std::vector<StrokePath> none;
    // An empty range has no partner to draw, and the call must leave it as it is.
    ShuffleStrokePaths(none.begin(), none.end(), 4);
    EXPECT_TRUE(none.empty());
    std::vector<StrokePath> one(1);
    one[0].width = 7.0;
    one[0].points = {Vector2<double>(1, 2)};
    // A single record can only be swapped with itself, and must keep both its width and its
    // points.
    ShuffleStrokePaths(one.begin(), one.end(), 4);
    EXPECT_EQ(one[0].width, 7.0);
    ASSERT_EQ(one[0].points.size(), 1u);

    std::vector<StrokePath> many(9);
    std::vector<int> order(9);
    for (int i = 0; i < 9; ++i)
    {
        // The width serves as a label that tells where each record started.
        many[i].width = i;
        order[i] = i;
    }
    ShuffleStrokePaths(many.begin(), many.end(), 4);
    RandomGenerator random(4);
    // Each place in turn is swapped with one drawn from all nine, places already visited and the
    // place itself included. Drawing only from the remaining ones would give another order for the
    // same seed.
    for (int i = 0; i < 9; ++i)
        std::swap(order[i], order[random.NextInt(9)]);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(many[i].width, order[i]);
}

} // namespace
