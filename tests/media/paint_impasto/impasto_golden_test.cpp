// The impasto medium through the shared golden suite (tests/support/MediumGoldenSuite.h): stored
// paintings at 8 and 16 bits for the defaults, one painted area and area 0 under the host's
// selection; reruns identical, the seed followed, 16 bits close to 8 bits, and the same picture
// whatever the split into tasks and blocks, although flow and edge strokes pick paint up from the
// canvas under them.

#include "tests/support/MediumGoldenSuite.h"

namespace
{

using namespace ParamId;

harness::MediumGoldenSpec ImpastoSpec()
{
    harness::MediumGoldenSpec s;
    s.medium = FiIM;
    s.goldenPrefix = "impasto";
    // Larger, longer, more curved and more varied strokes in another brush style.
    s.paintedArea = {{BEsi, 60}, {BEbl, 50}, {BEcv, 40}, {BEcu, 60}, {BEbs, 2}};
    // Smaller brushes of another style.
    s.selectionArea = {{BEsi, -60}, {BEbs, 3}, {BEcv, 60}};
    s.pinnedMeanDifference = 1.24;
    // Probes: the lit canvas alpha (1, times the 1.1 gain, clamped) is written everywhere unless
    // transparency is preserved (the suite's alpha probes).
    return s;
}

INSTANTIATE_TEST_SUITE_P(Impasto, MediumGoldenSuite, ::testing::Values(ImpastoSpec()),
                         harness::MediumGoldenName);

} // namespace
