// The pencil sketch's stroke renderer: a layer too thin to draw stays transparent, the tone blur
// follows 'PTet', shading dabs are culled by their position yet keep their place in the turn of
// operations, the layer leaves straight, and an area without its own pencil draws with the first
// one whatever the whole image's choice; a stroke list's bounds pass over only strokes that draw
// nothing into the tile, and a tile drawn with them matches one drawn without; the grey's curves
// looked up from a table match them computed pixel by pixel.

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/geometry/RandomGenerator.h"
#include "media/family/MediumFamily.h"
#include "media/pen_ink_watercolour/InkGrey.h"
#include "media/pencils/PencilSketchMedium.h"
#include "media/pencils/PencilSketchOperation.h"
#include "media/pencils/PencilSketchStrokeRenderer.h"
#include "media/pencils/SketchValues.h"
#include "media/toolkit/finishing/ColorAndTone.h"
#include "render/masks/MaskLayers.h"
#include "render/parameters/ParameterIds.h"
#include "strokes/render/StrokeOutlineBox.h"
#include "strokes/textures/BrushTextures.h"
#include "tests/support/FixtureTextures.h"
#include "tests/support/MediaRegistration.h"
#include "tests/support/MediumHarness.h"
#include "tests/support/OperationImages.h"
#include "tests/support/SyntheticPhotos.h"
#include "tests/support/TestApplication.h"

#include <QImage>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <utility>

namespace
{

using namespace ParamId;

std::shared_ptr<Image<unsigned char>> Brush(unsigned char alpha)
{
    auto brush = std::make_shared<Image<unsigned char>>(testimg::Gray(true), IntRect(0, 0, 8, 8));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            testimg::Set<unsigned char>(*brush, x, y, {100, alpha});
    return brush;
}

BrushDab Dab(float x, float y)
{
    BrushDab d;
    d.position = Vector2<float>(x, y);
    d.size = 4.0f;
    d.reach = Vector2<float>(3.0f, 0.0f);
    d.color = Pixel<unsigned char>(testimg::Gray(false));
    d.color[0] = 0;
    return d;
}

TEST(PencilSketchRendererTest, ToneBlurFollowsPhotorealism)
{
    EXPECT_FLOAT_EQ(SketchToneSigma(10.0f, 0), 2.0f);
    EXPECT_FLOAT_EQ(SketchToneSigma(10.0f, 100), 1.0f);
    EXPECT_FLOAT_EQ(SketchToneSigma(10.0f, 50), 1.5f);
}

TEST(PencilSketchRendererTest, DabsOutsideTheClipAreSkippedButKeepTheirTurn)
{
    using Renderer = PencilSketchStrokeRenderer<unsigned char, unsigned char>;
    Image<unsigned char> layer(PencilLayerLayout(), IntRect(0, 0, 40, 20));
    layer.Fill(0, layer.bounds());
    // Operation 0 draws nothing (transparent brush), operation 1 draws.
    std::vector<std::shared_ptr<ColorOperation<unsigned char>>> operations;
    CreatePencilSketchOperations(layer, operations, 2, 1, {Brush(0), Brush(255)}, 6.0f, 1.0);
    CoordinateMapping<float> const identity;
    AbortTester const& abort = NeverAborted();

    // Dab 0 lies outside the clip (but its quad would reach in); dab 1 is inside.
    std::vector<BrushDab> const dabs{Dab(28.0f, 10.0f), Dab(10.0f, 10.0f)};
    Renderer::RasterizeHatchDabs(dabs, layer, IntRect(0, 0, 26, 20), operations, identity, abort,
                                 NoProgress());
    int left = 0, right = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            (x < 20 ? left : right) += layer.PixelAddress(x, y)[1] != 0;
    EXPECT_GT(left, 10) << "dab 1 drawn with operation 1";
    EXPECT_EQ(right, 0) << "dab 0 culled by its position";
}

StrokePath Stroke(double width, std::vector<Vector2<double>> points)
{
    StrokePath s;
    s.width = width;
    s.points = std::move(points);
    s.color = Pixel<unsigned char>(testimg::Gray(false));
    s.color[0] = 0;
    return s;
}

/// Whether drawing the strokes leaves the target as it found it (all 0).
bool DrawsNothing(std::vector<StrokePath> const& strokes, IntRect const& clip,
                  CoordinateMapping<double> const& mapping)
{
    Image<unsigned char> layer(PencilLayerLayout(), clip);
    layer.Fill(0, clip);
    std::vector<std::shared_ptr<ColorOperation<unsigned char>>> operations;
    CreatePencilSketchOperations(layer, operations, 1, 1, {Brush(255)}, 8.0f, 1.0);
    StrokeRenderer<unsigned char, unsigned char>::RasterizeStrokes(strokes, layer, operations, mapping,
                                                                   NeverAborted());
    std::vector<unsigned char> const samples = testimg::AllSamples(layer);
    return std::all_of(samples.begin(), samples.end(), [](unsigned char v) { return v == 0; });
}

CoordinateMapping<double> Scaled(double sx, double sy, double fromX = 0.0, double toX = 0.0)
{
    CoordinateMapping<double> m;
    m.from = Vector2<double>(fromX, 0.0);
    m.to = Vector2<double>(toX, 0.0);
    m.scale = Vector2<double>(sx, sy);
    return m;
}

TEST(StrokeListBoundsTest, StrokesPassedOverDrawNothingIntoTheClip)
{
    IntRect const clip(100, 80, 140, 110);
    struct Case
    {
        char const* name;
        CoordinateMapping<double> mapping;
    };
    for (Case const& c :
         {Case{"identity", Scaled(1.0, 1.0)}, Case{"enlarged", Scaled(2.025, 2.025, 60.0, 40.0)},
          Case{"reduced", Scaled(0.675, 0.675, -40.0, 30.0)},
          Case{"stretched across", Scaled(1.6, 0.8, 20.0, 10.0)}})
    {
        SCOPED_TRACE(c.name);
        // Strokes of every shape crowding the clip's edges, in analysis pixels: straight and
        // curled, thin and wide, pieces whose short end tangents bulge their outlines far past
        // their points.
        CoordinateMapping<double> const& m = c.mapping;
        auto const analysis = [&](double x, double y)
        { return Vector2<double>((x - m.to.x) / m.scale.x + m.from.x, (y - m.to.y) / m.scale.y + m.from.y); };
        RandomGenerator random(7);
        std::vector<StrokePath> strokes;
        for (int i = 0; i < 800; ++i)
        {
            double const width = random.NextDouble(0.5, 24.0);
            int const pieces = 1 + random.NextInt(3);
            double const step = random.NextDouble(0.5, 30.0);
            Vector2<double> p = analysis(random.NextDouble(clip.x0 - 80.0, clip.x1 + 80.0),
                                         random.NextDouble(clip.y0 - 80.0, clip.y1 + 80.0));
            std::vector<Vector2<double>> points{p};
            for (int k = 0; k < 3 * pieces; ++k)
            {
                p = Vector2<double>(p.x + random.NextDouble(-step, step),
                                    p.y + random.NextDouble(-step, step));
                points.push_back(p);
            }
            strokes.push_back(Stroke(width, points));
        }
        StrokeListBounds bounds;
        bounds.Measure(strokes);
        std::vector<char> marks;
        ASSERT_TRUE(bounds.MarkReaching(strokes, m, clip, marks));
        ASSERT_EQ(marks.size(), strokes.size());
        int passedOver = 0, drawing = 0;
        for (size_t i = 0; i < strokes.size(); ++i)
        {
            bool const nothing = DrawsNothing({strokes[i]}, clip, m);
            drawing += !nothing;
            if (marks[i])
                continue;
            ++passedOver;
            EXPECT_TRUE(nothing) << "stroke " << i;
            // Nor would the renderer itself have built its outlines.
            StrokeOutlineBox const box = StrokeOutlineBox::AtFullWidth(strokes[i], m);
            EXPECT_FALSE(box.IsEverything() || box.Touches(clip)) << "stroke " << i;
        }
        // Neither side may be empty for the test to show anything.
        EXPECT_GT(passedOver, 100);
        EXPECT_GT(drawing, 40);
    }
}

TEST(StrokeListBoundsTest, LeavesTheRasteriserToJudgeWhatItCannotBound)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    double const inf = std::numeric_limits<double>::infinity();
    IntRect const clip(0, 0, 20, 20);
    // All far from the clip but for their doubtful parts.
    std::vector<StrokePath> const strokes{
        Stroke(2.0, {{500.0, 500.0}, {501.0, 500.0}, {502.0, 500.0}, {503.0, 500.0}}),
        Stroke(2.0, {{500.0, 500.0}, {nan, 500.0}, {502.0, 500.0}, {503.0, 500.0}}),
        Stroke(2.0, {{500.0, 500.0}, {501.0, 500.0}, {502.0, inf}, {503.0, 500.0}}),
        Stroke(nan, {{500.0, 500.0}, {501.0, 500.0}, {502.0, 500.0}, {503.0, 500.0}}),
        Stroke(2.0, {{3.0e9, 500.0}, {3.0e9, 501.0}, {3.0e9, 502.0}, {3.0e9, 503.0}}),
        Stroke(2.0, {}),
    };
    std::vector<char> const expected{0, 1, 1, 1, 1, 1};
    StrokeListBounds bounds;
    bounds.Measure(strokes);
    std::vector<char> marks;
    ASSERT_TRUE(bounds.MarkReaching(strokes, Scaled(1.0, 1.0), clip, marks));
    EXPECT_EQ(marks, expected);

    // Neither a mapping that flips nor one that is not a number maps boxes onto boxes.
    for (CoordinateMapping<double> const& m : {Scaled(-1.0, 1.0), Scaled(1.0, nan), Scaled(0.0, 1.0)})
    {
        ASSERT_TRUE(bounds.MarkReaching(strokes, m, clip, marks));
        EXPECT_EQ(marks, std::vector<char>(strokes.size(), 1));
    }

    // A list it was not measured for is not marked.
    marks.assign(3, 7);
    std::vector<StrokePath> const longer(strokes.size() + 1, strokes[0]);
    EXPECT_FALSE(bounds.MarkReaching(longer, Scaled(1.0, 1.0), clip, marks));
    EXPECT_EQ(marks, std::vector<char>(3, 7));
    // Nor are marks of another length taken for its own.
    Image<unsigned char> layer(PencilLayerLayout(), clip);
    std::vector<std::shared_ptr<ColorOperation<unsigned char>>> operations;
    CreatePencilSketchOperations(layer, operations, 1, 1, {Brush(255)}, 8.0f, 1.0);
    auto const drawLonger = [&]
    {
        StrokeRenderer<unsigned char, unsigned char>::RasterizeStrokes(
            longer, layer, operations, Scaled(1.0, 1.0), NeverAborted(), nullptr, &marks);
    };
    EXPECT_THROW(drawLonger(), std::invalid_argument);
}

template <class T> class PencilSketchRenderTileTest : public ::testing::Test
{
protected:
    static constexpr int kBytes = static_cast<int>(sizeof(T));

    void SetUp() override
    {
        testapp::EnsureApplication();
        testapp::ClearSettings();
        ASSERT_TRUE(harness::RegisterMedia());
        runner_ = std::make_unique<harness::BlockRunner<T>>(harness::MakePhoto(96, 72, kBytes, layout_),
                                                            layout_.Organization());
        runner_->parameters = harness::DefaultParameters(FiPS);
    }

    std::shared_ptr<PencilSketchPipelineData<T>> Data() const
    {
        return std::dynamic_pointer_cast<PencilSketchPipelineData<T>>(runner_->Data());
    }

    /// Runs the set-up alone and makes what a tile reads besides the renderer: the brush scale,
    /// the photograph and a blank paper.
    void RunSetUpStage()
    {
        runner_->stagesToRun = 1;
        ASSERT_EQ(runner_->Run(), JzResult::kSuccess);
        data_ = Data();
        ASSERT_TRUE(data_->strokeRenderer);
        ParameterMap const map = MediumParameterMap(runner_->parameters);
        context_ = ComputeMediumScale(MediumFamily::Sketch(), map, runner_->request, true);
        photo_ = harness::MakePhoto(96, 72, kBytes, layout_);
        source_ = std::make_unique<Image<T>>(layout_.Organization(), photo_->bounds,
                                             reinterpret_cast<T*>(photo_->data), photo_->rowBytes);
        paper_.Fill(T(0), paper_.bounds());
    }

    harness::PhotoLayout layout_;
    harness::FixtureTextures textures_;
    std::unique_ptr<harness::BlockRunner<T>> runner_;
    std::shared_ptr<PencilSketchPipelineData<T>> data_;
    BrushScaleContext context_;
    std::shared_ptr<JzImageBuffer> photo_;
    std::unique_ptr<Image<T>> source_;
    SingleChannelImage<T> paper_{IntRect(-10, -10, 110, 90)};
};

using SampleTypes = ::testing::Types<unsigned char, unsigned short>;
TYPED_TEST_SUITE(PencilSketchRenderTileTest, SampleTypes);

TYPED_TEST(PencilSketchRenderTileTest, GreyCurvesLookedUpMatchThemComputedPixelByPixel)
{
    using T = TypeParam;
    int const top = static_cast<int>(std::numeric_limits<T>::max());
    // A picture of fewer pixels than values is computed pixel by pixel, one of more looked up.
    for (IntRect const rect : {IntRect(3, 2, 13, 12), IntRect(-5, 0, 295, 300)})
        for (auto const& [contrast, brightness] :
             std::vector<std::pair<double, double>>{{0.4, 0.0}, {0.0, -0.3}, {-0.5, 0.6}, {1.0, 1.0}})
        {
            SCOPED_TRACE(testing::Message() << rect.Width() << " x " << rect.Height() << ", contrast "
                                            << contrast << ", brightness " << brightness);
            Image<T> grey(GreyImageLayout(true), rect);
            SingleChannelImage<T> expected(rect);
            int i = 0;
            for (int y = rect.y0; y < rect.y1; ++y)
                for (int x = rect.x0; x < rect.x1; ++x, ++i)
                {
                    T* p = grey.PixelAddress(x, y);
                    p[0] = static_cast<T>((i * 7919) % (top + 1));
                    p[1] = static_cast<T>(i % (top + 1));
                    *expected.PixelAddress(x, y) = p[0];
                }
            AdjustGrayBrightnessContrast(expected, NeverAborted(), NoProgress(), contrast, brightness);
            AdjustGreyToneCurves(grey, contrast, brightness);
            int wrongGrey = 0, wrongAlpha = 0;
            i = 0;
            for (int y = rect.y0; y < rect.y1; ++y)
                for (int x = rect.x0; x < rect.x1; ++x, ++i)
                {
                    wrongGrey += grey.PixelAddress(x, y)[0] != *expected.PixelAddress(x, y);
                    wrongAlpha += grey.PixelAddress(x, y)[1] != static_cast<T>(i % (top + 1));
                }
            EXPECT_EQ(wrongGrey, 0);
            EXPECT_EQ(wrongAlpha, 0);
        }
}

TYPED_TEST(PencilSketchRenderTileTest, ThinLayersStayTransparentAndDrawnLayersLeaveStraight)
{
    using T = TypeParam;
    ASSERT_NO_FATAL_FAILURE(this->RunSetUpStage());
    auto& runner = *this->runner_;
    auto const& data = this->data_;
    BrushScaleContext const& context = this->context_;
    Image<T> const& source = *this->source_;
    SingleChannelImage<T> const& paper = this->paper_;

    for (IntRect const thin : {IntRect(10, 10, 12, 60), IntRect(10, 10, 60, 12)})
    {
        Image<T> layer(PencilLayerLayout(), thin);
        layer.Fill(T(0), thin);
        data->strokeRenderer->RenderTile(runner.request, context, layer, source, layer, *data, paper,
                                         NoProgress());
        EXPECT_EQ(testimg::AllSamples(layer),
                  std::vector<T>(static_cast<size_t>(thin.Width() * thin.Height() * 2), 0));
    }

    IntRect const tile(20, 10, 80, 60);
    Image<T> layer(PencilLayerLayout(), tile.Expanded(6));
    layer.Fill(T(0), layer.bounds());
    Image<T> const out(this->layout_.Organization(), tile);
    data->strokeRenderer->RenderTile(runner.request, context, layer, source, out, *data, paper, NoProgress());
    EXPECT_EQ(layer.organization.straightAlpha, 1);
    // Straight: faint marks keep their grey, which premultiplied colour could not exceed.
    int faintAboveAlpha = 0, drawn = 0;
    for (int y = tile.y0; y < tile.y1; ++y)
        for (int x = tile.x0; x < tile.x1; ++x)
        {
            T const* p = layer.PixelAddress(x, y);
            drawn += p[1] != 0;
            faintAboveAlpha += p[1] != 0 && p[0] > p[1];
        }
    EXPECT_GT(drawn, tile.Width() * tile.Height() / 4);
    EXPECT_GT(faintAboveAlpha, 0);
}

TYPED_TEST(PencilSketchRenderTileTest, TilesDrawTheSameWithTheStrokeBoundsAsWithout)
{
    using T = TypeParam;
    ASSERT_NO_FATAL_FAILURE(this->RunSetUpStage());
    auto& renderer =
        dynamic_cast<PencilSketchStrokeRenderer<T, unsigned char>&>(*this->data_->strokeRenderer);
    ASSERT_FALSE(renderer.darkToneStrokes.empty());

    auto draw = [&](IntRect const& tile)
    {
        Image<T> layer(PencilLayerLayout(), tile.Expanded(4));
        layer.Fill(T(0), layer.bounds());
        Image<T> const out(this->layout_.Organization(), tile);
        renderer.RenderTile(this->runner_->request, this->context_, layer, *this->source_, out, *this->data_,
                            this->paper_, NoProgress());
        return testimg::AllSamples(layer);
    };
    std::vector<IntRect> const tiles{IntRect(0, 0, 96, 72), IntRect(0, 0, 24, 18), IntRect(50, 30, 70, 44),
                                     IntRect(80, 60, 96, 72)};
    std::vector<std::vector<T>> measured;
    for (IntRect const& tile : tiles)
        measured.push_back(draw(tile));
    renderer.edgeStrokeBounds = StrokeListBounds();
    renderer.darkToneStrokeBounds = StrokeListBounds();
    renderer.edgeToneStrokeBounds = StrokeListBounds();
    for (size_t i = 0; i < tiles.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(measured[i], draw(tiles[i]));
    }
}

TYPED_TEST(PencilSketchRenderTileTest, AnAreaWithoutItsOwnPencilDrawsWithTheFirst)
{
    // The fourth pencil is made transparent: with it the whole image draws nothing, so what
    // the painted area draws shows which pencil it took.
    for (char const* file : {"PencilBrush4-00.png", "PencilBrush4-01.png", "PencilBrush4-10.png"})
    {
        QImage clear(harness::FixtureTextures::kSide, harness::FixtureTextures::kSide, QImage::Format_ARGB32);
        clear.fill(qRgba(128, 128, 128, 0));
        ASSERT_TRUE(clear.save(this->textures_.Path(QStringLiteral("BrushTextures/") + file), "PNG"));
    }
    auto render = [&](int areaPencil)
    {
        auto& runner = *this->runner_;
        runner.Reset();
        runner.parameters = harness::DefaultParameters(FiPS);
        SetParameter(runner.parameters, PTbp, 3);
        ParameterMap overrides;
        if (areaPencil >= 0)
            overrides.insert(BEbs, areaPencil);
        MaskLayers areas;
        EXPECT_EQ(areas.AddLayer(overrides), 0);
        SetParameter(runner.parameters, PBco, areas.ToText());
        SetParameter(runner.parameters, PBm1, QStringLiteral("1 8 0 100 2 0.2 0.2 0.8 0.7"));
        EXPECT_EQ(runner.Run(), JzResult::kSuccess);
        return testimg::AllSamples(*runner.output);
    };
    std::vector<TypeParam> const none = render(-1);
    std::vector<TypeParam> const first = render(0);
    std::vector<TypeParam> const fourth = render(3);
    EXPECT_EQ(none, first);
    EXPECT_NE(none, fourth);
}

} // namespace
