// The mask overlays on their own, over a view given as plain numbers: the overlay rectangles,
// the markers and their hit-test, the throttled rebuilds of the buffers, the empty-area
// message, and what is drawn in which state.

#include "render/parameters/ParameterIds.h"
#include "tests/support/FakeHostAdapter.h"
#include "tests/ui/controls/ControlTestSupport.h"
#include "tests/ui/mask/ManualClock.h"
#include "ui/mask/MaskAreas.h"
#include "ui/mask/MaskOverlays.h"

#include <QPainter>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace
{

using namespace ParamId;
using masktest::ManualClock;

/// The preview as numbers: by default an 800 x 600 image at 1:1 in the top-left corner of a
/// 900 x 700 viewport.
class FakeView : public MaskOverlayView
{
public:
    QRect imageInView{0, 0, 800, 600};
    QSize viewport{900, 700};
    QRectF scene{0, 0, 800, 600};
    float zoom = 1.0f;
    IHostAdapter* host = nullptr;

    QRect ImageRectInView() const override { return imageInView; }
    QSize ViewportSize() const override { return viewport; }
    QRectF SceneRect() const override { return scene; }
    float Zoom() const override { return zoom; }
    IHostAdapter* Host() const override { return host; }
};

/// A host whose selection, when it has one, covers the whole image.
class SelectionHost : public testhost::FakeHostAdapter
{
public:
    IntRect selection{0, 0, 800, 600};
    IntRect GetSelectionRect() override { return selection; }
    int ReadScaledMaskPixels(Image<unsigned char>& mask, Vector2<int> const&) override
    {
        mask.Fill(static_cast<unsigned char>(255), mask.bounds());
        return 0;
    }
};

class OverlaysTest : public ::testing::Test
{
protected:
    OverlaysTest()
    {
        host.layerRect = IntRect(0, 0, 800, 600);
        view.host = &host;
        areas.SetEffectKeys({BEsi}, {});
        areas.MakeDefault();
    }

    /// One short stroke starting at the normalised point.
    static std::shared_ptr<MaskBrushStroke> StrokeAt(double x, double y)
    {
        auto stroke = std::make_shared<MaskBrushStroke>(0.2f, 0.0f, 1.0f);
        stroke->points = {QPointF(x, y), QPointF(x + 0.01, y)};
        return stroke;
    }
    static QString TextAt(double x)
    {
        BrushMask mask;
        mask.strokes.push_back(StrokeAt(x, 0.5));
        return mask.ToText();
    }
    /// Gives the buffers the view's rectangles and lets the rebuild a second later run.
    void Follow()
    {
        overlays.FollowView(true);
        clock->Advance(1100);
    }
    /// Whether the overlay image covers the scene point (zoom 1, image at the view's corner).
    static bool Covered(QImage const& image, QPointF const& p)
    {
        return qAlpha(image.pixel(p.toPoint())) > 0;
    }
    static int CoveredPixels(QImage const& image)
    {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        return n;
    }

    SelectionHost host;
    FakeView view;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    MaskAreas areas{PBco, {PBm1, PBm2, PBm3}, [this] { return host.HasSelection(); }};
    MaskOverlays overlays{areas, view, clock};
};

TEST_F(OverlaysTest, OverlayRectIsTheImageInOverlayPixelsClippedToTheView)
{
    struct Case
    {
        char const* name;
        QRect imageInView;
        QSize viewport;
        float zoom;
        QRectF whole;
        QRectF clipped;
    };
    for (Case const& c : {
             Case{"1:1 inside the view",
                  {50, 40, 800, 600},
                  {900, 700},
                  1.0f,
                  {50, 40, 800, 600},
                  {50, 40, 800, 600}},
             Case{"1:2, view pixels", {0, 0, 400, 300}, {900, 700}, 0.5f, {0, 0, 400, 300}, {0, 0, 400, 300}},
             Case{"1:1 scrolled past the top left",
                  {-100, -40, 800, 600},
                  {500, 400},
                  1.0f,
                  {-100, -40, 800, 600},
                  {0, 0, 500, 400}},
             // Above zoom 1 overlay pixels are image pixels: the view holds 450 x 350 of them.
             Case{"2:1, image pixels",
                  {-100, -40, 1600, 1200},
                  {900, 700},
                  2.0f,
                  {-50, -20, 800, 600},
                  {0, 0, 450, 350}},
             Case{"no view", {}, {}, 1.0f, {}, {}},
         })
    {
        SCOPED_TRACE(c.name);
        view.imageInView = c.imageInView;
        view.viewport = c.viewport;
        view.zoom = c.zoom;
        EXPECT_EQ(overlays.OverlayRect(false), c.whole);
        EXPECT_EQ(overlays.OverlayRect(true), c.clipped);
    }
}

TEST_F(OverlaysTest, MarkersNeedASceneOfMoreThan150ScreenPixels)
{
    areas.AddStroke(0, StrokeAt(0.1, 0.1));
    struct Case
    {
        QRectF scene;
        float zoom;
        bool markers;
    };
    for (Case const& c : {Case{{0, 0, 150, 120}, 1.0f, false}, Case{{0, 0, 151, 151}, 1.0f, true},
                          Case{{0, 0, 302, 302}, 0.5f, true}, Case{{0, 0, 302, 300}, 0.5f, false},
                          Case{{0, 0, 80, 80}, 2.0f, true}, Case{{}, 1.0f, false}})
    {
        SCOPED_TRACE(testing::Message() << c.scene.width() << " x " << c.scene.height() << " at " << c.zoom);
        view.scene = c.scene;
        EXPECT_EQ(overlays.SceneLargeEnoughForMarkers(c.zoom), c.markers);
        // Without markers nothing is hit and the kind is left alone.
        int kind = 7;
        int const hit = overlays.HitTestAreaMarker(QPointF(80, 60), c.zoom, kind);
        EXPECT_EQ(hit, c.markers ? 0 : -1);
        EXPECT_EQ(kind, c.markers ? 1 : 7);
    }
}

TEST_F(OverlaysTest, HitTestPrefersTheSelectedMarkerWithinReachElseTheNearest)
{
    // Markers at (200, 150), (216, 150) and (600, 450); area 1 selected.
    areas.AddStroke(0, StrokeAt(0.25, 0.25));
    ASSERT_TRUE(areas.SelectOrAddEmpty());
    areas.AddStroke(1, StrokeAt(0.27, 0.25));
    ASSERT_TRUE(areas.SelectOrAddEmpty());
    areas.AddStroke(2, StrokeAt(0.75, 0.75));
    areas.Select(1);
    ASSERT_EQ(overlays.AreaMarkerPosition(1), QPointF(216, 150));
    struct Case
    {
        QPointF at;
        float zoom;
        int area;
        int kind;
    };
    // Reach is twice the 8-screen-pixel radius.
    for (Case const& c :
         {Case{{205, 150}, 1.0f, 0, 2}, Case{{214, 150}, 1.0f, 1, 1}, Case{{600, 465}, 1.0f, 2, 2},
          Case{{600, 467}, 1.0f, -1, 0}, Case{{400, 300}, 1.0f, -1, 0}, Case{{210, 150}, 2.0f, 1, 1},
          Case{{203, 150}, 2.0f, 0, 2}, Case{{600, 459}, 2.0f, -1, 0}})
    {
        SCOPED_TRACE(testing::Message() << c.at.x() << ", " << c.at.y() << " at " << c.zoom);
        int kind = 7;
        EXPECT_EQ(overlays.HitTestAreaMarker(c.at, c.zoom, kind), c.area);
        EXPECT_EQ(kind, c.kind);
    }

    // Area 0 without strokes has a marker at the centre of the host's selection.
    areas.MakeDefault();
    EXPECT_EQ(overlays.AreaMarkerPosition(0), QPointF(0, 0));
    host.hasSelection = true;
    host.selection = IntRect(200, 100, 601, 401);
    EXPECT_EQ(overlays.AreaMarkerPosition(0), QPointF(400, 250));
    int kind = 0;
    EXPECT_EQ(overlays.HitTestAreaMarker(QPointF(402, 251), 1.0f, kind), 0);
    EXPECT_EQ(kind, 1);
}

TEST_F(OverlaysTest, AreaRebuildsAreThrottledToOneDeferredRunPer500Ms)
{
    overlays.SetShown(true);
    Follow();
    QSignalSpy rebuilt(&overlays, &MaskOverlays::areaImageRebuilt);
    clock->Advance(600);
    areas.ReadStrokes(0, TextAt(0.25));
    overlays.UpdateCurrentMask(); // runs at once
    EXPECT_TRUE(Covered(overlays.AreaImage(), {200, 300}));
    EXPECT_EQ(rebuilt.count(), 1);
    areas.ReadStrokes(0, TextAt(0.75));
    overlays.UpdateCurrentMask(); // too early: one deferred run
    overlays.UpdateCurrentMask();
    EXPECT_TRUE(Covered(overlays.AreaImage(), {200, 300}));
    EXPECT_FALSE(Covered(overlays.AreaImage(), {600, 300}));
    clock->Advance(480);
    EXPECT_FALSE(Covered(overlays.AreaImage(), {600, 300}));
    clock->Advance(30);
    EXPECT_TRUE(Covered(overlays.AreaImage(), {600, 300}));
    EXPECT_FALSE(Covered(overlays.AreaImage(), {200, 300}));
    EXPECT_EQ(rebuilt.count(), 2);
    // Unchanged strokes rebuild nothing.
    clock->Advance(600);
    overlays.UpdateCurrentMask();
    EXPECT_EQ(rebuilt.count(), 2);
}

TEST_F(OverlaysTest, TheBuffersFollowTheViewAndComeBackASecondLater)
{
    areas.AddStroke(0, StrokeAt(0.5, 0.5));
    Follow();
    int const before = CoveredPixels(overlays.AreaImage());
    ASSERT_GT(before, 0);
    EXPECT_FALSE(overlays.FollowView(false)); // the same view keeps its buffers
    EXPECT_EQ(CoveredPixels(overlays.AreaImage()), before);

    view.imageInView.translate(-40, 0); // scrolled
    EXPECT_TRUE(overlays.FollowView(false));
    EXPECT_EQ(CoveredPixels(overlays.AreaImage()), 0);
    for (int slot = 0; slot < MaskLayers::kSlotCount; ++slot)
        EXPECT_EQ(CoveredPixels(overlays.HoverImage(slot)), 0);
    clock->Advance(990);
    EXPECT_EQ(CoveredPixels(overlays.AreaImage()), 0);
    clock->Advance(20);
    EXPECT_GT(CoveredPixels(overlays.AreaImage()), 0);
    // The stroke moved 40 overlay pixels left with the image.
    EXPECT_TRUE(Covered(overlays.AreaImage(), {360, 300}));
}

TEST_F(OverlaysTest, HoverImagesAreForcedOnceAfterEachPushedValue)
{
    Follow();
    QSignalSpy rebuilt(&overlays, &MaskOverlays::hoverImagesRebuilt);
    overlays.ForceHoverMasksOnce();
    overlays.ForceHoverMasksOnce();
    EXPECT_EQ(rebuilt.count(), 1);
    overlays.ReleaseHoverMasks();
    overlays.ForceHoverMasksOnce();
    EXPECT_EQ(rebuilt.count(), 2);

    // A host selection fills hover image 0 although area 0 has no strokes.
    host.hasSelection = true;
    overlays.UpdateHoverMask(true);
    QImage const& hover = overlays.HoverImage(0);
    EXPECT_EQ(CoveredPixels(hover), hover.width() * hover.height());
    EXPECT_EQ(QColor::fromRgba(hover.pixel(10, 10)), QColor(255, 0, 0));
}

TEST_F(OverlaysTest, TheEmptyAreaMessageShowsForFiveSecondsAndStopsAtOnceOnCancel)
{
    EXPECT_GE(overlays.EmptyAreaMessageFade(), 0.99);
    overlays.ShowEmptyAreaMessage();
    EXPECT_LT(overlays.EmptyAreaMessageFade(), 0.99);
    clock->Advance(4900);
    EXPECT_LT(overlays.EmptyAreaMessageFade(), 0.99);
    clock->Advance(200);
    EXPECT_GE(overlays.EmptyAreaMessageFade(), 0.99);

    // A second start runs its own five seconds; the first run's ticks no longer count.
    overlays.ShowEmptyAreaMessage();
    clock->Advance(3000);
    overlays.ShowEmptyAreaMessage();
    QSignalSpy repaints(&overlays, &MaskOverlays::changed);
    clock->Advance(1000);
    EXPECT_LE(repaints.count(), 21); // one run: a frame every 50 ms
    clock->Advance(3000);
    EXPECT_LT(overlays.EmptyAreaMessageFade(), 0.99);
    overlays.CancelEmptyAreaMessage();
    EXPECT_EQ(overlays.EmptyAreaMessageFade(), 1.0);
    clock->Advance(500);
    EXPECT_EQ(overlays.EmptyAreaMessageFade(), 1.0);
}

TEST_F(OverlaysTest, WhatIsDrawnFollowsTheOverlayTheHoverAndTheStrokeInProgress)
{
    // Area 0 painted at (200, 300), area 1 at (600, 300), area 0 selected.
    areas.AddStroke(0, StrokeAt(0.25, 0.5));
    ASSERT_TRUE(areas.SelectOrAddEmpty());
    areas.AddStroke(1, StrokeAt(0.75, 0.5));
    areas.Select(0);
    Follow();
    QPointF const area0(212, 300);
    QPointF const area1(612, 300);
    QPointF const inProgress(400, 500);
    struct Case
    {
        char const* name;
        bool shown;
        int hoverArea;
        int hoverKind;
        bool painting;
        bool area0;
        bool area1;
        bool stroke;
    };
    for (Case const& c : {
             Case{"overlay shown", true, -1, 0, false, true, false, false},
             Case{"overlay hidden", false, -1, 0, false, false, false, false},
             Case{"hidden, another area's marker hovered", false, 1, 2, false, false, true, false},
             Case{"hidden, the selected area's marker hovered", false, 0, 1, false, true, false, false},
             Case{"shown, another area's marker hovered", true, 1, 2, false, true, true, false},
             Case{"hidden, painting", false, -1, 0, true, true, false, true},
         })
    {
        SCOPED_TRACE(c.name);
        overlays.SetShown(c.shown);
        overlays.SetHover(c.hoverArea, c.hoverKind);
        std::shared_ptr<MaskBrushStroke> const stroke = StrokeAt(0.5, 0.8);
        if (c.painting && c.stroke)
        {
            auto const dab = MakeMaskBrushImage(*stroke, QRect(0, 0, 800, 600), Qt::red);
            stroke->BeginAt(inProgress, overlays.StrokeTarget(), *dab, QRect(0, 0, 800, 600));
        }
        QImage picture(900, 700, QImage::Format_RGB32);
        picture.fill(Qt::white);
        {
            QPainter painter(&picture);
            overlays.Draw(painter, view.imageInView, 1.0f, c.painting);
        }
        auto red = [&](QPointF const& p)
        {
            QColor const shown = picture.pixelColor(p.toPoint());
            // A single dab at 0.4 opacity is a pale red.
            return shown.red() > shown.green() + 20;
        };
        EXPECT_EQ(red(area0), c.area0);
        EXPECT_EQ(red(area1), c.area1);
        EXPECT_EQ(red(inProgress), c.stroke);
        // Markers at each painted area's first point, the selected one with a black centre; none
        // while painting.
        EXPECT_EQ(picture.pixelColor(200, 300) == QColor(Qt::black), !c.painting);
        EXPECT_EQ(picture.pixelColor(600, 300) != picture.pixelColor(area1.toPoint()), !c.painting);
        overlays.ClearAreaImage();
        clock->Advance(600);
        overlays.UpdateCurrentMask();
    }
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
