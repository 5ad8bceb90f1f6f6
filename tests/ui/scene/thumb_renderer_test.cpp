// The single-thread thumbnail renderer: the whole 8-bit pipeline as one task per stage, the
// parameter snapshot taken at the start, its seed, the failure codes, the abort flag and
// repeatable results.

#include "render/parameters/ParameterIds.h"
#include "tests/ui/scene/SceneTestSupport.h"
#include "ui/settings/SingleThreadThumbRenderer.h"

#include <QThreadPool>

using namespace previewtest;
using namespace scenetest;

namespace
{

// Each test scripts a filter pipeline with StagePlans, hands a small request, a parameter map and
// the host to Prepare, and then renders either with run on the test's own thread or with Start on
// the global pool. The outcome comes back through the finished signal and Result, the picture
// through the request's output image. The filter is given pointers to plans that are locals of the
// test, so a render has to be over before its test returns.
class ThumbRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsurePoolThreads();
        filter = std::make_shared<PlanFilter>();
        request = MakeRequest();
    }

    // The full-size rectangles are 400 x 300 and the scaled ones 40 x 30, so the request describes
    // a thumbnail at a tenth of the size. Source and output cover the same area, which lets a test
    // compare them pixel by pixel.
    static std::shared_ptr<RenderParameters<unsigned char>> MakeRequest()
    {
        auto made = std::make_shared<RenderParameters<unsigned char>>();
        PixelOrganization const rgb(ColorSpace::RGB, 3, false);
        IntRect const area(0, 0, 40, 30);
        made->layerRect = made->selectionRect = made->imageRect = made->hostLayerRect =
            IntRect(0, 0, 400, 300);
        made->scaledLayerRect = made->outputRect = area;
        made->sourceImage = std::make_shared<Image<unsigned char>>(rgb, area);
        made->outputImage = std::make_shared<Image<unsigned char>>(rgb, area);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                for (int c = 0; c < 3; ++c)
                    made->sourceImage->PixelAddress(x, y)[c] = PatternSample(x, y, c);
        // Starting from zero means that values found here later were written by a stage and are
        // not leftover memory.
        made->outputImage->Fill(static_cast<unsigned char>(0), area);
        return made;
    }

    std::shared_ptr<PlanFilter> filter;
    std::shared_ptr<RenderParameters<unsigned char>> request;
    SceneHost host;
};

TEST_F(ThumbRendererTest, RunsEveryStageAsOneTaskWithASnapshotOfTheParameters)
{
    // The two plans add up to source + 15: the copy contributes 10 and the second stage 5. The
    // cast in the check below wraps at 256, so a source sample of 250 is expected as 9.
    StagePlan copy, add;
    copy.kind = StagePlan::CopySource;
    copy.amount = 10;
    add.kind = StagePlan::Add;
    add.amount = 5;
    filter->pipeline.SetPlans({&copy, &add});
    SingleThreadThumbRenderer renderer(filter);
    ParameterMap current{{ParamId::RndS, 77}};
    renderer.Prepare(QString(), QVariant(), 7, request, &current, &host);
    // Edits after the start do not reach the render.
    current[ParamId::RndS] = 12;
    QList<int> results;
    // Without a receiver object the lambda runs directly in the emitting thread. That is this one,
    // so results is filled by the time run returns.
    QObject::connect(&renderer, &SingleThreadThumbRenderer::finished, [&] { results << renderer.Result(); });
    renderer.run();
    ASSERT_EQ(results, QList<int>{0});
    EXPECT_EQ(copy.createCalls.load(), 1);
    EXPECT_EQ(add.createCalls.load(), 1);
    EXPECT_EQ(copy.finishedTasks.load(), 1);
    EXPECT_EQ(add.finishedTasks.load(), 1);
    EXPECT_EQ(filter->pipeline.configureCalls, 1);
    EXPECT_EQ(request->randomSeed, 77);
    EXPECT_EQ(request->abortTester, &renderer);
    EXPECT_EQ(request->parameters, nullptr); // its own map is gone again
    for (QPoint p : {QPoint(0, 0), QPoint(17, 9), QPoint(39, 29)})
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(request->outputImage->PixelAddress(p.x(), p.y())[c],
                      static_cast<unsigned char>(PatternSample(p.x(), p.y(), c) + 15));

    // A map without a seed renders with seed 0; the same source and map give the same picture.
    QImage const first(request->outputImage->data(), 40, 30, request->outputImage->buffer.rowBytes,
                       QImage::Format_RGB888);
    // The first image only wraps the output buffer, which the second run overwrites. The deep copy
    // keeps the earlier picture, so the last check compares the new render with the old one.
    QImage const kept = first.copy();
    ParameterMap plain;
    renderer.Prepare(QString(), QVariant(), 7, request, &plain, &host);
    renderer.run();
    EXPECT_EQ(request->randomSeed, 0);
    EXPECT_EQ(first, kept);
}

TEST_F(ThumbRendererTest, TheFirstFailureEndsTheRenderWithItsCode)
{
    // The plan is told to throw the given failure, and the render has to end with the given
    // result: 2, for example, must be reported as -108.
    struct Case
    {
        int failure;
        int result;
    };
    for (Case c : {Case{1, 1}, Case{2, -108}, Case{3, -1}})
    {
        StagePlan failing, later;
        failing.kind = StagePlan::Throw;
        failing.failures = {c.failure};
        later.kind = StagePlan::Add;
        filter->pipeline.SetPlans({&failing, &later});
        SingleThreadThumbRenderer renderer(filter);
        ParameterMap current;
        renderer.Prepare(QString(), QVariant(), 7, request, &current, &host);
        QList<int> results;
        QObject::connect(&renderer, &SingleThreadThumbRenderer::finished,
                         [&] { results << renderer.Result(); });
        renderer.run();
        EXPECT_EQ(results, QList<int>{c.result}) << c.failure;
        // The second plan is there to prove that no further stage is even created after the
        // failure.
        EXPECT_EQ(later.createCalls.load(), 0) << c.failure;
        EXPECT_EQ(request->parameters, nullptr);
    }
}

TEST_F(ThumbRendererTest, AbortFromTheGuiThreadStopsTheRenderOnThePool)
{
    StagePlan wait;
    wait.kind = StagePlan::Wait;
    // This test never releases the plan, so the abort is the waiting task's way out.
    wait.honourAbort = true;
    filter->pipeline.SetPlans({&wait});
    SingleThreadThumbRenderer renderer(filter);
    ParameterMap current;
    renderer.Prepare(QStringLiteral("key"), QVariant(5), 7, request, &current, &host);
    QList<int> results;
    QString key;
    // With the renderer as context and a queued connection, the lambda runs on the test's thread
    // while qWaitFor processes events. Results and key therefore need no lock.
    QObject::connect(
        &renderer, &SingleThreadThumbRenderer::finished, &renderer,
        [&]
        {
            EXPECT_TRUE(renderer.IsBusy()); // the owner's mark, cleared by the owner
            renderer.TakeBack();
            key = renderer.Key();
            EXPECT_EQ(renderer.UserData().toInt(), 5);
            results << renderer.Result();
        },
        Qt::QueuedConnection);
    renderer.Start(*QThreadPool::globalInstance());
    // Aborting only once the task is waiting makes sure that a running stage is interrupted, not a
    // render that has yet to begin.
    ASSERT_TRUE(QTest::qWaitFor([&] { return wait.waiting.load() == 1; }, 10000));
    renderer.Abort();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !results.isEmpty(); }, 10000));
    // The signal can arrive while the worker is still on its way out of the render. Waiting for
    // the pool keeps the renderer and the plan alive until it has left.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(results, QList<int>{1});
    EXPECT_EQ(key, QStringLiteral("key"));
    EXPECT_FALSE(renderer.IsBusy());
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
