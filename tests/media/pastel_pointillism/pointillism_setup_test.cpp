// The pointillism medium's set-up: the shared set-up suite over one block of the medium harness,
// the dot placement on hand-made analysis images (spacing, walking length, the walk on a uniform
// photograph, transparent and tiny images), its per-area values, and the same dots at both depths.

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/geometry/RandomGenerator.h"
#include "media/MediaCatalog.h"
#include "media/pastel_pointillism/PastelPointillismMedia.h"
#include "media/pastel_pointillism/PastelPointillismValues.h"
#include "media/pastel_pointillism/PointillismStrokeRenderer.h"
#include "media/toolkit/analysis/Luminance.h"
#include "strokes/scale/BrushScaleContext.h"
#include "strokes/seeds/SeedPoints.h"
#include "tests/support/MediumSetupSuite.h"

#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <set>
#include <utility>

namespace
{

using namespace ParamId;

// Tells the shared set-up suite which medium, id and brush files to work with; one instance per
// sample type runs every suite test at 8 and at 16 bits.
template <class T> struct PointillismSetup
{
    using Medium = PointillismMedium;
    using Sample = T;
    static constexpr int kId = FiPO;
    static bool Register() { return RegisterAllMedia(); }
    static char const* BrushFile() { return "BrushTextures/PointillismBrush-2.png"; }
    static size_t BrushFileCount() { return 3; }
};
using PointillismSetups = ::testing::Types<PointillismSetup<unsigned char>, PointillismSetup<unsigned short>>;
INSTANTIATE_TYPED_TEST_SUITE_P(Pointillism, MediumSetupSuite, PointillismSetups);

using Renderer = PointillismStrokeRenderer<unsigned char, unsigned char>;

TEST(PointillismValues, SpacingLengthAndAreaValues)
{
    float const d = 10.0f;
    // Full coverage puts the dots a quarter of their size apart, 2.5 for size 10, and zero
    // coverage 0.6 of it, 6. For size 1 the quarter would be 0.25, so the lower limit of 0.4 takes
    // over.
    EXPECT_FLOAT_EQ(PointillismDotSpacing(1.0f, d), 0.25f * d);
    EXPECT_FLOAT_EQ(PointillismDotSpacing(0.0f, d), 0.6f * d);
    EXPECT_FLOAT_EQ(PointillismDotSpacing(1.0f, 1.0f), 0.4f) << "never below 0.4";

    // The factor is 0.5 + 2.5 r / 100. For an area, length 50 with a change of 20 gives r = 60 and
    // so 0.5 + 1.5 = 2.0; changes of -100 and 100 just reach the ends 0 and 100, and larger ones
    // stay there.
    EXPECT_FLOAT_EQ(PointillismLengthFactor(0), 0.5f);
    EXPECT_FLOAT_EQ(PointillismLengthFactor(100), 3.0f);
    EXPECT_FLOAT_EQ(PointillismAreaLengthFactor(50, 20), 2.0f) << "r = 60";
    EXPECT_FLOAT_EQ(PointillismAreaLengthFactor(50, -100), 0.5f);
    EXPECT_FLOAT_EQ(PointillismAreaLengthFactor(50, 100), 3.0f);
    EXPECT_FLOAT_EQ(PointillismAreaLengthFactor(50, -300), 0.5f) << "r below 0";
    EXPECT_FLOAT_EQ(PointillismAreaLengthFactor(50, 300), 3.0f) << "r above 100";

    EXPECT_FLOAT_EQ(PointillismAreaDotSize(20.0f, 5.0f, -100.0f), 10.0f) << "max(5, 0.5 s)";
    // Half of 8 is 4, below the smallest size 5, so 5 is used; in the line before, half of 20 is
    // 10 and stands.
    EXPECT_FLOAT_EQ(PointillismAreaDotSize(8.0f, 5.0f, -100.0f), 5.0f);
    EXPECT_FLOAT_EQ(PointillismAreaDotSize(20.0f, 5.0f, 300.0f), 30.0f) << "factor 1.5 at most";

    // Opacity is 0.8 + 0.2 t, so a thickness change of 100 must bring t to 1, and -100 or less to
    // 0, whatever the image's own 0.3.
    EXPECT_DOUBLE_EQ(PointillismDotOpacity(PointillismAreaThickness(0.3f, 100.0f)), 1.0);
    EXPECT_DOUBLE_EQ(PointillismDotOpacity(PointillismAreaThickness(0.3f, -100.0f)), 0.8);
    EXPECT_DOUBLE_EQ(PointillismDotOpacity(PointillismAreaThickness(0.3f, -250.0f)), 0.8) << "clamped";
    EXPECT_FLOAT_EQ(PointillismAreaVariation(0.4f, 0.0f), 0.2f) << "half the whole image's";
    EXPECT_FLOAT_EQ(PointillismAreaVariation(0.4f, 100.0f), 0.5f);
}

/// Hand-made analysis images: a colour image of one colour (or transparent) and a direction field.
struct Analysis
{
    // Builds both kinds of image from one argument: opaque by default, or fully transparent with
    // alpha 0.
    explicit Analysis(IntRect const& r, unsigned char alpha = 255)
        : color(PixelOrganization(ColorSpace::RGB, 3, true, false, true), r), dx(r), dy(r)
    {
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x)
            {
                unsigned char* p = color.PixelAddress(x, y);
                // Colour is half the alpha, 127 when opaque and 0 when transparent.
                p[0] = p[1] = p[2] = alpha / 2;
                p[3] = alpha;
            }
        // A zero field has no direction, so the dots fall back to the axis (1, 0), which makes the
        // walks below easy to predict.
        dx.Fill(0.0f, r);
        dy.Fill(0.0f, r);
        // The image set only points at the members of this object, so it must outlive every
        // placement, and a copy would still point into the original.
        images.color = &color;
        images.directionU = &dx;
        images.directionV = &dy;
    }
    Image<unsigned char> color;
    SingleChannelImage<float> dx;
    SingleChannelImage<float> dy;
    AnalysisImages images;
};

struct Placement
{
    AbortTester const& abort = NeverAborted();
    ProgressUpdateSink& sink = NoProgress();
    BrushScaleContext context;

    explicit Placement(IntRect const& analysis)
    {
        context.analysisRect = analysis;
        // Tests that generate the seed points themselves repeat this 17; with another seed their
        // points would not match the placed dots.
        context.randomSeed = 17;
    }
};

TEST(PointillismPlacement, OnAUniformPhotographEveryWalkRunsItsFullLength)
{
    IntRect const r(0, 0, 60, 40);
    Analysis a(r);
    Placement p(r);
    float const S = 4.0f;
    float const L = 3.0f;
    std::vector<BrushDab> dots;
    // The numbers after the sink are brush size, coverage, colour variation, length factor and
    // smallest dot size. Variation 0 leaves the colours alone.
    Renderer::PlaceDots(dots, p.abort, p.context, a.images, p.sink, S, 0.5f, 0.0f, L, 1.0f);
    ASSERT_GT(dots.size(), 100u);

    // The seed points, to tell where each dot started.
    std::vector<Vector2<double>> points;
    // Region, seed and spacing must equal those used by the placement: the image grown by the
    // brush size on each side, so that dots also start just outside it.
    GeneratePoissonDiskPoints(points, r.Expanded(4), 17, p.abort, p.sink,
                              static_cast<double>(PointillismDotSpacing(0.5f, S)));
    // Dots store their positions as floats, so the points are narrowed the same way to be found
    // again by exact lookup.
    std::set<std::pair<float, float>> seeds;
    for (auto const& q : points)
        seeds.emplace(static_cast<float>(q.x), static_cast<float>(q.y));
    ASSERT_EQ(points.size(), dots.size()) << "no point is transparent";

    float const W = L * S;
    int moved = 0;
    for (BrushDab const& dot : dots)
    {
        // Sizes 1 to 1.3 d; steps 0.5 W / size of which ceil(2 size) are walked: at least W, less than
        // one step more. The axis keeps half of it, along (1, 0) where the field has no direction.
        ASSERT_GE(dot.size, S);
        ASSERT_LE(dot.size, 1.3f * S + 1e-4f);
        // For size 4 the step is 6 / 4 = 1.5, and 8 steps give exactly 12. For size 4.1 it is
        // about 1.463, and ceil(8.2) = 9 steps give about 13.17, past 12 by less than one step.
        float const step = 0.5f * W / dot.size;
        // The stored reach is half the walked length, so doubling it gives the walk back.
        EXPECT_GE(2.0f * dot.reach.x, W - 1e-3f);
        EXPECT_LT(2.0f * dot.reach.x, W + step + 1e-3f);
        EXPECT_EQ(dot.reach.y, 0.0f);
        // Inside the image the walk (longer than the dot) moves it back by one step truncated to
        // whole pixels: 1 pixel for steps of 1.15 to 1.5.
        std::pair<float, float> const back(dot.position.x + 1.0f, dot.position.y);
        std::pair<float, float> const same(dot.position.x, dot.position.y);
        // Seeds also lie in the margin around the image, and those keep their position; this tells
        // the two cases apart.
        auto inside = [&](std::pair<float, float> const& q)
        { return q.first >= 0.0f && q.first < 60.0f && q.second >= 0.0f && q.second < 40.0f; };
        // Moved positions are mirrored into the pixel centres' range (x0 .. x1 - 1): skip the borders.
        if (dot.position.x < 1.0f || dot.position.y > 38.0f)
            continue;
        // A dot is accepted either one pixel left of a seed inside the image or exactly on a seed
        // outside it.
        if (seeds.count(back) && inside(back))
            ++moved;
        else
            EXPECT_TRUE(seeds.count(same) && !inside(same)) << dot.position.x << "," << dot.position.y;
    }
    // Without this bound the loop would also pass if hardly any dot had been moved.
    EXPECT_GT(moved, static_cast<int>(dots.size()) / 2);
}

TEST(PointillismPlacement, TheWalkStopsAtTheFirstStepOfAnotherColourAndIncludesIt)
{
    IntRect const r(0, 0, 40, 20);
    Analysis a(r);
    // A different colour from x = 16 on.
    for (int y = 0; y < 20; ++y)
        for (int x = 16; x < 40; ++x)
            a.color.PixelAddress(x, y)[0] = 255;
    // A unit axis along x and size 2 make the step 0.5 * 12 / 2 = 3 and the number of steps ceil(2
    // * 2) = 4, so an unstopped walk would be 12 long.
    BrushDab dot;
    dot.position = Vector2<float>(10.7f, 5.2f);
    dot.size = 2.0f;
    dot.reach = Vector2<float>(1.0f, 0.0f);
    dot.color = Pixel<unsigned char>(a.color.organization);
    for (int c = 0; c < 4; ++c)
        dot.color[c] = a.color.PixelAddress(10, 5)[c];
    // W = 12, step 3, N = 4: samples at x = 13 (same colour) and 16 (another): stop there.
    EXPECT_EQ(Renderer::OrientDot(dot, a.color, 12.0f), 0);
    // Two steps of 3: the one that meets the other colour at x = 16 still counts. OrientDot leaves
    // the full length here; PlaceDots halves it afterwards.
    EXPECT_FLOAT_EQ(dot.reach.x, 6.0f);
    EXPECT_FLOAT_EQ(dot.reach.y, 0.0f);
    EXPECT_FLOAT_EQ(dot.position.x, 7.7f) << "longer than the dot: back by one whole step of 3";

    // A short walk (axis 3 >= size 4 is false) keeps the position.
    BrushDab small = dot;
    // The copy was taken after the first walk, so position and axis have to be set back; only the
    // colour is reused.
    small.position = Vector2<float>(10.7f, 5.2f);
    small.size = 4.0f;
    small.reach = Vector2<float>(1.0f, 0.0f);
    // The step is 0.5 * 2 / 4 = 0.25, and 8 steps end at x = 12.7, before the colour changes at
    // 16. The full length of 2 is shorter than the dot's size of 4.
    EXPECT_EQ(Renderer::OrientDot(small, a.color, 2.0f), 0);
    EXPECT_FLOAT_EQ(small.position.x, 10.7f);
    EXPECT_FLOAT_EQ(small.reach.x, 2.0f);
}

// The dots are made side by side on the pool, each piece from generators jumped to its first
// dot: for any pool size each dot must get the size and colour draws of one walk over the shuffled
// points that skips the transparent ones, its own walk and its place in the list.
TEST(PointillismPlacement, DotsMadeOnThePoolMatchOneWalkOverThePoints)
{
    IntRect const r(0, 0, 240, 60);
    Analysis a(r);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 240; ++x)
        {
            unsigned char* c = a.color.PixelAddress(x, y);
            // Every second stripe of 9 columns changes colour from column to column, while the
            // others stay uniform, so the list mixes walks that stop early with longer ones.
            if ((x / 9) % 2 == 1)
            {
                c[0] = static_cast<unsigned char>(30 + x / 2);
                c[2] = static_cast<unsigned char>(220 - x / 2);
            }
            // A transparent corner makes some points drop out, which shows whether skipped points
            // shift the random draws of the dots after them.
            if (x < 50 && y >= 40)
                c[0] = c[1] = c[2] = c[3] = 0;
            *a.dx.PixelAddress(x, y) = static_cast<float>(y % 7) - 3.0f;
            *a.dy.PixelAddress(x, y) = static_cast<float>(x % 5) - 2.0f;
        }
    Placement p(r);
    float const S = 3.0f, coverage = 0.5f, variation = 0.3f, L = 2.0f, m = 1.0f;

    std::vector<Vector2<double>> points;
    GeneratePoissonDiskPoints(points, r.Expanded(3), 17, p.abort, p.sink,
                              static_cast<double>(PointillismDotSpacing(coverage, S)));
    // Shuffling, sizes and colours each have their own generator from the same seed, so the number
    // of draws for one does not disturb the others.
    RandomGenerator shuffle(17), sizes(17), colors(17);
    int const n = static_cast<int>(points.size());
    // Each swap partner is drawn from the whole list, not just from the part still ahead. The
    // order matters, because the draws are handed out by position in the list.
    for (int k = 0; k < n; ++k)
        std::swap(points[static_cast<size_t>(k)], points[static_cast<size_t>(shuffle.NextInt(n))]);
    std::vector<BrushDab> expected;
    for (Vector2<double> const& point : points)
    {
        // The point is rounded to the nearest pixel and then moved into the image without its
        // outermost pixels. A point at (-2.3, 10.6) rounds to (-2, 11) and takes its colour and
        // direction from (1, 11).
        Vector2<int> const q = r.Expanded(-1).NearestInside(Vector2<int>(
            static_cast<int>(std::floor(point.x + 0.5)), static_cast<int>(std::floor(point.y + 0.5))));
        BrushDab dot;
        dot.color = Pixel<unsigned char>(a.color.organization);
        for (int c = 0; c < 4; ++c)
            dot.color[c] = a.color.PixelAddress(q)[c];
        // The skip comes before any draw, so a transparent point uses up neither a size nor a
        // colour number.
        if (dot.color[3] == 0)
            continue;
        dot.position = Vector2<float>(static_cast<float>(point.x), static_cast<float>(point.y));
        dot.size = S * sizes.NextFloat(1.0f, 1.3f);
        double const X = *a.dx.PixelAddress(q), Y = *a.dy.PixelAddress(q);
        double const len = std::sqrt(X * X + Y * Y);
        // The axis is the field turned by a right angle and scaled to length 1: (3, 0) becomes (0,
        // -1) and (0, 2) becomes (1, 0). Where both components are 0, division is avoided and (1,
        // 0) is used.
        dot.reach = len < 1e-10 ? Vector2<float>(1.0f, 0.0f)
                                : Vector2<float>(static_cast<float>(Y / len), static_cast<float>(-X / len));
        // The walk needs the unit axis, the drawn size and the photograph's own colour, so it has
        // to come before the jitter, the size limit and the halving.
        Renderer::OrientDot(dot, a.color, L * S);
        JitterDotColor<unsigned char>(dot.color, colors, variation);
        dot.size = std::max(m, dot.size);
        // The walk leaves the whole length in reach; the finished dot keeps half of it.
        dot.reach = Vector2<float>(dot.reach.x * 0.5f, dot.reach.y * 0.5f);
        expected.push_back(dot);
    }
    ASSERT_GT(expected.size(), 2000u);
    // If no point were skipped, the comparison would say nothing about draws across gaps.
    ASSERT_LT(expected.size(), points.size()) << "some points are transparent";

    // The pool is shared by the whole process, so its thread count is remembered here and set back
    // after the loop.
    int const pool = QThreadPool::globalInstance()->maxThreadCount();
    for (int threads : {1, 4})
    {
        SCOPED_TRACE(threads);
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
        std::vector<BrushDab> dots;
        Renderer::PlaceDots(dots, p.abort, p.context, a.images, p.sink, S, coverage, variation, L, m);
        ASSERT_EQ(dots.size(), expected.size());
        for (size_t k = 0; k < dots.size(); ++k)
        {
            SCOPED_TRACE(k);
            // The values are compared exactly, without a tolerance: the split over threads may not
            // change even the last bit.
            ASSERT_EQ(dots[k].position, expected[k].position);
            ASSERT_EQ(dots[k].size, expected[k].size);
            ASSERT_EQ(dots[k].reach, expected[k].reach);
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(dots[k].color[c], expected[k].color[c]);
        }
    }
    QThreadPool::globalInstance()->setMaxThreadCount(pool);
}

TEST(PointillismPlacement, TransparentOrTinyAnalysisImages)
{
    {
        IntRect const r(0, 0, 50, 30);
        Analysis a(r, 0);
        Placement p(r);
        // The list starts with three old entries, so an empty result proves that they were removed
        // and not merely that nothing was added.
        std::vector<BrushDab> dots(3);
        Renderer::PlaceDots(dots, p.abort, p.context, a.images, p.sink, 4.0f, 0.5f, 0.2f, 1.0f, 1.0f);
        EXPECT_TRUE(dots.empty()) << "a transparent photograph gets no dot";
    }
    // Taking one pixel off each side of an image 1 or 2 wide leaves no column to read a colour
    // from.
    for (int width : {1, 2})
    {
        IntRect const r(0, 0, width, 30);
        Analysis a(r);
        Placement p(r);
        std::vector<BrushDab> dots(3);
        // A recognisable size in the middle entry shows that the old dots were really kept and not
        // replaced by three new ones.
        dots[1].size = 9.0f;
        Renderer::PlaceDots(dots, p.abort, p.context, a.images, p.sink, 4.0f, 0.5f, 0.2f, 1.0f, 1.0f);
        ASSERT_EQ(dots.size(), 3u) << "left as it was";
        EXPECT_EQ(dots[1].size, 9.0f);
    }
}

TEST(PointillismPlacement, TheTesterPassedIsAskedAndItsAbortStopsThePlacement)
{
    IntRect const r(0, 0, 60, 40);
    Analysis a(r);
    Placement p(r);
    // The first placement never aborts and only counts the queries; that count then tells the
    // second tester which query is the last.
    testabort::CountingTester counting;
    std::vector<BrushDab> all;
    Renderer::PlaceDots(all, counting, p.context, a.images, p.sink, 4.0f, 0.5f, 0.0f, 1.0f, 1.0f);
    ASSERT_GT(counting.calls, 2) << "the seed points and the dots both ask";

    // Aborted at its last query, after the last full batch of dots, the placement throws with the
    // dots placed until then (every point of this opaque photograph is a dot).
    testabort::AbortAtCall late(counting.calls);
    std::vector<BrushDab> partial;
    EXPECT_THROW(
        Renderer::PlaceDots(partial, late, p.context, a.images, p.sink, 4.0f, 0.5f, 0.0f, 1.0f, 1.0f),
        RenderAbortException);
    // The integer division drops the last incomplete batch: with two and a half batches in all,
    // the two full ones remain.
    EXPECT_EQ(partial.size(), all.size() / kItemsPerCheck * kItemsPerCheck);
}

TEST(PointillismPlacement, BothDepthsPlaceTheSameDots)
{
    harness::FixtureTextures textures;
    testapp::ClearSettings();
    ASSERT_TRUE(RegisterAllMedia());
    harness::PhotoLayout layout;
    // The last argument is the number of bytes per sample, so both runners get the same photograph
    // at 8 and at 16 bits.
    harness::BlockRunner<unsigned char> eight(harness::MakePhoto(160, 120, 1), layout.Organization());
    harness::BlockRunner<unsigned short> sixteen(harness::MakePhoto(160, 120, 2), layout.Organization());
    eight.parameters = sixteen.parameters = harness::DefaultParameters(FiPO);
    ASSERT_EQ(eight.Run(), JzResult::kSuccess);
    ASSERT_EQ(sixteen.Run(), JzResult::kSuccess);
    // These references point into data held by the two runners, which must not run again while the
    // lists are compared.
    auto const& a =
        std::dynamic_pointer_cast<PointillismPipelineData<unsigned char>>(eight.Data())->strokeRenderer->dots;
    auto const& b = std::dynamic_pointer_cast<PointillismPipelineData<unsigned short>>(sixteen.Data())
                        ->strokeRenderer->dots;
    ASSERT_GT(a.size(), 100u);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        ASSERT_EQ(a[i].position.x, b[i].position.x);
        ASSERT_EQ(a[i].position.y, b[i].position.y);
        ASSERT_EQ(a[i].size, b[i].size);
        ASSERT_EQ(a[i].reach.x, b[i].reach.x);
        ASSERT_EQ(a[i].reach.y, b[i].reach.y);
        // Colours are compared without scaling, because the dots hold them in the same range
        // whatever the depth of the photograph.
        for (int c = 0; c < 4; ++c)
            ASSERT_EQ(a[i].color[c], b[i].color[c]);
    }
}

template <class T> class PointillismSetupTest : public harness::MediumSetupFixture<PointillismSetup<T>>
{
};
using SampleTypes = ::testing::Types<unsigned char, unsigned short>;
TYPED_TEST_SUITE(PointillismSetupTest, SampleTypes);

TYPED_TEST(PointillismSetupTest, KeepsItsDotsForTheSameMapAndRebuildsOnAnyChange)
{
    auto& runner = *this->runner_;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    auto const data = this->PipelineData();
    // This copy of the pointer keeps the first renderer usable after a rebuild has replaced it,
    // both for comparing addresses and for counting its dots.
    auto const first = data->strokeRenderer;
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->dots.empty());
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_EQ(data->strokeRenderer, first);
    SetParameter(runner.parameters, BKva, 40);
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_NE(data->strokeRenderer, first) << "a finishing parameter rebuilds the dots too";
    // The changed parameter plays no part in placement, so the rebuilt list must have as many dots
    // as before.
    EXPECT_EQ(data->strokeRenderer->dots.size(), first->dots.size());

    // Coverage 100 packs about (0.6 / 0.25)^2 = 5.8 times the dots of coverage 0.
    SetParameter(runner.parameters, PTco, 0);
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    // The number is stored before the next run replaces the list.
    size_t const sparse = data->strokeRenderer->dots.size();
    SetParameter(runner.parameters, PTco, 100);
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    // The bound of 4 leaves room below the estimated 5.8, since random points do not fill the area
    // in exact proportion to the spacing.
    EXPECT_GT(static_cast<double>(data->strokeRenderer->dots.size()), 4.0 * static_cast<double>(sparse));
}

} // namespace
