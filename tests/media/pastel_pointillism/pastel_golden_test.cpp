// The pastel medium through the shared golden suite (tests/support/MediumGoldenSuite.h): stored
// paintings at 8 and 16 bits for the defaults, one painted area and area 0 under the host's
// selection; reruns identical, the seed followed, 16 bits close to 8 bits; 1 and 4 tasks and one
// block or several paint the same picture, paper grain included. One background dab is worked out
// by hand (tests/support/StrokeProbes.h).

#include "tests/support/MediumGoldenSuite.h"
#include "tests/support/StrokeProbes.h"

namespace
{

using namespace ParamId;

harness::MediumGoldenSpec PastelSpec()
{
    harness::MediumGoldenSpec s;
    s.medium = FiPA;
    s.goldenPrefix = "pastel";
    // Larger, longer and more varied strokes than the rest.
    s.paintedArea = {{BEsi, 60}, {BEbl, 50}, {BEcv, 40}, {BEbt, 60}};
    // Smaller brushes.
    s.selectionArea = {{BEsi, -60}};
    s.pinnedMeanDifference = 1.275;
    s.probes = [](JzImageBuffer const& out, harness::GoldenCase const& c)
    {
        // In the hole the white canvas shows, lit by the highlight alone: its colour (RGB 255, 248,
        // 227) tints green and blue a little below white, and no gain brings them back up.
        int const x = harness::GoldenPhoto::kHoleX;
        int const y = harness::GoldenPhoto::kHoleY;
        EXPECT_EQ(harness::SampleOf(out, x, y, 0), c.FullScale());
        for (int ch = 1; ch < 3; ++ch)
        {
            EXPECT_LT(harness::SampleOf(out, x, y, ch), c.FullScale()) << ch;
            EXPECT_GT(harness::SampleOf(out, x, y, ch), c.FullScale() * 99 / 100) << ch;
        }
        harness::ExpectAlphaProbes(out, c);
    };
    return s;
}

INSTANTIATE_TEST_SUITE_P(Pastel, MediumGoldenSuite, ::testing::Values(PastelSpec()),
                         harness::MediumGoldenName);

TEST(PastelDabProbe, OneBackgroundDabInsideAtItsEdgeAndOutside)
{
    for (float const t : {0.3f, 1.0f})
    {
        SCOPED_TRACE(t);
        // The background dab layer: opacity 0.5 + 0.4 t, height bias 0.7, jitter up to 0.2.
        probe::ExpectPaintOperationDab<unsigned char>(0.5 + 0.4 * t, 0.7, 0.2f);
        probe::ExpectPaintOperationDab<unsigned short>(0.5 + 0.4 * t, 0.7, 0.2f);
    }
}

} // namespace
