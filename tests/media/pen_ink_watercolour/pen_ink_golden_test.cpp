// The pen and ink medium through the shared golden suite (tests/support/MediumGoldenSuite.h):
// stored drawings at 8 and 16 bits for the defaults, one painted area and area 0 under the host's
// selection; reruns identical, the seed followed, neither the task count nor the block split
// shows, and 16 bits stay close to 8 bits.

#include "media/family/FinishingTail.h"
#include "tests/support/MediumGoldenSuite.h"

namespace
{

using namespace ParamId;

harness::MediumGoldenSpec InkSpec()
{
    harness::MediumGoldenSpec s;
    s.medium = FiIN;
    s.goldenPrefix = "pen_ink";
    // Larger, longer and turned marks of another pen, but hatching only pure black: the dark disc
    // under the area is left to its edge marks.
    s.paintedArea = {{BEsi, 60}, {BEbl, 50}, {BEco, -100}, {BEsd, 45}, {BEbs, 2}};
    // Thinner marks, turned.
    s.selectionArea = {{BEsi, -60}, {BEsd, 30}};
    s.pinnedMeanDifference = 0.52;
    s.probes = [](JzImageBuffer const& out, harness::GoldenCase const& c)
    {
        // No ink where the photograph is transparent: the hole shows the paper colour, lightened
        // by 15 %, under the warm white highlight (red kept, green and blue a little lower).
        ParameterMap const defaults = harness::DefaultParameters(FiIN);
        PixelOrganization const layout = harness::PhotoLayout().Organization();
        int const paper = c.bytesPerChannel == 1
                              ? TailCanvasColor<unsigned char>(defaults, layout, 0.15f).samples[0]
                              : TailCanvasColor<unsigned short>(defaults, layout, 0.15f).samples[0];
        int const x = harness::GoldenPhoto::kHoleX;
        int const y = harness::GoldenPhoto::kHoleY;
        EXPECT_EQ(harness::SampleOf(out, x, y, 0), paper);
        for (int ch = 1; ch < 3; ++ch)
            EXPECT_GE(harness::SampleOf(out, x, y, ch), paper * 99 / 100)
                << "paper in the hole, channel " << ch;
        harness::ExpectAlphaProbes(out, c);
    };
    return s;
}

INSTANTIATE_TEST_SUITE_P(PenInk, MediumGoldenSuite, ::testing::Values(InkSpec()), harness::MediumGoldenName);

} // namespace
