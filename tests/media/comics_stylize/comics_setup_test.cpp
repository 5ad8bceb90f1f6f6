// The comics pipeline and set-up through one block of the medium harness over fixture textures:
// the rules every medium's set-up keeps (tests/support/MediumSetupSuite.h), the stroke margin and
// progress shares, and what this set-up keeps, renews and clusters.

#include "media/MediaCatalog.h"
#include "media/comics_stylize/AreaScaledMargin.h"
#include "media/comics_stylize/ComicsMedium.h"
#include "media/comics_stylize/ComicsStrokeRenderer.h"
#include "render/masks/MaskLayers.h"
#include "tests/support/MediumSetupSuite.h"

#include <cmath>

namespace
{

using namespace ParamId;

template <class T> struct ComicsSetup
{
    using Medium = ComicsMedium;
    using Sample = T;
    static constexpr int kId = ParamId::FiCO;
    static bool Register() { return RegisterAllMedia(); }
    static char const* BrushFile() { return "BrushTextures/Comics3-10.png"; }
    static size_t BrushFileCount() { return 16; }
};
using ComicsSetups = ::testing::Types<ComicsSetup<unsigned char>, ComicsSetup<unsigned short>>;
INSTANTIATE_TYPED_TEST_SUITE_P(Comics, MediumSetupSuite, ComicsSetups);

template <class Traits> class ComicsSetupTest : public harness::MediumSetupFixture<Traits>
{
};
TYPED_TEST_SUITE(ComicsSetupTest, ComicsSetups);

/// The map with one masked area holding the overrides (no strokes).
void AddArea(ParameterMap& map, ParameterMap const& overrides)
{
    MaskLayers areas;
    ASSERT_EQ(areas.AddLayer(overrides), 0);
    SetParameter(map, PBco, areas.ToText());
}

TEST(ComicsMargin, OneBrushSizeRaisedByEveryAreaToTwoPixelsAndWidenedToThePassesReach)
{
    ParameterMap map = harness::DefaultParameters(FiCO);
    SetParameter(map, PTbs, 0);
    RenderParameters<unsigned char> request;
    request.pixelScale = 1.0;
    enum Expected
    {
        kBrush,
        kFloor,
        kDouble
    };
    struct Case
    {
        char const* name;
        int side;
        int size; ///< the area's 'BEsi'
        Expected margin;
    };
    // A 100-pixel layer has the smallest brush, 1 pixel; 1412 pixels give 0.0085 x 1412 = 12.
    Case const cases[] = {
        {"small brush, an area", 100, 0, kFloor},
        {"1.5-pixel brush", 176, 0, kFloor},
        {"small brush, 'BEsi' -100", 100, -100, kFloor},
        {"large brush, an area", 1412, 0, kBrush},
        {"'BEsi' 100 doubles", 1412, 100, kDouble},
        {"'BEsi' beyond 100 doubles", 1412, 300, kDouble},
        {"'BEsi' -100 lowers nothing", 1412, -100, kBrush},
        {"'BEsi' -150 lowers nothing", 1412, -150, kBrush},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        ParameterMap m = map;
        ParameterMap overrides;
        overrides.insert(BEsi, c.size);
        AddArea(m, overrides);
        request.layerRect = IntRect(0, 0, c.side, c.side);
        float const S = ComputeMediumScale(ComicsConstants(), m, request, true).brushSize;
        float const expected = c.margin == kBrush ? S : c.margin == kFloor ? 2.0f : 2.0f * S;
        float const areaScaled = AreaScaledStrokeMargin(ComicsConstants(), m, request, true);
        EXPECT_FLOAT_EQ(areaScaled, expected) << "S = " << S;
        // What the whole image's passes read: the margin as if no area overrode the size.
        EXPECT_FLOAT_EQ(PlainAreaStrokeMargin(ComicsConstants(), m, request, true),
                        c.margin == kDouble ? S : expected);

        // Widened to the reach of the blurs behind the lines and colours, and to that of the
        // ink of the largest area brush one pixel past the tile.
        float const full = ComicsStrokeMargin(m, request, true);
        EXPECT_GE(full, areaScaled);
        EXPECT_GE(full, static_cast<float>(ComicsInkReach(areaScaled, 0.5) + 1));
        EXPECT_GE(full, static_cast<float>(ComicsWholeImageReach(m, S, 0.5)));
    }
    // The lines are thresholded against a blur of half a brush, which reads about three of its
    // sigmas: well past the one brush of the area-scaled margin once the brush is large. The flat
    // colours' blur of a fifth of a brush reads less.
    EXPECT_GT(ComicsInkReach(12.0f, 0.5), 18);
    EXPECT_GT(ComicsInkReach(24.0f, 0.5), ComicsInkReach(12.0f, 0.5));
    EXPECT_LT(ComicsPictureReach(map, 12.0f), ComicsInkReach(12.0f, 0.5));
    EXPECT_EQ(ComicsWholeImageReach(map, 12.0f, 0.5), ComicsInkReach(12.0f, 0.5) + 1);
    // The picture's reach covers at least the ring of neighbours ApplyInk compares.
    ParameterMap bw = map;
    SetParameter(bw, COsm, CObm);
    for (float size : {1.0f, 12.0f})
    {
        EXPECT_GE(ComicsPictureReach(map, size), 1);
        EXPECT_GE(ComicsPictureReach(bw, size), 1);
    }
    request.layerRect = IntRect(0, 0, 1412, 1412);
    EXPECT_NEAR(ComputeMediumScale(ComicsConstants(), map, request, true).brushSize, 12.0f, 0.01f);
    request.layerRect = IntRect(0, 0, 100, 100);
    EXPECT_EQ(ComputeMediumScale(ComicsConstants(), map, request, true).brushSize, 1.0f);
}

TYPED_TEST(ComicsSetupTest, StagesShareTheProgressAndTheSetUpIsOneTask)
{
    auto& runner = *this->runner_;
    runner.taskCount = 5;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    auto const& stages = runner.pipeline.stages;
    ASSERT_EQ(stages.size(), 3u);
    EXPECT_EQ(runner.tasks[0].size(), 1u);
    EXPECT_DOUBLE_EQ(stages[0]->GetProgressWeight(IntRect(0, 0, 100, 100)), 0.3);
    EXPECT_DOUBLE_EQ(stages[2]->GetProgressWeight(IntRect(0, 0, 100, 100)), 0.7);
    EXPECT_DOUBLE_EQ(stages[0]->GetProgressWeight(IntRect(0, 0, 2000, 2000)), 0.065625);
    EXPECT_DOUBLE_EQ(stages[2]->GetProgressWeight(IntRect(0, 0, 2000, 2000)), 0.934375);
    EXPECT_DOUBLE_EQ(stages[1]->GetProgressWeight(IntRect(0, 0, 100, 100)), 0.0);
    // The analysis image is 8-bit in both pipelines, and made once.
    auto const data = this->PipelineData();
    ASSERT_TRUE(data->analysisSource);
    EXPECT_EQ(data->analysisSource->buffer.bytesPerChannel, 1);
    EXPECT_EQ(stages[0]->PrepareAnalysisImage(data->analysisSource->organization, runner.request), nullptr);
}

TYPED_TEST(ComicsSetupTest, ANewRendererOnEveryFirstBlockAndTheClustersOnlyWhenTheMapChanges)
{
    auto& runner = *this->runner_;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    auto const data = this->PipelineData();
    auto const renderer = data->strokeRenderer;
    auto const segmenter = data->segmenter;
    ASSERT_TRUE(renderer);
    ASSERT_TRUE(segmenter);
    EXPECT_EQ(renderer->textures, data->brushTextures);
    EXPECT_TRUE(renderer->dabs.empty());
    auto const textures = data->brushTextures;
    auto const paper = data->paperTexture;

    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_NE(data->strokeRenderer, renderer) << "a new renderer on every run of block 0";
    EXPECT_EQ(data->segmenter, segmenter) << "same map: not clustered again";

    // Any change re-clusters, even one no cluster depends on; textures and paper stay.
    SetParameter(runner.parameters, BKvs, 30);
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_NE(data->segmenter, segmenter);
    EXPECT_EQ(data->brushTextures, textures);
    EXPECT_EQ(data->paperTexture, paper);

    // A later block of the same render keeps what block 0 made.
    auto const last = data->strokeRenderer;
    auto const clusters = data->segmenter;
    runner.blockIndex = 1;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_EQ(data->strokeRenderer, last);
    EXPECT_EQ(data->segmenter, clusters);
}

TYPED_TEST(ComicsSetupTest, BlackAndWhiteBuildsNoClustersAndColourBuildsThemAgain)
{
    auto& runner = *this->runner_;
    SetParameter(runner.parameters, COsm, CObm);
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    auto const data = this->PipelineData();
    EXPECT_FALSE(data->segmenter);
    EXPECT_TRUE(data->strokeRenderer);

    SetParameter(runner.parameters, COsm, COcm);
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    auto const colour = data->segmenter;
    ASSERT_TRUE(colour);

    SetParameter(runner.parameters, COsm, CObm);
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_EQ(data->segmenter, colour) << "black and white keeps the last clusters";

    SetParameter(runner.parameters, COsm, COcm);
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_TRUE(data->segmenter);
    EXPECT_NE(data->segmenter, colour) << "back to colour: clustered again";
}

TYPED_TEST(ComicsSetupTest, AtLeastThreeClusters)
{
    auto& runner = *this->runner_;
    struct Case
    {
        int posterization;
        int clusters;
    };
    for (Case const c : {Case{0, 3}, Case{1, 3}, Case{2, 3}, Case{3, 3}, Case{8, 8}})
    {
        SCOPED_TRACE(c.posterization);
        SetParameter(runner.parameters, STcl, c.posterization);
        ASSERT_EQ(runner.Run(), JzResult::kSuccess);
        ASSERT_TRUE(this->PipelineData()->segmenter);
        EXPECT_EQ(this->PipelineData()->segmenter->ClusterCount(), c.clusters);
        EXPECT_EQ(this->PipelineData()->segmenter->Seed(), GetIntParameter(runner.parameters, RndS));
    }
}

TYPED_TEST(ComicsSetupTest, AMissingBrushFileThrowsARenderExceptionAndTheNextRunLoadsAll)
{
    auto& runner = *this->runner_;
    QString const file = QStringLiteral("BrushTextures/Comics3-10.png");
    ASSERT_TRUE(this->textures_->Remove(file));
    runner.stagesToRun = 1;
    EXPECT_EQ(runner.Run(), JzResult::kFailed);
    ASSERT_EQ(runner.tasks[0].size(), 1u);
    EXPECT_THROW(runner.tasks[0][0]->Run(), RenderException);
    EXPECT_FALSE(this->PipelineData()->brushTextures);

    ASSERT_TRUE(this->textures_->Restore(file));
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    auto const& list = this->PipelineData()->brushTextures;
    ASSERT_TRUE(list);
    ASSERT_EQ(list->setCount, 4);
    for (auto const& set : list->sets)
    {
        ASSERT_EQ(set->groups.size(), 2u);
        EXPECT_EQ(set->groups[0].size(), 3u);
        EXPECT_EQ(set->groups[1].size(), 1u);
    }
}

} // namespace
