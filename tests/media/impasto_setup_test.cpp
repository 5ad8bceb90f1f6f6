// The impasto medium's set-up task, run through one block of the medium harness over fixture
// textures: its brush styles, what it keeps and rebuilds, its three layers and masked areas, and
// how it fails.

#include "media/paint_impasto/ImpastoMedium.h"
#include "media/paint_impasto/ImpastoSetupSizes.h"
#include "media/paint_impasto/ImpastoStrokeRenderer.h"
#include "media/paint_impasto/PaintMedium.h"
#include "media/paint_impasto/PaintSetupSizes.h"
#include "strokes/textures/BrushTextures.h"
#include "tests/support/AbortTesters.h"
#include "tests/support/FixtureTextures.h"
#include "tests/support/MediumHarness.h"
#include "tests/support/SyntheticPhotos.h"
#include "tests/support/TestApplication.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace
{

using namespace ParamId;

/// Whether the inner knots of a stroke lie on one line (its ends are pushed out and may be
/// clamped into the image).
bool Straight(StrokePath const& s)
{
    // Knots sit at every third index with two control points between them, so the walk from 3 to
    // before the last knot collects the inner knots alone. A five-knot stroke has 13 points and
    // yields indices 3, 6 and 9. With fewer than three inner knots there is nothing to compare and
    // the stroke counts as straight.
    std::vector<Vector2<double>> k;
    for (size_t i = 3; i + 3 < s.points.size(); i += 3)
        k.push_back(s.points[i]);
    for (size_t i = 2; i < k.size(); ++i)
    {
        double const ux = k[i].x - k[0].x, uy = k[i].y - k[0].y;
        double const vx = k[1].x - k[0].x, vy = k[1].y - k[0].y;
        // Cross product of the directions from the first inner knot to knot i and to the second
        // one: zero when all three are in line. The tolerance grows with the distance, so rounding
        // in long strokes does not count as a bend.
        if (std::abs(ux * vy - uy * vx) > 1e-6 * (1.0 + std::abs(ux) + std::abs(uy)))
            return false;
    }
    return true;
}

// Runs each typed case at 8 and 16 bits per sample. The runner keeps its pipeline data from one
// Run to the next, which is what lets the cases tell a reused set-up from a rebuilt one.
template <class T> class ImpastoSetupTest : public ::testing::Test
{
protected:
    static constexpr int kBytes = static_cast<int>(sizeof(T));

    void SetUp() override
    {
        testapp::ClearSettings();
        // A fatal failure here makes gtest skip the test body, so no case runs without the
        // registered medium.
        ASSERT_TRUE(RegisterPaintImpastoMedia());
        textures_ = std::make_unique<harness::FixtureTextures>();
        runner_ = std::make_unique<harness::BlockRunner<T>>(harness::MakePhoto(160, 120, kBytes),
                                                            layout_.Organization());
        runner_->parameters = harness::DefaultParameters(FiIM);
        runner_->taskCount = 2;
    }

    // Null when the runner's data is not of this sample type; the cases that go on to inspect the
    // renderer rely on a successful run before it.
    std::shared_ptr<ImpastoPipelineData<T>> Data() const
    {
        return std::dynamic_pointer_cast<ImpastoPipelineData<T>>(runner_->Data());
    }

    harness::PhotoLayout layout_;
    std::unique_ptr<harness::FixtureTextures> textures_;
    std::unique_ptr<harness::BlockRunner<T>> runner_;
};

using SampleTypes = ::testing::Types<unsigned char, unsigned short>;
TYPED_TEST_SUITE(ImpastoSetupTest, SampleTypes);

TYPED_TEST(ImpastoSetupTest, BuildsThreeLayersKeepsThemAndRebuildsOnAnyChange)
{
    auto& runner = *this->runner_;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    auto const data = this->Data();
    ASSERT_TRUE(data && data->strokeRenderer);
    // Holding the old renderer keeps its address in use, so a rebuilt one cannot land on the same
    // address and pass for the kept one.
    auto const first = data->strokeRenderer;
    EXPECT_FALSE(first->backgroundDabs.empty());
    EXPECT_FALSE(first->flowStrokes.empty());
    EXPECT_FALSE(first->edgeStrokes.empty());
    EXPECT_EQ(first->textures, data->brushTextures);
    auto const analysis = data->analysisColor;

    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_EQ(data->strokeRenderer, first) << "same map: nothing rebuilt";
    EXPECT_EQ(data->analysisColor, analysis);

    // Only the canvas colour changed: the cache compares the whole map.
    SetParameter(runner.parameters, CVct, QStringLiteral("#204060"));
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_NE(data->strokeRenderer, first);
    EXPECT_NE(data->analysisColor, analysis);
    // The canvas colour forces a rebuild but has no part in placing strokes: the new renderer must
    // hold the same flow strokes, point for point.
    EXPECT_EQ(data->strokeRenderer->flowStrokes.size(), first->flowStrokes.size());
    for (size_t i = 0; i < first->flowStrokes.size(); ++i)
        ASSERT_EQ(data->strokeRenderer->flowStrokes[i].points, first->flowStrokes[i].points);
}

TYPED_TEST(ImpastoSetupTest, AMissingBrushFileFailsThePassUntilItIsBack)
{
    auto& runner = *this->runner_;
    QString const file = QStringLiteral("BrushTextures/ImpastoBrush4-20.png");
    ASSERT_TRUE(this->textures_->Remove(file));
    EXPECT_EQ(runner.Run(), JzResult::kFailed);
    EXPECT_FALSE(this->Data()->brushTextures);
    EXPECT_FALSE(this->Data()->strokeRenderer);

    // The map is unchanged since the failure, so this run succeeds only if the failed pass left
    // nothing behind that looks like a finished set-up.
    ASSERT_TRUE(this->textures_->Restore(file));
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    // The reference points into the pipeline data held by the runner, not into the temporary
    // pointer that Data() returns.
    auto const& list = this->Data()->brushTextures;
    ASSERT_TRUE(list);
    ASSERT_EQ(list->sets.size(), 4u);
    // The table's 17 files, each in its style and group: 5 in the first style, 4 in the others.
    std::vector<size_t> const expected[] = {{1, 3, 1}, {1, 2, 1}, {1, 2, 1}, {1, 2, 1}};
    size_t loaded = 0;
    for (size_t s = 0; s < 4; ++s)
    {
        ASSERT_EQ(list->sets[s]->groups.size(), 3u);
        for (size_t g = 0; g < 3; ++g)
        {
            EXPECT_EQ(list->sets[s]->groups[g].size(), expected[s][g]) << "style " << s << " group " << g;
            loaded += list->sets[s]->groups[g].size();
        }
    }
    EXPECT_EQ(loaded, 17u);
}

TYPED_TEST(ImpastoSetupTest, CurvatureZeroGivesStraightFlowStrokes)
{
    auto& runner = *this->runner_;
    // The longest strokes: five knots, three of them inside.
    SetParameter(runner.parameters, PTma, 100);
    // Runs the set-up with the given curvature and returns the fraction of straight flow strokes.
    // Without strokes the division gives NaN, which fails both expectations below, so an empty
    // list cannot pass.
    auto straightShare = [&](int curvature)
    {
        SetParameter(runner.parameters, PTsc, curvature);
        EXPECT_EQ(runner.Run(), JzResult::kSuccess);
        auto const& strokes = this->Data()->strokeRenderer->flowStrokes;
        size_t straight = 0;
        for (StrokePath const& s : strokes)
            straight += Straight(s) ? 1 : 0;
        return static_cast<double>(straight) / static_cast<double>(strokes.size());
    };
    // Exact comparison is fine here: n / n is 1.0 without rounding, and a single bent stroke
    // brings it below.
    EXPECT_EQ(straightShare(0), 1.0);
    EXPECT_LT(straightShare(100), 0.9);
}

TYPED_TEST(ImpastoSetupTest, LaterBlocksPrepareOnlyTheMasks)
{
    auto& runner = *this->runner_;
    SetParameter(runner.parameters, PBm1, QStringLiteral("1 8 0 100 2 0.2 0.2 0.8 0.7"));
    runner.blockIndex = 1;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    auto const data = this->Data();
    EXPECT_TRUE(data->GetMaskImage(0, runner.maskPass));
    EXPECT_FALSE(data->brushTextures);
    EXPECT_FALSE(data->strokeRenderer);
    // The cache must not claim a set-up that this block did not build.
    EXPECT_TRUE(data->setupCache.IsEmpty());
}

TYPED_TEST(ImpastoSetupTest, AnAbortInTheRebuildLeavesTheCacheEmpty)
{
    auto& runner = *this->runner_;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    SetParameter(runner.parameters, COwa, -20);
    // The parameter change above is what gives this run a rebuild to interrupt; with the same map
    // the finished lists would simply be kept.
    testabort::AbortAtCall abort(40);
    runner.abortTester = &abort;
    EXPECT_EQ(runner.Run(), JzResult::kAborted);
    EXPECT_TRUE(this->Data()->setupCache.IsEmpty());

    runner.abortTester = nullptr;
    // The map stays as it was in the aborted run, so only the emptied cache can make the next run
    // build a new renderer.
    auto const before = this->Data()->strokeRenderer;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_FALSE(this->Data()->setupCache.IsEmpty());
    EXPECT_NE(this->Data()->strokeRenderer, before);
}

TEST(ImpastoSetupSizes, AreaSizeAndLength)
{
    float const S = 5.5f;
    EXPECT_FLOAT_EQ(PaintAreaBrushSize(S, 0.0f), S + 0.5f);
    EXPECT_FLOAT_EQ(PaintAreaBrushSize(S, -100.0f), 1.0f);
    // At S = 5.5 the full range 2 S - 1 is 10. An override of 0 takes half of it, 1 + 5 = 6; 150
    // takes 1.25 of it, 1 + 12.5 = 13.5; -400 would give 1 - 15 = -14 and is held at 1.
    EXPECT_FLOAT_EQ(PaintAreaBrushSize(S, 150.0f), 1.0f + 1.25f * (2.0f * S - 1.0f)) << "no clamp above";
    EXPECT_FLOAT_EQ(PaintAreaBrushSize(S, -400.0f), 1.0f) << "a negative size would place millions of dabs";

    EXPECT_FLOAT_EQ(ImpastoAreaLength(30, -100), 0.2f) << "L = 0";
    EXPECT_FLOAT_EQ(ImpastoAreaLength(30, -150), 0.2f) << "L < 0";
    // The length maps 0 to 100 % onto 0.2 to 1.0: 50 raised by 50 is 75 %, hence 0.6 + 0.2 = 0.8.
    EXPECT_FLOAT_EQ(ImpastoAreaLength(50, 50), 0.75f * 0.8f + 0.2f);
    EXPECT_FLOAT_EQ(ImpastoAreaLength(50, 0), 0.5f * 0.8f + 0.2f);
    EXPECT_FLOAT_EQ(ImpastoAreaLength(50, 400), 1.0f) << "capped at 100 %";
}

class ImpastoSetupAreas : public ImpastoSetupTest<unsigned char>
{
};

TEST_F(ImpastoSetupAreas, TheHostIsAskedOnceAndOnlyAreasWithStrokesArePlaced)
{
    auto& runner = *runner_;
    harness::HostSession session(true);
    runner.taskCount = 4;
    // Three areas; only the second has strokes.
    SetParameter(runner.parameters, PBco, QStringLiteral("3 0 0 0"));
    SetParameter(runner.parameters, PBm2, QStringLiteral("1 8 0 100 2 0.2 0.2 0.8 0.7"));
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    // One query although four tasks run: the answer is fetched once for the whole pass.
    EXPECT_EQ(session.host.selectionQueries.load(), 1);
    auto const data = Data();
    ASSERT_EQ(data->maskLayers.Count(), 3);
    auto const& r = *data->strokeRenderer;
    ASSERT_EQ(r.areaFlowStrokes.size(), 3u);
    EXPECT_FALSE(r.areaFlowStrokes[0].empty()) << "area 0 stands for the host's selection";
    EXPECT_FALSE(r.areaDabs[1].empty());
    EXPECT_FALSE(r.areaEdgeStrokes[1].empty());
    EXPECT_TRUE(r.areaDabs[2].empty());
    EXPECT_TRUE(r.areaFlowStrokes[2].empty());

    session.host.hasSelection = false;
    // The host's selection is not part of the map, so a parameter has to change as well for the
    // lists to be rebuilt.
    SetParameter(runner.parameters, COwa, 1);
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_EQ(session.host.selectionQueries.load(), 2);
    // Read through data again, because r still refers to the renderer of the first run.
    EXPECT_TRUE(data->strokeRenderer->areaFlowStrokes[0].empty());
    EXPECT_FALSE(data->strokeRenderer->areaFlowStrokes[1].empty());
}

TEST_F(ImpastoSetupAreas, AnAreaCurvatureOverrideBendsItsStrokes)
{
    auto& runner = *runner_;
    SetParameter(runner.parameters, PTsc, 0);
    SetParameter(runner.parameters, PTma, 100);
    SetParameter(runner.parameters, PBm1, QStringLiteral("1 8 0 100 2 0.2 0.2 0.8 0.7"));
    // The placeholder takes the id of the curvature override, set to 100 against a global
    // curvature of 0; bent strokes in the area can then come only from the override.
    SetParameter(runner.parameters, PBco, QStringLiteral("1 0 1 %1 1 100").arg(BEcu));
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    auto const& r = *Data()->strokeRenderer;
    for (StrokePath const& s : r.flowStrokes)
        ASSERT_TRUE(Straight(s));
    size_t bent = 0;
    for (StrokePath const& s : r.areaFlowStrokes.at(0))
        bent += Straight(s) ? 0 : 1;
    // An empty list fails too, since 0 is not greater than 0.
    EXPECT_GT(bent, r.areaFlowStrokes.at(0).size() / 4);
}

} // namespace
