#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/core/SimdLevel.h"
#include "imaging/geometry/RandomGenerator.h"
#include "render/pipeline/RenderParameters.h"
#include "strokes/dabs/BackgroundDabs.h"
#include "strokes/dabs/DabRasterizer.h"
#include "strokes/dabs/DabStamping.h"
#include "strokes/seeds/SeedPoints.h"
#include "tests/support/AbortTesters.h"
#include "tests/support/OperationImages.h"
#include "tests/support/ProgressSinks.h"

#include <QThreadPool>
#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace
{

using testabort::AbortAtCall;
using testabort::CountingTester;
using testprogress::RecordingSink;

AbortTester const& kNoAbort = NeverAborted();

void NoJitter(Pixel<unsigned char>&, RandomGenerator&, float) {}

/// One draw of the generator into the blue sample: shows which generator is used and in what
/// order.
void MarkJitter(Pixel<unsigned char>& color, RandomGenerator& random, float)
{
    color[2] = static_cast<unsigned char>(random.NextInt(256));
}

/// The analysis images of a placement: an RGBA colour image, flat strength, direction (0, 1)
/// (so dabs lie along x) and an edge map over the same rectangle.
struct Analysis
{
    std::unique_ptr<Image<unsigned char>> color;
    std::unique_ptr<SingleChannelImage<float>> strength, u, v;
    std::unique_ptr<SingleChannelImage<unsigned char>> edges;
    AnalysisImages images;

    explicit Analysis(IntRect const& bounds, float strengthValue = 0.1f)
        : color(testimg::MakeImage<unsigned char>(testimg::Rgb(true), bounds, 100)),
          strength(testimg::MakeMask<float>(bounds, strengthValue)),
          u(testimg::MakeMask<float>(bounds, 0.0f)), v(testimg::MakeMask<float>(bounds, 1.0f)),
          edges(testimg::MakeMask<unsigned char>(bounds, 0))
    {
        images.color = color.get();
        images.strength = strength.get();
        images.edgeMap = edges.get();
        images.directionU = u.get();
        images.directionV = v.get();
    }
    void Paint(IntRect const& r, std::initializer_list<unsigned char> rgba)
    {
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x)
                testimg::Set<unsigned char>(*color, x, y, rgba);
    }
};

RenderParameters<unsigned char> Request(AbortTester const* abort)
{
    RenderParameters<unsigned char> p;
    p.abortTester = abort;
    return p;
}

BrushDab Dab(float x, float y, float size, std::initializer_list<unsigned char> rgba = {100, 100, 100, 255})
{
    BrushDab d;
    d.position = Vector2<float>(x, y);
    d.size = size;
    d.color = testimg::MakePixel<unsigned char>(testimg::Rgb(true), rgba);
    return d;
}

// ---- Placement --------------------------------------------------------------------------

TEST(BackgroundDabsTest, SpacingFollowsDensityOverTheGrownEdgeMap)
{
    struct Row
    {
        char const* name;
        float size;
        double density;
        double spacing;
    } const rows[] = {{"density 0.5, size 10", 10.0f, 0.5, 5.0},
                      {"density 1: a fifth of the size", 10.0f, 1.0, 2.0},
                      {"density 0: four fifths", 10.0f, 0.0, 8.0},
                      {"a tiny size floors at 0.1", 0.1f, 0.5, 0.1}};
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        Analysis a(IntRect(0, 0, 60, 40));
        auto request = Request(&kNoAbort);
        RecordingSink sink;
        std::vector<BrushDab> dabs;
        PlaceBackgroundDabs(dabs, request, a.images, 21, sink, row.size, row.density, 0.0f, 1.0, 0.0f,
                            NoJitter);

        IntRect const area = IntRect(0, 0, 60, 40).Expanded(int(std::ceil(row.size)));
        std::vector<Vector2<double>> points;
        RecordingSink ignore;
        GeneratePoissonDiskPoints(points, area, 21, kNoAbort, ignore, row.spacing);
        ASSERT_EQ(dabs.size(), points.size());
        // The dabs visit the seed points in a shuffled order: swap k with a draw below n.
        RandomGenerator shuffle(21);
        int const n = int(points.size());
        for (int k = 0; k < n; ++k)
            std::swap(points[k], points[shuffle.NextInt(n)]);
        for (int i = 0; i < n; i += std::max(1, n / 50))
        {
            Vector2<float> const expected(float(points[i].x), float(points[i].y));
            Vector2<float> const start = dabs[i].position;
            // Interior dabs longer than wide start one step back along x.
            EXPECT_EQ(start.y, expected.y);
            EXPECT_LE(start.x, expected.x);
            EXPECT_GE(start.x, expected.x - 2.0f); // the step is L / size, at most 2
        }
    }
}

// Sizes and lengths come from one generator, two draws per dab; a point over a transparent
// pixel makes its size draw only. Colour jitter draws from its own generator, in dab order.
TEST(BackgroundDabsTest, DrawOrderSkipsTransparentPointsAfterOneDraw)
{
    Analysis a(IntRect(0, 0, 80, 50));
    a.Paint(IntRect(0, 0, 30, 50), {0, 0, 0, 0}); // the left part is fully transparent
    auto request = Request(&kNoAbort);
    RecordingSink sink;
    std::vector<BrushDab> dabs;
    float const S = 6.0f, smallest = 5.6f;
    PlaceBackgroundDabs(dabs, request, a.images, 5, sink, S, 0.5, smallest, 1.0, 0.2f, MarkJitter);

    std::vector<Vector2<double>> points;
    RecordingSink ignore;
    GeneratePoissonDiskPoints(points, IntRect(0, 0, 80, 50).Expanded(6), 5, kNoAbort, ignore, 3.0);
    RandomGenerator shuffle(5), sizes(5), colors(5);
    int const n = int(points.size());
    for (int k = 0; k < n; ++k)
        std::swap(points[k], points[shuffle.NextInt(n)]);
    size_t kept = 0;
    int skipped = 0;
    for (int i = 0; i < n; ++i)
    {
        float const size = sizes.NextFloat(0.9f, 1.1f) * S;
        int const x = std::min(79, std::max(0, int(std::floor(float(points[i].x) + 0.5f))));
        if (x < 30)
        {
            ++skipped;
            continue;
        }
        sizes.NextFloat(0.8f, 1.2f);
        ASSERT_LT(kept, dabs.size());
        BrushDab const& d = dabs[kept++];
        EXPECT_EQ(d.size, std::max(smallest, size)); // strength 0.1: no change
        EXPECT_EQ(d.color[2], colors.NextInt(256));
        EXPECT_EQ(d.color[3], 100);
    }
    EXPECT_EQ(kept, dabs.size());
    EXPECT_GT(skipped, 10);
}

// The dabs are made side by side on the pool: each must still be oriented with its own
// unjittered colour and length and then keep its jittered colour, in the shuffled order, exactly
// as one walk over the points that draws for and orients each dab in turn.
TEST(BackgroundDabsTest, DabsOrientedOnThePoolMatchOneWalkOverThePoints)
{
    Analysis a(IntRect(0, 0, 240, 60));
    // Stripes of other colours across x, the dabs' axis: the walks end at different lengths.
    for (int x = 0; x < 240; x += 9)
        a.Paint(IntRect(x, 0, std::min(240, x + 4), 60),
                {static_cast<unsigned char>(20 + x), 100, static_cast<unsigned char>(200 - x / 2), 255});
    a.Paint(IntRect(0, 40, 60, 60), {0, 0, 0, 0});
    auto request = Request(&kNoAbort);
    float const S = 4.0f, smallest = 3.5f, length = 1.0f;

    std::vector<Vector2<double>> points;
    RecordingSink ignore;
    double const spacing = ((1.0 - 0.7) * 0.6000000000000001 + 0.2) * S;
    GeneratePoissonDiskPoints(points, IntRect(0, 0, 240, 60).Expanded(4), 11, kNoAbort, ignore, spacing);
    RandomGenerator shuffle(11), sizes(11), colors(11);
    int const n = int(points.size());
    for (int k = 0; k < n; ++k)
        std::swap(points[k], points[shuffle.NextInt(n)]);
    std::vector<BrushDab> expected;
    for (int i = 0; i < n; ++i)
    {
        BrushDab d;
        d.position = Vector2<float>(float(points[i].x), float(points[i].y));
        d.size = sizes.NextFloat(0.9f, 1.1f) * S;
        Vector2<int> const at = IntRect(0, 0, 240, 60)
                                    .NearestInside(Vector2<int>(int(std::floor(d.position.x + 0.5f)),
                                                                int(std::floor(d.position.y + 0.5f))));
        d.color = testimg::MakePixel<unsigned char>(testimg::Rgb(true), {0, 0, 0, 0});
        for (int c = 0; c < 4; ++c)
            d.color[c] = a.color->PixelAddress(at)[c];
        if (d.color[3] == 0)
            continue;
        OrientDab(sizes.NextFloat(0.8f, 1.2f) * float((length + 0.5) * S), d, a.images);
        MarkJitter(d.color, colors, 0.2f);
        d.size = std::max(smallest, d.size);
        expected.push_back(d);
    }
    ASSERT_GT(expected.size(), 1000u);
    size_t walked = 0;
    for (BrushDab const& d : expected)
        walked += std::fabs(d.reach.x) > 1.5f * std::fabs(d.reach.y) ? 1 : 0;
    EXPECT_GT(walked, expected.size() / 2) << "most dabs lie along x";

    // Pieces of the points are made on as many threads as the pool has, each from generators
    // jumped to its first point's draws.
    int const pool = QThreadPool::globalInstance()->maxThreadCount();
    for (int threads : {1, 4})
    {
        SCOPED_TRACE(threads);
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
        RecordingSink sink;
        std::vector<BrushDab> dabs;
        PlaceBackgroundDabs(dabs, request, a.images, 11, sink, S, 0.7, smallest, length, 0.2f, MarkJitter);
        ASSERT_EQ(dabs.size(), expected.size());
        for (size_t k = 0; k < dabs.size(); ++k)
        {
            SCOPED_TRACE(k);
            ASSERT_EQ(dabs[k].position, expected[k].position);
            ASSERT_EQ(dabs[k].reach, expected[k].reach);
            ASSERT_EQ(dabs[k].size, expected[k].size);
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(dabs[k].color[c], expected[k].color[c]);
        }
    }
    QThreadPool::globalInstance()->setMaxThreadCount(pool);
}

// The colour generators are jumped by the steps of one jitter, so the count must follow the
// layout the jitter sees, and a jitter past any fixed count must be told apart.
TEST(BackgroundDabsTest, StepsOfOneJitterCountTheDrawsOfTheLayout)
{
    StrokeColorJitter const rgbOnly = [](Pixel<unsigned char>& color, RandomGenerator& random, float)
    {
        if (color.organization.colorChannels == 3)
            for (int c = 0; c < 3; ++c)
                color[c] = static_cast<unsigned char>(random.NextInt(256));
    };
    StrokeColorJitter const endless = [](Pixel<unsigned char>&, RandomGenerator& random, float)
    {
        for (int i = 0; i < 1000; ++i)
            random.Next();
    };
    EXPECT_EQ(StepsOfOneJitter(testimg::Rgb(true), NoJitter, 0.2f), 0);
    EXPECT_EQ(StepsOfOneJitter(testimg::Rgb(true), MarkJitter, 0.2f), 1);
    EXPECT_EQ(StepsOfOneJitter(testimg::Rgb(false), rgbOnly, 0.2f), 3);
    EXPECT_EQ(StepsOfOneJitter(testimg::Gray(true), rgbOnly, 0.2f), 0);
    EXPECT_EQ(StepsOfOneJitter(testimg::Rgb(false), endless, 0.2f), -1);
}

TEST(BackgroundDabsTest, ProgressAbortAndBadInputs)
{
    Analysis a(IntRect(0, 0, 100, 80));
    auto request = Request(&kNoAbort);
    RecordingSink sink;
    std::vector<BrushDab> dabs;
    PlaceBackgroundDabs(dabs, request, a.images, 2, sink, 3.0f, 0.9, 1.0f, 1.0, 0.0f, NoJitter);
    ASSERT_GT(dabs.size(), 300u);
    std::vector<double> late;
    for (double v : sink.values)
    {
        ASSERT_LE(v, 1.0);
        if (v >= 0.4)
            late.push_back(v);
    }
    // All opaque, so every point is a dab; the seed points stay below 0.4. A report after every
    // kItemsPerCheck-th dab, then the end of the range.
    size_t const n = dabs.size();
    ASSERT_EQ(late.size(), n / kItemsPerCheck + 1);
    for (size_t k = 0; k + 1 < late.size(); ++k)
        EXPECT_DOUBLE_EQ(late[k], 0.4 + 0.6 * double(kItemsPerCheck * (k + 1)) / double(n));
    EXPECT_EQ(late.back(), 1.0);

    CountingTester abort;
    auto counting = Request(&abort);
    std::vector<BrushDab> full;
    PlaceBackgroundDabs(full, counting, a.images, 2, sink, 3.0f, 0.9, 1.0f, 1.0, 0.0f, NoJitter);
    AbortAtCall late2(abort.calls); // the last poll: after dab kItemsPerCheck x k
    auto aborting = Request(&late2);
    std::vector<BrushDab> partial;
    EXPECT_THROW(
        PlaceBackgroundDabs(partial, aborting, a.images, 2, sink, 3.0f, 0.9, 1.0f, 1.0, 0.0f, NoJitter),
        RenderAbortException);
    EXPECT_EQ(partial.size(), full.size() / kItemsPerCheck * kItemsPerCheck);
    EXPECT_TRUE(std::equal(partial.begin(), partial.end(), full.begin(),
                           [](BrushDab const& p, BrushDab const& q) { return p.position == q.position; }));

    struct Bad
    {
        char const* name;
        std::function<void(AnalysisImages&)> spoil;
    };
    auto smallMap = testimg::MakeMask<float>(IntRect(0, 0, 50, 80), 0.1f);
    auto wideEdges = testimg::MakeMask<unsigned char>(IntRect(-5, 0, 100, 80), 0);
    std::vector<Bad> const bads = {
        {"no colour image", [](AnalysisImages& i) { i.color = nullptr; }},
        {"no direction map", [](AnalysisImages& i) { i.directionV = nullptr; }},
        {"strength smaller than the colour image", [&](AnalysisImages& i) { i.strength = smallMap.get(); }},
        {"edge map beyond the colour image", [&](AnalysisImages& i) { i.edgeMap = wideEdges.get(); }},
    };
    for (Bad const& bad : bads)
    {
        SCOPED_TRACE(bad.name);
        AnalysisImages images = a.images;
        bad.spoil(images);
        std::vector<BrushDab> kept(3);
        EXPECT_THROW(
            PlaceBackgroundDabs(kept, request, images, 2, sink, 3.0f, 0.9, 1.0f, 1.0, 0.0f, NoJitter),
            std::invalid_argument);
        EXPECT_EQ(kept.size(), 3u);
    }
    std::vector<BrushDab> kept(3);
    EXPECT_THROW(PlaceBackgroundDabs(kept, request, a.images, 2, sink, NAN, 0.9, 1.0f, 1.0, 0.0f, NoJitter),
                 std::invalid_argument);
    auto const untested = Request(nullptr);
    EXPECT_THROW(PlaceBackgroundDabs(kept, untested, a.images, 2, sink, 3.0f, 0.9, 1.0f, 1.0, 0.0f, NoJitter),
                 std::invalid_argument);
    EXPECT_THROW(PlaceBackgroundDabs(kept, request, a.images, 2, sink, 3.0f, 0.9, 1.0f, 1.0, 0.0f, nullptr),
                 std::invalid_argument);
    EXPECT_THROW(PlaceBackgroundDabs(kept, request, a.images, 2, sink, 3e9f, 0.9, 1.0f, 1.0, 0.0f, NoJitter),
                 std::invalid_argument);
    // Made side by side, the dabs need to know where each one's jitter draws start.
    auto const endless = [](Pixel<unsigned char>&, RandomGenerator& random, float)
    {
        for (int i = 0; i < 65; ++i)
            random.Next();
    };
    EXPECT_THROW(PlaceBackgroundDabs(kept, request, a.images, 2, sink, 3.0f, 0.9, 1.0f, 1.0, 0.0f, endless),
                 std::invalid_argument);
    EXPECT_EQ(kept.size(), 3u);
}

// ---- Orientation --------------------------------------------------------------------------

TEST(OrientDabTest, NearTheBorderTheDabOnlyGetsHalfItsLengthAlongTheEdge)
{
    Analysis a(IntRect(0, 0, 40, 30), 0.9f);
    struct Row
    {
        char const* name;
        float x, y;
    } const rows[] = {{"on the first column", 0.2f, 10.0f},
                      {"rounds onto the last row", 20.0f, 28.6f},
                      {"outside the image", -6.0f, 50.0f},
                      {"on the last column", 39.0f, 3.0f}};
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        BrushDab d = Dab(row.x, row.y, 4.0f);
        OrientDab(10.0f, d, a.images);
        EXPECT_EQ(d.size, 4.0f);
        EXPECT_EQ(d.position, Vector2<float>(row.x, row.y));
        EXPECT_EQ(d.reach, Vector2<float>(5.0f, -0.0f)); // 0.5 L (v, -u) with (u, v) = (0, 1)
    }
}

// The walk compares integer sums of squares with one limit instead of the rooted distance: for
// every sum up to five full-scale samples' worth, and for colour pairs through ColorDistanceAt,
// the two must agree.
TEST(OrientDabTest, TheIntegerLimitAgreesWithTheColourDistanceEverywhere)
{
    int64_t const limit = WalkColorLimitSquares();
    EXPECT_GT(limit, 1800);
    EXPECT_LT(limit, 1900);
    // The walk's limit and the dots' (51), a whole and a fractional distance, and limits that
    // the first sums already pass.
    for (double distance : {25.0, 51.0, 7.3, 0.0, -1.0})
    {
        SCOPED_TRACE(distance);
        int64_t const least = ColorLimitSquares(distance);
        for (int64_t sum = 0; sum <= 5 * 255 * 255; ++sum)
            ASSERT_EQ(sum >= least, ColorDistanceOfSquares(static_cast<double>(sum)) > distance) << sum;
    }
    EXPECT_EQ(ColorLimitSquares(25.0), limit);

    auto image = testimg::MakeImage<unsigned char>(testimg::Rgb(true), IntRect(0, 0, 1, 1));
    RandomGenerator random(8);
    int beyond = 0;
    for (int k = 0; k < 20000; ++k)
    {
        unsigned char const base = static_cast<unsigned char>(random.NextInt(256));
        std::initializer_list<unsigned char> const at = {
            base, static_cast<unsigned char>(random.NextInt(256)),
            static_cast<unsigned char>(random.NextInt(256)), 255};
        testimg::Set<unsigned char>(*image, 0, 0, at);
        Pixel<unsigned char> const other = testimg::MakePixel<unsigned char>(
            testimg::Rgb(true),
            {static_cast<unsigned char>(std::min(255, base + random.NextInt(60))),
             image->PixelAddress(0, 0)[1], static_cast<unsigned char>(random.NextInt(256)), 9});
        int64_t sum = 0;
        for (int c = 0; c < 3; ++c)
        {
            int64_t const d = int64_t(image->PixelAddress(0, 0)[c]) - int64_t(other[c]);
            sum += d * d;
        }
        ASSERT_EQ(ColorSquaresAt(*image, Vector2<int>(0, 0), other), sum);
        bool const past = ColorDistanceAt(*image, Vector2<int>(0, 0), other) > 25.0;
        ASSERT_EQ(sum >= limit, past) << sum;
        beyond += past ? 1 : 0;
    }
    EXPECT_GT(beyond, 100);
    EXPECT_LT(beyond, 19900);
}

TEST(OrientDabTest, TheWalkStopsAfterTheFirstStepPastTheColourLimit)
{
    // The dab lies along +x in steps of L / size = 3 pixels: probes at x = 13, 16, 19, 22.
    struct Row
    {
        char const* name;
        std::initializer_list<unsigned char> beyond;
        Vector2<float> position;
        Vector2<float> reach;
    } const rows[] = {
        {"same colour: the whole length, one step back", {100, 100, 100, 255}, {7.0f, 10.0f}, {13.5f, 0.0f}},
        {"exactly 25 sqrt 3 apart does not stop", {125, 125, 125, 255}, {7.0f, 10.0f}, {13.5f, 0.0f}},
        {"just above stops after the step that sees it", {126, 125, 125, 255}, {7.0f, 10.0f}, {7.5f, 0.0f}},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        Analysis a(IntRect(0, 0, 40, 30));
        a.Paint(IntRect(15, 0, 40, 30), row.beyond);
        BrushDab d = Dab(10.0f, 10.0f, 4.0f);
        OrientDab(12.0f, d, a.images);
        EXPECT_EQ(d.size, 4.0f);
        EXPECT_EQ(d.position, row.position);
        EXPECT_EQ(d.reach, row.reach);
    }
}

TEST(OrientDabTest, StrengthShrinksTheDabWithinLimits)
{
    struct Row
    {
        char const* name;
        float strength;
        float size;
    } const rows[] = {{"0.1 keeps it", 0.1f, 8.0f},
                      {"0.6 halves it", 0.6f, 8.0f * (1.0f - (0.6f - 0.1f))},
                      {"strong edges stop at half", 0.95f, 4.0f},
                      {"negative strength grows it at most 1.4 times", -1.0f, 8.0f * 1.4f}};
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        Analysis a(IntRect(0, 0, 40, 30), row.strength);
        BrushDab d = Dab(20.0f, 15.0f, 8.0f);
        OrientDab(6.0f, d, a.images);
        EXPECT_EQ(d.size, row.size);
    }
    // A zero length makes no walk; the reach is the unit axis and a small dab moves back by the
    // (zero) step.
    Analysis a(IntRect(0, 0, 40, 30));
    BrushDab d = Dab(20.0f, 15.0f, 0.5f);
    OrientDab(0.0f, d, a.images);
    EXPECT_EQ(d.position, Vector2<float>(20.0f, 15.0f));
    EXPECT_FLOAT_EQ(d.reach.x, 1.0f);
}

// ---- Stamping -----------------------------------------------------------------------------

/// An operation that only carries a texture and a colour, and counts the colours it is given.
template <class T> class DabOperation final : public ColorOperation<T>
{
public:
    void Apply(Vector2<fixdec> const&, Vector2<int> const&) override {}
    void SetColor(Pixel<T> const& source) override
    {
        ++colorCalls;
        ColorOperation<T>::SetColor(source);
    }
    int colorCalls = 0;
};

/// A texture of side `side`: shading, height, coverage everywhere as given.
template <class T>
std::shared_ptr<DabOperation<T>> MakeOperation(int side, unsigned short shading, unsigned short height,
                                               unsigned short coverage)
{
    auto op = std::make_shared<DabOperation<T>>();
    Image<unsigned short>* tex = op->CreateTexture(PixelOrganization(ColorSpace::Gray, 2, true, false, true),
                                                   IntRect(0, 0, side, side));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            testimg::Set<unsigned short>(*tex, x, y, {shading, height, coverage});
    return op;
}

template <class T> struct Canvas
{
    std::unique_ptr<Image<T>> target;
    std::unique_ptr<Image<unsigned short>> height;
    explicit Canvas(IntRect const& r, T fill = 0)
        : target(testimg::MakeImage<T>(PixelOrganization(ColorSpace::RGB, 3, true, false, true), r, fill)),
          height(testimg::MakeImage<unsigned short>(PixelOrganization(ColorSpace::Gray, 1, true, false, true),
                                                    r, 0))
    {
    }
    int Changed(T fill = 0) const
    {
        int n = 0;
        IntRect const& b = target->bounds();
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = b.x0; x < b.x1; ++x)
                n += target->PixelAddress(x, y)[3] != fill ? 1 : 0;
        return n;
    }
    IntRect ChangedBox(T fill = 0) const
    {
        IntRect box(INT_MAX, INT_MAX, INT_MIN, INT_MIN);
        IntRect const& b = target->bounds();
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = b.x0; x < b.x1; ++x)
                if (target->PixelAddress(x, y)[3] != fill)
                    box = IntRect(std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x + 1),
                                  std::max(box.y1, y + 1));
        return box;
    }
};

template <class T>
std::vector<std::shared_ptr<ColorOperation<T>>>
Operations(std::vector<std::shared_ptr<DabOperation<T>>> const& ops)
{
    return std::vector<std::shared_ptr<ColorOperation<T>>>(ops.begin(), ops.end());
}

CoordinateMapping<float> Identity()
{
    return CoordinateMapping<float>();
}

TEST(StampDabsTest, QuadsReachFromHalfAWidthBehindToTheirReachAhead)
{
    struct Row
    {
        char const* name;
        float size;
        Vector2<float> reach;
        IntRect box;
    } const rows[] = {
        {"round: a square of the size centred on the start", 10.0f, {0, 0}, IntRect(15, 15, 25, 25)},
        {"long to the right", 4.0f, {10, 0}, IntRect(18, 18, 30, 22)},
        {"long downwards", 4.0f, {0, 10}, IntRect(18, 18, 22, 30)},
        {"long to the left", 4.0f, {-10, 0}, IntRect(10, 18, 22, 22)},
        {"sizes below 2 are raised to 2", 0.5f, {0, 0}, IntRect(19, 19, 21, 21)},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        Canvas<unsigned char> canvas(IntRect(0, 0, 40, 40));
        auto a = MakeOperation<unsigned char>(16, 32768, 32768, 32768);
        auto b = MakeOperation<unsigned char>(16, 32768, 32768, 32768);
        BrushDab d = Dab(20.0f, 20.0f, row.size, {200, 100, 50, 255});
        d.reach = row.reach;
        StampDabs<unsigned char>({d}, *canvas.target, *canvas.height, canvas.target->bounds(),
                                 Operations<unsigned char>({a, b}), Identity(), kNoAbort, NoProgress());
        EXPECT_EQ(canvas.ChangedBox(), row.box);
        EXPECT_EQ(canvas.Changed(), row.box.Width() * row.box.Height());
        EXPECT_EQ(testimg::Get(*canvas.target, row.box.x0, row.box.y0),
                  (std::vector<unsigned char>{200, 100, 50, 255}));
        EXPECT_EQ(testimg::Get(*canvas.height, row.box.x0, row.box.y0),
                  (std::vector<unsigned short>{32768, 32768}));
    }
}

// The pair is chosen by the dab's place in the list, skipped dabs included; the member by its
// shape: long when the half length is at least 1.5 half widths.
TEST(StampDabsTest, OperationPairsByIndexAndMembersByShape)
{
    Canvas<unsigned char> canvas(IntRect(0, 0, 60, 60));
    std::vector<std::shared_ptr<DabOperation<unsigned char>>> ops;
    for (int i = 0; i < 5; ++i)
        ops.push_back(MakeOperation<unsigned char>(8, 32768, 0, 32768));
    std::vector<BrushDab> dabs = {Dab(10, 10, 4), Dab(200, 10, 4), Dab(30, 30, 4), Dab(40, 40, 4),
                                  Dab(50, 50, 4)};
    dabs[2].reach = Vector2<float>(3.0f, 0.0f);  // 1.5 x half width: long
    dabs[3].reach = Vector2<float>(0.0f, 2.99f); // just below: round
    dabs[4].reach = Vector2<float>(-2.2f, 2.2f); // length 3.11: long
    StampDabs<unsigned char>(dabs, *canvas.target, *canvas.height, canvas.target->bounds(),
                             Operations<unsigned char>(ops), Identity(), kNoAbort, NoProgress());
    // Two pairs (the fifth operation is never used): dab 0 -> 0, dab 1 skipped, dab 2 -> pair 0
    // long (1), dab 3 -> pair 1 round (2), dab 4 -> pair 0 long (1).
    std::vector<int> calls;
    for (auto const& op : ops)
        calls.push_back(op->colorCalls);
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 1, 0, 0}));
}

TEST(StampDabsTest, OnlyStartPointsInsideTheRectangleArePrinted)
{
    struct Row
    {
        char const* name;
        float x, y;
        bool printed;
    } const rows[] = {{"on the left edge", 10.0f, 20.0f, true},
                      {"on the top edge", 20.0f, 10.0f, true},
                      {"on the right edge", 30.0f, 20.0f, false},
                      {"on the bottom edge", 20.0f, 30.0f, false},
                      {"just inside the right edge", 29.99f, 20.0f, true}};
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        Canvas<unsigned char> canvas(IntRect(0, 0, 40, 40));
        auto a = MakeOperation<unsigned char>(8, 32768, 0, 32768);
        StampDabs<unsigned char>({Dab(row.x, row.y, 4)}, *canvas.target, *canvas.height,
                                 IntRect(10, 10, 30, 30), Operations<unsigned char>({a, a}), Identity(),
                                 kNoAbort, NoProgress());
        EXPECT_EQ(canvas.Changed() > 0, row.printed);
    }
    // The mapping carries analysis coordinates onto the target before the test.
    Canvas<unsigned char> canvas(IntRect(100, 100, 140, 140));
    auto a = MakeOperation<unsigned char>(8, 32768, 0, 32768);
    CoordinateMapping<float> m;
    m.from = Vector2<float>(5, 5);
    m.to = Vector2<float>(100, 100);
    m.scale = Vector2<float>(2, 2);
    StampDabs<unsigned char>({Dab(15, 15, 3)}, *canvas.target, *canvas.height, canvas.target->bounds(),
                             Operations<unsigned char>({a, a}), m, kNoAbort, NoProgress());
    EXPECT_EQ(canvas.ChangedBox(), IntRect(117, 117, 123, 123)); // (120, 120), size 6
}

TEST(StampDabsTest, CompositingAt8And16Bits)
{
    // Half coverage and half shading over a known pixel.
    {
        Canvas<unsigned char> canvas(IntRect(0, 0, 20, 20), 80);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                testimg::Set<unsigned short>(*canvas.height, x, y, {1000, 2000});
        auto a = MakeOperation<unsigned char>(8, 16384, 20000, 16384);
        StampDabs<unsigned char>({Dab(10, 10, 4, {200, 100, 50, 255})}, *canvas.target, *canvas.height,
                                 canvas.target->bounds(), Operations<unsigned char>({a, a}), Identity(),
                                 kNoAbort, NoProgress());
        // alpha = 16384 x 255 >> 15 = 127; colour = 16384 x c >> 15; dst' = c' + dst - dst x 127 / 255
        EXPECT_EQ(testimg::Get(*canvas.target, 10, 10), (std::vector<unsigned char>{141, 91, 66, 168}));
        EXPECT_EQ(testimg::Get(*canvas.target, 2, 2), (std::vector<unsigned char>{80, 80, 80, 80}));
        // height' = 20000 + 1000 - 1000 x 16384 >> 15; coverage' = 2000 + 16384 - 2000 x 16384 >> 15
        EXPECT_EQ(testimg::Get(*canvas.height, 10, 10), (std::vector<unsigned short>{20500, 17384}));
    }
    {
        Canvas<unsigned short> canvas(IntRect(0, 0, 20, 20), 10000);
        auto a = MakeOperation<unsigned short>(8, 16384, 0, 16384);
        StampDabs<unsigned short>({Dab(10, 10, 4, {255, 128, 1, 255})}, *canvas.target, *canvas.height,
                                  canvas.target->bounds(), Operations<unsigned short>({a, a}), Identity(),
                                  kNoAbort, NoProgress());
        // The colour widens to 32768, 16448, 129; alpha = 16384 x 32768 >> 15 = 16384.
        EXPECT_EQ(testimg::Get(*canvas.target, 10, 10),
                  (std::vector<unsigned short>{16384 + 5000, 8224 + 5000, 64 + 5000, 16384 + 5000}));
    }
}

TEST(StampDabsTest, CoverageZeroLeavesEverythingUntouched)
{
    Canvas<unsigned char> canvas(IntRect(0, 0, 20, 20), 33);
    auto a = MakeOperation<unsigned char>(8, 30000, 30000, 0);
    StampDabs<unsigned char>({Dab(10, 10, 6)}, *canvas.target, *canvas.height, canvas.target->bounds(),
                             Operations<unsigned char>({a, a}), Identity(), kNoAbort, NoProgress());
    EXPECT_EQ(canvas.Changed(33), 0);
    EXPECT_EQ(testimg::Get(*canvas.height, 10, 10), (std::vector<unsigned short>{0, 0}));
}

TEST(StampDabsTest, BilinearTexelsBetweenSamples)
{
    // A texture whose coverage rises along x: the printed alpha rises with it, without reading
    // past the texture (the quad ends at W - 2).
    Canvas<unsigned char> canvas(IntRect(0, 0, 40, 40));
    auto op = std::make_shared<DabOperation<unsigned char>>();
    int const side = 6;
    Image<unsigned short>* tex = op->CreateTexture(PixelOrganization(ColorSpace::Gray, 2, true, false, true),
                                                   IntRect(0, 0, side, side));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            unsigned short const c = static_cast<unsigned short>(x * 6000);
            testimg::Set<unsigned short>(*tex, x, y, {c, 0, c});
        }
    std::shared_ptr<ColorOperation<unsigned char>> base = op;
    StampDabs<unsigned char>({Dab(20, 20, 16, {255, 255, 255, 255})}, *canvas.target, *canvas.height,
                             canvas.target->bounds(), {base, base}, Identity(), kNoAbort, NoProgress());
    int previous = -1;
    for (int x = 12; x < 28; ++x)
    {
        int const alpha = canvas.target->PixelAddress(x, 20)[3];
        EXPECT_GE(alpha, previous);
        previous = alpha;
    }
    EXPECT_EQ(canvas.target->PixelAddress(12, 20)[3], 0);
    EXPECT_GT(previous, 150);
}

TEST(StampDabsTest, ProgressAfterEveryFiftyPrintedDabsThenAbort)
{
    Canvas<unsigned char> canvas(IntRect(0, 0, 100, 100));
    auto a = MakeOperation<unsigned char>(4, 32768, 0, 32768);
    std::vector<BrushDab> dabs;
    for (int i = 0; i < 130; ++i)
        dabs.push_back(Dab(float(i % 2 == 0 ? 10 + i % 80 : 500), 50, 3)); // odd ones outside
    RecordingSink sink;
    StampDabs<unsigned char>(dabs, *canvas.target, *canvas.height, canvas.target->bounds(),
                             Operations<unsigned char>({a, a}), Identity(), kNoAbort, sink);
    // 65 printed: a report after the 50th printed dab, list entry 98, and one at the end.
    ASSERT_EQ(kItemsPerCheck, 50u);
    EXPECT_EQ(sink.values, (std::vector<double>{99.0 / 130.0, 1.0}));

    AbortAtCall abort(2);
    RecordingSink second;
    Canvas<unsigned char> other(IntRect(0, 0, 100, 100));
    EXPECT_THROW(StampDabs<unsigned char>(dabs, *other.target, *other.height, other.target->bounds(),
                                          Operations<unsigned char>({a, a}), Identity(), abort, second),
                 RenderAbortException);
    EXPECT_EQ(second.values, (std::vector<double>{99.0 / 130.0})); // asked before dab 0, then after 50
    EXPECT_GT(other.Changed(), 0);                                 // the first 50 stay printed

    RecordingSink none;
    StampDabs<unsigned char>({}, *canvas.target, *canvas.height, canvas.target->bounds(), {}, Identity(),
                             kNoAbort, none);
    EXPECT_TRUE(none.values.empty());
}

/// Overlapping dabs of every shape over several printing blocks of a canvas that does not start
/// at the origin, through textures whose coverage and height vary, so that a pixel's value
/// depends on each of its dabs and on their order.
template <class T> struct AreaScene
{
    IntRect const bounds{-37, -21, 283, 259};
    std::vector<BrushDab> dabs;
    std::vector<std::shared_ptr<DabOperation<T>>> ops;
    AreaScene()
    {
        RandomGenerator random(7);
        for (int i = 0; i < 400; ++i)
        {
            BrushDab d = Dab(static_cast<float>(random.NextDouble(-45.0, 290.0)),
                             static_cast<float>(random.NextDouble(-30.0, 265.0)),
                             static_cast<float>(random.NextDouble(2.0, 40.0)),
                             {static_cast<unsigned char>(random.NextInt(256)),
                              static_cast<unsigned char>(random.NextInt(256)),
                              static_cast<unsigned char>(random.NextInt(256)), 255});
            d.reach = Vector2<float>(static_cast<float>(random.NextDouble(-30.0, 30.0)),
                                     static_cast<float>(random.NextDouble(-30.0, 30.0)));
            dabs.push_back(d);
        }
        for (int k = 0; k < 4; ++k)
        {
            auto op = std::make_shared<DabOperation<T>>();
            int const side = 9 + 4 * k;
            Image<unsigned short>* tex = op->CreateTexture(
                PixelOrganization(ColorSpace::Gray, 2, true, false, true), IntRect(0, 0, side, side));
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    testimg::Set<unsigned short>(
                        *tex, x, y,
                        {static_cast<unsigned short>(1000 * (x + y + k)),
                         static_cast<unsigned short>(700 * (x * y % 13)),
                         static_cast<unsigned short>(std::min(24000, 900 * (x + 2 * y + 1)))});
            ops.push_back(op);
        }
    }
    Canvas<T> Print(DabPrintArea const* area) const
    {
        Canvas<T> canvas(bounds, T(3));
        StampDabs<T>(dabs, *canvas.target, *canvas.height, bounds.Expanded(40), Operations<T>(ops),
                     Identity(), kNoAbort, NoProgress(), area);
        return canvas;
    }
};

// A print area leaves the target as printing over the whole target would, over its rectangle and
// at its pixels, and every other pixel untouched: a pixel listed twice, inside the rectangle or
// on a block's edge still gets each dab once; pixels outside the target are ignored.
template <class T> void CheckPrintAreas()
{
    AreaScene<T> const scene;
    Canvas<T> const full = scene.Print(nullptr);
    ASSERT_GT(full.Changed(T(3)), scene.bounds.Width() * scene.bounds.Height() / 2);
    std::vector<Vector2<int>> const scattered = {{-37, -21}, {90, 106}, {91, 106}, {90, 107}, {282, 258},
                                                 {-36, 107}, {218, 0},  {219, 0},  {5, 5},    {250, 40}};
    std::vector<Vector2<int>> withRepeats = scattered;
    withRepeats.insert(withRepeats.end(), {{90, 106}, {5, 5}, {-38, 0}, {283, 10}, {0, 259}, {40, 50}});
    struct Row
    {
        char const* name;
        DabPrintArea area;
    } const rows[] = {
        {"the whole target", {scene.bounds, {}}},
        {"a rectangle across blocks", {IntRect(60, 50, 230, 190), {}}},
        {"a rectangle past the target", {IntRect(200, 180, 400, 400), {}}},
        {"single pixels only", {IntRect(), scattered}},
        {"neither a rectangle nor pixels", {IntRect(), {}}},
        {"a rectangle off the target", {IntRect(300, 300, 340, 330), {}}},
        {"a rectangle and pixels, repeated, inside it and outside the target",
         {IntRect(20, 30, 100, 120), withRepeats}},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        Canvas<T> const part = scene.Print(&row.area);
        IntRect const whole = row.area.whole.Intersection(scene.bounds);
        int mismatches = 0;
        for (int y = scene.bounds.y0; y < scene.bounds.y1; ++y)
            for (int x = scene.bounds.x0; x < scene.bounds.x1; ++x)
            {
                bool const printed = whole.Contains(x, y) ||
                                     std::any_of(row.area.pixels.begin(), row.area.pixels.end(),
                                                 [&](Vector2<int> const& p) { return p.x == x && p.y == y; });
                std::vector<T> const want =
                    printed ? testimg::Get(*full.target, x, y) : std::vector<T>(4, T(3));
                std::vector<unsigned short> const wantHeight =
                    printed ? testimg::Get(*full.height, x, y) : std::vector<unsigned short>(2, 0);
                if (testimg::Get(*part.target, x, y) != want ||
                    testimg::Get(*part.height, x, y) != wantHeight)
                    ++mismatches;
            }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(StampDabsTest, PrintAreasHoldTheWholePrintsPixelsAndNothingElseAt8And16Bits)
{
    CheckPrintAreas<unsigned char>();
    CheckPrintAreas<unsigned short>();
}

// Dabs stamped through the triangle path print the same pixels and heights with every vector
// unit as with none: the wide printer's per-triangle set-up (colour order, texture, fade) holds.
template <class T> void CheckPrintsAtEveryVectorUnit()
{
    AreaScene<T> const scene;
    std::unique_ptr<Canvas<T>> baseline;
    for (int level = 0; level < SimdLevelsAvailable(); ++level)
    {
        SCOPED_TRACE(SimdLevelName(static_cast<SimdLevel>(level)));
        ScopedSimdCeiling ceiling(static_cast<SimdLevel>(level));
        auto canvas = std::make_unique<Canvas<T>>(scene.Print(nullptr));
        if (!baseline)
        {
            ASSERT_GT(canvas->Changed(T(3)), scene.bounds.Width() * scene.bounds.Height() / 2);
            baseline = std::move(canvas);
            continue;
        }
        int mismatches = 0;
        for (int y = scene.bounds.y0; y < scene.bounds.y1; ++y)
            for (int x = scene.bounds.x0; x < scene.bounds.x1; ++x)
                if (testimg::Get(*canvas->target, x, y) != testimg::Get(*baseline->target, x, y) ||
                    testimg::Get(*canvas->height, x, y) != testimg::Get(*baseline->height, x, y))
                    ++mismatches;
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(StampDabsTest, PrintsAgreeAtEveryVectorUnitAt8And16Bits)
{
    CheckPrintsAtEveryVectorUnit<unsigned char>();
    CheckPrintsAtEveryVectorUnit<unsigned short>();
}

TEST(StampDabsTest, BadOperationsAndHeightImagesAreRefused)
{
    Canvas<unsigned char> canvas(IntRect(0, 0, 20, 20));
    auto a = MakeOperation<unsigned char>(8, 32768, 0, 32768);
    auto bare = std::make_shared<DabOperation<unsigned char>>();
    auto wrong = std::make_shared<DabOperation<unsigned char>>();
    wrong->CreateTexture(PixelOrganization(ColorSpace::Gray, 1, true, false, true), IntRect(0, 0, 8, 8));
    std::vector<BrushDab> const dabs = {Dab(10, 10, 4)};
    auto const bounds = canvas.target->bounds();
    EXPECT_THROW(StampDabs<unsigned char>(dabs, *canvas.target, *canvas.height, bounds,
                                          Operations<unsigned char>({a}), Identity(), kNoAbort, NoProgress()),
                 std::invalid_argument);
    EXPECT_THROW(StampDabs<unsigned char>(dabs, *canvas.target, *canvas.height, bounds,
                                          Operations<unsigned char>({a, bare}), Identity(), kNoAbort,
                                          NoProgress()),
                 std::invalid_argument);
    EXPECT_THROW(StampDabs<unsigned char>(dabs, *canvas.target, *canvas.height, bounds,
                                          Operations<unsigned char>({a, wrong}), Identity(), kNoAbort,
                                          NoProgress()),
                 std::invalid_argument);
    auto smallHeight = testimg::MakeImage<unsigned short>(
        PixelOrganization(ColorSpace::Gray, 1, true, false, true), IntRect(0, 0, 10, 20), 0);
    EXPECT_THROW(StampDabs<unsigned char>(dabs, *canvas.target, *smallHeight, bounds,
                                          Operations<unsigned char>({a, a}), Identity(), kNoAbort,
                                          NoProgress()),
                 std::invalid_argument);
    EXPECT_EQ(canvas.Changed(), 0);
    // Textures too small to have an inside print nothing and read nothing outside.
    auto tiny = MakeOperation<unsigned char>(1, 32768, 0, 32768);
    StampDabs<unsigned char>(dabs, *canvas.target, *canvas.height, bounds,
                             Operations<unsigned char>({tiny, tiny}), Identity(), kNoAbort, NoProgress());
    EXPECT_EQ(canvas.Changed(), 0);
}

} // namespace

/// Where a test texture has coverage.
enum class CoverageShape
{
    /// Lone texels and empty rows all over, the last texel among them.
    Scattered,
    /// A disc off the texture's centre (and the last texel): the span printers' bounds of where
    /// coverage lies are tight, and a span's pixels just inside them must still print.
    Disc,
};

/// Spans printed in one go, at every vector unit the processor has, leave what printing their
/// pixels one by one leaves (the span printers skip where the coverage is surely 0 and may work
/// in vector lanes; the single pixel does neither). The texture has coverage of the given shape
/// up to maxCoverage and other samples up to 65535, whose products wrap; spans of 1 to 150 pixels
/// run across it in every direction and reach its last texel.
template <class T> void CheckSpansAgainstPixels(bool alphaLast, int maxCoverage, CoverageShape shape)
{
    RandomGenerator random(11);
    int const side = 37;
    auto op = std::make_shared<DabOperation<T>>();
    Image<unsigned short>* tex = op->CreateTexture(PixelOrganization(ColorSpace::Gray, 2, true, false, true),
                                                   IntRect(0, 0, side, side));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            int const dx = x - 15, dy = y - 21;
            bool const inShape = shape == CoverageShape::Disc ? dx * dx + dy * dy <= 100
                                                              : y % 9 != 4 && random.NextInt(5) == 0;
            bool const covered = inShape || (x == side - 1 && y == side - 1);
            testimg::Set<unsigned short>(
                *tex, x, y,
                {static_cast<unsigned short>(random.NextInt(65536)),
                 static_cast<unsigned short>(random.NextInt(65536)),
                 static_cast<unsigned short>(covered ? 1 + random.NextInt(maxCoverage) : 0)});
        }
    PixelOrganization const layout(ColorSpace::RGB, 3, true, false, alphaLast);
    int const top = std::numeric_limits<T>::max();
    op->SetColor(testimg::MakePixel<T>(layout, {T(top / 3), T(top), T(17), T(top - 5)}));
    IntRect const bounds(0, 0, 160, 48);
    auto const fill = [&](Image<T>& target, Image<unsigned short>& height)
    {
        RandomGenerator noise(5);
        for (int y = 0; y < bounds.y1; ++y)
            for (int x = 0; x < bounds.x1; ++x)
            {
                for (int c = 0; c < 4; ++c)
                    target.PixelAddress(x, y)[c] = static_cast<T>(noise.NextInt(top + 1));
                for (int c = 0; c < 2; ++c)
                    height.PixelAddress(x, y)[c] = static_cast<unsigned short>(noise.NextInt(65536));
            }
    };
    int const limit = (side - 2) << 16;
    for (int level = 0; level < SimdLevelsAvailable(); ++level)
    {
        SCOPED_TRACE(SimdLevelName(static_cast<SimdLevel>(level)));
        ScopedSimdCeiling ceiling(static_cast<SimdLevel>(level));
        auto spans = testimg::MakeImage<T>(layout, bounds);
        auto pixels = testimg::MakeImage<T>(layout, bounds);
        auto spanHeights =
            testimg::MakeImage<unsigned short>(PixelOrganization(ColorSpace::Gray, 1, true), bounds);
        auto pixelHeights =
            testimg::MakeImage<unsigned short>(PixelOrganization(ColorSpace::Gray, 1, true), bounds);
        fill(*spans, *spanHeights);
        fill(*pixels, *pixelHeights);
        DabRasterizer<T> bySpan(*spans, *spanHeights);
        DabRasterizer<T> byPixel(*pixels, *pixelHeights);
        RandomGenerator walk(3);
        for (int n = 0; n < 300; ++n)
        {
            // Mostly short spans, every fourth one up to 150 pixels (printers may work in chunks).
            int const count = 1 + walk.NextInt(n % 4 == 0 ? 150 : 60);
            int x0 = walk.NextInt(bounds.x1 - count + 1), y = walk.NextInt(bounds.y1);
            // Some end at the target's last pixel, where no room is left after the span: the
            // printers must not touch memory past it.
            if (n % 10 == 5)
            {
                x0 = bounds.x1 - count;
                y = bounds.y1 - 1;
            }
            // Start and end inside [0, side - 2] in both coordinates, some spans ending at its corner.
            Vector2<int> const from(walk.NextInt(limit + 1), walk.NextInt(limit + 1));
            Vector2<int> const to = n % 10 == 0
                                        ? Vector2<int>(limit, limit)
                                        : Vector2<int>(walk.NextInt(limit + 1), walk.NextInt(limit + 1));
            Vector2<fixdec> const step(fixdec::FromRaw((to.x - from.x) / count),
                                       fixdec::FromRaw((to.y - from.y) / count));
            Vector2<fixdec> uv(fixdec::FromRaw(from.x), fixdec::FromRaw(from.y));
            bySpan.FillSpan(*op, uv, step, x0, x0 + count, y);
            for (int i = 0; i < count; ++i, uv.x.v += step.x.v, uv.y.v += step.y.v)
                byPixel.DepositPixel(*op, uv, pixels->PixelAddress(x0 + i, y),
                                     pixelHeights->PixelAddress(x0 + i, y));
        }
        EXPECT_EQ(testimg::AllSamples(*spans), testimg::AllSamples(*pixels));
        EXPECT_EQ(testimg::AllSamples(*spanHeights), testimg::AllSamples(*pixelHeights));
        auto untouched = testimg::MakeImage<T>(layout, bounds);
        auto untouchedHeights =
            testimg::MakeImage<unsigned short>(PixelOrganization(ColorSpace::Gray, 1, true), bounds);
        fill(*untouched, *untouchedHeights);
        EXPECT_NE(testimg::AllSamples(*spans), testimg::AllSamples(*untouched));
    }
}

TEST(DabRasterizerTest, SpansPrintAsTheirPixelsOneByOneAtEveryVectorUnit)
{
    // A paint texture's coverage reaches 32768; beyond it the 8-bit alpha passes 255.
    for (CoverageShape const shape : {CoverageShape::Scattered, CoverageShape::Disc})
        for (int const maxCoverage : {32768, 65535})
            for (bool const alphaLast : {true, false})
            {
                SCOPED_TRACE(testing::Message()
                             << (shape == CoverageShape::Disc ? "a disc" : "scattered") << " coverage, "
                             << (alphaLast ? "alpha last" : "alpha first") << ", up to " << maxCoverage);
                CheckSpansAgainstPixels<unsigned char>(alphaLast, maxCoverage, shape);
                CheckSpansAgainstPixels<unsigned short>(alphaLast, maxCoverage, shape);
            }
}
