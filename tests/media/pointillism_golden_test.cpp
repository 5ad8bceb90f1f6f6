// The pointillism medium through the shared golden suite (tests/support/MediumGoldenSuite.h): stored
// paintings at 8 and 16 bits for the defaults, one painted area and area 0 under the host's
// selection; reruns identical, the seed followed, 16 bits close to 8 bits. Paper grain restarts
// its generator in every tile, so with grain the split into tasks changes some samples; without
// grain ('CVpa' 0) 1 and 4 tasks and one block or several paint the same picture.

#include "tests/support/MediumGoldenSuite.h"

namespace
{

using namespace ParamId;

harness::MediumGoldenSpec PointillismSpec()
{
    harness::MediumGoldenSpec s;
    s.medium = FiPO;
    s.goldenPrefix = "pointillism";
    // Larger, longer and more varied strokes than the rest.
    s.paintedArea.insert(BEsi, 60);
    s.paintedArea.insert(BEbl, 50);
    s.paintedArea.insert(BEcv, 40);
    s.paintedArea.insert(BEbt, 60);
    // Smaller brushes.
    s.selectionArea.insert(BEsi, -60);
    s.pinnedMeanDifference = 1.658;
    // Paper grain draws its random numbers tile by tile, so at the default 'CVpa' most samples
    // change with the split, by the grain's few levels; the exact check runs without grain below.
    s.splitDifferingShare = 0.8;
    s.probes = [](JzImageBuffer const& out, harness::GoldenCase const& c)
    {
        // In the hole no dot shows: the white canvas, lit at no less than 0.84 of full scale on a
        // nearly flat paper, is saturated by the gain 1.2.
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_EQ(harness::SampleOf(out, harness::GoldenPhoto::kHoleX, harness::GoldenPhoto::kHoleY, ch),
                      c.FullScale())
                << ch;
        harness::ExpectAlphaProbes(out, c);
    };
    return s;
}

INSTANTIATE_TEST_SUITE_P(Pointillism, MediumGoldenSuite, ::testing::Values(PointillismSpec()),
                         harness::MediumGoldenName);

class PointillismSplitTest : public MediumGoldenSuite
{
};

TEST_P(PointillismSplitTest, WithoutGrainTheSplitDoesNotShowAtAll)
{
    constexpr int kW = 720;
    constexpr int kH = 600;
    for (int bytes : {1, 2})
    {
        SCOPED_TRACE(bytes);
        auto render = [&](int threads, std::uint64_t memory)
        {
            harness::FinalRender r = Render(bytes, kW, kH);
            SetParameter(r.parameters, CVpa, 0);
            r.threads = threads;
            r.memoryMiB = memory;
            EXPECT_EQ(r.Run().code, 0);
            return r;
        };
        harness::FinalRender const one = render(1, harness::FinalRender::kLargeMachineMiB);
        harness::FinalRender const four = render(4, harness::FinalRender::kLargeMachineMiB);
        harness::FinalRender blocks = render(1, harness::FinalRender::kSmallMachineMiB);
        ASSERT_GT(blocks.BlockCount(), 1);
        EXPECT_EQ(harness::DifferingSamples(*one.output, *four.output), 0) << "1 against 4 tasks";
        EXPECT_EQ(harness::DifferingSamples(*one.output, *blocks.output), 0) << "1 against several blocks";
    }
}

INSTANTIATE_TEST_SUITE_P(Pointillism, PointillismSplitTest, ::testing::Values(PointillismSpec()),
                         harness::MediumGoldenName);

} // namespace
