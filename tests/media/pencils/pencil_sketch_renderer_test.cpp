// The pencil sketch's stroke renderer: a layer too thin to draw stays transparent, the tone blur
// follows 'PTet', shading dabs are culled by their position yet keep their place in the turn of
// operations, the layer leaves straight, and an area without its own pencil draws with the first
// one whatever the whole image's choice; a tile drawn with the stroke lists' reaches matches one
// drawn without; the grey's curves looked up from a table match them computed pixel by pixel.

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "media/family/MediumFamily.h"
#include "media/pen_ink_watercolour/InkGrey.h"
#include "media/pencils/PencilSketchMedium.h"
#include "media/pencils/PencilSketchOperation.h"
#include "media/pencils/PencilSketchStrokeRenderer.h"
#include "media/pencils/SketchValues.h"
#include "media/toolkit/finishing/ColorAndTone.h"
#include "render/masks/MaskLayers.h"
#include "render/parameters/ParameterIds.h"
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

// The 8 by 8 brush holds one flat grey of 100, so the alpha alone decides whether a dab drawn with
// it leaves a mark: 0 leaves nothing, 255 marks fully.
std::shared_ptr<Image<unsigned char>> Brush(unsigned char alpha)
{
    auto brush = std::make_shared<Image<unsigned char>>(testimg::Gray(true), IntRect(0, 0, 8, 8));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            testimg::Set<unsigned char>(*brush, x, y, {100, alpha});
    return brush;
}

// The dab's colour has one grey channel and no alpha, set to black. Position, size and reach are
// plain pixel values, as the test below draws through an identity mapping.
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

// The blur follows the stroke scale in a straight line from a fifth of it at 0 to a tenth at 100.
// With a scale of 10 that gives 2.0 and 1.0, and the middle setting of 50 gives 1.5.
TEST(PencilSketchRendererTest, ToneBlurFollowsPhotorealism)
{
    EXPECT_FLOAT_EQ(SketchToneSigma(10.0f, 0), 2.0f);
    EXPECT_FLOAT_EQ(SketchToneSigma(10.0f, 100), 1.0f);
    EXPECT_FLOAT_EQ(SketchToneSigma(10.0f, 50), 1.5f);
}

// Dabs take the operations in turn by their index in the list. If a culled dab gave up its turn,
// dab 1 would move to operation 0, whose brush is transparent, and the left half would stay empty.
// A mark on the left therefore proves that the turn was kept.
TEST(PencilSketchRendererTest, DabsOutsideTheClipAreSkippedButKeepTheirTurn)
{
    using Renderer = PencilSketchStrokeRenderer<unsigned char, unsigned char>;
    // The layer is 40 pixels wide while the clip ends at 26, so marks that strayed past the clip
    // would still land in the layer and be counted.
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
    // Channel 1 is the alpha, so any pixel marked at all counts, however dark its grey. The split
    // at x = 20 parts the two dabs: dab 1 sits at 10 on the left, dab 0 at 28 on the right.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            (x < 20 ? left : right) += layer.PixelAddress(x, y)[1] != 0;
    EXPECT_GT(left, 10) << "dab 1 drawn with operation 1";
    EXPECT_EQ(right, 0) << "dab 0 culled by its position";
}

// Each sample type gets a fresh fixture for each test. SetUp only prepares a runner with default
// parameters; tests that call the renderer directly go on to RunSetUpStage, while others run the
// whole medium through the runner.
template <class T> class PencilSketchRenderTileTest : public ::testing::Test
{
protected:
    static constexpr int kBytes = static_cast<int>(sizeof(T));

    // The media must be registered before a runner is made for one of them. A failed assertion
    // here also keeps the test body from running, so the tests can use runner_ without checking
    // it.
    void SetUp() override
    {
        testapp::EnsureApplication();
        testapp::ClearSettings();
        ASSERT_TRUE(harness::RegisterMedia());
        runner_ = std::make_unique<harness::BlockRunner<T>>(harness::MakePhoto(96, 72, kBytes, layout_),
                                                            layout_.Organization());
        runner_->parameters = harness::DefaultParameters(FiPS);
    }

    // The result is null when the runner has no data or holds data of another medium or sample
    // type.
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
        // The photograph is made with the same arguments as the runner's own, so the tiles read
        // the picture for which the strokes were placed.
        photo_ = harness::MakePhoto(96, 72, kBytes, layout_);
        source_ = std::make_unique<Image<T>>(layout_.Organization(), photo_->bounds,
                                             reinterpret_cast<T*>(photo_->data), photo_->rowBytes);
        paper_.Fill(T(0), paper_.bounds());
    }

    harness::PhotoLayout layout_;
    // Members are built before SetUp runs and destroyed in reverse order, so the textures exist
    // before the runner and outlast it. In the same way photo_ stands before source_, which is
    // built on its buffer.
    harness::FixtureTextures textures_;
    std::unique_ptr<harness::BlockRunner<T>> runner_;
    std::shared_ptr<PencilSketchPipelineData<T>> data_;
    BrushScaleContext context_;
    std::shared_ptr<JzImageBuffer> photo_;
    std::unique_ptr<Image<T>> source_;
    // The paper reaches past the 96 by 72 photograph on all sides, which leaves room for layers
    // larger than their tile: the whole picture grown by 4 runs from -4 to 100 across and -4 to 76
    // down.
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
                    // 7919 is odd and so shares no factor with 256 or 65536: the greys run through
                    // every value once before repeating, and the large picture tests the whole
                    // table. At i = 1 an 8-bit grey is 7919 % 256 = 239. The largest product,
                    // about 713 million, still fits an int.
                    p[0] = static_cast<T>((i * 7919) % (top + 1));
                    // The alpha counts up separately from the grey and is often smaller than it.
                    // Curves that scaled by the alpha, or wrote to it, would show in the counts
                    // below.
                    p[1] = static_cast<T>(i % (top + 1));
                    *expected.PixelAddress(x, y) = p[0];
                }
            // The reference holds the same greys without an alpha and goes through the general
            // grey adjustment, so the two functions must agree exactly, rounding included.
            AdjustGrayBrightnessContrast(expected, NeverAborted(), NoProgress(), contrast, brightness);
            AdjustGreyToneCurves(grey, contrast, brightness);
            // Mismatches are counted and asserted once, as a check on each pixel could print up to
            // 90000 failures for one picture.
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

    // One layer is 2 pixels wide and 50 high, the other 50 wide and 2 high, so each dimension has
    // to be tested on its own. All 2 * 50 * 2 = 200 samples must stay at the zero they were filled
    // with.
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
    // The strokes are read back from the layer; this image is const and supplies the tile's bounds
    // and organization.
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
            // Premultiplied grey is the grey times its alpha share and cannot pass the alpha: in 8
            // bits, grey 100 at alpha 40 would be stored as about 16. A stored 100 beside an alpha
            // of 40 can only be straight.
            faintAboveAlpha += p[1] != 0 && p[0] > p[1];
        }
    // The tile has 60 * 50 = 3000 pixels, so more than 750 must carry a mark. This also keeps the
    // check for faint marks from resting on a nearly empty layer.
    EXPECT_GT(drawn, tile.Width() * tile.Height() / 4);
    EXPECT_GT(faintAboveAlpha, 0);
}

TYPED_TEST(PencilSketchRenderTileTest, TilesDrawTheSameWithTheStrokeReachesAsWithout)
{
    using T = TypeParam;
    ASSERT_NO_FATAL_FAILURE(this->RunSetUpStage());
    // Casting to a reference throws if the renderer is of another type, so a wrong type ends the
    // test instead of giving a null pointer. The reference is to the live renderer in data_, so
    // the switch below changes the one that draws.
    auto& renderer =
        dynamic_cast<PencilSketchStrokeRenderer<T, unsigned char>&>(*this->data_->strokeRenderer);
    ASSERT_FALSE(renderer.darkToneStrokes.empty());

    // Each call starts from a cleared layer, so two drawings of a tile can differ only through the
    // renderer. The samples compared include the margin around the tile.
    auto draw = [&](IntRect const& tile)
    {
        Image<T> layer(PencilLayerLayout(), tile.Expanded(4));
        layer.Fill(T(0), layer.bounds());
        Image<T> const out(this->layout_.Organization(), tile);
        renderer.RenderTile(this->runner_->request, this->context_, layer, *this->source_, out, *this->data_,
                            this->paper_, NoProgress());
        return testimg::AllSamples(layer);
    };
    // The whole picture, two opposite corners and a piece of the middle: small tiles leave many
    // strokes outside, and the corner tiles have margins beyond the picture's edge.
    std::vector<IntRect> const tiles{IntRect(0, 0, 96, 72), IntRect(0, 0, 24, 18), IntRect(50, 30, 70, 44),
                                     IntRect(80, 60, 96, 72)};
    std::vector<std::vector<T>> measured;
    for (IntRect const& tile : tiles)
        measured.push_back(draw(tile));
    // The tiles above were drawn with the reaches as the set-up left them. From here on culling is
    // off, and any stroke it had wrongly left out would make a tile differ.
    renderer.strokeReaches.culling = false;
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
        // ARGB32 keeps straight alpha, so the grey of 128 survives beside an alpha of 0. The files
        // are replaced before the first run of this test, so its runs load the clear ones.
        QImage clear(harness::FixtureTextures::kSide, harness::FixtureTextures::kSide, QImage::Format_ARGB32);
        clear.fill(qRgba(128, 128, 128, 0));
        ASSERT_TRUE(clear.save(this->textures_.Path(QStringLiteral("BrushTextures/") + file), "PNG"));
    }
    // The lambda returns a value, so it uses EXPECT: the ASSERT macros contain a bare return and
    // do not compile here. A negative areaPencil leaves BEbs out of the overrides altogether,
    // which is not the same as setting it to 0.
    auto render = [&](int areaPencil)
    {
        auto& runner = *this->runner_;
        runner.Reset();
        runner.parameters = harness::DefaultParameters(FiPS);
        // Pencils count from 0, so 3 is the fourth, the one made transparent above. Layers and
        // mask are alike in all three runs; BEbs alone differs.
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
    // The second check gives the first its weight. If the area drew nothing at all, the three
    // pictures would be equal and the first check would pass without proving which pencil was
    // used.
    EXPECT_EQ(none, first);
    EXPECT_NE(none, fourth);
}

} // namespace
