// The media that draw whole-picture stroke lists into every tile pass over the strokes that
// cannot reach the tile, by reaches made once per mapping: a picture drawn so, split into many
// tiles and at a preview's scale, must equal the one drawn offering every stroke to the
// rasteriser, the whole image's lists and a masked area's alike.

#include "media/family/MediumPipelineData.h"
#include "media/paint_impasto/PaintStrokeRenderer.h"
#include "media/pastel_pointillism/PastelStrokeRenderer.h"
#include "media/pen_ink_watercolour/WatercolorPipelineData.h"
#include "media/pen_ink_watercolour/WatercolorStrokeRenderer.h"
#include "media/pencils/ColorPencilStrokeRenderer.h"
#include "media/pencils/PencilSketchStrokeRenderer.h"
#include "render/parameters/ParameterIds.h"
#include "tests/support/FixtureTextures.h"
#include "tests/support/MediaTest.h"
#include "tests/support/MediumHarness.h"
#include "tests/support/OperationImages.h"
#include "tests/support/SyntheticPhotos.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{

using namespace ParamId;

/// The renderer the medium's set-up made and its reaches; none for another medium's data.
struct Found
{
    void const* renderer = nullptr;
    StrokeReachCache* reaches = nullptr;
};
template <class T> using Find = std::function<Found(BrushfoldPipelineData<T>&)>;

template <template <class> class Data, class T, class Renderer>
Find<T> ReachesIn(StrokeReachCache Renderer::*reaches)
{
    return [reaches](BrushfoldPipelineData<T>& d)
    {
        auto* const data = dynamic_cast<Data<T>*>(&d);
        if (!data || !data->strokeRenderer)
            return Found();
        return Found{data->strokeRenderer.get(), &(data->strokeRenderer.get()->*reaches)};
    };
}

template <class T> class StrokeReachTiles : public harness::MediaTest
{
protected:
    harness::FixtureTextures textures_;
};

using SampleTypes = ::testing::Types<unsigned char, unsigned short>;
TYPED_TEST_SUITE(StrokeReachTiles, SampleTypes);

TYPED_TEST(StrokeReachTiles, TilesDrawTheSameWithTheReachesAsWithout)
{
    using T = TypeParam;
    using C = unsigned char;
    struct Case
    {
        char const* name;
        int medium;
        Find<T> find;
    };
    using Carpet = DabCarpetStrokeRenderer<T, C>;
    std::vector<Case> const cases{
        {"oil", FiOP, ReachesIn<PaintPipelineData, T>(&Carpet::edgeStrokeReaches)},
        {"pastel", FiPA, ReachesIn<PastelPipelineData, T>(&Carpet::edgeStrokeReaches)},
        {"colour pencil", FiCP,
         ReachesIn<ColorPencilPipelineData, T>(&ColorPencilStrokeRenderer<T, C>::edgeStrokeReaches)},
        {"pencil sketch", FiPS,
         ReachesIn<PencilSketchPipelineData, T>(&PencilSketchStrokeRenderer<T, C>::strokeReaches)},
        {"watercolour", FiWA,
         ReachesIn<WatercolorPipelineData, T>(&WatercolorStrokeRenderer<T, C>::strokeReaches)},
    };
    for (Case const& c : cases)
        for (double const scale : {1.0, 0.5})
        {
            SCOPED_TRACE(testing::Message() << c.name << " at scale " << scale);
            harness::PhotoLayout const layout;
            harness::BlockRunner<T> runner(harness::MakePhoto(150, 110, static_cast<int>(sizeof(T)), layout),
                                           layout.Organization());
            runner.parameters = harness::DefaultParameters(c.medium);
            SetParameter(runner.parameters, PBm1, QStringLiteral("1 30 0 100 2 0.1 0.2 0.9 0.8"));
            runner.scale = scale;
            runner.taskCount = 9;
            ASSERT_EQ(runner.Run(), JzResult::kSuccess);
            std::vector<T> const culled = testimg::AllSamples(*runner.output);

            Found const found = c.find(*runner.Data());
            ASSERT_TRUE(found.reaches);
            found.reaches->culling = false;
            ASSERT_EQ(runner.Run(), JzResult::kSuccess);
            ASSERT_EQ(c.find(*runner.Data()).renderer, found.renderer)
                << "the set-up must be kept for the comparison";
            EXPECT_EQ(testimg::AllSamples(*runner.output), culled);
        }
}

} // namespace
