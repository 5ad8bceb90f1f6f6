// The choice controls: the list box, the check box, the radio group and the random seed.

#include "imaging/geometry/RandomGenerator.h"
#include "render/filter/GeneralFilter.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterMap.h"
#include "tests/support/FakeHostAdapter.h"
#include "tests/ui/controls/ControlTestSupport.h"
#include "ui/controls/CheckboxControl.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/ListBoxControl.h"
#include "ui/controls/RadioGroupControl.h"
#include "ui/controls/RandomSeedControl.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace
{

using controltest::SignalLog;

constexpr int kKey = 0x43686f69; // 'Choi'

// The control sits inside a recording panel, so a key or wheel turn that the list refuses travels
// up to its parent and can be counted there. The list starts empty and each test adds the items it
// needs.
class ListBox : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&panel);
        control = new ListBoxControl(kKey, "Texture", "tip");
        layout->addWidget(control);
        panel.resize(400, 80);
        panel.show();
        QApplication::processEvents();
        // The log is attached last, after the panel is shown and the pending events have run, so
        // it starts empty whatever the set-up emitted.
        log = std::make_unique<SignalLog>(control);
    }
    void AddTens()
    {
        control->AddItem(10, "Ten");
        control->AddItem(20, "Twenty");
        control->AddItem(30, "Thirty");
    }

    controltest::RecordingPanel panel;
    // Owned by the panel, which becomes its parent through the layout, so the fixture never
    // deletes it.
    ListBoxControl* control = nullptr;
    std::unique_ptr<SignalLog> log;
};

TEST_F(ListBox, PushedValuesSelectByValueElseByPosition)
{
    AddTens();
    // The cases share one control, so each starts from the selection the previous one left. The
    // items sit at indexes 0 to 2 with the values 10, 20 and 30. No item has the value 2, so it is
    // read as a position counted from one and gives index 1. The last case shows that a cleared
    // selection can be filled again.
    struct Case
    {
        char const* name;
        int value;
        int index;
    } const cases[] = {
        {"an item's value", 30, 2},
        {"2 is no value: the second item", 2, 1},
        {"3 is past the end: the first item", 3, 0},
        {"0 selects nothing", 0, -1},
        {"negative selects nothing", -4, -1},
        {"back to a value", 20, 1},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        control->SetValueWithKey(kKey, c.value);
        EXPECT_EQ(control->ComboBox()->currentIndex(), c.index);
    }
    EXPECT_EQ(log->Text(), "");
    // A push that left the signals blocked would pass the silence check above, but would swallow
    // the user's later choices.
    EXPECT_FALSE(control->ComboBox()->signalsBlocked());
}

TEST_F(ListBox, AMouseChoiceReportsTheValueThenOneUndoStep)
{
    AddTens();
    control->SetValueWithKey(kKey, 10);
    ComboBoxKeyReject* combo = control->ComboBox();
    // The popup must be open and laid out before visualRect can give a usable position for the
    // click.
    combo->showPopup();
    QApplication::processEvents();
    QAbstractItemView* view = combo->view();
    ASSERT_TRUE(view->isVisible());
    QPoint const item = view->visualRect(view->model()->index(2, 0)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, item);
    QApplication::processEvents();
    EXPECT_EQ(combo->currentIndex(), 2);
    // The report carries the item's value 30, not its index 2.
    EXPECT_EQ(log->Text(), "int:30 undo");
}

TEST(ListBoxWheel, TheWheelScrollsThePanelAndLeavesTheChoice)
{
    QScrollArea pane;
    pane.resize(300, 200);
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* control = new ListBoxControl(kKey, "Texture", "tip");
    control->AddItem(10, "Ten");
    control->AddItem(20, "Twenty");
    control->AddItem(30, "Thirty");
    layout->addWidget(control);
    // Makes the page far taller than the pane of 200, so that there is something to scroll.
    layout->addSpacing(2000);
    pane.setWidget(page);
    pane.show();
    QApplication::processEvents();
    control->SetValueWithKey(kKey, 20);
    SignalLog log(control);
    ASSERT_EQ(pane.verticalScrollBar()->value(), 0);

    // The middle item is chosen beforehand, so a list that took the wheel itself could move either
    // way and would be caught. The ignored turn has to climb from the combo box through the
    // control and the page to the scroll area.
    controltest::SendWheel(control->ComboBox(), -120);
    EXPECT_GT(pane.verticalScrollBar()->value(), 0);
    EXPECT_EQ(control->ComboBox()->currentIndex(), 1);
    EXPECT_EQ(log.Text(), "");
}

TEST_F(ListBox, ToolKeysGoToTheWindowOtherKeysToTheList)
{
    control->AddItem(1, "Blue");
    control->AddItem(2, "Cyan");
    control->AddItem(3, "Emerald");
    control->AddItem(4, "Magenta");
    control->AddItem(5, "Ochre");
    control->AddItem(6, "5 Colours");
    control->SetValueWithKey(kKey, 2);
    ComboBoxKeyReject* combo = control->ComboBox();
    // B, E, M, O and 5 each begin the text of an item other than the current Cyan, so a key that
    // reached the list's type-ahead search would change the choice. The panel must receive the
    // keys in this same order.
    QList<int> const toolKeys{Qt::Key_B, Qt::Key_E, Qt::Key_M,           Qt::Key_O,
                              Qt::Key_5, Qt::Key_0, Qt::Key_BracketLeft, Qt::Key_BracketRight};
    for (int key : toolKeys)
        QTest::keyClick(combo, Qt::Key(key));
    EXPECT_EQ(panel.keys, toolKeys);
    EXPECT_EQ(combo->currentText(), "Cyan") << "a tool key chose an item";
    EXPECT_EQ(log->Text(), "");

    // Any other key keeps the list's own handling: a first letter picks its item.
    control->SetValueWithKey(kKey, 1);
    // The push above moved the choice to Blue, so that C makes a real change. The panel's keys
    // stay as they were because the list consumed this one.
    QTest::keyClick(combo, Qt::Key_C);
    EXPECT_EQ(combo->currentText(), "Cyan");
    EXPECT_EQ(panel.keys, toolKeys);
    EXPECT_EQ(log->Text(), "int:2 undo");
}

TEST(ComboBoxSanitize, LosingTheSelectionBringsTheLastValidItemBack)
{
    ComboBox combo;
    combo.addItems({"a", "b", "c"});
    QList<int> reported;
    QObject::connect(&combo, &ComboBox::sanitizedCurrentIndexChanged, [&](int i) { reported << i; });
    combo.setCurrentIndex(2);
    // Only the valid 2 is reported: neither the passing -1 nor the return to 2 reaches the
    // listeners of the sanitized signal.
    combo.setCurrentIndex(-1);
    EXPECT_EQ(combo.currentIndex(), 2);
    EXPECT_EQ(reported, QList<int>{2});
}

TEST(CheckboxControl, AClickReportsTheStateThenAnUndoStepAndAPushEchoesOnce)
{
    CheckboxControl control(kKey, "Scribble", "tip");
    control.show();
    QApplication::processEvents();
    SignalLog log(&control);
    QCheckBox* box = control.CheckBox();
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, box->rect().center());
    EXPECT_EQ(log.Text(), "bool:true undo");
    log.Clear();
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, box->rect().center());
    EXPECT_EQ(log.Text(), "bool:false undo");

    log.Clear();
    control.SetValueWithKey(kKey, true);
    EXPECT_EQ(log.Text(), "bool:true");
    // The log is not cleared between the two pushes, so the unchanged text means that the second
    // push, which changes nothing, added no report. Neither push leaves an undo step.
    control.SetValueWithKey(kKey, true);
    EXPECT_EQ(log.Text(), "bool:true");
    // A partially checked box counts as on.
    log.Clear();
    box->setTristate(true);
    // The box is still checked from the push, so this is a change of state whose reported value
    // stays true. It is set from code and not by a click, hence no undo step.
    box->setCheckState(Qt::PartiallyChecked);
    EXPECT_EQ(log.Text(), "bool:true");
}

int const kColor = FourCharId("COcm");
int const kBlackWhite = FourCharId("CObm");

TEST(RadioGroupControl, OneReportAndOneUndoStepPerChoice)
{
    RadioGroupControl control(kKey, "Comics Mode", "The main mode of the filter", 2, 1);
    control.AddButton(kColor, "Color");
    // In a Qt button text a single ampersand marks the shortcut letter, so a visible one is
    // written twice.
    control.AddButton(kBlackWhite, "Black && White");
    control.SetValueWithKey(kKey, kColor);
    SignalLog log(&control);

    control.Buttons()[kBlackWhite]->click();
    EXPECT_EQ(log.Text(), QString("int:%1 undo").arg(kBlackWhite));
    // The click also switches this button off, yet the log above holds one report, the one of the
    // newly chosen button.
    EXPECT_FALSE(control.Buttons()[kColor]->isChecked());

    // A value no button carries keeps the selection, and choices still report.
    log.Clear();
    control.SetValueWithKey(kKey, 12345);
    EXPECT_TRUE(control.Buttons()[kBlackWhite]->isChecked());
    EXPECT_FALSE(control.Buttons().contains(12345));
    control.Buttons()[kColor]->click();
    EXPECT_EQ(log.Text(), QString("int:%1 undo").arg(kColor));
}

TEST(RadioGroupControl, AFullGridTakesNoMoreButtons)
{
    RadioGroupControl control(kKey, "Mode", "tip", 2, 2);
    // Two by two gives four places, so the fifth button must be dropped completely: no entry in
    // the map and no stray widget among the children.
    for (int value = 1; value <= 5; ++value)
        control.AddButton(value, QString("Choice %1").arg(value), value == 2 ? "second" : "");
    EXPECT_EQ(control.Buttons().keys(), (QList<int>{1, 2, 3, 4}));
    EXPECT_EQ(control.findChildren<QRadioButton*>().size(), 4);
    EXPECT_EQ(control.Buttons()[2]->toolTip(), "second");
}

class RandomSeed : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Pushed before the log exists, so that 77 is the known starting seed and the log begins
        // empty.
        control.SetValueWithKey(kKey, 77);
        log = std::make_unique<SignalLog>(&control);
    }

    RandomSeedControl control{kKey};
    std::unique_ptr<SignalLog> log;
};

TEST_F(RandomSeed, ZeroEmptyOrTheSameSeedReportNothing)
{
    // 0 and the empty text are no seeds, so the field goes back to 77. Typing 77 itself is valid
    // but changes nothing. All three leave the log empty.
    for (char const* typed : {"0", "", "77"})
    {
        SCOPED_TRACE(typed);
        control.Field()->setText(typed);
        controltest::SendFocusOut(control.Field());
        EXPECT_EQ(control.Field()->text(), "77");
        EXPECT_EQ(control.Seed(), 77);
    }
    EXPECT_EQ(log->Text(), "");
}

TEST_F(RandomSeed, ATypedSeedCountsWhenTheFieldIsLeftNotOnReturn)
{
    // Without this the digits would be added to the 77 already in the field.
    control.Field()->clear();
    QTest::keyClicks(control.Field(), "1234");
    QTest::keyClick(control.Field(), Qt::Key_Return);
    EXPECT_EQ(log->Text(), "");
    controltest::SendFocusOut(control.Field());
    EXPECT_EQ(log->Text(), "int:1234 undo");
    EXPECT_EQ(control.Seed(), 1234);
}

// A generator seed whose next state leaves `remainder` modulo `modulus`.
int SeedGiving(int modulus, int remainder)
{
    // Tries the seeds in turn with a fresh generator each, looking at its first draw only. The
    // result is -1 if none fits, which the caller must check before using it.
    for (int seed = 1; seed < 100000000; ++seed)
        if (RandomGenerator(seed).Next() % modulus == remainder)
            return seed;
    return -1;
}

TEST_F(RandomSeed, TheButtonDrawsFromOneTo9998)
{
    struct Case
    {
        char const* name;
        int seed;
    } const cases[] = {
        // The largest draw of the half-open range.
        {"state 9997 mod 9998", SeedGiving(9998, 9997)},
        // Where a closed range up to 9999 would have drawn 9999.
        {"state 9998 mod 9999", SeedGiving(9999, 9998)},
        {"state 0 mod 9998", SeedGiving(9998, 0)},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.seed, 0);
        log->Clear();
        // The control's generator and the one computing the expected value start from the same
        // seed, so the button's first draw can be predicted exactly.
        control.Generator() = RandomGenerator(c.seed);
        int const expected = 1 + RandomGenerator(c.seed).Next() % 9998;
        control.Button()->click();
        EXPECT_EQ(log->Text(), QString("int:%1 undo").arg(expected));
        EXPECT_EQ(control.Field()->text(), QString::number(expected));
        EXPECT_NE(control.Seed(), 9999);
    }
    // Pins the upper end in plain numbers: a remainder of 9997 plus 1 gives 9998.
    EXPECT_EQ(1 + RandomGenerator(SeedGiving(9998, 9997)).Next() % 9998, 9998);
}

TEST_F(RandomSeed, TheButtonReportsEvenARepeatedDraw)
{
    int const seed = 4242;
    int const draw = 1 + RandomGenerator(seed).Next() % 9998;
    // The seed about to be drawn is already the current one. A typed seed would stay silent here,
    // but the button still reports.
    control.SetValueWithKey(kKey, draw);
    control.Generator() = RandomGenerator(seed);
    control.Button()->click();
    EXPECT_EQ(log->Text(), QString("int:%1 undo").arg(draw));
}

TEST(RandomSeedWithFacade, ATypedSeedIsComparedWithTheCurrentParameters)
{
    using ParamId::RndS;
    testhost::FakeHostAdapter host;
    GeneralFilter facade(&host, 0);
    // The control is handed no facade, so the test first makes sure that the global pointer leads
    // to this one.
    ASSERT_EQ(GeneralFilterInstance, &facade);
    SetParameter(facade.currentParameters, RndS, 500);
    RandomSeedControl control(RndS);
    control.SetValueWithKey(RndS, 77);
    SignalLog log(&control);

    // The parameters hold 500 while the control was last pushed 77. Typing 500 differs from the
    // shown seed but equals the parameter, so nothing is reported; typing 77 differs from the
    // parameter and is reported.
    control.Field()->setText("500");
    controltest::SendFocusOut(control.Field());
    EXPECT_EQ(log.Text(), "") << "the window already holds 500";
    control.Field()->setText("77");
    controltest::SendFocusOut(control.Field());
    EXPECT_EQ(log.Text(), "int:77 undo") << "77 is only what the control showed";
}

} // namespace

// Defines main, so it must stand outside the unnamed namespace and appear once per program.
BRUSHFOLD_CONTROL_TEST_MAIN
