#pragma once

// The set-up fixture and suite every stroke medium shares: one block of the medium harness over
// fixture textures, at 8 and 16 bits. The suite checks the rules that hold for the set-up of every
// medium: a missing brush file fails the pass until it is back (and then every file of the table
// loads), no paper chosen on the first run leaves no paper, a paper that cannot be loaded leaves
// the render without paper (never an earlier one) and names its file on the console, later blocks
// prepare only the masks, and an abort in a rebuild leaves the cache empty.
//
// A medium describes itself by a traits type per sample type:
//
//     template <class T> struct PastelSetup
//     {
//         using Medium = PastelMedium;       // Data<T> is the medium's pipeline data
//         using Sample = T;
//         static constexpr int kId = ParamId::FiPA;
//         static bool Register() { return RegisterAllMedia(); }
//         static char const* BrushFile() { return "BrushTextures/PastelStick2-10.png"; }
//         static size_t BrushFileCount() { return 12; }   // the files of its table
//     };
//     using PastelSetups = ::testing::Types<PastelSetup<unsigned char>, PastelSetup<unsigned short>>;
//     INSTANTIATE_TYPED_TEST_SUITE_P(Pastel, MediumSetupSuite, PastelSetups);
//
// and may derive its own set-up tests from harness::MediumSetupFixture<Traits>. The suite's tests
// are defined in this header: include it in one source file of a test executable only.

#include "media/MediaCatalog.h"
#include "media/toolkit/finishing/PaperTexture.h"
#include "render/parameters/ParameterIds.h"
#include "strokes/textures/BrushTextures.h"
#include "tests/support/AbortTesters.h"
#include "tests/support/FixtureTextures.h"
#include "tests/support/MediumHarness.h"
#include "tests/support/SyntheticPhotos.h"
#include "tests/support/TestApplication.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace harness
{

/// The medium's set-up through one block of a 160 x 120 photograph, two tasks, the product's
/// defaults; the pipeline lives on between runs of the test.
template <class Traits> class MediumSetupFixture : public ::testing::Test
{
protected:
    using Sample = typename Traits::Sample;
    using Data = typename Traits::Medium::template Data<Sample>;
    static constexpr int kBytes = static_cast<int>(sizeof(Sample));

    void SetUp() override
    {
        testapp::ClearSettings();
        ASSERT_TRUE(Traits::Register());
        textures_ = std::make_unique<FixtureTextures>();
        runner_ = std::make_unique<BlockRunner<Sample>>(MakePhoto(160, 120, kBytes), layout_.Organization());
        runner_->parameters = DefaultParameters(Traits::kId);
        runner_->taskCount = 2;
    }

    /// The medium's pipeline data as the last run left it.
    std::shared_ptr<Data> PipelineData() const { return std::dynamic_pointer_cast<Data>(runner_->Data()); }

    using RendererPointer = decltype(Data::strokeRenderer);

    /// Runs the set-up, then again with the same map (nothing rebuilt: the same stroke renderer,
    /// over the fixture's textures, and the same colour analysis), then with only the canvas
    /// colour set to canvasColour, which no list reads (the lists rebuilt: the whole map is
    /// compared; the analysis, which reads no more of the map than the brush size, kept).
    /// first receives the first renderer; the pipeline holds the last.
    void ExpectKeptForTheSameMapAndRebuiltOnAnyChange(QString const& canvasColour, RendererPointer& first)
    {
        ASSERT_EQ(runner_->Run(), JzResult::kSuccess);
        auto const data = PipelineData();
        ASSERT_TRUE(data && data->strokeRenderer);
        first = data->strokeRenderer;
        EXPECT_EQ(first->textures, data->brushTextures);
        auto const analysis = data->analysisColor;

        ASSERT_EQ(runner_->Run(), JzResult::kSuccess);
        EXPECT_EQ(data->strokeRenderer, first) << "same map: nothing rebuilt";
        EXPECT_EQ(data->analysisColor, analysis);

        SetParameter(runner_->parameters, ParamId::CVct, canvasColour);
        ASSERT_EQ(runner_->Run(), JzResult::kSuccess);
        EXPECT_NE(data->strokeRenderer, first);
        EXPECT_EQ(data->analysisColor, analysis);
    }

    PhotoLayout layout_;
    std::unique_ptr<FixtureTextures> textures_;
    std::unique_ptr<BlockRunner<Sample>> runner_;
};

} // namespace harness

template <class Traits> class MediumSetupSuite : public harness::MediumSetupFixture<Traits>
{
};

TYPED_TEST_SUITE_P(MediumSetupSuite);

TYPED_TEST_P(MediumSetupSuite, AMissingBrushFileFailsThePassUntilItIsBack)
{
    auto& runner = *this->runner_;
    QString const file = QString::fromLatin1(TypeParam::BrushFile());
    ASSERT_TRUE(this->textures_->Remove(file));
    EXPECT_EQ(runner.Run(), JzResult::kFailed);
    EXPECT_FALSE(this->PipelineData()->brushTextures);
    EXPECT_FALSE(this->PipelineData()->strokeRenderer);

    ASSERT_TRUE(this->textures_->Restore(file));
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    auto const& list = this->PipelineData()->brushTextures;
    ASSERT_TRUE(list);
    size_t loaded = 0;
    for (auto const& set : list->sets)
        for (auto const& group : set->groups)
            loaded += group.size();
    EXPECT_EQ(loaded, TypeParam::BrushFileCount());
    ASSERT_TRUE(this->PipelineData()->strokeRenderer);
    EXPECT_EQ(this->PipelineData()->strokeRenderer->textures, list);
}

TYPED_TEST_P(MediumSetupSuite, NoPaperChosenOnTheFirstRunLeavesNoPaper)
{
    auto& runner = *this->runner_;
    SetParameter(runner.parameters, ParamId::CVpt, ParamId::CVp0);
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_FALSE(this->PipelineData()->scaledPaperTexture);
    EXPECT_FALSE(this->PipelineData()->paperTexture);
    EXPECT_EQ(this->PipelineData()->paperTextureScale, 0.0);
}

TYPED_TEST_P(MediumSetupSuite, APaperThatCannotBeLoadedLeavesTheRenderWithoutPaper)
{
    auto& runner = *this->runner_;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    ASSERT_TRUE(this->PipelineData()->scaledPaperTexture);

    // Another paper whose file is broken: no paper at all, never the earlier choice's.
    int const other = ParamId::CVp3;
    QString const file = "PaperTextures/" + PaperTextureFileName(other);
    ASSERT_TRUE(this->textures_->Corrupt(file));
    SetParameter(runner.parameters, ParamId::CVpt, other);
    testing::internal::CaptureStderr();
    EXPECT_EQ(runner.Run(), JzResult::kSuccess);
    std::string const console = testing::internal::GetCapturedStderr();
    EXPECT_NE(console.find(PaperTextureFileName(other).toStdString()), std::string::npos) << console;
    EXPECT_FALSE(this->PipelineData()->scaledPaperTexture);
    EXPECT_FALSE(this->PipelineData()->paperTexture);
    EXPECT_EQ(this->PipelineData()->paperTextureScale, 0.0);

    ASSERT_TRUE(this->textures_->Restore(file));
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_TRUE(this->PipelineData()->scaledPaperTexture) << "the next set-up tries again";
}

TYPED_TEST_P(MediumSetupSuite, LaterBlocksPrepareOnlyTheMasks)
{
    auto& runner = *this->runner_;
    SetParameter(runner.parameters, ParamId::PBm1, QStringLiteral("1 8 0 100 2 0.2 0.2 0.8 0.7"));
    runner.blockIndex = 1;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    auto const data = this->PipelineData();
    EXPECT_TRUE(data->GetMaskImage(0, runner.maskPass)) << "the area's mask is prepared";
    EXPECT_FALSE(data->brushTextures);
    EXPECT_FALSE(data->strokeRenderer);
    EXPECT_TRUE(data->setupCache.IsEmpty());
}

TYPED_TEST_P(MediumSetupSuite, AnAbortInTheRebuildLeavesTheCacheEmpty)
{
    auto& runner = *this->runner_;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    SetParameter(runner.parameters, ParamId::COwa, -20);
    testabort::AbortAtCall abort(40);
    runner.abortTester = &abort;
    EXPECT_EQ(runner.Run(), JzResult::kAborted);
    EXPECT_TRUE(this->PipelineData()->setupCache.IsEmpty());

    runner.abortTester = nullptr;
    auto const before = this->PipelineData()->strokeRenderer;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_FALSE(this->PipelineData()->setupCache.IsEmpty());
    EXPECT_NE(this->PipelineData()->strokeRenderer, before) << "same map as the aborted run, rebuilt";
}

REGISTER_TYPED_TEST_SUITE_P(MediumSetupSuite, AMissingBrushFileFailsThePassUntilItIsBack,
                            NoPaperChosenOnTheFirstRunLeavesNoPaper,
                            APaperThatCannotBeLoadedLeavesTheRenderWithoutPaper,
                            LaterBlocksPrepareOnlyTheMasks, AnAbortInTheRebuildLeavesTheCacheEmpty);
