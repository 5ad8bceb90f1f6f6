// The pen and ink set-up through one block of the medium harness over fixture textures: the rules
// every medium's set-up keeps (tests/support/MediumSetupSuite.h), and what it keeps, rebuilds and
// lays for this medium: its renderer, its paper, its hatching directions and masked areas.

#include "media/MediaCatalog.h"
#include "media/pen_ink_watercolour/InkMedium.h"
#include "media/pen_ink_watercolour/InkStrokeRenderer.h"
#include "tests/support/MediumSetupSuite.h"

#include <cmath>

namespace
{

using namespace ParamId;

// Both the shared MediumSetupSuite and the InkSetupTest cases below take their types from these
// traits, so a change here alters the two groups together, at 8 and at 16 bits.
template <class T> struct InkSetup
{
    using Medium = InkMedium;
    using Sample = T;
    static constexpr int kId = ParamId::FiIN;
    static bool Register() { return RegisterAllMedia(); }
    static char const* BrushFile() { return "BrushTextures/InkBrush3-10.png"; }
    static size_t BrushFileCount() { return 16; }
};
using InkSetups = ::testing::Types<InkSetup<unsigned char>, InkSetup<unsigned short>>;
INSTANTIATE_TYPED_TEST_SUITE_P(Ink, MediumSetupSuite, InkSetups);

// Adds nothing to the shared fixture. It gives the ink cases a suite of their own, while runner_,
// textures_ and PipelineData() come from the base. The base depends on Traits, so the tests must
// reach them through this->.
template <class Traits> class InkSetupTest : public harness::MediumSetupFixture<Traits>
{
};
TYPED_TEST_SUITE(InkSetupTest, InkSetups);

TYPED_TEST(InkSetupTest, KeepsItsRendererForTheSameMapAndRebuildsOnAnyChange)
{
    auto& runner = *this->runner_;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    // The checks after the later runs read through this one pointer, so the test also relies on
    // the runner going on with the same pipeline data from run to run.
    auto const data = this->PipelineData();
    auto const first = data->strokeRenderer;
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->hatchDabs.empty());
    EXPECT_FALSE(first->stippleDabs.empty());
    // Compares the pointers, not the contents: the renderer must use the very list that the
    // pipeline data holds.
    EXPECT_EQ(first->textures, data->brushTextures);

    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_EQ(data->strokeRenderer, first);

    // One changed value is enough to force a rebuild. It has to differ from what the map already
    // holds, or keeping the renderer would be the right result and the check below would fail.
    SetParameter(runner.parameters, PIsd, 10);
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_NE(data->strokeRenderer, first);
}

TYPED_TEST(InkSetupTest, NoPaperChosenLeavesTheEarlierPaperMembersAlone)
{
    auto& runner = *this->runner_;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    auto const data = this->PipelineData();
    auto const scaled = data->scaledPaperTexture;
    double const scale = data->paperTextureScale;
    // Without a paper from the first run, the comparison after the second would pass on two null
    // pointers.
    ASSERT_TRUE(scaled);
    EXPECT_GT(scale, 0.0);

    // Since the members survive this choice, a texture that is present does not show that a paper
    // is chosen; 'CVpt' has to be consulted for that.
    SetParameter(runner.parameters, CVpt, CVp0);
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_EQ(data->scaledPaperTexture, scaled);
    EXPECT_EQ(data->paperTextureScale, scale);
}

TYPED_TEST(InkSetupTest, AMissingBrushFileThrowsARenderException)
{
    auto& runner = *this->runner_;
    ASSERT_TRUE(this->textures_->Remove("BrushTextures/InkBrush3-10.png"));
    // Run() only reports kFailed, so the single task of the first stage is run directly afterwards
    // to see which exception it throws.
    runner.stagesToRun = 1;
    EXPECT_EQ(runner.Run(), JzResult::kFailed);
    ASSERT_EQ(runner.tasks[0].size(), 1u);
    EXPECT_THROW(runner.tasks[0][0]->Run(), RenderException);
    EXPECT_FALSE(this->PipelineData()->brushTextures);
}

/// A flat black photograph: no structure, every tone dark enough for both hatchings.
std::shared_ptr<JzImageBuffer> BlackPhoto(int bytes)
{
    auto b = std::make_shared<JzImageBuffer>(IntRect(0, 0, 160, 120), bytes, 4);
    // Full scale at 16 bits is 32768, not 65535.
    int const full = bytes == 1 ? 255 : 32768;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x)
            for (int c = 0; c < 4; ++c)
            {
                // PixelAddress of a JzImageBuffer counts in bytes, so the channel offset is scaled
                // by the sample size: at 16 bits alpha, channel 3, starts at byte 6.
                unsigned char* p = b->PixelAddress(x, y) + c * bytes;
                int const v = c == 3 ? full : 0;
                if (bytes == 1)
                    *p = static_cast<unsigned char>(v);
                else
                    *reinterpret_cast<unsigned short*>(p) = static_cast<unsigned short>(v);
            }
    return b;
}

/// Every dab of the list points along (x, y) within the jitter of the flat parts (at most 0.244
/// in each component of the guide before it is normalised), and on average closely.
void ExpectDirection(std::vector<BrushDab> const& dabs, double x, double y)
{
    // An empty list would leave the mean below as 0 / 0. A failed ASSERT leaves only this helper,
    // and the calling test goes on.
    ASSERT_FALSE(dabs.empty());
    double mx = 0.0;
    double my = 0.0;
    for (BrushDab const& d : dabs)
    {
        double const l = std::hypot(d.reach.x, d.reach.y);
        ASSERT_GT(l, 0.0);
        double const ux = d.reach.x / l;
        double const uy = d.reach.y / l;
        // The dot product of two unit vectors is the cosine of the angle between them. A unit
        // guide shifted by 0.244 in both components moves by 0.345 and turns by at most about 20.2
        // degrees, cosine 0.939, which clears 0.93. A dab pointing the opposite way gives about -1
        // and fails, so the sense counts as well as the line.
        EXPECT_GT(ux * x + uy * y, 0.93) << ux << ", " << uy;
        mx += ux;
        my += uy;
    }
    // Unit vectors were summed, so long dabs weigh no more than short ones.
    double const ml = std::hypot(mx, my);
    EXPECT_NEAR(mx / ml, x, 0.02);
    EXPECT_NEAR(my / ml, y, 0.02);
}

TEST(InkSetupDirections, FlatPartsAreHatchedAcrossTheDirectionAndAreasTurnedByTheirOverride)
{
    testapp::ClearSettings();
    ASSERT_TRUE(RegisterAllMedia());
    harness::FixtureTextures textures;
    harness::PhotoLayout layout;
    harness::BlockRunner<unsigned char> runner(BlackPhoto(1), layout.Organization());
    runner.parameters = harness::DefaultParameters(FiIN);
    ParameterMap overrides;
    // The override is added to the whole picture's setting in the opposite sense: 45 becomes 35
    // degrees, not 55.
    overrides.insert(BEsd, 10);
    MaskLayers areas;
    ASSERT_EQ(areas.AddLayer(overrides), 0);
    SetParameter(runner.parameters, PBco, areas.ToText());
    SetParameter(runner.parameters, PBm1, QStringLiteral("1 8 0 100 2 0.2 0.2 0.8 0.7"));
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    auto const data = std::dynamic_pointer_cast<InkPipelineData<unsigned char>>(runner.Data());
    auto const& r = *data->strokeRenderer;

    // For an angle a the hatching runs along (-sin a, cos a) and the cross-hatching along (cos a,
    // sin a), at right angles to it. At 45 degrees all these components have the size 0.7071.
    double const h = std::sqrt(0.5);
    {
        SCOPED_TRACE("hatching at 'PIsd' 45");
        ExpectDirection(r.hatchDabs, -h, h);
    }
    {
        SCOPED_TRACE("cross-hatching");
        ExpectDirection(r.crossHatchDabs, h, h);
    }
    // At 35 degrees the hatching is expected along (-0.574, 0.819). That is more than 0.11 away
    // from the 45 degree direction in each component, so an ignored override cannot pass the 0.02
    // tolerance.
    double const a = 35.0 * M_PI / 180.0;
    ASSERT_GE(r.areaHatchDabs.size(), 1u);
    {
        SCOPED_TRACE("area at 'BEsd' 10: 35 degrees");
        ExpectDirection(r.areaHatchDabs[0], -std::sin(a), std::cos(a));
    }
    {
        SCOPED_TRACE("area cross-hatching");
        ExpectDirection(r.areaCrossHatchDabs[0], std::cos(a), std::sin(a));
    }
    EXPECT_TRUE(r.stippleDabs.empty()) << "no edges, no edge marks";
}

TEST(InkSetupDepths, EightAndSixteenBitsLayTheSameDabs)
{
    testapp::ClearSettings();
    ASSERT_TRUE(RegisterAllMedia());
    harness::FixtureTextures textures;
    harness::PhotoLayout layout;
    harness::BlockRunner<unsigned char> eight(harness::MakePhoto(160, 120, 1), layout.Organization());
    harness::BlockRunner<unsigned short> sixteen(harness::MakePhoto(160, 120, 2), layout.Organization());
    eight.parameters = sixteen.parameters = harness::DefaultParameters(FiIN);
    ASSERT_EQ(eight.Run(), JzResult::kSuccess);
    ASSERT_EQ(sixteen.Run(), JzResult::kSuccess);
    auto const& a = *std::dynamic_pointer_cast<InkPipelineData<unsigned char>>(eight.Data())->strokeRenderer;
    auto const& b =
        *std::dynamic_pointer_cast<InkPipelineData<unsigned short>>(sixteen.Data())->strokeRenderer;
    // Exact comparison without a tolerance, in list order. The sizes are compared first so that y
    // is not indexed past its end.
    auto same = [](std::vector<BrushDab> const& x, std::vector<BrushDab> const& y)
    {
        if (x.size() != y.size())
            return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (x[i].position.x != y[i].position.x || x[i].position.y != y[i].position.y ||
                x[i].size != y[i].size || x[i].reach.x != y[i].reach.x || x[i].reach.y != y[i].reach.y)
                return false;
        return true;
    };
    // Two empty lists would also count as the same.
    EXPECT_FALSE(a.hatchDabs.empty());
    EXPECT_TRUE(same(a.hatchDabs, b.hatchDabs));
    EXPECT_TRUE(same(a.crossHatchDabs, b.crossHatchDabs));
    EXPECT_TRUE(same(a.stippleDabs, b.stippleDabs));
}

} // namespace
