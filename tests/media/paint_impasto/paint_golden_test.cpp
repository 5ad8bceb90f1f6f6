// The oil paint medium through the shared golden suite (tests/support/MediumGoldenSuite.h): stored
// paintings at 8 and 16 bits for the defaults, one painted area and area 0 under the host's
// selection; reruns identical, the seed followed, neither the task count nor the block split shows,
// and 16 bits stay close to 8 bits. One background dab is worked out by hand
// (tests/support/StrokeProbes.h).

#include "tests/support/MediumGoldenSuite.h"
#include "tests/support/StrokeProbes.h"

namespace
{

using namespace ParamId;

harness::MediumGoldenSpec PaintSpec()
{
    harness::MediumGoldenSpec s;
    s.medium = FiOP;
    s.goldenPrefix = "paint";
    // Larger, longer and more varied strokes than the rest.
    s.paintedArea = {{BEsi, 60}, {BEbl, 50}, {BEcv, 40}};
    // Smaller brushes.
    s.selectionArea = {{BEsi, -60}};
    s.pinnedMeanDifference = 1.15;
    s.probes = [](JzImageBuffer const& out, harness::GoldenCase const& c)
    {
        // In the hole the painting takes the photograph's transparency, so the white canvas shows;
        // lit at no less than 0.84 of full scale on a nearly flat paper, the 1.2 gain saturates it.
        for (int ch = 0; ch < 3 && !c.preserveTransparency; ++ch)
            EXPECT_EQ(harness::SampleOf(out, harness::GoldenPhoto::kHoleX, harness::GoldenPhoto::kHoleY, ch),
                      c.FullScale())
                << "canvas in the hole, channel " << ch;
        harness::ExpectAlphaProbes(out, c);
    };
    return s;
}

INSTANTIATE_TEST_SUITE_P(Paint, MediumGoldenSuite, ::testing::Values(PaintSpec()), harness::MediumGoldenName);

TEST(PaintDabProbe, OneBackgroundDabInsideAtItsEdgeAndOutside)
{
    for (float const t : {0.3f, 0.0f})
    {
        SCOPED_TRACE(t);
        // The background dab layer: opacity 0.5 + 0.5 t, height bias 0.6 + 0.4 t, jitter up to 0.5 t.
        probe::ExpectPaintOperationDab<unsigned char>(0.5 + 0.5 * t, 0.6 + 0.4 * t, 0.5f * t);
        probe::ExpectPaintOperationDab<unsigned short>(0.5 + 0.5 * t, 0.6 + 0.4 * t, 0.5f * t);
    }
}

} // namespace
