// The preview view: the zoom table's steps, fit, the wheel's anchor, the zoom tool's click and
// drag, the unprocessed image while the mouse is held, the temporary tool modes, drops and the
// geometry signal.

#include "tests/support/ManualMicroseconds.h"
#include "tests/ui/scene/SceneTestSupport.h"
#include "ui/scene/Preview.h"
#include "ui/scene/PreviewView.h"

#include <QMimeData>
#include <QWheelEvent>

using namespace previewtest;
using namespace scenetest;

namespace
{

// A real view is shown over a preview scene and driven by synthetic mouse, key and wheel events or
// by direct calls; zoom, scroll position, mode, cursor and signals are then read back. SetUp only
// fills the services, so a test calls Make before it touches the scene or the view. Where a test
// changes the image size it calls Make again, to start from a fresh pair. Events are sent
// synchronously, so their effects can be checked right after the call.
class ViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsurePoolThreads();
        ClearPreferences();
        // Far larger than the viewports used here, so at 1:1 there is room to scroll in both
        // directions.
        host.layerRect = IntRect(0, 0, 4000, 3000);
        services.host = &host;
        services.filter = &filter;
    }

    /// A frameless view of viewport size width x height over a new scene.
    void Make(int width = 820, int height = 625)
    {
        // The view refers to the old scene, so it has to go before the next line replaces that
        // scene.
        view.reset();
        scene = std::make_unique<Preview>(services);
        view = std::make_unique<PreviewView>(*scene, services);
        // Without a frame the viewport is as large as the widget, and the sizes in the tests can
        // be used directly in the expected zooms.
        view->setFrameShape(QFrame::NoFrame);
        view->resize(width, height);
        view->show();
        // Delivers the events that showing the widget has queued, so they do not fall into a
        // test's signal counts.
        QCoreApplication::processEvents();
    }

    // Takes the button that changed and the buttons down after the event: a left press passes left
    // for both, a move passes no button with left held, and a release passes left with none held.
    // Mouse events go to the viewport, where a scroll area receives them.
    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QMouseEvent event(type, at, view->viewport()->mapToGlobal(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &event);
    }
    // Key events go to the view itself, not to its viewport. The repeat flag marks the event as
    // produced by the keyboard's auto-repeat.
    void Key(QEvent::Type type, int key, bool repeat = false)
    {
        QKeyEvent event(type, key, Qt::NoModifier, QString(), repeat);
        QCoreApplication::sendEvent(view.get(), &event);
    }
    // The delta is in eighths of a degree, so 120 is one notch of an ordinary wheel; a positive
    // value zooms in here.
    void Wheel(QPoint at, int delta)
    {
        QWheelEvent event(QPointF(at), QPointF(view->viewport()->mapToGlobal(at)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view->viewport(), &event);
    }

    // The services hold pointers to the host and the filter, and the view refers to the scene.
    // Members are destroyed in reverse order, so view, scene and services go before what they use;
    // keep this order.
    SceneHost host;
    PlanFilter filter;
    TestServices services;
    std::unique_ptr<Preview> scene;
    std::unique_ptr<PreviewView> view;
};

TEST_F(ViewTest, StepsFollowTheZoomTable)
{
    struct Case
    {
        double from;
        bool in;
        double to;
    };
    // A level between two entries goes to its neighbour in the chosen direction: 0.3 steps up to
    // 0.3333 and down to 0.25. At 32, the upper limit, stepping in stays put.
    Case const cases[] = {
        {1, true, 2},    {1, false, 0.6667}, {0.6667, true, 1},   {20, true, 32},
        {20, false, 16}, {32, true, 32},     {0.3, true, 0.3333}, {0.3, false, 0.25},
    };
    Make();
    for (Case const& c : cases)
    {
        view->setZoomLevel(c.from);
        // Created after the starting level is set, so that only the step itself is counted.
        QSignalSpy steps(view.get(), &PreviewView::StepZoom);
        c.in ? view->ZoomIn() : view->ZoomOut();
        EXPECT_NEAR(view->NominalZoom(), c.to, 1e-12) << c.from << (c.in ? " in" : " out");
        EXPECT_DOUBLE_EQ(view->transform().m11(), scene->Zoom());
        // One signal for a real step, none when the level cannot move, as with 32 stepping in.
        EXPECT_EQ(steps.count(), c.from == c.to ? 0 : 1);
    }
    // At the smallest level zooming out changes nothing and says nothing; a tiny image keeps
    // 3 pixels.
    host.layerRect = IntRect(0, 0, 40000, 30000);
    Make();
    // At 0.01 this image still measures 400 x 300 pixels, so the fixed lower limit stops the step
    // and not the three-pixel rule.
    view->setZoomLevel(0.01);
    QSignalSpy steps(view.get(), &PreviewView::StepZoom);
    QSignalSpy geometry(view.get(), &PreviewView::geometryChanged);
    view->ZoomOut();
    EXPECT_DOUBLE_EQ(scene->Zoom(), 0.01);
    EXPECT_EQ(steps.count(), 0);
    EXPECT_EQ(geometry.count(), 0);
}

TEST_F(ViewTest, FitStaysInsideTheMarginsAndNeverEnlarges)
{
    // A document name gives the scene a label, whose height is taken off the room for the image
    // below.
    host.name = QStringLiteral("x");
    struct Case
    {
        int width, height;
        double fit;
    };
    for (Case const& c : {Case{4000, 3000, -1}, Case{200, 100, 1.0}})
    {
        host.layerRect = IntRect(0, 0, c.width, c.height);
        Make(820, 625);
        int const label = scene->LabelSize().height();
        // A fit of -1 means the value is computed: 820 less 20 leaves 800 in width, and 625 less
        // 25 and the label is left in height. The 200 x 100 image would fit at more than 1 and is
        // held at 1.
        double const expected = c.fit > 0 ? c.fit : std::min(800.0 / 4000, (625.0 - 25 - label) / 3000);
        QSignalSpy fitted(view.get(), &PreviewView::ZoomWasFit);
        QSignalSpy geometry(view.get(), &PreviewView::geometryChanged);
        view->ZoomFit();
        EXPECT_DOUBLE_EQ(scene->Zoom(), expected) << c.width;
        EXPECT_TRUE(view->IsFitted());
        ASSERT_EQ(fitted.count(), 1);
        ASSERT_GE(geometry.count(), 1);
        EXPECT_EQ(geometry.at(0).at(0).toInt(), RedrawViewChanged);
    }
    // With a 15-pixel label, 4000 x 3000 fits at min(800 / 4000, 585 / 3000) = 0.195.
    EXPECT_DOUBLE_EQ(std::min(800.0 / 4000, (625.0 - 25 - 15) / 3000), 0.195);

    // No image: nothing to fit, no division by a zero size.
    host.imageCount = 0;
    host.layerRect = IntRect(0, 0, 0, 0);
    Make();
    QSignalSpy fitted(view.get(), &PreviewView::ZoomWasFit);
    view->ZoomFit();
    EXPECT_EQ(fitted.count(), 0);
}

TEST_F(ViewTest, WheelNotchesKeepTheSceneLinePointUnderTheCursor)
{
    // Time moves only through AdvanceMs, so the three notches belong to one gesture however slowly
    // the test runs.
    ManualMicroseconds clock;
    Make(400, 300);
    view->ZoomOneToOne();
    view->centerOn(2000, 1500);
    QPoint const cursor(100, 80);
    QPointF const before = view->mapToScene(cursor);
    for (int notch = 0; notch < 3; ++notch)
        Wheel(cursor, 120);
    // Each notch multiplies the zoom by 10/9, so three of them give 1000/729, about 1.3717.
    EXPECT_NEAR(scene->Zoom(), 1.1111111111111112 * 1.1111111111111112 * 1.1111111111111112, 1e-9);
    // Within the rounding of the integer scroll positions, a pixel per notch at most.
    QPoint const now = view->mapFromScene(before);
    EXPECT_LE(std::abs(now.x() - cursor.x()), 3);
    EXPECT_LE(std::abs(now.y() - cursor.y()), 3);
    // A notch after the gesture's 200 ms takes the point under the cursor anew.
    clock.AdvanceMs(201);
    // Far from the first cursor position on purpose: an anchor kept from the earlier gesture would
    // push this point well beyond the two pixels allowed.
    QPoint const elsewhere(300, 200);
    QPointF const target = view->mapToScene(elsewhere);
    Wheel(elsewhere, -120);
    QPoint const moved = view->mapFromScene(target);
    EXPECT_LE(std::abs(moved.x() - elsewhere.x()), 2);
    EXPECT_LE(std::abs(moved.y() - elsewhere.y()), 2);
}

TEST_F(ViewTest, ZoomToolClicksStepAndDragsZoomIntoTheArea)
{
    Make(400, 300);
    view->ZoomOneToOne();
    view->centerOn(2000, 1500);
    view->useZoomTool();
    // A click (4 pixels of movement) steps in around the point.
    QPointF const clicked = view->mapToScene(QPoint(100, 100));
    Mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, {104, 102}, Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, {104, 102}, Qt::LeftButton, Qt::NoButton);
    EXPECT_DOUBLE_EQ(view->NominalZoom(), 2.0);
    // Besides stepping from 1 to 2, the click moves the point that was under the press to the
    // middle of the viewport. The tolerance is in scene units.
    QPointF const centre = view->mapToScene(view->viewport()->rect().center());
    EXPECT_NEAR(centre.x(), clicked.x(), 1.0);
    EXPECT_NEAR(centre.y(), clicked.y(), 1.0);

    // A drag over more than 5 pixels zooms into the dragged area.
    view->ZoomOneToOne();
    // Back at 1:1, so the dragged 100 x 75 pixels cover 100 x 75 units of the image.
    view->centerOn(2000, 1500);
    QSignalSpy box(view.get(), &PreviewView::BoxZoom);
    // Both corners are mapped before the drag, because the zoom that follows changes what lies
    // under these viewport positions.
    QPointF const a = view->mapToScene(QPoint(50, 50));
    QPointF const b = view->mapToScene(QPoint(150, 125));
    Mouse(QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, {150, 125}, Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(view->IsAreaDragging());
    Mouse(QEvent::MouseButtonRelease, {150, 125}, Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(box.count(), 1);
    // The area has the viewport's proportions, so both ratios give 4 and the area fills the view
    // exactly.
    EXPECT_DOUBLE_EQ(scene->Zoom(), std::min(400.0 / 100, 300.0 / 75));
    QPointF const middle = view->mapToScene(view->viewport()->rect().center());
    EXPECT_NEAR(middle.x(), (a.x() + b.x()) / 2, 1.0);
    EXPECT_NEAR(middle.y(), (a.y() + b.y()) / 2, 1.0);

    // Alt held: a click steps out around the point.
    view->setZoomLevel(2.0);
    Key(QEvent::KeyPress, Qt::Key_Alt);
    // Alt turns the zoom tool, mode 2, into mode 3 only while the key is down; the release at the
    // end must bring mode 2 back.
    EXPECT_EQ(view->Mode(), 3);
    Mouse(QEvent::MouseButtonPress, {200, 150}, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, {200, 150}, Qt::LeftButton, Qt::NoButton);
    EXPECT_DOUBLE_EQ(view->NominalZoom(), 1.0);
    Key(QEvent::KeyRelease, Qt::Key_Alt);
    EXPECT_EQ(view->Mode(), 2);
}

TEST_F(ViewTest, HoldingTheButtonShowsTheUnprocessedImage)
{
    Make(400, 300);
    view->useHandDrag();
    bool beforeHeld = false;
    // The callback reads the local by reference, so changing the flag later takes effect without
    // setting it again.
    view->SetBeforeKeyHeld([&] { return beforeHeld; });
    Mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(scene->isShowOriginal());
    Mouse(QEvent::MouseButtonRelease, {100, 100}, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(scene->isShowOriginal());
    // With the Before key held the release keeps it.
    beforeHeld = true;
    // The same press and release as before; only the callback's answer differs, so it alone
    // decides whether the release restores the processed image.
    Mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, {100, 100}, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(scene->isShowOriginal());
}

TEST_F(ViewTest, SpaceControlAndAltSwitchModesAndCursors)
{
    Make(400, 300);
    // This is mode 4, the one that the temporary modes have to return to in the steps below.
    view->useInPreviewTool();
    EXPECT_EQ(view->viewport()->cursor().shape(), Qt::ArrowCursor);
    struct Step
    {
        char const* what;
        std::function<void()> act;
        int mode;
        Qt::CursorShape shape;
        QGraphicsView::DragMode drag;
    };
    // The steps build on each other and must stay in this order: each release undoes the press
    // before it. The auto-repeated release of Alt comes while the key still counts as held, so
    // mode 3 has to survive it until the real release.
    Step const steps[] = {
        {"space", [&] { view->spacePressed(); }, 1, Qt::OpenHandCursor, QGraphicsView::ScrollHandDrag},
        {"space up", [&] { view->spaceReleased(); }, 4, Qt::ArrowCursor, QGraphicsView::NoDrag},
        {"control", [&] { Key(QEvent::KeyPress, Qt::Key_Control); }, 2, Qt::BitmapCursor,
         QGraphicsView::NoDrag},
        {"control up", [&] { Key(QEvent::KeyRelease, Qt::Key_Control); }, 4, Qt::ArrowCursor,
         QGraphicsView::NoDrag},
        {"alt", [&] { Key(QEvent::KeyPress, Qt::Key_Alt); }, 3, Qt::BitmapCursor, QGraphicsView::NoDrag},
        {"alt repeat up", [&] { Key(QEvent::KeyRelease, Qt::Key_Alt, true); }, 3, Qt::BitmapCursor,
         QGraphicsView::NoDrag},
        {"alt up", [&] { Key(QEvent::KeyRelease, Qt::Key_Alt); }, 4, Qt::ArrowCursor, QGraphicsView::NoDrag},
        {"hand tool", [&] { view->useHandDrag(); }, 1, Qt::OpenHandCursor, QGraphicsView::ScrollHandDrag},
    };
    for (Step const& s : steps)
    {
        s.act();
        EXPECT_EQ(view->Mode(), s.mode) << s.what;
        EXPECT_EQ(view->viewport()->cursor().shape(), s.shape) << s.what;
        EXPECT_EQ(view->dragMode(), s.drag) << s.what;
    }
    // The zoom cursors are the drawn glasses with their hot spot at the lens.
    Key(QEvent::KeyPress, Qt::Key_Alt);
    EXPECT_EQ(view->viewport()->cursor().hotSpot(), QPoint(6, 5));
    EXPECT_EQ(view->viewport()->cursor().pixmap().size(), QSize(16, 16));
}

TEST_F(ViewTest, DropsAreTakenOnlyInTheStandaloneApplication)
{
    Make(400, 300);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.jpg"))});
    for (int kind : {1, 2, 3})
    {
        // The kind changes while the view stays the same, so the view has to ask the host when the
        // drag arrives rather than remember an answer from its construction.
        host.hostKind = kind;
        QSignalSpy dropped(view.get(), &PreviewView::droppedData);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Cleared first, so that an accepted event can only be the view's doing.
        enter.setAccepted(false);
        QCoreApplication::sendEvent(view->viewport(), &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        drop.setAccepted(false);
        QCoreApplication::sendEvent(view->viewport(), &drop);
        EXPECT_EQ(enter.isAccepted(), kind == 1) << kind;
        EXPECT_EQ(dropped.count(), kind == 1 ? 1 : 0) << kind;
    }
}

TEST_F(ViewTest, EveryViewChangeReportsTheGeometryAndRaisesTheRegionFlag)
{
    Make(400, 300);
    // The first step below asks for the same 1:1 again, which shows that even an unchanged zoom
    // has to report the geometry.
    view->ZoomOneToOne();
    struct Step
    {
        char const* what;
        std::function<void()> act;
    };
    Step const steps[] = {
        {"1:1", [&] { view->ZoomOneToOne(); }},
        {"level", [&] { view->setZoomLevel(0.5); }},
        {"in", [&] { view->ZoomIn(); }},
        {"out", [&] { view->ZoomOut(); }},
        {"fit", [&] { view->ZoomFit(); }},
        {"recentre",
         [&]
         {
             // At 1:1 the image overflows the viewport, so there is something to scroll; the
             // fitted view left by the step before offers nothing.
             view->setZoomLevel(1.0);
             view->recenterView(0.9, 0.9);
         }},
        // A visible widget gets its resize event at once; a later paint would take the region.
        {"resize", [&] { view->resize(420, 310); }},
    };
    for (Step const& s : steps)
    {
        // A new spy for each step keeps the signals of earlier steps out of the count.
        QSignalSpy geometry(view.get(), &PreviewView::geometryChanged);
        s.act();
        ASSERT_GE(geometry.count(), 1) << s.what;
        // A step may report more than once, but each report has to carry the same reason.
        for (auto const& args : geometry)
            EXPECT_EQ(args.at(0).toInt(), RedrawViewChanged) << s.what;
        EXPECT_TRUE(scene->NeedsRegion()) << s.what;
    }
    // A resize of a fitted view fits again.
    view->ZoomFit();
    view->resize(800, 600);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->IsFitted());
    // No label is subtracted here. The width allows 780 / 4000 = 0.195 and the height 575 / 3000,
    // about 0.1917, so the height decides.
    EXPECT_DOUBLE_EQ(scene->Zoom(), std::min((800.0 - 20) / 4000, (600.0 - 25) / 3000));
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
