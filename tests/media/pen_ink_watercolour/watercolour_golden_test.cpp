// The watercolour medium through the shared golden suite (tests/support/MediumGoldenSuite.h):
// stored paintings at 8 and 16 bits for the defaults, one painted area and area 0 under the host's
// selection; reruns identical, the seed followed, neither the task count nor the block split shows,
// and 16 bits stay close to 8 bits. One stroke piece is worked out by hand
// (tests/support/StrokeProbes.h).

#include "media/pen_ink_watercolour/WatercolorOperation.h"
#include "strokes/textures/PaintOperationSets.h"
#include "tests/support/MediumGoldenSuite.h"
#include "tests/support/StrokeProbes.h"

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

/// One watercolour stroke piece: the medium's operation laid over the probe quad on flat paper.
/// Its texture is ConvertBrushTexture's from the two-level brush (grey 102 inside) at an alpha
/// scale and grey weight, as the operations are made. Per pixel, with texel coverage a and grey g
/// (both / 32768), paper p and paper strength e: h = (1 - p)(1 - e) + p, E = 1 + e h; each colour
/// is pushed from the channels' truncated mean, trunc((S - mean) E + mean - 0.05 E full), kept in
/// range; the opacity is G = 1 - h e; alpha = trunc(a G S_alpha) and each colour
/// trunc(pushed x S_alpha / full x min(1, g / a) x a x G), laid by premultiplied over on the clear
/// layer.
template <class T> void ExpectWatercolourStroke(int paperSample, double strength)
{
    SCOPED_TRACE(sizeof(T) == 1 ? "8 bits" : "16 bits");
    int const side = probe::kBrushSide + 1;
    double const alphaScale = 0.8;
    double const greyWeight = 0.3;
    IntRect const r(0, 0, 40, 40);
    Image<T> layer = probe::ClearCanvas<T>(r);
    SingleChannelImage<T> paper(r);
    uint32_t const P = probe::PaintedSample<T>(paperSample);
    paper.Fill(static_cast<T>(P), r);
    auto const texture = std::make_shared<Image<unsigned short>>(
        PixelOrganization(ColorSpace::Gray, 1, true, false), IntRect(0, 0, side, side));
    ConvertBrushTexture(*probe::TwoLevelBrush(side, 102), *texture, alphaScale, greyWeight);
    WatercolorOperation<T> op(layer, paper);
    op.texture = texture;
    op.texel = Pixel<unsigned short>(texture->organization);
    op.paperStrength = strength;
    Pixel<unsigned char> const color = probe::ProbeColor();
    Pixel<T> S(color.organization);
    for (int c = 0; c < 4; ++c)
        S[c] = static_cast<T>(probe::PaintedSample<T>(color[c]));
    op.SetColor(S);
    probe::DrawProbeQuad(op, r, side);

    double const M = sizeof(T) == 1 ? 255 : 32768;
    double const p = P / M;
    double const e = strength;
    double const h = (1.0 - p) * (1.0 - e) + p;
    double const E = 1.0 + e * h;
    double const G = std::clamp(1.0 - h * e, 0.0, 1.0);
    double const mean = std::trunc((static_cast<double>(S[0]) + S[1] + S[2]) / 3);
    probe::ExpectMark(layer, probe::kMarkX - probe::kBrushSide / 2, probe::kMarkX + probe::kBrushSide / 2,
                      [&](int bx, int by)
                      {
                          int const alpha = probe::BrushAlpha(bx, by, side);
                          probe::ConvertedTexel const t = probe::ConvertedTexelOf(
                              alpha, alpha == probe::kInnerAlpha ? 102 : 255, alphaScale, greyWeight);
                          double const a = t.coverage / 32768.0;
                          double const d = std::min(1.0, (t.shading / 32768.0) / a);
                          double const share = S[3] / M * d * a * G;
                          std::vector<uint32_t> samples;
                          for (int c = 0; c < 3; ++c)
                          {
                              double const pushed =
                                  std::clamp(std::trunc((S[c] - mean) * E + mean - 0.05 * E * M), 0.0, M);
                              samples.push_back(static_cast<uint32_t>(pushed * share));
                          }
                          samples.push_back(static_cast<uint32_t>(a * G * S[3]));
                          return samples;
                      });
}

TEST(WatercolourStrokeProbe, OneStrokePieceInsideAtItsEdgeAndOutside)
{
    for (double const strength : {0.6, 0.0})
    {
        SCOPED_TRACE(strength);
        ExpectWatercolourStroke<unsigned char>(140, strength);
        ExpectWatercolourStroke<unsigned short>(140, strength);
    }
}

} // namespace
