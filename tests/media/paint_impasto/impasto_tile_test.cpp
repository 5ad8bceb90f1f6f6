// The impasto medium's tile work: the stroke pass's culling and paint pick-up, its operation sets,
// the finishing light with its gain, and the tile task through one block of the medium harness.

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/geometry/RandomGenerator.h"
#include "media/MediaCatalog.h"
#include "media/family/MediumStagesImpl.h"
#include "media/family/TileFinishing.h"
#include "media/paint_impasto/ImpastoMedium.h"
#include "media/paint_impasto/ImpastoStrokeRenderer.h"
#include "media/paint_impasto/PaintMedium.h"
#include "media/toolkit/blend/Blends.h"
#include "render/masks/MaskLayers.h"
#include "render/parameters/ParameterIds.h"
#include "tests/support/FixtureTextures.h"
#include "tests/support/MediumHarness.h"
#include "tests/support/OperationImages.h"
#include "tests/support/SyntheticPhotos.h"
#include "tests/support/TestApplication.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace
{

using namespace ParamId;

PixelOrganization CanvasLayout()
{
    return PixelOrganization(ColorSpace::RGB, 3, true, false, true);
}

std::vector<std::shared_ptr<Image<unsigned char>>> DarkBrush()
{
    auto brush = std::make_shared<Image<unsigned char>>(PixelOrganization(ColorSpace::Gray, 1, true),
                                                        IntRect(0, 0, 8, 8));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            testimg::Set<unsigned char>(*brush, x, y, {0, 255});
    return {brush};
}

StrokePath Horizontal(double x0, double x1, double y)
{
    StrokePath s;
    s.width = 2.0;
    s.color = Pixel<unsigned char>(PixelOrganization(ColorSpace::RGB, 3, false));
    s.color[0] = 0, s.color[1] = 0, s.color[2] = 200;
    for (int i = 0; i < 4; ++i)
        s.points.emplace_back(x0 + (x1 - x0) * i / 3.0, y);
    return s;
}

/// A transparent 20 x 20 canvas, its height image and impasto operations of a dark brush with
/// full tone weight: the picked-up paint shows wherever it covers.
struct StrokeCanvas
{
    IntRect const rect{0, 0, 20, 20};
    std::unique_ptr<Image<unsigned char>> canvas = testimg::MakeImage<unsigned char>(CanvasLayout(), rect, 0);
    std::unique_ptr<Image<unsigned short>> height =
        testimg::MakeImage<unsigned short>(PixelOrganization(ColorSpace::Gray, 1, true, false, true), rect);
    std::vector<std::shared_ptr<ColorOperation<unsigned char>>> ops;

    StrokeCanvas()
    {
        CreateImpastoOperations(*canvas, *height, ops, 20, 4.0f, 0.25, 0.5, 1.0, 1.0, 7, DarkBrush());
    }
};

TEST(ImpastoStrokes, CulledByTheFirstPointAndLoadedFromTheNearestCanvasPixel)
{
    for (double start : {-5.0, -4.0})
    {
        SCOPED_TRACE(start);
        StrokeCanvas f;
        // The pixel nearest the stroke's start holds opaque red; the rest is transparent.
        testimg::Set<unsigned char>(*f.canvas, 0, 10, {200, 0, 0, 255});
        RasterizeImpastoStrokes({Horizontal(start, 15.0, 10.0)}, *f.canvas, f.ops,
                                CoordinateMapping<double>(), NeverAborted(), 2.0f, NoProgress());
        std::vector<unsigned char> const mid = testimg::Get(*f.canvas, 8, 10);
        if (start < -4.0)
        {
            // 2 s + 1 pixels outside: not drawn, though its body crosses the canvas.
            EXPECT_EQ(mid, (std::vector<unsigned char>{0, 0, 0, 0}));
            continue;
        }
        EXPECT_GT(mid[0], 150);
        EXPECT_EQ(mid[1], 0);
        EXPECT_EQ(mid[2], 0) << "the stroke colour would be blue";
        EXPECT_GT(testimg::Get(*f.height, 8, 10)[1], 0);
    }
}

TEST(ImpastoStrokes, PickingUpFirstLoadsTheCanvasAsItWasBeforeTheStrokes)
{
    // The first stroke picks up the opaque red at (0, 10) and lays it along row 10; the second
    // starts on that row at x = 4 and runs down, where only it paints.
    StrokePath down = Horizontal(0.0, 9.0, 0.0);
    for (size_t i = 0; i < down.points.size(); ++i)
        down.points[i] = Vector2<double>(4.0, 10.0 + 3.0 * static_cast<double>(i));
    std::vector<StrokePath> const strokes = {Horizontal(-4.0, 15.0, 10.0), down};
    for (bool first : {false, true})
    {
        SCOPED_TRACE(first);
        StrokeCanvas f;
        testimg::Set<unsigned char>(*f.canvas, 0, 10, {200, 0, 0, 255});
        RasterizeImpastoStrokes(strokes, *f.canvas, f.ops, CoordinateMapping<double>(), NeverAborted(), 2.0f,
                                NoProgress(), nullptr, nullptr, first);
        ASSERT_GT(testimg::Get(*f.canvas, 8, 10)[0], 150) << "the first stroke lays the red it picked up";
        std::vector<unsigned char> const below = testimg::Get(*f.canvas, 4, 16);
        ASSERT_GT(below[3], 0) << "the second stroke paints below the row";
        if (first)
        {
            // It loaded the transparent pixel that was there: only its own blue shows.
            EXPECT_EQ(below[0], 0);
            EXPECT_GT(below[2], 0);
        }
        else
        {
            EXPECT_GT(below[0], 50) << "it loaded the red the first stroke left";
        }
    }
}

TEST(ImpastoStrokes, PickingUpFirstRefusesAPointOutsideTheCanvasBeforeDrawing)
{
    StrokeCanvas f;
    IntRect const frame = f.rect.Expanded(10);
    // The second stroke picks up at (-4, 10): inside the frame, outside the canvas.
    std::vector<StrokePath> const strokes = {Horizontal(2.0, 15.0, 5.0), Horizontal(-4.0, 15.0, 10.0)};
    EXPECT_THROW(RasterizeImpastoStrokes(strokes, *f.canvas, f.ops, CoordinateMapping<double>(),
                                         NeverAborted(), 2.0f, NoProgress(), &frame, nullptr, true),
                 std::invalid_argument);
    EXPECT_EQ(testimg::AllSamples(*f.canvas),
              testimg::AllSamples(*testimg::MakeImage<unsigned char>(CanvasLayout(), f.rect, 0)));
}

TEST(ImpastoStrokes, OverAnAreaOnlyItsPixelsAreDrawnAndAsOverTheWholeCanvas)
{
    // Three strokes over a canvas of varied opaque paint, drawn over the whole canvas and over an
    // area: a rectangle, single pixels beyond it (one given twice, one inside the rectangle, one
    // outside the canvas). The area's pixels come out as over the whole canvas, every stroke laid
    // once; the others keep the paint they had.
    StrokePath diagonal = Horizontal(0.0, 1.0, 0.0);
    for (size_t i = 0; i < diagonal.points.size(); ++i)
    {
        double const t = static_cast<double>(i) / 3.0;
        diagonal.points[i] = Vector2<double>(18.0 - 15.0 * t, 2.0 + 15.0 * t);
    }
    std::vector<StrokePath> const strokes = {Horizontal(0.0, 19.0, 10.0), diagonal,
                                             Horizontal(-3.0, 12.0, 6.0)};
    IntRect const rect(5, 5, 12, 12);
    std::vector<Vector2<int>> const singles = {Vector2<int>(15, 10), Vector2<int>(2, 10),
                                               Vector2<int>(15, 10), Vector2<int>(7, 7),
                                               Vector2<int>(30, 30)};
    auto primed = [&]
    {
        auto f = std::make_unique<StrokeCanvas>();
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                testimg::Set<unsigned char>(
                    *f->canvas, x, y,
                    {static_cast<unsigned char>(10 * x), static_cast<unsigned char>(10 * y), 100, 255});
        return f;
    };
    auto paint = [&](DabPrintArea const* area, bool first)
    {
        auto f = primed();
        RasterizeImpastoStrokes(strokes, *f->canvas, f->ops, CoordinateMapping<double>(), NeverAborted(),
                                2.0f, NoProgress(), nullptr, nullptr, first, area);
        return f;
    };
    auto const before = primed();
    // Picking up as the strokes before left the canvas, the pick-up points must be drawn too.
    struct Case
    {
        bool first;
        std::vector<Vector2<int>> pixels;
    };
    std::vector<Vector2<int>> withPickUps = singles;
    withPickUps.insert(withPickUps.end(), {Vector2<int>(0, 10), Vector2<int>(18, 2), Vector2<int>(0, 6)});
    for (Case const& c : {Case{true, singles}, Case{false, withPickUps}})
    {
        SCOPED_TRACE(c.first);
        auto const whole = paint(nullptr, c.first);
        DabPrintArea const area{rect, c.pixels};
        auto const part = paint(&area, c.first);
        int changed = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
            {
                bool const drawn = rect.Contains(x, y) ||
                                   std::any_of(c.pixels.begin(), c.pixels.end(),
                                               [&](Vector2<int> const& q) { return q.x == x && q.y == y; });
                StrokeCanvas const& expected = drawn ? *whole : *before;
                ASSERT_EQ(testimg::Get(*part->canvas, x, y), testimg::Get(*expected.canvas, x, y))
                    << x << ", " << y;
                ASSERT_EQ(testimg::Get(*part->height, x, y), testimg::Get(*expected.height, x, y))
                    << x << ", " << y;
                changed += testimg::Get(*whole->canvas, x, y) != testimg::Get(*before->canvas, x, y);
            }
        // The strokes paint the single pixels beyond the rectangle, and more besides.
        for (Vector2<int> const q : {Vector2<int>(15, 10), Vector2<int>(2, 10)})
            EXPECT_NE(testimg::Get(*whole->canvas, q.x, q.y), testimg::Get(*before->canvas, q.x, q.y));
        EXPECT_GT(changed, rect.Width() * rect.Height());
    }
}

TEST(ImpastoStrokes, OperationSetsAreTheSameInEveryTile)
{
    IntRect const a(0, 0, 30, 30), b(500, 200, 540, 260);
    auto brushes = DarkBrush();
    auto make = [&](IntRect const& r)
    {
        auto canvas = std::make_shared<Image<unsigned char>>(CanvasLayout(), r);
        auto height = std::make_shared<Image<unsigned short>>(
            PixelOrganization(ColorSpace::Gray, 1, true, false, true), r);
        std::vector<std::shared_ptr<ColorOperation<unsigned char>>> ops;
        CreateImpastoOperations(*canvas, *height, ops, 20, 5.5f, 0.25, 0.75, 0.9, 0.6, 3, brushes);
        std::vector<std::vector<unsigned short>> textures;
        for (auto const& op : ops)
            textures.push_back(testimg::AllSamples(*op->texture));
        return textures;
    };
    auto const first = make(a);
    ASSERT_EQ(first.size(), 20u);
    EXPECT_EQ(first, make(b));
    // The drawn opacity factor differs between operations: r is drawn per operation.
    EXPECT_NE(first.front(), first.back());
}

TEST(ImpastoStrokes, EachOperationTakesItsOwnDrawInOrder)
{
    // One generator per set, seeded alike: dab operation i varies its tone by 0.5 r_i, r_i the
    // i-th draw from [0, 0.3); impasto operation i its opacity by 0.75 + 0.25 r_i, r_i the i-th
    // draw from [0.5, 1). A dark opaque brush makes the centre texel (tone, height, coverage)
    // show both: coverage = opacity, tone = coverage x (1 - tone weight).
    IntRect const r(0, 0, 12, 12);
    auto canvas = testimg::MakeImage<unsigned char>(CanvasLayout(), r, 0);
    auto height =
        testimg::MakeImage<unsigned short>(PixelOrganization(ColorSpace::Gray, 1, true, false, true), r);
    std::vector<std::shared_ptr<ColorOperation<unsigned char>>> ops;
    CreateDabOperations(*canvas, *height, ops, 20, 8.0f, 0.25, 0.5, 1.0, 7, DarkBrush());
    ASSERT_EQ(ops.size(), 20u);
    RandomGenerator dabDraws(7);
    for (size_t i = 0; i < ops.size(); ++i)
    {
        SCOPED_TRACE(i);
        double const ri = dabDraws.NextDouble(0.0, 0.3);
        std::vector<unsigned short> const texel = testimg::Get(*ops[i]->texture, 4, 4);
        EXPECT_EQ(texel[2], 32768);
        EXPECT_NEAR(texel[0], 32768.0 * (1.0 - 0.5 * ri), 1.0);
    }
    CreateImpastoOperations(*canvas, *height, ops, 20, 8.0f, 0.25, 0.75, 0.8, 0.6, 7, DarkBrush());
    ASSERT_EQ(ops.size(), 20u);
    RandomGenerator impastoDraws(7);
    for (size_t i = 0; i < ops.size(); ++i)
    {
        SCOPED_TRACE(i);
        double const ri = impastoDraws.NextDouble(0.5, 1.0);
        std::vector<unsigned short> const texel = testimg::Get(*ops[i]->texture, 4, 4);
        double const coverage = 32768.0 * (0.75 * 0.8 + 0.25 * 0.8 * ri);
        EXPECT_NEAR(texel[2], coverage, 1.0);
        EXPECT_NEAR(texel[0], coverage * 0.4, 1.0);
    }
}

template <class T> class ImpastoFinishTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<unsigned char, unsigned short>;
TYPED_TEST_SUITE(ImpastoFinishTest, SampleTypes);

TYPED_TEST(ImpastoFinishTest, FlatReliefOnlyTheGainChangesTheColour)
{
    using T = TypeParam;
    constexpr int F = sizeof(T) == 1 ? 255 : 32768;
    IntRect const r(0, 0, 3, 1);
    auto tile = testimg::MakeImage<T>(PixelOrganization(ColorSpace::RGB, 3, true), r, 0);
    for (int x = 0; x < 3; ++x)
        tile->PixelAddress(x, 0)[3] = static_cast<T>(F);
    PaintTile<T> paint(*tile, r);
    paint.ClearCanvas(NeverAborted());
    T const a = static_cast<T>(sizeof(T) == 1 ? 240 : 30000);
    T const b = static_cast<T>(sizeof(T) == 1 ? 0 : 20000);
    for (int x = 0; x < 3; ++x)
        testimg::Set<T>(paint.canvas, x, 0, {a, b, 0, static_cast<T>(F)});
    SingleChannelImage<float> field(r.Expanded(1));
    field.Fill(0.0f, field.bounds());

    ParameterMap map;
    SetParameter(map, Brgh, 0);
    SetParameter(map, INcl, 90);
    // The photograph's alpha kept, or the lit alpha (1) times the gain, clamped: F either way.
    for (bool preserve : {true, false})
    {
        SCOPED_TRACE(preserve);
        SetParameter(map, CVpr, preserve);
        paint.LightRelief(map, field, 1.1, NeverAborted(), NoProgress());
        std::vector<T> const out = testimg::Get(*tile, 1, 0);
        EXPECT_EQ(out[0], F) << "trunc(1.1 x sample) clamped";
        EXPECT_EQ(out[1], sizeof(T) == 1 ? 0 : 22000);
        EXPECT_EQ(out[3], F);
    }
    SingleChannelImage<float> small(r);
    EXPECT_THROW(paint.LightRelief(map, small, 1.1, NeverAborted(), NoProgress()), std::invalid_argument);
}

template <class T> class ImpastoTileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testapp::ClearSettings();
        ASSERT_TRUE(RegisterAllMedia());
        textures_ = std::make_unique<harness::FixtureTextures>();
        runner_ = std::make_unique<harness::BlockRunner<T>>(harness::MakePhoto(120, 90, sizeof(T)),
                                                            layout_.Organization());
        runner_->parameters = harness::DefaultParameters(FiIM);
    }

    std::vector<T> Output() const { return testimg::AllSamples(*runner_->output); }

    harness::PhotoLayout layout_;
    std::unique_ptr<harness::FixtureTextures> textures_;
    std::unique_ptr<harness::BlockRunner<T>> runner_;
};
TYPED_TEST_SUITE(ImpastoTileTest, SampleTypes);

TYPED_TEST(ImpastoTileTest, WithoutListsTheTileKeepsThePhotograph)
{
    auto& runner = *this->runner_;
    // A later block's set-up prepares masks only: no textures, no renderer.
    runner.blockIndex = 1;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    auto const photo = harness::MakePhoto(120, 90, sizeof(TypeParam));
    Image<TypeParam> const original(this->layout_.Organization(), photo->bounds,
                                    reinterpret_cast<TypeParam*>(photo->data), photo->rowBytes);
    EXPECT_EQ(this->Output(), testimg::AllSamples(original));
}

TYPED_TEST(ImpastoTileTest, FlatWithoutPaintHeightAndCanvas)
{
    auto& runner = *this->runner_;
    SetParameter(runner.parameters, CVpt, CVp0);
    auto litFrom = [&](int thickness, int direction)
    {
        SetParameter(runner.parameters, PTth, thickness);
        SetParameter(runner.parameters, Drct, direction);
        EXPECT_EQ(runner.Run(), JzResult::kSuccess);
        return this->Output();
    };
    // A flat relief faces the light whatever its direction.
    EXPECT_EQ(litFrom(0, 30), litFrom(0, 200));
    EXPECT_NE(litFrom(100, 30), litFrom(100, 200));
}

TYPED_TEST(ImpastoTileTest, StyleBeyondTheLastIsTheLast)
{
    auto& runner = *this->runner_;
    SetParameter(runner.parameters, PTbp, 3);
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    auto const last = this->Output();
    SetParameter(runner.parameters, PTbp, 2);
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_NE(this->Output(), last);
    // The registry's range stops at the last style; a map that bypasses it reads the last as well.
    SetParameter(runner.parameters, PTbp, 9);
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_EQ(this->Output(), last);
}

TYPED_TEST(ImpastoTileTest, GreyAndAlphaFirstPhotographsRender)
{
    // Run under the sanitizer as well: nothing may be read past a pixel of these layouts.
    struct Case
    {
        bool grey, alpha, alphaLast;
    };
    for (Case const c : {Case{true, true, true}, Case{false, true, false}, Case{true, false, true}})
    {
        harness::PhotoLayout layout;
        layout.grey = c.grey;
        layout.alpha = c.alpha;
        layout.alphaLast = c.alphaLast;
        SCOPED_TRACE(testing::Message()
                     << "grey " << c.grey << " alpha " << c.alpha << " last " << c.alphaLast);
        harness::BlockRunner<TypeParam> runner(harness::MakePhoto(90, 70, sizeof(TypeParam), layout),
                                               layout.Organization());
        runner.parameters = harness::DefaultParameters(FiIM);
        SetParameter(runner.parameters, CVpr, true);
        runner.taskCount = 3;
        ASSERT_EQ(runner.Run(), JzResult::kSuccess);
        auto const photo = harness::MakePhoto(90, 70, sizeof(TypeParam), layout);
        Image<TypeParam> const original(layout.Organization(), photo->bounds,
                                        reinterpret_cast<TypeParam*>(photo->data), photo->rowBytes);
        EXPECT_NE(testimg::AllSamples(*runner.output), testimg::AllSamples(original)) << "painted";
        if (c.alpha)
        {
            // Preserved transparency: the alpha stays where the layout puts it.
            int const a = layout.Organization().AlphaIndex();
            for (int y = 0; y < 70; y += 7)
                for (int x = 0; x < 90; x += 9)
                    ASSERT_EQ(runner.output->PixelAddress(x, y)[a], original.PixelAddress(x, y)[a]);
        }
    }
}

/// The renderer of one tile driven by hand over the lists and masks that a real set-up and masking
/// stage made: the whole-image lists can be left out, so that only the photorealism step or only
/// the areas paint.
class ImpastoRendererTest : public ::testing::Test
{
protected:
    using T = unsigned char;

    void SetUp() override
    {
        testapp::ClearSettings();
        ASSERT_TRUE(RegisterAllMedia());
        textures_ = std::make_unique<harness::FixtureTextures>();
        photo_ = harness::MakePhoto(120, 90, 1, layout_);
        runner_ = std::make_unique<harness::BlockRunner<T>>(photo_, layout_.Organization());
        runner_->parameters = harness::DefaultParameters(FiIM);
        runner_->stagesToRun = 2;
    }

    /// One area with the given overrides whose mask is a short stroke from (x0, y0) to (x1, y1), in
    /// fractions of the layer.
    void SetArea(ParameterMap const& overrides, double x0, double y0, double x1, double y1)
    {
        MaskLayers areas;
        ASSERT_EQ(areas.AddLayer(overrides), 0);
        BrushMask strokes;
        auto stroke = std::make_shared<MaskBrushStroke>(0.1f, 0.3f, 1.0f);
        stroke->points = {QPointF(x0, y0), QPointF(x1, y1)};
        strokes.strokes.push_back(stroke);
        ASSERT_TRUE(areas.SetLayerStrokes(0, strokes.ToText()));
        SetParameter(runner_->parameters, PBco, areas.ToText());
        SetParameter(runner_->parameters, PBm1, strokes.ToText());
    }

    struct Painted
    {
        std::vector<T> canvas;
        std::vector<unsigned short> height;
        /// Both over the tile grown by 1 only.
        std::vector<T> ringCanvas;
        std::vector<unsigned short> ringHeight;
        /// The canvas's rectangle.
        IntRect work;
    };

    /// Runs set-up and masking, then paints tileRect (work = tile grown by 4) with a renderer that
    /// holds the set-up's area lists and, when wholeImage, its whole-image lists. prime may lay
    /// paint on the canvas first; photo replaces the photograph the renderer pulls toward. planned:
    /// the canvas covers the tile's plan for a canvas over the tile grown by 1 instead.
    Painted Paint(IntRect const& tileRect, bool wholeImage, std::function<void(Image<T>&)> const& prime = {},
                  Image<T> const* photo = nullptr, bool planned = false)
    {
        EXPECT_EQ(runner_->Run(), JzResult::kSuccess);
        auto const data = std::dynamic_pointer_cast<ImpastoPipelineData<T>>(runner_->Data());
        EXPECT_TRUE(data && data->strokeRenderer);
        if (!data || !data->strokeRenderer)
            return {};
        auto const& lists = *data->strokeRenderer;
        ImpastoStrokeRenderer<T, unsigned char> renderer(lists.textures);
        if (wholeImage)
        {
            renderer.backgroundDabs = lists.backgroundDabs;
            renderer.flowStrokes = lists.flowStrokes;
            renderer.edgeStrokes = lists.edgeStrokes;
            renderer.edgeStrokes.insert(renderer.edgeStrokes.end(), extraEdgeStrokes_.begin(),
                                        extraEdgeStrokes_.end());
        }
        renderer.areaDabs = lists.areaDabs;
        renderer.areaFlowStrokes = lists.areaFlowStrokes;
        renderer.areaEdgeStrokes = lists.areaEdgeStrokes;

        RenderParameters<T> const& request = runner_->request;
        ParameterMap const map = AcceptedParameters(request);
        BrushScaleContext const context =
            ComputeMediumScale(ImpastoMedium::Constants(), map, request, data->IsCanvasEnabled());
        Image<T> tile(layout_.Organization(), tileRect);
        IntRect const ring = tileRect.Expanded(1);
        auto const plan = renderer.PlanTile(request, context, ring, tileRect, *data);
        PaintTile<T> paint(tile, planned ? plan.work : tileRect.Expanded(4));
        paint.ClearCanvas(NeverAborted());
        if (prime)
            prime(paint.canvas);
        Image<T> const source(layout_.Organization(), photo_->bounds, reinterpret_cast<T*>(photo_->data),
                              photo_->rowBytes);
        if (planned)
        {
            std::unique_ptr<Image<T>> const blurred =
                renderer.TilePhoto(request, context, photo ? *photo : source, tileRect, NoProgress());
            renderer.RenderTile(plan, *blurred, request, context, paint.canvas, tile, *data, paint.height,
                                NoProgress());
        }
        else
            renderer.RenderTile(request, context, paint.canvas, photo ? *photo : source, tile, *data,
                                paint.height, paint.paper, NoProgress());
        Image<T> ringCanvas(paint.canvas.organization, ring);
        ringCanvas.CopyFrom(paint.canvas, ring);
        Image<unsigned short> ringHeight(paint.height.organization, ring);
        ringHeight.CopyFrom(paint.height, ring);
        return {testimg::AllSamples(paint.canvas), testimg::AllSamples(paint.height),
                testimg::AllSamples(ringCanvas), testimg::AllSamples(ringHeight), paint.canvas.bounds()};
    }

    harness::PhotoLayout layout_;
    /// Drawn after the set-up's whole-image edge strokes.
    std::vector<StrokePath> extraEdgeStrokes_;
    std::unique_ptr<harness::FixtureTextures> textures_;
    std::shared_ptr<JzImageBuffer> photo_;
    std::unique_ptr<harness::BlockRunner<T>> runner_;
};

TEST_F(ImpastoRendererTest, PhotorealismPullsTowardThePhotographBySquaredAmount)
{
    // No strokes: an opaque canvas colour and a uniform photograph; the photorealism step moves the
    // colour by the bias curve (0.2) of w = 0.35 e^2, 'PTet' = e in percent.
    IntRect const tileRect(40, 30, 60, 50);
    Image<T> photo(layout_.Organization(), IntRect(0, 0, 120, 90));
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x)
            testimg::Set<T>(photo, x, y, {220, 30, 90, 255});
    std::vector<int> const canvasColour = {40, 200, 120, 255};
    auto prime = [&](Image<T>& canvas)
    {
        IntRect const r = canvas.bounds();
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x)
                testimg::Set<T>(canvas, x, y, {40, 200, 120, 255});
    };
    // Red by hand: the bias curve takes w to w / (w + (1 - w) / 4); at 100 % 0.35 becomes 0.6829
    // and red moves by trunc(180 x 0.6829) = 122, at 50 % 0.0875 becomes 0.2772 and red moves by 49.
    struct Case
    {
        int percent;
        float w;
        int red;
    };
    for (Case const c : {Case{0, 0.0f, 40}, Case{50, 0.35f * 0.25f, 89}, Case{100, 0.35f, 162}})
    {
        SCOPED_TRACE(c.percent);
        SetParameter(runner_->parameters, PTet, c.percent);
        Painted const out = Paint(tileRect, false, prime, &photo);
        float const w = BiasedWeight(c.w, 0.2);
        std::vector<int> const p = {220, 30, 90};
        // The canvas is 28 pixels wide (the tile grown by 4): probe the tile's centre.
        size_t const at = (static_cast<size_t>(14) * 28 + 14) * 4;
        EXPECT_EQ(out.canvas[at], c.red);
        for (int k = 0; k < 3; ++k)
        {
            int const d = p[static_cast<size_t>(k)] - canvasColour[static_cast<size_t>(k)];
            EXPECT_EQ(out.canvas[at + static_cast<size_t>(k)],
                      canvasColour[static_cast<size_t>(k)] + static_cast<int>(static_cast<float>(d) * w))
                << "channel " << k;
        }
        EXPECT_EQ(out.canvas[at + 3], 255);
    }
}

TEST_F(ImpastoRendererTest, AnAreaStyleIsAbsolute)
{
    // Only the area paints; its 'BEbs' chooses its style whatever 'PTbp' says.
    IntRect const tileRect(20, 10, 70, 60);
    ParameterMap overrides;
    overrides.insert(BEbs, 2);
    SetArea(overrides, 0.2, 0.2, 0.55, 0.6);
    auto paintWithStyle = [&](int style)
    {
        SetParameter(runner_->parameters, PTbp, style);
        return Paint(tileRect, false).canvas;
    };
    std::vector<T> const style2 = paintWithStyle(0);
    EXPECT_NE(style2, std::vector<T>(style2.size(), 0)) << "the area paints";
    EXPECT_EQ(paintWithStyle(3), style2) << "'BEbs' 2 does not add to 'PTbp' 3";
    EXPECT_EQ(paintWithStyle(1), style2);

    overrides.insert(BEbs, 1);
    SetArea(overrides, 0.2, 0.2, 0.55, 0.6);
    EXPECT_NE(paintWithStyle(0), style2);
}

TEST_F(ImpastoRendererTest, AnAreaWhoseMaskMissesTheCanvasAddsNothing)
{
    // The area's mask lies in the top left corner; a tile in the bottom right corner, far beyond the
    // strokes' reach of the mask, stays transparent and flat; one over the mask is painted.
    ParameterMap overrides;
    overrides.insert(BEsi, 50);
    SetArea(overrides, 0.05, 0.05, 0.12, 0.1);
    Painted const far = Paint(IntRect(90, 65, 120, 90), false);
    EXPECT_EQ(far.canvas, std::vector<T>(far.canvas.size(), 0));
    EXPECT_EQ(far.height, std::vector<unsigned short>(far.height.size(), 0));
    Painted const over = Paint(IntRect(0, 0, 30, 20), false);
    EXPECT_NE(over.canvas, std::vector<T>(over.canvas.size(), 0));
    EXPECT_NE(over.height, std::vector<unsigned short>(over.height.size(), 0));
}

TEST_F(ImpastoRendererTest, APlannedCanvasPaintsTheRingAsAWiderCanvas)
{
    // The plan grows the canvas over the pick-up points of the strokes the tile draws, whole-image
    // and area ones; painted on it the ring holds what a canvas the strokes' margin wide holds.
    ParameterMap overrides;
    overrides.insert(BEsi, 50);
    SetArea(overrides, 0.2, 0.2, 0.55, 0.6);
    for (IntRect const tileRect : {IntRect(40, 30, 60, 50), IntRect(0, 0, 30, 20), IntRect(90, 65, 120, 90)})
    {
        SCOPED_TRACE(testing::Message() << tileRect.x0 << "," << tileRect.y0);
        Painted const wide = Paint(tileRect, true);
        Painted const planned = Paint(tileRect, true, {}, nullptr, true);
        EXPECT_TRUE(planned.work.EnclosedBy(IntRect(0, 0, 120, 90).Expanded(1)));
        EXPECT_TRUE(tileRect.Expanded(1).Intersection(IntRect(-1, -1, 121, 91)).EnclosedBy(planned.work));
        EXPECT_NE(wide.ringCanvas, std::vector<T>(wide.ringCanvas.size(), 0)) << "the strokes paint the ring";
        EXPECT_EQ(planned.ringCanvas, wide.ringCanvas);
        EXPECT_EQ(planned.ringHeight, wide.ringHeight);
    }
}

TEST_F(ImpastoRendererTest, ARendererPlansEachTileAsOneThatPlannedNothingBefore)
{
    // What a renderer works out for one scale serves its later tiles; planned at other scales
    // (more than it keeps), and at the first again, a tile must get the plan of a renderer that
    // never planned.
    ParameterMap overrides;
    overrides.insert(BEsi, 50);
    SetArea(overrides, 0.2, 0.2, 0.55, 0.6);
    ASSERT_EQ(runner_->Run(), JzResult::kSuccess);
    auto const data = std::dynamic_pointer_cast<ImpastoPipelineData<T>>(runner_->Data());
    ASSERT_TRUE(data && data->strokeRenderer);
    auto const& lists = *data->strokeRenderer;
    auto fresh = [&]
    {
        auto r = std::make_unique<ImpastoStrokeRenderer<T, unsigned char>>(lists.textures);
        r->backgroundDabs = lists.backgroundDabs;
        r->flowStrokes = lists.flowStrokes;
        r->edgeStrokes = lists.edgeStrokes;
        r->areaDabs = lists.areaDabs;
        r->areaFlowStrokes = lists.areaFlowStrokes;
        r->areaEdgeStrokes = lists.areaEdgeStrokes;
        return r;
    };
    RenderParameters<T> request = runner_->request;
    BrushScaleContext const context = ComputeMediumScale(
        ImpastoMedium::Constants(), AcceptedParameters(request), request, data->IsCanvasEnabled());
    auto const reused = fresh();
    IntRect const tileRect(40, 30, 60, 50);
    std::vector<std::vector<char>> firstMarks;
    for (double const scale : {1.0, 0.5, 1.0, 0.8, 0.6, 0.9, 0.7, 1.0})
        for (IntRect const tile : {tileRect, IntRect(0, 0, 30, 20)})
        {
            SCOPED_TRACE(testing::Message() << scale << " " << tile.x0);
            request.pixelScale = scale;
            auto const planned = reused->PlanTile(request, context, tile.Expanded(1), tile, *data);
            auto const expected = fresh()->PlanTile(request, context, tile.Expanded(1), tile, *data);
            EXPECT_EQ(planned.work, expected.work);
            EXPECT_EQ(planned.wholeMarks, expected.wholeMarks);
            EXPECT_EQ(planned.wholeDabArea.pixels, expected.wholeDabArea.pixels);
            EXPECT_EQ(planned.areaMarks, expected.areaMarks);
            ASSERT_EQ(planned.wholeStrokeAreas.size(), 2u);
            EXPECT_EQ(planned.wholeStrokeAreas[0].pixels, expected.wholeStrokeAreas[0].pixels);
            EXPECT_TRUE(planned.wholeStrokeAreas[1].pixels.empty())
                << "nothing reads the last list's strokes";
            if (!(tile == tileRect))
                continue;
            if (firstMarks.empty())
                firstMarks = planned.wholeMarks;
            else if (scale != 1.0)
            {
                EXPECT_NE(planned.wholeMarks, firstMarks) << "another scale draws other strokes";
            }
        }
}

TEST_F(ImpastoRendererTest, TilesPaintWhatOneTileOverThePicturePaintsWhereOutlinesBulge)
{
    // Edge strokes with short end tangents: their outlines bulge far past their points and width,
    // into tiles that must draw them, and into pick-up points of strokes those tiles draw.
    using V = Vector2<double>;
    for (std::vector<V> const& points : {std::vector<V>{V(8, 20), V(8.01, 21), V(79.99, 21), V(80, 20),
                                                        V(80.01, 19), V(99.99, 19), V(100, 20)},
                                         std::vector<V>{V(110, 10), V(111, 10.01), V(111, 69.99), V(110, 70),
                                                        V(109, 70.01), V(109, 84.99), V(110, 85)}})
    {
        StrokePath stroke = Horizontal(0, 1, 0);
        stroke.width = 4.0;
        stroke.points = points;
        extraEdgeStrokes_.push_back(stroke);
    }
    IntRect const picture(0, 0, 120, 90);
    Painted const whole = Paint(picture, true, {}, nullptr, true);
    size_t const channels =
        whole.canvas.size() / static_cast<size_t>(whole.work.Width() * whole.work.Height());
    auto sample = [&](Painted const& p, int x, int y, size_t c)
    {
        return p.canvas[(static_cast<size_t>(y - p.work.y0) * static_cast<size_t>(p.work.Width()) +
                         static_cast<size_t>(x - p.work.x0)) *
                            channels +
                        c];
    };
    for (int side : {30, 45})
        for (int y = 0; y < picture.y1; y += side)
            for (int x = 0; x < picture.x1; x += side)
            {
                IntRect const tileRect = IntRect(x, y, x + side, y + side).Intersection(picture);
                SCOPED_TRACE(testing::Message() << "tile " << tileRect.x0 << ", " << tileRect.y0);
                Painted const part = Paint(tileRect, true, {}, nullptr, true);
                for (int ty = tileRect.y0; ty < tileRect.y1; ++ty)
                    for (int tx = tileRect.x0; tx < tileRect.x1; ++tx)
                        for (size_t c = 0; c < channels; ++c)
                            ASSERT_EQ(sample(part, tx, ty, c), sample(whole, tx, ty, c))
                                << tx << ", " << ty << " channel " << c;
            }
}

TEST(ImpastoRelief, OneFieldOverTheWorkGrownByOneWithMirroredEdges)
{
    // Work 4 x 3 at (10, 20); paper p(x, y) = x + 10 y, paint height h(x, y) = 100 x + y; the source
    // is opaque except one pixel of alpha half, and does not cover the work's last column.
    IntRect const work(10, 20, 14, 23);
    Image<unsigned char> tile(PixelOrganization(ColorSpace::RGB, 3, true, false, true),
                              IntRect(11, 21, 13, 22));
    PaintTile<unsigned char> paint(tile, work);
    paint.ClearCanvas(NeverAborted());
    for (int y = work.y0; y < work.y1; ++y)
        for (int x = work.x0; x < work.x1; ++x)
        {
            *paint.paper.PixelAddress(x, y) = static_cast<unsigned char>(x + 10 * y - 200);
            paint.height.PixelAddress(x, y)[0] = static_cast<unsigned short>(100 * x + y);
        }
    auto source = testimg::MakeImage<unsigned char>(PixelOrganization(ColorSpace::RGB, 3, true, false, true),
                                                    IntRect(10, 20, 13, 23), 255);
    source->PixelAddress(10, 20)[3] = 102; // a = 0.4
    float const dc = 0.5f, dp = 0.25f;
    scratch::ImageBlock fieldBytes;
    SingleChannelImage<float> const field =
        PaintReliefField(paint, *source, dc, dp, NeverAborted(), NoProgress(), fieldBytes);
    ASSERT_EQ(field.bounds(), work.Expanded(1));
    auto expected = [&](int qx, int qy)
    {
        float const a = (qx == 10 && qy == 20) ? 0.4f : 1.0f; // outside the source: 1
        return static_cast<float>(qx + 10 * qy - 200) * dc + static_cast<float>(100 * qx + qy) * dp * a;
    };
    for (int y = work.y0; y < work.y1; ++y)
        for (int x = work.x0; x < work.x1; ++x)
            ASSERT_FLOAT_EQ(*field.PixelAddress(x, y), expected(x, y)) << x << ", " << y;
    // The outer ring mirrors without repeating the border: -1 reads +1, one past the end reads the
    // one before the last.
    EXPECT_FLOAT_EQ(*field.PixelAddress(9, 19), expected(11, 21));
    EXPECT_FLOAT_EQ(*field.PixelAddress(9, 20), expected(11, 20));
    EXPECT_FLOAT_EQ(*field.PixelAddress(14, 23), expected(12, 21));
    EXPECT_FLOAT_EQ(*field.PixelAddress(12, 23), expected(12, 21));
    EXPECT_FLOAT_EQ(*field.PixelAddress(14, 22), expected(12, 22));
}

} // namespace
