// The preview tile: geometry per zoom and pixel ratio, the mask rectangle, the staged run with its
// progress, errors, cancellation and region changes, over a fake 8-bit pipeline and one real
// medium.

#include "imaging/core/AbortTester.h"
#include "render/application/ApplicationServices.h"
#include "render/filter/GeneralFilter.h"
#include "render/final/FinalRenderer.h"
#include "render/parameters/ParameterIds.h"
#include "tests/support/MediaRegistration.h"
#include "tests/support/MediumHarness.h"
#include "tests/ui/preview/PreviewFakes.h"
#include "ui/preview/HostReadDepth.h"
#include "ui/preview/PreviewTile.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace previewtest;

namespace
{

using TileTest = TileFixture;

// One row of the geometry table. The three rectangles give left, top, right and bottom, and with a
// corner at the origin the last two numbers read as width and height.
struct GeometryCase
{
    char const* name;
    // Divisor of the tile's resolution: 1.0 is the full tile and 3.0 the low one, which renders
    // about a third of the full tile's width and height until the zoom is high enough for full
    // resolution.
    double factor;
    double zoom;
    float dpr;
    // Pixels the filter renders. This follows the factor, while the view rectangle below does not,
    // so the low tile's result has to be enlarged to fill the view.
    IntRect render;
    IntRect view;
    // Size at which the host image is read. It equals the render rectangle in all rows, so one
    // source pixel feeds one render pixel.
    IntRect source;
};

// The expected sizes come from scaling 1200 x 800 by the zoom, and by dpr while zoom times dpr is
// at most 1, then dividing by the factor and dropping the fraction. At zoom 0.25 and dpr 1 the
// view is 300 x 200 and the low tile 100 x 66, because 200 / 3 is 66.67. At zoom 0.75 and dpr 2
// the product is 1.5, so the view stays at 900 x 600 and the low tile is a third of that, 300 x
// 200.
TEST_F(TileTest, RenderViewAndSourceRectanglesFollowZoomAndPixelRatio)
{
    // A 1200 x 800 image.
    GeometryCase const cases[] = {
        // Zoom 1/dpr or less: device pixels, so the size doubles at dpr 2.
        {"full tile, zoom 0.5 at dpr 2",
         1.0,
         0.5,
         2.0f,
         {0, 0, 1200, 800},
         {0, 0, 1200, 800},
         {0, 0, 1200, 800}},
        {"low tile, zoom 0.5 at dpr 2",
         3.0,
         0.5,
         2.0f,
         {0, 0, 400, 266},
         {0, 0, 1200, 800},
         {0, 0, 400, 266}},
        // Above 1/dpr the full tile renders the whole image at its own size.
        {"full tile, zoom 0.75 at dpr 2",
         1.0,
         0.75,
         2.0f,
         {0, 0, 1200, 800},
         {0, 0, 900, 600},
         {0, 0, 1200, 800}},
        {"low tile, zoom 0.75 at dpr 2",
         3.0,
         0.75,
         2.0f,
         {0, 0, 300, 200},
         {0, 0, 900, 600},
         {0, 0, 300, 200}},
        // From 2/dpr on even the low tile renders at full resolution.
        {"full tile, zoom 1 at dpr 2",
         1.0,
         1.0,
         2.0f,
         {0, 0, 1200, 800},
         {0, 0, 1200, 800},
         {0, 0, 1200, 800}},
        {"low tile, zoom 1 at dpr 2",
         3.0,
         1.0,
         2.0f,
         {0, 0, 1200, 800},
         {0, 0, 1200, 800},
         {0, 0, 1200, 800}},
        {"low tile, zoom 0.25 at dpr 1", 3.0, 0.25, 1.0f, {0, 0, 100, 66}, {0, 0, 300, 200}, {0, 0, 100, 66}},
        {"low tile, zoom 2 at dpr 1",
         3.0,
         2.0,
         1.0f,
         {0, 0, 1200, 800},
         {0, 0, 2400, 1600},
         {0, 0, 1200, 800}},
        // Sides never fall below one pixel.
        {"low tile, tiny zoom", 3.0, 0.001, 1.0f, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}},
    };
    for (GeometryCase const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The services are shared by all rows, so the ratio is set before the tile is built and
        // given its region; otherwise a row would be measured with the ratio of the row before.
        services.dpr = c.dpr;
        PreviewTile tile(c.factor, 1, services);
        ShowWhole(tile, c.zoom);
        EXPECT_EQ(tile.RenderRect(), c.render);
        EXPECT_EQ(tile.ViewRect(), c.view);
        EXPECT_EQ(tile.SourceRect(), c.source);
        // Setting a region settles the geometry but reads no pixels, so the source is still to be
        // fetched and there is no valid result for it.
        EXPECT_TRUE(tile.IsSourceDirty());
        EXPECT_TRUE(tile.IsResultStale());
    }
}

// The expected rectangle is the visible region in render pixels, rounded to nearest and widened by
// one pixel on each side. For the low tile the view region spans 10 to 110 and 20 to 70; divided
// by 3 that is 3.33, 6.67, 36.67 and 23.33, rounded 3, 7, 37 and 23, and with the margin 2, 6, 38
// and 24.
TEST_F(TileTest, VisibleRenderRectangleCoversTheRegionWithDprOnTheFarEdges)
{
    struct Case
    {
        char const* name;
        double factor;
        double zoom;
        float dpr;
        // The visible part in image pixels, given as x, y, width and height, unlike the expected
        // rectangle with its far edges. At zoom 0.25 the scene region 40, 80, 400, 200 is the view
        // region 10, 20, 100, 50.
        QRectF scene;
        QRectF view;
        IntRect expected;
    };
    // In the device pixel row the near edges are 10 * 2 = 20 and 20 * 2 = 40, while the far edges
    // are 110 * 2 * 2 = 440 and 70 * 2 * 2 = 280. The one pixel margin then gives 19, 39, 441 and
    // 281.
    Case const cases[] = {
        {"full tile in view pixels",
         1.0,
         0.25,
         1.0f,
         {40, 80, 400, 200},
         {10, 20, 100, 50},
         {9, 19, 111, 71}},
        {"low tile in view pixels", 3.0, 0.25, 1.0f, {40, 80, 400, 200}, {10, 20, 100, 50}, {2, 6, 38, 24}},
        // Device pixels: the region doubles, and the far edges are scaled by dpr once more.
        {"full tile in device pixels",
         1.0,
         0.25,
         2.0f,
         {40, 80, 400, 200},
         {10, 20, 100, 50},
         {19, 39, 441, 281}},
        // Above full size the region is taken in image pixels from the scene.
        {"full tile above full size",
         1.0,
         2.0,
         1.0f,
         {100, 50, 200, 100},
         {200, 100, 400, 200},
         {99, 49, 301, 151}},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        services.dpr = c.dpr;
        PreviewTile tile(c.factor, 1, services);
        // The size of the whole image at this zoom, rounded to nearest, not the size of the
        // visible part: 300 x 200 at zoom 0.25. The tile needs both, the whole for its scale and
        // the part for the visible rectangle.
        int const w = static_cast<int>(std::floor(1200 * c.zoom + 0.5));
        int const h = static_cast<int>(std::floor(800 * c.zoom + 0.5));
        tile.SetRegion(c.zoom, Vector2<int>(w, h), c.scene, c.view);
        tile.UpdateSourcePixmap();
        EXPECT_EQ(tile.VisibleRenderRect(), c.expected);
        EXPECT_FALSE(tile.IsSourceDirty());
        ASSERT_TRUE(tile.SourceImage());
        EXPECT_EQ(tile.SourceImage()->bounds(), tile.SourceRect());
        // One sample away from the origin and in the second channel shows that the pixels really
        // came from the host and that rows, columns and channels were not mixed up.
        EXPECT_EQ(tile.SourceImage()->PixelAddress(3, 2)[1], PatternSample(3, 2, 1));
    }
}

// A host read must not start inside another one. The tile skips the read while the depth is raised
// and stays dirty, so a later call can make up for it.
TEST_F(TileTest, SourceReadWaitsForOtherHostReadsAndRestoresTheDepthOnFailure)
{
    PreviewTile tile(1.0, 5, services);
    ShowWhole(tile, 0.25);
    {
        // The guard raises the read depth until the end of this block, which stands for a read
        // that is already under way elsewhere.
        HostReadGuard other;
        tile.UpdateSourcePixmap();
        EXPECT_TRUE(tile.IsSourceDirty());
        EXPECT_EQ(host.reads, 0);
    }
    // The first host read now throws. The exception reaches the caller, but the depth must be back
    // at 0, or later updates would take the failed read for one still running and skip theirs.
    host.failFromRead = 1;
    EXPECT_THROW(tile.UpdateSourcePixmap(), std::bad_alloc);
    EXPECT_EQ(HostReadDepth(), 0);
    EXPECT_TRUE(tile.IsSourceDirty());
    // Zero turns the failure off again. The same tile then reads its source, so a failed attempt
    // leaves nothing behind that blocks a retry.
    host.failFromRead = 0;
    tile.UpdateSourcePixmap();
    EXPECT_FALSE(tile.IsSourceDirty());
}

// The selection is divided by the ratio of image to source size and rounded to nearest. At zoom
// 0.5 the full tile has a ratio of 2, so the right edge 331 becomes 165.5 and then 166. The low
// tile's source is 200 pixels wide, a ratio of 6, and 331 / 6 = 55.17 becomes 55.
TEST_F(TileTest, MaskRectangleMapsTheSelectionToTileScale)
{
    struct Case
    {
        char const* name;
        double factor;
        double zoom;
        IntRect selection;
        IntRect expected;
    };
    // In the clipped row 1400 / 2 = 700 and 900 / 2 = 450 lie beyond the 600 x 400 source, so the
    // far edges stop at 600 and 400.
    Case const cases[] = {
        {"full tile at half size", 1.0, 0.5, {30, 60, 331, 360}, {15, 30, 166, 180}},
        {"low tile at half size", 3.0, 0.5, {30, 60, 331, 360}, {5, 10, 55, 60}},
        {"full tile above full size keeps the selection", 1.0, 2.0, {30, 60, 331, 360}, {30, 60, 331, 360}},
        {"selection beyond the source is clipped", 1.0, 0.5, {1000, 700, 1400, 900}, {500, 350, 600, 400}},
    };
    PlanFilter& f = filter;
    StagePlan add;
    // The pipeline works with the plan itself, not a copy, as the call counters read in other
    // tests show. The plan therefore has to outlive the passes, which is why it is declared ahead
    // of the tiles.
    f.pipeline.SetPlans({&add});
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        host.SetSelection(c.selection);
        PreviewTile tile(c.factor, 1, services);
        ShowWhole(tile, c.zoom);
        tile.UpdateSourcePixmap();
        ASSERT_TRUE(tile.Start());
        EXPECT_EQ(tile.Request().scaledSelectionRect, c.expected);
        // Without a host mask the tasks get no mask images.
        EXPECT_EQ(tile.Request().scaledMask, nullptr);
        EXPECT_EQ(tile.Request().fullMask, nullptr);
        // The pass must be over before the tile and the plan go out of scope and the next row
        // changes the host's selection.
        Settle(tile);
    }
}

// An empty selection scales to an empty rectangle, but the mask image made for it still has one
// pixel, so the tasks get a mask image they can address instead of none.
TEST_F(TileTest, EmptySelectionStillGetsAOnePixelMask)
{
    host.hostMask = true;
    // Two bytes per sample and one sample per pixel. The loop below fills it with 32768, which is
    // the full value of this 16-bit format and must arrive as 255.
    host.maskBuffer = std::make_shared<JzImageBuffer>(host.layerRect, 2, 1);
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 1200; ++x)
            reinterpret_cast<unsigned short*>(host.maskBuffer->PixelAddress(x, y))[0] = 32768;
    // Left equals right and top equals bottom, so the rectangle is empty but still has a position.
    // Halved at zoom 0.5, that position is where the single mask pixel must lie.
    host.SetSelection(IntRect(100, 100, 100, 100));
    StagePlan add;
    filter.pipeline.SetPlans({&add});
    PreviewTile tile(1.0, 5, services);
    ShowWhole(tile, 0.5);
    tile.UpdateSourcePixmap();
    ASSERT_TRUE(tile.Start());
    Settle(tile);
    // 1200 / 600 source pixels per render pixel: the selection's corner at (50, 50).
    EXPECT_TRUE(tile.Request().scaledSelectionRect.IsEmpty());
    ASSERT_NE(tile.Request().scaledMask, nullptr);
    EXPECT_EQ(tile.Request().scaledMask->bounds(), IntRect(50, 50, 51, 51));
    // The scaled mask is fetched from the host with a single read, even though the selection
    // covers no pixel.
    ASSERT_EQ(host.scaledMaskReads.size(), 1u);
    // The 16-bit host mask reaches the tasks as 8 bits over the whole image.
    ASSERT_NE(tile.Request().fullMask, nullptr);
    EXPECT_EQ(tile.Request().fullMask->bounds(), host.layerRect);
    EXPECT_EQ(*tile.Request().fullMask->PixelAddress(600, 400), 255);
}

// Both tiles show the same region, so the values that differ come from the factor: the mask pass
// is 2 for the full tile and 1 for the low one.
TEST_F(TileTest, RequestCarriesTheHostAndPassValues)
{
    StagePlan add;
    filter.pipeline.SetPlans({&add});
    SetParameter(services.parameters, 1234, 5);
    // With 1200 x 900 the low tile's ratio is 6 on both axes, 1200 / 200 and 900 / 150. A height
    // of 800 would leave 133 rows and a slightly different vertical ratio.
    host.layerRect = IntRect(0, 0, 1200, 900);
    struct Case
    {
        double factor;
        int maskPass;
        // Image pixels per render pixel. At zoom 0.5 the full tile has 1200 / 600 = 2, and the low
        // tile three times that.
        double scale;
    };
    for (Case const c : {Case{1.0, 2, 2.0}, Case{3.0, 1, 6.0}})
    {
        SCOPED_TRACE(c.factor);
        PreviewTile tile(c.factor, 1, services);
        ShowWhole(tile, 0.5);
        tile.UpdateSourcePixmap();
        ASSERT_TRUE(tile.Start());
        RenderParameters<unsigned char> const& r = tile.Request();
        EXPECT_TRUE(r.isPreview);
        EXPECT_EQ(r.maskPass, c.maskPass);
        EXPECT_DOUBLE_EQ(r.pixelScale, c.scale);
        EXPECT_EQ(r.randomSeed, 4242);
        EXPECT_EQ(r.layerRect, host.layerRect);
        EXPECT_EQ(r.outputRect, tile.RenderRect());
        EXPECT_EQ(r.scaledLayerRect, tile.SourceRect());
        ASSERT_NE(r.parameters, nullptr);
        // The parameter was set on the services before the pass, so finding it here shows that the
        // request carries the current parameters and not defaults.
        EXPECT_EQ(r.parameters->value(1234).toInt(), 5);
        Settle(tile);
    }
}

// Exceptions must not leave a task, since it runs on a worker thread; they become codes. Here 1
// stands for an abort, -108 for lack of memory and -1 for other failures. The reduction then picks
// one code for the whole stage, whatever order the tasks end in.
TEST(PreviewProcessTask, TurnsWhatTasksThrowIntoCodesAndReducesToTheWorst)
{
    StagePlan plan;
    plan.kind = StagePlan::Throw;
    // One entry per task: 0 does not throw, 1 aborts, 2 runs out of memory and 3 fails in another
    // way.
    plan.failures = {0, 1, 2, 3};
    PlanPipeline pipeline;
    pipeline.SetPlans({&plan});
    Image<unsigned char> out(PixelOrganization(ColorSpace::RGB, 3, false), IntRect(0, 0, 4, 4));
    RenderParameters<unsigned char> request;
    AbortTester const& never = NeverAborted();
    request.abortTester = &never;
    // The image lives on the stack, so the shared pointer gets a deleter that does nothing. With
    // the default one the last owner would try to free a local variable.
    request.outputImage = std::shared_ptr<Image<unsigned char>>(&out, [](Image<unsigned char>*) {});
    auto const tasks = pipeline.stages[0]->CreateTasks(4, request);
    ProcessTask<unsigned char> run;
    EXPECT_EQ(run(tasks[0]).code, 0);
    EXPECT_EQ(run(tasks[1]).code, 1);
    EXPECT_EQ(run(tasks[2]).code, -108);
    EXPECT_EQ(run(tasks[3]).code, -1);

    // Every order of the four codes reduces to -108; without it -1 wins over 1 over 0.
    struct Case
    {
        std::vector<int> codes;
        int reduced;
    };
    Case const cases[] = {{{0, 1, -1, -108}, -108},
                          {{-108, -1, 1, 0}, -108},
                          {{1, -108, 0}, -108},
                          {{1, -1, 0}, -1},
                          {{-1, 1}, -1},
                          {{0, 1, 0}, 1},
                          {{0, 0}, 0},
                          {{}, 0}};
    for (Case const& c : cases)
    {
        // A fresh result has code 0, which is why a stage with no tasks at all counts as a
        // success.
        JzResult total;
        for (int code : c.codes)
            ReduceRenderResult(total, JzResult(code));
        EXPECT_EQ(total.code, c.reduced);
    }
}

// Lack of memory and general failure have a text for the user. An abort, code 1, has none, because
// a cancelled pass is not something to report.
TEST(PreviewErrorTexts, AreTheTwoUserTexts)
{
    EXPECT_EQ(PreviewErrorException(-108).Message(),
              QStringLiteral("The filter ran out of available memory while rendering the preview image."));
    EXPECT_EQ(
        PreviewErrorException(-1).Message(),
        QStringLiteral("A general error occurred during previewing.  Restarting the application may fix "
                       "the problem."));
    EXPECT_TRUE(PreviewErrorException(1).Message().isEmpty());
    EXPECT_STREQ(PreviewErrorException(-108).what(),
                 "The filter ran out of available memory while rendering the preview image.");
}

// The first stage writes the source plus 10 and the second adds 5 to that output, so each checked
// sample must be the pattern plus 15. A skipped stage, or one that did not see its predecessor's
// output, would give another sum.
TEST_F(TileTest, PassRunsTheStagesInOrderAndComposesTheResult)
{
    StagePlan copy;
    copy.kind = StagePlan::CopySource;
    copy.amount = 10;
    StagePlan add;
    add.amount = 5;
    filter.pipeline.SetPlans({&copy, &add});
    host.layerRect = IntRect(0, 0, 120, 80);
    PreviewTile tile(1.0, 5, services);
    tile.SetTaskCount(3);
    // The spies are attached before Start, as a signal sent earlier than that would not be
    // counted.
    QSignalSpy done(&tile, &PreviewTile::processDone);
    QSignalSpy errors(&tile, &PreviewTile::renderingError);
    ShowWhole(tile, 1.0);
    tile.UpdateSourcePixmap();
    ASSERT_TRUE(tile.Start());
    Settle(tile);
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(errors.count(), 0);
    // The pipeline is configured once for the pass, not once for each of its two stages.
    EXPECT_EQ(filter.pipeline.configureCalls, 1);
    EXPECT_FALSE(tile.IsResultStale());
    auto const result = tile.ResultImage();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->bounds(), IntRect(0, 0, 120, 80));
    // The first pixel, the last one and one in between, so that several of the three tasks' shares
    // are likely to be touched. The expected sum is cut to 8 bits and wraps: a pattern value of
    // 250 would give 265 - 256 = 9.
    for (auto const& p : {Vector2<int>(0, 0), Vector2<int>(119, 79), Vector2<int>(57, 33)})
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(result->PixelAddress(p)[c],
                      static_cast<unsigned char>(PatternSample(p.x, p.y, c) + 15));
}

// Whichever tasks fail, the caller sees exactly one error signal with the text of the worst code,
// no processDone and no result image. In the first row the codes are -108, 0 and 1, which reduce
// to -108, so the abort does not hide the lack of memory.
TEST_F(TileTest, FailuresEndThePassWithOneReport)
{
    struct Case
    {
        char const* name;
        /// Failures of the throwing stage's tasks.
        std::vector<int> failures;
        /// The throwing stage comes before the add stage.
        bool throwFirst;
        QString text;
    };
    QString const memory = PreviewErrorException(-108).Message();
    QString const general = PreviewErrorException(-1).Message();
    Case const cases[] = {
        {"out of memory and an abort in the last stage", {2, 0, 1}, false, memory},
        {"a general failure in the last stage", {0, 3}, false, general},
        {"out of memory in an earlier stage", {0, 2}, true, memory},
        {"a general failure in an earlier stage", {3, 1, 3}, true, general},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        StagePlan thrower;
        thrower.kind = StagePlan::Throw;
        thrower.failures = c.failures;
        StagePlan add;
        add.amount = 1;
        // The order decides which path is tested: a thrower in front must keep the add stage from
        // creating tasks, while a thrower at the end fails after the add stage has done its work.
        if (c.throwFirst)
            filter.pipeline.SetPlans({&thrower, &add});
        else
            filter.pipeline.SetPlans({&add, &thrower});
        // Each row gets a new tile, so the missing result at the end belongs to this failure and
        // not to an earlier pass.
        PreviewTile tile(1.0, 5, services);
        QSignalSpy done(&tile, &PreviewTile::processDone);
        QSignalSpy errors(&tile, &PreviewTile::renderingError);
        ShowWhole(tile, 0.25);
        tile.UpdateSourcePixmap();
        ASSERT_TRUE(tile.Start());
        Settle(tile);
        EXPECT_EQ(done.count(), 0);
        ASSERT_EQ(errors.count(), 1);
        EXPECT_EQ(errors.at(0).at(0).value<PreviewErrorException>().Message(), c.text);
        // After a failed stage no later stage runs on its incomplete output.
        EXPECT_EQ(add.createCalls.load(), c.throwFirst ? 0 : 1);
        EXPECT_FALSE(tile.ResultImage());
    }
}

TEST_F(TileTest, PreparationFailuresAreReported)
{
    StagePlan copy;
    copy.kind = StagePlan::CopySource;
    filter.pipeline.SetPlans({&copy});
    PreviewTile tile(1.0, 5, services);
    QSignalSpy errors(&tile, &PreviewTile::renderingError);
    ShowWhole(tile, 0.25);
    tile.UpdateSourcePixmap();
    // The pipeline refuses the parameters: no stage runs and Start throws to its caller.
    filter.pipeline.configureResult = -1;
    // Start has not launched anything yet when the pipeline refuses, so the failure comes back as
    // an exception on the calling thread. The tile must not count as running afterwards.
    EXPECT_THROW(tile.Start(), RenderException);
    EXPECT_EQ(copy.createCalls.load(), 0);
    EXPECT_FALSE(tile.IsRunning());
}

// Start on a busy tile acts as a cancel request: it returns false, begins nothing, and leaves it
// to the caller to call again once the running pass has ended.
TEST_F(TileTest, SecondStartCancelsTheRunningPassAndReturnsFalse)
{
    StagePlan wait;
    wait.kind = StagePlan::Wait;
    // One waiting task for each entry, hence the wait for a count of 2 below. Both tasks are then
    // inside the stage when the second Start comes.
    wait.progress = {0.0, 0.0};
    filter.pipeline.SetPlans({&wait});
    PreviewTile tile(1.0, 5, services);
    QSignalSpy done(&tile, &PreviewTile::processDone);
    QSignalSpy errors(&tile, &PreviewTile::renderingError);
    QSignalSpy rerun(&tile, &PreviewTile::forcePipelineRerun);
    ShowWhole(tile, 0.25);
    tile.UpdateSourcePixmap();
    ASSERT_TRUE(tile.Start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return wait.waiting.load() == 2; }, 10000));
    EXPECT_FALSE(tile.Start());
    Settle(tile);
    // Cancelled in its last stage: neither a result nor an error.
    EXPECT_EQ(done.count(), 0);
    EXPECT_EQ(errors.count(), 0);
    EXPECT_EQ(rerun.count(), 0);
    // Still one call: the refused Start did not get as far as configuring the pipeline.
    EXPECT_EQ(filter.pipeline.configureCalls, 1);
    // The next Start goes through again.
    wait.released = true;
    ASSERT_TRUE(tile.Start());
    Settle(tile);
    EXPECT_EQ(done.count(), 1);
}

TEST_F(TileTest, CancelDuringTheLastStageGivesNoSignal)
{
    StagePlan add;
    StagePlan wait;
    wait.kind = StagePlan::Wait;
    wait.progress = {0.0};
    filter.pipeline.SetPlans({&add, &wait});
    PreviewTile tile(1.0, 5, services);
    QSignalSpy done(&tile, &PreviewTile::processDone);
    QSignalSpy errors(&tile, &PreviewTile::renderingError);
    QSignalSpy rerun(&tile, &PreviewTile::forcePipelineRerun);
    ShowWhole(tile, 0.25);
    tile.UpdateSourcePixmap();
    ASSERT_TRUE(tile.Start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return wait.waiting.load() == 1; }, 10000));
    // Cancel returns false while tasks are still running, as it only asks them to stop. After the
    // pass has settled the same call returns true, since nothing is left to wait for.
    EXPECT_FALSE(tile.Cancel());
    Settle(tile);
    // Counts cannot be negative, so a sum of 0 means that none of the three signals was sent.
    EXPECT_EQ(done.count() + errors.count() + rerun.count(), 0);
    EXPECT_TRUE(tile.Cancel());
}

// The waiting task is never released here. It ends because the new region aborts it, and the pass
// stops there without starting the add stage.
TEST_F(TileTest, RegionChangeWhileAStageRunsEndsThePassSilently)
{
    StagePlan wait;
    wait.kind = StagePlan::Wait;
    wait.progress = {0.0};
    StagePlan add;
    filter.pipeline.SetPlans({&wait, &add});
    PreviewTile tile(1.0, 5, services);
    QSignalSpy done(&tile, &PreviewTile::processDone);
    QSignalSpy errors(&tile, &PreviewTile::renderingError);
    QSignalSpy rerun(&tile, &PreviewTile::forcePipelineRerun);
    ShowWhole(tile, 0.25);
    tile.UpdateSourcePixmap();
    ASSERT_TRUE(tile.Start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return wait.waiting.load() == 1; }, 10000));
    ShowWhole(tile, 0.5);
    Settle(tile);
    EXPECT_EQ(done.count() + errors.count() + rerun.count(), 0);
    EXPECT_EQ(add.createCalls.load(), 0);
}

// Here the tasks have already finished normally, so there is no abort code to tell that the result
// is outdated. The tile has to notice the region change itself when the queued notice of the
// stage's end is handled.
TEST_F(TileTest, RegionChangeBetweenTheTasksEndAndTheWatcherAsksForARerun)
{
    for (bool lastStage : {false, true})
    {
        SCOPED_TRACE(lastStage ? "in the last stage" : "before another stage");
        StagePlan first;
        StagePlan second;
        if (lastStage)
            filter.pipeline.SetPlans({&first});
        else
            filter.pipeline.SetPlans({&first, &second});
        PreviewTile tile(1.0, 5, services);
        QSignalSpy done(&tile, &PreviewTile::processDone);
        QSignalSpy rerun(&tile, &PreviewTile::forcePipelineRerun);
        ShowWhole(tile, 0.25);
        tile.UpdateSourcePixmap();
        ASSERT_TRUE(tile.Start());
        // The tasks end while this thread serves no events: the finished() is still queued.
        while (tile.IsStageRunning())
            QThread::usleep(200);
        // The region changes in the gap between the end of the tasks and the handling of that
        // event; Settle then lets the event through.
        ShowWhole(tile, 0.5);
        Settle(tile);
        EXPECT_EQ(done.count(), 0);
        // A later stage would run under the old region: the pass asks to be run again. The last
        // stage's result is dropped without a word.
        EXPECT_EQ(rerun.count(), lastStage ? 0 : 1);
        EXPECT_EQ(second.createCalls.load(), 0);
    }
}

// Finished stages count with their full weight and the running one with its weight times its
// slowest task's progress: 0.5 + 0.5 * 0.2 = 0.6. Neither the mean nor the fastest task, which is
// already at 1.0, would give this value.
TEST_F(TileTest, ProgressWeighsTheSlowestTaskOfTheRunningStage)
{
    StagePlan first;
    first.weight = 0.5;
    StagePlan wait;
    wait.kind = StagePlan::Wait;
    wait.weight = 0.5;
    wait.progress = {0.2, 0.8, 1.0};
    filter.pipeline.SetPlans({&first, &wait});
    PreviewTile tile(1.0, 5, services);
    ShowWhole(tile, 0.25);
    tile.UpdateSourcePixmap();
    ASSERT_TRUE(tile.Start());
    // The value is exact only once all three tasks have reported their progress and wait; before
    // that it could still be lower.
    ASSERT_TRUE(QTest::qWaitFor([&] { return wait.waiting.load() == 3; }, 10000));
    EXPECT_DOUBLE_EQ(tile.GetProgress(), 0.6);
    wait.released = true;
    Settle(tile);
}

// A buffer is kept when width, height and layout all match, even if the rectangle has moved. The
// bounds are then updated in place.
TEST_F(TileTest, AllocateBufferReusesOnlyAnImageOfTheSameSizeAndLayout)
{
    PixelOrganization const rgb(ColorSpace::RGB, 3, false);
    PixelOrganization const grey(ColorSpace::Gray, 1, false);
    std::shared_ptr<Image<unsigned char>> image;
    PreviewTile::AllocateBuffer(image, rgb, IntRect(0, 0, 10, 6));
    ASSERT_TRUE(image);
    // Ten pixels of three samples take 30 bytes, and the row is padded to 32. Code that walks the
    // rows must use rowBytes and not the width.
    EXPECT_EQ(image->buffer.rowBytes, 32);
    Image<unsigned char>* const first = image.get();
    // Still 10 x 6 pixels, only at another origin, so the same image object must come back with
    // new bounds.
    PreviewTile::AllocateBuffer(image, rgb, IntRect(5, 7, 15, 13));
    EXPECT_EQ(image.get(), first);
    EXPECT_EQ(image->bounds(), IntRect(5, 7, 15, 13));
    // Another layout of the same size would be read with the wrong sample count.
    PreviewTile::AllocateBuffer(image, grey, IntRect(5, 7, 15, 13));
    EXPECT_NE(image.get(), first);
    EXPECT_EQ(image->organization, grey);
    PreviewTile::AllocateBuffer(image, grey, IntRect(0, 0, 11, 6));
    EXPECT_EQ(image->bounds(), IntRect(0, 0, 11, 6));
    // An empty rectangle releases the image instead of creating one without pixels, so callers
    // have to expect a null pointer.
    PreviewTile::AllocateBuffer(image, grey, IntRect());
    EXPECT_FALSE(image);
}

/// One real medium through the filter facade, twice over the same region and parameters.
TEST_F(TileTest, RealMediumRendersTheSameImageTwice)
{
    ASSERT_TRUE(harness::RegisterMedia());
    std::vector<int> const media = harness::RegisteredMedia();
    ASSERT_FALSE(media.empty());
    PreviewHost facadeHost;
    facadeHost.identityColors = true;
    facadeHost.layerRect = IntRect(0, 0, 96, 64);
    IGeneralFilter* facade = CreateGeneralFilter(&facadeHost, 0);
    ASSERT_NE(facade, nullptr);
    // Creating the filter has set up the global instance, whose parameters the rendering uses. The
    // medium must be chosen after that and before the first pass.
    SetParameter(GeneralFilterInstance->currentParameters, ParamId::FiMO, media.front());
    HighDpiState highDpi(1.0f);
    FacadePreviewServices facadeServices(highDpi);
    EXPECT_EQ(facadeServices.OutputImageSize(), QSize(96, 64));

    std::shared_ptr<Image<unsigned char>> results[2];
    // Each turn uses a new tile, so the second image is rendered again and not taken from the
    // first tile. The shared pointers keep both images alive after their tiles are gone.
    for (auto& result : results)
    {
        PreviewTile tile(1.0, 5, facadeServices);
        tile.SetTaskCount(3);
        QSignalSpy done(&tile, &PreviewTile::processDone);
        QSignalSpy errors(&tile, &PreviewTile::renderingError);
        tile.SetRegion(1.0, Vector2<int>(96, 64), QRectF(0, 0, 96, 64), QRectF(0, 0, 96, 64));
        tile.UpdateSourcePixmap();
        ASSERT_TRUE(tile.Start());
        Settle(tile);
        ASSERT_EQ(errors.count(), 0);
        ASSERT_EQ(done.count(), 1);
        result = tile.ResultImage();
        ASSERT_TRUE(result);
    }
    ASSERT_EQ(results[0]->bounds(), IntRect(0, 0, 96, 64));
    // Three tasks share the work, so equal samples also show that the outcome does not depend on
    // the order in which they happen to finish.
    EXPECT_EQ(harness::DifferingSamples(results[0]->buffer, results[1]->buffer), 0);
    // The medium changed the image.
    Image<unsigned char> source(facadeHost.organisation, IntRect(0, 0, 96, 64));
    // The unfiltered source at the same size, to compare with. Without this check a medium that
    // left the image untouched would pass the equality test above.
    ASSERT_EQ(facadeHost.ReadScaledSourcePixelsCached(source, Vector2<int>(96, 64), false), 0);
    EXPECT_GT(harness::DifferingSamples(results[0]->buffer, source.buffer), 0);
    // Destroyed last: the tiles that rendered through the filter are gone by now, each at the end
    // of its loop turn.
    DestroyGeneralFilter(facade);
}

} // namespace
