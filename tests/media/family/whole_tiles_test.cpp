// Every medium's render tasks write every sample of their tiles: the full-resolution driver
// leaves a block's samples to them instead of copying the source in first, so a sample they
// missed would show whatever the output buffer held before the render. The same holds for the
// working images the tiles take from the scratch pool: whatever the last render left in them.

#include "imaging/core/JzImageBuffer.h"
#include "imaging/core/ScratchPool.h"
#include "render/parameters/ParameterIds.h"
#include "tests/support/FixtureTextures.h"
#include "tests/support/MediaRegistration.h"
#include "tests/support/MediaTest.h"
#include "tests/support/MediumHarness.h"
#include "tests/support/SyntheticPhotos.h"
#include "tests/support/TestApplication.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{

class MediumWholeTiles : public harness::MediaTest
{
protected:
    harness::FixtureTextures textures_;

    /// Every medium at both depths, rendered twice with its defaults over a width x height photograph
    /// in `threads` tasks: fill(r, 0x00) before the first render and fill(r, 0xA5) before the second
    /// set what the memory under test holds. Not one sample may differ.
    template <class Fill> void ExpectTheFillNeverShows(int width, int height, int threads, Fill&& fill)
    {
        std::vector<int> const media = harness::RegisteredMedia();
        ASSERT_EQ(media.size(), 10u);
        std::vector<ParameterMap> settings;
        for (int medium : media)
            settings.push_back(harness::DefaultParameters(medium));
        ExpectTheFillNeverShows(settings, width, height, threads, fill);
    }

    /// ExpectTheFillNeverShows with the given settings, each at both depths.
    template <class Fill>
    void ExpectTheFillNeverShows(std::vector<ParameterMap> const& settings, int width, int height,
                                 int threads, Fill&& fill)
    {
        for (ParameterMap const& map : settings)
            for (int bytes : {1, 2})
            {
                SCOPED_TRACE(testing::Message()
                             << ParameterIdToText(GetIntParameter(map, ParamId::FiMO)).toStdString() << ", "
                             << bytes << " bytes");
                std::shared_ptr<JzImageBuffer> outputs[2];
                int const fills[2] = {0x00, 0xA5};
                for (int i = 0; i < 2; ++i)
                {
                    harness::FinalRender r;
                    r.source = harness::MakePhoto(width, height, bytes);
                    r.organization = harness::PhotoLayout().Organization();
                    r.parameters = map;
                    r.threads = threads;
                    fill(r, fills[i]);
                    ASSERT_EQ(r.Run().code, 0);
                    outputs[i] = r.output;
                }
                EXPECT_EQ(harness::DifferingSamples(*outputs[0], *outputs[1]), 0);
            }
    }
};

TEST_F(MediumWholeTiles, NoSampleKeepsWhatTheOutputBufferHeldBefore)
{
    ExpectTheFillNeverShows(160, 120, 3, [](harness::FinalRender& r, int fill) { r.outputFill = fill; });
}

TEST_F(MediumWholeTiles, NoSampleShowsWhatTheScratchPoolsBlocksHeldBefore)
{
    // One task: the tile's images are large enough (above a mebibyte each, even the 8-bit paper)
    // to be pooled, and the first render left the second its blocks.
    ExpectTheFillNeverShows(1200, 900, 1,
                            [](harness::FinalRender&, int fill)
                            { scratch::FillKept(static_cast<unsigned char>(fill)); });
}

TEST_F(MediumWholeTiles, NoSampleShowsWhatTheScratchPoolsBlocksHeldBeforeInTheModesBesideTheDefaults)
{
    // The modes whose passes lay every sample of the layer in another way than the defaults do
    // (black and white comics with and without its grey screen, line art with and without its
    // shading), each with one more setting where `other` is not -1.
    struct Mode
    {
        int medium;
        int id;
        int value;
        int other;
        int otherValue;
    };
    Mode const modes[] = {
        {ParamId::FiCO, ParamId::COsm, ParamId::CObm, -1, 0},
        {ParamId::FiCO, ParamId::COsm, ParamId::CObm, ParamId::PTth, 0},
        {ParamId::FiST, ParamId::STsm, ParamId::STla, -1, 0},
        {ParamId::FiST, ParamId::STsm, ParamId::STla, ParamId::STtr, 0},
    };
    std::vector<ParameterMap> settings;
    for (Mode const& mode : modes)
    {
        ParameterMap map = harness::DefaultParameters(mode.medium);
        SetParameter(map, mode.id, mode.value);
        if (mode.other >= 0)
            SetParameter(map, mode.other, mode.otherValue);
        settings.push_back(map);
    }
    ExpectTheFillNeverShows(settings, 1200, 900, 1,
                            [](harness::FinalRender&, int fill)
                            { scratch::FillKept(static_cast<unsigned char>(fill)); });
}

} // namespace
