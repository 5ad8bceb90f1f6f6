// The comics medium through the shared golden suite (tests/support/MediumGoldenSuite.h): stored
// pictures at 8 and 16 bits for the colour mode at the defaults, one painted area and area 0 under
// the host's selection; reruns identical, the seed followed, the split into tasks and blocks not
// showing at all, and 16 bits close to 8 bits. The black-and-white mode has stored pictures of its
// own and is held to the split alike.

#include "tests/support/MediumGoldenSuite.h"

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

class ComicsBlackAndWhiteGolden : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        testapp::EnsureApplication();
        ASSERT_TRUE(harness::RegisterMedia());
    }
    void SetUp() override { testapp::ClearSettings(); }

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

} // namespace
