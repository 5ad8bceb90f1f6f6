// Pictures far longer than they are wide: a medium's brush, and with it the stroke margin, follows
// the picture's mean side, so a thin picture's tiles have a margin hundreds of times their height.
// Those media that stop their work rectangle a pixel past the picture must still paint every row,
// and the split into tasks and blocks must not show.

#include "render/parameters/ParameterIds.h"
#include "tests/support/FixtureTextures.h"
#include "tests/support/MediaRegistration.h"
#include "tests/support/MediaTest.h"
#include "tests/support/MediumHarness.h"
#include "tests/support/SyntheticPhotos.h"
#include "tests/support/TestApplication.h"

#include <gtest/gtest.h>
#include <string>

namespace
{

using namespace ParamId;

class ThinPictures : public harness::MediaTest
{
protected:
    harness::FixtureTextures textures_;
};

struct ThinCase
{
    int medium;
    int width;
    int height;
    /// Whether the strokes' placement follows the seed (the pen's lines, the comics and stylize
    /// pictures follow the photograph alone; pointillism and colour pencil place no marks in a
    /// picture under 3 pixels across, and the pencil sketch's marks reach only part of a single row).
    bool followsSeed;
};

std::string Name(ThinCase const& c)
{
    return ParameterIdToText(c.medium).toStdString() + " " + std::to_string(c.width) + " x " +
           std::to_string(c.height);
}

TEST_F(ThinPictures, PaintEveryRowAndShowNoSplitIntoTasksOrBlocks)
{
    ThinCase const cases[] = {
        {FiOP, 2400, 1, true},
        {FiOP, 1, 2400, true},
        {FiOP, 1200, 2, true},
        {FiIM, 2400, 1, true},
        {FiIM, 1, 2400, true},
        {FiIN, 2400, 1, false},
        {FiIN, 1, 2400, false},
        // Comics and stylize read far around every pixel (blurs, clusters, lines). Watercolour
        // places no flow strokes where its analysis image has no inside (a picture one or two
        // pixels across), so the seed changes nothing there yet; the split is held all the same.
        {FiCO, 2400, 1, false},
        {FiCO, 1, 2400, false},
        {FiST, 2400, 1, false},
        {FiST, 1, 2400, false},
        {FiWA, 2400, 1, false},
        {FiWA, 1, 2400, false},
        // The paper media: their grain is drawn by position.
        {FiPA, 2400, 1, true},
        {FiPA, 1, 2400, true},
        {FiPA, 1200, 2, true},
        {FiPO, 2400, 1, false},
        {FiPO, 1, 2400, false},
        {FiCP, 2400, 1, false},
        {FiCP, 1, 2400, false},
        {FiCP, 1200, 2, false},
        {FiPS, 2400, 1, false},
        {FiPS, 1, 2400, true},
        {FiPS, 1200, 2, true},
    };
    for (ThinCase const& c : cases)
    {
        SCOPED_TRACE(Name(c));
        auto const render = [&]
        {
            harness::FinalRender r;
            r.source = harness::MakePhoto(c.width, c.height, 1);
            r.organization = harness::PhotoLayout().Organization();
            r.parameters = harness::DefaultParameters(c.medium);
            r.threads = 1;
            return r;
        };
        harness::FinalRender one = render();
        ASSERT_EQ(one.BlockCount(), 1);
        ASSERT_EQ(one.Run().code, 0);
        long long const total = static_cast<long long>(c.width) * c.height * one.output->channels;
        if (c.followsSeed)
        {
            // Strokes reach every row: their placement follows the seed, the photograph's lighting
            // alone would not.
            harness::FinalRender reseeded = render();
            SetParameter(reseeded.parameters, RndS, GetIntParameter(one.parameters, RndS) + 1);
            ASSERT_EQ(reseeded.Run().code, 0);
            EXPECT_GT(harness::DifferingSamples(*one.output, *reseeded.output), total / 4)
                << "painted by strokes";
        }

        harness::FinalRender four = render();
        four.threads = 4;
        ASSERT_EQ(four.Run().code, 0);
        harness::FinalRender blocks = render();
        blocks.threads = 3;
        blocks.memoryMiB = harness::FinalRender::kSmallMachineMiB;
        ASSERT_GT(blocks.BlockCount(), 1);
        ASSERT_EQ(blocks.Run().code, 0);

        EXPECT_EQ(harness::DifferingSamples(*one.output, *four.output), 0) << "1 against 4 tasks";
        EXPECT_EQ(harness::DifferingSamples(*one.output, *blocks.output), 0) << "1 against several blocks";
    }
}

} // namespace
