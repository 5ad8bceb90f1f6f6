// The colour pencil through the shared golden suite (tests/support/MediumGoldenSuite.h): stored
// drawings at 8 and 16 bits for the defaults, one painted area and area 0 under the host's
// selection; reruns identical, the seed followed and 16 bits close to 8 bits; neither the task
// count nor the block split changes a sample, paper grain included.

#include "tests/support/MediumGoldenSuite.h"

namespace
{

using namespace ParamId;

harness::MediumGoldenSpec ColorPencilSpec()
{
    harness::MediumGoldenSpec s;
    s.medium = FiCP;
    s.goldenPrefix = "color_pencil";
    // Larger, sparser, more varied pencil at another angle.
    s.paintedArea = {{BEsi, 60}, {BEco, -40}, {BEcv, 40}, {BEsd, 45}};
    // A finer pencil turned across the rest.
    s.selectionArea = {{BEsi, -60}, {BEsd, 90}};
    s.pinnedMeanDifference = 1.99;
    s.probes = [](JzImageBuffer const& out, harness::GoldenCase const& c)
    {
        // In the hole the drawing takes the photograph's transparency, so the white canvas shows
        // under the paper's faint highlight (light 255, 248, 227).
        int const full = c.FullScale();
        for (int ch = 0; ch < 3 && !c.preserveTransparency; ++ch)
            EXPECT_GE(harness::SampleOf(out, harness::GoldenPhoto::kHoleX, harness::GoldenPhoto::kHoleY, ch),
                      ch == 0 ? full - 1 : full * 95 / 100)
                << "canvas in the hole, channel " << ch;
        harness::ExpectAlphaProbes(out, c);
    };
    return s;
}

INSTANTIATE_TEST_SUITE_P(ColorPencil, MediumGoldenSuite, ::testing::Values(ColorPencilSpec()),
                         harness::MediumGoldenName);

class ColorPencilSplit : public MediumGoldenSuite
{
};

TEST_P(ColorPencilSplit, EightTasksDrawWhatOneDoes)
{
    // Hatch strokes reach past the margin into neighbouring tiles; at 8 tasks more tile borders
    // cut them, and they are drawn there all the same (the suite pins 4 tasks and the block
    // split).
    constexpr int kW = 720;
    constexpr int kH = 600;
    for (int bytes : {1, 2})
    {
        SCOPED_TRACE(bytes);
        harness::FinalRender one = Render(bytes, kW, kH);
        ASSERT_EQ(one.Run().code, 0);
        harness::FinalRender eight = Render(bytes, kW, kH);
        eight.parameters = one.parameters;
        eight.threads = 8;
        ASSERT_EQ(eight.Run().code, 0);
        EXPECT_EQ(harness::DifferingSamples(*one.output, *eight.output), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(ColorPencil, ColorPencilSplit, ::testing::Values(ColorPencilSpec()),
                         harness::MediumGoldenName);

} // namespace
