// The pencil sketch through the shared golden suite (tests/support/MediumGoldenSuite.h): stored
// drawings at 8 and 16 bits for the defaults, one painted area and area 0 under the host's
// selection; reruns identical, the seed followed, and 16 bits close to 8 bits. The split into tasks
// and blocks shows not at all, paper grain included, also where shading dabs reach past the stroke
// margin into a neighbouring tile. One shading dab is worked out by hand
// (tests/support/StrokeProbes.h).

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "media/pencils/PencilSketchOperation.h"
#include "media/pencils/PencilSketchStrokeRenderer.h"
#include "strokes/textures/PaintOperationSets.h"
#include "tests/support/MediaTest.h"
#include "tests/support/MediumGoldenSuite.h"
#include "tests/support/StrokeProbes.h"

namespace
{

using namespace ParamId;

harness::MediumGoldenSpec SketchSpec()
{
    harness::MediumGoldenSpec s;
    s.medium = FiPS;
    s.goldenPrefix = "pencil_sketch";
    // Larger, longer, denser, more curved marks in another pencil, turned by 30 degrees.
    s.paintedArea = {{BEsi, 60}, {BEbl, 50}, {BEco, 40}, {BEcu, 60}, {BEsd, 30}, {BEbs, 2}};
    // Smaller, thicker marks.
    s.selectionArea = {{BEsi, -60}, {BEbt, 60}};
    s.pinnedMeanDifference = 0.64;
    s.probes = [](JzImageBuffer const& out, harness::GoldenCase const& c)
    {
        harness::ExpectAlphaProbes(out, c);
        if (c.preserveTransparency)
            return;
        // In the photograph's hole the pencil layer is transparent (its alpha follows the
        // photograph's), so the white paper shows: lightened, it stays white, and the paper's
        // highlight (255, 248, 227) at most tints green and blue a little.
        int const x = harness::GoldenPhoto::kHoleX;
        int const y = harness::GoldenPhoto::kHoleY;
        EXPECT_EQ(harness::SampleOf(out, x, y, 0), c.FullScale());
        for (int k = 1; k < 3; ++k)
        {
            EXPECT_LE(harness::SampleOf(out, x, y, k), c.FullScale());
            EXPECT_GE(harness::SampleOf(out, x, y, k), c.FullScale() * 99 / 100) << "channel " << k;
        }
    };
    return s;
}

INSTANTIATE_TEST_SUITE_P(PencilSketch, MediumGoldenSuite, ::testing::Values(SketchSpec()),
                         harness::MediumGoldenName);

class PencilSketchSplitTest : public harness::MediaTest
{
protected:
    harness::FinalRender Render(int bytes, int threads)
    {
        harness::FinalRender r;
        r.source = harness::MakePhoto(kWidth, kHeight, bytes, layout_);
        r.organization = layout_.Organization();
        r.parameters = harness::DefaultParameters(FiPS);
        // Shading dabs everywhere (full coverage, a darker picture), short and wide: they reach
        // about twice as far as the margin.
        SetParameter(r.parameters, PTco, 100);
        SetParameter(r.parameters, CObb, -60);
        SetParameter(r.parameters, PTma, 0);
        SetParameter(r.parameters, PTbs, 100);
        r.threads = threads;
        return r;
    }

    static constexpr int kWidth = 720;
    static constexpr int kHeight = 600;
    harness::PhotoLayout layout_;
    harness::FixtureTextures textures_;
    harness::HostSession host_;
};

TEST_F(PencilSketchSplitTest, NeitherTheTaskCountNorTheBlockSplitShows)
{
    for (int bytes : {1, 2})
    {
        SCOPED_TRACE(bytes);
        harness::FinalRender one = Render(bytes, 1);
        ASSERT_EQ(one.BlockCount(), 1);
        ASSERT_EQ(one.Run().code, 0);
        harness::FinalRender four = Render(bytes, 4);
        ASSERT_EQ(four.Run().code, 0);
        harness::FinalRender eight = Render(bytes, 8);
        ASSERT_EQ(eight.Run().code, 0);
        harness::FinalRender blocks = Render(bytes, 3);
        blocks.memoryMiB = harness::FinalRender::kSmallMachineMiB;
        ASSERT_GT(blocks.BlockCount(), 1);
        ASSERT_EQ(blocks.Run().code, 0);
        EXPECT_EQ(harness::DifferingSamples(*one.output, *four.output), 0) << "1 against 4 tasks";
        EXPECT_EQ(harness::DifferingSamples(*one.output, *eight.output), 0) << "1 against 8 tasks";
        EXPECT_EQ(harness::DifferingSamples(*one.output, *blocks.output), 0) << "1 against several blocks";
    }
}

/// One shading dab, as wide as the stamp's sampled extent (side - 1 texels), drawn by
/// RasterizeHatchDabs with one sketch operation whose stamp ConvertBrushTexture makes from the
/// two-level brush at the shading opacity 0.5 t + 0.4 (no grain: grey = alpha = coverage). A
/// texel of coverage c lays the grey weighted c x c and the alpha weighted c, truncated.
template <class T> void ExpectShadingDab(float t)
{
    SCOPED_TRACE(sizeof(T) == 1 ? "8 bits" : "16 bits");
    double const opacity = static_cast<double>(t) * 0.5 + 0.4;
    int const side = probe::kBrushSide + 1;
    IntRect const r(0, 0, 40, 40);
    Image<T> layer = probe::ClearCanvas<T>(r, PencilLayerLayout());
    auto const stamp =
        std::make_shared<Image<unsigned short>>(PencilSketchStampLayout(), IntRect(0, 0, side, side));
    ConvertBrushTexture(*probe::TwoLevelBrush(side), *stamp, opacity, 0.0);
    auto const pencil = std::make_shared<PencilSketchOperation<T>>(layer);
    pencil->texture = stamp;
    pencil->texel = Pixel<unsigned short>(stamp->organization);

    BrushDab dab;
    dab.position = Vector2<float>(probe::kMarkX, probe::kMarkY);
    dab.size = probe::kBrushSide;
    dab.color = probe::ProbeGrey();
    AbortTester const& never = NeverAborted();
    PencilSketchStrokeRenderer<T, unsigned char>::RasterizeHatchDabs(
        {dab}, layer, r, {pencil}, CoordinateMapping<float>(), never, NoProgress());

    // The quad [15, 25)^2 reads texel (x - 15, y - 15) of the side-texel stamp.
    Pixel<unsigned char> const grey = probe::ProbeGrey();
    probe::ExpectMark(
        layer, probe::kMarkX - probe::kBrushSide / 2, probe::kMarkX + probe::kBrushSide / 2,
        [&](int bx, int by)
        {
            double const c =
                probe::ConvertedTexelOf(probe::BrushAlpha(bx, by, side), 255, opacity, 0.0).coverage /
                32768.0;
            return std::vector<uint32_t>{
                static_cast<uint32_t>(std::trunc(probe::PaintedSample<T>(grey[0]) * (c * c))),
                static_cast<uint32_t>(std::trunc(probe::PaintedSample<T>(grey[1]) * c))};
        });
}

TEST(PencilSketchDabProbe, OneShadingDabInsideAtItsEdgeAndOutside)
{
    for (float const t : {0.3f, 1.0f})
    {
        SCOPED_TRACE(t);
        ExpectShadingDab<unsigned char>(t);
        ExpectShadingDab<unsigned short>(t);
    }
}

} // namespace
