// The colour pencil's tile pass: its operation sets, the drawing of hatch strokes as textured
// rectangles (culled by their anchor, widened to 16 bits), its opacities, and masked areas that
// redraw the whole image's edge strokes with their own hatching.

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "media/family/MediumPipelineData.h"
#include "media/pencils/ColorPencilStrokeRenderer.h"
#include "media/pencils/PencilOperation.h"
#include "render/masks/MaskLayers.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/RenderParameters.h"
#include "strokes/scale/BrushScaleContext.h"
#include "strokes/textures/BrushTextures.h"
#include "tests/support/OperationImages.h"

#include <gtest/gtest.h>
#include <set>
#include <utility>
#include <vector>

namespace
{

using Renderer8 = ColorPencilStrokeRenderer<unsigned char, unsigned char>;
using Renderer16 = ColorPencilStrokeRenderer<unsigned short, unsigned char>;

// Four interleaved samples a pixel, colour at 0 to 2 and alpha at 3. Painted and the tests read
// index 3 to tell whether a pixel was drawn on.
PixelOrganization Work()
{
    return PixelOrganization(ColorSpace::RGB, 3, true, false, true);
}

// Every texel is the same, so scaling the brush to another size does not change its values and a
// test can predict a texture's texels from grey and alpha alone.
std::shared_ptr<Image<unsigned char>> Brush(unsigned char grey, unsigned char alpha, int side = 8)
{
    std::shared_ptr<Image<unsigned char>> brush = testimg::MakeImage<unsigned char>(
        PixelOrganization(ColorSpace::Gray, 1, true), IntRect(0, 0, side, side));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            testimg::Set<unsigned char>(*brush, x, y, {grey, alpha});
    return brush;
}

/// One operation whose texture deposits the colour fully everywhere.
template <class T> std::vector<std::shared_ptr<ColorOperation<T>>> FullOperation(Image<T>& target)
{
    auto op = std::make_shared<PencilOperation<T>>(target);
    // Fill writes 32768, full scale, into both samples of each texel. Deposit and coverage are
    // then both full and an opaque stroke replaces the pixels under it by its colour.
    op->CreateTexture(PixelOrganization(ColorSpace::Gray, 1, true, false, true), IntRect(0, 0, 4, 4))
        ->Fill(static_cast<unsigned short>(32768), IntRect(0, 0, 4, 4));
    // With a single operation in the list, the result does not depend on which operation a stroke
    // is given.
    return {op};
}

// (ax, ay) is the axis from the anchor (x, y): its direction is the stroke's and its length is how
// far the stroke runs ahead. The size is the width across it. rgba needs at least four entries, as
// the loop reads indices 0 to 3.
BrushDab Stroke(float x, float y, float size, float ax, float ay, std::vector<unsigned char> rgba)
{
    BrushDab d;
    d.position = Vector2<float>(x, y);
    d.size = size;
    d.reach = Vector2<float>(ax, ay);
    d.color = Pixel<unsigned char>(Work());
    for (int k = 0; k < 4; ++k)
        d.color[k] = rgba[static_cast<size_t>(k)];
    return d;
}

// Collects the pixels with any alpha, so the target has to start out transparent. The pairs sort
// by x first, so begin() holds the leftmost painted column and rbegin() the rightmost.
template <class T> std::set<std::pair<int, int>> Painted(Image<T> const& image)
{
    std::set<std::pair<int, int>> out;
    IntRect const& b = image.bounds();
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x)
            if (image.PixelAddress(x, y)[3] != 0)
                out.insert({x, y});
    return out;
}

// With this mapping the tests give stroke positions and sizes directly in target pixels.
CoordinateMapping<float> const kIdentity{};

TEST(ColorPencilRenderer, ThicknessSetsTheOpacities)
{
    EXPECT_DOUBLE_EQ(Renderer8::HatchOpacity(0.0f), 0.6);
    EXPECT_DOUBLE_EQ(Renderer8::EdgeOpacity(0.0f), 0.5);
    EXPECT_DOUBLE_EQ(Renderer8::HatchOpacity(1.0f), 1.0);
    EXPECT_DOUBLE_EQ(Renderer8::EdgeOpacity(1.0f), 1.0);
}

TEST(ColorPencilRenderer, TwentyOperationsRepeatForTheSeedWithTheirOwnFactors)
{
    // A black brush and a half-transparent one: coverage = trunc(round(alpha x 32768 / 255) x
    // opacity x a) with a in [0.75, 1], deposit = trunc(coverage x (1 - e)) with e in [0, 1].
    auto target = testimg::MakeImage<unsigned char>(Work(), IntRect(0, 0, 4, 4));
    // Operations take the brushes in turn: even indices get the opaque one, odd indices the
    // half-transparent one. The choice of fullAlpha below depends on this order.
    std::vector<std::shared_ptr<Image<unsigned char>>> const group = {Brush(0, 255), Brush(0, 128)};
    Renderer8::Operations first;
    Renderer8::Operations again;
    Renderer8::CreatePencilOperations(*target, first, 20, 11, group, 5.2f, 0.8, 1.0f);
    Renderer8::CreatePencilOperations(*target, again, 20, 11, group, 5.2f, 0.8, 1.0f);
    ASSERT_EQ(first.size(), 20u);
    double smallestE = 1.0, largestE = 0.0;
    for (size_t i = 0; i < first.size(); ++i)
    {
        SCOPED_TRACE(i);
        Image<unsigned short> const& t = *first[i]->texture;
        // The brush size is rounded up to whole texels, 5.2 to 6.
        ASSERT_EQ(t.bounds(), IntRect(0, 0, 6, 6));
        EXPECT_EQ(testimg::AllSamples(t), testimg::AllSamples(*again[i]->texture));
        unsigned short const* texel = t.PixelAddress(3, 3);
        // The integer division rounds to nearest: (128 x 32768 + 128) / 255 = 16448, the 16-bit
        // form of alpha 128.
        double const fullAlpha = i % 2 == 0 ? 32768.0 : (128 * 32768 + 128) / 255;
        // Solves the coverage formula for a. Truncating the coverage loses less than one unit, and
        // one unit is at most 1 / (16448 x 0.8), about 0.00008, so a tolerance of 1e-4 below 0.75
        // is enough. Truncation cannot push a above 1.
        double const a = texel[1] / (fullAlpha * 0.8);
        EXPECT_GE(a, 0.75 - 1e-4);
        EXPECT_LE(a, 1.0);
        // Deposit over coverage is 1 - e, so the opacity and a cancel out and e can be checked by
        // itself for either brush.
        double const e = 1.0 - static_cast<double>(texel[0]) / texel[1];
        EXPECT_GE(e, -1e-4);
        EXPECT_LE(e, 1.0);
        smallestE = std::min(smallestE, e);
        largestE = std::max(largestE, e);
    }
    // A factor shared by all the operations would give nearly the same e each time and a spread
    // close to 0.
    EXPECT_GT(largestE - smallestE, 0.3) << "every operation draws its own grain";
    Renderer8::Operations other;
    Renderer8::CreatePencilOperations(*target, other, 20, 12, group, 5.2f, 0.8, 1.0f);
    EXPECT_NE(testimg::AllSamples(*other[0]->texture), testimg::AllSamples(*first[0]->texture));
    // Grain 0 bounds e by 0.25.
    Renderer8::CreatePencilOperations(*target, other, 20, 11, group, 5.2f, 0.8, 0.0f);
    // The list still held the twenty operations of seed 12 when it was passed in again. Those were
    // made with grain 1, so the bound below also relies on the call replacing them.
    for (auto const& op : other)
    {
        unsigned short const* texel = op->texture->PixelAddress(3, 3);
        EXPECT_LE(1.0 - static_cast<double>(texel[0]) / texel[1], 0.25 + 1e-4);
    }
}

TEST(ColorPencilRenderer, ABrushOfNoSizeStillGetsATexel)
{
    // An empty texture would leave the strokes' texture positions outside it.
    auto target = testimg::MakeImage<unsigned char>(Work(), IntRect(0, 0, 12, 12));
    Renderer8::Operations ops;
    Renderer8::CreatePencilOperations(*target, ops, 3, 1, {Brush(0, 255)}, 0.0f, 1.0, 1.0f);
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0]->texture->bounds(), IntRect(0, 0, 1, 1));
    AbortTester const& never = NeverAborted();
    Renderer8::RasterizeHatchStrokes({Stroke(6.0f, 6.0f, 3.0f, 4.0f, 0.0f, {0, 0, 200, 255})}, *target,
                                     target->bounds(), kIdentity, ops, never, NoProgress());
    // The texture's coverage carries the random factor a, so the alpha may stay below 255. The
    // check asks only that something was drawn.
    EXPECT_GT(target->PixelAddress(7, 6)[3], 0);
}

TEST(ColorPencilRenderer, AZeroLengthStrokeIsASquareAlongX)
{
    auto target = testimg::MakeImage<unsigned char>(Work(), IntRect(0, 0, 24, 24));
    auto ops = FullOperation(*target);
    AbortTester const& never = NeverAborted();
    Renderer8::RasterizeHatchStrokes({Stroke(10.0f, 10.0f, 4.0f, 0.0f, 0.0f, {0, 0, 200, 255})}, *target,
                                     target->bounds(), kIdentity, ops, never, NoProgress());
    // Half a width to each side of the anchor: 10 - 2 = 8 up to, but not including, 10 + 2 = 12,
    // in both directions. A stroke with an axis ends at its length ahead, which for length 0 would
    // stop at x 10 and leave half the square.
    std::set<std::pair<int, int>> square;
    for (int y = 8; y < 12; ++y)
        for (int x = 8; x < 12; ++x)
            square.insert({x, y});
    EXPECT_EQ(Painted(*target), square);
    EXPECT_EQ(testimg::Get(*target, 9, 9), (std::vector<unsigned char>{0, 0, 200, 255}));
}

TEST(ColorPencilRenderer, AStrokeRunsFromHalfAWidthBehindToItsLengthAhead)
{
    // Width 2, axis (6, 0): x from 9 to 16, y from 9 to 11.
    auto target = testimg::MakeImage<unsigned char>(Work(), IntRect(0, 0, 24, 24));
    auto ops = FullOperation(*target);
    AbortTester const& never = NeverAborted();
    Renderer8::RasterizeHatchStrokes({Stroke(10.0f, 10.0f, 2.0f, 6.0f, 0.0f, {10, 20, 30, 255})}, *target,
                                     target->bounds(), kIdentity, ops, never, NoProgress());
    std::set<std::pair<int, int>> const painted = Painted(*target);
    // Seven columns, 9 to 15, times two rows, 9 and 10. The end at x 16 is exclusive, so the last
    // painted column is 15.
    EXPECT_EQ(painted.size(), 14u);
    EXPECT_EQ(painted.begin()->first, 9);
    EXPECT_EQ(painted.rbegin()->first, 15);
}

TEST(ColorPencilRenderer, OnlyStrokesAnchoredInsideTheClipAreDrawnButTheyReachOut)
{
    auto target = testimg::MakeImage<unsigned char>(Work(), IntRect(0, 0, 30, 10));
    auto ops = FullOperation(*target);
    AbortTester const& never = NeverAborted();
    // The target is wider than the clip, so that paint landing to the right of x 10 can be seen.
    IntRect const clip(0, 0, 10, 10);
    // Anchored at x 8 reaching to 20; anchored at 12 reaching back into the clip.
    std::vector<BrushDab> const strokes = {Stroke(8.0f, 3.0f, 2.0f, 12.0f, 0.0f, {0, 0, 200, 255}),
                                           Stroke(12.0f, 7.0f, 2.0f, -10.0f, 0.0f, {0, 0, 200, 255})};
    Renderer8::RasterizeHatchStrokes(strokes, *target, clip, kIdentity, ops, never, NoProgress());
    // The first stroke covers x 7 to 20. Column 18 lies outside the clip and is painted all the
    // same: the clip selects strokes and does not trim them.
    EXPECT_EQ(target->PixelAddress(18, 3)[3], 255);
    // The second stroke would cover x 2 to 13. Both its part inside the clip (column 5) and its
    // part outside (column 11) stay empty, so it is dropped as a whole.
    EXPECT_EQ(target->PixelAddress(5, 7)[3], 0);
    EXPECT_EQ(target->PixelAddress(11, 7)[3], 0);
}

TEST(ColorPencilRenderer, SixteenBitsWidenTheColour)
{
    auto target = testimg::MakeImage<unsigned short>(Work(), IntRect(0, 0, 12, 12));
    auto ops = FullOperation(*target);
    AbortTester const& never = NeverAborted();
    Renderer16::RasterizeHatchStrokes({Stroke(6.0f, 6.0f, 4.0f, 0.0f, 0.0f, {255, 128, 0, 255})}, *target,
                                      target->bounds(), kIdentity, ops, never, NoProgress());
    // Full scale at 16 bits is 32768, not 65535. 255 becomes 32768 and 128 becomes round(128 x
    // 32768 / 255) = 16448, for colour and alpha alike.
    EXPECT_EQ(testimg::Get(*target, 6, 6), (std::vector<unsigned short>{32768, 16448, 0, 32768}));
}

/// A renderer with one horizontal edge stroke through a 40 x 30 tile and no hatching, drawn with
/// black, opaque brushes.
struct TileFixture
{
    // Render hands this to the renderer. It has no mask layer until AddArea adds one, which is the
    // only difference between the two fixtures compared below.
    ColorPencilPipelineData<unsigned char> data;
    std::shared_ptr<Renderer8> renderer;
    BrushScaleContext context;
    RenderParameters<unsigned char> request;
    std::unique_ptr<Image<unsigned char>> source;
    IntRect const rect{0, 0, 40, 30};

    TileFixture()
    {
        auto textures = std::make_shared<TextureList>(1, 2);
        // Both groups hold the same brush, so the picture does not depend on which group a kind of
        // stroke draws from.
        textures->sets[0]->groups[0] = {Brush(0, 255)};
        textures->sets[0]->groups[1] = {Brush(0, 255)};
        renderer = std::make_shared<Renderer8>(textures);
        StrokePath edge;
        edge.width = 4.0;
        edge.color = Pixel<unsigned char>(Work());
        edge.color[0] = 200, edge.color[1] = 40, edge.color[2] = 40, edge.color[3] = 255;
        // The points are at x 5, 15, 25 and 35, all at y 15. With width 4 the stroke passes
        // through (20, 15) and stays well clear of row 2, the two places the test probes.
        for (int i = 0; i < 4; ++i)
            edge.points.emplace_back(5.0 + 10.0 * i, 15.0);
        renderer->edgeStrokes.push_back(edge);
        // One empty hatch list, for the area 0 that AddArea may add.
        renderer->areaHatchStrokes.resize(1);

        SetParameter(context.parameters, ParamId::PTth, 100);
        SetParameter(context.parameters, ParamId::PTet, 0);
        context.imageRect = context.analysisRect = rect;
        context.brushSize = 4.0f;
        context.blurFactor = 0.2;
        // A fixed seed makes separate fixtures draw the same random textures, without which their
        // tiles could not be compared sample by sample.
        context.randomSeed = 3;
        context.canvasEnabled = false;
        request.pixelScale = 1.0;
        source = testimg::MakeImage<unsigned char>(testimg::Rgb(), rect, 128);
    }

    std::unique_ptr<Image<unsigned char>> Render() const
    {
        // Each call starts from a new, fully transparent tile, so alpha in the result comes from
        // the drawing alone.
        auto tile = testimg::MakeImage<unsigned char>(Work(), rect, 0);
        SingleChannelImage<unsigned char> paper(rect);
        paper.Fill(static_cast<unsigned char>(255), rect);
        renderer->RenderTile(request, context, *tile, *source, data, paper, NoProgress());
        return tile;
    }

    /// Area 0 with mask strokes and its mask full over the tile.
    void AddArea()
    {
        // The later calls are written for layer 0, so the new layer must get that index. ASSERT
        // macros return from the function on failure, which is why this is a void method and not
        // part of the constructor.
        ASSERT_EQ(data.maskLayers.AddLayer(ParameterMap()), 0);
        BrushMask strokes;
        auto stroke = std::make_shared<MaskBrushStroke>(0.1f, 0.3f, 1.0f);
        stroke->points = {QPointF(0.5, 0.5)};
        strokes.strokes.push_back(stroke);
        ASSERT_TRUE(data.maskLayers.SetLayerStrokes(0, strokes.ToText()));
        // The mask image is set directly and is full everywhere, so the area takes over the whole
        // tile however small the stroke above is.
        data.maskImages[static_cast<size_t>(MaskSlotIndex(0, 0))] =
            testimg::MakeMask<unsigned char>(rect, 255);
    }
};

TEST(ColorPencilRenderer, AreasRedrawTheWholeImageEdgeStrokes)
{
    // The area's own tile replaces the drawing inside its mask. It has no edge list of its own:
    // with an empty hatch list it draws the whole image's edge strokes again, and with the same
    // values the picture does not change.
    TileFixture plain;
    auto const without = plain.Render();
    // Makes sure that the edge stroke is drawn and that the rest of the tile is empty. Without
    // this, two blank tiles would pass the comparison at the end.
    ASSERT_GT(without->PixelAddress(20, 15)[3], 128);
    ASSERT_EQ(without->PixelAddress(20, 2)[3], 0);

    TileFixture withArea;
    withArea.AddArea();
    auto const with = withArea.Render();
    // The mask covers the whole tile, so an area that left out the edge strokes would replace the
    // drawing with nothing and differ here.
    EXPECT_EQ(testimg::AllSamples(*with), testimg::AllSamples(*without));
}

} // namespace
