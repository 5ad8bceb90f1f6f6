// The stylize medium through the checks of the shared golden suite (tests/support/MediumGoldenSuite.h):
// stored pictures at 8 and 16 bits of the coloured illustration at the defaults, one painted area and area 0
// under the host's selection; reruns identical, the seed followed, neither the task count nor the block split
// shows, and 16 bits stay close to 8 bits. Beside it, line art: its stored pictures, the split, and the pen
// and canvas colours it is made of; the coloured illustration's split at the largest brush, whose blur
// reads farther than its pen lines. One pen disc is worked out by hand (tests/support/StrokeProbes.h).

#include "imaging/core/Image.h"
#include "media/comics_stylize/StylizeStrokeRenderer.h"
#include "tests/support/MediaTest.h"
#include "tests/support/MediumGoldenSuite.h"
#include "tests/support/StrokeProbes.h"

namespace
{

using namespace ParamId;
using Photo = harness::GoldenPhoto;

/// Wider, more flexible lines, all at full width, along more edges.
ParameterMap PaintedArea()
{
    return {{BEsi, 100}, {BEco, 100}, {BEcu, 100}, {BEps, 1}, {BEbs, 1}, {BEbt, 100}};
}
/// Thin uniform lines, short ones thinner.
ParameterMap SelectionArea()
{
    return {{BEsi, -60}, {BEps, 1}, {BEbs, 1}, {BEbt, -50}};
}

harness::MediumGoldenSpec StylizeSpec()
{
    harness::MediumGoldenSpec s;
    s.medium = FiST;
    s.goldenPrefix = "stylize";
    s.paintedArea = PaintedArea();
    s.selectionArea = SelectionArea();
    // An area changes only the pen lines under its mask.
    s.areaChangedSamples = 300;
    s.pinnedMeanDifference = 1.452;
    return s;
}

INSTANTIATE_TEST_SUITE_P(Stylize, MediumGoldenSuite, ::testing::Values(StylizeSpec()),
                         harness::MediumGoldenName);

class StylizeLineArt : public harness::MediaTest
{
protected:
    static harness::FinalRender Render(int bytes, int width = Photo::kWidth, int height = Photo::kHeight)
    {
        harness::FinalRender r;
        r.source = harness::MakePhoto(width, height, bytes);
        r.organization = harness::PhotoLayout().Organization();
        r.parameters = harness::DefaultParameters(FiST);
        SetParameter(r.parameters, STsm, STla);
        r.threads = 1;
        return r;
    }

    harness::FixtureTextures textures_;
};

TEST_F(StylizeLineArt, MatchesTheStoredPictures)
{
    for (int bytes : {1, 2})
    {
        std::string const name = bytes == 1 ? "stylize_lineart_8" : "stylize_lineart_16";
        SCOPED_TRACE(name);
        harness::FinalRender r = Render(bytes);
        ASSERT_EQ(r.Run().code, 0);
        harness::ExpectAlphaProbes(*r.output, harness::GoldenCase{"defaults", bytes, false});
        if (bytes == 1)
            EXPECT_TRUE(testgolden::MatchesGolden(
                harness::BufferView<unsigned char>(*r.output, r.organization), name));
        else
            EXPECT_TRUE(testgolden::MatchesGolden(
                harness::BufferView<unsigned short>(*r.output, r.organization), name));
    }
}

TEST_F(StylizeLineArt, TheSplitIntoTasksAndBlocksDoesNotShow)
{
    for (int bytes : {1, 2})
    {
        SCOPED_TRACE(bytes);
        harness::FinalRender one = Render(bytes, 720, 600);
        SetParameter(one.parameters, STtr, 60);
        ASSERT_EQ(one.Run().code, 0);
        harness::FinalRender eight = Render(bytes, 720, 600);
        eight.parameters = one.parameters;
        eight.threads = 8;
        ASSERT_EQ(eight.Run().code, 0);
        EXPECT_EQ(harness::DifferingSamples(*one.output, *eight.output), 0) << "1 against 8 tasks";
        harness::FinalRender blocks = Render(bytes, 720, 600);
        blocks.parameters = one.parameters;
        blocks.memoryMiB = harness::FinalRender::kSmallMachineMiB;
        ASSERT_GT(blocks.BlockCount(), 1);
        ASSERT_EQ(blocks.Run().code, 0);
        EXPECT_EQ(harness::DifferingSamples(*one.output, *blocks.output), 0) << "1 against several blocks";
    }
}

TEST_F(StylizeLineArt, WithoutLinesItIsPenColourInTheDarksAndCanvasElsewhere)
{
    for (int bytes : {1, 2})
    {
        SCOPED_TRACE(bytes);
        harness::FinalRender r = Render(bytes);
        SetParameter(r.parameters, STnl, 0);
        SetParameter(r.parameters, STtr, 100);
        SetParameter(r.parameters, Brgh, 0);
        SetParameter(r.parameters, CVpt, CVp0);
        SetParameter(r.parameters, COcb, 0);
        SetParameter(r.parameters, COsb, 0);
        SetParameter(r.parameters, STec, QStringLiteral("RGB: 0 0 255 "));
        SetParameter(r.parameters, CVct, QStringLiteral("RGB: 255 255 0 "));
        ASSERT_EQ(r.Run().code, 0);
        int const full = bytes == 1 ? 255 : 32768;
        int const threshold = bytes == 1 ? 127 : 16384;
        PixelOrganization const org = r.organization;
        auto const luminance = [&](int x, int y)
        {
            if (bytes == 1)
                return static_cast<int>(PixelLuminance(org, r.source->PixelAddress(x, y)));
            return static_cast<int>(
                PixelLuminance(org, reinterpret_cast<unsigned short const*>(r.source->PixelAddress(x, y))));
        };
        int pen = 0;
        int canvas = 0;
        for (int y = 3; y < Photo::kHeight - 3; ++y)
            for (int x = 3; x < Photo::kWidth - 3; ++x)
            {
                bool dark = true;
                bool light = true;
                bool opaque = true;
                for (int v = -3; v <= 3; ++v)
                    for (int u = -3; u <= 3; ++u)
                    {
                        int const l = luminance(x + u, y + v);
                        dark = dark && l < threshold;
                        light = light && l >= threshold;
                        opaque = opaque && harness::SampleOf(*r.source, x + u, y + v, 3) == full;
                    }
                if (!opaque || (!dark && !light))
                    continue;
                int const expected[3] = {dark ? 0 : full, dark ? 0 : full, dark ? full : 0};
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(harness::SampleOf(*r.output, x, y, c), expected[c])
                        << x << "," << y << " " << c;
                ++(dark ? pen : canvas);
            }
        EXPECT_GT(pen, 300);
        EXPECT_GT(canvas, 300);
    }
}

class StylizeColouredIllustration : public harness::MediaTest
{
protected:
    harness::FixtureTextures textures_;
};

/// Opaque squares of 6 pixels in colours of full contrast, hashed from their place: what lies past a
/// tile's reach differs much from the tile's edge, which a blur that repeats the edge there would
/// carry far into its tail.
std::shared_ptr<JzImageBuffer> Confetti(int w, int h, int bytes)
{
    PixelOrganization const org = harness::PhotoLayout().Organization();
    auto buffer = std::make_shared<JzImageBuffer>(IntRect(0, 0, w, h), bytes, org.totalChannels);
    int const full = bytes == 1 ? 255 : 32768;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < org.totalChannels; ++c)
            {
                uint32_t const hash = harness::photo_detail::Hash(x / 6, y / 6, 7 + c);
                int const v = c == org.AlphaIndex() ? full : static_cast<int>(hash % 4) * full / 3;
                if (bytes == 1)
                    buffer->PixelAddress(x, y)[c] = static_cast<unsigned char>(v);
                else
                    reinterpret_cast<unsigned short*>(buffer->PixelAddress(x, y))[c] =
                        static_cast<unsigned short>(v);
            }
    return buffer;
}

TEST_F(StylizeColouredIllustration, TheFlatColoursOfTheLargestBrushDoNotShowTheSplit)
{
    // At the largest brush (34 pixels here) the flat colours' blur is decimated and reads 48 pixels
    // around every pixel, the labelling three more: a tile or block whose colour pass ends at the
    // pen lines' margin rounds blurred samples along its seams otherwise than the whole picture.
    for (int bytes : {1, 2})
    {
        SCOPED_TRACE(bytes);
        harness::FinalRender r;
        r.source = Confetti(720, 600, bytes);
        r.organization = harness::PhotoLayout().Organization();
        r.parameters = harness::DefaultParameters(FiST);
        SetParameter(r.parameters, STsm, STcm);
        SetParameter(r.parameters, PTbs, 100);
        std::vector<harness::SplitDifference> const rows = harness::SplitDifferences(r);
        ASSERT_FALSE(rows.empty()) << "the render with one task in one block";
        for (harness::SplitDifference const& row : rows)
            EXPECT_EQ(row.samples, 0) << row.Describe();
    }
}

/// The pen colour of the probe disc, and the straight colour it is drawn over.
constexpr int kPen[3] = {200, 90, 30};
constexpr int kHeld[4] = {40, 160, 220, 200};

/// One round sample of a pen line of radius r, drawn by DrawPenDisk with the medium's drawer over
/// a straight layer already holding colour. With the ramp e = 1.5 (the pen's edge), R = max(e, r)
/// and the distance d of a pixel's position from the centre: d < R gets coverage
/// min((R - d) / e, 1) x min(r / e, 1), a pen alpha trunc(coverage x full), laid by straight-alpha
/// over (probe::StraightOver). Pixels at d >= R keep the held colour.
template <class T> void ExpectPenDisc(double r)
{
    SCOPED_TRACE(sizeof(T) == 1 ? "8 bits" : "16 bits");
    double const e = 1.5;
    uint32_t const full = sizeof(T) == 1 ? 255 : 32768;
    IntRect const rect(0, 0, 40, 40);
    Image<T> layer(PixelOrganization(ColorSpace::RGB, 3, true), rect);
    Pixel<T> held(layer.organization);
    for (int c = 0; c < 4; ++c)
        held[c] = static_cast<T>(probe::PaintedSample<T>(kHeld[c]));
    layer.Fill(held, rect);
    Pixel<T> pen(PixelOrganization(ColorSpace::RGB, 3, false));
    for (int c = 0; c < 3; ++c)
        pen[c] = static_cast<T>(probe::PaintedSample<T>(kPen[c]));
    typename StylizeStrokeRenderer<T, unsigned char>::StylizedDrawer drawer(layer, pen);
    Vector2<double> const centre(20.0, 20.0);
    StylizeStrokeRenderer<T, unsigned char>::DrawPenDisk(drawer, rect, centre, r, e);

    double const R = std::max(e, r);
    auto expected = [&](int x, int y)
    {
        double const d = std::sqrt((x - centre.x) * (x - centre.x) + (y - centre.y) * (y - centre.y));
        double const coverage = d < R ? std::min((R - d) / e, 1.0) * std::min(r / e, 1.0) : 0.0;
        uint32_t const fa = static_cast<uint32_t>(std::clamp(coverage, 0.0, 1.0) * full);
        std::vector<uint32_t> heldSamples, penSamples;
        for (int c = 0; c < 4; ++c)
            heldSamples.push_back(probe::PaintedSample<T>(kHeld[c]));
        for (int c = 0; c < 3; ++c)
            penSamples.push_back(probe::PaintedSample<T>(kPen[c]));
        return probe::StraightOver<T>(penSamples, fa, heldSamples);
    };
    // The centre, the ramp one pixel inside the rim on each side and on a diagonal, and the
    // pixels at the rim, where the disc ends.
    int const reach = static_cast<int>(std::ceil(R)) - 1;
    std::vector<std::pair<int, int>> const spots = {
        {20, 20}, {20 + reach, 20},     {20 - reach, 20},     {20, 20 - reach},
        {22, 22}, {20 + reach + 1, 20}, {20 - reach - 1, 20}, {20, 20 + reach + 1}};
    probe::ExpectPixelsAt(layer, spots, expected);
}

TEST(StylizePenProbe, OnePenDiscInsideOnItsRampAndOutside)
{
    // A line wider than its edge ramp, and one thinner, drawn fainter instead.
    for (double const r : {4.0, 1.0})
    {
        SCOPED_TRACE(r);
        ExpectPenDisc<unsigned char>(r);
        ExpectPenDisc<unsigned short>(r);
    }
}

} // namespace
