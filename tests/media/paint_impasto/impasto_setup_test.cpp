// The impasto medium's set-up task, run through one block of the medium harness over fixture
// textures: the shared set-up suite (tests/support/MediumSetupSuite.h), its brush styles in table
// order, what it keeps and rebuilds, its edge map and fields, its three layers, flow-stroke values
// and masked areas.

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/edges/EdgeMap.h"
#include "media/MediaCatalog.h"
#include "media/family/MediumStagesImpl.h"
#include "media/family/SetupSteps.h"
#include "media/paint_impasto/ImpastoFlowStrokes.h"
#include "media/paint_impasto/ImpastoMedium.h"
#include "media/paint_impasto/ImpastoSetupSizes.h"
#include "media/paint_impasto/ImpastoStrokeRenderer.h"
#include "media/paint_impasto/PaintMedium.h"
#include "media/paint_impasto/PaintSetupSizes.h"
#include "media/toolkit/analysis/EdgeFields.h"
#include "strokes/textures/BrushTextures.h"
#include "tests/support/MediumSetupSuite.h"
#include "tests/support/OperationImages.h"
#include "tests/support/ProgressSinks.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace
{

using namespace ParamId;

/// Whether the inner knots of a stroke lie on one line (its ends are pushed out and may be
/// clamped into the image).
bool Straight(StrokePath const& s)
{
    // Points run knot, two controls, knot, so knots sit at multiples of three. Starting at 3 and
    // stopping before the last knot drops both ends: 13 points hold five knots, and the loop keeps
    // those at 3, 6 and 9.
    std::vector<Vector2<double>> k;
    for (size_t i = 3; i + 3 < s.points.size(); i += 3)
        k.push_back(s.points[i]);
    // The first two inner knots set the line, so testing starts with the third. A stroke with
    // fewer than three inner knots counts as straight, which is why callers need strokes long
    // enough to have three.
    for (size_t i = 2; i < k.size(); ++i)
    {
        double const ux = k[i].x - k[0].x, uy = k[i].y - k[0].y;
        double const vx = k[1].x - k[0].x, vy = k[1].y - k[0].y;
        // The cross product is zero when the knot lies on the line through k[0] and k[1]. The
        // tolerance grows with the distance from k[0], so rounding on long strokes is not taken
        // for a bend: 100 pixels along one axis allow about 1e-4.
        if (std::abs(ux * vy - uy * vx) > 1e-6 * (1.0 + std::abs(ux) + std::abs(uy)))
            return false;
    }
    return true;
}

// Traits through which the shared suite and the fixture reach this medium, one instantiation per
// sample type.
template <class T> struct ImpastoSetup
{
    using Medium = ImpastoMedium;
    using Sample = T;
    static bool Register() { return RegisterAllMedia(); }
    static constexpr int kId = FiIM;
    static char const* BrushFile() { return "BrushTextures/ImpastoBrush4-20.png"; }
    // Must agree with the style table: 5 + 4 + 4 + 4 files, the same total that
    // TheTableFilesLoadIntoTheirStylesAndGroups adds up group by group.
    static size_t BrushFileCount() { return 17; }
};

using ImpastoSetups = ::testing::Types<ImpastoSetup<unsigned char>, ImpastoSetup<unsigned short>>;
// Runs the suite's tests from the shared header once for 8-bit and once for 16-bit samples; the
// tests below cover what is particular to impasto.
INSTANTIATE_TYPED_TEST_SUITE_P(Impasto, MediumSetupSuite, ImpastoSetups);

template <class T> class ImpastoSetupTest : public harness::MediumSetupFixture<ImpastoSetup<T>>
{
protected:
    // The base class depends on T, so the call needs this-> to be looked up when the template is
    // instantiated; the typed tests reach their members the same way.
    std::shared_ptr<ImpastoPipelineData<T>> Data() const { return this->PipelineData(); }
};

using SampleTypes = ::testing::Types<unsigned char, unsigned short>;
TYPED_TEST_SUITE(ImpastoSetupTest, SampleTypes);

TYPED_TEST(ImpastoSetupTest, BuildsThreeLayersKeepsThemAndRebuildsOnAnyChange)
{
    // Only the canvas colour changes at the end: the cache compares the whole map.
    typename TestFixture::RendererPointer first;
    // A fatal failure inside the helper only returns from the helper. This wrapper ends the test
    // as well, so that first is not dereferenced without having been filled.
    ASSERT_NO_FATAL_FAILURE(
        this->ExpectKeptForTheSameMapAndRebuiltOnAnyChange(QStringLiteral("#204060"), first));
    EXPECT_FALSE(first->backgroundDabs.empty());
    EXPECT_FALSE(first->flowStrokes.empty());
    EXPECT_FALSE(first->edgeStrokes.empty());
    auto const& rebuilt = this->Data()->strokeRenderer;
    // The canvas colour has no part in placing strokes, so the rebuilt renderer must hold the same
    // flow strokes point for point. This also shows that placement repeats exactly from one set-up
    // to the next.
    EXPECT_EQ(rebuilt->flowStrokes.size(), first->flowStrokes.size());
    for (size_t i = 0; i < first->flowStrokes.size(); ++i)
        ASSERT_EQ(rebuilt->flowStrokes[i].points, first->flowStrokes[i].points);
}

TYPED_TEST(ImpastoSetupTest, TheTableFilesLoadIntoTheirStylesAndGroups)
{
    auto& runner = *this->runner_;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    auto const& list = this->Data()->brushTextures;
    ASSERT_TRUE(list);
    ASSERT_EQ(list->sets.size(), 4u);
    // The table's 17 files, each in its style and group: 5 in the first style, 4 in the others.
    std::vector<size_t> const expected[] = {{1, 3, 1}, {1, 2, 1}, {1, 2, 1}, {1, 2, 1}};
    size_t loaded = 0;
    for (size_t s = 0; s < 4; ++s)
    {
        ASSERT_EQ(list->sets[s]->groups.size(), 3u);
        for (size_t g = 0; g < 3; ++g)
        {
            EXPECT_EQ(list->sets[s]->groups[g].size(), expected[s][g]) << "style " << s << " group " << g;
            loaded += list->sets[s]->groups[g].size();
        }
    }
    EXPECT_EQ(loaded, 17u);

    // In table order: each slot holds the picture of its file (the fixture draws every name
    // differently).
    char const* const table[4][3][3] = {
        {{"ImpastoBrush1-00.png"},
         {"ImpastoBrush1-10.png", "ImpastoBrush1-11.png", "ImpastoBrush1-12.png"},
         {"ImpastoBrush1-20.png"}},
        {{"ImpastoBrush2-00.png"},
         {"ImpastoBrush2-10.png", "ImpastoBrush2-11.png"},
         {"ImpastoBrush2-20.png"}},
        {{"ImpastoBrush3-00.png"},
         {"ImpastoBrush3-10.png", "ImpastoBrush3-11.png"},
         {"ImpastoBrush3-20.png"}},
        {{"ImpastoBrush4-00.png"},
         {"ImpastoBrush4-10.png", "ImpastoBrush4-11.png"},
         {"ImpastoBrush4-20.png"}},
    };
    // The innermost loop is bounded by expected, not by the table's third dimension: shorter rows
    // are padded with null pointers, which must not reach the trace or the loader.
    for (size_t s = 0; s < 4; ++s)
        for (size_t g = 0; g < 3; ++g)
            for (size_t i = 0; i < expected[s][g]; ++i)
            {
                SCOPED_TRACE(table[s][g][i]);
                // Each file is loaded again by itself into empty groups, so its picture is the
                // first entry of group g whatever its position in the real list. That gives a
                // reference which does not depend on the loading order under test.
                BrushTexture alone;
                alone.groups.resize(3);
                ASSERT_EQ(LoadBrushTexture(alone, QString::fromLatin1(table[s][g][i]), static_cast<int>(g)),
                          0);
                EXPECT_EQ(testimg::AllSamples(*list->sets[s]->groups[g][i]),
                          testimg::AllSamples(*alone.groups[g][0]));
                // Neighbours in a group must differ, otherwise the comparison above would also
                // pass with their files swapped. The first slot has no neighbour before it.
                if (i > 0)
                {
                    EXPECT_NE(testimg::AllSamples(*list->sets[s]->groups[g][i]),
                              testimg::AllSamples(*list->sets[s]->groups[g][i - 1]));
                }
            }
}

TYPED_TEST(ImpastoSetupTest, CurvatureZeroGivesStraightFlowStrokes)
{
    auto& runner = *this->runner_;
    // The longest strokes: five knots, three of them inside.
    SetParameter(runner.parameters, PTma, 100);
    // Sets the curvature, runs the set-up again and returns the share of straight flow strokes.
    // EXPECT is used inside because ASSERT returns without a value, which a lambda returning
    // double cannot do.
    auto straightShare = [&](int curvature)
    {
        SetParameter(runner.parameters, PTsc, curvature);
        EXPECT_EQ(runner.Run(), JzResult::kSuccess);
        auto const& strokes = this->Data()->strokeRenderer->flowStrokes;
        size_t straight = 0;
        for (StrokePath const& s : strokes)
            straight += Straight(s) ? 1 : 0;
        // An empty list gives 0 / 0, which is NaN and fails both comparisons below, so a set-up
        // without strokes cannot pass.
        return static_cast<double>(straight) / static_cast<double>(strokes.size());
    };
    EXPECT_EQ(straightShare(0), 1.0);
    EXPECT_LT(straightShare(100), 0.9);
}

TEST(ImpastoSetupSizes, AreaSizeAndLength)
{
    // With S = 5.5 the expected sizes lie on a line from 1 at -100 through 6 at 0 to 13.5 at 150,
    // which passes 2 S = 11 at 100. Continued to -400 the line would reach -14, hence the lower
    // limit of 1.
    float const S = 5.5f;
    EXPECT_FLOAT_EQ(PaintAreaBrushSize(S, 0.0f), S + 0.5f);
    EXPECT_FLOAT_EQ(PaintAreaBrushSize(S, -100.0f), 1.0f);
    EXPECT_FLOAT_EQ(PaintAreaBrushSize(S, 150.0f), 1.0f + 1.25f * (2.0f * S - 1.0f)) << "no clamp above";
    EXPECT_FLOAT_EQ(PaintAreaBrushSize(S, -400.0f), 1.0f) << "a negative size would place millions of dabs";

    EXPECT_FLOAT_EQ(ImpastoAreaLength(30, -100), 0.2f) << "L = 0";
    EXPECT_FLOAT_EQ(ImpastoAreaLength(30, -150), 0.2f) << "L < 0";
    // The length fraction is mapped onto 0.2 to 1: 75 % gives 0.8 here and 50 % gives 0.6 on the
    // next line.
    EXPECT_FLOAT_EQ(ImpastoAreaLength(50, 50), 0.75f * 0.8f + 0.2f);
    EXPECT_FLOAT_EQ(ImpastoAreaLength(50, 0), 0.5f * 0.8f + 0.2f);
    EXPECT_FLOAT_EQ(ImpastoAreaLength(50, 400), 1.0f) << "capped at 100 %";
}

// Fixes the sample type to 8 bits, so that plain TEST_F bodies can name runner_ and Data()
// directly.
class ImpastoSetupAreas : public ImpastoSetupTest<unsigned char>
{
};

TEST_F(ImpastoSetupAreas, TheHostIsAskedOnceAndOnlyAreasWithStrokesArePlaced)
{
    auto& runner = *runner_;
    harness::HostSession session(true);
    // Several tasks share the block, yet the host may be asked for its selection only once per
    // run.
    runner.taskCount = 4;
    // Three areas; only the second has strokes.
    SetParameter(runner.parameters, PBco, QStringLiteral("3 0 0 0"));
    SetParameter(runner.parameters, PBm2, QStringLiteral("1 8 0 100 2 0.2 0.2 0.8 0.7"));
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_EQ(session.host.selectionQueries.load(), 1);
    auto const data = Data();
    ASSERT_EQ(data->maskLayers.Count(), 3);
    // This reference belongs to the first run's renderer. The second run may replace that
    // renderer, so the checks after it go through data again.
    auto const& r = *data->strokeRenderer;
    ASSERT_EQ(r.areaFlowStrokes.size(), 3u);
    EXPECT_FALSE(r.areaFlowStrokes[0].empty()) << "area 0 stands for the host's selection";
    EXPECT_FALSE(r.areaDabs[1].empty());
    EXPECT_FALSE(r.areaEdgeStrokes[1].empty());
    EXPECT_TRUE(r.areaDabs[2].empty());
    EXPECT_TRUE(r.areaFlowStrokes[2].empty());

    session.host.hasSelection = false;
    // The host's selection is not part of the parameter map, so dropping it alone would leave the
    // kept set-up in use. Changing a parameter forces the rebuild that asks the host a second
    // time.
    SetParameter(runner.parameters, COwa, 1);
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_EQ(session.host.selectionQueries.load(), 2);
    EXPECT_TRUE(data->strokeRenderer->areaFlowStrokes[0].empty());
    EXPECT_FALSE(data->strokeRenderer->areaFlowStrokes[1].empty());
}

TEST_F(ImpastoSetupAreas, AnAreaCurvatureOverrideBendsItsStrokes)
{
    auto& runner = *runner_;
    SetParameter(runner.parameters, PTsc, 0);
    SetParameter(runner.parameters, PTma, 100);
    SetParameter(runner.parameters, PBm1, QStringLiteral("1 8 0 100 2 0.2 0.2 0.8 0.7"));
    SetParameter(runner.parameters, PBco, QStringLiteral("1 0 1 %1 1 100").arg(BEcu));
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    auto const& r = *Data()->strokeRenderer;
    // The whole-image strokes must stay straight at setting 0, so that a bend in the area's list
    // can only come from its override.
    for (StrokePath const& s : r.flowStrokes)
        ASSERT_TRUE(Straight(s));
    size_t bent = 0;
    for (StrokePath const& s : r.areaFlowStrokes.at(0))
        bent += Straight(s) ? 0 : 1;
    // The strict comparison also fails for an empty list, since 0 is not greater than 0.
    EXPECT_GT(bent, r.areaFlowStrokes.at(0).size() / 4);
}

TEST_F(ImpastoSetupAreas, EdgesAtItsThresholdAndTheFieldSmoothedFromTheBlurredColour)
{
    // The edge map is the one Canny draws at 0.95 from the blurred colour's edge field, and the
    // smoothed field (sigma twice the blur's) is computed from that blurred colour too, not from
    // the analysis source as oil paint does.
    auto& runner = *runner_;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    auto const data = Data();
    Image<unsigned char> const& color = *data->analysisColor;
    IntRect const r = color.bounds();
    AbortTester const& never = NeverAborted();
    testprogress::RecordingSink sink;
    SingleChannelImage<float> strength(r), dx(r), dy(r);
    ComputeEdgeField(color, strength, dx, dy, true, never, sink);
    auto canny = [&](float fraction)
    {
        SingleChannelImage<unsigned char> edges(r);
        EdgeTraceState<unsigned char> state;
        CannyEdgeMap(state, edges, strength, dx, dy, true, fraction, never, sink);
        return testimg::AllSamples<unsigned char>(edges);
    };
    std::vector<unsigned char> const edges = testimg::AllSamples<unsigned char>(*data->edgeMap);
    EXPECT_EQ(canny(0.95f), edges);
    // Shows that this picture is sensitive to the fraction; without it the match at 0.95 could
    // hold for other fractions too.
    EXPECT_NE(canny(0.9f), edges);

    BrushScaleContext const context =
        ComputeMediumScale(ImpastoMedium::Constants(), AcceptedParameters(runner.request), runner.request,
                           data->IsCanvasEnabled());
    // The product is formed in double and then narrowed, because the fields below are compared
    // exactly and a differently rounded sigma could change their samples.
    float const sigma =
        static_cast<float>(static_cast<double>(context.analysisBrushSize) * context.blurFactor);
    // The factor is the float 0.15 widened to double, which is not equal to the double literal
    // 0.15.
    EXPECT_EQ(context.blurFactor, static_cast<double>(0.15f));
    auto smoothed = [&](Image<unsigned char> const& from)
    {
        SingleChannelImage<float> s(r), u(r), v(r);
        ComputeSmoothedEdgeField(from, s, u, v, never, sink, 2.0f * sigma);
        return std::make_pair(testimg::AllSamples<float>(u), testimg::AllSamples<float>(v));
    };
    auto const field = std::make_pair(testimg::AllSamples<float>(*data->edgeDirectionX),
                                      testimg::AllSamples<float>(*data->edgeDirectionY));
    // Wrapped in EXPECT_TRUE so that a mismatch does not print whole float fields.
    EXPECT_TRUE(smoothed(color) == field);
    EXPECT_FALSE(smoothed(*data->analysisSource) == field);
}

TEST_F(ImpastoSetupAreas, FlowStrokesTakeTheCurvatureOfTheSettingAndTheArea)
{
    // The set-up's flow lists against lists placed by hand from the same analysis images with the
    // set-up's values (spacing S, coverage 'PTco', length 0.2 + 0.8 'PTma', variation
    // sqrt('COcv') / 2, the 6-pixel smallest brush at analysis scale) and the curvature the case
    // names: 0.8 x clamp('PTsc') for the whole image, moved by the area's 'BEcu' for area 0.
    auto& runner = *runner_;
    SetParameter(runner.parameters, PBm1, QStringLiteral("1 8 0 100 2 0.2 0.2 0.8 0.7"));
    struct Case
    {
        int setting, area;
        float whole, areaCurvature;
    };
    // The cases pin the clamp and the area's shift: setting 150 counts as 100 and gives 0.8, which
    // -50 halves to 0.4, while 100 leads to 1 from both 0 and 0.4.
    for (Case const c : {Case{0, 100, 0.0f, 1.0f}, Case{100, 0, 0.8f, 0.8f}, Case{150, -50, 0.8f, 0.4f},
                         Case{50, 100, 0.4f, 1.0f}})
    {
        SCOPED_TRACE(testing::Message() << "'PTsc' " << c.setting << ", 'BEcu' " << c.area);
        SetParameter(runner.parameters, PTsc, c.setting);
        SetParameter(runner.parameters, PBco, QStringLiteral("1 0 1 %1 1 %2").arg(BEcu).arg(c.area));
        ASSERT_EQ(runner.Run(), JzResult::kSuccess);
        auto const data = Data();
        ParameterMap const map = AcceptedParameters(runner.request);
        BrushScaleContext const context =
            ComputeMediumScale(ImpastoMedium::Constants(), map, runner.request, data->IsCanvasEnabled());
        float const S = context.analysisBrushSize;
        float const coverage = static_cast<float>(GetIntParameter(map, PTco)) / 100.0f;
        float const length = 0.2f + 0.8f * static_cast<float>(GetIntParameter(map, PTma)) / 100.0f;
        float const variation = std::sqrt(static_cast<float>(GetIntParameter(map, COcv)) / 100.0f) * 0.5f;
        // Dividing by the analysis-to-render ratio turns six render pixels into analysis pixels;
        // at a ratio of 2 the limit would be 3.
        float const smallest = 6.0f / AnalysisToRenderRatio(context, 1.0);
        AnalysisImages const images = AnalysisImagesOf(*data);
        auto place = [&](float size, float curvature)
        {
            std::vector<StrokePath> strokes;
            PlaceFlowStrokes(strokes, runner.request, images, context, NoProgress(), size, coverage,
                             curvature, smallest, length, variation);
            return strokes;
        };
        // Exact comparison of points and widths. Empty lists count as different, so that two
        // placements without strokes do not pass as a match.
        auto same = [](std::vector<StrokePath> const& a, std::vector<StrokePath> const& b)
        {
            if (a.size() != b.size() || a.empty())
                return false;
            for (size_t i = 0; i < a.size(); ++i)
                if (a[i].points != b[i].points || a[i].width != b[i].width)
                    return false;
            return true;
        };
        auto const& r = *data->strokeRenderer;
        EXPECT_TRUE(same(r.flowStrokes, place(S, c.whole)));
        ASSERT_GE(r.areaFlowStrokes.size(), 1u);
        // Without a size override the area's brush is S + 0.5, the value PaintAreaBrushSize gives
        // at 0. The reference is placed without any mask, so the match also shows that the set-up
        // does not trim the area's list to its mask.
        EXPECT_TRUE(same(r.areaFlowStrokes[0], place(S + 0.5f, c.areaCurvature)));
    }
}

} // namespace
