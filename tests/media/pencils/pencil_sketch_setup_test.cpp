// The pencil sketch's set-up: the shared set-up suite (missing brush file, paper, later blocks,
// abort), the values it derives from its controls for the whole image and for an area, and where
// its pencil styles live: in the medium's own member, while the base's texture list stays empty;
// and its lists, placed side by side, are the same whatever the pool's size.

#include "media/MediaCatalog.h"
#include "media/pencils/PencilSketchMedium.h"
#include "media/pencils/PencilSketchStrokeRenderer.h"
#include "media/pencils/SketchValues.h"
#include "render/pipeline/SharedPipelineData.h"
#include "strokes/textures/BrushTextures.h"
#include "tests/support/MediumSetupSuite.h"

#include <QThreadPool>
#include <cmath>

namespace
{

using namespace ParamId;

// These traits tell the shared suite which medium to run and which brush file to work with. The 12
// files are four pencil styles of three textures each, as the test of the loaded styles below
// confirms; a new style has to change both places.
template <class T> struct SketchSetup
{
    using Medium = SketchMedium;
    using Sample = T;
    static constexpr int kId = ParamId::FiPS;
    static bool Register() { return RegisterAllMedia(); }
    static char const* BrushFile() { return "BrushTextures/PencilBrush3-01.png"; }
    static size_t BrushFileCount() { return 12; }
};
using SketchSetups = ::testing::Types<SketchSetup<unsigned char>, SketchSetup<unsigned short>>;
INSTANTIATE_TYPED_TEST_SUITE_P(PencilSketch, MediumSetupSuite, SketchSetups);

// The empty class gives the tests below a suite name of their own, while runner_ and
// PipelineData() come from the harness fixture.
template <class Traits> class PencilSketchSetupTest : public harness::MediumSetupFixture<Traits>
{
};
TYPED_TEST_SUITE(PencilSketchSetupTest, SketchSetups);

TYPED_TEST(PencilSketchSetupTest, StylesLoadIntoTheMediumsOwnListAndTheListsAreKept)
{
    auto& runner = *this->runner_;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    auto const data = this->PipelineData();
    ASSERT_TRUE(data->brushTextures);
    ASSERT_EQ(data->brushTextures->sets.size(), 4u);
    // Each style has two textures in its first group and one in its second, three in all. The
    // group count is asserted, as the lines after it index into the groups.
    for (auto const& set : data->brushTextures->sets)
    {
        ASSERT_EQ(set->groups.size(), 2u);
        EXPECT_EQ(set->groups[0].size(), 2u);
        EXPECT_EQ(set->groups[1].size(), 1u);
    }
    // The medium's data has a member of the same name as its base's, and that one hides the other.
    // Only a reference to the base type reaches the base's list.
    SharedPipelineData<typename TypeParam::Sample> const& base = *data;
    EXPECT_FALSE(base.brushTextures) << "the base's list stays empty";

    auto const renderer = data->strokeRenderer;
    ASSERT_TRUE(renderer);
    // The renderer must use the very list that was loaded, not an equal one.
    EXPECT_EQ(renderer->textures, data->brushTextures);
    EXPECT_FALSE(renderer->edgeStrokes.empty());
    EXPECT_FALSE(renderer->edgeToneStrokes.empty());
    EXPECT_FALSE(renderer->darkToneStrokes.empty());
    EXPECT_FALSE(renderer->hatchDabs.empty());
    EXPECT_GT(renderer->dabExtent, 0.0f);

    // The same map again keeps the renderer; another one rebuilds it.
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    // Identity is compared here, not content: an unchanged map must not cost a second placing of
    // the strokes. Changing one parameter, COwa, is then enough for a new renderer.
    EXPECT_EQ(this->PipelineData()->strokeRenderer, renderer);
    SetParameter(runner.parameters, COwa, 30);
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_NE(this->PipelineData()->strokeRenderer, renderer);
}

// The lists for the areas are indexed by layer number, as returned by AddLayer. Layer 0 overrides
// BEsi and gets strokes; layer 1 overrides nothing and still keeps an entry, an empty one, so that
// the numbers stay in step.
TYPED_TEST(PencilSketchSetupTest, AreasGetListsOfTheirOwn)
{
    auto& runner = *this->runner_;
    ParameterMap overrides;
    overrides.insert(BEsi, 80);
    MaskLayers areas;
    ASSERT_EQ(areas.AddLayer(overrides), 0);
    ASSERT_EQ(areas.AddLayer(ParameterMap()), 1);
    SetParameter(runner.parameters, PBco, areas.ToText());
    SetParameter(runner.parameters, PBm1, QStringLiteral("1 8 0 100 2 0.2 0.2 0.8 0.7"));
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    auto const renderer = this->PipelineData()->strokeRenderer;
    size_t const n = static_cast<size_t>(this->PipelineData()->maskLayers.Count());
    // The count is checked before entries 0 and 1 are read. It is compared with at least 2, so
    // further layers would not fail the test.
    ASSERT_GE(n, 2u);
    ASSERT_EQ(renderer->areaDabs.size(), n);
    ASSERT_EQ(renderer->areaToneStrokes.size(), n);
    EXPECT_FALSE(renderer->areaDabs[0].empty());
    EXPECT_TRUE(renderer->areaDabs[1].empty()) << "an area without strokes";
    EXPECT_TRUE(renderer->areaToneStrokes[1].empty());
}

/// Everything a list holds, sample for sample, so that two lists compare whole.
std::vector<double> Flattened(std::vector<StrokePath> const& strokes)
{
    std::vector<double> out;
    for (StrokePath const& s : strokes)
    {
        out.push_back(s.width);
        out.push_back(static_cast<double>(s.points.size()));
        for (auto const& p : s.points)
            out.insert(out.end(), {p.x, p.y});
        for (int k = 0; k < s.color.organization.totalChannels; ++k)
            out.push_back(s.color[k]);
    }
    return out;
}

// Position, size, reach and every colour channel go in, in list order, so a change of order counts
// as a difference too. Floats widen to double without loss, which makes the comparison exact.
std::vector<double> Flattened(std::vector<BrushDab> const& dabs)
{
    std::vector<double> out;
    for (BrushDab const& d : dabs)
    {
        out.insert(out.end(), {d.position.x, d.position.y, d.size, d.reach.x, d.reach.y});
        for (int k = 0; k < d.color.organization.totalChannels; ++k)
            out.push_back(d.color[k]);
    }
    return out;
}

TYPED_TEST(PencilSketchSetupTest, TheListsAreTheSameWhateverThePoolsSize)
{
    // The lists, an area's among them, are placed side by side on the pool: alone on one thread
    // they must come out the same, each from its own generator.
    QThreadPool& pool = *QThreadPool::globalInstance();
    // The global pool is shared by the whole process, so its size is kept here to be put back
    // after each run.
    int const threads = pool.maxThreadCount();
    std::vector<std::vector<double>> first;
    for (int n : {1, 6})
    {
        SCOPED_TRACE(n);
        pool.setMaxThreadCount(n);
        auto& runner = *this->runner_;
        // Without the reset the second pass would bring the same map, and the renderer of the
        // first pass would be kept and compared with itself.
        runner.Reset();
        runner.parameters = harness::DefaultParameters(FiPS);
        ParameterMap overrides;
        overrides.insert(BEsi, 80);
        MaskLayers areas;
        ASSERT_EQ(areas.AddLayer(overrides), 0);
        SetParameter(runner.parameters, PBco, areas.ToText());
        SetParameter(runner.parameters, PBm1, QStringLiteral("1 8 0 100 2 0.2 0.2 0.8 0.7"));
        JzResult const result = runner.Run();
        // The size is restored before the result is asserted, as a failed assertion returns at
        // once and would leave later tests on a pool of n threads.
        pool.setMaxThreadCount(threads);
        ASSERT_EQ(result, JzResult::kSuccess);
        auto const renderer = this->PipelineData()->strokeRenderer;
        ASSERT_TRUE(renderer);
        // Both lists must have an entry before front() is called on them, which is undefined for
        // an empty vector.
        ASSERT_FALSE(renderer->areaDabs.empty());
        ASSERT_FALSE(renderer->areaToneStrokes.empty());
        std::vector<std::vector<double>> const lists{
            Flattened(renderer->edgeStrokes),      Flattened(renderer->edgeToneStrokes),
            Flattened(renderer->darkToneStrokes),  Flattened(renderer->hatchDabs),
            Flattened(renderer->areaDabs.front()), Flattened(renderer->areaToneStrokes.front())};
        for (auto const& list : lists)
            EXPECT_FALSE(list.empty());
        // The pass with one thread fills the reference and the pass with six is compared against
        // it. Six lists are always stored, so it is empty only on the first pass; the loop above
        // makes sure that no empty lists are compared.
        if (first.empty())
            first = lists;
        else
            EXPECT_EQ(lists, first);
    }
}

// Only the ids given are set. The others stay absent from the map, so the functions under test
// have to supply their own values for them.
ParameterMap Map(std::initializer_list<std::pair<int, int>> values)
{
    ParameterMap map;
    for (auto const& v : values)
        SetParameter(map, v.first, v.second);
    return map;
}

TEST(SketchValuesTest, WholeImageValues)
{
    // Length runs from 0.4 to 2.0 as 2 * (0.8 * PTma / 100 + 0.2). The direction is 90 degrees
    // less PIsd, so 90 gives (1, 0), with d2 at a right angle to it.
    SketchSettings const soft = SketchSettingsFrom(Map({{PTsc, 0}, {PIsd, 90}, {PTma, 0}, {PTco, 40}}));
    EXPECT_FLOAT_EQ(soft.hysteresis, 0.95f);
    EXPECT_FLOAT_EQ(soft.shape, 0.0f);
    EXPECT_FLOAT_EQ(soft.length, 0.4f);
    EXPECT_FLOAT_EQ(soft.coverage, 0.4f);
    EXPECT_NEAR(soft.d1.x, 1.0, 1e-12);
    // The component near 0 needs the wider tolerance: an angle off by 1e-7 moves the sine by as
    // much, but the cosine by only about 5e-15.
    EXPECT_NEAR(soft.d1.y, 0.0, 1e-7);
    EXPECT_NEAR(soft.d2.x, 0.0, 1e-7);
    EXPECT_NEAR(soft.d2.y, 1.0, 1e-12);

    SketchSettings const sharp = SketchSettingsFrom(Map({{PTsc, 100}, {PIsd, 0}, {PTma, 100}}));
    EXPECT_FLOAT_EQ(sharp.hysteresis, 0.85f);
    EXPECT_FLOAT_EQ(sharp.shape, 1.0f);
    EXPECT_FLOAT_EQ(sharp.length, 2.0f);
    EXPECT_NEAR(sharp.d1.x, 0.0, 1e-7) << "90 degrees";
    EXPECT_NEAR(sharp.d1.y, 1.0, 1e-12);

    // The shape is the square of PTsc / 100, so 50 gives 0.25, not 0.5. Hysteresis falls with the
    // shape and not with the control itself: 0.95 - 0.1 * 0.25 = 0.925.
    SketchSettings const half = SketchSettingsFrom(Map({{PTsc, 50}}));
    EXPECT_FLOAT_EQ(half.shape, 0.25f);
    EXPECT_FLOAT_EQ(half.hysteresis, 0.95f - 0.1f * 0.25f);
}

TEST(SketchValuesTest, AreaValues)
{
    float const S = 5.0f;
    ParameterMap const map = Map({{PIsd, 45}, {PTma, 30}, {PTsc, 50}, {PTco, 40}});
    SketchSettings const whole = SketchSettingsFrom(map);
    struct Row
    {
        int size;
        float expected;
    };
    // An area's size runs from 1 at -100 to twice the scale at 100, and values beyond are held at
    // those ends. With a scale of 5, setting 0 gives the midpoint of 1 and 10, which is 5.5 and
    // not the scale itself.
    for (Row const& row :
         {Row{0, S + 0.5f}, Row{-100, 1.0f}, Row{-150, 1.0f}, Row{100, 2 * S}, Row{150, 2 * S}})
    {
        SketchAreaSettings const a = SketchAreaSettingsFrom(whole, map, Map({{BEsi, row.size}}), S);
        EXPECT_FLOAT_EQ(a.size, row.expected) << row.size;
    }

    // The image's PIsd of 45 and the area's BEsd of 30 add up, leaving 90 - 75 = 15 degrees. The
    // length comes from PTma 30 as 0.88; at this tolerance it must be carried in double, as a
    // float would miss by a few billionths.
    SketchAreaSettings const turned = SketchAreaSettingsFrom(whole, map, Map({{BEsd, 30}}), S);
    double const angle = 15.0 * M_PI / 180.0;
    EXPECT_NEAR(turned.direction.x, std::cos(angle), 1e-7);
    EXPECT_NEAR(turned.direction.y, std::sin(angle), 1e-7);
    EXPECT_NEAR(turned.length, 2.0 * (0.30 * 0.8 + 0.2), 1e-12) << "no length override";

    EXPECT_EQ(SketchAreaSettingsFrom(whole, map, Map({{BEbl, -150}}), S).length, 0.4) << "L below 0";
    // A positive BEbl covers that share of the way from PTma to 100: 50 takes 30 to 30 + 0.5 * 70
    // = 65, a length of 1.44. With 400 the sum is 310, held at 100.
    EXPECT_NEAR(SketchAreaSettingsFrom(whole, map, Map({{BEbl, 50}}), S).length, 2.0 * (0.65 * 0.8 + 0.2),
                1e-12);
    EXPECT_NEAR(SketchAreaSettingsFrom(whole, map, Map({{BEbl, 400}}), S).length, 2.0, 1e-12)
        << "capped at 100";

    // Positive overrides take a share of what is left up to 1, negative ones a share of the value
    // itself. Shape becomes 0.25 + 0.375 = 0.625 and coverage 0.4 - 0.2 = 0.2. A BEco of 300 would
    // give 0.4 + 3 * 0.6 = 2.2 and is held at 1.
    SketchAreaSettings const over = SketchAreaSettingsFrom(whole, map, Map({{BEcu, 50}, {BEco, -50}}), S);
    EXPECT_FLOAT_EQ(over.shape, 0.25f + 0.5f * 0.75f);
    EXPECT_FLOAT_EQ(over.coverage, 0.4f - 0.5f * 0.4f);
    EXPECT_FLOAT_EQ(SketchAreaSettingsFrom(whole, map, Map({{BEco, 300}}), S).coverage, 1.0f) << "clamped";
}

} // namespace
