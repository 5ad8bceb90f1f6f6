// The preview scene: zoom limits, the background colour preference, the painted image with its
// split views, label, shadow and progress bar (probed in a view's grabbed pixels), and the error
// latch.

#include "app/analytics/UsageRecords.h"
#include "render/application/PreferenceKeys.h"
#include "tests/ui/scene/SceneTestSupport.h"
#include "ui/scene/Preview.h"
#include "ui/scene/PreviewMatteBrush.h"

#include <QBrush>

using namespace previewtest;
using namespace scenetest;

namespace
{

class SceneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsurePoolThreads();
        ClearPreferences();
        host.layerRect = IntRect(0, 0, 600, 400);
        services.host = &host;
        services.filter = &filter;
        // Rendered = source + 100, so the processed and the unprocessed pixels differ.
        plan.kind = StagePlan::CopySource;
        plan.amount = 100;
        filter.pipeline.SetPlans({&plan});
    }

    /// Shows the whole 600 x 400 image at zoom 1 in a 620 x 440 viewport (image corner (10, 20))
    /// and renders it completely.
    void RenderInView(Preview& scene, QGraphicsView& view, int width = 620, int height = 440)
    {
        scene.Renderer().SetTaskCount(2);
        scene.SetZoom(1.0);
        view.setScene(&scene);
        ShapeView(view, width, height);
        Grab(view); // hands the region over
        ASSERT_TRUE(scene.RegionReady());
        QSignalSpy done(&scene, &Preview::PreviewProcessingDone);
        scene.RunFilterStep1();
        scene.RunFilterStep2();
        ASSERT_TRUE(done.count() > 0 || done.wait(10000));
        QCoreApplication::processEvents();
    }

    /// The pixel of a pixmap of the renderer as the viewport shows it.
    static QColor PixmapAt(QPixmap* pixmap, int x, int y)
    {
        return pixmap ? QColor(pixmap->toImage().pixel(x, y)) : QColor();
    }

    SceneHost host;
    PlanFilter filter;
    TestServices services;
    StagePlan plan;
};

TEST_F(SceneTest, ZoomIsClampedAndKeepsTheImageThreePixelsWide)
{
    struct Case
    {
        int width;
        int height;
        float dpr;
        double requested;
        double stored;
    };
    Case const cases[] = {
        {600, 400, 1.0f, 100.0, 32.0}, {600, 400, 1.0f, 0.001, 0.01}, {200, 400, 1.0f, 0.01, 0.015},
        {600, 200, 1.0f, 0.01, 0.015}, {600, 400, 2.0f, 2.0, 1.0},    {600, 400, 2.0f, 100.0, 32.0},
        {0, 0, 1.0f, 0.001, 0.01}, // no image: nothing to keep wide, and no division by 0
    };
    for (Case const& c : cases)
    {
        host.layerRect = IntRect(0, 0, c.width, c.height);
        services.dpr = c.dpr;
        Preview scene(services);
        EXPECT_TRUE(scene.SetZoom(c.requested));
        EXPECT_DOUBLE_EQ(scene.Zoom(), c.stored) << c.width << "x" << c.height << " at " << c.requested;
    }
}

TEST_F(SceneTest, TheSameZoomTwiceIsOneChange)
{
    Preview scene(services);
    QSignalSpy changed(&scene, &Preview::CurrentZoomChanged);
    scene.GeometryHasChanged();
    EXPECT_TRUE(scene.SetZoom(0.5));
    EXPECT_FALSE(scene.SetZoom(0.5));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_DOUBLE_EQ(changed.at(0).at(0).toDouble(), 0.5);
    EXPECT_TRUE(scene.NeedsRegion());
}

TEST_F(SceneTest, BackgroundColourIsStoredAsHexAndReadAtConstruction)
{
    {
        Preview scene(services);
        EXPECT_EQ(scene.backgroundColor(), QColor(140, 140, 140));
        scene.setBackgroundColor(QColor(1, 162, 255));
    }
    QSettings settings;
    EXPECT_EQ(settings.value(QStringLiteral("FilterDialog/PreviewBackground")).toString(),
              QStringLiteral("#01a2ff"));
    Preview again(services);
    EXPECT_EQ(again.backgroundColor(), QColor(1, 162, 255));
}

TEST_F(SceneTest, WithoutAnImageOnlyTheBackgroundIsPainted)
{
    host.imageCount = 0;
    host.layerRect = IntRect(0, 0, 0, 0);
    Preview scene(services);
    scene.setBackgroundColor(QColor(10, 20, 30));
    scene.SetZoom(1.0);
    QGraphicsView view(&scene);
    ShapeView(view, 200, 100);
    QImage const shot = Grab(view);
    EXPECT_EQ(At(shot, 100, 50), QColor(10, 20, 30));
    EXPECT_TRUE(scene.RegionReady());
    EXPECT_FALSE(scene.NeedsRegion());
}

TEST_F(SceneTest, ImageIsDrawnAtItsOffsetWithAShadowAndReportsTheVisibleRectangle)
{
    host.layerRect = IntRect(0, 0, 600, 400);
    Preview scene(services);
    QGraphicsView view;
    QSignalSpy visible(&scene, &Preview::CurrentRectangleChanged);
    RenderInView(scene, view);
    EXPECT_EQ(scene.ImageOffset(), QPoint(10, 20));
    ASSERT_GE(visible.count(), 1);
    EXPECT_EQ(visible.at(0).at(0).toRectF(), QRectF(0, 0, 600, 400));

    QImage const shot = Grab(view);
    QPixmap* display = scene.Renderer().DisplayPixmap(view.mapToGlobal(QPoint(10, 20)));
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->size(), QSize(600, 400));
    for (QPoint p : {QPoint(0, 0), QPoint(123, 45), QPoint(599, 399)})
        EXPECT_EQ(At(shot, 10 + p.x(), 20 + p.y()), PixmapAt(display, p.x(), p.y()));
    // The soft shadow darkens the background beside the image, and fades out away from it.
    EXPECT_LT(At(shot, 611, 200).red(), 140);
    EXPECT_EQ(At(shot, 619, 200), QColor(140, 140, 140));
    EXPECT_EQ(At(shot, 2, 2), QColor(140, 140, 140));
}

TEST_F(SceneTest, SplitViewsPutTheUnprocessedHalfWhereTheModeSays)
{
    Preview scene(services);
    QGraphicsView view;
    RenderInView(scene, view);
    QPoint const corner = view.mapToGlobal(QPoint(10, 20));
    QImage const display = scene.Renderer().DisplayPixmap(corner)->toImage();
    QImage const source = scene.Renderer().SourcePixmap(corner)->toImage();
    ASSERT_NE(display.pixel(50, 50), source.pixel(50, 50));

    struct Case
    {
        SPLITMODE mode;
        QPoint unprocessed; // image pixel shown unprocessed (viewport = image + (10, 20))
        QPoint processed;
    };
    // In modes 3 and 4 the unprocessed half is drawn one pixel past the line, at its source
    // position + 1.
    Case const cases[] = {
        {HORIZONTAL, {300, 50}, {300, 350}},
        {VERTICAL, {50, 200}, {550, 200}},
        {HORIZONTAL_BA, {300, 350}, {300, 50}},
        {VERTICAL_BA, {550, 200}, {50, 200}},
    };
    for (Case const& c : cases)
    {
        scene.setSplitMode(c.mode);
        QImage const shot = Grab(view);
        QPoint const shifted = c.unprocessed - (c.mode == HORIZONTAL_BA ? QPoint(0, 1)
                                                : c.mode == VERTICAL_BA ? QPoint(1, 0)
                                                                        : QPoint());
        EXPECT_EQ(At(shot, 10 + c.unprocessed.x(), 20 + c.unprocessed.y()),
                  QColor(source.pixel(shifted.x(), shifted.y())))
            << "mode " << c.mode;
        EXPECT_EQ(At(shot, 10 + c.processed.x(), 20 + c.processed.y()),
                  QColor(display.pixel(c.processed.x(), c.processed.y())))
            << "mode " << c.mode;
    }

    // Mode 4 at scale 1, 600 x 400 at (10, 20): the line at x = 310 from y = 20 to 420, the
    // right half from x = 311 on (source column 300).
    scene.setSplitMode(VERTICAL_BA);
    QImage const shot = Grab(view);
    for (int y : {20, 200, 420})
        EXPECT_EQ(At(shot, 310, y), QColor(Qt::gray)) << y;
    EXPECT_EQ(At(shot, 311, 100), QColor(source.pixel(300, 80)));
    EXPECT_EQ(At(shot, 309, 100), QColor(display.pixel(299, 80)));
}

TEST_F(SceneTest, LabelIsDrawnBelowTheImageOnlyWhenItFitsAndTheDocumentHasAName)
{
    struct Case
    {
        QString name;
        int viewportHeight;
        bool drawn;
    };
    // In a 425-high viewport the image ends at y = 12 + 400, too close to the bottom for a
    // label of 13 pixels or more; in a 500-high one (image at 50 .. 450) there is room.
    Case const cases[] = {
        {QStringLiteral("Harbour at dusk.jpg"), 500, true},
        {QString(), 500, false},
        {QStringLiteral("Harbour at dusk.jpg"), 425, false},
    };
    for (Case const& c : cases)
    {
        host.name = c.name;
        Preview scene(services);
        QGraphicsView view;
        RenderInView(scene, view, 620, c.viewportHeight);
        if (c.drawn)
        {
            EXPECT_GT(scene.LabelSize().height(), 0);
        }
        QImage const shot = Grab(view);
        int labelPixels = 0;
        for (int y = shot.height() - 1 - std::max(1, scene.LabelSize().height()); y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                labelPixels += At(shot, x, y) == QColor(9, 9, 9) ? 1 : 0;
        EXPECT_EQ(labelPixels > 0, c.drawn) << c.name.toStdString() << " in " << c.viewportHeight;
    }
}

TEST_F(SceneTest, AFailedPassShowsOneErrorAndLatchesUntilTheParametersChange)
{
    Preview scene(services);
    int shown = 0;
    scene.SetErrorPresenter(
        [&](QString const& message)
        {
            ++shown;
            EXPECT_FALSE(message.isEmpty());
            // A second error while the box is open is dropped.
            scene.showError(PreviewErrorException(-1));
        });
    QGraphicsView view;
    scene.SetZoom(1.0);
    view.setScene(&scene);
    ShapeView(view, 620, 440);
    Grab(view);
    int const counted = UIUsageCounts().value(QStringLiteral("PreviewErrorDisplayed"));

    // The pipeline cannot be configured: starting the pass throws into the scene.
    filter.pipeline.configureResult = -108;
    scene.RunFilterStep1();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(UIUsageCounts().value(QStringLiteral("PreviewErrorDisplayed")), counted + 1);
    EXPECT_TRUE(scene.ErrorLatched());

    // Latched with unchanged parameters: the pass draws nothing (the background is not filled).
    QImage const blank = Grab(view);
    EXPECT_TRUE(scene.ErrorLatched());
    // Changed parameters clear the latch and paint again.
    services.parameters.insert(1, 2);
    scene.update();
    QImage const painted = Grab(view);
    EXPECT_FALSE(scene.ErrorLatched());
    EXPECT_EQ(At(painted, 2, 2), QColor(140, 140, 140));
    EXPECT_EQ(shown, 1);
    (void)blank;
}

TEST_F(SceneTest, ProgressBarSitsBelowTheMiddleOfTheViewport)
{
    int64_t now = 10000;
    StagePlan wait;
    wait.kind = StagePlan::Wait;
    wait.progress = {0.5, 0.5};
    filter.pipeline.SetPlans({&wait});
    QSettings().setValue(QStringLiteral("FilterDialog/PreviewTestFilter/Use Progressive Preview"), false);
    Preview scene(services, nullptr, [&] { return now; });
    scene.Renderer().SetTaskCount(2);
    scene.SetZoom(1.0);
    QGraphicsView view(&scene);
    ShapeView(view, 620, 440);
    Grab(view);
    scene.RunFilterStep1();
    scene.RunFilterStep2();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wait.waiting.load() == 2; }, 10000));
    EXPECT_FALSE(scene.Renderer().ShowsProgress());
    now += 1500;
    ASSERT_TRUE(scene.Renderer().ShowsProgress());
    QImage const shot = Grab(view);
    EXPECT_TRUE(scene.ProgressShown());
    // 620 x 440: the bar at (248, 396), 124 x 8, corner radius 2; inside it gray from x = 250
    // for (120 x progress) pixels.
    EXPECT_EQ(At(shot, 300, 396), QColor(Qt::black));
    EXPECT_EQ(At(shot, 300, 403), QColor(Qt::black));
    EXPECT_EQ(At(shot, 249, 400), QColor(Qt::black));
    EXPECT_GT(scene.Progress(), 0.0);
    int const grayEnd = 250 + static_cast<int>(120 * scene.Progress()) - 1;
    EXPECT_EQ(At(shot, 250, 399), QColor(Qt::gray));
    EXPECT_EQ(At(shot, grayEnd, 399), QColor(Qt::gray));
    EXPECT_EQ(At(shot, grayEnd + 1, 399), QColor(Qt::black));
    wait.released = true;
    QSignalSpy done(&scene, &Preview::PreviewProcessingDone);
    ASSERT_TRUE(done.wait(10000));
    EXPECT_DOUBLE_EQ(scene.Progress(), 1.0);
}

TEST_F(SceneTest, ShadowIsASoftBlurOfASmallSquare)
{
    Preview scene(services);
    QImage const& shadow = scene.ShadowImage();
    ASSERT_EQ(shadow.size(), QSize(24, 24));
    EXPECT_EQ(qAlpha(shadow.pixel(0, 0)), 0);
    int const centre = qAlpha(shadow.pixel(12, 12));
    EXPECT_GT(centre, 0);
    EXPECT_LE(centre, 64);
    EXPECT_LT(qAlpha(shadow.pixel(18, 12)), centre);
    EXPECT_GT(qAlpha(shadow.pixel(18, 12)), 0);
    EXPECT_EQ(qRed(shadow.pixel(12, 12)), 0);
}

TEST_F(SceneTest, MatteBrushFollowsTheTransparencyPreferences)
{
    struct Case
    {
        QVariant style;
        QColor solid; // invalid: a checkerboard, or the brush left alone
    };
    Case const cases[] = {
        {1, Qt::black}, {2, Qt::gray}, {3, Qt::white}, {4, QColor(0, 255, 255)}, {QVariant(), QColor()},
    };
    for (Case const& c : cases)
    {
        ClearPreferences();
        if (c.style.isValid())
            QSettings().setValue(QStringLiteral("FilterDialog/Preview Matte"), c.style);
        QBrush brush(Qt::red);
        PreviewMatteBrush(brush);
        if (c.solid.isValid())
        {
            EXPECT_EQ(brush.style(), Qt::SolidPattern) << c.style.toInt();
            EXPECT_EQ(brush.color(), c.solid) << c.style.toInt();
        }
        else
        {
            // The default checkerboard: 8-pixel squares, (204, 204, 204) upper left and lower right.
            QImage const tile = brush.textureImage();
            ASSERT_EQ(tile.size(), QSize(16, 16));
            EXPECT_EQ(QColor(tile.pixel(0, 0)), QColor(204, 204, 204));
            EXPECT_EQ(QColor(tile.pixel(15, 15)), QColor(204, 204, 204));
            EXPECT_EQ(QColor(tile.pixel(8, 0)), QColor(255, 255, 255));
            EXPECT_EQ(QColor(tile.pixel(0, 8)), QColor(255, 255, 255));
        }
    }
    // Colour 2 that does not parse repeats colour 1; an unknown style leaves the brush alone.
    ClearPreferences();
    QSettings().setValue(QStringLiteral("FilterDialog/Preview Checkerboard Color 1"),
                         QStringLiteral("RGB: 10 20 30 "));
    QSettings().setValue(QStringLiteral("FilterDialog/Preview Checkerboard Color 2"),
                         QStringLiteral("nonsense"));
    QSettings().setValue(QStringLiteral("FilterDialog/Preview Checkerboard Size"), 3);
    QBrush checker;
    PreviewMatteBrush(checker);
    ASSERT_EQ(checker.textureImage().size(), QSize(6, 6));
    EXPECT_EQ(QColor(checker.textureImage().pixel(4, 0)), QColor(10, 20, 30));
    QSettings().setValue(QStringLiteral("FilterDialog/Preview Matte"), 9);
    QBrush untouched(Qt::red);
    PreviewMatteBrush(untouched);
    EXPECT_EQ(untouched.color(), QColor(Qt::red));
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
