#pragma once

// The golden suite every stroke medium runs: the medium rendered whole through the
// full-resolution driver at 8 and 16 bits, task count pinned, against stored images (the product's
// defaults, one painted area, area 0 standing for the host's selection), and around the goldens:
// the areas change the picture where they reach, a render repeats itself and follows the seed,
// the split into tasks and blocks shows not at all, and 16 bits stay close to 8 bits by a pinned
// mean difference.
//
// A medium's test file describes its medium in a MediumGoldenSpec and instantiates the suite:
//
//     #include "tests/support/MediumGoldenSuite.h"
//     harness::MediumGoldenSpec PastelSpec() { harness::MediumGoldenSpec s; s.medium = FiPA; ... }
//     INSTANTIATE_TEST_SUITE_P(Pastel, MediumGoldenSuite, ::testing::Values(PastelSpec()),
//                              harness::MediumGoldenName);
//
// The tests are defined in this header: include it in one source file of a test executable only.
// The brush and paper textures are the test fixture's (FixtureTextures.h), so re-tuned program
// textures leave the goldens alone; regenerate them with BRUSHFOLD_REGENERATE_GOLDEN=1 only after
// a deliberate change of the medium, and check them by eye and by the probes.

#include "imaging/operations/RegionCopy.h"
#include "render/masks/MaskLayers.h"
#include "render/parameters/ParameterIds.h"
#include "tests/support/FixtureTextures.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/MediaRegistration.h"
#include "tests/support/MediaTest.h"
#include "tests/support/MediumHarness.h"
#include "tests/support/SyntheticPhotos.h"
#include "tests/support/TestApplication.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace harness
{

/// One stored painting of the suite, as the probes see it.
struct GoldenCase
{
    /// "defaults", "area" or "selection".
    std::string row;
    /// 1 or 2.
    int bytesPerChannel = 1;
    /// 'CVpr' of the render: on for the area row, off for the others.
    bool preserveTransparency = false;

    int FullScale() const { return bytesPerChannel == 1 ? 255 : 32768; }
};

/// What the suite needs to know of a medium.
struct MediumGoldenSpec
{
    /// 'FiMO' of the medium, e.g. ParamId::FiOP.
    int medium = 0;
    /// Golden files are tests/data/<prefix>_<row>_<8|16>.pam, e.g. "paint" gives paint_defaults_8.
    std::string goldenPrefix;
    /// The area overrides ('BE..' ids) of the painted area, whose stroke covers the dark disc and
    /// the sky above it, and of area 0 that exists only through the host's selection (the left
    /// half of the layer).
    ParameterMap paintedArea;
    ParameterMap selectionArea;
    /// Mean absolute difference per sample between the 8-bit render and the 16-bit one taken to
    /// 8 bits, and how far a run may stray from it.
    double pinnedMeanDifference = 0.0;
    double meanTolerance = 0.05;
    /// Samples that the painted area, and the host's selection on its own side, must at least
    /// change: the picture of a medium whose areas only change lines is altered in fewer.
    long long areaChangedSamples = 500;
    /// Hand-computed probe pixels of each stored painting, checked before the comparison; the
    /// default checks the alpha probes (ExpectAlphaProbes).
    std::function<void(JzImageBuffer const& out, GoldenCase const& c)> probes;
    /// The photograph's layout (RGBA, alpha last by default).
    PhotoLayout layout;
};

/// The instance name of a spec: its golden prefix.
inline std::string MediumGoldenName(::testing::TestParamInfo<MediumGoldenSpec> const& info)
{
    return info.param.goldenPrefix;
}

/// The suite's photograph: kWidth x kHeight, with its transparent hole around (kHoleX, kHoleY)
/// (centre 0.78 of each side, radius 7.2 pixels).
struct GoldenPhoto
{
    static constexpr int kWidth = 120;
    static constexpr int kHeight = 90;
    static constexpr int kHoleX = 93;
    static constexpr int kHoleY = 70;
};

/// Preserving transparency leaves the hole transparent and the opaque sky opaque; otherwise the
/// painting is written opaque everywhere.
inline void ExpectAlphaProbes(JzImageBuffer const& out, GoldenCase const& c)
{
    EXPECT_EQ(SampleOf(out, GoldenPhoto::kHoleX, GoldenPhoto::kHoleY, 3),
              c.preserveTransparency ? 0 : c.FullScale());
    EXPECT_EQ(SampleOf(out, 5, 5, 3), c.FullScale());
}

/// Adds one area with the given overrides and one mask stroke over the dark disc and the sky
/// above it.
inline void AddPaintedArea(ParameterMap& map, ParameterMap const& overrides)
{
    MaskLayers areas;
    ASSERT_EQ(areas.AddLayer(overrides), 0);
    BrushMask strokes;
    auto stroke = std::make_shared<MaskBrushStroke>(0.15f, 0.3f, 1.0f);
    stroke->points = {QPointF(0.15, 0.2), QPointF(0.3, 0.45), QPointF(0.45, 0.5)};
    strokes.strokes.push_back(stroke);
    ASSERT_TRUE(areas.SetLayerStrokes(0, strokes.ToText()));
    SetParameter(map, ParamId::PBco, areas.ToText());
    SetParameter(map, ParamId::PBm1, strokes.ToText());
}

/// Adds area 0 with the given overrides and no strokes: it exists only through a host selection.
inline void AddSelectionArea(ParameterMap& map, ParameterMap const& overrides)
{
    MaskLayers areas;
    ASSERT_EQ(areas.AddLayer(overrides), 0);
    SetParameter(map, ParamId::PBco, areas.ToText());
    SetParameter(map, ParamId::PBm1, QStringLiteral("0"));
}

/// The left half of a width x height layer selected, one channel at the given depth.
inline std::shared_ptr<JzImageBuffer> LeftHalfSelected(int width, int height, int bytesPerChannel)
{
    auto mask = std::make_shared<JzImageBuffer>(IntRect(0, 0, width, height), bytesPerChannel, 1);
    int const full = bytesPerChannel == 1 ? 255 : 32768;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            unsigned char* p = mask->PixelAddress(x, y);
            int const v = x < width / 2 ? full : 0;
            if (bytesPerChannel == 1)
                *p = static_cast<unsigned char>(v);
            else
                *reinterpret_cast<unsigned short*>(p) = static_cast<unsigned short>(v);
        }
    return mask;
}

/// A view of a rendered buffer as an image of its depth.
template <class T> Image<T> BufferView(JzImageBuffer const& b, PixelOrganization const& org)
{
    return Image<T>(org, b.bounds, reinterpret_cast<T*>(b.data), b.rowBytes);
}

} // namespace harness

class MediumGoldenSuite : public harness::MediaFixture<::testing::TestWithParam<harness::MediumGoldenSpec>>
{
protected:
    using Photo = harness::GoldenPhoto;

    harness::MediumGoldenSpec const& Spec() const { return GetParam(); }

    /// The medium at the product's defaults over the suite's photograph, one task.
    harness::FinalRender Render(int bytesPerChannel, int width = Photo::kWidth, int height = Photo::kHeight)
    {
        harness::FinalRender r;
        r.source = harness::MakePhoto(width, height, bytesPerChannel, Spec().layout);
        r.organization = Spec().layout.Organization();
        r.parameters = harness::DefaultParameters(Spec().medium);
        r.threads = 1;
        return r;
    }

    /// As Render, with area 0 and the host selecting the left half of the layer during Run.
    harness::FinalRender RenderSelected(int bytesPerChannel)
    {
        harness::FinalRender r = Render(bytesPerChannel);
        harness::AddSelectionArea(r.parameters, Spec().selectionArea);
        r.mask = harness::LeftHalfSelected(Photo::kWidth, Photo::kHeight, bytesPerChannel);
        return r;
    }

    /// Runs r with the host reporting a selection or not.
    JzResult RunWithHostSelection(harness::FinalRender& r, bool selection)
    {
        host_.host.hasSelection = selection;
        JzResult const result = r.Run();
        host_.host.hasSelection = false;
        return result;
    }

    harness::FixtureTextures textures_;
    harness::HostSession host_;
};

TEST_P(MediumGoldenSuite, MatchesTheStoredPaintings)
{
    char const* const rows[] = {"defaults", "area", "selection"};
    for (std::string const row : rows)
        for (int bytes : {1, 2})
        {
            harness::GoldenCase const c{row, bytes, row == "area"};
            std::string const name = Spec().goldenPrefix + "_" + row + (bytes == 1 ? "_8" : "_16");
            SCOPED_TRACE(name);
            bool const selection = row == "selection";
            harness::FinalRender r = selection ? RenderSelected(bytes) : Render(bytes);
            if (row == "area")
                harness::AddPaintedArea(r.parameters, Spec().paintedArea);
            SetParameter(r.parameters, ParamId::CVpr, c.preserveTransparency);
            ASSERT_EQ(RunWithHostSelection(r, selection).code, 0);

            JzImageBuffer const& out = *r.output;
            if (Spec().probes)
                Spec().probes(out, c);
            else
                harness::ExpectAlphaProbes(out, c);
            if (bytes == 1)
            {
                EXPECT_TRUE(
                    testgolden::MatchesGolden(harness::BufferView<unsigned char>(out, r.organization), name));
            }
            else
            {
                EXPECT_TRUE(testgolden::MatchesGolden(
                    harness::BufferView<unsigned short>(out, r.organization), name));
            }
        }
}

TEST_P(MediumGoldenSuite, TheAreasChangeThePaintingWhereTheyReach)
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
        harness::AddPaintedArea(area.parameters, Spec().paintedArea);
        ASSERT_EQ(area.Run().code, 0);
        EXPECT_GT(harness::DifferingSamples(*area.output, *plain.output), Spec().areaChangedSamples);

        harness::FinalRender selected = RenderSelected(bytes);
        ASSERT_EQ(RunWithHostSelection(selected, true).code, 0);
        long long left = 0;
        long long right = 0;
        int const channels = plain.output->channels;
        for (int y = 0; y < Photo::kHeight; ++y)
            for (int x = 0; x < Photo::kWidth; ++x)
                for (int c = 0; c < channels; ++c)
                    if (harness::SampleOf(*selected.output, x, y, c) !=
                        harness::SampleOf(*plain.output, x, y, c))
                        ++(x < Photo::kWidth / 2 ? left : right);
        EXPECT_GT(left, Spec().areaChangedSamples);
        EXPECT_LT(right, left / 4);
    }
}

TEST_P(MediumGoldenSuite, RepeatsItselfAndFollowsTheSeed)
{
    for (int bytes : {1, 2})
    {
        SCOPED_TRACE(bytes);
        harness::FinalRender first = Render(bytes);
        ASSERT_EQ(first.Run().code, 0);
        harness::FinalRender again = Render(bytes);
        ASSERT_EQ(again.Run().code, 0);
        EXPECT_EQ(harness::DifferingSamples(*first.output, *again.output), 0);
        // A second render through the same filter (its pipeline is reset for a full render).
        ASSERT_EQ(again.Run().code, 0);
        EXPECT_EQ(harness::DifferingSamples(*first.output, *again.output), 0);

        harness::FinalRender reseeded = Render(bytes);
        SetParameter(reseeded.parameters, ParamId::RndS,
                     GetIntParameter(first.parameters, ParamId::RndS) + 1);
        ASSERT_EQ(reseeded.Run().code, 0);
        EXPECT_GT(harness::DifferingSamples(*first.output, *reseeded.output), 1000);
    }
}

TEST_P(MediumGoldenSuite, TheSplitIntoTasksAndBlocksDoesNotShow)
{
    // Large enough for several 512-pixel blocks, so that strokes cross block and tile borders. A
    // render depends on the setting, the photograph and the seed alone: not one sample may move
    // with the task count or the block layout.
    constexpr int kW = 720;
    constexpr int kH = 600;
    for (int bytes : {1, 2})
    {
        SCOPED_TRACE(bytes);
        std::vector<harness::SplitDifference> const rows = harness::SplitDifferences(Render(bytes, kW, kH));
        ASSERT_FALSE(rows.empty()) << "the render with one task in one block";
        for (harness::SplitDifference const& row : rows)
            EXPECT_EQ(row.samples, 0) << row.Describe();
    }
}

TEST_P(MediumGoldenSuite, SixteenBitsStayCloseToEightBits)
{
    // Both depths place the same strokes (the set-up works on 8-bit analysis images); they part
    // only by the rounding of the colour work. The mean difference is pinned: a change of the
    // 16-bit chain shows here before it shows as a new golden.
    harness::FinalRender eight = Render(1);
    ASSERT_EQ(eight.Run().code, 0);
    harness::FinalRender sixteen = Render(2);
    ASSERT_EQ(sixteen.Run().code, 0);

    Image<unsigned short> const wide =
        harness::BufferView<unsigned short>(*sixteen.output, sixteen.organization);
    Image<unsigned char> narrow(sixteen.organization, wide.bounds());
    JzImageUtils::CopyRegionToByte<unsigned short>(wide, narrow);
    int const channels = eight.output->channels;
    double sum = 0.0;
    int worst = 0;
    long long count = 0;
    for (int y = 0; y < Photo::kHeight; ++y)
        for (int x = 0; x < Photo::kWidth; ++x)
            for (int c = 0; c < channels; ++c, ++count)
            {
                int const d =
                    std::abs(int(narrow.PixelAddress(x, y)[c]) - harness::SampleOf(*eight.output, x, y, c));
                sum += d;
                worst = std::max(worst, d);
            }
    double const mean = sum / static_cast<double>(count);
    RecordProperty("mean_difference", std::to_string(mean));
    EXPECT_NEAR(mean, Spec().pinnedMeanDifference, Spec().meanTolerance)
        << "mean " << mean << ", worst " << worst;
}
