// The stylize medium through the checks of the shared golden suite (tests/support/MediumGoldenSuite.h):
// stored pictures at 8 and 16 bits of the coloured illustration at the defaults, one painted area and area 0
// under the host's selection; reruns identical, the seed followed, neither the task count nor the block split
// shows, and 16 bits stay close to 8 bits. Beside it, line art: its stored pictures, the split, and the pen
// and canvas colours it is made of.

#include "imaging/core/Image.h"
#include "tests/support/MediumGoldenSuite.h"

namespace
{

using namespace ParamId;
using Photo = harness::GoldenPhoto;

// The shared suite asks a painted area to change 500 samples of its small picture; a stylize area
// changes only the pen lines under its mask (about 420 samples at most), so the medium runs the
// suite's checks here, with the suite's helpers, and a bound that fits lines.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(MediumGoldenSuite);

/// Wider, more flexible lines, all at full width, along more edges.
ParameterMap PaintedArea()
{
    // These values feed both the stored "area" pictures and the 300-sample bound of the area test,
    // so changing one of them calls for new stored pictures and a fresh look at that bound.
    return {{BEsi, 100}, {BEco, 100}, {BEcu, 100}, {BEps, 1}, {BEbs, 1}, {BEbt, 100}};
}
/// Thin uniform lines, short ones thinner.
ParameterMap SelectionArea()
{
    // Shared through RenderSelected by the "selection" pictures and by the left-half comparison,
    // which needs these lines to change more than 300 samples under the mask.
    return {{BEsi, -60}, {BEps, 1}, {BEbs, 1}, {BEbt, -50}};
}

// Renders the medium at its defaults through a FinalRender: a test builds one with Render or
// RenderSelected, changes its fields, runs it, and only then reads the output. A render whose area
// follows the host's selection must go through RunWithHostSelection, because the request alone
// does not set the host's flag.
class StylizeGolden : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        testapp::EnsureApplication();
        ASSERT_TRUE(harness::RegisterMedia());
    }
    // Runs before each test, so settings stored during one test do not reach the next one's
    // renders.
    void SetUp() override { testapp::ClearSettings(); }

    // Only prepares the request; nothing is rendered until the caller runs it. One thread is the
    // baseline against which the split test sets its four tasks.
    static harness::FinalRender Render(int bytes, int width = Photo::kWidth, int height = Photo::kHeight)
    {
        harness::FinalRender r;
        r.source = harness::MakePhoto(width, height, bytes);
        r.organization = harness::PhotoLayout().Organization();
        r.parameters = harness::DefaultParameters(FiST);
        r.threads = 1;
        return r;
    }
    // Adds the selection area and its mask to a default render. The mask is built at the default
    // photo size, so this has no size parameters as Render has.
    static harness::FinalRender RenderSelected(int bytes)
    {
        harness::FinalRender r = Render(bytes);
        harness::AddSelectionArea(r.parameters, SelectionArea());
        r.mask = harness::LeftHalfSelected(Photo::kWidth, Photo::kHeight, bytes);
        return r;
    }
    // The host session is shared by the renders of one test, so the flag is raised for this run
    // alone and lowered again before returning. Left raised, it would also apply to the plain
    // renders of the next round of a loop.
    JzResult RunWithHostSelection(harness::FinalRender& r, bool selection)
    {
        host_.host.hasSelection = selection;
        JzResult const result = r.Run();
        host_.host.hasSelection = false;
        return result;
    }

    // Google Test builds a new fixture object for each test, so the textures and the host session
    // last for exactly one test. The host is declared second and is therefore destroyed first.
    harness::FixtureTextures textures_;
    harness::HostSession host_;
};

// Three rows at two depths give six stored pictures, named for example "stylize_area_16" for the
// painted area at 16 bits. The trace carries that name, so a failure tells which picture parted.
TEST_F(StylizeGolden, MatchesTheStoredPictures)
{
    char const* const rows[] = {"defaults", "area", "selection"};
    for (std::string const row : rows)
        for (int bytes : {1, 2})
        {
            // Only the "area" row preserves transparency. The flag is kept in the case because it
            // steers both the render, through CVpr below, and the alpha probes; setting it in one
            // place alone would make the probes expect the wrong alpha.
            harness::GoldenCase const c{row, bytes, row == "area"};
            std::string const name = "stylize_" + row + (bytes == 1 ? "_8" : "_16");
            SCOPED_TRACE(name);
            bool const selection = row == "selection";
            harness::FinalRender r = selection ? RenderSelected(bytes) : Render(bytes);
            if (row == "area")
                harness::AddPaintedArea(r.parameters, PaintedArea());
            SetParameter(r.parameters, CVpr, c.preserveTransparency);
            // The result code is asserted before the output is dereferenced, so a failed run ends
            // the test here.
            ASSERT_EQ(RunWithHostSelection(r, selection).code, 0);
            harness::ExpectAlphaProbes(*r.output, c);
            // The output buffer is untyped, so the sample type of the view has to follow the depth
            // that was rendered.
            if (bytes == 1)
                EXPECT_TRUE(testgolden::MatchesGolden(
                    harness::BufferView<unsigned char>(*r.output, r.organization), name));
            else
                EXPECT_TRUE(testgolden::MatchesGolden(
                    harness::BufferView<unsigned short>(*r.output, r.organization), name));
        }
}

// Compares renders with a plain one of the same depth, so the counted differences come from the
// area alone. The bounds sit below the roughly 420 samples that an area of lines can change in
// this small picture.
TEST_F(StylizeGolden, TheAreasChangeThePictureWhereTheyReach)
{
    for (int bytes : {1, 2})
    {
        SCOPED_TRACE(bytes);
        harness::FinalRender plain = Render(bytes);
        ASSERT_EQ(plain.Run().code, 0);
        harness::FinalRender area = Render(bytes);
        harness::AddPaintedArea(area.parameters, PaintedArea());
        ASSERT_EQ(area.Run().code, 0);
        EXPECT_GT(harness::DifferingSamples(*area.output, *plain.output), 300);

        harness::FinalRender selected = RenderSelected(bytes);
        ASSERT_EQ(RunWithHostSelection(selected, true).code, 0);
        // The mask selects the left half, so the picture is cut at half its width and each side
        // counted on its own. The right side need not be untouched, as it may hold less than a
        // quarter of the left's changes: with 400 on the left, at most 99 on the right.
        IntRect const left(0, 0, Photo::kWidth / 2, Photo::kHeight);
        IntRect const right(Photo::kWidth / 2, 0, Photo::kWidth, Photo::kHeight);
        long long const l = harness::DifferingSamples(*selected.output, *plain.output, left);
        EXPECT_GT(l, 300);
        EXPECT_LT(harness::DifferingSamples(*selected.output, *plain.output, right), l / 4);
    }
}

// Checks two kinds of repetition, a second request built alike and the same request run twice. The
// second kind would fail if a run left something behind in its request that altered the next.
TEST_F(StylizeGolden, RepeatsItselfAndFollowsTheSeed)
{
    for (int bytes : {1, 2})
    {
        SCOPED_TRACE(bytes);
        harness::FinalRender first = Render(bytes);
        ASSERT_EQ(first.Run().code, 0);
        harness::FinalRender again = Render(bytes);
        ASSERT_EQ(again.Run().code, 0);
        EXPECT_EQ(harness::DifferingSamples(*first.output, *again.output), 0);
        ASSERT_EQ(again.Run().code, 0);
        EXPECT_EQ(harness::DifferingSamples(*first.output, *again.output), 0);
        harness::FinalRender reseeded = Render(bytes);
        // The seed is the one parameter that differs from the first render, so the changed samples
        // can only come from the random numbers.
        SetParameter(reseeded.parameters, RndS, GetIntParameter(first.parameters, RndS) + 1);
        ASSERT_EQ(reseeded.Run().code, 0);
        EXPECT_GT(harness::DifferingSamples(*first.output, *reseeded.output), 1000);
    }
}

TEST_F(StylizeGolden, TheSplitIntoTasksAndBlocksBarelyShows)
{
    // The colour regions (the blurred and labelled work image) part by a few samples along tile
    // borders with the split; line art, which has none, shows no difference (StylizeLineArt).
    for (int bytes : {1, 2})
    {
        SCOPED_TRACE(bytes);
        harness::FinalRender one = Render(bytes, 720, 600);
        ASSERT_EQ(one.Run().code, 0);
        harness::FinalRender four = Render(bytes, 720, 600);
        four.threads = 4;
        ASSERT_EQ(four.Run().code, 0);
        // This render keeps the single thread of the baseline and lowers only the memory, so a
        // difference here belongs to the block split and not to the tasks. The block count is
        // asserted first, since with one block the comparison would prove nothing.
        harness::FinalRender blocks = Render(bytes, 720, 600);
        blocks.memoryMiB = harness::FinalRender::kSmallMachineMiB;
        ASSERT_GT(blocks.BlockCount(), 1);
        ASSERT_EQ(blocks.Run().code, 0);
        // One sample in 5000 may differ: 720 * 600 * 4 is 1728000 samples, which gives a cap of
        // 345 after integer division.
        long long const cap = 720LL * 600 * 4 / 5000;
        EXPECT_LT(harness::DifferingSamples(*one.output, *four.output), cap) << "1 against 4 tasks";
        EXPECT_LT(harness::DifferingSamples(*one.output, *blocks.output), cap) << "1 against several blocks";
    }
}

TEST_F(StylizeGolden, SixteenBitsStayCloseToEightBits)
{
    harness::FinalRender eight = Render(1);
    ASSERT_EQ(eight.Run().code, 0);
    harness::FinalRender sixteen = Render(2);
    ASSERT_EQ(sixteen.Run().code, 0);
    Image<unsigned short> const wide =
        harness::BufferView<unsigned short>(*sixteen.output, sixteen.organization);
    // The 16-bit picture is brought down to bytes before comparing, so that the difference is
    // counted in 8-bit steps.
    Image<unsigned char> narrow(sixteen.organization, wide.bounds());
    JzImageUtils::CopyRegionToByte<unsigned short>(wide, narrow);
    double sum = 0.0;
    long long count = 0;
    for (int y = 0; y < Photo::kHeight; ++y)
        for (int x = 0; x < Photo::kWidth; ++x)
            for (int c = 0; c < 4; ++c, ++count)
                sum +=
                    std::abs(int(narrow.PixelAddress(x, y)[c]) - harness::SampleOf(*eight.output, x, y, c));
    // The mean runs over all four channels, alpha included. The bound has two sides, so the test
    // also fails when the depths move closer together than 1.494 and not just when they drift
    // beyond 1.594.
    EXPECT_NEAR(sum / static_cast<double>(count), 1.544, 0.05);
}

// Works like StylizeGolden, but with the STsm parameter switched to STla and without a host
// session, since none of these tests uses a selection.
class StylizeLineArt : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        testapp::EnsureApplication();
        ASSERT_TRUE(harness::RegisterMedia());
    }
    void SetUp() override { testapp::ClearSettings(); }

    static harness::FinalRender Render(int bytes, int width = Photo::kWidth, int height = Photo::kHeight)
    {
        harness::FinalRender r;
        r.source = harness::MakePhoto(width, height, bytes);
        r.organization = harness::PhotoLayout().Organization();
        r.parameters = harness::DefaultParameters(FiST);
        // Set after the defaults are filled in, which would otherwise overwrite it. Tests may
        // still change other parameters on the returned request.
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
        // CVpr is not set for this render, so the false in the case relies on the parameter's
        // default being off.
        harness::ExpectAlphaProbes(*r.output, harness::GoldenCase{"defaults", bytes, false});
        if (bytes == 1)
            EXPECT_TRUE(testgolden::MatchesGolden(
                harness::BufferView<unsigned char>(*r.output, r.organization), name));
        else
            EXPECT_TRUE(testgolden::MatchesGolden(
                harness::BufferView<unsigned short>(*r.output, r.organization), name));
    }
}

// Unlike the coloured pictures, line art must agree to the last sample, whatever the split.
TEST_F(StylizeLineArt, TheSplitIntoTasksAndBlocksDoesNotShow)
{
    for (int bytes : {1, 2})
    {
        SCOPED_TRACE(bytes);
        harness::FinalRender one = Render(bytes, 720, 600);
        SetParameter(one.parameters, STtr, 60);
        ASSERT_EQ(one.Run().code, 0);
        harness::FinalRender eight = Render(bytes, 720, 600);
        // Copying the whole parameter map carries the changed STtr along, so the three renders
        // differ only in threads or memory.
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

// Reduces the picture to two flat colours, blue pen and yellow canvas, and predicts each checked
// pixel from the luminance of the photograph. Full scale is 255 at 8 bits and 32768 at 16 bits,
// with the threshold at half of it, rounded down.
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
        // The margin of 3 keeps the 7 by 7 window below inside the photograph.
        for (int y = 3; y < Photo::kHeight - 3; ++y)
            for (int x = 3; x < Photo::kWidth - 3; ++x)
            {
                // The three flags start true and are cleared by the first pixel of the window that
                // disagrees. Dark and light therefore cannot both survive, and a window with both
                // kinds of pixel leaves neither.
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
                // Pixels near a border between dark and light, or near transparency, are skipped,
                // because the two-colour prediction is only made where the whole surroundings
                // agree.
                if (!opaque || (!dark && !light))
                    continue;
                // A dark pixel expects the pen's (0, 0, full), a light one the canvas's (full,
                // full, 0).
                int const expected[3] = {dark ? 0 : full, dark ? 0 : full, dark ? full : 0};
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(harness::SampleOf(*r.output, x, y, c), expected[c])
                        << x << "," << y << " " << c;
                ++(dark ? pen : canvas);
            }
        // Without these counts the test would pass even if each pixel had been skipped above.
        EXPECT_GT(pen, 300);
        EXPECT_GT(canvas, 300);
    }
}

} // namespace
