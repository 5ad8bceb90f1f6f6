// The navigator: its size, the thumbnail's size and centring, recentring by press and drag,
// when a thumbnail render starts and whose answer counts, and the marked rectangle.

#include "tests/ui/scene/SceneTestSupport.h"
#include "ui/scene/ThumbnailWidget.h"
#include "ui/settings/SingleThreadThumbRenderer.h"

#include <QMouseEvent>
#include <QThreadPool>

using namespace previewtest;
using namespace scenetest;

namespace
{

class NavigatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsurePoolThreads();
        ClearPreferences();
        host.layerRect = IntRect(0, 0, 6000, 4000);
        services.host = &host;
        services.filter = filter.get();
        plan.kind = StagePlan::CopySource;
        plan.amount = 60;
        filter->pipeline.SetPlans({&plan});
    }

    std::unique_ptr<ThumbnailWidget> Make()
    {
        auto made = std::make_unique<ThumbnailWidget>(services, 290);
        made->SetRendererFactory([this] { return std::make_shared<SingleThreadThumbRenderer>(filter); });
        made->show();
        QCoreApplication::processEvents();
        return made;
    }

    void Press(QWidget& w, QPoint at, QEvent::Type type = QEvent::MouseButtonPress)
    {
        QMouseEvent event(type, at, w.mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &event);
    }

    static void WaitIdle(ThumbnailWidget& navigator)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !navigator.IsRendering(); }, 10000));
        QCoreApplication::processEvents();
    }

    SceneHost host;
    std::shared_ptr<PlanFilter> filter = std::make_shared<PlanFilter>();
    TestServices services;
    StagePlan plan;
};

TEST_F(NavigatorTest, ThumbnailIsReducedAndCentredInTheContents)
{
    auto navigator = Make();
    EXPECT_EQ(navigator->size(), QSize(290, 218));
    EXPECT_EQ(navigator->contentsRect().size(), QSize(288, 216));
    struct Case
    {
        int lw, lh;
        IntRect source;
    };
    // 6000 x 4000 is read at 287 x 191 (ratio 20.906) and centred 12 down; 200 x 100 at its
    // own size, centred in the 287 x 215 display.
    for (Case const& c :
         {Case{6000, 4000, IntRect(0, 12, 287, 203)}, Case{200, 100, IntRect(43, 57, 243, 157)}})
    {
        host.layerRect = IntRect(0, 0, c.lw, c.lh);
        navigator->NewImage();
        ASSERT_TRUE(navigator->HasImage());
        EXPECT_EQ(navigator->SourceRect(), c.source) << c.lw;
        QImage const shown = navigator->DisplayImage();
        EXPECT_EQ(shown.size(), QSize(287, 215));
        // Around the thumbnail the background is grey 41 (display-corrected by the fake host to
        // 214); inside, the host's pixels corrected.
        EXPECT_EQ(
            QColor(shown.pixel(c.source.x0 + 5, c.source.y0 + 5)),
            QColor(255 - PatternSample(5, 5, 0), 255 - PatternSample(5, 5, 1), 255 - PatternSample(5, 5, 2)));
        if (c.source.y0 > 0)
        {
            EXPECT_EQ(QColor(shown.pixel(c.source.x0 + 5, 0)), QColor(214, 214, 214));
        }
    }

    // A display image handed out earlier keeps its own pixels when the images behind it are
    // replaced (the background of a new image of the same size reuses freed memory first).
    host.layerRect = IntRect(0, 0, 6000, 4000);
    navigator->NewImage();
    QImage const held = navigator->DisplayImage();
    QImage const heldCopy = held.copy();
    host.layerRect = IntRect(0, 0, 4000, 6000);
    navigator->NewImage();
    EXPECT_EQ(held, heldCopy);
    EXPECT_NE(navigator->DisplayImage(), heldCopy);

    // Without an image nothing is shown.
    host.imageCount = 0;
    navigator->NewImage();
    EXPECT_FALSE(navigator->HasImage());
}

TEST_F(NavigatorTest, PressAndDragRecentreThePreviewOncePerPosition)
{
    auto navigator = Make();
    navigator->NewImage();
    QSignalSpy recentred(navigator.get(), &ThumbnailWidget::viewRecentered);
    // The thumbnail spans 0..287 x 12..203: its centre is (143, 107).
    Press(*navigator, {143, 107});
    ASSERT_EQ(recentred.count(), 1);
    EXPECT_DOUBLE_EQ(recentred.at(0).at(0).toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(recentred.at(0).at(1).toDouble(), 0.5);
    Press(*navigator, {143, 107});
    EXPECT_EQ(recentred.count(), 1);
    Press(*navigator, {400, 107}, QEvent::MouseMove);
    ASSERT_EQ(recentred.count(), 2);
    EXPECT_DOUBLE_EQ(recentred.at(1).at(0).toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(recentred.at(1).at(1).toDouble(), 0.5);
}

TEST_F(NavigatorTest, EqualParametersRenderOnceAndANewImageRendersAgain)
{
    auto navigator = Make();
    navigator->NewImage();
    QImage const before = navigator->DisplayImage().copy();
    services.parameters = {{1, 5}};
    navigator->PreviewRenderingDone();
    EXPECT_TRUE(navigator->IsRendering());
    WaitIdle(*navigator);
    EXPECT_EQ(plan.createCalls.load(), 1);
    // The rendered thumbnail (source + 60) replaced the source one.
    IntRect const s = navigator->SourceRect();
    EXPECT_NE(navigator->DisplayImage().pixel(s.x0 + 5, s.y0 + 5), before.pixel(s.x0 + 5, s.y0 + 5));
    EXPECT_EQ(QColor(navigator->DisplayImage().pixel(s.x0 + 5, s.y0 + 5)).red(),
              255 - static_cast<unsigned char>(PatternSample(5, 5, 0) + 60));

    navigator->PreviewRenderingDone();
    WaitIdle(*navigator);
    EXPECT_EQ(plan.createCalls.load(), 1);

    navigator->NewImage();
    navigator->PreviewRenderingDone();
    WaitIdle(*navigator);
    EXPECT_EQ(plan.createCalls.load(), 2);

    // While the stop flag is set nothing starts.
    services.parameters = {{1, 6}};
    navigator->SetStopFlag(true);
    navigator->PreviewRenderingDone();
    EXPECT_FALSE(navigator->IsRendering());
}

TEST_F(NavigatorTest, AnAnswerFromAReplacedRendererIsIgnored)
{
    StagePlan wait;
    wait.kind = StagePlan::Wait;
    wait.honourAbort = false;
    filter->pipeline.SetPlans({&wait});
    auto navigator = Make();
    navigator->NewImage();
    QImage const sourceOnly = navigator->DisplayImage().copy();
    services.parameters = {{1, 5}};
    navigator->PreviewRenderingDone();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wait.waiting.load() == 1; }, 10000));
    navigator->NewImage(); // replaces the running renderer
    EXPECT_FALSE(navigator->IsRendering());
    wait.released = true;
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(navigator->DisplayImage(), sourceOnly);
    EXPECT_FALSE(navigator->IsRendering());
}

TEST_F(NavigatorTest, TheMarkedRectangleFollowsTheSceneAndAZeroWidthPaintsNothing)
{
    auto navigator = Make();
    navigator->NewImage();
    // Half the layer, from its middle: 0..287 (288 wide with the inclusive right) over 6000.
    navigator->setCurrentRectangle(QRectF(3000, 2000, 3000, 2000));
    QRectF const marked = navigator->CurrentRectangle();
    EXPECT_DOUBLE_EQ(marked.x(), 3000 * 288.0 / 6000 + 0 + 1);
    EXPECT_DOUBLE_EQ(marked.y(), 2000 * 192.0 / 4000 + 12 + 1);
    EXPECT_DOUBLE_EQ(marked.width(), 3000 * 288.0 / 6000);
    QCoreApplication::processEvents();
    QImage const painted = navigator->grab().toImage();
    IntRect const s = navigator->SourceRect();
    QColor const inside(painted.pixel(s.x0 + 20, s.y0 + 20));

    navigator->setCurrentRectangle(QRectF(0, 0, 0, 4000));
    EXPECT_EQ(navigator->CurrentRectangle().width(), 0.0);
    EXPECT_EQ(navigator->CurrentRectangle().height(), 0.0);
    QCoreApplication::processEvents();
    QImage const blank = navigator->grab().toImage();
    EXPECT_NE(QColor(blank.pixel(s.x0 + 20, s.y0 + 20)), inside);
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
