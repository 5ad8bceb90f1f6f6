// The pointillism medium's tiles: whole blocks through the medium harness (what a tile keeps of
// the photograph, the lit canvas colour where no dot lies) and the dot renderer drawn directly
// over a set-up made by the harness (a two-pixel canvas, areas without paper grain).

#include "imaging/core/ProgressUpdateSink.h"
#include "media/family/MediumFamily.h"
#include "media/pastel_pointillism/PastelPointillismMedia.h"
#include "media/pastel_pointillism/PointillismStrokeRenderer.h"
#include "media/toolkit/finishing/Lighting.h"
#include "render/masks/MaskLayers.h"
#include "strokes/scale/BrushScaleContext.h"
#include "tests/media/pastel_pointillism/pastel_pointillism_tiles.h"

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
    this->ExpectALaterBlockAloneKeepsThePhotograph(FiPO);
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
                                         NoProgress());
        data->maskLayers = kept;
        return canvas;
    };
    EXPECT_GT(Differences(draw(true, false), draw(false, false)), 1000)
        << "the whole image's dots are grained";
    EXPECT_EQ(Differences(draw(true, true), draw(false, true)), 0) << "the area's are not";
}

TYPED_TEST(PointillismTileTest, ACanvasOfTwoPixelsIsLeftAlone)
{
    TileFixture<TypeParam>::template ExpectANarrowCanvasLeftAlone<
        PointillismStrokeRenderer<TypeParam, unsigned char>, PointillismPipelineData<TypeParam>>(
        IntRect(0, 0, 40, 2));
}

TYPED_TEST(PointillismTileTest, StampsLongerThanTheMarginAreDrawnWhateverTheSplit)
{
    this->ExpectLongStampsIgnoreTheSplit(FiPO);
}

TYPED_TEST(PointillismTileTest, AMaskedAreaPaintsTheSameWhateverTheSplitIntoTiles)
{
    this->ExpectAMaskedAreaIgnoresTheSplit(FiPO);
}

TYPED_TEST(PointillismTileTest, GreyAndAlphaFirstPhotographsArePainted)
{
    this->ExpectGreyAndAlphaFirstPhotographsPainted(FiPO);
}

} // namespace
