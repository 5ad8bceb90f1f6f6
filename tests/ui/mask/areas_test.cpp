// The mask tool's area commands and per-area effect values as the panel and the window see
// them (undo steps, published and directly written values, buttons), and what the tool draws
// over a real preview view. The rules of the areas and of the overlays on their own are tested
// in area_list_test.cpp and overlays_test.cpp.

#include "tests/ui/mask/MaskTestSupport.h"

#include <QGraphicsRectItem>
#include <QPainter>
#include <QScrollBar>

using namespace masktest;

namespace
{

class AreasTest : public MaskFixture
{
protected:
    /// Paints areas 0 to n - 1, each with one stroke, and gives area i the size value 10 (i + 1).
    void PaintAreas(int n)
    {
        for (int i = 0; i < n; ++i)
        {
            if (i > 0)
                control->NewLayerMask();
            PaintAt({100.0 + 200 * i, 100.0 + 150 * i});
            control->EffectSliderChanged(BEsi, 10 * (i + 1));
        }
        ASSERT_EQ(control->Areas().Count(), n);
    }
    QString SizeOf(int area) const
    {
        return control->Areas().Parameters(area)->values.value(BEsi).toString();
    }
    /// What the viewport shows now, the tool's item included.
    QImage Grab() { return scenetest::Grab(*view); }
    /// Covers the image with one flat colour just under the tool, standing for a light or a
    /// dark picture.
    void ShowFlatPicture(QColor const& colour)
    {
        auto* picture = new QGraphicsRectItem(scene->sceneRect());
        picture->setPen(Qt::NoPen);
        picture->setBrush(colour);
        picture->setZValue(control->zValue() - 0.5);
        scene->addItem(picture);
    }
    /// The viewport with the pointer gone, so no brush cursor is drawn.
    QImage GrabWithoutPointer()
    {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(view.get(), &leave);
        QCoreApplication::processEvents();
        return Grab();
    }
    QColor Shown(QImage const& picture, QPointF const& scenePoint) const
    {
        QPoint const p = ViewPoint(scenePoint);
        return scenetest::At(picture, p.x(), p.y());
    }
    static int Distance(QColor const& a, QColor const& b)
    {
        return std::max(
            {std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
    }
};

TEST_F(AreasTest, APaintedAreaStaysPlainlyVisibleOnLightAndDarkPictures)
{
    for (QColor const& ground : {QColor(Qt::white), QColor(Qt::black), QColor(230, 225, 210)})
    {
        SCOPED_TRACE(ground.name().toStdString());
        Make();
        control->ShowInPreview();
        ShowFlatPicture(ground);
        PaintAt({300, 300});
        QImage const shown = GrabWithoutPointer();
        // Along the stroke, away from its marker at its first point.
        QColor const painted = Shown(shown, {340, 304});
        EXPECT_GE(Distance(painted, ground), 80) << painted.name().toStdString();
        EXPECT_GT(painted.red(), painted.green() + 60);
        // The overlay stays where the brush went.
        EXPECT_EQ(Shown(shown, {600, 500}), ground);
    }
}

TEST_F(AreasTest, AnotherImageShowsNoMarkerOrOverlayOfThePreviousOne)
{
    Make();
    control->ShowInPreview();
    ShowFlatPicture(Qt::white);
    PaintAt({300, 300});
    QString const strokes = window.parameters.value(PBm1).toString();
    QString const list = window.parameters.value(PBco).toString();
    QImage const first = GrabWithoutPointer();
    ASSERT_NE(Shown(first, {300, 300}), QColor(Qt::white)); // the marker
    ASSERT_NE(Shown(first, {340, 304}), QColor(Qt::white)); // the overlay

    // A newly added image whose parameters carry no areas, at the same size.
    host.currentId = 8;
    QImage const added = GrabWithoutPointer();
    int kind = 0;
    EXPECT_EQ(control->HitTestAreaMarker({300, 300}, 1.0f, kind), -1);
    EXPECT_FALSE(control->HasMasks());
    for (QPointF const& p : {QPointF(300, 300), QPointF(340, 304)})
        EXPECT_EQ(Shown(added, p), QColor(Qt::white)) << p.x();
    Settle();
    EXPECT_EQ(Shown(GrabWithoutPointer(), {340, 304}), QColor(Qt::white));

    // Back on the first image, the window pushes its values: its area returns.
    host.currentId = 7;
    control->SetValueWithKey(PBm1, strokes);
    control->SetValueWithKey(PBco, list);
    Settle();
    QImage const back = GrabWithoutPointer();
    EXPECT_EQ(control->HitTestAreaMarker({300, 300}, 1.0f, kind), 0);
    EXPECT_NE(Shown(back, {340, 304}), QColor(Qt::white));
}

TEST_F(AreasTest, DeleteRemovesTheSelectedAreaOrClearsTheOnlyOne)
{
    Make();
    PaintAreas(2);
    ASSERT_EQ(control->Areas().Selected(), 1);
    log->Clear();
    control->DeleteLayerMask();
    EXPECT_EQ(control->Areas().Count(), 1);
    EXPECT_EQ(control->Areas().Selected(), 0);
    EXPECT_EQ(log->Undos(), 1);
    EXPECT_EQ(window.parameters.value(PBm2).toString(), "-1");
    EXPECT_EQ(SizeOf(0), "10");

    // The only area loses its strokes and keeps its values.
    log->Clear();
    control->DeleteLayerMask();
    EXPECT_EQ(control->Areas().Count(), 1);
    EXPECT_TRUE(control->Areas().Strokes(0)->strokes.empty());
    EXPECT_EQ(SizeOf(0), "10");
    EXPECT_EQ(log->Undos(), 1);
    EXPECT_FALSE(control->DeleteAreaButton()->isEnabled());
}

TEST_F(AreasTest, ResetLeavesOneEmptyAreaWithAreaZerosValues)
{
    Make();
    PaintAreas(3);
    log->Clear();
    control->Reset();
    EXPECT_EQ(control->Areas().Count(), 1);
    EXPECT_EQ(control->Areas().Selected(), 0);
    EXPECT_TRUE(control->Areas().Strokes(0)->strokes.empty());
    EXPECT_EQ(SizeOf(0), "10");
    EXPECT_EQ(log->Undos(), 1);
    EXPECT_EQ(window.parameters.value(PBm2).toString(), "-1");
}

TEST_F(AreasTest, NewAreaFillsEmptyAreasFirstAndStopsAtThree)
{
    Make();
    // Area 0 empty: it is selected again, nothing is added.
    log->Clear();
    control->NewLayerMask();
    EXPECT_EQ(control->Areas().Count(), 1);
    EXPECT_EQ(control->Areas().Selected(), 0);
    EXPECT_EQ(log->Undos(), 1);
    EXPECT_EQ(log->Values(), 0);
    EXPECT_TRUE(window.directKeys.contains(PBco));

    PaintAreas(3);
    EXPECT_FALSE(control->NewAreaButton()->isEnabled());
    control->NewLayerMask();
    EXPECT_EQ(control->Areas().Count(), 3);

    // With a host selection area 0 counts as masked: unpainted area 0 with 1 and 2 painted.
    host.hasSelection = true;
    control->SelectLayer(0);
    control->ClearCurrentMask();
    EXPECT_TRUE(control->Areas().Strokes(0)->strokes.empty());
    EXPECT_FALSE(control->NewAreaButton()->isEnabled());
    host.hasSelection = false;
    control->UpdateAreaButtons();
    EXPECT_TRUE(control->NewAreaButton()->isEnabled());
}

TEST_F(AreasTest, SelectingShowsTheAreasValuesWithoutUndo)
{
    Make();
    PaintAreas(2);
    log->Clear();
    control->SelectLayer(0);
    EXPECT_EQ(groups[FiCO].size->Value(), 10);
    EXPECT_EQ(window.parameters.value(BEsi).toInt(), 10);
    control->SelectLayer(1);
    EXPECT_EQ(groups[FiCO].size->Value(), 20);
    EXPECT_EQ(log->entries.size(), 0) << log->Text().toStdString();

    // A user edit on a painted area is reported for a redraw; the control's own gesture end
    // brings the undo step.
    groups[FiCO].pressure->EmitValue(-40);
    EXPECT_EQ(control->Areas().Parameters(1)->values.value(BEpr).toInt(), -40);
    EXPECT_TRUE(log->keys.contains(PBco));
    EXPECT_EQ(log->Undos(), 0);
    groups[FiCO].pressure->EmitUndoStep();
    EXPECT_GE(log->Undos(), 1);
}

TEST_F(AreasTest, AnEffectOnAnEmptyAreaIsWrittenQuietlyAndShowsTheMessage)
{
    Make();
    Settle();
    clock->Advance(6000); // the message of the first push has run out
    ASSERT_GE(control->Overlays().EmptyAreaMessageFade(), 0.99);
    log->Clear();
    window.directKeys.clear();
    groups[FiCO].size->EmitValue(35);
    EXPECT_EQ(log->Values(), 0) << log->Text().toStdString();
    EXPECT_EQ(window.parameters.value(BEsi).toInt(), 35);
    EXPECT_TRUE(window.parameters.value(SEmo).toBool());
    EXPECT_TRUE(window.directKeys.contains(PBco));
    EXPECT_TRUE(window.directKeys.contains(PBm1));
    MaskLayers stored;
    stored.FromText(window.parameters.value(PBco).toString());
    EXPECT_EQ(stored.Parameters(0)->values.value(BEsi).toInt(), 35);

    // Shown for five seconds.
    EXPECT_LT(control->Overlays().EmptyAreaMessageFade(), 0.99);
    clock->Advance(4800);
    EXPECT_LT(control->Overlays().EmptyAreaMessageFade(), 0.99);
    QImage const shown = Grab();
    clock->Advance(300);
    EXPECT_GE(control->Overlays().EmptyAreaMessageFade(), 0.99);
    QImage const gone = Grab();
    EXPECT_NE(shown, gone);

    // New Area hides it at once.
    groups[FiCO].size->EmitValue(36);
    ASSERT_LT(control->Overlays().EmptyAreaMessageFade(), 0.99);
    control->NewLayerMask();
    EXPECT_GE(control->Overlays().EmptyAreaMessageFade(), 0.99);
}

TEST_F(AreasTest, APushedAreaListOfZeroGivesTheDefaultArea)
{
    Make({FiCO, FiST});
    EXPECT_EQ(control->AreaList().EffectKeys(), (QVector<int>{BEse, BEsi, BEpr, BEbs}));
    PaintAreas(2);
    control->SetValueWithKey(PBco, QStringLiteral("0"));
    EXPECT_EQ(control->Areas().Count(), 1);
    EXPECT_EQ(control->Areas().Selected(), 0);
    EXPECT_EQ(SizeOf(0), "0");
    // Only the current medium's box shows.
    EXPECT_FALSE(groups[FiCO].box->isHidden());
    EXPECT_TRUE(groups[FiST].box->isHidden());
    control->SetFilterMode(FiST);
    EXPECT_TRUE(groups[FiCO].box->isHidden());
    EXPECT_FALSE(groups[FiST].box->isHidden());
}

TEST_F(AreasTest, TheHoveredAreaShowsInRedAtFortyPercent)
{
    host.hostKind = 3;
    host.hasSelection = true;
    host.SetSelection(IntRect(200, 100, 601, 401));
    Make();
    control->ShowInPreview();
    control->MaskOverlayChanged(false); // the hover alone shows the area
    Settle();
    // Area 0 has a marker at the selection's centre although it has no strokes.
    EXPECT_EQ(control->AreaMarkerPosition(0, 1.0f), QPointF(400, 250));
    QPointF const away(100, 500);
    QEvent leave(QEvent::Leave);
    // The marker hovered, then the pointer away from it, each picture without the brush cursor.
    auto picture = [&](QPointF const& at)
    {
        Hover(at);
        QCoreApplication::sendEvent(view.get(), &leave);
        QCoreApplication::processEvents();
        return Grab();
    };
    Grab();
    QImage const after = picture({402, 251});
    EXPECT_EQ(control->Overlays().HoverKind(), 1);
    EXPECT_EQ(control->Overlays().HoverArea(), 0);
    QImage const before = picture(away);
    EXPECT_EQ(control->Overlays().HoverKind(), 0);
    ASSERT_EQ(picture({402, 251}), after);
    // The host selection fills hover image 0 completely in pure red.
    QPoint const probe = ViewPoint({700, 520}); // away from the marker and the brush cursor
    QColor const under = scenetest::At(before, probe.x(), probe.y());
    QColor const over = scenetest::At(after, probe.x(), probe.y());
    EXPECT_NEAR(over.red(), 0.6 * under.red() + 0.4 * 255, 1.5);
    EXPECT_NEAR(over.green(), 0.6 * under.green(), 1.5);
    EXPECT_NEAR(over.blue(), 0.6 * under.blue(), 1.5);
    // Outside the image the overlay leaves the view alone.
    QPoint const outside = ViewPoint({-20, -20});
    if (outside.x() >= 0 && outside.y() >= 0)
    {
        EXPECT_EQ(scenetest::At(after, outside.x(), outside.y()),
                  scenetest::At(before, outside.x(), outside.y()));
    }

    // A painted area's hover image holds its strokes: the dab's middle is red.
    host.hasSelection = false;
    control->SetValueWithKey(PBco, QStringLiteral("0"));
    PaintAt({300, 300});
    QImage const& hover = control->Overlays().HoverImage(0);
    QPoint const centre = ViewPoint({300, 300}) -
                          QPoint(std::max(0, ViewPoint({0, 0}).x()), std::max(0, ViewPoint({0, 0}).y()));
    QColor const dab = hover.pixelColor(centre);
    EXPECT_GT(dab.alpha(), 0);
    EXPECT_EQ(dab.green(), 0);
    EXPECT_EQ(dab.blue(), 0);
}

TEST_F(AreasTest, MarkersNeedAScenOfMoreThan150ScreenPixels)
{
    host.layerRect = IntRect(0, 0, 150, 120);
    Make();
    PaintAt({20, 20});
    int kind = 0;
    EXPECT_EQ(control->HitTestAreaMarker({20, 20}, 1.0f, kind), -1);
    // Every press paints there.
    log->Clear();
    Stroke({{20, 20}, {40, 30}});
    EXPECT_EQ(log->Undos(), 1);
    EXPECT_EQ(control->Areas().Strokes(0)->strokes.size(), 2u);

    host.layerRect = IntRect(0, 0, 151, 151);
    scene->ResetForNewImage();
    view->ResetForNewImage();
    view->setZoomLevel(1.0);
    EXPECT_EQ(control->HitTestAreaMarker({20, 20}, 1.0f, kind), 0);
    EXPECT_EQ(kind, 1);
}

TEST_F(AreasTest, OverlaysClearedByScrollingComeBackWithinASecond)
{
    host.layerRect = IntRect(0, 0, 2000, 1500);
    Make({FiCO}, 800, 600);
    control->ShowInPreview();
    PaintAt(view->mapToScene(view->viewport()->rect().center()));
    control->MaskOverlayChanged(true);
    Settle();
    Grab();
    auto covered = [this]
    {
        QImage const& area = control->Overlays().AreaImage();
        int n = 0;
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x)
                n += qAlpha(area.pixel(x, y)) > 0 ? 1 : 0;
        return n;
    };
    ASSERT_GT(covered(), 0);
    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->value() + 40);
    Grab(); // the next paint notices the changed view
    EXPECT_EQ(covered(), 0);
    clock->Advance(1000);
    EXPECT_GT(covered(), 0);
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
