// The colour pencil's set-up through one block of the medium harness: the rules every medium's
// set-up keeps (the shared suite), and its own lists: edge strokes and hatch strokes of the whole
// image, and a hatch list only for areas that are painted or stand for the host's selection.

#include "media/MediaCatalog.h"
#include "media/pencils/ColorPencilMedium.h"
#include "media/pencils/ColorPencilStrokeRenderer.h"
#include "render/masks/MaskLayers.h"
#include "tests/support/MediumSetupSuite.h"

#include <QThreadPool>
#include <gtest/gtest.h>
#include <vector>

namespace
{

template <class T> struct ColorPencilSetup
{
    using Medium = ColorPencilMedium;
    using Sample = T;
    static constexpr int kId = ParamId::FiCP;
    static bool Register() { return RegisterAllMedia(); }
    static char const* BrushFile() { return "BrushTextures/ColorPencilBrush-10.png"; }
    static size_t BrushFileCount() { return 3; }
};
using ColorPencilSetups = ::testing::Types<ColorPencilSetup<unsigned char>, ColorPencilSetup<unsigned short>>;
INSTANTIATE_TYPED_TEST_SUITE_P(ColorPencil, MediumSetupSuite, ColorPencilSetups);

template <class Traits> class ColorPencilSetupTest : public harness::MediumSetupFixture<Traits>
{
};
TYPED_TEST_SUITE(ColorPencilSetupTest, ColorPencilSetups);

/// Area 0 painted over the upper left of the picture, area 1 without strokes.
void AddAreas(ParameterMap& map)
{
    MaskLayers areas;
    ParameterMap overrides;
    overrides.insert(ParamId::BEsi, 100);
    overrides.insert(ParamId::BEsd, 90);
    ASSERT_EQ(areas.AddLayer(overrides), 0);
    ASSERT_EQ(areas.AddLayer(ParameterMap()), 1);
    BrushMask strokes;
    auto stroke = std::make_shared<MaskBrushStroke>(0.2f, 0.3f, 1.0f);
    stroke->points = {QPointF(0.2, 0.2), QPointF(0.4, 0.3)};
    strokes.strokes.push_back(stroke);
    ASSERT_TRUE(areas.SetLayerStrokes(0, strokes.ToText()));
    SetParameter(map, ParamId::PBco, areas.ToText());
    SetParameter(map, ParamId::PBm1, strokes.ToText());
    SetParameter(map, ParamId::PBm2, QStringLiteral("0"));
    SetParameter(map, ParamId::PBm3, QStringLiteral("-1"));
}

TYPED_TEST(ColorPencilSetupTest, BuildsTheWholeImageListsAndHatchesOnlyDrawnAreas)
{
    auto& runner = *this->runner_;
    AddAreas(runner.parameters);
    for (bool selection : {false, true})
    {
        SCOPED_TRACE(selection);
        harness::HostSession host(selection);
        runner.Reset();
        ASSERT_EQ(runner.Run(), JzResult::kSuccess);
        auto const renderer = this->PipelineData()->strokeRenderer;
        ASSERT_TRUE(renderer);
        EXPECT_FALSE(renderer->edgeStrokes.empty());
        EXPECT_GT(renderer->hatchStrokes.size(), 500u);
        ASSERT_EQ(renderer->areaHatchStrokes.size(), 2u);
        EXPECT_FALSE(renderer->areaHatchStrokes[0].empty());
        EXPECT_TRUE(renderer->areaHatchStrokes[1].empty());
        EXPECT_GT(renderer->hatchExtent, 0.0f);
    }

    // Area 0 without strokes is hatched only while the host has a selection.
    SetParameter(runner.parameters, ParamId::PBm1, QStringLiteral("0"));
    for (bool selection : {false, true})
    {
        SCOPED_TRACE(selection);
        harness::HostSession host(selection);
        runner.Reset();
        ASSERT_EQ(runner.Run(), JzResult::kSuccess);
        auto const& areas = this->PipelineData()->strokeRenderer->areaHatchStrokes;
        ASSERT_FALSE(areas.empty());
        EXPECT_EQ(areas[0].empty(), !selection);
    }
}

TYPED_TEST(ColorPencilSetupTest, TheSameMapKeepsTheListsAndAnyChangeRebuildsThem)
{
    auto& runner = *this->runner_;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    auto const first = this->PipelineData()->strokeRenderer;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_EQ(this->PipelineData()->strokeRenderer, first);
    SetParameter(runner.parameters, ParamId::COwa, 30);
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_NE(this->PipelineData()->strokeRenderer, first);
    // Same seed and picture: the same strokes.
    auto const& a = first->hatchStrokes;
    auto const& b = this->PipelineData()->strokeRenderer->hatchStrokes;
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(a[i].reach.x, b[i].reach.x);
}

TYPED_TEST(ColorPencilSetupTest, TheListsAreTheSameWhateverThePoolsSize)
{
    // The edge strokes, the hatching and the areas' hatching are placed side by side on the pool:
    // alone on one thread they must come out the same, each from its own generator.
    QThreadPool& pool = *QThreadPool::globalInstance();
    int const threads = pool.maxThreadCount();
    std::vector<int> first;
    std::vector<size_t> sizes;
    for (int n : {1, 6})
    {
        SCOPED_TRACE(n);
        auto& runner = *this->runner_;
        runner.Reset();
        runner.parameters = harness::DefaultParameters(ParamId::FiCP);
        AddAreas(runner.parameters);
        pool.setMaxThreadCount(n);
        JzResult const result = runner.Run();
        pool.setMaxThreadCount(threads);
        ASSERT_EQ(result, JzResult::kSuccess);
        auto const renderer = this->PipelineData()->strokeRenderer;
        ASSERT_TRUE(renderer);
        ASSERT_FALSE(renderer->areaHatchStrokes.empty());
        std::vector<size_t> const counts{renderer->edgeStrokes.size(), renderer->hatchStrokes.size(),
                                         renderer->areaHatchStrokes.front().size()};
        for (size_t count : counts)
            EXPECT_GT(count, 0u);
        JzImageBuffer const& out = runner.output->buffer;
        std::vector<int> samples;
        for (int y = out.bounds.y0; y < out.bounds.y1; ++y)
            for (int x = out.bounds.x0; x < out.bounds.x1; ++x)
                for (int c = 0; c < out.channels; ++c)
                    samples.push_back(harness::SampleOf(out, x, y, c));
        if (first.empty())
        {
            first = samples;
            sizes = counts;
            continue;
        }
        EXPECT_EQ(counts, sizes);
        EXPECT_TRUE(samples == first) << "the render differs";
    }
}

} // namespace
