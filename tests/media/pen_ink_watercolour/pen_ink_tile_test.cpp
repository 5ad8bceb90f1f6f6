// The pen and ink render task through one block of the medium harness: the paper colour, the
// photograph's transparency, masked areas and the host's selection, grey photographs, and tiles
// that join without seams.

#include "imaging/core/ProgressUpdateSink.h"
#include "media/MediaCatalog.h"
#include "media/family/FinishingTail.h"
#include "media/pen_ink_watercolour/InkMedium.h"
#include "media/pen_ink_watercolour/InkStrokeRenderer.h"
#include "render/masks/MaskLayers.h"
#include "render/parameters/ParameterIds.h"
#include "tests/support/FixtureTextures.h"
#include "tests/support/MediumHarness.h"
#include "tests/support/SyntheticPhotos.h"
#include "tests/support/TestApplication.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace
{

using namespace ParamId;

/// A uniform photograph: RGBA (alpha last) at the given value, transparent inside the square
/// [hole, hole + 8) of both axes when hole >= 0.
std::shared_ptr<JzImageBuffer> Uniform(int w, int h, int bytes, int value, int hole = -1, int channels = 4)
{
    auto b = std::make_shared<JzImageBuffer>(IntRect(0, 0, w, h), bytes, channels);
    int const full = bytes == 1 ? 255 : 32768;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // With hole = 28 the square covers 28 to 35 on both axes. Only alpha is cleared there
            // and the colour stays at value, so a black photograph is still black under its hole
            // and only its alpha can keep ink away.
            bool const inHole = hole >= 0 && x >= hole && x < hole + 8 && y >= hole && y < hole + 8;
            for (int c = 0; c < channels; ++c)
            {
                unsigned char* p = b->PixelAddress(x, y) + c * bytes;
                int const v = c == channels - 1 ? (inHole ? 0 : full) : value;
                if (bytes == 1)
                    *p = static_cast<unsigned char>(v);
                else
                    *reinterpret_cast<unsigned short*>(p) = static_cast<unsigned short>(v);
            }
        }
    return b;
}

// Runs each case at both sample depths. Runner() supplies a block with the ink defaults and a
// single task, and the tests then change its parameters, task count or masks before calling Run().
template <class T> class InkTileTest : public ::testing::Test
{
protected:
    static constexpr int kBytes = static_cast<int>(sizeof(T));
    static constexpr int kFull = sizeof(T) == 1 ? 255 : 32768;

    // The fixture's members are constructed before SetUp, so the fixture textures already exist
    // here. A failed ASSERT in SetUp keeps the test body from running.
    void SetUp() override
    {
        testapp::ClearSettings();
        ASSERT_TRUE(RegisterAllMedia());
    }

    // The layout must describe the photograph that is passed in, with the same channel count and
    // alpha position; nothing here compares the two.
    std::unique_ptr<harness::BlockRunner<T>> Runner(std::shared_ptr<JzImageBuffer> photo,
                                                    PixelOrganization const& layout)
    {
        auto runner = std::make_unique<harness::BlockRunner<T>>(std::move(photo), layout);
        runner->parameters = harness::DefaultParameters(FiIN);
        runner->taskCount = 1;
        return runner;
    }

    // PixelAddress of an Image counts in samples, so c is a plain index here, unlike the byte
    // offsets needed for a JzImageBuffer.
    static int Sample(Image<T> const& image, int x, int y, int c) { return image.PixelAddress(x, y)[c]; }

    harness::FixtureTextures textures_;
    PixelOrganization const rgba_{ColorSpace::RGB, 3, true, true, true};
};

using SampleTypes = ::testing::Types<unsigned char, unsigned short>;
TYPED_TEST_SUITE(InkTileTest, SampleTypes);

// White calls for no ink, so what remains is the paper alone. The paper is set to black, so a
// photograph showing through would stand out at once.
TYPED_TEST(InkTileTest, AWhitePhotographIsTheLightenedPaperColour)
{
    auto runner = this->Runner(Uniform(64, 64, this->kBytes, this->kFull), this->rgba_);
    SetParameter(runner->parameters, CVct, QStringLiteral("RGB: 0 0 0 "));
    // With no paper texture chosen every pixel can be held to one exact value.
    SetParameter(runner->parameters, CVpt, CVp0);
    SetParameter(runner->parameters, Brgh, 0);
    ASSERT_EQ(runner->Run(), JzResult::kSuccess);
    // Black lightened by 0.15 of full scale and truncated: 0.15 x 255 = 38.25 gives 38, and 0.15 x
    // 32768 = 4915.2 gives 4915.
    int const paper = sizeof(TypeParam) == 1 ? 38 : 4915;
    Image<TypeParam> const& out = *runner->output;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(this->Sample(out, x, y, c), paper) << x << ", " << y;
            ASSERT_EQ(this->Sample(out, x, y, 3), this->kFull);
        }
}

TYPED_TEST(InkTileTest, KeepingTransparencyLeavesTheHoleClearOfInk)
{
    // Black everywhere (hatched and cross-hatched) but for a transparent hole.
    auto runner = this->Runner(Uniform(64, 64, this->kBytes, 0, 28), this->rgba_);
    SetParameter(runner->parameters, CVct, QStringLiteral("RGB: 200 200 200 "));
    SetParameter(runner->parameters, CVpt, CVp0);
    SetParameter(runner->parameters, Brgh, 0);
    SetParameter(runner->parameters, CVpr, true);
    ASSERT_EQ(runner->Run(), JzResult::kSuccess);
    Image<TypeParam> const& out = *runner->output;
    // The expected colour comes from the shared tail function with the same lightening of 0.15, so
    // this test checks where ink falls and not how the paper colour is worked out.
    int const paper = TailCanvasColor<TypeParam>(runner->parameters, this->rgba_, 0.15f).samples[0];
    for (int y = 28; y < 36; ++y)
        for (int x = 28; x < 36; ++x)
        {
            EXPECT_EQ(this->Sample(out, x, y, 3), 0) << "source alpha kept";
            // The tolerance is an integer division, which allows at most 2 levels at 8 bits.
            EXPECT_NEAR(this->Sample(out, x, y, 0), paper, paper / 100) << "no ink in the hole";
        }
    // The point (8, 8) lies 20 pixels outside the hole on both axes, so it shows that ink was
    // drawn at all; without it a blank drawing would pass the checks above.
    EXPECT_EQ(this->Sample(out, 8, 8, 3), this->kFull);
    EXPECT_LT(this->Sample(out, 8, 8, 0), paper / 2) << "ink on the black";

    // The same block runs again with only this parameter changed. The point (30, 30) lies in the
    // hole, so its full alpha cannot come from the source.
    SetParameter(runner->parameters, CVpr, false);
    ASSERT_EQ(runner->Run(), JzResult::kSuccess);
    EXPECT_EQ(this->Sample(*runner->output, 30, 30, 3), this->kFull)
        << "without 'CVpr' the drawing is opaque";
}

TYPED_TEST(InkTileTest, AGreyPhotographWithAlphaRenders)
{
    PixelOrganization const greyAlpha(ColorSpace::Gray, 1, true, true, true);
    auto const photo = harness::MakePhoto(96, 72, this->kBytes, harness::PhotoLayout());
    // The photograph's red channel as grey, its alpha kept.
    auto grey = std::make_shared<JzImageBuffer>(photo->bounds, this->kBytes, 2);
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 96; ++x)
        {
            // At 16 bits the grey takes bytes 0 and 1 of the photograph's pixel, and the alpha
            // moves from bytes 6 and 7 to bytes 2 and 3.
            std::memcpy(grey->PixelAddress(x, y), photo->PixelAddress(x, y), this->kBytes);
            std::memcpy(grey->PixelAddress(x, y) + this->kBytes, photo->PixelAddress(x, y) + 3 * this->kBytes,
                        this->kBytes);
        }
    auto runner = this->Runner(grey, greyAlpha);
    runner->taskCount = 3;
    ASSERT_EQ(runner->Run(), JzResult::kSuccess);
    auto const data = std::dynamic_pointer_cast<InkPipelineData<TypeParam>>(runner->Data());
    ASSERT_TRUE(data->strokeRenderer);
    EXPECT_FALSE(data->strokeRenderer->hatchDabs.empty());
    int inked = 0;
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 96; ++x)
            inked += this->Sample(*runner->output, x, y, 0) < this->kFull / 2;
    // 200 of the 6912 pixels is about 3 percent, enough to show that strokes were drawn without
    // fixing their number.
    EXPECT_GT(inked, 200);
}

TYPED_TEST(InkTileTest, AnAreaRedrawsUnderItsMaskAndTheHostIsAskedOncePerBlock)
{
    harness::HostSession session(true);
    // Dark grey: hatched, but not cross-hatched and far from solid black.
    auto runner = this->Runner(Uniform(96, 96, this->kBytes, this->kFull / 5), this->rgba_);
    runner->taskCount = 4;
    ASSERT_EQ(runner->Run(), JzResult::kSuccess);
    // A copy of the pixels is needed because the second run delivers its drawing through
    // runner->output too.
    auto const plain =
        std::make_shared<Image<TypeParam>>(runner->output->organization, runner->output->bounds());
    plain->CopyFrom(*runner->output, plain->bounds());

    // Area 0 without strokes stands for the host's selection (the left half), with much larger
    // and turned marks.
    ParameterMap overrides;
    overrides.insert(BEsi, 100);
    overrides.insert(BEsd, 60);
    MaskLayers areas;
    ASSERT_EQ(areas.AddLayer(overrides), 0);
    SetParameter(runner->parameters, PBco, areas.ToText());
    SetParameter(runner->parameters, PBm1, QStringLiteral("0"));
    SingleChannelImage<TypeParam> selection(IntRect(0, 0, 96, 96));
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x)
            *selection.PixelAddress(x, y) = static_cast<TypeParam>(x < 48 ? this->kFull : 0);
    // The runner is given the address of a local image, so the selection must live until Run() has
    // returned.
    runner->scaledMask = runner->fullMask = &selection;
    // Cleared after the plain run so that only the queries of the masked run are counted.
    session.host.selectionQueries = 0;
    ASSERT_EQ(runner->Run(), JzResult::kSuccess);
    EXPECT_EQ(session.host.selectionQueries.load(), 1) << "the set-up asks; masks and tiles use its answer";

    long long left = 0;
    long long right = 0;
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x)
            if (this->Sample(*runner->output, x, y, 0) != this->Sample(*plain, x, y, 0))
                ++(x < 48 ? left : right);
    // The left half has 4608 pixels. Change on the right is not forbidden, only held below a
    // quarter of that on the left.
    EXPECT_GT(left, 400);
    EXPECT_LT(right, left / 4);
}

TYPED_TEST(InkTileTest, TilesJoinWithoutSeamsAndTheTileAnalysisMatchesTheWholeSource)
{
    auto const photo = harness::MakePhoto(200, 150, this->kBytes, harness::PhotoLayout());
    auto one = this->Runner(photo, harness::PhotoLayout().Organization());
    // Short strokes make the margin shorter than the longest dab: dabs anchored beyond it still
    // reach into neighbouring tiles.
    SetParameter(one->parameters, PTma, 0);
    SetParameter(one->parameters, PTbs, 100);
    auto many = this->Runner(photo, harness::PhotoLayout().Organization());
    // Copied after both stroke settings are made, so the two blocks differ in their task count
    // alone.
    many->parameters = one->parameters;
    many->taskCount = 8;
    ASSERT_EQ(one->Run(), JzResult::kSuccess);
    ASSERT_EQ(many->Run(), JzResult::kSuccess);
    // No difference is tolerated, not even one of rounding: a dab missing from one tile or drawn
    // differently there shows up as a count above 0.
    EXPECT_EQ(harness::DifferingSamples(one->output->buffer, many->output->buffer), 0);
}

// Calls RenderTile directly, twice for each tile: once with the whole source open to analysis and
// once with only the rectangle that AnalysisRect gives.
TYPED_TEST(InkTileTest, TheTileAnalysisGivesTheBytesOfTheWholeSource)
{
    using T = TypeParam;
    auto const photo = harness::MakePhoto(160, 120, this->kBytes, harness::PhotoLayout());
    PixelOrganization const layout = harness::PhotoLayout().Organization();
    auto runner = this->Runner(photo, layout);
    // This run's drawing is not looked at. It is needed because it builds the stroke renderer and
    // fills in the request that the direct calls below use.
    ASSERT_EQ(runner->Run(), JzResult::kSuccess);
    auto const data = std::dynamic_pointer_cast<InkPipelineData<T>>(runner->Data());
    ASSERT_TRUE(data->strokeRenderer);
    Image<T> const source(layout, photo->bounds, reinterpret_cast<T*>(photo->data), photo->rowBytes);
    RenderParameters<T> request = runner->request;
    // The same context goes to AnalysisRect and to RenderTile, so the rectangle is worked out for
    // the scale at which the strokes are drawn.
    BrushScaleContext const context = InkScale(runner->parameters, request, true);
    // One tile lies inside the photograph and two sit in opposite corners, where the expanded
    // rectangle runs past the photograph's edges.
    for (IntRect const tile : {IntRect(40, 30, 80, 70), IntRect(0, 0, 30, 25), IntRect(130, 90, 160, 120)})
    {
        // Rounded up so that a fractional margin is still covered in full.
        IntRect const work =
            tile.Expanded(static_cast<int>(std::ceil(InkStrokeMargin(runner->parameters, request, true))));
        IntRect const part =
            InkStrokeRenderer<T, unsigned char>::AnalysisRect(source.bounds(), work, context);
        // If the two rectangles were equal, the comparison below would set a drawing against
        // itself and prove nothing.
        EXPECT_NE(part, source.bounds()) << "the tile analyses less than the whole source";
        // Each call draws on a new layer cleared to 0, so no ink is carried from one drawing into
        // the other.
        auto draw = [&](IntRect const& analysed)
        {
            auto ink =
                std::make_unique<Image<T>>(PixelOrganization(ColorSpace::Gray, 1, true, false, true), work);
            ink->Fill(T(0), work);
            data->strokeRenderer->RenderTile(request, context, *ink, source, *data, analysed, NoProgress());
            return ink;
        };
        auto const whole = draw(source.bounds());
        auto const limited = draw(part);
        // Covers the whole work rectangle, margin included, and not just the tile.
        EXPECT_EQ(harness::DifferingSamples(whole->buffer, limited->buffer), 0);
    }
}

} // namespace
