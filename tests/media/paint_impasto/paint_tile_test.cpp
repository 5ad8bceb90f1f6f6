// The oil paint medium's tiles, rendered through one block of the medium harness over fixture
// textures and synthetic photographs: what a tile keeps of the photograph, transparency in both
// alpha positions, grey photographs, the vignette switch, and that the picture does not depend
// on how the block is split into tiles.

#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/SampleTraits.h"
#include "media/MediaCatalog.h"
#include "media/paint_impasto/PaintMedium.h"
#include "media/paint_impasto/PaintStrokeRenderer.h"
#include "strokes/scale/BrushScaleContext.h"
#include "tests/support/FixtureTextures.h"
#include "tests/support/MediumHarness.h"
#include "tests/support/SyntheticPhotos.h"
#include "tests/support/TestApplication.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace
{

using namespace ParamId;

constexpr int kWidth = 150;
constexpr int kHeight = 110;

/// Samples of the two images (same bounds and layout) that differ.
template <class T> long long Differences(Image<T> const& a, Image<T> const& b)
{
    long long n = 0;
    IntRect const r = a.bounds();
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            for (int c = 0; c < a.channels(); ++c)
                n += a.PixelAddress(x, y)[c] != b.PixelAddress(x, y)[c] ? 1 : 0;
    return n;
}

template <class T> class PaintTileTest : public ::testing::Test
{
protected:
    static constexpr int kBytes = static_cast<int>(sizeof(T));

    void SetUp() override
    {
        testapp::ClearSettings();
        ASSERT_TRUE(RegisterAllMedia());
        textures_ = std::make_unique<harness::FixtureTextures>();
    }

    /// A fresh runner over the photograph in the given layout, at the medium's defaults.
    std::unique_ptr<harness::BlockRunner<T>> Runner(harness::PhotoLayout const& layout = {})
    {
        auto runner = std::make_unique<harness::BlockRunner<T>>(
            harness::MakePhoto(kWidth, kHeight, kBytes, layout), layout.Organization());
        runner->parameters = harness::DefaultParameters(FiOP);
        runner->taskCount = 1;
        return runner;
    }

    /// The rendered block of a fresh pipeline.
    std::shared_ptr<Image<T>> Render(ParameterMap const& parameters, int tasks = 1,
                                     harness::PhotoLayout const& layout = {})
    {
        auto runner = Runner(layout);
        runner->parameters = parameters;
        runner->taskCount = tasks;
        EXPECT_EQ(runner->Run(), JzResult::kSuccess);
        return runner->output;
    }

    std::unique_ptr<harness::FixtureTextures> textures_;
};

using SampleTypes = ::testing::Types<unsigned char, unsigned short>;
TYPED_TEST_SUITE(PaintTileTest, SampleTypes);

TYPED_TEST(PaintTileTest, PaintsReproduciblyWhateverTheSplitIntoTiles)
{
    ParameterMap map = harness::DefaultParameters(FiOP);
    auto const photo = this->Runner();
    ASSERT_EQ(photo->Run(), JzResult::kSuccess);
    auto const one = photo->output;

    // Most samples are painted over.
    auto source = this->Runner();
    SetParameter(source->parameters, PBm1, QStringLiteral("-1"));
    source->blockIndex = 1; // masks only: the tiles keep the photograph
    ASSERT_EQ(source->Run(), JzResult::kSuccess);
    long long const painted = Differences(*one, *source->output);
    EXPECT_GT(painted, 3LL * kWidth * kHeight / 2);

    EXPECT_EQ(Differences(*one, *this->Render(map)), 0) << "a second render";
    EXPECT_EQ(Differences(*one, *this->Render(map, 4)), 0) << "four tiles";
    EXPECT_EQ(Differences(*one, *this->Render(map, 7)), 0) << "seven tiles";

    SetParameter(map, RndS, GetIntParameter(map, RndS) + 1);
    EXPECT_GT(Differences(*one, *this->Render(map)), 0) << "another seed";
}

TYPED_TEST(PaintTileTest, DabsLongerThanTheMarginAreDrawnByEveryTileTheyReach)
{
    // The shortest strokes give the shortest margin (0.1 of the brush), while the dabs stay as
    // wide as the brush: dabs starting outside a tile's work area still reach into it.
    ParameterMap map = harness::DefaultParameters(FiOP);
    SetParameter(map, PTma, 0);
    SetParameter(map, PTbs, 100);
    auto const one = this->Render(map, 1);
    EXPECT_EQ(Differences(*one, *this->Render(map, 6)), 0);
    EXPECT_EQ(Differences(*one, *this->Render(map, 16)), 0);
}

TYPED_TEST(PaintTileTest, AMaskedAreaPaintsTheSameWhateverTheSplitIntoTiles)
{
    // The area's dabs land on a canvas of their own, masked and composited over the tile's:
    // split into tiles, each pixel and the relief around it must still receive all of them.
    ParameterMap plain = harness::DefaultParameters(FiOP);
    SetParameter(plain, PTbs, 60);
    ParameterMap map = plain;
    SetParameter(map, PBm1, QStringLiteral("1 30 0 100 2 0.1 0.2 0.9 0.8"));
    auto const one = this->Render(map, 1);
    EXPECT_GT(Differences(*one, *this->Render(plain, 1)), 0) << "the area";
    for (int const tasks : {3, 8, 13})
        EXPECT_EQ(Differences(*one, *this->Render(map, tasks)), 0) << tasks << " tiles";
}

TYPED_TEST(PaintTileTest, ColourAndToneChangeEveryTileAlike)
{
    ParameterMap map = harness::DefaultParameters(FiOP);
    SetParameter(map, COwa, 40);
    SetParameter(map, COsb, -30);
    SetParameter(map, COcb, 50);
    SetParameter(map, CObb, 20);
    auto const one = this->Render(map, 1);
    EXPECT_GT(Differences(*one, *this->Render(harness::DefaultParameters(FiOP), 1)), 0) << "the tone";
    for (int const tasks : {4, 9})
        EXPECT_EQ(Differences(*one, *this->Render(map, tasks)), 0) << tasks << " tiles";
}

TYPED_TEST(PaintTileTest, WithoutTexturesTheTileKeepsThePhotograph)
{
    // A later block on a pipeline that never ran the first block's set-up.
    auto runner = this->Runner();
    runner->blockIndex = 1;
    ASSERT_EQ(runner->Run(), JzResult::kSuccess);
    Image<TypeParam> const& out = *runner->output;
    // The harness starts the block as the source copy; reading the source back gives the photo.
    auto const photo = harness::MakePhoto(kWidth, kHeight, this->kBytes);
    Image<TypeParam> const original(harness::PhotoLayout().Organization(), photo->bounds,
                                    reinterpret_cast<TypeParam*>(photo->data), photo->rowBytes);
    EXPECT_EQ(Differences(out, original), 0);
}

TYPED_TEST(PaintTileTest, PreservedTransparencyKeepsTheSourceAlphaInBothAlphaPositions)
{
    using T = TypeParam;
    for (bool alphaLast : {true, false})
    {
        harness::PhotoLayout layout;
        layout.alphaLast = alphaLast;
        PixelOrganization const org = layout.Organization();
        auto const photo = harness::MakePhoto(kWidth, kHeight, this->kBytes, layout);
        Image<T> const original(org, photo->bounds, reinterpret_cast<T*>(photo->data), photo->rowBytes);

        ParameterMap map = harness::DefaultParameters(FiOP);
        SetParameter(map, CVpr, true);
        auto const kept = this->Render(map, 3, layout);
        SetParameter(map, CVpr, false);
        SetParameter(map, CVct, QStringLiteral("RGB: 200 40 40 "));
        SetParameter(map, CVpt, CVp0);
        auto const opaque = this->Render(map, 3, layout);

        int const a = org.AlphaIndex();
        int const c0 = org.ColorStart();
        long long alphaKept = 0, colourChanged = 0, notOpaque = 0;
        int holeRed = -1, holeBlue = -1;
        bool holeUniform = true;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
            {
                T const* s = original.PixelAddress(x, y);
                T const* k = kept->PixelAddress(x, y);
                T const* o = opaque->PixelAddress(x, y);
                alphaKept += k[a] == s[a] ? 1 : 0;
                colourChanged += k[c0] != s[c0] || k[c0 + 2] != s[c0 + 2] ? 1 : 0;
                notOpaque += o[a] != FullScaleOf<T, int>() ? 1 : 0;
                if (s[a] == 0)
                {
                    if (holeRed < 0)
                    {
                        holeRed = o[c0];
                        holeBlue = o[c0 + 2];
                    }
                    holeUniform = holeUniform && o[c0] == holeRed && o[c0 + 2] == holeBlue;
                }
            }
        SCOPED_TRACE(alphaLast ? "alpha last" : "alpha first");
        EXPECT_EQ(alphaKept, 1LL * kWidth * kHeight);
        EXPECT_GT(colourChanged, 1LL * kWidth * kHeight / 2);
        EXPECT_EQ(notOpaque, 0);
        ASSERT_GE(holeRed, 0) << "the photograph has a transparent hole";
        EXPECT_TRUE(holeUniform) << "the plain canvas colour shows in the hole";
        EXPECT_GT(holeRed, 2 * holeBlue) << "and it is the canvas colour";
    }
}

TYPED_TEST(PaintTileTest, AlphaFirstPaintsTheSamePictureAsAlphaLast)
{
    ParameterMap map = harness::DefaultParameters(FiOP);
    SetParameter(map, CVpr, true);
    harness::PhotoLayout first;
    first.alphaLast = false;
    auto const last = this->Render(map, 2);
    auto const front = this->Render(map, 2, first);
    long long differing = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 4; ++c)
                differing += last->PixelAddress(x, y)[c] != front->PixelAddress(x, y)[(c + 1) % 4] ? 1 : 0;
    EXPECT_EQ(differing, 0);
}

TYPED_TEST(PaintTileTest, AGreyPhotographWithAlphaIsPainted)
{
    harness::PhotoLayout grey;
    grey.grey = true;
    auto runner = this->Runner(grey);
    runner->taskCount = 3;
    ASSERT_EQ(runner->Run(), JzResult::kSuccess);
    auto const photo = harness::MakePhoto(kWidth, kHeight, this->kBytes, grey);
    Image<TypeParam> const original(grey.Organization(), photo->bounds,
                                    reinterpret_cast<TypeParam*>(photo->data), photo->rowBytes);
    EXPECT_GT(Differences(*runner->output, original), 1LL * kWidth * kHeight / 2);
}

TYPED_TEST(PaintTileTest, NoVignetteOpacityMeansNoVignette)
{
    ParameterMap map = harness::DefaultParameters(FiOP);
    SetParameter(map, BKva, 0);
    auto const plain = this->Render(map);
    SetParameter(map, BKvs, -60);
    SetParameter(map, BKvc, QStringLiteral("RGB: 255 0 0 "));
    EXPECT_EQ(Differences(*plain, *this->Render(map)), 0);
    SetParameter(map, BKva, 60);
    EXPECT_GT(Differences(*plain, *this->Render(map)), 0);
}

TYPED_TEST(PaintTileTest, AHostSelectionPaintsArea0Again)
{
    ParameterMap map = harness::DefaultParameters(FiOP);
    auto const without = this->Render(map, 2);
    harness::HostSession session(true);
    auto const with = this->Render(map, 2);
    EXPECT_GT(Differences(*without, *with), 0);
}

TYPED_TEST(PaintTileTest, AnAreaWithoutListsIsSkipped)
{
    // The lists were made for no area; a later block's set-up then opens one (only masks are
    // prepared there), so the tiles meet an area with a mask but without dab or stroke lists.
    auto runner = this->Runner();
    for (int id : {PBm1, PBm2, PBm3})
        SetParameter(runner->parameters, id, QStringLiteral("-1"));
    ASSERT_EQ(runner->Run(), JzResult::kSuccess);
    auto const before = runner->output;
    SetParameter(runner->parameters, PBm1, QStringLiteral("1 30 0 100 2 0.1 0.2 0.9 0.8"));
    runner->blockIndex = 1;
    ASSERT_EQ(runner->Run(), JzResult::kSuccess);
    auto const data = std::dynamic_pointer_cast<PaintPipelineData<TypeParam>>(runner->Data());
    ASSERT_TRUE(data->GetMaskImage(0, runner->maskPass));
    EXPECT_TRUE(data->strokeRenderer->areaDabs.empty());
    EXPECT_EQ(Differences(*before, *runner->output), 0);
}

TYPED_TEST(PaintTileTest, OneBlockOrSeveralPaintTheSamePicture)
{
    // Later blocks reuse the first block's strokes; only their masks are prepared anew.
    harness::FinalRender render;
    render.source = harness::MakePhoto(1100, 260, this->kBytes);
    render.organization = harness::PhotoLayout().Organization();
    render.parameters = harness::DefaultParameters(FiOP);
    SetParameter(render.parameters, PBm1, QStringLiteral("1 30 0 100 2 0.1 0.2 0.9 0.8"));
    render.threads = 2;
    ASSERT_EQ(render.BlockCount(), 1);
    ASSERT_EQ(render.Run(), JzResult::kSuccess);
    auto const whole = render.output;

    render.memoryMiB = harness::FinalRender::kSmallMachineMiB;
    render.filter.reset();
    ASSERT_GT(render.BlockCount(), 1);
    ASSERT_EQ(render.Run(), JzResult::kSuccess);
    long long differing = 0;
    for (int y = 0; y < whole->bounds.y1; ++y)
        differing += std::memcmp(whole->PixelAddress(0, y), render.output->PixelAddress(0, y),
                                 static_cast<size_t>(whole->bounds.x1) * whole->bytesPerPixel) != 0;
    EXPECT_EQ(differing, 0) << "rows differing";
}

TEST(PaintStrokeRenderer, ACanvasOfTwoPixelsIsLeftAlone)
{
    PaintStrokeRenderer<unsigned char, unsigned char> renderer(nullptr);
    PaintPipelineData<unsigned char> data;
    PixelOrganization const org(ColorSpace::RGB, 3, true, false);
    Image<unsigned char> canvas(org, IntRect(0, 0, 2, 40));
    canvas.Fill(static_cast<unsigned char>(0), canvas.bounds());
    Image<unsigned short> height(PixelOrganization(ColorSpace::Gray, 1, true, false), canvas.bounds());
    height.Fill(static_cast<unsigned short>(0), height.bounds());
    Image<unsigned char> source(org, canvas.bounds());
    source.Fill(static_cast<unsigned char>(200), source.bounds());
    SingleChannelImage<unsigned char> paper(canvas.bounds());
    RenderParameters<unsigned char> request;
    BrushScaleContext context;
    // No textures: anything beyond the size test would fail.
    renderer.RenderTile(request, context, canvas, source, source, data, height, paper, NoProgress());
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 2; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(canvas.PixelAddress(x, y)[c], 0);
}

} // namespace
