/*
 * Checks how a stroke becomes a strip of triangles and how the pixels of that strip reach colour
 * operations. The single-stroke tests run RasterizeStroke into a CountingOperation, then compare
 * the pixels hit, or the strip left behind in the StrokeRasterizer, with worked-out values. The
 * width tests call ComputeStrokeWidths directly. The pass tests go through RasterizeStrokes, which
 * adds the turn-taking of operations, the abort checks and an optional clip; the last of them
 * paint real images through PaintOperation. Expected pixels come from arithmetic in the test or
 * from a second draw over a larger area.
 */
#include "imaging/core/AbortTester.h"
#include "strokes/raster/PaintOperation.h"
#include "strokes/render/StrokeRenderer.h"
#include "tests/support/AbortTesters.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <vector>

namespace
{

using V = Vector2<double>;
using Renderer8 = StrokeRenderer<unsigned char, unsigned char>;
using Renderer16 = StrokeRenderer<unsigned short, unsigned char>;

// Pixels of this organization hold four values, with the opacity at index 3. Stroke colours take
// the default true while the render targets pass false, so the two organizations differ.
PixelOrganization Rgba(bool straight = true)
{
    return PixelOrganization(ColorSpace::RGB, 3, true, straight);
}
// A texture pixel is written as three values, p[0] to p[2], by the painting tests below; the p[1]
// put there is what PaintBand finds again in the height image.
PixelOrganization TextureOrg()
{
    return PixelOrganization(ColorSpace::Gray, 2, true, false);
}

/// Counts the pixels it is handed and logs the colours it is given.
template <class T> class CountingOperation final : public ColorOperation<T>
{
public:
    // Counts per pixel instead of a plain set, so that a pixel painted twice by neighbouring
    // triangles of one strip shows up as 2.
    std::map<std::pair<int, int>, int> hits;
    // One entry per SetColor call, already in the pipeline's type T, so the widening from 8 to 16
    // bits can be read here.
    std::vector<Pixel<T>> colors;
    // Not owned. Several operations may point at one list, which then holds the sequence across
    // all of them; it must outlive their use.
    std::vector<int>* order = nullptr;
    int id = 0;

    // The size of the texture matters to these tests, not its content: strip texture coordinates
    // run up to side - 1, and Apply ignores the texture position.
    explicit CountingOperation(int side = 16)
    {
        Image<unsigned short>* t = this->CreateTexture(TextureOrg(), IntRect(0, 0, side, side));
        t->Fill(static_cast<unsigned short>(0), t->bounds());
    }
    // The base class still receives the colour, so logging does not change what the operation
    // holds.
    void SetColor(Pixel<T> const& source) override
    {
        ColorOperation<T>::SetColor(source);
        colors.push_back(source);
        if (order)
            order->push_back(id);
    }
    // Only the per-pixel entry is overridden, so the counts hold only if rows handed over as spans
    // arrive here pixel by pixel.
    void Apply(Vector2<fixdec> const&, Vector2<int> const& xy) override { ++hits[{xy.x, xy.y}]; }
};

// The colour is opaque and the same for each stroke; tests that depend on it overwrite the
// channels afterwards. Points come by value and are moved in, so callers can pass brace lists.
StrokePath Stroke(double width, std::vector<V> points)
{
    StrokePath s;
    s.width = width;
    s.points = std::move(points);
    s.color = Pixel<unsigned char>(Rgba());
    s.color[0] = 200, s.color[1] = 100, s.color[2] = 50, s.color[3] = 255;
    return s;
}

// A default-constructed mapping leaves coordinates as they are: a stroke along y = 20 is painted
// around row 20.
CoordinateMapping<double> Identity()
{
    return CoordinateMapping<double>();
}

// Draws a single stroke at full width and returns the count per pixel. The rasterizer and the
// operation are local, so nothing carries over between calls, and the return code is passed on
// only when result is not null.
template <class T = unsigned char>
std::map<std::pair<int, int>, int> Hits(StrokePath const& s, IntRect const& clip = IntRect(0, 0, 200, 200),
                                        int* result = nullptr, int textureSide = 16)
{
    StrokeRasterizer r(clip);
    CountingOperation<T> op(textureSide);
    int const rc = StrokeRenderer<T, unsigned char>::RasterizeStroke(r, s, op, true, Identity());
    if (result)
        *result = rc;
    return op.hits;
}

TEST(StrokeRasterisation, AStrokeWithoutPointsIsAnErrorCode)
{
    int rc = 0;
    EXPECT_TRUE(Hits(Stroke(8, {}), IntRect(0, 0, 200, 200), &rc).empty());
    EXPECT_EQ(rc, Renderer8::kNoPoints);
    // The number is checked besides the name, so renumbering the constant fails here.
    EXPECT_EQ(rc, -1);
}

// A piece takes four control points and shares its last one with the next, so n points make (n -
// 1) / 3 whole pieces: none for 1, 2 or 3 points. That counts as success with nothing to draw,
// unlike a stroke with no points.
TEST(StrokeRasterisation, StrokesOfFewerThanFourPointsDrawNothing)
{
    for (size_t n = 1; n <= 3; ++n)
    {
        SCOPED_TRACE(n);
        std::vector<V> pts;
        for (size_t i = 0; i < n; ++i)
            pts.push_back(V(10.0 + 10 * i, 20));
        StrokeRasterizer r(IntRect(0, 0, 200, 200));
        CountingOperation<unsigned char> op;
        EXPECT_EQ(Renderer8::RasterizeStroke(r, Stroke(8, pts), op, true, Identity()), 0);
        // Just the closing pair of the strip is there, which is 2 x steps x 0 + 2 entries; two
        // vertices make no triangle.
        EXPECT_EQ(r.stripVertices.size(), 2u);
        EXPECT_TRUE(op.hits.empty());
    }
}

// The step count is half the width, rounded, and at least 2. Each step adds one pair of vertices
// and the strip ends with one more pair, so two pieces of width 10 give 2 x 5 x 2 + 2 = 22
// entries.
TEST(StrokeRasterisation, StepsPerPieceFollowTheUnmappedWidth)
{
    struct Row
    {
        char const* name;
        double width;
        size_t pieces;
        size_t steps;
    } const rows[] = {
        {"width 3 rounds 1.5 up to 2", 3, 1, 2}, {"width 10 gives 5", 10, 1, 5},
        {"width 0 still gives 2", 0, 1, 2},      {"width 11 gives 6", 11, 1, 6},
        {"two pieces of width 10", 10, 2, 5},
    };
    for (auto const& r : rows)
    {
        SCOPED_TRACE(r.name);
        std::vector<V> pts;
        // Runs to 3 x pieces inclusive because neighbouring pieces share a point: 4 points for one
        // piece, 7 for two.
        for (size_t i = 0; i <= 3 * r.pieces; ++i)
            pts.push_back(V(10.0 + 5 * i, 50 + (i % 2)));
        StrokeRasterizer rasterizer(IntRect(0, 0, 200, 200));
        CountingOperation<unsigned char> op;
        CoordinateMapping<double> map;
        // If the mapped width counted, width 10 would become 30 and give 15 steps instead of 5.
        map.scale = V(3, 3); // the mapping does not change the step count
        Renderer8::RasterizeStroke(rasterizer, Stroke(r.width, pts), op, true, map);
        EXPECT_EQ(rasterizer.stripVertices.size(), 2 * r.steps * r.pieces + 2);
        EXPECT_EQ(rasterizer.stripTextureCoordinates.size(), rasterizer.stripVertices.size());
        // The write position must end exactly one past the last entry; anything else means that
        // the strip was sized for a different number of vertices than were written.
        EXPECT_EQ(rasterizer.stripVertexWrite,
                  rasterizer.stripVertices.data() + rasterizer.stripVertices.size());
    }
}

TEST(StrokeRasterisation, FullWidthStraightStrokeCoversItsBandOnce)
{
    // Width 8 at scale 1: 4 pixels on each side of y = 20, from x = 10 to 50.
    auto const hits = Hits(Stroke(8, {V(10, 20), V(20, 20), V(30, 20), V(50, 20)}));
    // 40 columns by 8 rows. Column 50 and row 24 stay unpainted since the right and bottom borders
    // are exclusive, and a count of 1 everywhere shows that triangles sharing an edge do not both
    // paint it.
    EXPECT_EQ(hits.size(), 40u * 8u);
    for (auto const& h : hits)
    {
        EXPECT_EQ(h.second, 1);
        EXPECT_TRUE(h.first.first >= 10 && h.first.first < 50 && h.first.second >= 16 && h.first.second < 24);
    }
}

TEST(StrokeRasterisation, AStrokeMovedByWholePixelsPaintsThePixelsMovedAlike)
{
    // Tiles are rasterised in picture coordinates and their margins reach above and left of the
    // origin, so outlines cross x = 0 and y = 0 in every picture: the pixels there must not
    // depend on which side of the origin the outline lies.
    StrokePath const across = Stroke(7.3, {V(-30.3, -0.6), V(-10.2, 1.7), V(9.6, -1.3), V(30.4, 0.8),
                                           V(31.1, 12.6), V(-0.7, 25.2), V(-0.4, -20.9)});
    // A whole number, so the fractions of the coordinates stay the same. Rounding toward zero
    // would fail here: -0.6 would go to 0, while the moved 63.4 would go to 63, which is -1 after
    // moving back.
    int const shift = 64;
    StrokePath moved = across;
    for (V& p : moved.points)
        p = V(p.x + shift, p.y + shift);
    auto const here = Hits(across, IntRect(-60, -60, 60, 60));
    // The clip moves with the stroke, so both draws are cut at the same place and differ in
    // nothing but position.
    auto const there = Hits(moved, IntRect(-60 + shift, -60 + shift, 60 + shift, 60 + shift));
    ASSERT_FALSE(here.empty());
    std::map<std::pair<int, int>, int> back;
    for (auto const& h : there)
        back[{h.first.first - shift, h.first.second - shift}] = h.second;
    EXPECT_EQ(here, back);
    // The band is painted on both sides of the origin.
    EXPECT_GT(here.count({0, 0}) + here.count({0, -1}) + here.count({-1, 0}), 0u);
    EXPECT_GT(here.count({-20, -1}) + here.count({-20, -2}), 0u);
}

// Ten points are three pieces, and at 2 steps each the strip has 2 x 2 x 3 + 2 = 14 entries. Even
// entries belong to side B and odd ones to side A, 2 pixels below and above y = 50.
TEST(StrokeRasterisation, StripAlternatesSidesAndSpreadsTheTextureAlongTheStroke)
{
    // Three pieces, width 4 (2 steps), texture 64 x 10, travelling right: side A is above.
    std::vector<V> pts;
    for (int i = 0; i <= 9; ++i)
        pts.push_back(V(10.0 + 10 * i, 50));
    StrokeRasterizer r(IntRect(0, 0, 200, 200));
    CountingOperation<unsigned char> op;
    // Takes the place of the 16 x 16 texture made by the constructor, so the coordinates below run
    // to 63 across and 9 down.
    op.CreateTexture(TextureOrg(), IntRect(0, 0, 64, 10));
    Renderer8::RasterizeStroke(r, Stroke(4, pts), op, true, Identity());
    ASSERT_EQ(r.stripVertices.size(), 14u);
    for (size_t q = 0; q < 14; ++q)
    {
        SCOPED_TRACE(q);
        bool const sideB = q % 2 == 0;
        EXPECT_EQ(r.stripVertices[q].y, sideB ? 52 : 48);
        EXPECT_EQ(r.stripTextureCoordinates[q].y, sideB ? 9 : 0);
    }
    // One column per pair, read from the side B entries. The pieces start at 0, 21 and 42, and the
    // half steps cut 10.5, 31.5 and 52.5 down to 10, 31 and 52.
    std::vector<int> columns;
    for (size_t q = 0; q < 14; q += 2)
        columns.push_back(r.stripTextureCoordinates[q].x);
    // Piece starts at trunc(i x 63 / 3), half steps between, and the last pair at W - 1.
    EXPECT_EQ(columns, (std::vector<int>{0, 10, 21, 31, 42, 52, 63}));
    // The strip ends on side A: the last point's x of 100, and y = 50 - 2.
    EXPECT_EQ(r.stripVertices.back(), Vector2<int>(100, 48));
}

// RasterizeStroke leaves the strip in the rasterizer after drawing, which is what lets the tests
// look at the outline itself and not just at pixels. The rasterizer is local, so the vertices are
// returned as a copy.
std::vector<Vector2<int>> Strip(StrokePath const& s)
{
    StrokeRasterizer r(IntRect(0, 0, 200, 200));
    CountingOperation<unsigned char> op;
    Renderer8::RasterizeStroke(r, s, op, true, Identity());
    return r.stripVertices;
}

TEST(StrokeRasterisation, OnePieceStrokesAreDrawnAlongTheirChord)
{
    StrokePath const chord = Stroke(12, {V(10, 50), V(30, 50), V(50, 50), V(70, 50)});
    // The inner points lie 50 above and 50 below the chord, so following them at all would move
    // the outline far from y = 50.
    StrokePath const bulge = Stroke(12, {V(10, 50), V(20, 0), V(60, 100), V(70, 50)});
    EXPECT_EQ(Strip(bulge), Strip(chord));
    EXPECT_EQ(Hits(bulge), Hits(chord));
    // Five and six points are still one piece, as 4 / 3 and 5 / 3 both give 1. The surplus points
    // must neither add a piece nor stop the stroke from counting as a one-piece stroke.
    StrokePath five = bulge, six = bulge;
    five.points.push_back(V(150, 150));
    six.points.push_back(V(150, 150));
    six.points.push_back(V(0, 190));
    EXPECT_EQ(Strip(five), Strip(chord));
    EXPECT_EQ(Strip(six), Strip(chord));
}

TEST(StrokeRasterisation, StrokesOfSeveralPiecesFollowTheirCurves)
{
    // Two pieces; the first bows up between x = 10 and 70.
    StrokePath const curved =
        Stroke(12, {V(10, 80), V(20, 40), V(60, 40), V(70, 80), V(80, 120), V(120, 120), V(130, 80)});
    StrokePath const straight =
        Stroke(12, {V(10, 80), V(30, 80), V(50, 80), V(70, 80), V(90, 80), V(110, 80), V(130, 80)});
    auto const c = Strip(curved);
    auto const s = Strip(straight);
    // Both strokes have 7 points and width 12, so both strips hold 2 x 6 x 2 + 2 = 26 entries and
    // equal indices stand for equal positions along the stroke.
    ASSERT_EQ(c.size(), s.size());
    // Halfway along the first piece both outlines have bowed up, leaving the end tangents
    // (steep here) for a third of their chord: well over ten pixels.
    size_t const mid = 2 * 3; // steps = 6; entries of t = 0.5 in piece 0
    // Half of width 12 is 6: side B, the even entry, lies at 80 + 6 and side A at 80 - 6.
    EXPECT_EQ(s[mid].y, 86);
    EXPECT_EQ(s[mid + 1].y, 74);
    EXPECT_LE(c[mid].y, 86 - 10);
    EXPECT_LE(c[mid + 1].y, 74 - 10);
    EXPECT_NE(Hits(curved), Hits(straight));
}

TEST(StrokeRasterisation, CoincidentFirstControlPointsPutBothSidesOnTheSameSide)
{
    // P0 = P1: the unit of a zero tangent is (1, 0) for both normals, so A0 = B0 = P0 + (w, 0).
    auto const strip =
        Strip(Stroke(8, {V(40, 40), V(40, 40), V(60, 50), V(80, 40), V(90, 30), V(100, 30), V(110, 40)}));
    ASSERT_GE(strip.size(), 2u);
    // Half of width 8 is 4, so both entries land on x = 40 + 4 and the strip starts with a pair of
    // no width.
    EXPECT_EQ(strip[0], Vector2<int>(44, 40));
    EXPECT_EQ(strip[1], Vector2<int>(44, 40));
}

TEST(StrokeWidths, KeepFullWidthGivesTheBaseEverywhere)
{
    // The first list holds the half widths of side A and the second those of side B, one per piece
    // end: two pieces have three ends. The same lists are passed to one call after another, so
    // each call has to replace the contents and not append to them.
    std::vector<double> first, second;
    StrokePath const s =
        Stroke(8, {V(0, 0), V(10, -10), V(20, -10), V(30, 0), V(40, 10), V(50, 10), V(60, 0)});
    Renderer8::ComputeStrokeWidths(first, second, s, Identity(), true, 0.5f);
    EXPECT_EQ(first, (std::vector<double>{4, 4, 4}));
    EXPECT_EQ(second, first);
    CoordinateMapping<double> map;
    map.scale = V(2, 3); // mean 2.5: m = 20
    Renderer16::ComputeStrokeWidths(first, second, s, map, true, 0.5f);
    EXPECT_EQ(first, (std::vector<double>{10, 10, 10}));
    // Each step is rounded to single precision: (float)(0.5f x (float)(1.1 x 3)).
    map.scale = V(1.1, 1.1);
    Renderer8::ComputeStrokeWidths(first, second, Stroke(3, {V(0, 0), V(1, 1), V(2, 2), V(3, 3)}), map, true,
                                   0.5f);
    // Compared exactly on purpose: the same product worked out in double precision differs in its
    // last digits and would fail.
    EXPECT_EQ(first[0], static_cast<double>(0.5f * static_cast<float>(static_cast<double>(1.1f) * 3)));
    // The number of entries is pieces + 1, so a stroke without points still yields one.
    Renderer8::ComputeStrokeWidths(first, second, Stroke(8, {}), Identity(), false, 0.5f);
    EXPECT_EQ(first.size(), 1u);
}

// Width 20 gives a base of 10 per side, and each piece may lower it at its two ends. A piece
// bending one way is limited on the side where its end normals cross; a piece whose inner points
// lie on opposite sides of the chord is limited on both.
TEST(StrokeWidths, BendsNarrowTheirInnerSideAndSShapesBoth)
{
    struct Row
    {
        char const* name;
        std::vector<V> points;
        std::vector<double> first, second;
    };
    // For the piece bowing up, the normals at (0, 0) and (30, 0) cross at (15, 15), which is 15 x
    // sqrt(2) = 21.2 away, so the limit is about 5.3. That crossing lies below the stroke, hence
    // side B; bowing down mirrors it to side A.
    double const r = 0.25 * std::sqrt(2.0) * 15; // a quarter of the distance to where the end normals cross
    // In the S rows the inner points stand 2, 6 and 10 off the chord, which is 0.2, 0.6 and 1.0 of
    // the half width, and leave 10, 8 and 0. In the last of them just one inner point reaches 10
    // and the other stays at 4, so the larger distance decides.
    Row const rows[] = {
        {"bowing up narrows side B", {V(0, 0), V(10, -10), V(20, -10), V(30, 0)}, {10, 10}, {r, r}},
        {"bowing down narrows side A", {V(0, 0), V(10, 10), V(20, 10), V(30, 0)}, {r, r}, {10, 10}},
        {"a slight S keeps the width", {V(0, 0), V(10, -2), V(20, 2), V(30, 0)}, {10, 10}, {10, 10}},
        {"an S reaching 0.6 of the half width", {V(0, 0), V(10, -6), V(20, 6), V(30, 0)}, {8, 8}, {8, 8}},
        {"an S reaching the half width thins to nothing",
         {V(0, 0), V(10, -10), V(20, 4), V(30, 0)},
         {0, 0},
         {0, 0}},
        {"parallel end normals leave the piece alone",
         {V(0, 0), V(10, 0), V(20, 0), V(30, 0)},
         {10, 10},
         {10, 10}},
    };
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::vector<double> first, second;
        Renderer8::ComputeStrokeWidths(first, second, Stroke(20, row.points), Identity(), false, 0.5f);
        ASSERT_EQ(first.size(), 2u);
        for (size_t i = 0; i < 2; ++i)
        {
            EXPECT_NEAR(first[i], row.first[i], 1e-9);
            EXPECT_NEAR(second[i], row.second[i], 1e-9);
        }
    }
    // A shared end keeps the smaller of its two pieces' limits.
    std::vector<double> first, second;
    // The first piece alone would leave 8 at both its ends and the second 0 at both, so the shared
    // middle end becomes min(8, 0) = 0, while the first end keeps its 8.
    Renderer8::ComputeStrokeWidths(
        first, second, Stroke(20, {V(0, 0), V(10, -6), V(20, 6), V(30, 0), V(40, -10), V(50, 4), V(60, 0)}),
        Identity(), false, 0.5f);
    EXPECT_EQ(first.size(), 3u);
    EXPECT_NEAR(first[0], 8, 1e-9);
    EXPECT_NEAR(first[1], 0, 1e-9);
    EXPECT_NEAR(first[2], 0, 1e-9);
}

TEST(StrokeRasterisation, ClearingKeepFullWidthThinsBentStrokesOnly)
{
    auto draw = [](StrokePath const& s, bool keep)
    {
        StrokeRasterizer r(IntRect(0, 0, 200, 200));
        CountingOperation<unsigned char> op;
        Renderer8::RasterizeStroke(r, s, op, keep, Identity());
        return op.hits;
    };
    StrokePath const straight =
        Stroke(12, {V(10, 80), V(30, 80), V(50, 80), V(70, 80), V(90, 80), V(110, 80), V(130, 80)});
    // A straight stroke has parallel end normals and no bulge, so nothing limits its width and the
    // flag must make no difference.
    EXPECT_EQ(draw(straight, false), draw(straight, true));
    // An S-shaped first piece bulging by the whole half width thins to nothing at its ends.
    StrokePath const s =
        Stroke(12, {V(10, 80), V(30, 74), V(50, 86), V(70, 80), V(90, 80), V(110, 80), V(130, 80)});
    auto const thin = draw(s, false);
    auto const full = draw(s, true);
    // The second piece is straight but shares the end whose width is 0, so it tapers as well and
    // the loss is not confined to the first piece.
    EXPECT_LT(thin.size(), full.size() / 2);
    // Narrowing may only take pixels away: one painted by the thin outline alone would mean that
    // it reaches beyond the full one.
    for (auto const& h : thin)
        EXPECT_TRUE(full.count(h.first)) << h.first.first << ", " << h.first.second;
}

TEST(StrokeRasterisation, UnrepresentableStrokesAreRefusedBeforeDrawing)
{
    double const nan = std::nan("");
    // The stroke with a bad inner point has seven points for a reason: a one-piece stroke is drawn
    // along its chord and ignores its inner points, so with four points it would be drawn and not
    // refused. The 1e12 in the first row is an end point, which counts for one piece too.
    struct Row
    {
        char const* name;
        StrokePath stroke;
    } const rows[] = {
        {"a point far beyond the integer range", Stroke(8, {V(10, 10), V(20, 10), V(30, 10), V(1e12, 10)})},
        {"a point that is not a number",
         Stroke(8, {V(10, 10), V(20, 10), V(nan, 10), V(40, 10), V(50, 10), V(60, 10), V(70, 10)})},
        {"a width that is not a number", Stroke(nan, {V(10, 10), V(20, 10), V(30, 10), V(40, 10)})},
        {"a width needing billions of strip entries",
         Stroke(1e15, {V(10, 10), V(20, 10), V(30, 10), V(40, 10)})},
        {"an infinite width", Stroke(INFINITY, {V(10, 10), V(20, 10), V(30, 10), V(40, 10)})},
    };
    for (auto const& r : rows)
    {
        SCOPED_TRACE(r.name);
        int rc = 0;
        EXPECT_TRUE(Hits(r.stroke, IntRect(0, 0, 200, 200), &rc).empty());
        EXPECT_EQ(rc, Renderer8::kRefused);
    }
    // A stroke merely far outside the tile is fine: drawn, nothing inside the clip.
    int rc = 1;
    EXPECT_TRUE(Hits(Stroke(8, {V(40000, 10), V(40010, 10), V(40020, 10), V(40030, 10)}),
                     IntRect(0, 0, 200, 200), &rc)
                    .empty());
    // rc started at 1, so the call itself reported success; painting nothing inside the clip is
    // not a refusal.
    EXPECT_EQ(rc, 0);
    // With a clip around it the same stroke paints its 30 columns by 8 rows, although x = 40000 is
    // more than a 16.16 number can hold.
    EXPECT_EQ(Hits(Stroke(8, {V(40000, 10), V(40010, 10), V(40020, 10), V(40030, 10)}),
                   IntRect(39990, 0, 40100, 100))
                  .size(),
              30u * 8u);
}

TEST(StrokeRasterisation, ATileDrawsExactlyItsPartOfTheWholeStroke)
{
    // Tiles skip what cannot reach them: a stroke drawn into any tile must paint there what it
    // paints into one clip holding everything, and be kept or refused alike in every tile.
    double const nan = std::nan("");
    // Maps point p to (7, 3) + p / 11.1, so the 40 wide stroke comes out about 3.6 pixels wide.
    // Steps follow the unmapped width, 20 per piece, which is what makes its triangles so small.
    CoordinateMapping<double> preview;
    preview.from = V(0, 0);
    preview.to = V(7, 3);
    preview.scale = V(1.0 / 11.1, 1.0 / 11.1);
    struct Row
    {
        char const* name;
        StrokePath stroke;
        CoordinateMapping<double> mapping;
    } const rows[] = {
        {"a curve of three pieces crossing tiles",
         Stroke(9, {V(12, 20), V(40, 5), V(70, 60), V(90, 70), V(110, 80), V(130, 40), V(150, 30), V(160, 25),
                    V(150, 120), V(120, 130)}),
         Identity()},
        {"sharp corners, where a piece's triangles reach the next piece's outline",
         Stroke(14, {V(20, 20), V(40, 20), V(60, 20), V(80, 20), V(80, 40), V(80, 60), V(80, 80), V(60, 80),
                     V(40, 80), V(20, 80)}),
         Identity()},
        {"short end tangents: the outline bulges far beyond the points' hull",
         Stroke(8, {V(20, 100), V(20.01, 101), V(139.99, 101), V(140, 100), V(140.01, 99), V(159.99, 99),
                    V(160, 100)}),
         Identity()},
        {"a wide stroke at preview scale, its triangles far below a pixel",
         Stroke(40, {V(50, 60), V(300, 200), V(600, 100), V(900, 400), V(1000, 700), V(700, 1100),
                     V(400, 900), V(200, 1000), V(100, 1500), V(300, 1700)}),
         preview},
        {"a one-piece stroke ignores an inner point that is not a number",
         Stroke(10, {V(30, 30), V(nan, 40), V(60, 50), V(90, 60)}), Identity()},
        {"refused for a point beyond the vertex range, far from the tiles it would cross",
         Stroke(10, {V(10, 50), V(60, 50), V(110, 50), V(160, 50), V(200, 50), V(1e12, 50), V(1e12, 60)}),
         Identity()},
        {"refused for a point that is not a number, outside the tiles",
         Stroke(10, {V(10, 50), V(60, 50), V(110, 50), V(160, 50), V(300, 50), V(nan, 300), V(400, 300)}),
         Identity()},
    };
    auto draw = [](Row const& row, IntRect const& clip, int& rc)
    {
        StrokeRasterizer r(clip);
        CountingOperation<unsigned char> op;
        rc = Renderer8::RasterizeStroke(r, row.stroke, op, true, row.mapping);
        return op.hits;
    };
    // Large enough to hold all that the rows paint, so this draw can serve as the reference for
    // each tile.
    IntRect const everything(-200, -200, 400, 400);
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.name);
        int wholeRc = 0;
        auto const whole = draw(row, everything, wholeRc);
        bool const refused = wholeRc == Renderer8::kRefused;
        // A row must either be refused or paint something; one that painted nothing without being
        // refused would make the tile comparisons below empty.
        EXPECT_EQ(whole.empty(), refused);
        std::vector<IntRect> clips;
        // Three grids starting at -20, so that tile borders cut the strokes at different places
        // and fall on both sides of zero.
        for (int side : {5, 16, 37})
            for (int y = -20; y < 200; y += side)
                for (int x = -20; x < 200; x += side)
                    clips.push_back(IntRect(x, y, x + side, y + side));
        // Thin tiles hugging the painted pixels on each side, just outside and just inside.
        if (!whole.empty())
        {
            // Bounding box of the painted pixels, with x1 and y1 one past the last pixel to match
            // the exclusive right and bottom of IntRect.
            int x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
            for (auto const& h : whole)
            {
                x0 = std::min(x0, h.first.first), x1 = std::max(x1, h.first.first + 1);
                y0 = std::min(y0, h.first.second), y1 = std::max(y1, h.first.second + 1);
            }
            // With in = 0 a tile ends right at the box and must stay empty; with in = 1 it
            // overlaps by one row or column. For x0 = 20 the left tiles span 17 to 19 and 18 to
            // 20, so skipping a stroke one pixel too eagerly loses column 20 in the second.
            for (int in : {0, 1})
            {
                clips.push_back(IntRect(x0 - 3 + in, y0, x0 + in, y1));
                clips.push_back(IntRect(x1 - in, y0, x1 + 3 - in, y1));
                clips.push_back(IntRect(x0, y0 - 3 + in, x1, y0 + in));
                clips.push_back(IntRect(x0, y1 - in, x1, y1 + 3 - in));
            }
        }
        for (IntRect const& clip : clips)
        {
            SCOPED_TRACE(testing::Message()
                         << clip.x0 << ", " << clip.y0 << " .. " << clip.x1 << ", " << clip.y1);
            std::map<std::pair<int, int>, int> expected;
            for (auto const& h : whole)
                if (h.first.first >= clip.x0 && h.first.first < clip.x1 && h.first.second >= clip.y0 &&
                    h.first.second < clip.y1)
                    expected.insert(h);
            int rc = 0;
            ASSERT_EQ(draw(row, clip, rc), expected);
            // This matters most for the refused rows: a tile far from the bad point may skip the
            // piece that holds it, yet has to return the same code as the whole drawing.
            ASSERT_EQ(rc, wholeRc);
        }
    }
}

// ---- The stroke pass -----------------------------------------------------------------------

std::vector<StrokePath> FiveStrokes()
{
    // Stroke i runs along y = 10 + 10 x i at width 4, so it paints 30 columns by 4 rows, 120
    // pixels. The bands do not overlap and all fit a 64 x 64 target, which lets the tests tell
    // from a pixel count how many strokes were drawn.
    std::vector<StrokePath> strokes;
    for (int i = 0; i < 5; ++i)
        strokes.push_back(Stroke(
            4, {V(10, 10.0 + 10 * i), V(20, 10.0 + 10 * i), V(30, 10.0 + 10 * i), V(40, 10.0 + 10 * i)}));
    return strokes;
}

TEST(StrokeRenderer, StrokesTakeTheOperationsInTurn)
{
    Image<unsigned char> target(Rgba(false), IntRect(0, 0, 64, 64));
    std::vector<int> order;
    std::vector<std::shared_ptr<ColorOperation<unsigned char>>> ops;
    // Points at the same objects as ops but keeps their derived type, so the hits can be read
    // after the pass.
    std::vector<std::shared_ptr<CountingOperation<unsigned char>>> counting;
    for (int i = 0; i < 3; ++i)
    {
        counting.push_back(std::make_shared<CountingOperation<unsigned char>>());
        counting.back()->id = i;
        counting.back()->order = &order;
        ops.push_back(counting.back());
    }
    testabort::CountingTester abort;
    Renderer8::RasterizeStrokes(FiveStrokes(), target, ops, Identity(), abort);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 0, 1}));
    // One check per stroke, not per piece or per row.
    EXPECT_EQ(abort.calls, 5);
    // Stroke i paints its own band of 4 rows through its operation.
    EXPECT_EQ(counting[0]->hits.size(), 2u * 30u * 4u);
    // Of five strokes, operation 0 gets the strokes 0 and 3, while operation 2 gets just stroke 2.
    EXPECT_EQ(counting[2]->hits.size(), 30u * 4u);
}

TEST(StrokeRenderer, SixteenBitPipelinesWidenTheEightBitColour)
{
    Image<unsigned short> target(Rgba(false), IntRect(0, 0, 64, 64));
    auto op = std::make_shared<CountingOperation<unsigned short>>();
    StrokePath s = Stroke(4, {V(10, 10), V(20, 10), V(30, 10), V(40, 10)});
    s.color[0] = 255, s.color[1] = 128, s.color[2] = 1, s.color[3] = 255;
    Renderer16::RasterizeStrokes({s}, target, {op}, Identity(), NeverAborted());
    ASSERT_EQ(op->colors.size(), 1u);
    EXPECT_EQ(op->colors[0].organization, s.color.organization);
    // Full value in the 16-bit pipeline is 32768, not 65535. The conversion is (c x 32768 + 128) /
    // 255 in whole numbers: 128 gives 16448 and 1 gives 129, as 128.5 rounds up.
    EXPECT_EQ(op->colors[0][0], 32768);
    EXPECT_EQ(op->colors[0][1], 16448);
    EXPECT_EQ(op->colors[0][2], 129);
    EXPECT_EQ(op->colors[0][3], 32768);
}

TEST(StrokeRenderer, AbortStopsThePassAndKeepsWhatWasDrawn)
{
    Image<unsigned char> target(Rgba(false), IntRect(0, 0, 64, 64));
    auto op = std::make_shared<CountingOperation<unsigned char>>();
    testabort::AbortAtCall abort(3); // the third check aborts: two strokes are drawn
    EXPECT_THROW(Renderer8::RasterizeStrokes(FiveStrokes(), target, {op}, Identity(), abort),
                 RenderAbortException);
    // The check comes before its stroke is drawn, so the third one leaves two strokes of 30 x 4
    // pixels in place; nothing is undone when the exception leaves the pass.
    EXPECT_EQ(op->hits.size(), 2u * 30u * 4u);

    // With no strokes the tester is not asked at all, so even one that would abort at once has no
    // effect. An empty list of operations is accepted too, since no stroke needs one.
    testabort::AlwaysAborted untouched;
    EXPECT_NO_THROW(Renderer8::RasterizeStrokes({}, target, {op}, Identity(), untouched));
    EXPECT_NO_THROW(Renderer8::RasterizeStrokes({}, target, {}, Identity(), untouched));
    EXPECT_EQ(untouched.calls, 0);
}

TEST(StrokeRenderer, MissingOperationsAreAnErrorNotACrash)
{
    Image<unsigned char> target(Rgba(false), IntRect(0, 0, 64, 64));
    // There are strokes to draw here, so one operation has to be picked: an empty list has none to
    // give and a null entry cannot be used. Both end in the same exception type.
    EXPECT_THROW(Renderer8::RasterizeStrokes(FiveStrokes(), target, {}, Identity(), NeverAborted()),
                 std::invalid_argument);
    EXPECT_THROW(Renderer8::RasterizeStrokes(FiveStrokes(), target, {nullptr}, Identity(), NeverAborted()),
                 std::invalid_argument);
}

TEST(StrokeRenderer, StrokesOutsideTheTargetAndEmptyStrokesDrawNothing)
{
    Image<unsigned char> target(Rgba(false), IntRect(0, 0, 64, 64));
    auto op = std::make_shared<CountingOperation<unsigned char>>();
    // Three ways to draw nothing: beyond the 64 pixel wide target, without points, and with too
    // few points for a piece. The second makes RasterizeStroke return an error code, which must
    // not end the pass or turn into an exception.
    std::vector<StrokePath> const strokes = {Stroke(6, {V(100, 10), V(110, 10), V(120, 10), V(130, 10)}),
                                             Stroke(6, {}), Stroke(6, {V(10, 10), V(20, 20)})};
    EXPECT_NO_THROW(Renderer8::RasterizeStrokes(strokes, target, {op}, Identity(), NeverAborted()));
    EXPECT_TRUE(op->hits.empty());
}

/// The whole path with the paint operation: an opaque colour through a fully covering
/// texture replaces exactly the stroke's band and nothing else, in both pipelines.
template <class T> void PaintBand()
{
    // The tile starts away from zero, so using target-relative positions where picture coordinates
    // are needed would miss the band.
    IntRect const tile(100, 200, 164, 264);
    Image<T> target(Rgba(false), tile);
    Image<unsigned short> height(PixelOrganization(ColorSpace::Gray, 1, true, false), tile);
    target.Fill(T(0), tile);
    height.Fill(static_cast<unsigned short>(0), tile);
    // The operation paints into these two images, so they have to stay alive as long as it is in
    // use.
    auto op = std::make_shared<PaintOperation<T>>(target, height);
    Image<unsigned short>* tex = op->CreateTexture(TextureOrg(), IntRect(0, 0, 9, 9));
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x)
        {
            unsigned short* p = tex->PixelAddress(x, y);
            p[0] = 32768, p[1] = 5000, p[2] = 32768;
        }
    // Analysis coordinates mapped by 2 into the tile: a stroke of width 4 becomes 8 pixels wide.
    CoordinateMapping<double> map;
    map.from = V(0, 0);
    map.to = V(100, 200);
    map.scale = V(2, 2);
    StrokePath const s = Stroke(4, {V(5, 16), V(10, 16), V(15, 16), V(25, 16)});
    StrokeRenderer<T, unsigned char>::RasterizeStrokes({s}, target, {op}, map, NeverAborted());
    T const full = sizeof(T) == 1 ? 255 : 32768;
    // The same widening as for stroke colours. Since the paint covers fully, the colour must
    // arrive unchanged: 200 in 8 bits.
    T const r = sizeof(T) == 1 ? 200 : static_cast<T>((200 * 32768 + 128) / 255);
    int painted = 0;
    for (int y = tile.y0; y < tile.y1; ++y)
        for (int x = tile.x0; x < tile.x1; ++x)
        {
            // x runs from 100 + 2 x 5 to 100 + 2 x 25. The centre line is at y = 200 + 2 x 16 =
            // 232, with 4 pixels on each side of it.
            bool const inBand = x >= 110 && x < 150 && y >= 228 && y < 236;
            T const* p = target.PixelAddress(x, y);
            ASSERT_EQ(p[3], inBand ? full : 0) << x << ", " << y;
            if (inBand)
            {
                ASSERT_EQ(p[0], r);
                ASSERT_EQ(height.PixelAddress(x, y)[0], 5000);
                ++painted;
            }
        }
    EXPECT_EQ(painted, 40 * 8);
}

TEST(StrokeRenderer, PaintsTheBandThroughThePaintOperation)
{
    PaintBand<unsigned char>();
    PaintBand<unsigned short>();
}

/// Curved, crossing strokes of partial coverage through the paint operation, drawn over the
/// whole target and within clips: inside a clip every pixel and height comes out as the whole
/// drawing leaves it (the strokes' order over each pixel kept), outside it nothing changes.
template <class T> void ClippedStrokes()
{
    IntRect const tile(-20, 10, 100, 110);
    std::vector<StrokePath> strokes;
    for (int i = 0; i < 9; ++i)
    {
        // The strokes start 11 rows apart but swing 20 and more up and down, so they cross. Their
        // opacity stays below 255, which makes the result over a crossing depend on the order of
        // drawing.
        double const y = 15.0 + 11.0 * i;
        StrokePath s =
            Stroke(6.0 + i % 4 * 3, {V(-30 + 7 * i, y), V(10, y + 25), V(50, y - 20), V(110, y + 5 * i),
                                     V(120, y - 10), V(60, y + 40), V(-10 + 9 * i, y + 15)});
        s.color[0] = static_cast<unsigned char>(30 * i),
        s.color[2] = static_cast<unsigned char>(250 - 25 * i);
        s.color[3] = static_cast<unsigned char>(120 + 15 * i);
        strokes.push_back(s);
    }
    // Starts from fresh images each time, so two draws differ in nothing but the clip; null means
    // the whole target.
    auto draw = [&](IntRect const* clip)
    {
        auto target = std::make_unique<Image<T>>(Rgba(false), tile);
        auto height = std::make_unique<Image<unsigned short>>(
            PixelOrganization(ColorSpace::Gray, 1, true, false), tile);
        // Backgrounds other than zero, so that a pixel wrongly cleared outside the clip is noticed
        // as well as one wrongly painted.
        target->Fill(T(7), tile);
        height->Fill(static_cast<unsigned short>(11), tile);
        std::vector<std::shared_ptr<ColorOperation<T>>> ops;
        for (int k = 0; k < 3; ++k)
        {
            auto op = std::make_shared<PaintOperation<T>>(*target, *height);
            Image<unsigned short>* tex = op->CreateTexture(TextureOrg(), IntRect(0, 0, 13 + k, 9));
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 13 + k; ++x)
                {
                    unsigned short* p = tex->PixelAddress(x, y);
                    p[0] = static_cast<unsigned short>(2000 * x + 700 * y);
                    p[1] = static_cast<unsigned short>(900 * (x * y % 11));
                    // Grows from 0 in one corner and is capped at 32768 once x + y + k reaches 22,
                    // so opacity changes within a stroke. The k here and in the texture width
                    // makes the three operations differ, so a stroke given to the wrong one shows.
                    p[2] = static_cast<unsigned short>(std::min(32768, 1500 * (x + y + k)));
                }
            ops.push_back(op);
        }
        StrokeRenderer<T, unsigned char>::RasterizeStrokes(strokes, *target, ops, Identity(), NeverAborted(),
                                                           clip);
        // The images live on the heap, so handing over the pointers does not move them while the
        // operations that paint into them still exist.
        return std::make_pair(std::move(target), std::move(height));
    };
    auto const whole = draw(nullptr);
    struct Row
    {
        char const* name;
        IntRect clip;
    } const rows[] = {
        {"inside", IntRect(13, 27, 61, 74)},
        {"across the target's corner", IntRect(-40, 80, 17, 140)},
        {"one pixel", IntRect(40, 50, 41, 51)},
        {"empty", IntRect(30, 30, 30, 60)},
    };
    int drawnInside = 0;
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto const part = draw(&row.clip);
        // Differences are summed and checked once per clip; a check per value would run about
        // 72000 times for each.
        int mismatches = 0;
        for (int y = tile.y0; y < tile.y1; ++y)
            for (int x = tile.x0; x < tile.x1; ++x)
            {
                bool const inside = row.clip.Contains(x, y);
                T const* w = whole.first->PixelAddress(x, y);
                T const* p = part.first->PixelAddress(x, y);
                unsigned short const* h = part.second->PixelAddress(x, y);
                unsigned short const* wh = whole.second->PixelAddress(x, y);
                for (int c = 0; c < 4; ++c)
                    mismatches += p[c] != (inside ? w[c] : T(7));
                // Height pixels hold two values, and both must match, not just the height at index
                // 0.
                for (int c = 0; c < 2; ++c)
                    mismatches += h[c] != (inside ? wh[c] : 11);
                // Counts pixels inside a clip whose opacity the whole drawing changed. Without
                // enough of them the comparison could pass on bare background.
                drawnInside += inside && w[3] != T(7);
            }
        EXPECT_EQ(mismatches, 0);
    }
    EXPECT_GT(drawnInside, 1000) << "the clips hold drawn pixels";
}

TEST(StrokeRenderer, AClipDrawsItsPixelsAsTheWholeTargetDoesAndNothingElse)
{
    ClippedStrokes<unsigned char>();
    ClippedStrokes<unsigned short>();
}

TEST(SortStrokesByPointCount, PutsLongerStrokesFirst)
{
    std::vector<StrokePath> strokes;
    // Each width equals the stroke's number of points, so a width parted from its points would
    // show. Strokes with equal counts look the same here, so their order among themselves is not
    // tested.
    for (size_t n : {4u, 10u, 1u, 7u, 7u, 0u, 13u, 4u})
        strokes.push_back(Stroke(n, std::vector<V>(n, V(1, 1))));
    SortStrokesByPointCount<unsigned char>(strokes);
    std::vector<size_t> counts, widths;
    for (auto const& s : strokes)
    {
        counts.push_back(s.points.size());
        widths.push_back(static_cast<size_t>(s.width));
    }
    EXPECT_EQ(counts, (std::vector<size_t>{13, 10, 7, 7, 4, 4, 1, 0}));
    EXPECT_EQ(widths, counts); // records move whole
    SortStrokesByPointCount<unsigned short>(strokes);
    // The comparison is strict, so neighbours with equal counts pass. The input is already sorted
    // at this point, and sorting it again for the other pixel type must keep it so.
    EXPECT_TRUE(std::is_sorted(strokes.begin(), strokes.end(),
                               [](StrokePath const& a, StrokePath const& b)
                               { return a.points.size() > b.points.size(); }));
}

} // namespace
