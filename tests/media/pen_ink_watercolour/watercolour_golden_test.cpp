// The watercolour medium through the shared golden suite (tests/support/MediumGoldenSuite.h):
// stored paintings at 8 and 16 bits for the defaults, one painted area and area 0 under the host's
// selection; reruns identical, the seed followed, neither the task count nor the block split
// shows, and 16 bits stay close to 8 bits.

#include "tests/support/MediumGoldenSuite.h"

namespace
{

using namespace ParamId;

harness::MediumGoldenSpec WatercolorSpec()
{
    harness::MediumGoldenSpec s;
    s.medium = FiWA;
    s.goldenPrefix = "watercolour";
    // A larger brush of another set, longer and fuller strokes, more of the photograph.
    s.paintedArea.insert(BEsi, 60);
    s.paintedArea.insert(BEbl, 50);
    s.paintedArea.insert(BEco, 50);
    s.paintedArea.insert(BEpr, 40);
    s.paintedArea.insert(BEbs, 2);
    // Smaller, thinner washes.
    s.selectionArea.insert(BEsi, -60);
    s.selectionArea.insert(BEco, -50);
    s.pinnedMeanDifference = 2.50;
    return s;
}

INSTANTIATE_TEST_SUITE_P(Watercolour, MediumGoldenSuite, ::testing::Values(WatercolorSpec()),
                         harness::MediumGoldenName);

} // namespace
