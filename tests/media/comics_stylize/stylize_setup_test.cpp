// The stylize medium's stages and set-up through one block of the medium harness: the stroke
// margin, the set-up's edge fraction, spacing and pen style values, what a rebuild makes (pen
// lines, clusters only for the coloured illustration, area lines), what is kept (a changed preview
// scale, later blocks), the same lines at 8 and 16 bits, and the paper rules.

#include "media/MediaCatalog.h"
#include "media/comics_stylize/StylizeMedium.h"
#include "media/comics_stylize/StylizeStrokeRenderer.h"
#include "media/toolkit/finishing/PaperTexture.h"
#include "render/masks/MaskLayers.h"
#include "tests/support/AbortTesters.h"
#include "tests/support/FixtureTextures.h"
#include "tests/support/MediumHarness.h"
#include "tests/support/SyntheticPhotos.h"
#include "tests/support/TestApplication.h"

#include <gtest/gtest.h>

namespace
{

using namespace ParamId;

// The four rectangles coincide and the scale is 1, so one analysis pixel is one render pixel and
// sizes read off this request need no conversion. Cases that need a reduced preview change
// pixelScale on a copy.
template <class T> RenderParameters<T> LayerRequest(IntRect const& layer)
{
    RenderParameters<T> r;
    r.layerRect = r.selectionRect = r.imageRect = r.hostLayerRect = layer;
    r.pixelScale = 1.0;
    return r;
}

// Takes the map by value, so the caller's parameters stay as they were and one base map can serve
// a whole table of cases. The list of areas starts empty here, so whatever PBco held before is
// replaced, not extended, and the new area has index 0.
ParameterMap WithArea(ParameterMap map, ParameterMap const& overrides)
{
    MaskLayers areas;
    EXPECT_EQ(areas.AddLayer(overrides), 0);
    SetParameter(map, PBco, areas.ToText());
    return map;
}

/// Area 0 with the overrides: with painted strokes, or none (it then exists only through a host
/// selection).
void AddArea(ParameterMap& map, ParameterMap const& overrides, bool painted)
{
    // Writing PBm1 in both cases matters when a map is used twice: it overwrites the strokes an
    // earlier call left, just as WithArea drops that call's overrides.
    map = WithArea(map, overrides);
    SetParameter(map, PBm1, painted ? QStringLiteral("1 8 0 100 2 0.2 0.2 0.8 0.7") : QStringLiteral("0"));
}

TEST(StylizeStages, TheMarginIsOneBrushRaisedByTheAreasSizesAndTheFlatColoursReach)
{
    testapp::EnsureApplication();
    ParameterMap lineArt = harness::DefaultParameters(FiST);
    SetParameter(lineArt, STsm, STla);
    auto const request = LayerRequest<unsigned char>(IntRect(0, 0, 1000, 1000));
    BrushScaleContext const context = ComputeMediumScale(StylizeConstants(), lineArt, request, true);
    float const S = context.brushSize;
    // With a brush of two pixels or less, the reach of the line art's shading could set the
    // margin, and the comparisons with S below would no longer test the brush.
    ASSERT_GT(S, 2.0f);
    // Line art reads two pixels around its shading: the pen lines set the margin.
    EXPECT_EQ(StylizeStrokeMargin(lineArt, request, true), S);
    struct Case
    {
        int size;
        float margin;
    };
    // The margin follows S x (1 + size / 100) with the size held to 0..100: 50 gives 1.5 S, while
    // 250 gives the same 2 S as 100. Negative sizes leave S, because the picture outside the area
    // still draws with the full brush.
    for (Case const c : {Case{-100, S}, Case{-300, S}, Case{0, S}, Case{50, 1.5f * S}, Case{100, 2.0f * S},
                         Case{250, 2.0f * S}})
    {
        ParameterMap overrides;
        overrides.insert(BEsi, c.size);
        EXPECT_EQ(StylizeStrokeMargin(WithArea(lineArt, overrides), request, true), c.margin) << c.size;
    }
    // 16 bits: the same margin; a reduced preview: the brush in render pixels, not below 5.
    auto const wide = LayerRequest<unsigned short>(IntRect(0, 0, 1000, 1000));
    EXPECT_EQ(StylizeStrokeMargin(lineArt, wide, true), S);
    auto reduced = request;
    reduced.pixelScale = 4.0;
    // With the S of 15.9375 asserted further down, S / 4 is about 3.98, so here the floor of 5 is
    // what decides.
    EXPECT_EQ(StylizeStrokeMargin(lineArt, reduced, true), std::max(5.0f, S / 4.0f));

    // The coloured illustration's flat colours read farther than one brush of 15.94: their blur of
    // sigma 3.19, decimated by 2, reads 20 pixels around a pixel, the labelling 3 more. Only an
    // area's larger brush reaches past that.
    ParameterMap const colour = harness::DefaultParameters(FiST);
    ASSERT_EQ(GetIntParameter(colour, STsm), STcm);
    ASSERT_FLOAT_EQ(S, 15.9375f);
    EXPECT_EQ(StylizeStrokeMargin(colour, request, true), 23.0f);
    EXPECT_EQ(StylizeStrokeMargin(colour, wide, true), 23.0f);
    // Size 50 is the close case: 1.5 x 15.9375 = 23.91 just passes the 23 pixels of the flat
    // colours, so the brush takes over from there. Size 100 gives 31.875.
    for (Case const c : {Case{-100, 23.0f}, Case{0, 23.0f}, Case{50, 1.5f * S}, Case{100, 2.0f * S}})
    {
        ParameterMap overrides;
        overrides.insert(BEsi, c.size);
        EXPECT_EQ(StylizeStrokeMargin(WithArea(colour, overrides), request, true), c.margin) << c.size;
    }
    // The reduced preview's brush of 5 blurs at sigma 1, which reads 3 pixels: 6 in all.
    EXPECT_EQ(StylizeStrokeMargin(colour, reduced, true), 6.0f);
}

TEST(StylizeStages, SetupValues)
{
    EXPECT_NEAR(StylizeImageEdgeFraction(70), 0.762f, 1e-6);
    EXPECT_EQ(StylizeImageEdgeFraction(0), 1.0f);
    EXPECT_NEAR(StylizeImageEdgeFraction(100), 0.66f, 1e-6);
    // An area's 'BEco' +100 turns any amount into 1, -100 into 0.
    EXPECT_NEAR(StylizeEdgeFraction(ApplyAreaOverride(0.7f, 1.0f)), 0.66f, 1e-6);
    EXPECT_EQ(StylizeEdgeFraction(ApplyAreaOverride(0.7f, -1.0f)), 1.0f);
    // The same line would give 1 - 0.34 x 5 = -0.7 here; the result stops at 0.
    EXPECT_EQ(StylizeEdgeFraction(5.0f), 0.0f);

    // These values lie on 1.25 - v / 2, so a higher v packs more closely. An input below 0 counts
    // as 0: -2 gives 1.25, not 2.25.
    EXPECT_EQ(StylizeSpacingFactor(1.0f), 0.75f);
    EXPECT_EQ(StylizeSpacingFactor(0.5f), 1.0f);
    EXPECT_EQ(StylizeSpacingFactor(0.0f), 1.25f);
    EXPECT_EQ(StylizeSpacingFactor(-2.0f), 1.25f);

    // With the flag off the second argument has no effect and the result is the middle value 0.5.
    // With it on the scale is reversed, 1 - v, so 1 gives 0 and 0 gives 1.
    EXPECT_EQ(StylizePenStyleValue(false, 1.0f), 0.5);
    EXPECT_EQ(StylizePenStyleValue(false, 0.0f), 0.5);
    EXPECT_EQ(StylizePenStyleValue(true, 0.5f), 0.5);
    EXPECT_EQ(StylizePenStyleValue(true, 1.0f), 0.0);
    EXPECT_EQ(StylizePenStyleValue(true, 0.0f), 1.0);
}

/// One block of a 160 x 120 photograph, two tasks, the product's defaults.
template <class T> class StylizeSetupTest : public ::testing::Test
{
protected:
    static constexpr int kBytes = static_cast<int>(sizeof(T));

    void SetUp() override
    {
        testapp::ClearSettings();
        ASSERT_TRUE(RegisterAllMedia());
        // The photograph's bytes per sample must match T, since the runner reads the same buffer
        // as samples of that type.
        runner_ = std::make_unique<harness::BlockRunner<T>>(harness::MakePhoto(160, 120, kBytes),
                                                            harness::PhotoLayout().Organization());
        runner_->parameters = harness::DefaultParameters(FiST);
        runner_->taskCount = 2;
    }

    // Gives null when the runner holds no data or data of another medium or sample type, so a test
    // checks the pointer before its first use.
    std::shared_ptr<StylizePipelineData<T>> Data() const
    {
        return std::dynamic_pointer_cast<StylizePipelineData<T>>(runner_->Data());
    }

    // Members are destroyed in reverse order, so the textures and the host session outlive the
    // runner that works with them.
    harness::FixtureTextures textures_;
    harness::HostSession host_;
    std::unique_ptr<harness::BlockRunner<T>> runner_;
};

using Samples = ::testing::Types<unsigned char, unsigned short>;
TYPED_TEST_SUITE(StylizeSetupTest, Samples);

TYPED_TEST(StylizeSetupTest, ARebuildTracesLinesAndClustersOnlyTheColouredIllustration)
{
    auto& runner = *this->runner_;
    runner.stagesToRun = 1;
    // Five tasks are allowed, yet the set-up stage must still make a single one, which shows that
    // its task list does not follow the task count.
    runner.taskCount = 5;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_EQ(runner.tasks[0].size(), 1u);
    // One pointer serves the whole test: later runs update this same object, so comparing its
    // members before and after a run shows what was rebuilt.
    auto const data = this->Data();
    ASSERT_TRUE(data && data->strokeRenderer && data->segmenter && data->edgeMap &&
                data->blurredAnalysisImage);
    // This copy shares ownership and keeps the first renderer alive after a rebuild replaces it. A
    // new renderer therefore cannot reuse its address and look unchanged, and its lines can still
    // be counted at the end.
    auto const first = data->strokeRenderer;
    ASSERT_FALSE(first->penStrokes.empty());
    for (StrokePath const& line : first->penStrokes)
    {
        // Lines are chains of cubic pieces that share their end points, so n pieces have 3n + 1
        // points: 4, 7, 10 and so on. BuildPenOutline makes nothing from fewer than 4.
        EXPECT_GE(line.points.size(), 4u);
        EXPECT_EQ((line.points.size() - 1) % 3, 0u);
        EXPECT_GE(line.width, 3.0);
    }
    EXPECT_TRUE(first->dabs.empty());
    EXPECT_EQ(data->segmenter->ClusterCount(), 8);

    // A changed preview scale alone reuses the lines and the clusters.
    auto const clusters = data->segmenter;
    runner.scale = 0.5;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_EQ(data->strokeRenderer, first);
    EXPECT_EQ(data->segmenter, clusters);

    // Line art makes no new clusters; fewer lines ('STnl' 0: only full-strength edges) rebuild.
    SetParameter(runner.parameters, STsm, STla);
    SetParameter(runner.parameters, STnl, 0);
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_NE(data->strokeRenderer, first);
    EXPECT_EQ(data->segmenter, clusters);
    EXPECT_LT(data->strokeRenderer->penStrokes.size(), first->penStrokes.size());

    // 'STcl' below 3 clusters into 3.
    SetParameter(runner.parameters, STsm, STcm);
    SetParameter(runner.parameters, STcl, 1);
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_NE(data->segmenter, clusters);
    EXPECT_EQ(data->segmenter->ClusterCount(), 3);
}

TYPED_TEST(StylizeSetupTest, AreasGetLinesWhenPaintedOrSelected)
{
    auto& runner = *this->runner_;
    runner.stagesToRun = 1;
    ParameterMap overrides;
    overrides.insert(BEco, 100);
    AddArea(runner.parameters, overrides, false);
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    auto const data = this->Data();
    int const areas = data->maskLayers.Count();
    ASSERT_GE(areas, 1);
    // There is one list per area even when it has no lines, so the area's index can be used on
    // these vectors directly.
    ASSERT_EQ(data->strokeRenderer->areaPenStrokes.size(), static_cast<size_t>(areas));
    ASSERT_EQ(data->strokeRenderer->areaDabs.size(), static_cast<size_t>(areas));
    for (auto const& list : data->strokeRenderer->areaDabs)
        EXPECT_TRUE(list.empty());
    EXPECT_TRUE(data->strokeRenderer->areaPenStrokes[0].empty()) << "neither painted nor selected";

    // The selection is on for this one run and off again straight after, so the painted case below
    // cannot get its lines from it.
    this->host_.host.hasSelection = true;
    SetParameter(runner.parameters, COwa, 1); // another map: rebuilt
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    this->host_.host.hasSelection = false;
    // A reference into the current renderer, good until the next rebuild replaces that renderer;
    // hence the comparison comes before the next Run, and the painted lines are fetched anew.
    auto const& selected = data->strokeRenderer->areaPenStrokes[0];
    // More lines ('BEco' +100: edge fraction 0.66) than the whole image's 0.762.
    EXPECT_GT(selected.size(), data->strokeRenderer->penStrokes.size());

    // A painted area of another size: its lines are as wide as its size asks.
    ParameterMap bigger;
    bigger.insert(BEsi, 100);
    bigger.insert(BEbs, 1);
    bigger.insert(BEbt, 100);
    // This replaces the earlier area with its BEco, so the edge fraction is no longer raised for
    // it and the new sizes are what differ.
    AddArea(runner.parameters, bigger, true);
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    auto const& painted = data->strokeRenderer->areaPenStrokes.at(0);
    ASSERT_FALSE(painted.empty());
    // The two lists may differ in length and order, so their widest lines are compared, not lines
    // at the same index.
    double widest = 0.0;
    double widestWhole = 0.0;
    for (StrokePath const& l : painted)
        widest = std::max(widest, l.width);
    for (StrokePath const& l : data->strokeRenderer->penStrokes)
        widestWhole = std::max(widestWhole, l.width);
    EXPECT_GT(widest, widestWhole);
}

TYPED_TEST(StylizeSetupTest, LaterBlocksPrepareOnlyTheMasks)
{
    auto& runner = *this->runner_;
    SetParameter(runner.parameters, PBm1, QStringLiteral("1 8 0 100 2 0.2 0.2 0.8 0.7"));
    // Block 1 runs here without a block 0 before it, so whatever is found in the data afterwards
    // was made by the later block itself.
    runner.blockIndex = 1;
    runner.stagesToRun = 1;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    auto const data = this->Data();
    EXPECT_TRUE(data->GetMaskImage(0, runner.maskPass));
    EXPECT_FALSE(data->strokeRenderer);
    EXPECT_FALSE(data->segmenter);
    EXPECT_FALSE(data->scaledPaperTexture);
    EXPECT_TRUE(data->setupCache.IsEmpty());
    // The whole render then keeps the photograph in its tiles rather than failing.
    runner.stagesToRun = 3;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
}

TYPED_TEST(StylizeSetupTest, PaperThatCannotBeLoadedLeavesTheRenderWithoutPaper)
{
    auto& runner = *this->runner_;
    SetParameter(runner.parameters, CVpt, CVp0);
    runner.stagesToRun = 1;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_FALSE(this->Data()->scaledPaperTexture);
    EXPECT_EQ(this->Data()->paperTextureScale, 0.0);

    // A paper that loads comes between the two failures, so the last step starts with a texture in
    // place and shows that the old paper is dropped, not kept.
    SetParameter(runner.parameters, CVpt, CVp1);
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    ASSERT_TRUE(this->Data()->scaledPaperTexture);
    EXPECT_GT(this->Data()->paperTextureScale, 0.0);

    // Another paper whose file is broken: no paper at all, and the tiles render without it.
    QString const file = "PaperTextures/" + PaperTextureFileName(CVp3);
    ASSERT_TRUE(this->textures_.Corrupt(file));
    SetParameter(runner.parameters, CVpt, CVp3);
    runner.stagesToRun = 3;
    testing::internal::CaptureStderr();
    // EXPECT and not ASSERT: a fatal failure would leave the test before the capture is ended, and
    // stderr would stay redirected for the tests that follow.
    EXPECT_EQ(runner.Run(), JzResult::kSuccess);
    std::string const console = testing::internal::GetCapturedStderr();
    EXPECT_NE(console.find(PaperTextureFileName(CVp3).toStdString()), std::string::npos) << console;
    EXPECT_FALSE(this->Data()->scaledPaperTexture);
    EXPECT_FALSE(this->Data()->paperTexture);
    EXPECT_EQ(this->Data()->paperTextureScale, 0.0);
}

TYPED_TEST(StylizeSetupTest, AnAbortInTheRebuildLeavesTheCacheEmpty)
{
    auto& runner = *this->runner_;
    runner.stagesToRun = 1;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    // The first run filled the cache, so a changed parameter is needed to get a rebuild that can
    // be aborted at all.
    SetParameter(runner.parameters, STnl, 90);
    testabort::AbortAtCall abort(40);
    runner.abortTester = &abort;
    EXPECT_EQ(runner.Run(), JzResult::kAborted);
    EXPECT_TRUE(this->Data()->setupCache.IsEmpty());
    // The tester is a local object that the runner holds by pointer; it is taken out so that the
    // next run is not stopped. The parameters stay the same, so a cache that had kept the aborted
    // set-up could be taken for a valid one here.
    runner.abortTester = nullptr;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_FALSE(this->Data()->setupCache.IsEmpty());
}

TYPED_TEST(StylizeSetupTest, AGreyPhotographWithAlphaFirstRendersInBothModes)
{
    using T = TypeParam;
    harness::PhotoLayout layout;
    layout.grey = true;
    layout.alphaLast = false;
    auto const photo = harness::MakePhoto(96, 72, this->kBytes, layout);
    for (int mode : {STcm, STla})
    {
        SCOPED_TRACE(mode);
        // Each mode gets a runner of its own, because the fixture's runner holds a colour
        // photograph of another size and because data from the first mode must not serve the
        // second.
        harness::BlockRunner<T> runner(photo, layout.Organization());
        runner.parameters = harness::DefaultParameters(FiST);
        SetParameter(runner.parameters, STsm, mode);
        runner.taskCount = 3;
        ASSERT_EQ(runner.Run(), JzResult::kSuccess);
        auto const data = std::dynamic_pointer_cast<StylizePipelineData<T>>(runner.Data());
        ASSERT_TRUE(data && data->strokeRenderer);
        EXPECT_FALSE(data->strokeRenderer->penStrokes.empty());
        // Opaque everywhere ('CVpr' is off) and drawn: the grey differs from the photograph's.
        int const full = this->kBytes == 1 ? 255 : 32768;
        int changed = 0;
        for (int y = 0; y < 72; ++y)
            for (int x = 0; x < 96; ++x)
            {
                // Alpha comes first in this layout, so sample 0 is alpha and sample 1 the grey.
                // ASSERT stops at the first bad pixel instead of reporting up to 6912 of them.
                ASSERT_EQ(static_cast<int>(runner.output->PixelAddress(x, y)[0]), full);
                // The photograph is addressed in bytes while the output is addressed in samples,
                // so stepping over alpha takes kBytes on one side and index 1 on the other.
                changed += runner.output->PixelAddress(x, y)[1] !=
                           *reinterpret_cast<T const*>(photo->PixelAddress(x, y) + this->kBytes);
            }
        // A quarter of 96 x 72 is 1728 pixels; an output that merely copied the photograph would
        // count 0.
        EXPECT_GT(changed, 96 * 72 / 4);
    }
}

// Compares coordinates and widths exactly, with no tolerance. The sizes are asserted first because
// the loops index both lists by the length of a; a fatal failure leaves this helper but not the
// test that called it.
void ExpectSameLines(std::vector<StrokePath> const& a, std::vector<StrokePath> const& b)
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
    }
}

// The returned pointer shares ownership, so the lines outlive the local runner and its data.
// ASSERT needs a function returning void, so a failed run is reported with EXPECT and missing data
// comes back as null for the caller to check.
template <class T> std::shared_ptr<StylizeStrokeRenderer<T, unsigned char>> LinesAt()
{
    harness::BlockRunner<T> runner(harness::MakePhoto(160, 120, static_cast<int>(sizeof(T))),
                                   harness::PhotoLayout().Organization());
    runner.parameters = harness::DefaultParameters(FiST);
    ParameterMap overrides;
    overrides.insert(BEcu, -60);
    AddArea(runner.parameters, overrides, true);
    runner.stagesToRun = 1;
    EXPECT_EQ(runner.Run(), JzResult::kSuccess);
    auto const data = std::dynamic_pointer_cast<StylizePipelineData<T>>(runner.Data());
    return data ? data->strokeRenderer : nullptr;
}

TEST(StylizeSetupLines, EightAndSixteenBitSetupsTraceTheSameLines)
{
    testapp::ClearSettings();
    ASSERT_TRUE(RegisterAllMedia());
    // Declared before both set-ups, so the two depths run with the same textures in place.
    harness::FixtureTextures textures;
    auto const narrow = LinesAt<unsigned char>();
    auto const wide = LinesAt<unsigned short>();
    ASSERT_TRUE(narrow && wide);
    // Two empty lists would compare as equal, so there must be lines before the comparison means
    // anything; the same holds for area 0 below.
    ASSERT_FALSE(narrow->penStrokes.empty());
    ExpectSameLines(narrow->penStrokes, wide->penStrokes);
    ASSERT_GE(narrow->areaPenStrokes.size(), 1u);
    ASSERT_GE(wide->areaPenStrokes.size(), 1u);
    ASSERT_FALSE(narrow->areaPenStrokes[0].empty());
    ExpectSameLines(narrow->areaPenStrokes[0], wide->areaPenStrokes[0]);
}

} // namespace
