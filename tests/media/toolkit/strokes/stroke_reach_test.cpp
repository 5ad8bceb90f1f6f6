// The reach the media cull strokes by, per tile: it must hold every pixel the rasteriser paints
// for the stroke, or a stroke would be left out of a tile it paints into and drawn in its
// neighbour, and the picture would depend on the tile layout.

#include "imaging/geometry/RandomGenerator.h"
#include "media/toolkit/strokes/StrokeReach.h"
#include "strokes/render/StrokeRenderer.h"

#include <cmath>
#include <gtest/gtest.h>
#include <set>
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

std::set<std::pair<int, int>> Painted(StrokePath const& stroke, CoordinateMapping<double> const& mapping)
{
    StrokeRasterizer r(IntRect(-2000, -2000, 4000, 4000));
    PixelLog log;
    Renderer8::RasterizeStroke(r, stroke, log, true, mapping);
    return log.pixels;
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

} // namespace
