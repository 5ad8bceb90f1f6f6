// The pencil sketch's tile task through one block of the harness, at 8 and 16 bits: the paper
// colour is lightened by 15 %, an empty pencil layer shows it, a transparent photograph pixel
// shows it too, transparency is preserved in the photograph's own layout, the relief depth
// follows the pass, and a tile without styles or lists keeps the photograph.

#include "media/pencils/PencilSketchMedium.h"
#include "media/pencils/SketchValues.h"
#include "render/parameters/ParameterIds.h"
#include "tests/support/FixtureTextures.h"
#include "tests/support/MediaRegistration.h"
#include "tests/support/MediumHarness.h"
#include "tests/support/SyntheticPhotos.h"
#include "tests/support/TestApplication.h"

#include <gtest/gtest.h>
#include <memory>

namespace
{

using namespace ParamId;

// Checks the two value helpers without rendering. The paper samples fit v + 0.15 * (1 - v), cut
// down to a whole number: 0.5 gives 0.575 * 255 = 146.6 and so 146, and black at 16 bits gives
// 4915.2 and so 4915. Input of -3 is clamped to 0.
TEST(SketchTileValuesTest, PaperColourAndReliefDepth)
{
    EXPECT_EQ(LightenedPaperSample<unsigned char>(0.0f), 38);
    EXPECT_EQ(LightenedPaperSample<unsigned short>(0.0f), 4915);
    EXPECT_EQ(LightenedPaperSample<unsigned char>(1.0f), 255);
    EXPECT_EQ(LightenedPaperSample<unsigned short>(1.0f), 32768);
    EXPECT_EQ(LightenedPaperSample<unsigned char>(0.5f), 146);
    EXPECT_EQ(LightenedPaperSample<unsigned char>(-3.0f), 0);

    // The expected factors fit a scale that is raised to at least 0.5 and halved when the third
    // argument is 1: 0.4 becomes 0.5 and then 0.25, while 3.0 becomes 1.5. With the last argument
    // false the depth is 0 whatever the rest.
    EXPECT_FLOAT_EQ(SketchReliefDepth(40, 0.4, 1, true), 40 * 0.25f * 0.01f);
    EXPECT_FLOAT_EQ(SketchReliefDepth(40, 0.4, 0, true), 40 * 0.5f * 0.01f);
    EXPECT_FLOAT_EQ(SketchReliefDepth(40, 3.0, 1, true), 40 * 1.5f * 0.01f);
    EXPECT_FLOAT_EQ(SketchReliefDepth(40, 3.0, 0, false), 0.0f);
}

// Runs each test once per sample type. The byte count and full scale follow from T, so one test
// body serves both depths. As the base class depends on a type parameter, the tests must reach its
// members through this->.
template <class T> class PencilSketchTileTest : public ::testing::Test
{
protected:
    static constexpr int kBytes = static_cast<int>(sizeof(T));
    // Full scale at 16 bits is 32768, not 65535.
    static constexpr int kFull = kBytes == 1 ? 255 : 32768;
    static constexpr int kW = 96;
    static constexpr int kH = 72;

    void SetUp() override
    {
        // The application and its settings outlive a single test, so the settings are cleared
        // before each one. If the registration fails, the fatal assertion keeps the test body from
        // running.
        testapp::EnsureApplication();
        testapp::ClearSettings();
        ASSERT_TRUE(harness::RegisterMedia());
    }

    /// A white photograph, opaque but for a transparent square at (40..56, 30..46).
    std::shared_ptr<JzImageBuffer> WhitePhoto(PixelOrganization const& org) const
    {
        auto b = std::make_shared<JzImageBuffer>(IntRect(0, 0, kW, kH), kBytes, org.totalChannels);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int c = 0; c < org.totalChannels; ++c)
                {
                    // The upper bounds are exclusive, so the square is 16 by 16 pixels.
                    bool const hole = x >= 40 && x < 56 && y >= 30 && y < 46;
                    // Only the alpha sample drops to 0; the colour under the hole stays white. A
                    // layout without alpha gets no hole.
                    int const v = org.hasAlpha && c == org.AlphaIndex() && hole ? 0 : kFull;
                    // The buffer is addressed in bytes, so the channel offset is multiplied by the
                    // sample size before the 16-bit write.
                    unsigned char* p = b->PixelAddress(x, y) + c * kBytes;
                    if (kBytes == 1)
                        *p = static_cast<unsigned char>(v);
                    else
                        *reinterpret_cast<unsigned short*>(p) = static_cast<unsigned short>(v);
                }
        return b;
    }

    /// One block of the pencil sketch over source, two tasks, black paper colour without paper
    /// texture or highlight.
    std::unique_ptr<harness::BlockRunner<T>> Runner(std::shared_ptr<JzImageBuffer> source,
                                                    PixelOrganization const& org)
    {
        auto runner = std::make_unique<harness::BlockRunner<T>>(std::move(source), org);
        // The defaults replace the whole parameter set, so they have to come before the individual
        // settings below. Tests change further values on the returned runner before they call Run.
        runner->parameters = harness::DefaultParameters(FiPS);
        runner->taskCount = 2;
        SetParameter(runner->parameters, CVct, QStringLiteral("RGB: 0 0 0 "));
        SetParameter(runner->parameters, CVpt, CVp0);
        SetParameter(runner->parameters, Brgh, 0);
        return runner;
    }

    int Out(harness::BlockRunner<T> const& r, int x, int y, int c) const
    {
        // The index c counts samples here, not bytes as in WhitePhoto.
        return r.output->PixelAddress(x, y)[c];
    }

    harness::FixtureTextures textures_;
};

using SampleTypes = ::testing::Types<unsigned char, unsigned short>;
// Instantiates every test below for 8 and for 16 bits.
TYPED_TEST_SUITE(PencilSketchTileTest, SampleTypes);

// White gives the pencil nothing to draw, so each pixel must show the paper: black lightened to 38
// or 4915. Alpha before and after the colours are both tried, since the tile has to write in the
// photograph's own layout.
TYPED_TEST(PencilSketchTileTest, AWhitePhotographOnBlackShowsTheLightenedPaper)
{
    int const paper = this->kBytes == 1 ? 38 : 4915;
    for (bool alphaLast : {true, false})
        for (bool preserve : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "alpha last " << alphaLast << ", preserve " << preserve);
            PixelOrganization const org(ColorSpace::RGB, 3, true, true, alphaLast);
            auto runner = this->Runner(this->WhitePhoto(org), org);
            SetParameter(runner->parameters, CVpr, preserve);
            ASSERT_EQ(runner->Run(), JzResult::kSuccess);
            // Makes sure the block really had a stroke renderer. Without one the tile would hand
            // back the photograph, and the comparison below would fail for a less obvious reason.
            ASSERT_TRUE(std::dynamic_pointer_cast<PencilSketchPipelineData<TypeParam>>(runner->Data())
                            ->strokeRenderer);
            // Mismatches are added up and checked once, as a check per sample could print up to
            // 27648 failures for each combination.
            int wrong = 0;
            for (int y = 0; y < this->kH; ++y)
                for (int x = 0; x < this->kW; ++x)
                {
                    bool const hole = x >= 40 && x < 56 && y >= 30 && y < 46;
                    for (int c = 0; c < 3; ++c)
                        wrong += this->Out(*runner, x, y, org.ColorStart() + c) != paper;
                    // With preservation off the hole becomes opaque, since paper now covers it.
                    int const alpha = preserve && hole ? 0 : this->kFull;
                    wrong += this->Out(*runner, x, y, org.AlphaIndex()) != alpha;
                }
            EXPECT_EQ(wrong, 0) << "paper colour everywhere, also in the transparent square";
        }
}

TYPED_TEST(PencilSketchTileTest, PreservedTransparencyKeepsThePhotographsAlpha)
{
    harness::PhotoLayout layout;
    PixelOrganization const org = layout.Organization();
    auto const photo = harness::MakePhoto(this->kW, this->kH, this->kBytes, layout);
    auto runner = this->Runner(photo, org);
    SetParameter(runner->parameters, CVpr, true);
    ASSERT_EQ(runner->Run(), JzResult::kSuccess);
    // Alpha must match the photograph exactly, while the first colour channel only has to differ
    // from bare paper in more than 691 of the 6912 pixels. The second count rules out an output
    // that kept alpha but drew nothing.
    long long differing = 0;
    int drawn = 0;
    for (int y = 0; y < this->kH; ++y)
        for (int x = 0; x < this->kW; ++x)
        {
            differing += this->Out(*runner, x, y, 3) != harness::SampleOf(*photo, x, y, 3);
            drawn += this->Out(*runner, x, y, 0) != (this->kBytes == 1 ? 38 : 4915);
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(drawn, this->kW * this->kH / 10) << "the pencil shows over the paper";
}

TYPED_TEST(PencilSketchTileTest, WithoutStylesTheTileKeepsThePhotograph)
{
    harness::PhotoLayout layout;
    PixelOrganization const org = layout.Organization();
    auto const photo = harness::MakePhoto(this->kW, this->kH, this->kBytes, layout);
    auto runner = this->Runner(photo, org);
    // A later block's set-up on a fresh pipeline prepares masks only: no styles, no lists.
    runner->blockIndex = 1;
    ASSERT_EQ(runner->Run(), JzResult::kSuccess);
    auto const data = std::dynamic_pointer_cast<PencilSketchPipelineData<TypeParam>>(runner->Data());
    // Confirms the state under test first; only then does an unchanged picture show that the tile
    // left it alone.
    ASSERT_FALSE(data->strokeRenderer);
    EXPECT_EQ(harness::DifferingSamples(runner->output->buffer, *photo), 0);
}

TYPED_TEST(PencilSketchTileTest, AGreyPhotographWithAlphaRenders)
{
    harness::PhotoLayout layout;
    layout.grey = true;
    PixelOrganization const org = layout.Organization();
    auto runner = this->Runner(harness::MakePhoto(this->kW, this->kH, this->kBytes, layout), org);
    // Replaces the black paper set by Runner. On white paper any sample below half of full scale,
    // 127 or 16384, must come from the pencil.
    SetParameter(runner->parameters, CVct, QStringLiteral("RGB: 255 255 255 "));
    ASSERT_EQ(runner->Run(), JzResult::kSuccess);
    int dark = 0;
    for (int y = 0; y < this->kH; ++y)
        for (int x = 0; x < this->kW; ++x)
            dark += this->Out(*runner, x, y, 0) < this->kFull / 2;
    EXPECT_GT(dark, 20) << "pencil marks on white paper";
}

} // namespace
