// The watercolour set-up through one block of the medium harness over fixture textures: the rules
// every medium's set-up keeps (tests/support/MediumSetupSuite.h), and what it keeps, rebuilds and
// places for this medium.

#include "media/MediaCatalog.h"
#include "media/pen_ink_watercolour/WatercolorMedium.h"
#include "media/pen_ink_watercolour/WatercolorStrokeRenderer.h"
#include "tests/support/MediumSetupSuite.h"

#include <QThreadPool>
#include <iterator>

namespace
{

using namespace ParamId;

// These traits feed both the shared suite and the WatercolorSetupTest cases below, at 8 and at 16
// bits.
template <class T> struct WatercolorSetup
{
    using Medium = WatercolorMedium;
    using Sample = T;
    static constexpr int kId = ParamId::FiWA;
    static bool Register() { return RegisterAllMedia(); }
    static char const* BrushFile() { return "BrushTextures/WatercolorBrush3-10.png"; }
    // Agrees with the sets checked below: three sets of three flow textures and one edge texture
    // make 12, and the set with two flow textures and one edge texture adds 3.
    static size_t BrushFileCount() { return 15; }
};
using WatercolorSetups = ::testing::Types<WatercolorSetup<unsigned char>, WatercolorSetup<unsigned short>>;
INSTANTIATE_TYPED_TEST_SUITE_P(Watercolor, MediumSetupSuite, WatercolorSetups);

// Gives the watercolour cases their own suite name; the runner, the textures and the access to the
// pipeline data are inherited.
template <class Traits> class WatercolorSetupTest : public harness::MediumSetupFixture<Traits>
{
};
TYPED_TEST_SUITE(WatercolorSetupTest, WatercolorSetups);

TYPED_TEST(WatercolorSetupTest, KeepsItsListsForTheSameMapWhateverThePreviewScale)
{
    auto& runner = *this->runner_;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    auto const data = this->PipelineData();
    // This copy of the shared pointer keeps the first renderer alive, so a rebuilt one cannot land
    // at the same address and pass for it.
    auto const first = data->strokeRenderer;
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->flowStrokes.empty());
    EXPECT_FALSE(first->edgeStrokes.empty());
    EXPECT_EQ(first->textures, data->brushTextures);
    // Set 3 has two flow textures, the others three; every set one edge texture.
    TextureList const& sets = *data->brushTextures;
    // Must hold before the loop, which indexes four sets.
    ASSERT_EQ(sets.setCount, 4);
    for (int k = 0; k < 4; ++k)
    {
        // Group 0 holds the flow textures and group 1 the edge texture. The index k starts at 0,
        // so k == 2 is the third set.
        EXPECT_EQ(sets.sets[static_cast<size_t>(k)]->groups.at(0).size(), k == 2 ? 2u : 3u) << k;
        EXPECT_EQ(sets.sets[static_cast<size_t>(k)]->groups.at(1).size(), 1u) << k;
    }
    // Whole-image edge strokes come longest first.
    for (size_t i = 1; i < first->edgeStrokes.size(); ++i)
        EXPECT_GE(first->edgeStrokes[i - 1].points.size(), first->edgeStrokes[i].points.size());

    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_EQ(data->strokeRenderer, first);
    // A change of preview scale alone must not place the strokes again, so the lists may not
    // depend on that scale.
    runner.scale = 2.0;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_EQ(data->strokeRenderer, first);

    // The scale goes back first, which leaves the parameter as the only difference from the map
    // and scale of the first run.
    runner.scale = 1.0;
    SetParameter(runner.parameters, PTco, 80);
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_NE(data->strokeRenderer, first);
}

TYPED_TEST(WatercolorSetupTest, AGreyPhotographWithAlphaFirstRendersWholeTiles)
{
    using T = typename TypeParam::Sample;
    // The photograph and the runner's organization both come from this one layout, so they agree
    // that alpha is sample 0 and grey is sample 1.
    harness::PhotoLayout layout;
    layout.grey = true;
    layout.alphaLast = false;
    auto const photo = harness::MakePhoto(96, 72, this->kBytes, layout);
    // A runner of its own, because the fixture's runner_ was not made with this photograph.
    harness::BlockRunner<T> runner(photo, layout.Organization());
    runner.parameters = harness::DefaultParameters(FiWA);
    runner.taskCount = 3;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    auto const data = std::dynamic_pointer_cast<WatercolorPipelineData<T>>(runner.Data());
    ASSERT_TRUE(data && data->strokeRenderer);
    EXPECT_FALSE(data->strokeRenderer->flowStrokes.empty());
    // Opaque everywhere ('CVpr' is off) and painted: the grey differs from the photograph's.
    int const full = this->kBytes == 1 ? 255 : 32768;
    int changed = 0;
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 96; ++x)
        {
            ASSERT_EQ(static_cast<int>(runner.output->PixelAddress(x, y)[0]), full);
            // The output is indexed in samples and the photograph's buffer in bytes, so the same
            // grey sample is [1] in one and + kBytes in the other.
            changed += runner.output->PixelAddress(x, y)[1] !=
                       *reinterpret_cast<T const*>(photo->PixelAddress(x, y) + this->kBytes);
        }
    // More than half of the 6912 pixels, that is over 3456, must differ from the source.
    EXPECT_GT(changed, 96 * 72 / 2);
}

/// The lists of a set-up at 8 or 16 bits with one painted area of the given overrides.
template <class T>
std::shared_ptr<WatercolorStrokeRenderer<T, unsigned char>> Lists(ParameterMap const& overrides)
{
    harness::PhotoLayout layout;
    harness::BlockRunner<T> runner(harness::MakePhoto(160, 120, static_cast<int>(sizeof(T))),
                                   layout.Organization());
    runner.parameters = harness::DefaultParameters(FiWA);
    MaskLayers areas;
    // EXPECT is used in this function because a failing ASSERT returns without a value, which a
    // function with a result cannot do.
    EXPECT_EQ(areas.AddLayer(overrides), 0);
    SetParameter(runner.parameters, PBco, areas.ToText());
    SetParameter(runner.parameters, PBm1, QStringLiteral("1 8 0 100 2 0.2 0.2 0.8 0.7"));
    EXPECT_EQ(runner.Run(), JzResult::kSuccess);
    auto const data = std::dynamic_pointer_cast<WatercolorPipelineData<T>>(runner.Data());
    // The shared pointer keeps the renderer alive after the local runner is gone. Null means that
    // the data was of another type, so callers check the result before using it.
    return data ? data->strokeRenderer : nullptr;
}

// Compares exactly and in order, so the same strokes in another sequence count as different. The
// ASSERTs on the sizes protect the indexing that follows them, and a failure ends only this
// helper.
void ExpectSameStrokes(std::vector<StrokePath> const& a, std::vector<StrokePath> const& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        ASSERT_EQ(a[i].points.size(), b[i].points.size()) << i;
        EXPECT_EQ(a[i].width, b[i].width) << i;
        for (size_t k = 0; k < a[i].points.size(); ++k)
        {
            EXPECT_EQ(a[i].points[k].x, b[i].points[k].x);
            EXPECT_EQ(a[i].points[k].y, b[i].points[k].y);
        }
        // The samples are compared without scaling, even between an 8 bit and a 16 bit set-up, so
        // the lists must hold their colours at one common depth.
        for (int c = 0; c < a[i].color.organization.totalChannels; ++c)
            EXPECT_EQ(a[i].color[c], b[i].color[c]);
    }
}

// The photograph is generated at each depth and only the placed lists are compared, so placement
// may not pick up any rounding that depends on the sample type.
TEST(WatercolorSetupLists, EightAndSixteenBitsPlaceTheSameStrokesAndCoverageIsLimited)
{
    testapp::ClearSettings();
    ASSERT_TRUE(RegisterAllMedia());
    harness::FixtureTextures textures;
    ParameterMap overrides;
    overrides.insert(BEco, -100);
    auto const narrow = Lists<unsigned char>(overrides);
    auto const wide = Lists<unsigned short>(overrides);
    ASSERT_TRUE(narrow && wide);
    ExpectSameStrokes(narrow->flowStrokes, wide->flowStrokes);
    ExpectSameStrokes(narrow->edgeStrokes, wide->edgeStrokes);
    // Guards the [0] below: an area list that was not built would otherwise be read past its end.
    ASSERT_GE(narrow->areaFlowStrokes.size(), 1u);
    ASSERT_GE(wide->areaFlowStrokes.size(), 1u);
    ExpectSameStrokes(narrow->areaFlowStrokes[0], wide->areaFlowStrokes[0]);
    ExpectSameStrokes(narrow->areaEdgeStrokes[0], wide->areaEdgeStrokes[0]);
    // Coverage 0 keeps only the darker seeds: fewer flow strokes than the whole image's.
    EXPECT_LT(narrow->areaFlowStrokes[0].size(), narrow->flowStrokes.size());

    // An override far below -100 places what -100 places.
    ParameterMap far;
    far.insert(BEco, -300);
    // Set against the narrow lists made with -100, so equal strokes show that the override is
    // limited and not merely that it has some effect.
    auto const clamped = Lists<unsigned char>(far);
    ASSERT_TRUE(clamped);
    ASSERT_GE(clamped->areaFlowStrokes.size(), 1u);
    ExpectSameStrokes(clamped->areaFlowStrokes[0], narrow->areaFlowStrokes[0]);
}

TEST(WatercolorSetupLists, TheListsAreTheSameWhateverThePoolsSize)
{
    // The whole picture's lists and the area's are placed side by side on the pool: alone on one
    // thread they must come out the same, each from its own generators.
    testapp::ClearSettings();
    ASSERT_TRUE(RegisterAllMedia());
    harness::FixtureTextures textures;
    ParameterMap overrides;
    overrides.insert(BEsi, 60);
    overrides.insert(BEco, 50);
    QThreadPool& pool = *QThreadPool::globalInstance();
    // The pool is shared by the whole process, so its size is noted here and put back once both
    // set-ups are done.
    int const threads = pool.maxThreadCount();
    pool.setMaxThreadCount(1);
    auto const alone = Lists<unsigned char>(overrides);
    pool.setMaxThreadCount(6);
    auto const shared = Lists<unsigned char>(overrides);
    // Restored before the first ASSERT of this test, so a failed check cannot leave the later
    // tests with a changed pool.
    pool.setMaxThreadCount(threads);
    ASSERT_TRUE(alone && shared);
    ASSERT_EQ(alone->areaFlowStrokes.size(), shared->areaFlowStrokes.size());
    ASSERT_EQ(alone->areaEdgeStrokes.size(), shared->areaEdgeStrokes.size());
    ASSERT_GE(alone->areaFlowStrokes.size(), 1u);
    ASSERT_GE(alone->areaEdgeStrokes.size(), 1u);
    // Each row pairs the list placed on one thread with the one placed on up to six. The pointers
    // lead into the two renderers, which alone and shared keep alive, and taking element [0]
    // relies on the size checks above.
    std::vector<StrokePath> const* const lists[][2] = {
        {&alone->flowStrokes, &shared->flowStrokes},
        {&alone->edgeStrokes, &shared->edgeStrokes},
        {&alone->areaFlowStrokes[0], &shared->areaFlowStrokes[0]},
        {&alone->areaEdgeStrokes[0], &shared->areaEdgeStrokes[0]},
    };
    for (size_t i = 0; i < std::size(lists); ++i)
    {
        // The trace names the row that failed: 0 flow, 1 edge, 2 area flow, 3 area edge.
        SCOPED_TRACE(i);
        ASSERT_FALSE(lists[i][0]->empty()) << "a list to compare";
        ExpectSameStrokes(*lists[i][0], *lists[i][1]);
    }
}

} // namespace
