// The progressive scheduler: the visible region and image offset, when the low-resolution pass is
// used, the order of passes and pixmaps, the retries while a tile still runs, the progress bar's
// delay on an injected clock, and failures of passes that timers start.

#include "render/application/PreferenceKeys.h"
#include "tests/ui/preview/PreviewFakes.h"
#include "ui/preview/TileRenderer.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace previewtest;

namespace
{

class SchedulerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureGuiApplication();
        ClearSettings();
        host.layerRect = IntRect(0, 0, 600, 400);
        services.host = &host;
        services.filter = &filter;
    }

    void SetProgressive(bool on)
    {
        QSettings settings;
        settings.setValue(QStringLiteral("%1/%2/%3")
                              .arg(QLatin1String(preferences::kFilterDialog), filter.GetFilterName(),
                                   QLatin1String(preferences::kUseProgressivePreview)),
                          on);
    }

    /// The whole image at zoom in a viewport large enough for it.
    QPoint ShowWhole(TileRenderer& renderer, double zoom)
    {
        QRectF const scene(0, 0, host.layerRect.Width(), host.layerRect.Height());
        return renderer.Start(zoom, scene, scene, QRectF(0, 0, 4000, 4000));
    }

    std::vector<int> Passes(StagePlan& plan)
    {
        std::lock_guard<std::mutex> lock(plan.passesMutex);
        return plan.passes;
    }

    PreviewHost host;
    PlanFilter filter;
    TestServices services;
    int64_t now = 5000;
    PreviewClock clock = [this] { return now; };
};

TEST_F(SchedulerTest, RegionAndImageOffsetFollowTheViewport)
{
    TileRenderer renderer(services, clock);
    // The whole 600-pixel image at zoom 0.5 in an 800 x 600 viewport: centred.
    QRectF const scene(0, 0, 600, 400);
    EXPECT_EQ(renderer.Start(0.5, scene, scene, QRectF(0, 0, 800, 600)), QPoint(250, 200));
    EXPECT_EQ(renderer.FullResTile().ViewRegion(), QRectF(0, 0, 300, 200));
    EXPECT_EQ(renderer.LowResTile().ViewRegion(), QRectF(0, 0, 300, 200));

    // A 2000 x 1000 image at zoom 0.5 is wider than the viewport: the region follows the exposed
    // part, and only the height is centred.
    host.layerRect = IntRect(0, 0, 2000, 1000);
    QRectF const wide(0, 0, 2000, 1000);
    EXPECT_EQ(renderer.Start(0.5, QRectF(400, -50, 1600, 1100), wide, QRectF(0, 0, 800, 600)), QPoint(0, 50));
    EXPECT_EQ(renderer.FullResTile().ViewRegion(), QRectF(200, 0, 800, 500));
    EXPECT_EQ(renderer.FullResTile().ViewRect(), IntRect(0, 0, 1000, 500));
}

TEST_F(SchedulerTest, ProgressiveDependsOnTheSettingAndTheZoom)
{
    struct Case
    {
        char const* name;
        int setting; // -1: not stored
        double zoom;
        float dpr;
        bool progressive;
    };
    Case const cases[] = {
        {"default", -1, 0.5, 1.0f, true},           {"switched off", 0, 0.5, 1.0f, false},
        {"switched on", 1, 0.5, 1.0f, true},        {"at 2/dpr", 1, 1.0, 2.0f, false},
        {"below 2/dpr", 1, 0.99, 2.0f, true},       {"200 % at dpr 1", -1, 2.0, 1.0f, false},
        {"just below 200 %", -1, 1.99, 1.0f, true},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        ClearSettings();
        if (c.setting >= 0)
            SetProgressive(c.setting != 0);
        services.dpr = c.dpr;
        TileRenderer renderer(services, clock);
        ShowWhole(renderer, c.zoom);
        EXPECT_EQ(renderer.IsProgressive(), c.progressive);
    }
}

TEST_F(SchedulerTest, ProgressivePassesShowSourceThenLowThenFullResolution)
{
    StagePlan add;
    add.amount = 9;
    filter.pipeline.SetPlans({&add});
    TileRenderer renderer(services, clock);
    ShowWhole(renderer, 0.5);
    std::vector<QString> shown;
    QObject::connect(&renderer, &TileRenderer::newPixmapAvailable,
                     [&]
                     {
                         QPixmap* p = renderer.DisplayPixmap(QPoint());
                         if (p && p == renderer.FullResTile().resultPixmap(QPoint()))
                             shown.push_back("full");
                         else if (p && p == renderer.LowResTile().resultPixmap(QPoint()))
                             shown.push_back("low");
                         else if (p && p == renderer.LowResTile().sourcePixmap(QPoint()))
                             shown.push_back("source");
                         else
                             shown.push_back("other");
                     });
    QSignalSpy completed(&renderer, &TileRenderer::FullResCompleted);
    renderer.Step1();
    ASSERT_TRUE(completed.wait(10000));
    EXPECT_EQ(shown, (std::vector<QString>{"source", "low", "full"}));
    EXPECT_EQ(Passes(add), (std::vector<int>{1, 2}));
    EXPECT_FALSE(renderer.ShowsProgress());
    EXPECT_EQ(renderer.SourcePixmap(QPoint()), renderer.FullResTile().sourcePixmap(QPoint()));
    EXPECT_EQ(renderer.OriginalPixmap(QPoint()), renderer.FullResTile().sourcePixmap(QPoint()));
}

TEST_F(SchedulerTest, WithoutProgressivePreviewOnlyTheFullPassRuns)
{
    SetProgressive(false);
    StagePlan add;
    filter.pipeline.SetPlans({&add});
    TileRenderer renderer(services, clock);
    ShowWhole(renderer, 0.5);
    // Nothing read yet for the full tile: the low tile's source stands in.
    EXPECT_EQ(renderer.DisplayPixmap(QPoint()), renderer.LowResTile().sourcePixmap(QPoint()));
    QSignalSpy completed(&renderer, &TileRenderer::FullResCompleted);
    renderer.Step1();
    EXPECT_EQ(renderer.DisplayPixmap(QPoint()), renderer.FullResTile().sourcePixmap(QPoint()));
    ASSERT_TRUE(completed.wait(10000));
    EXPECT_EQ(Passes(add), (std::vector<int>{2}));
    EXPECT_EQ(renderer.DisplayPixmap(QPoint()), renderer.FullResTile().resultPixmap(QPoint()));
}

/// Runs the event loop until a chain of count timers of ms each, started now, has run out. Timers
/// fire in the order of their deadlines, so a retry chain of the same interval that started
/// before has run at least count times by then, however slowly the loop was served.
bool RunTimerChain(int count, int ms)
{
    int left = count;
    QObject chain; // ends the chain's timers with the function
    std::function<void()> next = [&]
    {
        if (--left > 0)
            QTimer::singleShot(ms, &chain, next);
    };
    QTimer::singleShot(ms, &chain, next);
    return QTest::qWaitFor([&] { return left == 0; }, 10000);
}

TEST_F(SchedulerTest, SecondStepWaitsForTheRunningLowResolutionPass)
{
    StagePlan wait;
    wait.kind = StagePlan::Wait;
    wait.progress = {0.0};
    filter.pipeline.SetPlans({&wait});
    TileRenderer renderer(services, clock);
    ShowWhole(renderer, 0.5);
    QSignalSpy completed(&renderer, &TileRenderer::FullResCompleted);
    renderer.Step1();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wait.waiting.load() == 1; }, 10000));
    renderer.Step1();
    // Several retries later the low-resolution pass still runs: it is not cancelled.
    ASSERT_TRUE(RunTimerChain(3, TileRenderer::kLowResRetryMs));
    EXPECT_TRUE(renderer.LowResTile().IsRunning());
    EXPECT_EQ(Passes(wait), (std::vector<int>{1}));
    wait.released = true;
    ASSERT_TRUE(completed.wait(10000));
    // The waiting pass ran once the first had ended, then the full one.
    EXPECT_EQ(Passes(wait), (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(completed.count(), 1);
}

TEST_F(SchedulerTest, FullPassRetriesEveryFiveMillisecondsUntilTheTileStops)
{
    SetProgressive(false);
    StagePlan wait;
    wait.kind = StagePlan::Wait;
    wait.progress = {0.0};
    // The tasks take a while to notice the cancel.
    wait.honourAbort = false;
    filter.pipeline.SetPlans({&wait});
    TileRenderer renderer(services, clock);
    ShowWhole(renderer, 0.5);
    QSignalSpy completed(&renderer, &TileRenderer::FullResCompleted);
    renderer.Step1();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wait.waiting.load() == 1; }, 10000));
    renderer.Step1();
    EXPECT_TRUE(renderer.RetryTimer().isActive());
    EXPECT_EQ(renderer.RetryTimer().interval(), TileRenderer::kFullResRetryMs);
    QSignalSpy retries(&renderer.RetryTimer(), &QTimer::timeout);
    ASSERT_TRUE(QTest::qWaitFor([&] { return retries.count() >= 3; }, 10000));
    EXPECT_TRUE(renderer.RetryTimer().isActive());
    EXPECT_EQ(Passes(wait), (std::vector<int>{2}));
    wait.released = true;
    ASSERT_TRUE(completed.wait(10000));
    EXPECT_EQ(Passes(wait), (std::vector<int>{2, 2}));
    EXPECT_FALSE(renderer.RetryTimer().isActive());
}

TEST_F(SchedulerTest, ProgressShowsOnlyAfterASecondOfTheFullPass)
{
    SetProgressive(false);
    StagePlan wait;
    wait.kind = StagePlan::Wait;
    wait.progress = {0.25, 0.75};
    filter.pipeline.SetPlans({&wait});
    TileRenderer renderer(services, clock);
    ShowWhole(renderer, 0.5);
    QSignalSpy completed(&renderer, &TileRenderer::FullResCompleted);
    EXPECT_EQ(renderer.ProgressValue(), 0.0);
    renderer.Step1();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wait.waiting.load() == 2; }, 10000));
    now += 1000;
    EXPECT_FALSE(renderer.ShowsProgress());
    now += 1;
    EXPECT_TRUE(renderer.ShowsProgress());
    EXPECT_DOUBLE_EQ(renderer.ProgressValue(), 0.25);
    wait.released = true;
    ASSERT_TRUE(completed.wait(10000));
    EXPECT_FALSE(renderer.ShowsProgress());
    EXPECT_EQ(renderer.ProgressValue(), 0.0);
    // A new region clears the stopwatch.
    ShowWhole(renderer, 0.25);
    EXPECT_FALSE(renderer.ShowsProgress());
}

TEST_F(SchedulerTest, FailuresReachTheSceneWhoeverStartedThePass)
{
    StagePlan add;
    filter.pipeline.SetPlans({&add});
    {
        // Step1 is the scene's own call: the failure is thrown to it.
        TileRenderer renderer(services, clock);
        ShowWhole(renderer, 0.5);
        host.failFromRead = 1;
        EXPECT_THROW(renderer.Step1(), std::bad_alloc);
    }
    {
        // The full pass is started by a timer after the low one: its read failure becomes an
        // error signal instead of leaving the event loop.
        host.reads = 0;
        host.failFromRead = 2;
        TileRenderer renderer(services, clock);
        ShowWhole(renderer, 0.5);
        QSignalSpy errors(&renderer, &TileRenderer::renderingError);
        renderer.Step1();
        ASSERT_TRUE(errors.wait(10000));
        EXPECT_EQ(errors.count(), 1);
        EXPECT_EQ(errors.at(0).at(0).value<PreviewErrorException>().Code(), -108);
        EXPECT_EQ(Passes(add), (std::vector<int>{1}));
    }
    {
        // Pass errors and rerun requests of either tile are forwarded.
        host.failFromRead = 0;
        StagePlan thrower;
        thrower.kind = StagePlan::Throw;
        thrower.failures = {3};
        filter.pipeline.SetPlans({&thrower});
        SetProgressive(false);
        TileRenderer renderer(services, clock);
        ShowWhole(renderer, 0.5);
        QSignalSpy errors(&renderer, &TileRenderer::renderingError);
        QSignalSpy rerun(&renderer, &TileRenderer::forcePipelineRerun);
        renderer.Step1();
        ASSERT_TRUE(errors.wait(10000));
        EXPECT_EQ(errors.at(0).at(0).value<PreviewErrorException>().Code(), -1);
        emit renderer.LowResTile().forcePipelineRerun();
        EXPECT_EQ(rerun.count(), 1);
    }
}

} // namespace
