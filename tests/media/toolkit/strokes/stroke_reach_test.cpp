// The reach the media cull strokes by, per tile: it must hold every pixel the rasteriser paints
// for the stroke, or a stroke would be left out of a tile it paints into and drawn in its
// neighbour, and the picture would depend on the tile layout. A list's reaches, made once per
// mapping for every tile, pass over only strokes the rasteriser's own test would draw nothing of,
// and are made alike however many callers and threads share the making.

#include "imaging/geometry/RandomGenerator.h"
#include "media/toolkit/strokes/StrokeReach.h"
#include "strokes/render/StrokeOutlineBox.h"
#include "strokes/render/StrokeRenderer.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace
{

using V = Vector2<double>;
using Renderer8 = StrokeRenderer<unsigned char, unsigned char>;

/// Remembers the pixels it is handed.
class PixelLog final : public ColorOperation<unsigned char>
{
public:
    std::set<std::pair<int, int>> pixels;

    PixelLog()
    {
        Image<unsigned short>* t =
            CreateTexture(PixelOrganization(ColorSpace::Gray, 2, true, false), IntRect(0, 0, 16, 16));
        t->Fill(static_cast<unsigned short>(0), t->bounds());
    }
    void Apply(Vector2<fixdec> const&, Vector2<int> const& xy) override { pixels.insert({xy.x, xy.y}); }
};

StrokePath Stroke(double width, std::vector<V> points)
{
    StrokePath s;
    s.width = width;
    s.points = std::move(points);
    s.color = Pixel<unsigned char>(PixelOrganization(ColorSpace::RGB, 3, true));
    return s;
}

CoordinateMapping<double> Mapping(V from, V to, double scale)
{
    CoordinateMapping<double> m;
    m.from = from;
    m.to = to;
    m.scale = V(scale, scale);
    return m;
}

std::set<std::pair<int, int>> Painted(StrokePath const& stroke, CoordinateMapping<double> const& mapping,
                                      IntRect const& clip = IntRect(-2000, -2000, 4000, 4000))
{
    StrokeRasterizer r(clip);
    PixelLog log;
    Renderer8::RasterizeStroke(r, stroke, log, true, mapping);
    return log.pixels;
}

CoordinateMapping<double> Scaled(double sx, double sy, double fromX = 0.0, double toX = 0.0)
{
    CoordinateMapping<double> m;
    m.from = V(fromX, 0.0);
    m.to = V(toX, 0.0);
    m.scale = V(sx, sy);
    return m;
}

/// Every stroke marked 0 draws nothing into the clip, nor would the renderer have built its
/// outlines; answers how many were passed over.
int ExpectPassedOverDrawNothing(std::vector<StrokePath> const& strokes, std::vector<char> const& marks,
                                CoordinateMapping<double> const& mapping, IntRect const& clip)
{
    int passedOver = 0;
    for (size_t i = 0; i < strokes.size(); ++i)
    {
        if (marks[i])
            continue;
        ++passedOver;
        EXPECT_TRUE(Painted(strokes[i], mapping, clip).empty()) << "stroke " << i;
        StrokeOutlineBox const box = StrokeOutlineBox::AtFullWidth(strokes[i], mapping);
        EXPECT_FALSE(box.IsEverything() || box.Touches(clip)) << "stroke " << i;
    }
    return passedOver;
}

TEST(StrokeReach, HoldsEveryPixelTheStrokePaintsHoweverItsOutlineBulges)
{
    // Short end tangents: each outline leaves its ends almost along the path and then a third of
    // its chord out, so it bulges far past the hull of the points grown by the width.
    StrokePath const bulging = Stroke(8, {V(20, 100), V(20.01, 101), V(139.99, 101), V(140, 100),
                                          V(140.01, 99), V(159.99, 99), V(160, 100)});
    auto const painted = Painted(bulging, CoordinateMapping<double>());
    StrokeReach const reach = StrokeReach::Of(bulging, CoordinateMapping<double>());
    // Below y = 101 + 8 + 2 only the bulge paints; a rectangle there is reached.
    IntRect const belowTheHull(0, 112, 200, 140);
    int inside = 0;
    for (auto const& p : painted)
        inside += belowTheHull.Contains(p.first, p.second);
    EXPECT_GT(inside, 0) << "the fixture's bulge must paint past the points' hull grown by the width";
    EXPECT_TRUE(reach.Reaches(belowTheHull));
    for (auto const& p : painted)
        ASSERT_TRUE(reach.Reaches(Vector2<int>(p.first, p.second))) << p.first << ", " << p.second;

    // Random strokes, many with short or reversed tangents, at an analysis, a preview and an
    // enlarged scale.
    CoordinateMapping<double> const mappings[] = {CoordinateMapping<double>(),
                                                  Mapping(V(3, 5), V(-7, 2), 1.0 / 11.1),
                                                  Mapping(V(100, 80), V(30, -20), 3.0)};
    RandomGenerator random(84);
    for (int k = 0; k < 120; ++k)
    {
        SCOPED_TRACE(k);
        int const pieces = 1 + static_cast<int>(random.NextDouble(0.0, 3.99));
        std::vector<V> points;
        V end(random.NextDouble(0, 300), random.NextDouble(0, 300));
        points.push_back(end);
        for (int i = 0; i < pieces; ++i)
        {
            V const next(end.x + random.NextDouble(-150, 150), end.y + random.NextDouble(-150, 150));
            double const tangent = random.NextDouble() < 0.5 ? 0.01 : random.NextDouble(-60, 60);
            points.push_back(
                V(end.x + tangent * random.NextDouble(-1, 1), end.y + tangent * random.NextDouble(-1, 1)));
            points.push_back(
                V(next.x + tangent * random.NextDouble(-1, 1), next.y + tangent * random.NextDouble(-1, 1)));
            points.push_back(next);
            end = next;
        }
        StrokePath const stroke = Stroke(random.NextDouble(1, 24), points);
        CoordinateMapping<double> const& mapping = mappings[k % 3];
        StrokeReach const r = StrokeReach::Of(stroke, mapping);
        for (auto const& p : Painted(stroke, mapping))
            ASSERT_TRUE(r.Reaches(Vector2<int>(p.first, p.second))) << p.first << ", " << p.second;
    }
}

TEST(StrokeReach, LeavesWhatCannotBeDrawnToTheRasteriser)
{
    IntRect const far(5000, 5000, 5010, 5010);
    // A coordinate that is not a number reaches every rectangle: the rasteriser refuses the stroke
    // alike in every tile.
    StrokePath const notANumber =
        Stroke(8, {V(10, 10), V(20, 10), V(std::nan(""), 10), V(40, 10), V(50, 10), V(60, 10), V(70, 10)});
    EXPECT_TRUE(StrokeReach::Of(notANumber, CoordinateMapping<double>()).Reaches(far));
    StrokePath const beyondTheVertexRange =
        Stroke(8, {V(10, 10), V(20, 10), V(30, 10), V(40, 10), V(50, 10), V(60, 10), V(1e12, 10)});
    EXPECT_TRUE(StrokeReach::Of(beyondTheVertexRange, CoordinateMapping<double>()).Reaches(far));
    // Fewer than four points make no piece, which draws nothing, anywhere.
    StrokePath const noPiece = Stroke(8, {V(10, 10), V(20, 10), V(30, 10)});
    EXPECT_FALSE(StrokeReach::Of(noPiece, CoordinateMapping<double>()).Reaches(IntRect(0, 0, 100, 100)));
    // A stroke merely far away reaches only what is near it.
    StrokePath const distant = Stroke(8, {V(4000, 10), V(4010, 10), V(4020, 10), V(4030, 10)});
    EXPECT_FALSE(StrokeReach::Of(distant, CoordinateMapping<double>()).Reaches(IntRect(0, 0, 100, 100)));
    EXPECT_TRUE(StrokeReach::Of(distant, CoordinateMapping<double>()).Reaches(IntRect(4000, 0, 4100, 100)));
}

TEST(StrokeListReaches, StrokesPassedOverDrawNothingIntoTheClip)
{
    IntRect const clip(100, 80, 140, 110);
    struct Case
    {
        char const* name;
        CoordinateMapping<double> mapping;
        /// How many strokes at least draw into the clip, for the test to show anything.
        int drawing;
    };
    for (Case const& c :
         {Case{"identity", Scaled(1.0, 1.0), 40}, Case{"enlarged", Scaled(2.025, 2.025, 60.0, 40.0), 40},
          Case{"reduced", Scaled(0.675, 0.675, -40.0, 30.0), 40},
          Case{"stretched across", Scaled(1.6, 0.8, 20.0, 10.0), 40},
          Case{"flipped", Scaled(-1.25, -1.25, 30.0, 150.0), 20}})
    {
        SCOPED_TRACE(c.name);
        // Strokes of every shape crowding the clip's edges, in analysis pixels: straight and
        // curled, thin and wide, pieces whose short end tangents bulge their outlines far past
        // their points.
        CoordinateMapping<double> const& m = c.mapping;
        auto const analysis = [&](double x, double y)
        { return V((x - m.to.x) / m.scale.x + m.from.x, (y - m.to.y) / m.scale.y + m.from.y); };
        RandomGenerator random(7);
        std::vector<StrokePath> strokes;
        for (int i = 0; i < 800; ++i)
        {
            double const width = random.NextDouble(0.5, 24.0);
            int const pieces = 1 + random.NextInt(3);
            double const step = random.NextDouble(0.5, 30.0);
            V p = analysis(random.NextDouble(clip.x0 - 80.0, clip.x1 + 80.0),
                           random.NextDouble(clip.y0 - 80.0, clip.y1 + 80.0));
            std::vector<V> points{p};
            for (int k = 0; k < 3 * pieces; ++k)
            {
                p = V(p.x + random.NextDouble(-step, step), p.y + random.NextDouble(-step, step));
                points.push_back(p);
            }
            strokes.push_back(Stroke(width, points));
        }
        StrokeReachCache cache;
        std::shared_ptr<StrokeListReaches const> const reaches = cache.Under(m, {&strokes});
        ASSERT_TRUE(reaches);
        std::vector<char> marks;
        ASSERT_EQ(reaches->MarkReaching(strokes, clip, marks), &marks);
        ASSERT_EQ(marks.size(), strokes.size());
        int drawing = 0;
        for (StrokePath const& stroke : strokes)
            drawing += !Painted(stroke, m, clip).empty();
        int const passedOver = ExpectPassedOverDrawNothing(strokes, marks, m, clip);
        // Neither side may be empty for the test to show anything.
        EXPECT_GT(passedOver, 100);
        EXPECT_GT(drawing, c.drawing);
    }
}

TEST(StrokeListReaches, TilesAtTheBoxsEdgesAreReachedUntilTheyLeaveTheRasterisersTest)
{
    // A bulging stroke and a wide straight one; tiles of every size slide across each edge of
    // their outline boxes a pixel at a time.
    std::vector<StrokePath> const strokes{Stroke(8, {V(20, 100), V(20.01, 101), V(139.99, 101), V(140, 100),
                                                     V(140.01, 99), V(159.99, 99), V(160, 100)}),
                                          Stroke(17, {V(40, 40), V(50, 45), V(60, 50), V(70, 55)})};
    StrokeReachCache cache;
    CoordinateMapping<double> const mapping = Scaled(1.5, 1.5, 5.0, -3.0);
    std::shared_ptr<StrokeListReaches const> const reaches = cache.Under(mapping, {&strokes});
    for (size_t i = 0; i < strokes.size(); ++i)
    {
        SCOPED_TRACE(i);
        StrokeOutlineBox const box = StrokeOutlineBox::AtFullWidth(strokes[i], mapping);
        ASSERT_FALSE(box.IsEverything());
        int const left = static_cast<int>(std::floor(box.x0)), right = static_cast<int>(std::ceil(box.x1));
        int const top = static_cast<int>(std::floor(box.y0)), bottom = static_cast<int>(std::ceil(box.y1));
        int const midX = (left + right) / 2, midY = (top + bottom) / 2;
        for (int side : {1, 3, 12})
            for (int d = -3; d <= 6; ++d)
            {
                SCOPED_TRACE(testing::Message() << "side " << side << ", " << d << " px out");
                // Left of, right of, above and below the box, d pixels clear of it.
                for (IntRect const clip : {IntRect(left - d - side, midY, left - d, midY + side),
                                           IntRect(right + d, midY, right + d + side, midY + side),
                                           IntRect(midX, top - d - side, midX + side, top - d),
                                           IntRect(midX, bottom + d, midX + side, bottom + d + side)})
                {
                    std::vector<char> marks;
                    ASSERT_TRUE(reaches->MarkReaching(strokes, clip, marks));
                    if (!marks[i])
                    {
                        EXPECT_TRUE(Painted(strokes[i], mapping, clip).empty());
                        EXPECT_FALSE(box.Touches(clip));
                    }
                    // A few pixels clear of the box, the stroke is passed over.
                    if (d >= 3)
                    {
                        EXPECT_FALSE(marks[i]);
                    }
                }
            }
    }
}

TEST(StrokeListReaches, LeavesTheRasteriserToJudgeWhatItCannotBound)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    double const inf = std::numeric_limits<double>::infinity();
    IntRect const clip(0, 0, 20, 20);
    // All far from the clip but for their doubtful parts.
    std::vector<StrokePath> const strokes{
        Stroke(2.0, {V(500, 500), V(501, 500), V(502, 500), V(503, 500)}),
        Stroke(2.0, {V(500, 500), V(nan, 500), V(502, 500), V(503, 500)}),
        Stroke(2.0, {V(500, 500), V(501, 500), V(502, inf), V(503, 500)}),
        Stroke(nan, {V(500, 500), V(501, 500), V(502, 500), V(503, 500)}),
        Stroke(2.0, {V(3.0e9, 500), V(3.0e9, 501), V(3.0e9, 502), V(3.0e9, 503)}),
        Stroke(2.0, {}),
        Stroke(2.0, {V(10, 10), V(11, 10), V(12, 10)}),
    };
    struct Case
    {
        char const* name;
        CoordinateMapping<double> mapping;
        std::vector<char> expected;
    };
    // A stroke of no piece draws nothing anywhere; a mapping that is not a number leaves every
    // stroke that has a piece to the rasteriser.
    for (Case const& c : {Case{"identity", Scaled(1.0, 1.0), {0, 1, 1, 1, 1, 0, 0}},
                          Case{"flipped", Scaled(-1.0, 1.0), {0, 1, 1, 1, 1, 0, 0}},
                          Case{"flattened", Scaled(0.0, 1.0), {0, 1, 1, 1, 0, 0, 0}},
                          Case{"not a number", Scaled(1.0, nan), {1, 1, 1, 1, 1, 0, 0}}})
    {
        SCOPED_TRACE(c.name);
        StrokeReachCache cache;
        std::vector<char> marks;
        ASSERT_TRUE(cache.Under(c.mapping, {&strokes})->MarkReaching(strokes, clip, marks));
        EXPECT_EQ(marks, c.expected);
        ExpectPassedOverDrawNothing(strokes, marks, c.mapping, clip);
    }
}

TEST(StrokeListReaches, AListTheyWereNotMadeForIsNotMarked)
{
    std::vector<StrokePath> strokes(3, Stroke(2.0, {V(500, 500), V(501, 500), V(502, 500), V(503, 500)}));
    std::vector<StrokePath> const other = strokes;
    StrokeReachCache cache;
    std::shared_ptr<StrokeListReaches const> const reaches = cache.Under(Scaled(1.0, 1.0), {&strokes});
    std::vector<char> marks(2, 7);
    EXPECT_EQ(reaches->MarkReaching(other, IntRect(0, 0, 20, 20), marks), nullptr);
    EXPECT_EQ(reaches->Of(other), nullptr);
    // Nor the list itself once it has grown.
    strokes.push_back(strokes[0]);
    EXPECT_EQ(reaches->MarkReaching(strokes, IntRect(0, 0, 20, 20), marks), nullptr);
    EXPECT_EQ(marks, std::vector<char>(2, 7));

    // Marks of another length are refused by the renderer rather than read past their end.
    Image<unsigned char> layer(PixelOrganization(ColorSpace::Gray, 1, true), IntRect(0, 0, 20, 20));
    std::vector<std::shared_ptr<ColorOperation<unsigned char>>> operations{std::make_shared<PixelLog>()};
    EXPECT_THROW(Renderer8::RasterizeStrokes(strokes, layer, operations, Scaled(1.0, 1.0), NeverAborted(),
                                             nullptr, &marks),
                 std::invalid_argument);
}

TEST(StrokeReachCache, KeepsAFewMappingsAndMakesEachOnceWhoeverAsks)
{
    // More strokes than one taker makes at a time, so that callers share the making.
    RandomGenerator random(3);
    std::vector<StrokePath> first, second;
    for (int i = 0; i < 2500; ++i)
    {
        V const p(random.NextDouble(-50, 900), random.NextDouble(-50, 700));
        (i % 3 ? first : second)
            .push_back(Stroke(random.NextDouble(1, 20), {p, V(p.x + 9, p.y + 2), V(p.x + 14, p.y - 7),
                                                         V(p.x + 30, p.y + random.NextDouble(-20, 20))}));
    }
    first.push_back(Stroke(4, {}));
    StrokeListReaches::Lists const lists{&first, &second};
    StrokeReachCache cache;
    CoordinateMapping<double> const mappings[] = {Scaled(1.0, 1.0), Scaled(0.25, 0.25, 10.0, 3.0),
                                                  Scaled(2.0, 2.0), Scaled(3.0, 3.0), Scaled(0.5, 0.5)};

    // Eight callers asking at once all get the one set, made as stroke by stroke.
    std::vector<std::shared_ptr<StrokeListReaches const>> got(8);
    {
        std::vector<std::thread> callers;
        for (size_t t = 0; t < got.size(); ++t)
            callers.emplace_back([&, t] { got[t] = cache.Under(mappings[1], lists); });
        for (std::thread& t : callers)
            t.join();
    }
    for (auto const& g : got)
        EXPECT_EQ(g, got[0]);
    for (std::vector<StrokePath> const* list : lists)
    {
        std::vector<StrokeReach> const* made = got[0]->Of(*list);
        ASSERT_TRUE(made);
        ASSERT_EQ(made->size(), list->size());
        for (size_t k = 0; k < list->size(); ++k)
        {
            StrokeReach const expected = StrokeReach::Of((*list)[k], mappings[1]);
            StrokeReach const& r = (*made)[k];
            ASSERT_TRUE(r.x0 == expected.x0 && r.y0 == expected.y0 && r.x1 == expected.x1 &&
                        r.y1 == expected.y1 && r.reach == expected.reach)
                << k;
        }
    }

    // Four mappings are kept side by side; a fifth lets the first made go, though its holders
    // keep it.
    for (int k : {0, 2, 3})
        cache.Under(mappings[k], lists);
    EXPECT_EQ(cache.Under(mappings[1], lists), got[0]);
    cache.Under(mappings[4], lists);
    std::shared_ptr<StrokeListReaches const> const remade = cache.Under(mappings[1], lists);
    EXPECT_NE(remade, got[0]);
    ASSERT_TRUE(got[0]->Of(first));
    EXPECT_EQ(got[0]->Of(first)->size(), first.size());

    // Other lists, or the same grown, get their own set.
    EXPECT_NE(cache.Under(mappings[1], {&first}), remade);
    second.push_back(second[0]);
    EXPECT_NE(cache.Under(mappings[1], lists), remade);

    // A copy keeps nothing; with culling off no list is marked.
    StrokeReachCache const copy = cache;
    EXPECT_NE(copy.Under(mappings[1], lists), cache.Under(mappings[1], lists));
    cache.culling = false;
    std::shared_ptr<StrokeListReaches const> const none = cache.Under(mappings[1], lists);
    ASSERT_TRUE(none);
    std::vector<char> marks;
    EXPECT_EQ(none->MarkReaching(first, IntRect(0, 0, 100, 100), marks), nullptr);
    EXPECT_EQ(none->Of(second), nullptr);
}

} // namespace
