// The slider control, its value field and its slider: the mapping between positions and values,
// which gestures are worth an undo step, the keys of the field, defaults and the centre line.

#include "render/parameters/ParameterMap.h"
#include "render/parameters/ParameterRegistry.h"
#include "tests/ui/controls/ControlTestSupport.h"
#include "ui/controls/CustomSlider.h"
#include "ui/controls/SliderControl.h"
#include "ui/controls/SliderEditBox.h"

#include <QImage>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

namespace
{

using controltest::SignalLog;

// Checks the slider control by direct calls to its mapping and by synthesized mouse, key, wheel
// and focus events. The gesture fixture shows an IntSliderControl from 0 to 100 in a panel that
// records the keys and wheel turns reaching it. Its tests send input and compare the slider, the
// field and the log of signals, which a pushed value leaves empty. PixelFor turns a value into a
// place to click, so a drag can be aimed at single positions. The validator and the field are also
// tested without a control around them.
constexpr int kKey = 0x536c6472; // 'Sldr'

// A real-valued spec. Without a mid point the mapping is straight: on 0 to 10, the value 2.5 sits
// at 2.5 / 10 x 1000 = 250.
SliderSpec RealSpec(double min, double max, double midPosition = 0, double midValue = 0)
{
    return SliderSpec{"Amount", "tip", min, max, midPosition, midValue, 0.1, false, 0};
}

// A value and a position that must convert into each other exactly. Integer specs use the value
// itself as the position, real ones use 0 to 1000. A mid point bends the line: with 20 at half
// way, 10 gives 10 / 20 x 500 = 250 and 60 gives 500 + 40 / 80 x 500 = 750.
struct MappingCase
{
    char const* name;
    SliderSpec spec;
    double value;
    int position;
};

TEST(SliderMapping, ValuesAndPositionsMapBothWays)
{
    SliderSpec const integer{"Size", "tip", 0, 100, 0, 0, 1, true, 0};
    MappingCase const cases[] = {
        {"integer start", integer, 0, 0},
        {"integer inside", integer, 37, 37},
        {"integer end", integer, 100, 100},
        {"real quarter", RealSpec(0, 10), 2.5, 250},
        {"real end", RealSpec(0, 10), 10, 1000},
        {"mid point itself", RealSpec(0, 100, 0.5, 20), 20, 500},
        {"below the mid point", RealSpec(0, 100, 0.5, 20), 10, 250},
        {"above the mid point", RealSpec(0, 100, 0.5, 20), 60, 750},
        {"symmetric centre", SliderSpec{"Tone", "tip", -100, 100, 0, 0, 1, true, 0}, 0, 0},
    };
    for (MappingCase const& c : cases)
    {
        SCOPED_TRACE(c.name);
        SliderControl control(kKey, c.spec);
        EXPECT_EQ(control.ValueToPosition(c.value), c.position);
        EXPECT_DOUBLE_EQ(control.PositionToValue(c.position), c.value);
    }
}

TEST(SliderMapping, OutOfRangeAndDegenerateInputsStayInTheRange)
{
    SliderControl control(kKey, RealSpec(0, 100, 0.5, 20));
    EXPECT_EQ(control.ValueToPosition(250), 1000);
    EXPECT_EQ(control.ValueToPosition(-5), 0);
    // NaN fails every comparison with < or >, so clamping by comparison alone could let it
    // through; it must come out as the first position.
    EXPECT_EQ(control.ValueToPosition(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_DOUBLE_EQ(control.PositionToValue(5000), 100);

    // A mid point that falls on the first position would divide zero by zero there.
    SliderControl tiny(kKey, SliderSpec{"Size", "tip", 10, 100, 0.0001, 50, 1, true, 0});
    // The mid point lies 0.0001 x 90 = 0.009 above the first position, 10, and so falls on it.
    double const atStart = tiny.PositionToValue(10);
    EXPECT_FALSE(std::isnan(atStart));
    EXPECT_DOUBLE_EQ(atStart, 10);

    // A mid value outside the range falls back to the minimum, a mid position outside [0, 1] to 0.
    SliderControl outside(kKey, SliderSpec{"Size", "tip", 0, 100, 1.5, 500, 1, true, 0});
    EXPECT_EQ(outside.ValueToPosition(40), 40);
}

// The place on the slider where a click lands on `value`, from the same style geometry the
// slider uses.
QPoint PixelFor(QSlider* slider, int value)
{
    // initFrom fills only the general widget state, so the slider's own fields are copied one by
    // one; the style computes the groove and the handle from them.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.tickPosition = slider->tickPosition();
    option.tickInterval = slider->tickInterval();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    option.upsideDown = slider->invertedAppearance();
    QStyle* style = slider->style();
    QRect const groove = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
    QRect const handle = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    int const half = handle.width() / 2;
    // The handle's centre cannot reach the ends of the groove, so half a handle is taken off at
    // each side. With a groove from 0 to 1020 and a handle of 20, span is 1000, and value 50 of 0
    // to 100 gives x = 10 + 500 = 510.
    int const span = groove.right() - groove.left() - 2 * half;
    int const x = groove.left() + half +
                  QStyle::sliderPositionFromValue(slider->minimum(), slider->maximum(), value, span, false);
    return QPoint(x, handle.center().y());
}

// The panel owns the control through its layout. The log is declared last, so it is destroyed
// before the control it listens to.
class SliderGesture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The 101 positions need at least as many pixels before each can be hit by itself, hence
        // the wide panel.
        panel.resize(1100, 80);
        auto* layout = new QVBoxLayout(&panel);
        control = new IntSliderControl(kKey, "Size", "tip", 0, 100, 0);
        layout->addWidget(control);
        panel.show();
        QApplication::processEvents();
        log = std::make_unique<SignalLog>(control);
    }

    controltest::RecordingPanel panel;
    IntSliderControl* control = nullptr;
    std::unique_ptr<SignalLog> log;
};

TEST_F(SliderGesture, OnlyADragOfMoreThanTwoPositionsIsAnUndoStep)
{
    // moves counts the single-position steps between press and release. Two steps only report
    // their values; a third makes the drag an undo step.
    struct Case
    {
        int moves;
        char const* expected;
    } const cases[] = {
        {0, ""},
        {2, "int:51 int:52"},
        {3, "int:51 int:52 int:53 undo"},
    };
    QSlider* slider = control->Slider();
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.moves);
        // The previous case leaves the slider elsewhere. Starting at 50 puts the handle under the
        // press, so the press itself changes nothing.
        control->SetValueWithKey(kKey, 50);
        log->Clear();
        controltest::SendMouse(slider, QEvent::MouseButtonPress, PixelFor(slider, 50), Qt::LeftButton,
                               Qt::LeftButton);
        for (int i = 1; i <= c.moves; ++i)
        {
            controltest::SendMouse(slider, QEvent::MouseMove, PixelFor(slider, 50 + i), Qt::NoButton,
                                   Qt::LeftButton);
            ASSERT_EQ(slider->value(), 50 + i) << "the synthesized drag missed its position";
        }
        controltest::SendMouse(slider, QEvent::MouseButtonRelease, PixelFor(slider, 50 + c.moves),
                               Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(log->Text(), c.expected);
        EXPECT_EQ(control->EditBox()->text(), QString::number(50 + c.moves));
        // The field took the dragged value as its own: leaving it reports nothing again.
        controltest::SendFocusOut(control->EditBox());
        EXPECT_EQ(log->Text(), c.expected);
    }
}

TEST_F(SliderGesture, AClickJumpsToTheValueUnderTheCursor)
{
    control->SetValueWithKey(kKey, 10);
    QSlider* slider = control->Slider();
    QPoint const at = PixelFor(slider, 80);
    controltest::SendMouse(slider, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    controltest::SendMouse(slider, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(slider->value(), 80);
    // There is no move here, but the click carries the slider 70 positions, from 10 to 80, and
    // that is worth an undo step.
    EXPECT_EQ(log->Text(), "int:80 undo");
}

TEST_F(SliderGesture, ArrowAndPageKeysStepOnceAndLeavingTheFieldAddsNothing)
{
    // Arrows step by 1, Shift with an arrow and the page keys by 10, and the result is held to the
    // range: 95 + 10 stops at 100, 5 - 10 stops at 0.
    struct Case
    {
        char const* name;
        int start;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int expected;
    } const cases[] = {
        {"Up", 40, Qt::Key_Up, Qt::NoModifier, 41},
        {"Shift+Up stops at the maximum", 95, Qt::Key_Up, Qt::ShiftModifier, 100},
        {"Shift+Down", 40, Qt::Key_Down, Qt::ShiftModifier, 30},
        {"Page Up", 40, Qt::Key_PageUp, Qt::NoModifier, 50},
        {"Page Down stops at the minimum", 5, Qt::Key_PageDown, Qt::NoModifier, 0},
    };
    SliderEditBox* field = control->EditBox();
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        control->SetValueWithKey(kKey, c.start);
        log->Clear();
        QTest::keyClick(field, c.key, c.modifiers);
        EXPECT_EQ(field->text(), QString::number(c.expected));
        EXPECT_EQ(control->Slider()->value(), c.expected);
        EXPECT_EQ(log->Text(), QString("int:%1 undo").arg(c.expected));
        controltest::SendFocusOut(field);
        EXPECT_EQ(log->Text(), QString("int:%1 undo").arg(c.expected)) << "the stepped value came back";
    }
}

TEST_F(SliderGesture, TypedTextCountsWhenTheFieldIsLeft)
{
    SliderEditBox* field = control->EditBox();
    control->SetValueWithKey(kKey, 40);
    field->selectAll();
    QTest::keyClicks(field, "75");
    EXPECT_EQ(control->Slider()->value(), 75) << "the slider follows the typing";
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(log->Text(), "") << "Return commits nothing in a slider control";
    // Typing moved the slider but reported nothing, so both the value and the undo step come from
    // leaving the field.
    controltest::SendFocusOut(field);
    EXPECT_EQ(log->Text(), "int:75 undo");
}

TEST_F(SliderGesture, TextThatIsNoNumberRestoresTheNumber)
{
    SliderEditBox* field = control->EditBox();
    for (char const* typed : {"", "abc", "12x", "-"})
    {
        SCOPED_TRACE(typed);
        control->SetValueWithKey(kKey, 40);
        log->Clear();
        // setText does not ask a validator, so texts that could not be typed get in as well.
        field->setText(typed);
        controltest::SendFocusOut(field);
        EXPECT_EQ(field->text(), "40");
        EXPECT_EQ(control->Slider()->value(), 40);
        // Never applied; the restored value is what the window already holds.
        EXPECT_EQ(log->Count("int:"), log->Count("int:40"));
    }
}

TEST_F(SliderGesture, PanelKeysAndTheWheelGoToThePanel)
{
    SliderEditBox* field = control->EditBox();
    control->SetValueWithKey(kKey, 40);
    log->Clear();
    QTest::keyClick(field, Qt::Key_Z);
    QTest::keyClick(field, Qt::Key_Space);
    QTest::keyClick(field, Qt::Key_BracketLeft);
    QTest::keyClick(field, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(panel.keys, (QList<int>{Qt::Key_Z, Qt::Key_Space, Qt::Key_BracketLeft, Qt::Key_Y}));
    EXPECT_EQ(field->text(), "40");

    controltest::SendWheel(control->Slider());
    EXPECT_EQ(panel.wheels, 1);
    EXPECT_EQ(control->Slider()->value(), 40);
    EXPECT_EQ(log->Text(), "");
}

TEST(SliderControlPush, AValueAboveTheMaximumShowsTheMaximumSilently)
{
    IntSliderControl control(kKey, "Size", "tip", 0, 100, 0);
    SignalLog log(&control);
    control.SetValueWithKey(kKey, 150);
    EXPECT_EQ(control.Slider()->value(), 100);
    EXPECT_EQ(control.EditBox()->text(), "100");
    EXPECT_EQ(log.Text(), "");
}

TEST(SliderControlDefault, DoubleClickRestoresTheRegisteredDefaultWithOneUndoStep)
{
    // The registry is one shared instance, so the entry outlives this test. An id of its own keeps
    // the default away from the tests that use kKey.
    int const registered = FourCharId("TsDf");
    ParameterRegistry::Instance().Register(registered, QVariant::Int, 40, "Test default", 0, true);
    IntSliderControl control(registered, "Size", "tip", 0, 100, 0);
    control.SetValueWithKey(registered, 70);
    SignalLog log(&control);
    QTest::mouseDClick(control.Slider(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    // A simulated double click also sends ordinary presses and releases, which can move the slider
    // towards the click and report that, so only the last two entries are compared.
    EXPECT_EQ(log.entries.mid(log.entries.size() - 2).join(' '), "int:40 undo");
    EXPECT_EQ(control.Slider()->value(), 40);
    EXPECT_EQ(control.EditBox()->text(), "40");
}

TEST(SliderControlDefault, WithoutARegisteredDefaultTheStoredOneIsReportedWithoutUndo)
{
    int const unregistered = FourCharId("TsNo");
    IntSliderControl control(unregistered, "Size", "tip", 0, 100, 0);
    control.SetDefaultValue(10);
    control.SetValueWithKey(unregistered, 70);
    SignalLog log(&control);
    // A bare double-click event, with no press before it, leaves only the restored default in the
    // log, so the whole text can be compared.
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                            Qt::NoModifier);
    QApplication::sendEvent(control.Slider(), &doubleClick);
    EXPECT_EQ(log.Text(), "int:10");
    EXPECT_EQ(control.EditBox()->text(), "10");
}

// The centre line is drawn from y = 3 to y = height / 2 - 5 at x = width / 2; tick marks are
// shorter, so only a line covers every row of that stretch.
bool CentreLineDrawn(int min, int max)
{
    IntSliderControl control(kKey, "Tone", "tip", min, max, 0);
    control.resize(300, 60);
    control.SetValueWithKey(kKey, min); // the handle far from the centre
    control.show();
    QApplication::processEvents();
    CustomSlider* slider = control.Slider();
    QImage image(slider->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    slider->render(&image);
    int const x = slider->width() / 2;
    int const last = slider->height() / 2 - 5;
    // With last under 3 the loop would not run, and the function would return true without having
    // read a pixel. A slider 40 high gives 40 / 2 - 5 = 15, so rows 3 to 15 are read.
    EXPECT_GT(last, 3) << "the slider is too low to show a line";
    for (int y = 3; y <= last; ++y)
        if (image.pixel(x, y) != qRgb(0, 0, 0))
            return false;
    return true;
}

TEST(CustomSliderPainting, OnlyASymmetricRangeShowsTheCentreLine)
{
    EXPECT_TRUE(CentreLineDrawn(-100, 100));
    EXPECT_FALSE(CentreLineDrawn(0, 100));
}

TEST(DoubleMaxValidator, NumbersAboveTheTopAreInvalidNotIntermediate)
{
    DoubleMaxValidator validator(0, 10, 2);
    // The C locale fixes the dot as the decimal sign, so 10.5 reads the same whatever the system's
    // locale is.
    validator.setLocale(QLocale::c());
    struct Case
    {
        char const* text;
        // Invalid makes a line edit refuse the change, Intermediate lets it stand. Empty text has
        // to be Intermediate, or the field could not be cleared for typing.
        QValidator::State expected;
    } const cases[] = {
        {"15", QValidator::Invalid},      {"10.5", QValidator::Invalid},  {"5", QValidator::Acceptable},
        {"2.50", QValidator::Acceptable}, {"", QValidator::Intermediate},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.text);
        QString text = c.text;
        int pos = 0;
        EXPECT_EQ(validator.validate(text, pos), c.expected);
    }
}

TEST(SliderEditBoxAlone, RealFieldClampsCommitsAndIgnoresTinyChanges)
{
    SliderEditBox field;
    field.SetDoubleRange(0, 10);
    field.SetDoubleValue(12);
    // A set value is held to the range, 12 to 10, and shown with two decimals.
    EXPECT_EQ(field.text(), "10.00");
    field.SetDoubleValue(2.5);
    int reports = 0;
    double reported = -1;
    QObject::connect(&field, qOverload<double>(&SliderEditBox::valueChanged),
                     [&](double v)
                     {
                         ++reports;
                         reported = v;
                     });
    // The text differs from the 2.50 the field would show, but the value is the same, and only a
    // changed value is reported.
    field.setText("2.5");
    field.CommitEdit();
    EXPECT_EQ(reports, 0);
    field.setText("7.25");
    field.CommitEdit();
    EXPECT_EQ(reports, 1);
    EXPECT_DOUBLE_EQ(reported, 7.25);
    EXPECT_DOUBLE_EQ(field.Value(), 7.25);
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
