// The comics medium through the shared golden suite (tests/support/MediumGoldenSuite.h): stored
// pictures at 8 and 16 bits for the colour mode at the defaults, one painted area and area 0 under
// the host's selection; reruns identical, the seed followed, the split into tasks and blocks not
// showing at all, and 16 bits close to 8 bits. The black-and-white mode has stored pictures of its
// own and is held to the split alike. One halftone dot is worked out by hand
// (tests/support/StrokeProbes.h).

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "media/comics_stylize/ComicsStrokeRenderer.h"
#include "render/pipeline/RenderParameters.h"
#include "tests/support/MediaTest.h"
#include "tests/support/MediumGoldenSuite.h"
#include "tests/support/StrokeProbes.h"

namespace
{

using namespace ParamId;

harness::MediumGoldenSpec ComicsSpec()
{
    harness::MediumGoldenSpec s;
    s.medium = FiCO;
    s.goldenPrefix = "comics";
    // A larger brush, more lines, more and coarser shading of another set.
    s.paintedArea = {{BEsi, 60}, {BEpr, 80}, {BEco, 60}, {BEbt, 50}, {BEbs, 2}};
    // Thinner lines, more of them, and shading of the lighter tones too.
    s.selectionArea = {{BEsi, -60}, {BEpr, 100}, {BEco, 100}, {BEbs, 1}};
    // The flat colours are labelled on each depth's own samples: a few regions part.
    s.pinnedMeanDifference = 1.95;
    return s;
}

INSTANTIATE_TEST_SUITE_P(Comics, MediumGoldenSuite, ::testing::Values(ComicsSpec()),
                         harness::MediumGoldenName);

class ComicsBlackAndWhiteGolden : public harness::MediaTest
{
protected:
    harness::FixtureTextures textures_;
    harness::HostSession host_;
};

TEST_F(ComicsBlackAndWhiteGolden, MatchesTheStoredPictures)
{
    using Photo = harness::GoldenPhoto;
    for (int bytes : {1, 2})
    {
        std::string const name = std::string("comics_bw_defaults") + (bytes == 1 ? "_8" : "_16");
        SCOPED_TRACE(name);
        harness::FinalRender r;
        r.source = harness::MakePhoto(Photo::kWidth, Photo::kHeight, bytes);
        r.organization = harness::PhotoLayout().Organization();
        r.parameters = harness::DefaultParameters(FiCO);
        SetParameter(r.parameters, COsm, CObm);
        r.threads = 1;
        ASSERT_EQ(r.Run().code, 0);
        JzImageBuffer const& out = *r.output;
        int const full = bytes == 1 ? 255 : 32768;
        // Black dots and lines on white paper, opaque everywhere: much of the bright sky is
        // paper.
        int white = 0;
        for (int y = 0; y < Photo::kHeight; ++y)
            for (int x = 0; x < Photo::kWidth; ++x)
            {
                ASSERT_EQ(harness::SampleOf(out, x, y, 3), full);
                white += harness::SampleOf(out, x, y, 0) > full * 9 / 10;
            }
        EXPECT_GT(white, Photo::kWidth * Photo::kHeight / 5);
        if (bytes == 1)
            EXPECT_TRUE(
                testgolden::MatchesGolden(harness::BufferView<unsigned char>(out, r.organization), name));
        else
            EXPECT_TRUE(
                testgolden::MatchesGolden(harness::BufferView<unsigned short>(out, r.organization), name));
    }
}

TEST_F(ComicsBlackAndWhiteGolden, TheSplitIntoTasksAndBlocksDoesNotShow)
{
    // The grey screen's blur and the lines' blur read far around every pixel; large enough for
    // several 512-pixel blocks.
    for (int bytes : {1, 2})
    {
        SCOPED_TRACE(bytes);
        harness::FinalRender r;
        r.source = harness::MakePhoto(720, 600, bytes);
        r.organization = harness::PhotoLayout().Organization();
        r.parameters = harness::DefaultParameters(FiCO);
        SetParameter(r.parameters, COsm, CObm);
        std::vector<harness::SplitDifference> const rows = harness::SplitDifferences(r);
        ASSERT_FALSE(rows.empty()) << "the render with one task in one block";
        for (harness::SplitDifference const& row : rows)
            EXPECT_EQ(row.samples, 0) << row.Describe();
    }
}

/// One halftone dot of the colour halftone: a flat straight colour with red and green full (no
/// ink: their 18 and 72 degree screens print nothing) and blue at 0.6 (ink i = 1 - blue / full)
/// at held alpha, so that the blue screen's unturned grid of cell a = 10 prints dots on the
/// multiples of 10. A pixel's distance from its nearest dot centre, in cells, is
/// |(round(x / a) - x / a, round(y / a) - y / a)|; the dot covers it fully where
/// d < i - softness, partly ((i - d) / softness) where d < i, not beyond; softness =
/// 0.5 - 0.0025 'PTbs'. The complement of the dots, dot = min(full, trunc(full x coverage)) and
/// ink = full - dot per channel, is laid at alpha trunc(min(1, strength) x full) by straight-alpha
/// over: white paper over the whole picture, yellow where the dot prints.
template <class T> void ExpectHalftoneDot(int brushSize, float strength)
{
    SCOPED_TRACE(sizeof(T) == 1 ? "8 bits" : "16 bits");
    uint32_t const full = sizeof(T) == 1 ? 255 : 32768;
    double const a = 10.0;
    IntRect const rect(0, 0, 40, 40);
    Image<T> work(PixelOrganization(ColorSpace::RGB, 3, true), rect);
    std::vector<uint32_t> const held = {full, full, probe::PaintedSample<T>(153),
                                        probe::PaintedSample<T>(200)};
    Pixel<T> flat(work.organization);
    for (int c = 0; c < 4; ++c)
        flat[c] = static_cast<T>(held[static_cast<size_t>(c)]);
    work.Fill(flat, rect);
    ParameterMap map;
    SetParameter(map, PTbs, brushSize);
    RenderParameters<T> request;
    request.parameters = &map;
    ComicsStrokeRenderer<T, unsigned char>::ColorHalftone(work, request, NeverAborted(), a, strength,
                                                          NoProgress());

    float const softness = static_cast<float>(brushSize) * -0.01f * 0.25f + 0.5f;
    double const i = 1.0 - static_cast<double>(held[2]) / full;
    uint32_t const inkAlpha = static_cast<uint32_t>(std::min(1.0f, strength) * static_cast<float>(full));
    auto expected = [&](int x, int y)
    {
        double const du = std::floor(x / a + 0.5) - x / a;
        double const dv = std::floor(y / a + 0.5) - y / a;
        double const d = std::sqrt(du * du + dv * dv);
        double const coverage = !(i > d) ? 0.0 : (i - softness > d ? 1.0 : (i - d) / softness);
        uint32_t const dot = std::min(full, static_cast<uint32_t>(full * coverage));
        return probe::StraightOver<T>({full, full, full - dot}, inkAlpha, held);
    };
    // The dot's centre, its soft rim at 0.2 and 0.3 cells on both sides and on a diagonal, and
    // paper beyond it, also halfway between dots.
    std::vector<std::pair<int, int>> const spots = {{20, 20}, {22, 20}, {17, 20}, {20, 23}, {22, 22},
                                                    {25, 20}, {15, 20}, {25, 25}, {20, 26}};
    probe::ExpectPixelsAt(work, spots, expected);
}

TEST(ComicsHalftoneProbe, OneDotInsideOnItsRimAndOutside)
{
    // A soft rim (brush 0: softness 0.5, the dot never full) and a hard one (brush 100: 0.25);
    // paper laid opaque and at 0.6.
    for (auto const& [brush, strength] : {std::pair<int, float>{0, 1.0f}, std::pair<int, float>{100, 0.6f}})
    {
        SCOPED_TRACE(brush);
        ExpectHalftoneDot<unsigned char>(brush, strength);
        ExpectHalftoneDot<unsigned short>(brush, strength);
    }
}

} // namespace
