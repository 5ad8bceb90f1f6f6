// The oil paint medium's set-up task, run through one block of the medium harness over fixture
// textures: the shared set-up suite (brush textures, paper, later blocks, abort; see
// tests/support/MediumSetupSuite.h), what it keeps and rebuilds between passes, and its masked
// areas.

#include "media/MediaCatalog.h"
#include "media/paint_impasto/PaintMedium.h"
#include "media/paint_impasto/PaintSetupSizes.h"
#include "media/paint_impasto/PaintStrokeRenderer.h"
#include "strokes/textures/BrushTextures.h"
#include "tests/support/MediumSetupSuite.h"

#include <gtest/gtest.h>
#include <memory>

namespace
{

using namespace ParamId;

// Traits that tell the shared set-up suite and fixture which medium, sample type and brush files
// to use. Both the typed suite and PaintSetupTest below take their settings from here, so a change
// reaches both.
template <class T> struct PaintSetup
{
    using Medium = PaintMedium;
    using Sample = T;
    static bool Register() { return RegisterAllMedia(); }
    static constexpr int kId = FiOP;
    static char const* BrushFile() { return "BrushTextures/PaintBrush3-01.png"; }
    static size_t BrushFileCount() { return 16; }
};

using PaintSetups = ::testing::Types<PaintSetup<unsigned char>, PaintSetup<unsigned short>>;
INSTANTIATE_TYPED_TEST_SUITE_P(Paint, MediumSetupSuite, PaintSetups);

// The base depends on T, so inherited members such as runner_ and PipelineData() have to be
// reached through this-> here and in the typed tests.
template <class T> class PaintSetupTest : public harness::MediumSetupFixture<PaintSetup<T>>
{
protected:
    std::shared_ptr<PaintPipelineData<T>> Data() const { return this->PipelineData(); }
};

using SampleTypes = ::testing::Types<unsigned char, unsigned short>;
TYPED_TEST_SUITE(PaintSetupTest, SampleTypes);

// Runs one runner several times, changing one thing at a time. The renderer is compared as a
// pointer, so equality means the very same lists were kept, not merely equal ones.
TYPED_TEST(PaintSetupTest, KeepsItsListsForTheSameMapAndRebuildsOnAnyChange)
{
    auto& runner = *this->runner_;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    auto const data = this->Data();
    ASSERT_TRUE(data && data->strokeRenderer);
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
    // The scale stays at 0.5 for the rest of the test, so the changed parameter is the only
    // difference between the last two runs.
    runner.scale = 0.5;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_EQ(data->strokeRenderer, first);
    EXPECT_NE(data->scaledPaperTexture, paper);

    // A parameter the strokes do not even read still rebuilds every list; the analysis reads
    // no more of the map than the brush size and is kept.
    SetParameter(runner.parameters, COwa, 30);
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_NE(data->strokeRenderer, first);
    EXPECT_EQ(data->analysisColor, analysis);
    EXPECT_EQ(data->strokeRenderer->edgeStrokes.size(), first->edgeStrokes.size());
    EXPECT_EQ(data->strokeRenderer->backgroundDabs.size(), first->backgroundDabs.size());
}

TEST(PaintSetupSizes, AreaBrushSizeFromItsSizeOverride)
{
    float const S = 7.96875f;
    // With S = 7.96875 the override 0 gives 8.46875, while 100 gives exactly 15.9375, without the
    // extra half pixel. Overrides of -100 and below end at the floor of 1.
    EXPECT_FLOAT_EQ(PaintAreaBrushSize(S, -100.0f), 1.0f);
    EXPECT_FLOAT_EQ(PaintAreaBrushSize(S, 0.0f), S + 0.5f);
    EXPECT_FLOAT_EQ(PaintAreaBrushSize(S, 100.0f), 2.0f * S);
    EXPECT_FLOAT_EQ(PaintAreaBrushSize(S, -1000.0f), 1.0f) << "a negative size would place millions of dabs";
}

TEST(PaintSetupSizes, AreaLengthFactor)
{
    // A length of 50 with an override of 50 comes to 75 %, so 3 * (0.1 + 0.675) = 2.325. The
    // expectation is computed in float and then widened, because the double literal 2.325 would
    // miss the float rounding.
    EXPECT_DOUBLE_EQ(PaintAreaLengthFactor(50, 50),
                     static_cast<double>(3.0f * (0.1f + 0.9f * 75.0f / 100.0f)));
    EXPECT_DOUBLE_EQ(PaintAreaLengthFactor(50, 0),
                     static_cast<double>(3.0f * (0.1f + 0.9f * 50.0f / 100.0f)));
    EXPECT_DOUBLE_EQ(PaintAreaLengthFactor(50, -100), static_cast<double>(3.0f * 0.1f));
    EXPECT_DOUBLE_EQ(PaintAreaLengthFactor(50, 400), 3.0) << "capped at 100 %";
    // A plain double, unlike the widened float product expected for -100. The two differ by about
    // 1e-8, far beyond the four units in the last place that EXPECT_DOUBLE_EQ allows, so they
    // cannot be swapped.
    EXPECT_DOUBLE_EQ(PaintAreaLengthFactor(50, -400), 0.3) << "below 0 %";
}

class PaintSetupAreas : public PaintSetupTest<unsigned char>
{
};

TEST_F(PaintSetupAreas, TheHostIsAskedOnceAndItsSelectionServesAsArea0)
{
    auto& runner = *runner_;
    harness::HostSession session(true);
    // With four tasks, a query count of one shows that the host is not asked once per task.
    runner.taskCount = 4;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_EQ(session.host.selectionQueries.load(), 1);
    auto const data = Data();
    ASSERT_GE(data->maskLayers.Count(), 1);
    // Dab lists are indexed by area, one per mask layer, and a skipped area keeps an empty list.
    // This is an assertion because the next line indexes entry 0.
    ASSERT_EQ(data->strokeRenderer->areaDabs.size(), static_cast<size_t>(data->maskLayers.Count()));
    EXPECT_FALSE(data->strokeRenderer->areaDabs[0].empty()) << "area 0 without strokes, but a host selection";

    session.host.hasSelection = false;
    // Changing the map forces the lists to be rebuilt; with the same map they could be kept and
    // the lost selection would not show. The query count is cumulative, hence 2 below.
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
    auto dabsWithSize = [&](int size)
    {
        SetParameter(runner.parameters, PBco, QStringLiteral("1 0 1 %1 1 %2").arg(BEsi).arg(size));
        // EXPECT rather than ASSERT, since ASSERT returns without a value and would not compile in
        // a lambda that returns a count.
        EXPECT_EQ(runner.Run(), JzResult::kSuccess);
        return Data()->strokeRenderer->areaDabs.at(0).size();
    };
    size_t const plain = dabsWithSize(0);
    EXPECT_GT(plain, 0u);
    EXPECT_LT(dabsWithSize(100), plain) << "larger brushes, fewer dabs";
    EXPECT_GT(dabsWithSize(-100), plain);
}

} // namespace
