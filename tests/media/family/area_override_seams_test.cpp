// An area's size override ('BEsi') against the split of a render into tasks and blocks, for every
// medium: one painted area over the dark disc and the sky above it, rendered with and without a
// doubled brush at 1, 2 and 8 tasks and in 512-pixel blocks. The override may change the picture
// only within the area's reach (its mask grown by the medium's margin with the override), and no
// picture follows the split.

#include "imaging/core/Image.h"
#include "media/toolkit/blend/MaskCompositing.h"
#include "render/masks/MaskLayers.h"
#include "render/masks/MaskRasterizer.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterMap.h"
#include "tests/support/FixtureTextures.h"
#include "tests/support/MediaRegistration.h"
#include "tests/support/MediaTest.h"
#include "tests/support/MediumGoldenSuite.h"
#include "tests/support/MediumHarness.h"
#include "tests/support/SyntheticPhotos.h"
#include "tests/support/TestApplication.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

using namespace ParamId;

constexpr int kWidth = 640;
constexpr int kHeight = 560;

struct Layout
{
    char const* name;
    int threads;
    bool blocks;
};

constexpr Layout kLayouts[] = {{"1 task", 1, false},
                               {"2 tasks", 2, false},
                               {"8 tasks", 8, false},
                               {"blocks, 1 task", 1, true},
                               {"blocks, 8 tasks", 8, true}};

class AreaOverrideSeams : public harness::MediaTest
{
protected:
    static ParameterMap Parameters(int medium, int size)
    {
        ParameterMap map = harness::DefaultParameters(medium);
        ParameterMap overrides;
        if (size != 0)
            overrides.insert(BEsi, size);
        harness::AddPaintedArea(map, overrides);
        return map;
    }

    static std::shared_ptr<JzImageBuffer> Render(ParameterMap const& map, Layout const& layout, int bytes)
    {
        harness::FinalRender r;
        r.source = harness::MakePhoto(kWidth, kHeight, bytes);
        r.organization = harness::PhotoLayout().Organization();
        r.parameters = map;
        r.threads = layout.threads;
        if (layout.blocks)
        {
            r.memoryMiB = harness::FinalRender::kSmallMachineMiB;
            EXPECT_GT(r.BlockCount(), 1);
        }
        EXPECT_EQ(r.Run().code, 0) << layout.name;
        return r.output;
    }

    /// The painted area's mask over the whole layer grown by the medium's margin under the map,
    /// as the render stage grows a block by it.
    static IntRect AreaReach(ParameterMap const& map)
    {
        IntRect const layer(0, 0, kWidth, kHeight);
        SingleChannelImage<unsigned char> mask(layer);
        mask.Fill(0, layer);
        RasterizeMaskArea<unsigned char>(BrushMask(GetStringParameter(map, PBm1)), layer, mask,
                                         NeverAborted());
        IntRect const painted = MaskBoundingRect(mask);

        harness::BlockRunner<unsigned char> runner(harness::MakePhoto(kWidth, kHeight, 1),
                                                   harness::PhotoLayout().Organization());
        runner.parameters = map;
        runner.stagesToRun = 0;
        EXPECT_EQ(runner.Run().code, 0);
        IntRect grown;
        runner.pipeline.stages.back()->GetSourceRect(layer, layer, runner.request,
                                                     Vector2<int>(kWidth, kHeight), grown);
        int const margin = layer.x0 - grown.x0;
        EXPECT_GT(margin, 0);
        return painted.Expanded(margin).Intersection(layer);
    }

    /// Samples that differ outside `keep`.
    static long long DifferingOutside(JzImageBuffer const& a, JzImageBuffer const& b, IntRect const& keep)
    {
        long long n = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (!keep.Contains(x, y))
                    for (int c = 0; c < a.channels; ++c)
                        n += harness::SampleOf(a, x, y, c) != harness::SampleOf(b, x, y, c) ? 1 : 0;
        return n;
    }

    harness::FixtureTextures textures_;
    harness::HostSession host_;
};

TEST_F(AreaOverrideSeams, AnAreasBrushSizeChangesNothingBeyondItsReachWhateverTheSplit)
{
    for (int const medium : harness::RegisteredMedia())
    {
        SCOPED_TRACE(ParameterIdToText(medium).toStdString());
        ParameterMap const plain = Parameters(medium, 0);
        ParameterMap const doubled = Parameters(medium, 100);
        IntRect const reach = AreaReach(doubled);
        // Enough of the layer lies beyond the reach: the right side and the ground below.
        ASSERT_LT(reach.x1, kWidth - 100);
        ASSERT_LT(reach.y1, kHeight - 100);

        // Every split's picture with the override equals the single task's, so comparing each of
        // them with one picture without the override checks the reach under every split; the
        // picture without it gets its own split checks in the comics case below.
        auto const without = Render(plain, kLayouts[0], 1);
        ASSERT_TRUE(without);
        std::shared_ptr<JzImageBuffer> single;
        for (Layout const& layout : kLayouts)
        {
            SCOPED_TRACE(layout.name);
            auto const with = Render(doubled, layout, 1);
            ASSERT_TRUE(with);
            // The override does something, and only where it reaches.
            EXPECT_GT(harness::DifferingSamples(*without, *with), 0);
            EXPECT_EQ(DifferingOutside(*without, *with, reach), 0);
            if (!single)
                single = with;
            else
                EXPECT_EQ(harness::DifferingSamples(*single, *with), 0) << "against 1 task";
        }
    }
}

TEST_F(AreaOverrideSeams, ComicsAtSixteenBitsAndWithAThinnerBrush)
{
    // The comics lines and their areas' own lines at both depths, the brush doubled and shrunk
    // to its 2-pixel floor: outside the area the picture is the one without the override, and
    // neither picture follows the split.
    for (int bytes : {1, 2})
        for (int size : {100, -100})
        {
            SCOPED_TRACE(std::to_string(bytes) + " bytes, 'BEsi' " + std::to_string(size));
            ParameterMap const plain = Parameters(FiCO, 0);
            ParameterMap const changed = Parameters(FiCO, size);
            IntRect const reach = AreaReach(changed);
            std::shared_ptr<JzImageBuffer> singleWithout;
            std::shared_ptr<JzImageBuffer> singleWith;
            for (Layout const& layout : kLayouts)
            {
                SCOPED_TRACE(layout.name);
                auto const without = Render(plain, layout, bytes);
                auto const with = Render(changed, layout, bytes);
                ASSERT_TRUE(without && with);
                EXPECT_GT(harness::DifferingSamples(*without, *with), 0);
                EXPECT_EQ(DifferingOutside(*without, *with, reach), 0);
                if (!singleWith)
                {
                    singleWithout = without;
                    singleWith = with;
                    continue;
                }
                EXPECT_EQ(harness::DifferingSamples(*singleWithout, *without), 0) << "against 1 task";
                EXPECT_EQ(harness::DifferingSamples(*singleWith, *with), 0) << "against 1 task";
            }
        }
}

} // namespace

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(MediumGoldenSuite);
