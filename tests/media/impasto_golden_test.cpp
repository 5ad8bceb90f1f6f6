// The impasto medium rendered whole through the full-resolution driver, at 8 and 16 bits with
// the task count pinned, against stored images: the product's defaults, one painted area, and
// area 0 standing for the host's selection. Around the goldens: a render repeats itself, the seed
// changes it, and 16 bits stay close to 8 bits. Flow and edge strokes pick up the paint of the
// tile's own canvas, so the picture depends on the split into tiles by design: the task count is
// pinned. Regenerate with BRUSHFOLD_REGENERATE_GOLDEN=1 only after a deliberate change of the
// medium.

#include "imaging/operations/RegionCopy.h"
#include "render/masks/MaskLayers.h"
#include "render/parameters/ParameterIds.h"
#include "tests/support/FixtureTextures.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/MediaRegistration.h"
#include "tests/support/MediumHarness.h"
#include "tests/support/SyntheticPhotos.h"
#include "tests/support/TestApplication.h"

#include <cmath>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <string>

using namespace ParamId;

namespace
{

constexpr int kWidth = 120;
constexpr int kHeight = 90;
// Inside the photograph's transparent hole (centre 0.78 of each side, radius 7.2 pixels).
constexpr int kHoleX = 93;
constexpr int kHoleY = 70;
// Mean absolute difference per sample between the 8-bit render and the 16-bit one taken to 8 bits.
constexpr double kPinnedMeanDifference = 1.24;

using harness::DifferingSamples;
using harness::SampleOf;

template <class T> Image<T> View(JzImageBuffer const& b, PixelOrganization const& org)
{
    return Image<T>(org, b.bounds, reinterpret_cast<T*>(b.data), b.rowBytes);
}

/// One area whose strokes cover the dark disc and the sky above it, painted with larger, longer,
/// more curved and more varied strokes in another brush style.
void AddPaintedArea(ParameterMap& map)
{
    ParameterMap overrides;
    overrides.insert(BEsi, 60);
    overrides.insert(BEbl, 50);
    overrides.insert(BEcv, 40);
    overrides.insert(BEcu, 60);
    overrides.insert(BEbs, 2);
    MaskLayers areas;
    ASSERT_EQ(areas.AddLayer(overrides), 0);
    BrushMask strokes;
    auto stroke = std::make_shared<MaskBrushStroke>(0.15f, 0.3f, 1.0f);
    stroke->points = {QPointF(0.15, 0.2), QPointF(0.3, 0.45), QPointF(0.45, 0.5)};
    strokes.strokes.push_back(stroke);
    ASSERT_TRUE(areas.SetLayerStrokes(0, strokes.ToText()));
    SetParameter(map, PBco, areas.ToText());
    SetParameter(map, PBm1, strokes.ToText());
}

/// Area 0 without strokes, with smaller brushes of another style: it exists only through the host's
/// selection.
void AddSelectionArea(ParameterMap& map)
{
    ParameterMap overrides;
    overrides.insert(BEsi, -60);
    overrides.insert(BEbs, 3);
    overrides.insert(BEcv, 60);
    MaskLayers areas;
    ASSERT_EQ(areas.AddLayer(overrides), 0);
    SetParameter(map, PBco, areas.ToText());
    SetParameter(map, PBm1, QStringLiteral("0"));
}

class ImpastoGoldenTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        testapp::EnsureApplication();
        ASSERT_TRUE(harness::RegisterMedia());
    }
    void SetUp() override { testapp::ClearSettings(); }

    harness::FinalRender Render(int bytesPerChannel, int width = kWidth, int height = kHeight)
    {
        harness::FinalRender r;
        r.source = harness::MakePhoto(width, height, bytesPerChannel, layout_);
        r.organization = layout_.Organization();
        r.parameters = harness::DefaultParameters(FiIM);
        r.threads = 1;
        return r;
    }

    /// The left half of the layer selected, at the source's depth.
    std::shared_ptr<JzImageBuffer> LeftHalfSelected(int bytesPerChannel) const
    {
        auto mask = std::make_shared<JzImageBuffer>(IntRect(0, 0, kWidth, kHeight), bytesPerChannel, 1);
        int const full = bytesPerChannel == 1 ? 255 : 32768;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
            {
                unsigned char* p = mask->PixelAddress(x, y);
                int const v = x < kWidth / 2 ? full : 0;
                if (bytesPerChannel == 1)
                    *p = static_cast<unsigned char>(v);
                else
                    *reinterpret_cast<unsigned short*>(p) = static_cast<unsigned short>(v);
            }
        return mask;
    }

    harness::PhotoLayout layout_;
    harness::FixtureTextures textures_;
    harness::HostSession host_;
};

TEST_F(ImpastoGoldenTest, MatchesTheStoredPaintings)
{
    struct Row
    {
        char const* name;
        bool area;
        bool selection;
        bool preserveTransparency;
    };
    Row const rows[] = {
        {"impasto_defaults", false, false, false},
        {"impasto_area", true, false, true},
        {"impasto_selection", false, true, false},
    };
    for (Row const& row : rows)
        for (int bytes : {1, 2})
        {
            std::string const name = std::string(row.name) + (bytes == 1 ? "_8" : "_16");
            SCOPED_TRACE(name);
            harness::FinalRender r = Render(bytes);
            if (row.area)
                AddPaintedArea(r.parameters);
            if (row.selection)
            {
                AddSelectionArea(r.parameters);
                r.mask = LeftHalfSelected(bytes);
            }
            SetParameter(r.parameters, CVpr, row.preserveTransparency);
            host_.host.hasSelection = row.selection;
            ASSERT_EQ(r.Run().code, 0);
            host_.host.hasSelection = false;

            JzImageBuffer const& out = *r.output;
            int const full = bytes == 1 ? 255 : 32768;
            // Probes. Preserving transparency leaves the hole transparent and the opaque sky
            // opaque; otherwise the lit canvas alpha (1, times the 1.1 gain, clamped) is written
            // everywhere.
            EXPECT_EQ(SampleOf(out, kHoleX, kHoleY, 3), row.preserveTransparency ? 0 : full);
            EXPECT_EQ(SampleOf(out, 5, 5, 3), full);

            if (bytes == 1)
            {
                EXPECT_TRUE(testgolden::MatchesGolden(View<unsigned char>(out, r.organization), name));
            }
            else
            {
                EXPECT_TRUE(testgolden::MatchesGolden(View<unsigned short>(out, r.organization), name));
            }
        }
}
TEST_F(ImpastoGoldenTest, TheAreasChangeThePaintingWhereTheyReach)
{
    // Guards the goldens against a medium that ignores its areas: the painted area and the host
    // selection each change the picture, and the selection only on its own (left) side, give or
    // take the reach of a stroke.
    for (int bytes : {1, 2})
    {
        SCOPED_TRACE(bytes);
        harness::FinalRender plain = Render(bytes);
        ASSERT_EQ(plain.Run().code, 0);

        harness::FinalRender area = Render(bytes);
        AddPaintedArea(area.parameters);
        ASSERT_EQ(area.Run().code, 0);
        EXPECT_GT(DifferingSamples(*area.output, *plain.output), 500);

        harness::FinalRender selected = Render(bytes);
        AddSelectionArea(selected.parameters);
        selected.mask = LeftHalfSelected(bytes);
        host_.host.hasSelection = true;
        ASSERT_EQ(selected.Run().code, 0);
        host_.host.hasSelection = false;
        long long left = 0;
        long long right = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 4; ++c)
                    if (SampleOf(*selected.output, x, y, c) != SampleOf(*plain.output, x, y, c))
                        ++(x < kWidth / 2 ? left : right);
        EXPECT_GT(left, 500);
        EXPECT_LT(right, left / 4);
    }
}

TEST_F(ImpastoGoldenTest, RepeatsItselfAndFollowsTheSeed)
{
    for (int bytes : {1, 2})
    {
        SCOPED_TRACE(bytes);
        harness::FinalRender first = Render(bytes);
        ASSERT_EQ(first.Run().code, 0);
        harness::FinalRender again = Render(bytes);
        ASSERT_EQ(again.Run().code, 0);
        EXPECT_EQ(DifferingSamples(*first.output, *again.output), 0);
        // A second render through the same filter (its pipeline is reset for a full render).
        ASSERT_EQ(again.Run().code, 0);
        EXPECT_EQ(DifferingSamples(*first.output, *again.output), 0);

        harness::FinalRender reseeded = Render(bytes);
        SetParameter(reseeded.parameters, RndS, GetIntParameter(first.parameters, RndS) + 1);
        ASSERT_EQ(reseeded.Run().code, 0);
        EXPECT_GT(DifferingSamples(*first.output, *reseeded.output), 1000);
    }
}

TEST_F(ImpastoGoldenTest, TheSplitShowsOnlyThroughThePickUp)
{
    // Strokes pick up the paint of their tile's canvas, so another split may change pixels; it
    // may not change the picture: few samples differ, and never by much on average.
    for (int bytes : {1, 2})
    {
        SCOPED_TRACE(bytes);
        harness::FinalRender one = Render(bytes, 720, 600);
        ASSERT_EQ(one.Run().code, 0);
        harness::FinalRender four = Render(bytes, 720, 600);
        four.threads = 4;
        ASSERT_EQ(four.Run().code, 0);
        harness::FinalRender blocks = Render(bytes, 720, 600);
        blocks.memoryMiB = harness::FinalRender::kSmallMachineMiB;
        ASSERT_GT(blocks.BlockCount(), 1);
        ASSERT_EQ(blocks.Run().code, 0);
        long long const total = 720LL * 600 * 4;
        long long const tasks = DifferingSamples(*one.output, *four.output);
        long long const split = DifferingSamples(*one.output, *blocks.output);
        RecordProperty("differing_tasks", std::to_string(tasks));
        RecordProperty("differing_blocks", std::to_string(split));
        std::cout << "differing samples: 4 tasks " << tasks << ", blocks " << split << " of " << total
                  << "\n";
        EXPECT_LT(tasks, total / 20);
        EXPECT_LT(split, total / 20);
    }
}

TEST_F(ImpastoGoldenTest, SixteenBitsStayCloseToEightBits)
{
    // Both depths place the same strokes (the set-up works on 8-bit analysis images); they part
    // only by the rounding of the colour work. The mean difference is pinned: a change of the
    // 16-bit chain shows here before it shows as a new golden.
    harness::FinalRender eight = Render(1);
    ASSERT_EQ(eight.Run().code, 0);
    harness::FinalRender sixteen = Render(2);
    ASSERT_EQ(sixteen.Run().code, 0);

    Image<unsigned short> const wide = View<unsigned short>(*sixteen.output, sixteen.organization);
    Image<unsigned char> narrow(sixteen.organization, wide.bounds());
    JzImageUtils::CopyRegionToByte<unsigned short>(wide, narrow);
    double sum = 0.0;
    int worst = 0;
    long long count = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 4; ++c, ++count)
            {
                int const d = std::abs(int(narrow.PixelAddress(x, y)[c]) - SampleOf(*eight.output, x, y, c));
                sum += d;
                worst = std::max(worst, d);
            }
    double const mean = sum / static_cast<double>(count);
    RecordProperty("mean_difference", std::to_string(mean));
    EXPECT_NEAR(mean, kPinnedMeanDifference, 0.05) << "mean " << mean << ", worst " << worst;
}

} // namespace
