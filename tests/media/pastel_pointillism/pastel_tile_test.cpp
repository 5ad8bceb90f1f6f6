// The pastel medium's tiles: the stroke renderer drawn directly over a set-up made by the medium
// harness (brush styles, paper grain, areas), and whole blocks through the harness (what a tile
// keeps of the photograph, the light without shading or gain).

#include "imaging/core/ProgressUpdateSink.h"
#include "media/family/MediumFamily.h"
#include "media/family/StrokeRenderShared.h"
#include "media/pastel_pointillism/PastelPointillismMedia.h"
#include "media/pastel_pointillism/PastelStrokeRenderer.h"
#include "render/masks/MaskLayers.h"
#include "strokes/scale/BrushScaleContext.h"
#include "tests/media/pastel_pointillism/pastel_pointillism_tiles.h"

#include <gtest/gtest.h>
#include <memory>

namespace
{

using namespace ParamId;

using namespace tiletest;

template <class T> class PastelTileTest : public TileFixture<T>
{
protected:
    /// The renderer's canvas for the tile (20, 15)-(90, 75) of the runner's last set-up, drawn with
    /// `map` as the tile task's accepted map, on a paper tile of the given constant or noise.
    Image<T> DrawTile(harness::BlockRunner<T>& runner, PastelStrokeRenderer<T, unsigned char> const& renderer,
                      ParameterMap const& map, bool canvasEnabled, bool noisyPaper)
    {
        auto const data = std::dynamic_pointer_cast<PastelPipelineData<T>>(runner.Data());
        EXPECT_TRUE(data);
        IntRect const tileRect(20, 15, 90, 75);
        BrushScaleContext const context =
            ComputeMediumScale(MediumFamily::Pastel(), map, runner.request, canvasEnabled);
        IntRect const work = tileRect.Expanded(12);
        Image<T> const source = this->Photo();
        Image<T> tile(source.organization, tileRect);
        PixelOrganization const canvasLayout(source.organization.space, source.organization.colorChannels,
                                             true, false, true);
        Image<T> canvas(canvasLayout, work);
        canvas.Fill(T(0), work);
        Image<unsigned short> height(PixelOrganization(ColorSpace::Gray, 1, true, false, true), work);
        height.Fill(static_cast<unsigned short>(0), work);
        SingleChannelImage<T> const paper = this->Paper(work, noisyPaper);
        renderer.RenderTile(runner.request, context, canvas, source, tile, *data, height, paper,
                            NoProgress());
        return canvas;
    }
};

TYPED_TEST_SUITE(PastelTileTest, SampleTypes);

TYPED_TEST(PastelTileTest, TheBrushStyleIsClampedToTheLoadedSets)
{
    ParameterMap map = harness::DefaultParameters(FiPA);
    auto runner = this->Runner(map);
    ASSERT_EQ(runner->Run(), JzResult::kSuccess);
    auto const& renderer =
        *std::dynamic_pointer_cast<PastelPipelineData<TypeParam>>(runner->Data())->strokeRenderer;
    auto style = [&](int index)
    {
        ParameterMap m = map;
        SetParameter(m, PTbp, index);
        return this->DrawTile(*runner, renderer, m, true, false);
    };
    Image<TypeParam> const first = style(0);
    Image<TypeParam> const fourth = style(3);
    EXPECT_GT(Differences(first, fourth), 100) << "the styles differ";
    EXPECT_EQ(Differences(style(7), fourth), 0) << "7 draws with the fourth set";
    EXPECT_EQ(Differences(style(-1), first), 0) << "-1 draws with the first set";
}

TYPED_TEST(PastelTileTest, PaperGrainOnlyWithCanvasAndThickness)
{
    ParameterMap map = harness::DefaultParameters(FiPA);
    auto runner = this->Runner(map);
    ASSERT_EQ(runner->Run(), JzResult::kSuccess);
    auto const& renderer =
        *std::dynamic_pointer_cast<PastelPipelineData<TypeParam>>(runner->Data())->strokeRenderer;
    ParameterMap grainy = map;
    SetParameter(grainy, CVpa, 100);
    EXPECT_GT(Differences(this->DrawTile(*runner, renderer, grainy, true, true),
                          this->DrawTile(*runner, renderer, grainy, true, false)),
              1000);
    EXPECT_EQ(Differences(this->DrawTile(*runner, renderer, grainy, false, true),
                          this->DrawTile(*runner, renderer, grainy, false, false)),
              0)
        << "canvas off";
    ParameterMap flat = map;
    SetParameter(flat, CVpa, 0);
    EXPECT_EQ(Differences(this->DrawTile(*runner, renderer, flat, true, true),
                          this->DrawTile(*runner, renderer, flat, true, false)),
              0)
        << "'CVpa' 0";
}

TYPED_TEST(PastelTileTest, InsideAFullyMaskedAreaItsGapsBecomeTransparent)
{
    ParameterMap map = harness::DefaultParameters(FiPA);
    AddSelectedArea(map);
    auto runner = this->Runner(map);
    this->SelectAll(*runner);
    ASSERT_EQ(runner->Run(), JzResult::kSuccess);
    auto const data = std::dynamic_pointer_cast<PastelPipelineData<TypeParam>>(runner->Data());
    auto const mask = data->GetMaskImage(0, 0);
    ASSERT_TRUE(mask);
    // The same lists, but the area lays nothing: every fully masked pixel is pulled to transparent.
    PastelStrokeRenderer<TypeParam, unsigned char> empty = *data->strokeRenderer;
    ASSERT_FALSE(empty.areaDabs.at(0).empty());
    empty.areaDabs[0].clear();
    empty.areaEdgeStrokes[0].clear();
    Image<TypeParam> const canvas = this->DrawTile(*runner, empty, map, true, false);
    long long full = 0;
    IntRect const r = canvas.bounds();
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            if (mask->bounds().Contains(x, y) && *mask->PixelAddress(x, y) == this->kFull)
            {
                ++full;
                ASSERT_EQ(canvas.PixelAddress(x, y)[canvas.organization.AlphaIndex()], 0) << x << "," << y;
            }
    EXPECT_GT(full, 1000);

    // With its lists the area paints there.
    Image<TypeParam> const painted = this->DrawTile(*runner, *data->strokeRenderer, map, true, false);
    EXPECT_GT(Differences(painted, canvas), 1000);
}

TYPED_TEST(PastelTileTest, ACanvasOfTwoPixelsIsLeftAlone)
{
    TileFixture<TypeParam>::template ExpectANarrowCanvasLeftAlone<
        PastelStrokeRenderer<TypeParam, unsigned char>, PastelPipelineData<TypeParam>>(IntRect(0, 0, 2, 2));
}

TYPED_TEST(PastelTileTest, WithoutTexturesTheTileKeepsThePhotograph)
{
    this->ExpectALaterBlockAloneKeepsThePhotograph(FiPA);
}

TYPED_TEST(PastelTileTest, TheCanvasIsLitByAHighlightOnlyWithoutGain)
{
    using T = TypeParam;
    // A mid-grey canvas in the photograph's transparent hole: no gain, no shading by the paper's
    // relief, and without highlight brightness exactly the canvas colour.
    ParameterMap map = harness::DefaultParameters(FiPA);
    SetParameter(map, CVct, QStringLiteral("RGB: 128 128 128 "));
    SetParameter(map, CVpa, 100);
    SetParameter(map, CVpr, false);
    SetParameter(map, BKva, 0);
    SetParameter(map, Brgh, 0);
    auto runner = this->Runner(map);
    ASSERT_EQ(runner->Run(), JzResult::kSuccess);
    int const grey = static_cast<int>(128.0f / 255.0f * static_cast<float>(this->kFull));
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(runner->output->PixelAddress(kHoleX + dx, kHoleY + dy)[c], static_cast<T>(grey));

    // The pigment's relief is lit with any thickness: at 'PTth' 0 and without paper relief the
    // highlight still shows on the strokes.
    SetParameter(map, PTth, 0);
    SetParameter(map, CVpa, 0);
    auto dark = this->Runner(map);
    ASSERT_EQ(dark->Run(), JzResult::kSuccess);
    SetParameter(map, Brgh, 100);
    auto lit = this->Runner(map);
    ASSERT_EQ(lit->Run(), JzResult::kSuccess);
    EXPECT_GT(Differences(*dark->output, *lit->output), 500);
}

TYPED_TEST(PastelTileTest, StampsLongerThanTheMarginAreDrawnWhateverTheSplit)
{
    this->ExpectLongStampsIgnoreTheSplit(FiPA);
}

TYPED_TEST(PastelTileTest, AMaskedAreaPaintsTheSameWhateverTheSplitIntoTiles)
{
    this->ExpectAMaskedAreaIgnoresTheSplit(FiPA);
}

TYPED_TEST(PastelTileTest, GreyAndAlphaFirstPhotographsArePainted)
{
    this->ExpectGreyAndAlphaFirstPhotographsPainted(FiPA);
}

TYPED_TEST(PastelTileTest, AnAreasDabsStartInsideItsMasksBounds)
{
    // The left half selected; the area's list holds only dabs that start right of it. None of them
    // is stamped, also where it would reach into the mask: inside the mask the canvas becomes
    // transparent as for an empty list.
    ParameterMap map = harness::DefaultParameters(FiPA);
    AddSelectedArea(map);
    auto runner = this->Runner(map);
    this->SelectAll(*runner, kWidth / 2);
    ASSERT_EQ(runner->Run(), JzResult::kSuccess);
    auto const data = std::dynamic_pointer_cast<PastelPipelineData<TypeParam>>(runner->Data());
    auto const mask = data->GetMaskImage(0, 0);
    ASSERT_TRUE(mask);
    PastelStrokeRenderer<TypeParam, unsigned char> outside = *data->strokeRenderer;
    BrushScaleContext const context = ComputeMediumScale(MediumFamily::Pastel(), map, runner->request, true);
    CoordinateMapping<float> const toRender = MapAnalysisToRender(context, runner->request.pixelScale).dabs;
    outside.areaDabs.at(0).clear();
    outside.areaEdgeStrokes.at(0).clear();
    for (BrushDab const& d : outside.backgroundDabs)
        if (toRender.Map(d.position).x >= static_cast<float>(kWidth / 2))
            outside.areaDabs[0].push_back(d);
    ASSERT_GT(outside.areaDabs[0].size(), 50u);
    Image<TypeParam> const canvas = this->DrawTile(*runner, outside, map, true, false);
    long long selected = 0;
    for (int y = canvas.bounds().y0; y < canvas.bounds().y1; ++y)
        for (int x = canvas.bounds().x0; x < canvas.bounds().x1; ++x)
            if (mask->bounds().Contains(x, y) && *mask->PixelAddress(x, y) == this->kFull)
            {
                ++selected;
                ASSERT_EQ(canvas.PixelAddress(x, y)[canvas.organization.AlphaIndex()], 0) << x << "," << y;
            }
    EXPECT_GT(selected, 1000);
}

} // namespace
