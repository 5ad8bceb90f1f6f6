// The colour pencil through the shared golden suite (tests/support/MediumGoldenSuite.h): stored
// drawings at 8 and 16 bits for the defaults, one painted area and area 0 under the host's
// selection; reruns identical, the seed followed and 16 bits close to 8 bits; neither the task
// count nor the block split changes a sample, paper grain included. One hatch stroke is worked out
// by hand (tests/support/StrokeProbes.h).

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "media/pencils/ColorPencilStrokeRenderer.h"
#include "media/pencils/PencilOperation.h"
#include "strokes/textures/PaintOperationSets.h"
#include "tests/support/MediumGoldenSuite.h"
#include "tests/support/StrokeProbes.h"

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

/// One hatch stroke, as wide as the texture's sampled extent (side - 1 texels), drawn by
/// RasterizeHatchStrokes with one pencil operation whose texture ConvertBrushTexture makes from
/// the two-level brush (grey 102 inside) at the hatch opacity 0.6 + 0.4 t and a grain strength:
/// the texel's shading scales the colour, its coverage the alpha, premultiplied over the clear
/// tile.
template <class T> void ExpectPencilHatch(float t, double grain)
{
    SCOPED_TRACE(sizeof(T) == 1 ? "8 bits" : "16 bits");
    double const opacity = 0.6 + 0.4 * static_cast<double>(t);
    int const side = probe::kBrushSide + 1;
    int const innerGrey = 102;
    IntRect const r(0, 0, 40, 40);
    Image<T> tile = probe::ClearCanvas<T>(r);
    auto const texture = std::make_shared<Image<unsigned short>>(
        PixelOrganization(ColorSpace::Gray, 1, true, false), IntRect(0, 0, side, side));
    ConvertBrushTexture(*probe::TwoLevelBrush(side, innerGrey), *texture, opacity, grain);
    auto const pencil = std::make_shared<PencilOperation<T>>(tile);
    pencil->texture = texture;
    pencil->texel = Pixel<unsigned short>(texture->organization);

    BrushDab hatch;
    hatch.position = Vector2<float>(probe::kMarkX, probe::kMarkY);
    hatch.size = probe::kBrushSide;
    hatch.color = probe::ProbeColor();
    AbortTester const& never = NeverAborted();
    ColorPencilStrokeRenderer<T, unsigned char>::RasterizeHatchStrokes(
        {hatch}, tile, r, CoordinateMapping<float>(), {pencil}, never, NoProgress());

    // The quad [15, 25)^2 reads texel (x - 15, y - 15) of the side-texel texture.
    Pixel<unsigned char> const color = probe::ProbeColor();
    probe::ExpectMark(tile, probe::kMarkX - probe::kBrushSide / 2, probe::kMarkX + probe::kBrushSide / 2,
                      [&](int bx, int by)
                      {
                          int const a = probe::BrushAlpha(bx, by, side);
                          probe::ConvertedTexel const texel = probe::ConvertedTexelOf(
                              a, a == probe::kInnerAlpha ? innerGrey : 255, opacity, grain);
                          std::vector<uint32_t> samples;
                          for (int c = 0; c < 3; ++c)
                              samples.push_back((texel.shading * probe::PaintedSample<T>(color[c])) >> 15);
                          samples.push_back((texel.coverage * probe::PaintedSample<T>(color[3])) >> 15);
                          return samples;
                      });
}

TEST(ColorPencilHatchProbe, OneHatchStrokeInsideAtItsEdgeAndOutside)
{
    for (float const t : {0.3f, 1.0f})
    {
        SCOPED_TRACE(t);
        ExpectPencilHatch<unsigned char>(t, 0.6);
        ExpectPencilHatch<unsigned short>(t, 0.6);
    }
}

} // namespace
