// The pointillism medium's tiles: whole blocks through the medium harness (what a tile keeps of
// the photograph, the lit canvas colour where no dot lies) and the dot renderer drawn directly
// over a set-up made by the harness (a two-pixel canvas, areas without paper grain).

#include "media/paint_impasto/MediumFamily.h"
#include "media/pastel_pointillism/PastelPointillismMedia.h"
#include "media/pastel_pointillism/PointillismStrokeRenderer.h"
#include "media/toolkit/finishing/Lighting.h"
#include "render/masks/MaskLayers.h"
#include "strokes/scale/BrushScaleContext.h"
#include "tests/media/pastel_pointillism_tiles.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace
{

using namespace ParamId;

using namespace tiletest;

template <class T> class PointillismTileTest : public TileFixture<T>
{
};

TYPED_TEST_SUITE(PointillismTileTest, SampleTypes);

TYPED_TEST(PointillismTileTest, WithoutTexturesTheTileKeepsThePhotograph)
{
    auto runner = this->Runner(harness::DefaultParameters(FiPO));
    runner->blockIndex = 1;
    ASSERT_EQ(runner->Run(), JzResult::kSuccess);
    EXPECT_EQ(Differences(*runner->output, this->Photo()), 0);
}

TYPED_TEST(PointillismTileTest, AnUncoveredPixelShowsTheLitCanvasColourWithGain)
{
    using T = TypeParam;
    // In the photograph's transparent hole no paint shows: flat paper and paint ('CVpa' 0,
    // 'PTth' 0) leave two lighting passes of a level surface and the gain 1.2.
    ParameterMap map = harness::DefaultParameters(FiPO);
    SetParameter(map, CVct, QStringLiteral("RGB: 100 120 140 "));
    SetParameter(map, CVpa, 0);
    SetParameter(map, PTth, 0);
    SetParameter(map, CVpr, false);
    SetParameter(map, BKva, 0);
    auto runner = this->Runner(map);
    ASSERT_EQ(runner->Run(), JzResult::kSuccess);

    PixelOrganization const org(ColorSpace::RGB, 3, true, false, true);
    LightingModel model;
    model.Initialize(LightingParametersFromMap(map));
    Pixel<float> highlight = HighlightPixelFromMap(map, org);
    Pixel<float> shadow = ShadowPixel(org);
    Pixel<float> lit(org);
    int const rgb[3] = {100, 120, 140};
    float const full = static_cast<float>(this->kFull);
    for (int c = 0; c < 3; ++c)
        lit.samples[c] =
            static_cast<float>(static_cast<int>(static_cast<float>(rgb[c]) / 255.0f * full)) / full;
    lit.samples[3] = 1.0f;
    float const flat[2] = {0.0f, 0.0f};
    ApplyLighting(lit, highlight, shadow, flat, 0.0f, model, 1.0f, 1.0f);
    ApplyLighting(lit, highlight, shadow, flat, 0.0f, model, 1.0f, 0.75f);
    for (int c = 0; c < 3; ++c)
    {
        int const sample = static_cast<int>(std::clamp(lit.samples[c], 0.0f, 1.0f) * full);
        int const expected = std::clamp(static_cast<int>(sample * 1.2), 0, this->kFull);
        EXPECT_EQ(runner->output->PixelAddress(kHoleX, kHoleY)[c], static_cast<T>(expected)) << c;
        EXPECT_GT(expected, sample) << "the gain brightens";
    }
}

TYPED_TEST(PointillismTileTest, AreasGetNoPaperGrain)
{
    using T = TypeParam;
    // An area over the whole layer (the host's selection) replaces the tile's dots: with its mask full, the
    // canvas there is the area's layer alone, which no paper tile changes; the whole image's dots are
    // grained.
    ParameterMap map = harness::DefaultParameters(FiPO);
    SetParameter(map, CVpa, 100);
    AddSelectedArea(map);
    auto runner = this->Runner(map);
    this->SelectAll(*runner);
    ASSERT_EQ(runner->Run(), JzResult::kSuccess);
    auto const data = std::dynamic_pointer_cast<PointillismPipelineData<T>>(runner->Data());
    auto const mask = data->GetMaskImage(0, 0);
    ASSERT_TRUE(mask && data->strokeRenderer);
    ASSERT_FALSE(data->strokeRenderer->areaDots.at(0).empty());

    IntRect const tileRect(30, 20, 100, 80);
    IntRect const work = tileRect.Expanded(10);
    ASSERT_TRUE(work.EnclosedBy(mask->bounds()));
    for (int y = work.y0; y < work.y1; ++y)
        for (int x = work.x0; x < work.x1; ++x)
            ASSERT_EQ(*mask->PixelAddress(x, y), static_cast<T>(this->kFull)) << "the mask covers the tile";

    auto draw = [&](bool noisy, bool withArea)
    {
        BrushScaleContext const context =
            ComputeMediumScale(MediumFamily::Pointillism(), map, runner->request, true);
        Image<T> const source = this->Photo();
        Image<T> tile(source.organization, tileRect);
        Image<T> canvas(PixelOrganization(ColorSpace::RGB, 3, true, false, true), work);
        canvas.Fill(T(0), work);
        Image<unsigned short> height(PixelOrganization(ColorSpace::Gray, 1, true, false, true), work);
        height.Fill(static_cast<unsigned short>(0), work);
        SingleChannelImage<T> const paper = TileFixture<T>::Paper(work, noisy);
        MaskLayers const kept = data->maskLayers;
        if (!withArea)
            data->maskLayers = MaskLayers();
        data->strokeRenderer->RenderTile(runner->request, context, canvas, source, tile, *data, height, paper,
                                         nullptr);
        data->maskLayers = kept;
        return canvas;
    };
    EXPECT_GT(Differences(draw(true, false), draw(false, false)), 1000)
        << "the whole image's dots are grained";
    EXPECT_EQ(Differences(draw(true, true), draw(false, true)), 0) << "the area's are not";
}

TYPED_TEST(PointillismTileTest, ACanvasOfTwoPixelsIsLeftAlone)
{
    PointillismStrokeRenderer<TypeParam, unsigned char> renderer(nullptr);
    PointillismPipelineData<TypeParam> data;
    PixelOrganization const org(ColorSpace::RGB, 3, true, false);
    Image<TypeParam> canvas(org, IntRect(0, 0, 40, 2));
    canvas.Fill(static_cast<TypeParam>(9), canvas.bounds());
    Image<unsigned short> height(PixelOrganization(ColorSpace::Gray, 1, true, false), canvas.bounds());
    height.Fill(static_cast<unsigned short>(0), height.bounds());
    SingleChannelImage<TypeParam> paper(canvas.bounds());
    RenderParameters<TypeParam> request;
    BrushScaleContext context;
    renderer.RenderTile(request, context, canvas, canvas, canvas, data, height, paper, nullptr);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 40; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(canvas.PixelAddress(x, y)[c], 9) << "unchanged, still premultiplied";
}

TYPED_TEST(PointillismTileTest, StampsLongerThanTheMarginAreDrawnWhateverTheSplit)
{
    // The shortest strokes give the shortest margin while the stamps stay as wide as the brush:
    // stamps starting outside a tile's work area still reach into it. Without paper grain, whose
    // random numbers run tile by tile, every split paints the same picture.
    ParameterMap map = harness::DefaultParameters(FiPO);
    SetParameter(map, PTma, 0);
    SetParameter(map, PTbs, 100);
    SetParameter(map, CVpa, 0);
    auto const one = this->Render(map, 1);
    EXPECT_EQ(Differences(*one, *this->Render(map, 6)), 0);
    EXPECT_EQ(Differences(*one, *this->Render(map, 16)), 0);
}

TYPED_TEST(PointillismTileTest, GreyAndAlphaFirstPhotographsArePainted)
{
    using T = TypeParam;
    ParameterMap map = harness::DefaultParameters(FiPO);
    harness::PhotoLayout grey;
    grey.grey = true;
    auto const photo = harness::MakePhoto(kWidth, kHeight, this->kBytes, grey);
    Image<T> const original(grey.Organization(), photo->bounds, reinterpret_cast<T*>(photo->data),
                            photo->rowBytes);
    EXPECT_GT(Differences(*this->Render(map, 3, grey), original), 1LL * kWidth * kHeight / 2);

    // Alpha first, transparency preserved: the painting keeps the photograph's alpha where the host
    // puts it.
    harness::PhotoLayout first;
    first.alphaLast = false;
    SetParameter(map, CVpr, true);
    auto const painted = this->Render(map, 3, first);
    auto const source = harness::MakePhoto(kWidth, kHeight, this->kBytes, first);
    Image<T> const sourceImage(first.Organization(), source->bounds, reinterpret_cast<T*>(source->data),
                               source->rowBytes);
    long long colourChanged = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            ASSERT_EQ(painted->PixelAddress(x, y)[0], sourceImage.PixelAddress(x, y)[0]) << x << "," << y;
            for (int c = 1; c < 4; ++c)
                colourChanged += painted->PixelAddress(x, y)[c] != sourceImage.PixelAddress(x, y)[c] ? 1 : 0;
        }
    EXPECT_GT(colourChanged, 1LL * kWidth * kHeight);
}

} // namespace
