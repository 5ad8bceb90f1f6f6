// The impasto medium's flow strokes on small hand-made analysis images: one stroke per seed, the
// seed spacing, the stroke length near and away from edges, the colour step that ends a stroke,
// curvature, degenerate images and the order of the random draws.

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/geometry/RandomGenerator.h"
#include "media/paint_impasto/ImpastoFlowStrokes.h"
#include "render/pipeline/RenderParameters.h"
#include "strokes/scale/BrushScaleContext.h"
#include "strokes/seeds/SeedPoints.h"
#include "tests/support/OperationImages.h"
#include "tests/support/ProgressSinks.h"

#include <QThreadPool>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace
{

/// Analysis images over rect: one colour, no edges, a flat luminance and a zero field.
struct Analysis
{
    IntRect rect;
    std::unique_ptr<Image<unsigned char>> color;
    std::unique_ptr<SingleChannelImage<unsigned char>> edges;
    std::unique_ptr<SingleChannelImage<unsigned short>> luminance;
    std::unique_ptr<SingleChannelImage<float>> dx, dy;

    explicit Analysis(IntRect const& r, bool alpha = false, unsigned char alphaValue = 255) : rect(r)
    {
        color = testimg::MakeImage<unsigned char>(PixelOrganization(ColorSpace::RGB, 3, alpha, false, true),
                                                  r, 100);
        if (alpha)
            for (int y = r.y0; y < r.y1; ++y)
                for (int x = r.x0; x < r.x1; ++x)
                    color->PixelAddress(x, y)[3] = alphaValue;
        edges = testimg::MakeMask<unsigned char>(r);
        luminance = testimg::MakeMask<unsigned short>(r, 10000);
        dx = testimg::MakeMask<float>(r);
        dy = testimg::MakeMask<float>(r);
    }

    AnalysisImageSet Set() const
    {
        AnalysisImageSet s;
        s.color = color.get();
        s.edgeMap = edges.get();
        s.luminance = luminance.get();
        s.directionU = dx.get();
        s.directionV = dy.get();
        return s;
    }

    void Paint(int x0, int x1, unsigned char v)
    {
        for (int y = rect.y0; y < rect.y1; ++y)
            for (int x = x0; x < x1; ++x)
                for (int c = 0; c < 3; ++c)
                    color->PixelAddress(x, y)[c] = v;
    }
};

BrushScaleContext Context(int seed)
{
    BrushScaleContext c;
    c.randomSeed = seed;
    return c;
}

std::vector<StrokePath> Place(Analysis const& a, float size, float coverage, float curvature, float smallest,
                              float length, int seed = 9)
{
    RenderParameters<unsigned char> request;
    std::vector<StrokePath> strokes;
    PlaceFlowStrokes(strokes, request, a.Set(), Context(seed), NoProgress(), size, coverage, curvature,
                     smallest, length, 0.3f);
    return strokes;
}

size_t PoissonCount(IntRect const& r, int seed, double spacing)
{
    std::vector<Vector2<double>> points;
    AbortTester const& never = NeverAborted();
    testprogress::RecordingSink sink;
    GeneratePoissonDiskPoints(points, r, static_cast<uint32_t>(seed), never, sink, spacing);
    return points.size();
}

/// The knots of a fitted stroke (every third control point).
std::vector<Vector2<double>> Knots(StrokePath const& s)
{
    std::vector<Vector2<double>> k;
    for (size_t i = 0; i < s.points.size(); i += 3)
        k.push_back(s.points[i]);
    return k;
}

TEST(ImpastoFlowStrokes, OneStrokePerSeedAtTheCoverageSpacing)
{
    Analysis const a(IntRect(0, 0, 90, 70));
    struct Case
    {
        float size, coverage, smallest;
        double spacing;
    };
    for (Case const c : {Case{6.0f, 1.0f, 2.0f, 6.0}, Case{6.0f, 0.0f, 2.0f, 9.0},
                         Case{2.0f, 1.0f, 6.0f, 6.0}, Case{0.1f, 1.0f, 0.2f, 0.5}})
    {
        SCOPED_TRACE(c.spacing);
        std::vector<StrokePath> const strokes = Place(a, c.size, c.coverage, 0.4f, c.smallest, 0.5f);
        EXPECT_EQ(strokes.size(), PoissonCount(a.rect, 9, c.spacing));
        EXPECT_GT(strokes.size(), 0u);
        EXPECT_EQ(strokes.front().width, std::max(c.size, c.smallest));
    }
    // Transparent seeds give none.
    Analysis const clear(IntRect(0, 0, 40, 30), true, 0);
    EXPECT_TRUE(Place(clear, 4.0f, 1.0f, 0.4f, 2.0f, 0.5f).empty());
}

TEST(ImpastoFlowStrokes, LengthNearAndAwayFromEdges)
{
    Analysis a(IntRect(0, 0, 200, 200));
    Pixel<unsigned char> color(a.color->organization);
    color[0] = color[1] = color[2] = 100;
    StrokePath stroke;
    // Away from edges: (2 l + 1) s* with l = 1 gives N = 3 steps plus one: 5 knots.
    RandomGenerator far(3);
    TraceFlowStroke(stroke, a.Set(), Vector2<int>(100, 100), color, far, 4.0f, 0.0f, 12.0f);
    EXPECT_EQ(Knots(stroke).size(), 5u);
    EXPECT_EQ(stroke.width, 4.0);
    // Each completed step drew one turn, and one was drawn before the first: 5 draws.
    RandomGenerator reference(3);
    for (int i = 0; i < 5; ++i)
        reference.NextDouble();
    EXPECT_EQ(far.NextDouble(), reference.NextDouble());

    // Near an edge: L = s*, N = 1, two steps of s* / 2.
    RandomGenerator near(3);
    TraceFlowStroke(stroke, a.Set(), Vector2<int>(100, 100), color, near, 4.0f, 0.0f, 4.0f);
    std::vector<Vector2<double>> const k = Knots(stroke);
    ASSERT_EQ(k.size(), 3u);
    // The last knot is pushed out by 0.01 h per control point (seven here).
    EXPECT_NEAR(std::hypot(k[2].x - k[1].x, k[2].y - k[1].y), 2.0 + 0.01 * 2.0 * 7.0, 1e-5);

    // Placement: a seed whose window touches an edge pixel gets the short stroke, the others the long
    // one. Edge pixels everywhere make every stroke short.
    a.edges->Fill(static_cast<unsigned char>(1), a.rect);
    for (StrokePath const& s : Place(a, 4.0f, 1.0f, 0.0f, 2.0f, 1.0f))
        EXPECT_LE(Knots(s).size(), 3u);
    a.edges->Fill(static_cast<unsigned char>(0), a.rect);
    size_t longest = 0;
    for (StrokePath const& s : Place(a, 4.0f, 1.0f, 0.0f, 2.0f, 1.0f))
        longest = std::max(longest, Knots(s).size());
    EXPECT_EQ(longest, 5u);
}

TEST(ImpastoFlowStrokes, ColourStepEndsTheStroke)
{
    struct Case
    {
        unsigned char other;
        bool ends;
    };
    // A step of 62 in every channel has distance 62, one of 64 distance 64.
    for (Case const c : {Case{162, false}, Case{164, true}})
    {
        SCOPED_TRACE(static_cast<int>(c.other));
        Analysis a(IntRect(0, 0, 60, 40));
        a.Paint(21, 60, c.other);
        Pixel<unsigned char> color(a.color->organization);
        color[0] = color[1] = color[2] = 100;
        StrokePath stroke;
        RandomGenerator random(5);
        TraceFlowStroke(stroke, a.Set(), Vector2<int>(20, 20), color, random, 4.0f, 0.0f, 4.0f);
        if (!c.ends)
        {
            EXPECT_EQ(Knots(stroke).size(), 3u);
            continue;
        }
        // The straight stroke of length s across the seed, along the horizontal of a zero field,
        // its ends pushed out by 0.04 h (h = 2).
        ASSERT_EQ(stroke.points.size(), 4u);
        EXPECT_DOUBLE_EQ(stroke.points[0].x, 22.08);
        EXPECT_DOUBLE_EQ(stroke.points[3].x, 17.92);
        EXPECT_DOUBLE_EQ(stroke.points[0].y, 20.0);
        EXPECT_DOUBLE_EQ(stroke.points[1].x, 22.0 - 4.0 / 3.0);
    }
}

TEST(ImpastoFlowStrokes, CurvatureZeroKeepsTheFirstDirection)
{
    Analysis a(IntRect(0, 0, 200, 200));
    // A field that turns with x: the stroke bends when it follows it.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
        {
            *a.dx->PixelAddress(x, y) = static_cast<float>(std::sin(x * 0.08));
            *a.dy->PixelAddress(x, y) = static_cast<float>(std::cos(x * 0.08));
        }
    Pixel<unsigned char> color(a.color->organization);
    color[0] = color[1] = color[2] = 100;
    auto bend = [&](float k)
    {
        StrokePath stroke;
        RandomGenerator random(11);
        TraceFlowStroke(stroke, a.Set(), Vector2<int>(100, 100), color, random, 4.0f, k, 12.0f);
        std::vector<Vector2<double>> const n = Knots(stroke);
        double worst = 0.0;
        for (size_t i = 2; i + 1 < n.size(); ++i)
        {
            Vector2<double> const u(n[i].x - n[1].x, n[i].y - n[1].y), v(n[1].x - n[0].x, n[1].y - n[0].y);
            worst = std::max(worst, std::abs(u.x * v.y - u.y * v.x));
        }
        return worst;
    };
    EXPECT_LT(bend(0.0f), 1e-9);
    EXPECT_GT(bend(0.8f), 0.1);
}

TEST(ImpastoFlowStrokes, NarrowImagesGiveNoneAndLeaveTheList)
{
    for (IntRect const r : {IntRect(0, 0, 1, 50), IntRect(0, 0, 2, 50), IntRect(0, 0, 50, 2)})
    {
        Analysis const a(r);
        RenderParameters<unsigned char> request;
        std::vector<StrokePath> strokes(1);
        strokes[0].width = 7.0;
        PlaceFlowStrokes(strokes, request, a.Set(), Context(1), NoProgress(), 4.0f, 1.0f, 0.4f, 2.0f, 0.5f,
                         0.3f);
        ASSERT_EQ(strokes.size(), 1u);
        EXPECT_EQ(strokes[0].width, 7.0);
    }
}

// The seeds ask for edges side by side: every pool size must give the list of one thread, with
// edges near some seeds and far from others and enough seeds for several pieces.
TEST(ImpastoFlowStrokes, SameInputsSameListWhateverThePool)
{
    Analysis a(IntRect(0, 0, 80, 60));
    a.Paint(40, 80, 220);
    for (int y = 0; y < 60; ++y)
        *a.edges->PixelAddress(40, y) = 255;
    int const pool = QThreadPool::globalInstance()->maxThreadCount();
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    auto const first = Place(a, 2.0f, 0.6f, 0.5f, 2.0f, 0.6f, 4);
    ASSERT_GT(first.size(), 300u);
    Analysis plain(IntRect(0, 0, 80, 60));
    plain.Paint(40, 80, 220);
    auto const withoutEdges = Place(plain, 2.0f, 0.6f, 0.5f, 2.0f, 0.6f, 4);
    ASSERT_EQ(withoutEdges.size(), first.size());
    size_t shortened = 0;
    for (size_t i = 0; i < first.size(); ++i)
        shortened += first[i].points != withoutEdges[i].points;
    EXPECT_GT(shortened, 0u) << "seeds near the edge column get short strokes";
    for (int threads : {1, 2, 4, 7})
    {
        SCOPED_TRACE(threads);
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
        auto const second = Place(a, 2.0f, 0.6f, 0.5f, 2.0f, 0.6f, 4);
        ASSERT_EQ(first.size(), second.size());
        for (size_t i = 0; i < first.size(); ++i)
        {
            ASSERT_EQ(first[i].points, second[i].points) << "stroke " << i;
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(first[i].color[c], second[i].color[c]) << "stroke " << i;
        }
    }
    QThreadPool::globalInstance()->setMaxThreadCount(pool);
    EXPECT_EQ(testimg::Get(*a.color, 0, 0).size(), 3u);
    auto const other = Place(a, 2.0f, 0.6f, 0.5f, 2.0f, 0.6f, 5);
    EXPECT_FALSE(other.size() == first.size() && other.front().points == first.front().points);
}

} // namespace
