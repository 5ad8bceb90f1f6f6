// The mask tool's set-up, its brush and strokes played with the mouse on a real preview view,
// and its keys (through the application, as the event filter sees them).

#include "tests/ui/mask/MaskTestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

using namespace masktest;

namespace
{

class ToolTest : public MaskFixture
{
protected:
    /// A key event through the application's filters, as the window system delivers it.
    void Key(QObject* target, QEvent::Type type, int key, bool held = false,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event(type, key, modifiers, QString(), held);
        QCoreApplication::sendEvent(target, &event);
    }
    void Tap(QObject* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        Key(target, QEvent::KeyPress, key, false, modifiers);
        Key(target, QEvent::KeyRelease, key, false, modifiers);
    }
    /// Press, n auto-repeated release and press pairs, then the real release.
    void Hold(QObject* target, int key, int repeats = 3)
    {
        Key(target, QEvent::KeyPress, key);
        for (int i = 0; i < repeats; ++i)
        {
            Key(target, QEvent::KeyRelease, key, true);
            Key(target, QEvent::KeyPress, key, true);
        }
        Key(target, QEvent::KeyRelease, key);
    }

    /// The tool filters the application's keys as the window installs it.
    void Install()
    {
        control->ShowInPreview();
        qApp->installEventFilter(control.get());
    }
    void Uninstall() { qApp->removeEventFilter(control.get()); }
};

TEST_F(ToolTest, SetUpGivesOneDefaultAreaKeysAndStoredBrush)
{
    // The preference keys are the slider keys in decimal.
    EXPECT_EQ(PBsi, 1346532201);
    EXPECT_EQ(PBfe, 1346528869);
    EXPECT_EQ(PBfl, 1346528876);
    Make();
    EXPECT_EQ(control->GetKeys(), (QVector<int>{PBco, PBm1, PBm2, PBm3}));
    EXPECT_EQ(control->Areas().Count(), 1);
    EXPECT_EQ(control->Areas().Selected(), 0);
    EXPECT_EQ(control->AreaList().EffectKeys(), (QVector<int>{BEse, BEsi, BEpr, BEbs}));
    ParameterMap const& values = control->Areas().Parameters(0)->values;
    for (int key : {BEse, BEsi, BEpr, BEbs})
        EXPECT_EQ(values.value(key).toString(), "0") << ParameterIdToText(key).toStdString();
    EXPECT_EQ(control->Strokes().BrushSize(), 40);
    EXPECT_EQ(control->Strokes().Feather(), 50);
    EXPECT_EQ(control->Strokes().Amount(), 100);
    // Pushing shows without reporting.
    EXPECT_EQ(log->entries.size(), 0) << log->Text().toStdString();

    // Stored values come back; a text that is no number reads as 0, and the slider shows the
    // size within its range.
    {
        QSettings settings;
        settings.beginGroup("FilterDialog");
        settings.setValue("Brush Control (1346532201)", 2);
        settings.setValue("Brush Control (1346528869)", "soft");
        settings.setValue("Brush Control (1346528876)", 70);
    }
    Make();
    EXPECT_EQ(control->Strokes().BrushSize(), 2);
    EXPECT_EQ(control->Strokes().Feather(), 0);
    EXPECT_EQ(control->Strokes().Amount(), 70);
    EXPECT_EQ(control->SizeSlider()->Value(), 4);

    // Moving a slider stores its value and shows the brush in the middle of the preview.
    QSignalSpy select(control.get(), &InPreviewPaintControl::SwitchToInpreviewControl);
    control->FeatherSlider()->EmitValue(30);
    EXPECT_EQ(control->Strokes().Feather(), 30);
    EXPECT_TRUE(control->Strokes().CentrePreview());
    EXPECT_EQ(BrushSliderControl::StoredValue(PBfe, 50), 30);
    control->SizeSlider()->EmitValue(60);
    EXPECT_EQ(select.count(), 1);
    EXPECT_EQ(BrushSliderControl::StoredValue(PBsi, 40), 60);
    control->DefaultsLoaded();
    EXPECT_EQ(control->Strokes().BrushSize(), 40);
    EXPECT_EQ(control->Strokes().Feather(), 50);
    EXPECT_EQ(control->Strokes().Amount(), 100);
}

TEST_F(ToolTest, AStrokeIsPublishedOnceWithPointsOfTheLayer)
{
    Make();
    log->Clear();
    QSignalSpy cancel(control.get(), &InPreviewPaintControl::CancelRender);
    Stroke({{200, 150}, {260, 150}, {320, 180}});
    ASSERT_EQ(cancel.count(), 1);
    EXPECT_FALSE(control->Strokes().Painting());
    EXPECT_EQ(log->keys, (QList<int>{PBco, PBm1, PBm2, PBm3}));
    EXPECT_EQ(log->Undos(), 1);
    EXPECT_EQ(log->entries.last(), "undo");
    EXPECT_EQ(window.parameters.value(PBm2).toString(), "-1");
    EXPECT_EQ(window.parameters.value(PBm3).toString(), "-1");

    // What the renderers rebuild from the published texts is the painted stroke.
    MaskLayers const published = Published();
    ASSERT_EQ(published.Count(), 1);
    auto const& strokes = published.Strokes(0)->strokes;
    ASSERT_EQ(strokes.size(), 1u);
    ASSERT_GE(strokes[0]->points.size(), 2u);
    EXPECT_NEAR(strokes[0]->points.front().x(), 200.0 / 800, 1e-5);
    EXPECT_NEAR(strokes[0]->points.front().y(), 150.0 / 600, 1e-5);
    EXPECT_NEAR(strokes[0]->points.back().x(), 320.0 / 800, 1e-5);
    EXPECT_NEAR(strokes[0]->size, 0.4f, 1e-6);
    EXPECT_NEAR(strokes[0]->feather, 0.5f, 1e-6);
    EXPECT_FLOAT_EQ(strokes[0]->flow, 1.0f);

    // Erasing records a negative flow, amount 0 a flow of 0.
    control->EraseButtonChanged(true);
    EXPECT_FALSE(control->AddButton()->isChecked());
    Stroke({{400, 300}, {450, 300}});
    control->PaintButtonChanged(true);
    control->SetFlow(0);
    Settle();
    Stroke({{100, 100}, {150, 100}});
    MaskLayers const after = Published();
    auto const& all = after.Strokes(0)->strokes;
    ASSERT_EQ(all.size(), 3u);
    EXPECT_FLOAT_EQ(all[1]->flow, -1.0f);
    EXPECT_FLOAT_EQ(all[2]->flow, 0.0f);
    EXPECT_EQ(log->Undos(), 3);
}

TEST_F(ToolTest, LeavingWithTheButtonDownEndsTheStrokeOnce)
{
    Make();
    log->Clear();
    Mouse(QEvent::MouseButtonPress, {200, 200}, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, {260, 200}, Qt::NoButton, Qt::LeftButton);
    ASSERT_TRUE(control->Strokes().Painting());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view.get(), &leave);
    EXPECT_FALSE(control->Strokes().Painting());
    EXPECT_EQ(log->Undos(), 1);
    int const values = log->Values();
    Mouse(QEvent::MouseButtonRelease, {300, 200}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(log->Undos(), 1);
    EXPECT_EQ(log->Values(), values);
    EXPECT_EQ(Published().Strokes(0)->strokes.size(), 1u);
}

TEST_F(ToolTest, APressRightAfterTheViewChangedStillPaints)
{
    Make();
    Stroke({{200, 150}, {260, 150}});
    // A smaller viewport drops the dab at the next paint, while the clock still holds off the
    // size preview's rebuild: the next press must make its own.
    view->resize(600, 450);
    QCoreApplication::processEvents();
    view->viewport()->grab();
    ASSERT_FALSE(control->Strokes().HasDab());
    Stroke({{100, 100}, {150, 100}});
    EXPECT_EQ(Published().Strokes(0)->strokes.size(), 2u);
}

TEST_F(ToolTest, APressOnAMarkerSelectsItsAreaWithoutPainting)
{
    Make();
    PaintAt({200, 200});
    control->NewLayerMask();
    PaintAt({500, 400});
    ASSERT_EQ(control->Areas().Count(), 2);
    ASSERT_EQ(control->Areas().Selected(), 1);
    log->Clear();
    window.directKeys.clear();
    // Area 0's marker sits at its first point.
    Stroke({{203, 202}, {240, 240}});
    EXPECT_EQ(control->Areas().Selected(), 0);
    EXPECT_EQ(log->entries.size(), 0) << log->Text().toStdString();
    EXPECT_TRUE(window.directKeys.contains(PBco));
    EXPECT_EQ(control->Areas().Strokes(0)->strokes.size(), 1u);
    EXPECT_EQ(control->Areas().Strokes(1)->strokes.size(), 1u);

    // The Before key leaves the mouse to the view: nothing is painted.
    window.beforeHeld = true;
    Stroke({{600, 100}, {650, 100}});
    EXPECT_EQ(log->entries.size(), 0);
    window.beforeHeld = false;
}

TEST_F(ToolTest, TappedAndHeldKeys)
{
    Make();
    Install();
    QWidget* target = view.get();
    QSignalSpy overlayBox(control.get(), &InPreviewPaintControl::SetMaskOverlayCheckbox);

    // E tapped keeps erasing; B adds again.
    Tap(target, Qt::Key_E);
    EXPECT_TRUE(control->Strokes().EraseMode());
    EXPECT_TRUE(control->EraseButton()->isChecked());
    EXPECT_FALSE(control->AddButton()->isChecked());
    Tap(target, Qt::Key_B);
    EXPECT_FALSE(control->Strokes().EraseMode());
    EXPECT_TRUE(control->AddButton()->isChecked());
    // E held erases only while down.
    Key(target, QEvent::KeyPress, Qt::Key_E);
    Key(target, QEvent::KeyRelease, Qt::Key_E, true);
    Key(target, QEvent::KeyPress, Qt::Key_E, true);
    EXPECT_TRUE(control->Strokes().EraseMode());
    Key(target, QEvent::KeyRelease, Qt::Key_E);
    EXPECT_FALSE(control->Strokes().EraseMode());

    // M or O tapped toggles the overlay; held shows it while down. From the overlay hidden.
    control->MaskOverlayChanged(false);
    Tap(target, Qt::Key_M);
    EXPECT_TRUE(control->Overlays().Shown());
    Tap(target, Qt::Key_O);
    EXPECT_FALSE(control->Overlays().Shown());
    Key(target, QEvent::KeyPress, Qt::Key_O);
    Key(target, QEvent::KeyRelease, Qt::Key_O, true);
    Key(target, QEvent::KeyPress, Qt::Key_O, true);
    EXPECT_TRUE(control->Overlays().Shown());
    Key(target, QEvent::KeyRelease, Qt::Key_O);
    EXPECT_FALSE(control->Overlays().Shown());
    ASSERT_GE(overlayBox.count(), 1);
    EXPECT_FALSE(overlayBox.last().at(0).toBool());

    // [ and ] stop at the slider's limits and do nothing with a modifier.
    control->SetBrushSize(5);
    Tap(target, Qt::Key_BracketLeft);
    Tap(target, Qt::Key_BracketLeft);
    EXPECT_EQ(control->Strokes().BrushSize(), 4);
    control->SetBrushSize(99);
    Tap(target, Qt::Key_BracketRight);
    Tap(target, Qt::Key_BracketRight);
    EXPECT_EQ(control->Strokes().BrushSize(), 100);
    Tap(target, Qt::Key_BracketLeft, Qt::ControlModifier);
    Tap(target, Qt::Key_BracketLeft, Qt::ShiftModifier);
    EXPECT_EQ(control->Strokes().BrushSize(), 100);

    // Digits set the amount, 0 gives 100.
    Tap(target, Qt::Key_3);
    EXPECT_EQ(control->Strokes().Amount(), 30);
    EXPECT_EQ(control->AmountSlider()->Value(), 30);
    Tap(target, Qt::Key_0);
    EXPECT_EQ(control->Strokes().Amount(), 100);
    Uninstall();
}

TEST_F(ToolTest, KeysDoNothingWhilePaintingWithAnotherToolOrInTextFields)
{
    Make();
    Install();
    QWidget panel;
    auto* spin = new QSpinBox(&panel);
    auto* line = new QLineEdit(&panel);
    panel.show();
    QCoreApplication::processEvents();

    // A spin box keeps its digits, also when the key reaches the filter on the window first.
    spin->setFocus();
    QApplication::setActiveWindow(&panel);
    Tap(spin, Qt::Key_5);
    Tap(&panel, Qt::Key_5);
    EXPECT_EQ(control->Strokes().Amount(), 100);
    line->setFocus();
    bool const overlay = control->Overlays().Shown();
    Tap(line, Qt::Key_M);
    EXPECT_EQ(control->Overlays().Shown(), overlay);
    panel.hide();

    // While a stroke is painted.
    Mouse(QEvent::MouseButtonPress, {200, 200}, Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(control->Strokes().Painting());
    Tap(view.get(), Qt::Key_E);
    Tap(view.get(), Qt::Key_4);
    EXPECT_FALSE(control->Strokes().EraseMode());
    EXPECT_EQ(control->Strokes().Amount(), 100);
    Mouse(QEvent::MouseButtonRelease, {200, 200}, Qt::LeftButton, Qt::NoButton);

    // With another tool, or with the item hidden.
    window.toolSelected = false;
    Tap(view.get(), Qt::Key_E);
    EXPECT_FALSE(control->Strokes().EraseMode());
    window.toolSelected = true;
    control->HideInPreview();
    Tap(view.get(), Qt::Key_E);
    EXPECT_FALSE(control->Strokes().EraseMode());
    Uninstall();
}

TEST_F(ToolTest, OneKeyPressActsOnceThroughNestedWidgets)
{
    Make();
    Install();
    // A key travels from the focus widget up through its parents while nobody takes it, and
    // the application's filters see every step: the tool must act at the first and only there.
    QWidget window;
    auto* inner = new QWidget(&window);
    auto* button = new QPushButton(QStringLiteral("x"), inner);
    auto* list = new ListBoxControl(BEbs, QStringLiteral("Pattern"), QString(), inner);
    list->AddItem(0, QStringLiteral("Dots"));
    window.show();
    QApplication::setActiveWindow(&window);
    button->setFocus();
    QCoreApplication::processEvents();

    control->MaskOverlayChanged(false);
    QSignalSpy overlayBox(control.get(), &InPreviewPaintControl::SetMaskOverlayCheckbox);
    QTest::keyClick(button, Qt::Key_M);
    EXPECT_TRUE(control->Overlays().Shown());
    EXPECT_EQ(overlayBox.count(), 2); // press and release
    control->SetBrushSize(50);
    QTest::keyClick(button, Qt::Key_BracketLeft);
    EXPECT_EQ(control->Strokes().BrushSize(), 49);
    QTest::keyClick(&window, Qt::Key_BracketRight);
    EXPECT_EQ(control->Strokes().BrushSize(), 50);
    QTest::keyClick(button, Qt::Key_7);
    EXPECT_EQ(control->Strokes().Amount(), 70);

    // Through the window system: the filter sees the key on the native window first, then on
    // the focus widget.
    ASSERT_NE(window.windowHandle(), nullptr);
    QTest::keyClick(window.windowHandle(), Qt::Key_M);
    EXPECT_FALSE(control->Overlays().Shown());
    QTest::keyClick(window.windowHandle(), Qt::Key_BracketRight);
    EXPECT_EQ(control->Strokes().BrushSize(), 51);
    auto* spin = new QSpinBox(inner);
    spin->show();
    spin->setFocus();
    spin->selectAll();
    QCoreApplication::processEvents();
    QTest::keyClick(window.windowHandle(), Qt::Key_2);
    EXPECT_EQ(control->Strokes().Amount(), 70);
    EXPECT_EQ(spin->value(), 2);

    // A list box's combo box keeps typed keys (they choose entries); the copy it passes up to
    // the panel does not act either while the combo box has the focus.
    list->findChild<QComboBox*>()->setFocus();
    QCoreApplication::processEvents();
    QTest::keyClick(list->findChild<QComboBox*>(), Qt::Key_BracketLeft);
    EXPECT_EQ(control->Strokes().BrushSize(), 51);
    Uninstall();
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
