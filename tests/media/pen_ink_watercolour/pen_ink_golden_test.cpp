// The pen and ink medium through the shared golden suite (tests/support/MediumGoldenSuite.h):
// stored drawings at 8 and 16 bits for the defaults, one painted area and area 0 under the host's
// selection; reruns identical, the seed followed, neither the task count nor the block split shows,
// and 16 bits stay close to 8 bits. One ink dab is worked out by hand
// (tests/support/StrokeProbes.h).

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "media/family/FinishingTail.h"
#include "media/pen_ink_watercolour/InkStrokeRenderer.h"
#include "tests/support/MediumGoldenSuite.h"
#include "tests/support/StrokeProbes.h"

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

/// One ink dab, as wide as the texture's sampled extent (side - 1 texels), drawn by
/// RasterizeDabs with the first of the medium's ink operations over a grey layer already holding
/// ink (premultiplied grey 80, alpha 200). CreateInkToneOperations keeps only the brush's alpha,
/// widened to 16 bits ((a x 32768 + 128) / 255, at most 32768) on a side-texel texture when the
/// size is at least the brush's side; the dab lays that coverage, taken to 8 bits as
/// (c x 255 + 16384) >> 15, as black ink by premultiplied over.
template <class T> void ExpectInkDab()
{
    SCOPED_TRACE(sizeof(T) == 1 ? "8 bits" : "16 bits");
    int const side = probe::kBrushSide + 1;
    IntRect const r(0, 0, 40, 40);
    Image<T> ink(PixelOrganization(ColorSpace::Gray, 1, true, false), r);
    std::vector<uint32_t> const background = {probe::PaintedSample<T>(80), probe::PaintedSample<T>(200)};
    Pixel<T> held(ink.organization);
    held[0] = static_cast<T>(background[0]);
    held[1] = static_cast<T>(background[1]);
    ink.Fill(held, r);
    typename InkStrokeRenderer<T, unsigned char>::Operations operations;
    InkStrokeRenderer<T, unsigned char>::CreateInkToneOperations(
        ink, operations, 3, {probe::TwoLevelBrush(side)}, static_cast<float>(side));

    BrushDab dab;
    dab.position = Vector2<float>(probe::kMarkX, probe::kMarkY);
    dab.size = probe::kBrushSide;
    DabTransform transform;
    transform.scale = Vector2<float>(1.0f, 1.0f);
    transform.smallestDab = 1.0f;
    InkStrokeRenderer<T, unsigned char>::RasterizeDabs({dab}, ink, r, operations, transform, NeverAborted(),
                                                       NoProgress());

    // The quad [15, 25)^2 reads texel (x - 15, y - 15).
    uint32_t const full = sizeof(T) == 1 ? 255 : 32768;
    probe::ExpectMark(
        ink, probe::kMarkX - probe::kBrushSide / 2, probe::kMarkX + probe::kBrushSide / 2,
        [&](int bx, int by)
        {
            uint32_t const c = std::min<uint32_t>(
                32768, probe::PaintedSample<unsigned short>(probe::BrushAlpha(bx, by, side)));
            uint32_t const a = sizeof(T) == 1 ? (c * 255 + 16384) >> 15 : c;
            uint32_t const g = background[0], b = background[1];
            return sizeof(T) == 1
                       ? std::vector<uint32_t>{g - a * g / 255, std::min(full, a + b - a * b / 255)}
                       : std::vector<uint32_t>{g - ((a * g) >> 15), std::min(full, a + b - ((a * b) >> 15))};
        },
        background);
}

TEST(PenInkDabProbe, OneInkDabInsideAtItsEdgeAndOutside)
{
    ExpectInkDab<unsigned char>();
    ExpectInkDab<unsigned short>();
}

} // namespace
