// The oil paint medium's set-up task, run through one block of the medium harness over fixture
// textures: what it keeps and rebuilds between passes, its brush textures and paper, its masked
// areas, and how it fails.

#include "media/paint_impasto/PaintMedium.h"
#include "media/paint_impasto/PaintSetupSizes.h"
#include "media/paint_impasto/PaintStrokeRenderer.h"
#include "strokes/textures/BrushTextures.h"
#include "tests/support/AbortTesters.h"
#include "tests/support/FixtureTextures.h"
#include "tests/support/MediumHarness.h"
#include "tests/support/SyntheticPhotos.h"
#include "tests/support/TestApplication.h"

#include <gtest/gtest.h>
#include <memory>

namespace
{

using namespace ParamId;

// Each test drives the set-up task by calling Run on one block runner and then inspects the
// pipeline data that the runner holds. The runner lasts for the whole test, so a second Run meets
// whatever the first left behind; between runs the tests change a parameter, the scale, a texture
// file or the abort tester to see what is kept and what is rebuilt. The brush size and length
// tests further down need no pipeline and call their functions directly.
template <class T> class PaintSetupTest : public ::testing::Test
{
protected:
    static constexpr int kBytes = static_cast<int>(sizeof(T));

    void SetUp() override
    {
        testapp::ClearSettings();
        ASSERT_TRUE(RegisterPaintImpastoMedia());
        textures_ = std::make_unique<harness::FixtureTextures>();
        runner_ = std::make_unique<harness::BlockRunner<T>>(harness::MakePhoto(160, 120, kBytes),
                                                            layout_.Organization());
        runner_->parameters = harness::DefaultParameters(FiOP);
        runner_->taskCount = 2;
    }

    // The cast yields null when the runner holds no data or data of another sample type, so a test
    // that dereferences the result relies on a Run having come first.
    std::shared_ptr<PaintPipelineData<T>> Data() const
    {
        return std::dynamic_pointer_cast<PaintPipelineData<T>>(runner_->Data());
    }

    harness::PhotoLayout layout_;
    // Declared before the runner, so it is destroyed after it.
    std::unique_ptr<harness::FixtureTextures> textures_;
    std::unique_ptr<harness::BlockRunner<T>> runner_;
};

using SampleTypes = ::testing::Types<unsigned char, unsigned short>;
TYPED_TEST_SUITE(PaintSetupTest, SampleTypes);

TYPED_TEST(PaintSetupTest, KeepsItsListsForTheSameMapAndRebuildsOnAnyChange)
{
    auto& runner = *this->runner_;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    auto const data = this->Data();
    ASSERT_TRUE(data && data->strokeRenderer);
    // Holding this pointer keeps the first renderer alive through the rebuild, so a new one cannot
    // reuse its address and its lists can still be counted at the end.
    auto const first = data->strokeRenderer;
    EXPECT_FALSE(first->backgroundDabs.empty());
    EXPECT_FALSE(first->edgeStrokes.empty());
    EXPECT_FALSE(data->setupCache.IsEmpty());
    auto const analysis = data->analysisColor;

    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_EQ(data->strokeRenderer, first) << "same map: nothing rebuilt";
    EXPECT_EQ(data->analysisColor, analysis);

    // Another render scale: the lists live in analysis pixels; only the paper is scaled again.
    auto const paper = data->scaledPaperTexture;
    ASSERT_TRUE(paper);
    // The scale is set on the runner and not in the parameter map, so the map still matches the
    // one the lists were made for.
    runner.scale = 0.5;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_EQ(data->strokeRenderer, first);
    EXPECT_NE(data->scaledPaperTexture, paper);

    // A parameter the strokes do not even read still rebuilds everything.
    SetParameter(runner.parameters, COwa, 30);
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_NE(data->strokeRenderer, first);
    EXPECT_NE(data->analysisColor, analysis);
    // Equal counts show that the new renderer came from the changed map alone, not from a
    // different set of strokes.
    EXPECT_EQ(data->strokeRenderer->edgeStrokes.size(), first->edgeStrokes.size());
    EXPECT_EQ(data->strokeRenderer->backgroundDabs.size(), first->backgroundDabs.size());
}

TYPED_TEST(PaintSetupTest, NoPaperChosenOnTheFirstRunLeavesNoPaper)
{
    auto& runner = *this->runner_;
    SetParameter(runner.parameters, CVpt, CVp0);
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_FALSE(this->Data()->scaledPaperTexture);
    EXPECT_FALSE(this->Data()->paperTexture);
    EXPECT_EQ(this->Data()->paperTextureScale, 0.0);
}

TYPED_TEST(PaintSetupTest, APaperThatCannotBeLoadedLeavesTheRenderWithoutPaper)
{
    auto& runner = *this->runner_;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    // A paper has to be present first, or finding none after the broken file would prove nothing.
    ASSERT_TRUE(this->Data()->scaledPaperTexture);

    // Another paper whose file is broken: no paper at all, never the earlier choice's.
    int const other = CVp3;
    QString const file = "PaperTextures/" + PaperTextureFileName(other);
    ASSERT_TRUE(this->textures_->Corrupt(file));
    SetParameter(runner.parameters, CVpt, other);
    testing::internal::CaptureStderr();
    // An EXPECT, not an ASSERT: a failure here must not leave the test before the captured stderr
    // is collected.
    EXPECT_EQ(runner.Run(), JzResult::kSuccess);
    std::string const console = testing::internal::GetCapturedStderr();
    EXPECT_NE(console.find(PaperTextureFileName(other).toStdString()), std::string::npos) << console;
    EXPECT_FALSE(this->Data()->scaledPaperTexture);
    EXPECT_FALSE(this->Data()->paperTexture);
    EXPECT_EQ(this->Data()->paperTextureScale, 0.0);

    ASSERT_TRUE(this->textures_->Restore(file));
    // The map is the same as in the run that found the broken file, so no parameter change can be
    // what brings the paper back.
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_TRUE(this->Data()->scaledPaperTexture) << "the next set-up tries again";
}

TYPED_TEST(PaintSetupTest, AMissingBrushFileFailsThePassUntilItIsBack)
{
    auto& runner = *this->runner_;
    QString const file = QStringLiteral("BrushTextures/PaintBrush3-01.png");
    ASSERT_TRUE(this->textures_->Remove(file));
    // Unlike a broken paper, which the render does without, a missing brush texture fails the
    // pass.
    EXPECT_EQ(runner.Run(), JzResult::kFailed);
    EXPECT_FALSE(this->Data()->brushTextures);
    EXPECT_FALSE(this->Data()->strokeRenderer);

    ASSERT_TRUE(this->textures_->Restore(file));
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    auto const& list = this->Data()->brushTextures;
    ASSERT_TRUE(list);
    // Summed over every group of every set, so a list that was only partly loaded falls short of
    // the total.
    size_t loaded = 0;
    for (auto const& set : list->sets)
        for (auto const& group : set->groups)
            loaded += group.size();
    EXPECT_EQ(loaded, 16u);
    EXPECT_EQ(this->Data()->strokeRenderer->textures, list);
}

TYPED_TEST(PaintSetupTest, LaterBlocksPrepareOnlyTheMasks)
{
    auto& runner = *this->runner_;
    SetParameter(runner.parameters, PBm1, QStringLiteral("1 8 0 100 2 0.2 0.2 0.8 0.7"));
    // The first block never ran on this pipeline, so anything found besides the mask would have
    // been made by this later block.
    runner.blockIndex = 1;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    auto const data = this->Data();
    EXPECT_TRUE(data->GetMaskImage(0, runner.maskPass)) << "the area's mask is prepared";
    EXPECT_FALSE(data->brushTextures);
    EXPECT_FALSE(data->strokeRenderer);
    EXPECT_TRUE(data->setupCache.IsEmpty());
}

TYPED_TEST(PaintSetupTest, AnAbortInTheRebuildLeavesTheCacheEmpty)
{
    auto& runner = *this->runner_;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    // Without a changed map the set-up would reuse its lists and the abort would not land in a
    // rebuild.
    SetParameter(runner.parameters, COwa, -20);
    testabort::AbortAtCall abort(40);
    runner.abortTester = &abort;
    EXPECT_EQ(runner.Run(), JzResult::kAborted);
    EXPECT_TRUE(this->Data()->setupCache.IsEmpty());

    // Besides letting the next run finish, this drops the pointer to a local object that the
    // runner would outlive.
    runner.abortTester = nullptr;
    auto const before = this->Data()->strokeRenderer;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_FALSE(this->Data()->setupCache.IsEmpty());
    EXPECT_NE(this->Data()->strokeRenderer, before) << "same map as the aborted run, rebuilt";
}

TEST(PaintSetupSizes, AreaBrushSizeFromItsSizeOverride)
{
    // With this S the expected sizes are 1, 8.46875 and 15.9375: the extra half at 0 is gone at
    // 100, where 2 * S + 0.5 would give 16.4375.
    float const S = 7.96875f;
    EXPECT_FLOAT_EQ(PaintAreaBrushSize(S, -100.0f), 1.0f);
    EXPECT_FLOAT_EQ(PaintAreaBrushSize(S, 0.0f), S + 0.5f);
    EXPECT_FLOAT_EQ(PaintAreaBrushSize(S, 100.0f), 2.0f * S);
    EXPECT_FLOAT_EQ(PaintAreaBrushSize(S, -1000.0f), 1.0f) << "a negative size would place millions of dabs";
}

TEST(PaintSetupSizes, AreaLengthFactor)
{
    // An override of 50 lifts the length of 50 to 75 %, giving 3 * (0.1 + 0.675) = 2.325; an
    // override of 0 leaves 50 %, giving 1.65. The expected values are computed in float and then
    // widened, because a double comparison notices the float rounding.
    EXPECT_DOUBLE_EQ(PaintAreaLengthFactor(50, 50),
                     static_cast<double>(3.0f * (0.1f + 0.9f * 75.0f / 100.0f)));
    EXPECT_DOUBLE_EQ(PaintAreaLengthFactor(50, 0),
                     static_cast<double>(3.0f * (0.1f + 0.9f * 50.0f / 100.0f)));
    EXPECT_DOUBLE_EQ(PaintAreaLengthFactor(50, -100), static_cast<double>(3.0f * 0.1f));
    EXPECT_DOUBLE_EQ(PaintAreaLengthFactor(50, 400), 3.0) << "capped at 100 %";
    // The plain double 0.3 differs from the widened 3.0f * 0.1f expected at exactly 0 %, so the
    // two cases cannot share one expected value.
    EXPECT_DOUBLE_EQ(PaintAreaLengthFactor(50, -400), 0.3) << "below 0 %";
}

// Deriving from a concrete instantiation lets these tests name the fixture's members without
// "this->".
class PaintSetupAreas : public PaintSetupTest<unsigned char>
{
};

TEST_F(PaintSetupAreas, TheHostIsAskedOnceAndItsSelectionServesAsArea0)
{
    auto& runner = *runner_;
    harness::HostSession session(true);
    // With several tasks, a query made once per task would push the count above one.
    runner.taskCount = 4;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_EQ(session.host.selectionQueries.load(), 1);
    auto const data = Data();
    ASSERT_GE(data->maskLayers.Count(), 1);
    ASSERT_EQ(data->strokeRenderer->areaDabs.size(), static_cast<size_t>(data->maskLayers.Count()));
    EXPECT_FALSE(data->strokeRenderer->areaDabs[0].empty()) << "area 0 without strokes, but a host selection";

    session.host.hasSelection = false;
    // The host's selection is not a parameter, so the map has to change as well for the lists to
    // be rebuilt without it.
    SetParameter(runner.parameters, COwa, 1);
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_EQ(session.host.selectionQueries.load(), 2);
    EXPECT_TRUE(data->strokeRenderer->areaDabs[0].empty()) << "an area without strokes is skipped";
}

TEST_F(PaintSetupAreas, TheAreaSizeReachesItsDabs)
{
    auto& runner = *runner_;
    // Brushes above the smallest dab of 5 pixels, so that the area's size shows.
    SetParameter(runner.parameters, PTbs, 100);
    SetParameter(runner.parameters, PBm1, QStringLiteral("1 8 0 100 2 0.2 0.2 0.8 0.7"));
    // Writes the size into the area's own settings, renders and returns the number of dabs in area
    // 0. Each call changes the map, so the count comes from freshly built lists.
    auto dabsWithSize = [&](int size)
    {
        SetParameter(runner.parameters, PBco, QStringLiteral("1 0 1 %1 1 %2").arg(BEsi).arg(size));
        EXPECT_EQ(runner.Run(), JzResult::kSuccess);
        return Data()->strokeRenderer->areaDabs.at(0).size();
    };
    size_t const plain = dabsWithSize(0);
    EXPECT_GT(plain, 0u);
    EXPECT_LT(dabsWithSize(100), plain) << "larger brushes, fewer dabs";
    EXPECT_GT(dabsWithSize(-100), plain);
}

} // namespace
