// The pastel medium's set-up through one block of the medium harness over fixture textures: the
// shared set-up suite (brush files, paper, later blocks, aborts), its per-area values at their
// limits, what it keeps and rebuilds, which areas get lists, and the switch between media.

#include "media/MediaCatalog.h"
#include "media/paint_impasto/PaintMedium.h"
#include "media/paint_impasto/PaintStrokeRenderer.h"
#include "media/pastel_pointillism/PastelPointillismMedia.h"
#include "media/pastel_pointillism/PastelPointillismValues.h"
#include "media/pastel_pointillism/PastelStrokeRenderer.h"
#include "render/masks/MaskLayers.h"
#include "tests/support/MediumSetupSuite.h"

#include <gtest/gtest.h>

namespace
{

using namespace ParamId;

// Feeds the shared set-up suite, which is instantiated below once for 8-bit and once for 16-bit
// samples. The suite reads the medium, its id, the registration call and the brush files from
// these members, so a change to the pastel brush set has to be repeated here.
template <class T> struct PastelSetup
{
    using Medium = PastelMedium;
    using Sample = T;
    static constexpr int kId = FiPA;
    // The fourth style has a stroke texture of its own.
    static bool Register() { return RegisterAllMedia(); }
    static char const* BrushFile() { return "BrushTextures/PastelBrush4-10.png"; }
    static size_t BrushFileCount() { return 16; }
};
using PastelSetups = ::testing::Types<PastelSetup<unsigned char>, PastelSetup<unsigned short>>;
INSTANTIATE_TYPED_TEST_SUITE_P(Pastel, MediumSetupSuite, PastelSetups);

TEST(PastelValues, AreaValuesAtTheirLimits)
{
    float const S = 6.0f;
    EXPECT_FLOAT_EQ(PastelAreaBrushSize(S, 150.0f), 2.0f * S) << "clamped to 100 %";
    EXPECT_FLOAT_EQ(PastelAreaBrushSize(S, 100.0f), 2.0f * S);
    // No change does not return S itself: 0 gives 6 + 0.5 = 6.5, while -100 and anything below it
    // end at a size of 1.
    EXPECT_FLOAT_EQ(PastelAreaBrushSize(S, 0.0f), S + 0.5f);
    EXPECT_FLOAT_EQ(PastelAreaBrushSize(S, -100.0f), 1.0f);
    EXPECT_FLOAT_EQ(PastelAreaBrushSize(S, -400.0f), 1.0f);

    // The two arguments are added and kept within 0 to 100, then mapped to 0.6 + 2.4 L / 100: 30 -
    // 100 ends at 0 and gives 0.6, 50 + 0 gives 1.8, and 50 + 100 ends at 100 and gives 3.0.
    EXPECT_NEAR(PastelAreaLengthFactor(30, -100), 0.6, 1e-6) << "L = 0";
    EXPECT_NEAR(PastelAreaLengthFactor(50, 0), 1.8, 1e-6);
    EXPECT_NEAR(PastelAreaLengthFactor(50, 100), 3.0, 1e-6);
    EXPECT_DOUBLE_EQ(PastelAreaLengthFactor(30, -200), 0.6) << "below 0";
    EXPECT_NEAR(PastelLengthFactor(0), 0.6, 1e-6);
    EXPECT_NEAR(PastelLengthFactor(100), 3.0, 1e-6);

    EXPECT_FLOAT_EQ(PastelDabDensity(0.0f), 0.6f);
    EXPECT_FLOAT_EQ(PastelDabDensity(1.0f), 0.95f);

    // Render-scale stamp sizes: never below the smallest brush, never negative.
    EXPECT_FLOAT_EQ(PastelAreaStampSize(20.0f, 5.0f, -100.0f), 5.0f);
    EXPECT_FLOAT_EQ(PastelAreaStampSize(20.0f, 5.0f, -300.0f), 5.0f);
    // Above the floor the percentage scales the stamp: 20 enlarged by 50 % is 30.
    EXPECT_FLOAT_EQ(PastelAreaStampSize(20.0f, 5.0f, 50.0f), 30.0f);
}

template <class T> class PastelSetupTest : public harness::MediumSetupFixture<PastelSetup<T>>
{
};
using SampleTypes = ::testing::Types<unsigned char, unsigned short>;
TYPED_TEST_SUITE(PastelSetupTest, SampleTypes);

TYPED_TEST(PastelSetupTest, KeepsItsListsForTheSameMapAndRebuildsOnAnyChange)
{
    typename TestFixture::RendererPointer first;
    // A fatal failure inside the helper only leaves the helper, so this wrapper ends the test
    // before a null first could be dereferenced below.
    ASSERT_NO_FATAL_FAILURE(
        this->ExpectKeptForTheSameMapAndRebuiltOnAnyChange(QStringLiteral("RGB 10 20 30"), first));
    EXPECT_FALSE(first->backgroundDabs.empty());
    EXPECT_FALSE(first->edgeStrokes.empty());
    EXPECT_EQ(this->PipelineData()->strokeRenderer->backgroundDabs.size(), first->backgroundDabs.size());
}

TYPED_TEST(PastelSetupTest, ThicknessSetsTheDabDensity)
{
    // The fixture's base class depends on the template parameter, so its members are found only
    // through this->.
    auto& runner = *this->runner_;
    SetParameter(runner.parameters, PTth, 0);
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    // The count is copied because the next run, with another thickness, replaces the lists it was
    // read from.
    size_t const thin = this->PipelineData()->strokeRenderer->backgroundDabs.size();
    SetParameter(runner.parameters, PTth, 100);
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    size_t const thick = this->PipelineData()->strokeRenderer->backgroundDabs.size();
    // Spacing ((1 - d) 0.6 + 0.2) S: 0.44 S at d = 0.6, 0.23 S at 0.95, about 3.7 times the dabs.
    EXPECT_GT(static_cast<double>(thick), 2.5 * static_cast<double>(thin));
}

TYPED_TEST(PastelSetupTest, OnlyAreasWithStrokesOrTheHostSelectionGetLists)
{
    // Three areas, only the second painted: the first (no host selection) and the third stay empty.
    // A photograph large enough for brushes above the smallest size.
    harness::BlockRunner<TypeParam> runner(harness::MakePhoto(640, 480, this->kBytes),
                                           this->layout_.Organization());
    runner.parameters = harness::DefaultParameters(FiPA);
    SetParameter(runner.parameters, PTbs, 100);
    MaskLayers areas;
    ParameterMap large;
    large.insert(BEsi, 100);
    // The returned indices are checked because the strokes below go to area 1 by number, and the
    // lists are later read by the same numbers.
    ASSERT_EQ(areas.AddLayer(ParameterMap()), 0);
    ASSERT_EQ(areas.AddLayer(large), 1);
    ASSERT_EQ(areas.AddLayer(ParameterMap()), 2);
    QString const stroke = QStringLiteral("1 8 0 100 2 0.2 0.2 0.8 0.7");
    ASSERT_TRUE(areas.SetLayerStrokes(1, stroke));
    // The areas are turned into text only after the strokes were added; strokes set later would
    // not be in the parameter.
    SetParameter(runner.parameters, PBco, areas.ToText());
    SetParameter(runner.parameters, PBm2, stroke);
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    // The cast pointer is a temporary, so this reference relies on the runner still holding the
    // pipeline data. Do not run the block again before its last use.
    auto const& renderer =
        *std::dynamic_pointer_cast<PastelPipelineData<TypeParam>>(runner.Data())->strokeRenderer;
    // Areas without strokes still have an entry, an empty one, so that list numbers match area
    // numbers.
    ASSERT_EQ(renderer.areaDabs.size(), 3u);
    ASSERT_EQ(renderer.areaEdgeStrokes.size(), 3u);
    EXPECT_TRUE(renderer.areaDabs[0].empty());
    EXPECT_TRUE(renderer.areaDabs[2].empty());
    EXPECT_TRUE(renderer.areaEdgeStrokes[0].empty());
    ASSERT_FALSE(renderer.areaDabs[1].empty());
    // Twice the brush: far fewer, larger dabs than the whole image's.
    EXPECT_LT(renderer.areaDabs[1].size(), renderer.backgroundDabs.size() / 2);
    float mean = 0.0f;
    for (BrushDab const& d : renderer.areaDabs[1])
        mean += d.size;
    float wholeMean = 0.0f;
    for (BrushDab const& d : renderer.backgroundDabs)
        wholeMean += d.size;
    // Both sums are divided by their own counts, so mean sizes are compared. A factor of 1.5
    // leaves room below the doubled brush.
    EXPECT_GT(mean / renderer.areaDabs[1].size(), 1.5f * wholeMean / renderer.backgroundDabs.size());
}

TYPED_TEST(PastelSetupTest, SwitchingMediaGivesFreshPipelineData)
{
    ASSERT_TRUE(RegisterAllMedia());
    auto& runner = *this->runner_;
    SetParameter(runner.parameters, FiMO, FiOP);
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    // Holding this pointer to the end keeps the first paint data alive, so its address cannot be
    // reused and the comparison with the later data is meaningful.
    auto const paint = std::dynamic_pointer_cast<PaintPipelineData<TypeParam>>(runner.Data());
    ASSERT_TRUE(paint && paint->strokeRenderer);

    SetParameter(runner.parameters, FiMO, FiPA);
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    ASSERT_TRUE(this->PipelineData());
    EXPECT_TRUE(this->PipelineData()->strokeRenderer);

    SetParameter(runner.parameters, FiMO, FiOP);
    // Only Configure is called, not a whole run, so the new data is seen before any set-up has
    // filled its renderer or its cache.
    ASSERT_EQ(runner.pipeline.Configure(runner.parameters), JzResult::kSuccess);
    auto const again = std::dynamic_pointer_cast<PaintPipelineData<TypeParam>>(runner.Data());
    ASSERT_TRUE(again);
    EXPECT_NE(again, paint) << "not the first paint render's data";
    EXPECT_FALSE(again->strokeRenderer);
    EXPECT_TRUE(again->setupCache.IsEmpty());
}

} // namespace
