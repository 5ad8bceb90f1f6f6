// The stylize medium's pen lines: their width and style profiles, the outline of one line, the
// coverage of thin lines, a line keeping its largest coverage while two lines add up, the same
// pixels whatever the split into targets (and the same as the one-pixel-at-a-time drawer
// behind a MaxDrawer), the pen colour, and targets with alpha first or without alpha.

#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/SampleTraits.h"
#include "imaging/geometry/RandomGenerator.h"
#include "media/comics_stylize/StylizeStrokeRenderer.h"
#include "media/family/StrokeRenderShared.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/RenderParameters.h"
#include "strokes/scale/BrushScaleContext.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace
{

using namespace ParamId;
using stylize::kPenEdge;

PixelOrganization Rgba(bool alphaLast = true)
{
    return PixelOrganization(ColorSpace::RGB, 3, true, true, alphaLast);
}

/// Analysis and image rectangle alike: lines are drawn at their analysis coordinates.
BrushScaleContext IdentityContext(IntRect const& r, int seed = 7)
{
    BrushScaleContext c;
    c.imageRect = r;
    c.analysisRect = r;
    c.randomSeed = seed;
    return c;
}

template <class T> struct PenRequest
{
    ParameterMap map;
    RenderParameters<T> request;
    explicit PenRequest(QString const& colour = QStringLiteral("RGB: 0 0 0 "))
    {
        if (!colour.isNull())
            SetParameter(map, STec, colour);
        request.parameters = &map;
        request.pixelScale = 1.0;
    }
};

StrokePath Line(std::vector<Vector2<double>> points, double width)
{
    StrokePath s;
    s.points = std::move(points);
    s.width = width;
    return s;
}

/// A few curved lines across (0, 0, 200, 100), some crossing x = 100.
std::vector<StrokePath> Lines()
{
    std::vector<StrokePath> lines;
    lines.push_back(Line({{10, 20}, {60, 5}, {120, 40}, {180, 30}, {185, 50}, {150, 80}, {120, 90}}, 6.0));
    lines.push_back(Line({{95, 10}, {97, 40}, {103, 60}, {105, 95}}, 4.0));
    lines.push_back(Line({{20, 90}, {60, 60}, {90, 70}, {101, 50}}, 2.0));
    lines.push_back(Line({{150, 10}, {160, 12}}, 5.0)); // too short: no piece
    lines.push_back(Line({{30, 50}, {50, 45}, {70, 55}, {99.5, 50}, {130, 45}, {160, 55}, {190, 50}}, 9.0));
    return lines;
}

/// Records every coverage it is handed.
struct Recorder : JzRasterize::IDrawPixel
{
    std::map<std::pair<int, int>, double> largest;
    int calls = 0;
    void DrawPixel(Vector2<int> const& xy, double c) override
    {
        ++calls;
        double& v = largest[{xy.x, xy.y}];
        v = std::max(v, c);
    }
};

template <class T> Image<T> WhiteImage(PixelOrganization const& o, IntRect const& r)
{
    Image<T> image(o, r);
    image.Fill(static_cast<T>(SampleTraits<T>::kFull), r);
    return image;
}

using Renderer8 = StylizeStrokeRenderer<unsigned char, unsigned char>;
using Renderer16 = StylizeStrokeRenderer<unsigned short, unsigned char>;

TEST(StylizePen, WidthAndStyleFactors)
{
    EXPECT_EQ(stylize::PenWidthFactor(0.0f), 0.1f);
    EXPECT_EQ(stylize::PenWidthFactor(1.0f), 0.59999996f + 0.1f);
    EXPECT_NEAR(stylize::PenWidthFactor(1.0f), 0.7f, 1e-7);
    // Tapered: from 1 to (1 - r) 0.75.
    EXPECT_EQ(stylize::PenStyleFactor(stylize::kTapered, 0.0, 0.0), 1.0);
    EXPECT_EQ(stylize::PenStyleFactor(stylize::kTapered, 0.0, 1.0), 0.75);
    EXPECT_NEAR(stylize::PenStyleFactor(stylize::kTapered, 0.999, 1.0), 0.00075, 1e-12);
    // Wavy: half a wave at r = 0, between 0.35 and 1.
    EXPECT_NEAR(stylize::PenStyleFactor(stylize::kWavy, 0.0, 0.5), 1.0, 1e-9);
    EXPECT_NEAR(stylize::PenStyleFactor(stylize::kWavy, 0.0, 0.0), 0.675, 1e-9);
    EXPECT_NEAR(stylize::PenStyleFactor(stylize::kWavy, 1.0, 0.15), 0.35, 1e-9);
    EXPECT_EQ(stylize::PenStyleFactor(stylize::kUniform, 0.7, 0.4), 1.0);
    EXPECT_EQ(stylize::PenStyleFactor(5, 0.7, 0.4), 1.0);
}

TEST(StylizePen, ATaperedLineWithoutEffectEndsAtThreeQuartersOfItsStartRadius)
{
    // Straight, so curvature leaves the limits alone: every limit is w x width.
    StrokePath const line = Line({{0, 50}, {10, 50}, {20, 50}, {30, 50}, {40, 50}, {50, 50}, {60, 50}}, 4.0);
    CoordinateMapping<double> const identity{{0, 0}, {0, 0}, {1, 1}};
    float const w = 0.5f;
    auto const outline = Renderer8::BuildPenOutline(stylize::kTapered, line, identity, 0.0, 1.0, w);
    size_t const N = 4;
    ASSERT_EQ(outline.size(), 2 * N);
    double const R = 4.0 * static_cast<double>(w);
    EXPECT_DOUBLE_EQ(outline.front().radius, R);
    // Piece 1 runs from g(1/2) R = 0.875 R to g(1) R = 0.75 R; its end is not sampled.
    EXPECT_DOUBLE_EQ(outline[N].radius, 0.875 * R);
    EXPECT_DOUBLE_EQ(outline.back().radius, 0.875 * R + (0.75 * R - 0.875 * R) * 3.0 / 4.0);
    // Equally spaced control points: B(1/4) lies a quarter along the piece.
    EXPECT_NEAR(outline[1].x, 7.5, 1e-12);
    // Uniform keeps the radius.
    auto const uniform = Renderer8::BuildPenOutline(stylize::kUniform, line, identity, 0.3, 1.0, w);
    for (PenSample const& s : uniform)
        EXPECT_DOUBLE_EQ(s.radius, R);
    // Fewer than 4 points: nothing.
    EXPECT_TRUE(
        Renderer8::BuildPenOutline(0, Line({{0, 0}, {1, 1}, {2, 2}}, 4.0), identity, 0.0, 1.0, w).empty());
}

TEST(StylizePen, ALineOfFourPointsIsStraightAndLongerLinesFollowTheirCurve)
{
    CoordinateMapping<double> const identity{{0, 0}, {0, 0}, {1, 1}};
    StrokePath const bent = Line({{0, 0}, {10, 30}, {20, 30}, {30, 0}}, 8.0);
    auto const outline = Renderer8::BuildPenOutline(stylize::kUniform, bent, identity, 0.0, 1.0, 0.5f);
    ASSERT_EQ(outline.size(), 8u);
    for (PenSample const& s : outline)
        EXPECT_NEAR(s.y, 0.0, 1e-12) << s.x;
    EXPECT_NEAR(outline[4].x, 15.0, 1e-12);

    StrokePath two = bent;
    two.points.insert(two.points.end(),
                      {Vector2<double>(40, -30), Vector2<double>(50, -30), Vector2<double>(60, 0)});
    auto const curved = Renderer8::BuildPenOutline(stylize::kUniform, two, identity, 0.0, 1.0, 0.5f);
    ASSERT_EQ(curved.size(), 16u);
    EXPECT_NEAR(curved[4].x, 15.0, 1e-12);
    EXPECT_NEAR(curved[4].y, 22.5, 1e-12); // B(1/2) of the first piece
}

TEST(StylizePen, AThinRadiusStillCoversThePenEdgeAtReducedIntensity)
{
    Recorder rec;
    IntRect const clip(0, 0, 20, 20);
    Renderer8::DrawPenDisk(rec, clip, Vector2<double>(10, 10), 0.75, kPenEdge);
    // Every pixel within 1.5 of the centre, none farther.
    for (auto const& [p, c] : rec.largest)
    {
        double const d = std::hypot(p.first - 10.0, p.second - 10.0);
        EXPECT_LT(d, 1.5);
        EXPECT_NEAR(c, std::min((1.5 - d) / 1.5, 1.0) * 0.5, 1e-12);
    }
    EXPECT_EQ(rec.largest.size(), 9u);
    EXPECT_NEAR(rec.largest.at({10, 10}), 0.5, 1e-12);

    // An outline of such samples: its quads are 1.5 wide at intensity r / 1.5.
    Recorder quad;
    std::vector<PenSample> const thin{{2, 10, 0.75}, {18, 10, 0.75}};
    Renderer8::RasterizePenOutline(quad, clip, thin, kPenEdge);
    EXPECT_NEAR(quad.largest.at({10, 11}), 0.5 / 1.5 * 0.5, 1e-12);
    EXPECT_NEAR(quad.largest.at({10, 10}), 0.5, 1e-12);
    EXPECT_EQ(quad.largest.count({10, 12}), 0u);
    // Clipped: nothing outside the clip.
    Recorder clipped;
    Renderer8::DrawPenDisk(clipped, IntRect(0, 0, 10, 10), Vector2<double>(10, 10), 3.0, kPenEdge);
    for (auto const& [p, c] : clipped.largest)
        EXPECT_TRUE(p.first < 10 && p.second < 10);
}

TEST(StylizePen, OneLineKeepsItsLargestCoverageWhileTwoLinesAddUp)
{
    IntRect const r(0, 0, 60, 30);
    PenRequest<unsigned char> pen;
    BrushScaleContext const context = IdentityContext(r);
    // A line folding back on itself: its pieces overlap along y = 15.
    StrokePath const fold = Line({{10, 15}, {25, 15}, {40, 15}, {50, 15}, {40, 15}, {25, 15}, {12, 15}}, 3.0);
    Image<unsigned char> once = WhiteImage<unsigned char>(Rgba(), r);
    Renderer8::DrawPenStrokes(pen.request, context, stylize::kUniform, once, {fold}, 0.5f, 0.0f,
                              NoProgress());
    Image<unsigned char> single = WhiteImage<unsigned char>(Rgba(), r);
    StrokePath const straight = Line({{10, 15}, {25, 15}, {40, 15}, {50, 15}}, 3.0);
    Renderer8::DrawPenStrokes(pen.request, context, stylize::kUniform, single, {straight}, 0.5f, 0.0f,
                              NoProgress());
    // Where both halves of the fold lie, the fold is as dark as one straight line.
    for (int x = 12; x <= 35; ++x)
        EXPECT_EQ(once.PixelAddress(x, 15)[0], single.PixelAddress(x, 15)[0]) << x;
    // Radius 0.4 x 3 = 1.2, below the pen edge: the middle gets about 0.8 of black over white.
    int const centre = single.PixelAddress(30, 15)[0];
    EXPECT_GE(centre, 50);
    EXPECT_LE(centre, 52);

    Image<unsigned char> twice = WhiteImage<unsigned char>(Rgba(), r);
    Renderer8::DrawPenStrokes(pen.request, context, stylize::kUniform, twice, {straight, straight}, 0.5f,
                              0.0f, NoProgress());
    EXPECT_EQ(twice.PixelAddress(30, 15)[0], centre * centre / 255);
}

template <class T> void ExpectSameBytes(Image<T> const& a, Image<T> const& b, IntRect const& r)
{
    int const n = a.organization.totalChannels;
    long long differing = 0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            for (int c = 0; c < n; ++c)
                differing += a.PixelAddress(x, y)[c] != b.PixelAddress(x, y)[c];
    EXPECT_EQ(differing, 0);
}

template <class T> void ExpectTheSplitDoesNotShow()
{
    IntRect const whole(0, 0, 200, 100);
    for (int style : {stylize::kTapered, stylize::kUniform, stylize::kWavy})
    {
        SCOPED_TRACE(style);
        PenRequest<T> pen(QStringLiteral("RGB: 200 30 10 "));
        BrushScaleContext const context = IdentityContext(whole);
        std::vector<StrokePath> const lines = Lines();
        using R = StylizeStrokeRenderer<T, unsigned char>;
        Image<T> one(Rgba(), whole);
        one.Fill(T(0), whole);
        R::DrawPenStrokes(pen.request, context, style, one, lines, 0.8f, 0.9f, NoProgress());
        Image<T> left(Rgba(), IntRect(0, 0, 100, 100));
        Image<T> right(Rgba(), IntRect(100, 0, 200, 100));
        left.Fill(T(0), left.bounds());
        right.Fill(T(0), right.bounds());
        R::DrawPenStrokes(pen.request, context, style, left, lines, 0.8f, 0.9f, NoProgress());
        R::DrawPenStrokes(pen.request, context, style, right, lines, 0.8f, 0.9f, NoProgress());
        ExpectSameBytes(one, left, left.bounds());
        ExpectSameBytes(one, right, right.bounds());

        // The drawer of one pixel at a time behind a MaxDrawer, in the map's row order, gives the
        // same bytes as the pass's one composite per line.
        Image<T> reference(Rgba(), whole);
        reference.Fill(T(0), whole);
        typename R::StylizedDrawer drawer(reference, stylize::PenColor<T>(pen.map, Rgba()));
        RandomGenerator random(context.randomSeed);
        CoordinateMapping<double> const mapping = MapAnalysisToRender(context, 1.0).strokes;
        for (StrokePath const& line : lines)
        {
            double const r = random.NextDouble(0.0, static_cast<double>(0.9f));
            JzRasterize::MaxDrawer max(drawer);
            R::RasterizePenOutline(
                max, drawer.GetBounds(),
                R::BuildPenOutline(style, line, mapping, r, 1.0, stylize::PenWidthFactor(0.8f)), kPenEdge);
        }
        ExpectSameBytes(one, reference, whole);
        long long drawn = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
                drawn += one.PixelAddress(x, y)[3] != 0;
        EXPECT_GT(drawn, 150);
    }
}

TEST(StylizePen, AListDrawnIntoTwoAdjacentTargetsGivesTheBytesOfOne)
{
    ExpectTheSplitDoesNotShow<unsigned char>();
    ExpectTheSplitDoesNotShow<unsigned short>();
}

TEST(StylizePen, AnEmptyPenColourDrawsGrey192)
{
    ParameterMap map;
    Pixel<unsigned char> const grey = stylize::PenColor<unsigned char>(map, Rgba());
    EXPECT_EQ(grey[0], 192);
    EXPECT_EQ(grey[1], 192);
    EXPECT_EQ(grey[2], 192);
    SetParameter(map, STec, QString());
    Pixel<unsigned short> const wide = stylize::PenColor<unsigned short>(map, Rgba());
    EXPECT_EQ(wide[0], static_cast<int>(192.0f / 255.0f * 32768.0f));

    // A wide, opaque line: its middle is the pen colour.
    IntRect const r(0, 0, 40, 40);
    PenRequest<unsigned char> pen{QString()};
    Image<unsigned char> target = WhiteImage<unsigned char>(Rgba(), r);
    Renderer8::DrawPenStrokes(pen.request, IdentityContext(r), stylize::kUniform, target,
                              {Line({{5, 20}, {15, 20}, {25, 20}, {35, 20}}, 20.0)}, 1.0f, 0.0f,
                              NoProgress());
    EXPECT_EQ(target.PixelAddress(20, 20)[0], 192);
    EXPECT_EQ(target.PixelAddress(20, 20)[2], 192);
    EXPECT_EQ(target.PixelAddress(20, 20)[3], 255);
}

TEST(StylizePen, AlphaFirstAndAlphaLessTargetsTakeThePenWhereTheirLayoutPutsIt)
{
    IntRect const r(0, 0, 40, 40);
    StrokePath const wide = Line({{5, 20}, {15, 20}, {25, 20}, {35, 20}}, 20.0);
    PenRequest<unsigned short> pen(QStringLiteral("RGB: 255 0 0 "));
    BrushScaleContext const context = IdentityContext(r);

    Image<unsigned short> last(Rgba(true), r);
    last.Fill(0, r);
    Renderer16::DrawPenStrokes(pen.request, context, 1, last, {wide}, 1.0f, 0.0f, NoProgress());
    Image<unsigned short> first(Rgba(false), r);
    first.Fill(0, r);
    Renderer16::DrawPenStrokes(pen.request, context, 1, first, {wide}, 1.0f, 0.0f, NoProgress());
    long long compared = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
        {
            unsigned short const* a = last.PixelAddress(x, y);
            unsigned short const* b = first.PixelAddress(x, y);
            ASSERT_EQ(b[0], a[3]) << x << "," << y; // alpha
            ASSERT_EQ(b[1], a[0]);                  // red
            ASSERT_EQ(b[2], a[1]);
            ASSERT_EQ(b[3], a[2]);
            compared += a[3] != 0;
        }
    EXPECT_GT(compared, 300);
    EXPECT_EQ(first.PixelAddress(20, 20)[0], 32768);
    EXPECT_EQ(first.PixelAddress(20, 20)[1], 32768);

    // Without alpha, the pen is composited onto the colour.
    PixelOrganization const rgb(ColorSpace::RGB, 3, false, true, true);
    Image<unsigned char> plain = WhiteImage<unsigned char>(rgb, r);
    PenRequest<unsigned char> black;
    Renderer8::DrawPenStrokes(black.request, context, 1, plain, {wide}, 1.0f, 0.0f, NoProgress());
    EXPECT_EQ(plain.PixelAddress(20, 20)[0], 0);
    EXPECT_EQ(plain.PixelAddress(2, 2)[0], 255);
    int const edge = plain.PixelAddress(20, 33)[0];
    EXPECT_GT(edge, 0);
    EXPECT_LT(edge, 255);
}

} // namespace
