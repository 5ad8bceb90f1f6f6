// The impasto medium through the shared golden suite (tests/support/MediumGoldenSuite.h): stored
// paintings at 8 and 16 bits for the defaults, one painted area and area 0 under the host's
// selection; reruns identical, the seed followed, 16 bits close to 8 bits, and the same picture
// whatever the split into tasks and blocks, although flow and edge strokes pick paint up from the
// canvas under them. One dab is worked out by hand (tests/support/StrokeProbes.h).

#include "media/paint_impasto/ImpastoStrokeRenderer.h"
#include "tests/support/MediumGoldenSuite.h"
#include "tests/support/StrokeProbes.h"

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

/// The impasto dab layer at coverage c: paint operations of opacity 1 from CreateDabOperations,
/// whose height level rises from 0.25 to 0.25 + 0.25 c over the 20 operations ((i + 1) / 20 of
/// the way for operation i) on a height base of 0.
template <class T> void ExpectImpastoDab(float coverage)
{
    double const h0 = 0.25;
    double const h1 = 0.25 + 0.25 * coverage;
    probe::DabTexture texture;
    texture.opacity = 1.0;
    texture.heightLevel =
        static_cast<int>(std::trunc(std::clamp(h0 + (h1 - h0) * (1.0 / 20), 0.0, 1.0) * 32768));
    probe::ExpectProbeDab<T>(
        [&](Image<T>& canvas, Image<unsigned short>& height, float side,
            std::vector<std::shared_ptr<Image<unsigned char>>> const& group)
        {
            std::vector<std::shared_ptr<ColorOperation<T>>> operations;
            CreateDabOperations(canvas, height, operations, 20, side, h0, h1, 1.0, 7, group);
            return operations;
        },
        texture);
}

TEST(ImpastoDabProbe, OneDabInsideAtItsEdgeAndOutside)
{
    for (float const coverage : {0.5f, 1.0f})
    {
        SCOPED_TRACE(coverage);
        ExpectImpastoDab<unsigned char>(coverage);
        ExpectImpastoDab<unsigned short>(coverage);
    }
}

} // namespace
