// The preset combo box (a menu in place of a list) and the disclosure layout beside it.

#include "tests/support/ManualMicroseconds.h"
#include "tests/ui/controls/ControlTestSupport.h"
#include "ui/controls/PresetComboBox.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <functional>

namespace
{

// The menu reads A, then B and C inside the submenu Cat, a separator, and D. The arrow test treats
// it as the flat list A, B, C, D.
class PresetCombo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto* layout = new QHBoxLayout(&panel);
        // Created without a parent; adding it to the layout hands it to the panel, which then owns
        // it. The fixture's pointers are only borrowed.
        combo = new PresetComboBox;
        combo->addItem("Default");
        layout->addWidget(combo);
        menu = new QMenu(&panel);
        a = menu->addAction("A");
        a->setToolTip("The first preset");
        QMenu* sub = menu->addMenu("Cat");
        b = sub->addAction("B");
        c = sub->addAction("C");
        menu->addSeparator();
        d = menu->addAction("D");
        combo->SetMenu(menu);
        panel.resize(300, 60);
        panel.show();
        // Lets the show and the layout take effect, so the combo has its real size and position
        // before a test uses them.
        QApplication::processEvents();
    }

    /// The reopen block after a hide lasts 50 ms of this clock.
    ManualMicroseconds clock;
    // Declared after the clock, so it is destroyed first and the combo never outlives its clock.
    // Keys that the combo does not use travel up to this panel and are recorded.
    controltest::RecordingPanel panel;
    PresetComboBox* combo = nullptr;
    QMenu* menu = nullptr;
    QAction *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
};

TEST_F(PresetCombo, ClickOpensMenuAndEachCloseCollapsesOnce)
{
    QSignalSpy expanded(combo, &PresetComboBox::menuExpanded);
    QSignalSpy collapsed(combo, &PresetComboBox::menuCollapsed);
    QTest::mouseClick(combo, Qt::LeftButton);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(expanded.count(), 1);
    EXPECT_EQ(collapsed.count(), 0);
    // The menu opens with its top left corner at the combo's bottom left corner.
    EXPECT_EQ(menu->pos(), combo->mapToGlobal(QPoint(0, combo->height())));
    menu->hide();

    // Escape, choosing an item, and a click elsewhere (which hides the menu).
    std::function<void()> const closers[] = {
        [&] { QTest::keyClick(menu, Qt::Key_Escape); },
        [&] { QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center()); },
        [&] { menu->hide(); },
    };
    int round = 0;
    for (auto const& close : closers)
    {
        SCOPED_TRACE(round++);
        // The hide before each round starts the reopen block. Moving the clock by its full length
        // is what allows showPopup to open the menu again.
        clock.AdvanceMs(50);
        expanded.clear();
        collapsed.clear();
        combo->showPopup();
        ASSERT_TRUE(menu->isVisible());
        close();
        // Lets pending events finish first, so that a second collapse signal arriving late would
        // be counted as well.
        QApplication::processEvents();
        EXPECT_FALSE(menu->isVisible());
        EXPECT_EQ(expanded.count(), 1);
        EXPECT_EQ(collapsed.count(), 1);
        EXPECT_FALSE(combo->PopupShown());
    }
}

TEST_F(PresetCombo, RequestRightAfterHidingOpensNothing)
{
    QSignalSpy expanded(combo, &PresetComboBox::menuExpanded);
    QSignalSpy collapsed(combo, &PresetComboBox::menuCollapsed);
    combo->showPopup();
    menu->hide();
    combo->showPopup(); // the click that closed the menu
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(expanded.count(), 1);
    // One collapse comes from the hide and one from the refused request. A refusal still reports a
    // collapse, although no expansion went before it.
    EXPECT_EQ(collapsed.count(), 2);
    clock.AdvanceMs(49);
    combo->showPopup(); // still within the block
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(collapsed.count(), 3);
    // Now exactly 50 ms have passed since the hide, and that is already enough. The refused
    // requests at 0 and 49 ms did not restart the block, or this one would be refused too.
    clock.AdvanceMs(1);
    combo->showPopup();
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(expanded.count(), 2);
    menu->hide();
}

TEST_F(PresetCombo, ArrowsWalkPresetsAsOneListWithoutWrapping)
{
    QList<QAction*> moves;
    QObject::connect(combo, &PresetComboBox::movetoItem, [&moves](QAction* item) { moves << item; });
    struct Case
    {
        QAction* current;
        Qt::Key key;
        QAction* expected; // null: nothing emitted
    };
    // The steps enter the submenu from A, leave it from C and pass over the separator. Cat itself
    // is never a stop, and both ends of the list emit nothing.
    Case const cases[] = {
        {a, Qt::Key_Down, b},     {b, Qt::Key_Down, c},
        {c, Qt::Key_Down, d},     {d, Qt::Key_Up, c},
        {b, Qt::Key_Up, a},       {d, Qt::Key_Down, nullptr},
        {a, Qt::Key_Up, nullptr}, {nullptr, Qt::Key_Down, nullptr}, // a modified state has no current item
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.current ? c.current->text().toStdString() : "none");
        moves.clear();
        // The current item is set for each case, so no case depends on where the previous one
        // moved.
        combo->SetCurrentAction(c.current);
        QTest::keyClick(combo, c.key);
        if (c.expected)
        {
            EXPECT_EQ(moves, QList<QAction*>{c.expected});
        }
        else
            EXPECT_TRUE(moves.isEmpty());
    }
    EXPECT_FALSE(menu->isVisible());
}

TEST_F(PresetCombo, TypedKeysChangeNothingAndPassOn)
{
    combo->setFocus();
    combo->SetCurrentAction(a);
    QSignalSpy moves(combo, &PresetComboBox::movetoItem);
    QSignalSpy expanded(combo, &PresetComboBox::menuExpanded);
    // "d" would match an entry in an ordinary combo box, Space would open its list and End would
    // jump to the last entry. None of that may happen here.
    QTest::keyClicks(combo, "dx");
    QTest::keyClick(combo, Qt::Key_Space);
    QTest::keyClick(combo, Qt::Key_End);
    EXPECT_EQ(moves.count(), 0);
    EXPECT_EQ(expanded.count(), 0);
    EXPECT_EQ(combo->currentText(), "Default");
    // The panel receives the keys in the order typed, so the combo has neither swallowed nor
    // repeated one.
    EXPECT_EQ(panel.keys, (QList<int>{Qt::Key_D, Qt::Key_X, Qt::Key_Space, Qt::Key_End}));
}

TEST_F(PresetCombo, MenuItemsShowDescriptionOrText)
{
    combo->showPopup();
    for (QAction* item : {a, d})
    {
        QPoint const pos = menu->actionGeometry(item).center();
        QHelpEvent event(QEvent::ToolTip, pos, menu->mapToGlobal(pos));
        // A was given a tooltip of its own. D was not, and QAction then falls back to its text.
        QApplication::sendEvent(menu, &event);
        EXPECT_TRUE(event.isAccepted());
        EXPECT_EQ(QToolTip::text(), item == a ? QString("The first preset") : QString("D"));
    }
    menu->hide();
}

TEST(Disclosure, HeaderAboveControlsAndAlwaysOpen)
{
    QWidget owner;
    auto* layout = new DisclosureLayout(7);
    owner.setLayout(layout);
    auto* row = new QHBoxLayout;
    layout->SetHeader(row);
    ASSERT_EQ(layout->count(), 2);
    EXPECT_EQ(layout->itemAt(0)->layout(), layout->HeaderRow());
    EXPECT_EQ(layout->HeaderRow()->itemAt(0)->layout(), row);
    EXPECT_EQ(layout->itemAt(1)->layout(), layout->ControlsLayout());
    EXPECT_EQ(layout->ControlsLayout()->contentsMargins(), QMargins(3, 0, 3, 0));

    auto* first = new QLabel("one");
    layout->AddWidget(first, true);
    auto* inner = new QHBoxLayout;
    auto* second = new QLabel("two");
    auto* third = new QLabel("three");
    inner->addWidget(second);
    inner->addWidget(third);
    // The layout's widgets are entered one by one, each with the flag given for the layout, so
    // Widgets lists "two" and "three" separately and not the layout itself.
    layout->AddLayout(inner, false);
    using Entry = QPair<QWidget*, bool>;
    EXPECT_EQ(layout->Widgets(), (QList<Entry>{{first, true}, {second, false}, {third, false}}));
    owner.show();
    EXPECT_TRUE(first->isVisible() && second->isVisible() && third->isVisible());

    QSignalSpy clicked(layout, &DisclosureLayout::disclosureClicked);
    // Asks for closing, but the layout stays open. The signal carries the resulting state, true,
    // and not the requested one.
    layout->OpenControlsButtonClicked(false);
    EXPECT_TRUE(layout->IsOpen());
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_TRUE(clicked.at(0).at(0).toBool());
    EXPECT_TRUE(third->isVisible());
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
