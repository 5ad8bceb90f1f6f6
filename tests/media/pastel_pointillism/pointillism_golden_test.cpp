// The pointillism medium through the shared golden suite (tests/support/MediumGoldenSuite.h): stored
// paintings at 8 and 16 bits for the defaults, one painted area and area 0 under the host's
// selection; reruns identical, the seed followed, 16 bits close to 8 bits; 1 and 4 tasks and one
// block or several paint the same picture, paper grain included. One dot is worked out by hand
// (tests/support/StrokeProbes.h).

#include "tests/support/MediumGoldenSuite.h"
#include "tests/support/StrokeProbes.h"

namespace
{

using namespace ParamId;

harness::MediumGoldenSpec PointillismSpec()
{
    harness::MediumGoldenSpec s;
    s.medium = FiPO;
    s.goldenPrefix = "pointillism";
    // Larger, longer and more varied strokes than the rest.
    s.paintedArea = {{BEsi, 60}, {BEbl, 50}, {BEcv, 40}, {BEbt, 60}};
    // Smaller brushes.
    s.selectionArea = {{BEsi, -60}};
    s.pinnedMeanDifference = 1.658;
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

TEST(PointillismDotProbe, OneDotInsideAtItsEdgeAndOutside)
{
    // Dots are dabs of opacity 0.8 + 0.2 t, height bias t and shading jitter up to the colour
    // variation v.
    float const v = 0.4f;
    for (float const t : {0.3f, 0.0f})
    {
        SCOPED_TRACE(t);
        probe::ExpectPaintOperationDab<unsigned char>(0.8 + 0.2 * t, t, v);
        probe::ExpectPaintOperationDab<unsigned short>(0.8 + 0.2 * t, t, v);
    }
}

} // namespace
