// Every medium's render tasks write every sample of their tiles: the full-resolution driver
// leaves a block's samples to them instead of copying the source in first, so a sample they
// missed would show whatever the output buffer held before the render.

#include "imaging/core/JzImageBuffer.h"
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
};

TEST_F(MediumWholeTiles, NoSampleKeepsWhatTheOutputBufferHeldBefore)
{
    std::vector<int> const media = harness::RegisteredMedia();
    ASSERT_EQ(media.size(), 10u);
    for (int medium : media)
        for (int bytes : {1, 2})
        {
            SCOPED_TRACE(testing::Message()
                         << ParameterIdToText(medium).toStdString() << ", " << bytes << " bytes");
            std::shared_ptr<JzImageBuffer> outputs[2];
            int const fills[2] = {0x00, 0xA5};
            for (int i = 0; i < 2; ++i)
            {
                harness::FinalRender r;
                r.source = harness::MakePhoto(160, 120, bytes);
                r.organization = harness::PhotoLayout().Organization();
                r.parameters = harness::DefaultParameters(medium);
                r.threads = 3;
                r.outputFill = fills[i];
                ASSERT_EQ(r.Run().code, 0);
                outputs[i] = r.output;
            }
            EXPECT_EQ(harness::DifferingSamples(*outputs[0], *outputs[1]), 0);
        }
}

} // namespace
