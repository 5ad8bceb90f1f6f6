// The four media that press paper grain into their strokes (pastel, pointillism, colour pencil,
// pencil sketch) with a thick paper and a painted area: the grain is drawn by the pixel's place in
// the whole picture, so the final render is the same sample for sample at 1, 2, 3 and 8 tasks, at
// 8 and 16 bits, and the 1:1 preview of a view away from the picture's corner is the same crop of
// the saved file. (The golden suite holds 1 against 4 tasks and the block split at the defaults.)

#include "imaging/core/Image.h"
#include "imaging/core/JzImageBuffer.h"
#include "render/parameters/ParameterIds.h"
#include "tests/support/FixtureTextures.h"
#include "tests/support/MediaRegistration.h"
#include "tests/support/MediaTest.h"
#include "tests/support/MediumGoldenSuite.h"
#include "tests/support/MediumHarness.h"
#include "tests/support/SyntheticPhotos.h"
#include "tests/support/TestApplication.h"

#include <gtest/gtest.h>
#include <memory>

namespace
{

using namespace ParamId;

constexpr int kWidth = 480;
constexpr int kHeight = 360;

struct PaperMedium
{
    char const* name;
    int medium;
};

constexpr PaperMedium kMedia[] = {
    {"pastel", FiPA},
    {"pointillism", FiPO},
    {"colour pencil", FiCP},
    {"pencil sketch", FiPS},
};

class PaperMediaSplit : public harness::MediaTest
{
protected:
    /// Paper as thick as the factory settings' thickest, and an area with its own strokes, which
    /// pastel grains on a canvas of its own.
    static ParameterMap Parameters(int medium)
    {
        ParameterMap map = harness::DefaultParameters(medium);
        SetParameter(map, CVpa, 45);
        ParameterMap overrides;
        overrides.insert(BEsi, 60);
        overrides.insert(BEpr, 80);
        harness::AddPaintedArea(map, overrides);
        return map;
    }

    static std::shared_ptr<JzImageBuffer> Render(ParameterMap const& map, int bytes, int threads)
    {
        harness::FinalRender r;
        r.source = harness::MakePhoto(kWidth, kHeight, bytes);
        r.organization = harness::PhotoLayout().Organization();
        r.parameters = map;
        r.threads = threads;
        EXPECT_EQ(r.Run().code, 0);
        return r.output;
    }

    harness::FixtureTextures textures_;
    harness::HostSession host_;
};

TEST_F(PaperMediaSplit, EveryTaskCountPaintsTheSameGrain)
{
    for (PaperMedium const& m : kMedia)
    {
        SCOPED_TRACE(m.name);
        ParameterMap const map = Parameters(m.medium);
        for (int bytes : {1, 2})
        {
            SCOPED_TRACE(bytes);
            std::shared_ptr<JzImageBuffer> const one = Render(map, bytes, 1);
            ASSERT_TRUE(one);
            for (int threads : {2, 3, 8})
            {
                std::shared_ptr<JzImageBuffer> const many = Render(map, bytes, threads);
                ASSERT_TRUE(many);
                EXPECT_EQ(harness::DifferingSamples(*one, *many), 0) << "1 against " << threads << " tasks";
            }
        }
    }
}

TEST_F(PaperMediaSplit, TheOneToOnePreviewIsTheSameCropOfTheSavedFile)
{
    // A view that starts at neither edge: the preview block's first pixel is not the picture's.
    IntRect const crop(70, 45, 390, 300);
    for (PaperMedium const& m : kMedia)
    {
        SCOPED_TRACE(m.name);
        ParameterMap const map = Parameters(m.medium);
        std::shared_ptr<JzImageBuffer> const full = Render(map, 1, 2);
        ASSERT_TRUE(full);

        EXPECT_EQ(harness::OneToOnePreviewDifferences(harness::MakePhoto(kWidth, kHeight, 1),
                                                      harness::PhotoLayout().Organization(), map, *full, crop,
                                                      3),
                  0)
            << "samples of the 1:1 preview that the saved file does not have (-1: it failed)";
    }
}

} // namespace

// The area helper comes from the golden suite; its own cases run in the media's golden tests.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(MediumGoldenSuite);
