// The window's small widgets: the narrowing style, the parameter pane's scroll area and its
// sections scrolled into view, the tool button's double click and the search field.

#include "tests/ui/window/flow_support.h"
#include "ui/controls/JzRollUpControl.h"
#include "ui/settings/LineEditWithButton.h"
#include "ui/window/FilterWindow.h"
#include "ui/window/WindowFactory.h"
#include "ui/window/WindowWidgets.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionComboBox>
#include <QStyleOptionToolButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{

// Both styles are asked for the size of the same contents with the same option and widget, so any
// difference comes from the narrowing alone.
TEST(ToolBarStyle, NarrowsToolButtonsBySixAndCombosByFifteenPixels)
{
    QStyle* base = QApplication::style();
    // The narrow style is built from the name of the application's own style. Built on another
    // base, its sizes would differ by more than the fixed 6 and 15 pixels.
    ToolBarStyle narrow(QApplication::style()->objectName());
    QToolButton button;
    QComboBox combo;
    QStyleOptionToolButton buttonOption;
    buttonOption.initFrom(&button);
    QStyleOptionComboBox comboOption;
    comboOption.initFrom(&combo);
    QSize const contents(40, 20);
    QSize const plainButton = base->sizeFromContents(QStyle::CT_ToolButton, &buttonOption, contents, &button);
    QSize const plainCombo = base->sizeFromContents(QStyle::CT_ComboBox, &comboOption, contents, &combo);
    QSize const narrowButton =
        narrow.sizeFromContents(QStyle::CT_ToolButton, &buttonOption, contents, &button);
    QSize const narrowCombo = narrow.sizeFromContents(QStyle::CT_ComboBox, &comboOption, contents, &combo);
    // If the platform makes the tool button 46 pixels wide, the narrowed one must be 40, with the
    // height untouched.
    EXPECT_EQ(narrowButton, QSize(plainButton.width() - 6, plainButton.height()));
    EXPECT_EQ(narrowCombo, QSize(plainCombo.width() - 15, plainCombo.height()));
    // Every other kind of contents is left as the platform makes it.
    EXPECT_EQ(narrow.sizeFromContents(QStyle::CT_PushButton, &buttonOption, contents, &button),
              base->sizeFromContents(QStyle::CT_PushButton, &buttonOption, contents, &button));
}

// The subclass must add its own signal without swallowing the event. The two spies check both
// halves: doubleClicked from the subclass and pressed from QToolButton.
TEST(CustomButton, ReportsADoubleClickAndKeepsTheButtonsOwnHandling)
{
    CustomButton button;
    button.resize(30, 30);
    QSignalSpy doubled(&button, &CustomButton::doubleClicked);
    QSignalSpy pressed(&button, &QToolButton::pressed);
    QTest::mouseDClick(&button, Qt::LeftButton);
    EXPECT_EQ(doubled.count(), 1);
    // The default handling of the double click presses the button again.
    EXPECT_GE(pressed.count(), 1);
}

/// A wheel turn of the given angles over the widget's centre; answers whether it was taken.
bool Wheel(QWidget* widget, QPoint angle)
{
    // The centre is given in the widget's own coordinates and again in global ones, as QWheelEvent
    // wants both. The pixel delta stays empty, so a receiver has only the angle to go by.
    QPointF const pos(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(pos, widget->mapToGlobal(pos.toPoint()), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // sendEvent delivers at once and leaves the event with the caller, so both its accepted flag
    // and the scroll positions can be read as soon as it returns.
    QApplication::sendEvent(widget, &event);
    return event.isAccepted();
}

TEST(ParameterPane, AHorizontalWheelDoesNotScrollItButAVerticalOneDoes)
{
    // A pane made with 2 has a scroll area and a content layout. One made with 0 has tabs and
    // neither of these, as the next test checks.
    ControlLayoutWidget pane(2);
    EXPECT_EQ(pane.objectName(), QStringLiteral("rightSidePane"));
    TabWidget* area = pane.ScrollArea();
    ASSERT_NE(area, nullptr);
    EXPECT_FALSE(area->horizontalWheelScrolls);
    EXPECT_EQ(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(area->widgetResizable());
    auto* tall = new QLabel(QStringLiteral("tall"));
    // A label 3000 pixels high in a pane 400 high leaves plenty to scroll.
    tall->setFixedSize(200, 3000);
    pane.ContentLayout()->addWidget(tall);
    pane.resize(300, 400);
    pane.show();
    // The layout has to run before the scroll bar knows its range; the assertion below would
    // otherwise see a stale maximum.
    QCoreApplication::processEvents();
    ASSERT_GT(area->verticalScrollBar()->maximum(), 0);

    // An angle of 120 is one notch of a common wheel. The sideways turn must be left unaccepted as
    // well as without effect, so that a parent can still have it.
    EXPECT_FALSE(Wheel(area->viewport(), QPoint(-120, 0)));
    EXPECT_EQ(area->verticalScrollBar()->value(), 0);
    EXPECT_EQ(area->horizontalScrollBar()->value(), 0);
    // Only the position counts here, so the answer is ignored. A negative vertical angle scrolls
    // down, which raises the value from 0.
    Wheel(area->viewport(), QPoint(0, -120));
    EXPECT_GT(area->verticalScrollBar()->value(), 0);

    // An area that allows it takes the horizontal wheel itself.
    TabWidget plain;
    EXPECT_TRUE(plain.horizontalWheelScrolls);
    EXPECT_EQ(plain.widget()->objectName(), QStringLiteral("TabInner"));
    EXPECT_EQ(plain.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST(ParameterPane, HeaderWidgetsGoAboveTheColumnAndTabModeHasTabs)
{
    // Headers keep the order in which they were inserted: the second goes below the first, and the
    // scroll area moves down to index 2.
    ControlLayoutWidget pane(2);
    auto* first = new QLabel(QStringLiteral("first"));
    auto* second = new QLabel(QStringLiteral("second"));
    EXPECT_EQ(pane.InsertHeaderWidget(first), first);
    pane.InsertHeaderWidget(second);
    QLayout* outer = pane.layout();
    ASSERT_EQ(outer->count(), 3);
    EXPECT_EQ(outer->itemAt(0)->widget(), first);
    EXPECT_EQ(outer->itemAt(1)->widget(), second);
    EXPECT_EQ(outer->itemAt(2)->widget(), pane.ScrollArea());

    ControlLayoutWidget tabs(0);
    EXPECT_EQ(tabs.ScrollArea(), nullptr);
    EXPECT_EQ(tabs.ContentLayout(), nullptr);
    ASSERT_NE(tabs.Tabs(), nullptr);
    EXPECT_EQ(tabs.Tabs()->objectName(), QStringLiteral("parameterPane"));
    EXPECT_TRUE(tabs.Tabs()->usesScrollButtons());
    auto* header = new QLabel;
    tabs.InsertHeaderWidget(header);
    // In tab mode the header is not placed in the layout, which is why the test deletes it itself.
    EXPECT_EQ(tabs.layout()->indexOf(header), -1);
    delete header;
    // Adding the first tab to a QTabWidget already changes the current index, so several signals
    // may be recorded. Only the last one, for index 1, is compared.
    QSignalSpy changed(&tabs, &ControlLayoutWidget::currentChanged);
    tabs.Tabs()->addTab(new QLabel, QStringLiteral("a"));
    tabs.Tabs()->addTab(new QLabel, QStringLiteral("b"));
    tabs.Tabs()->setCurrentIndex(1);
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_EQ(changed.last().at(0).toInt(), 1);
}

/// A window whose pane holds several tall sections, shown at a known size.
class SectionsWindow : public FilterWindow
{
public:
    // Filled from top to bottom while the panel is created. The pointers do not own the sections:
    // adding them to the pane's layout gives them a parent there.
    QList<JzRollUpControl*> sections;

    // Calls the window's handler directly, so a test can report a section as opened or closed
    // without clicking its title.
    void Toggled(bool visible, JzRollUpControl* section) { RollUpToggled(visible, section); }

protected:
    void CreateParameterPanel() override
    {
        for (int i = 0; i < 6; ++i)
        {
            auto* section =
                new JzRollUpControl(QStringLiteral("Section %1").arg(i), QStringLiteral("Section%1").arg(i),
                                    13, true, nullptr, false, true);
            auto* body = new QLabel(QStringLiteral("body"));
            // Six bodies of 300 pixels make 1800, more than the 700 pixel window can show. The
            // scroll tests need that surplus, and SetUp asserts that there is a range.
            body->setFixedSize(200, 300);
            section->AddWidget(body);
            SettingsPane()->ContentLayout()->addWidget(section);
            sections << section;
        }
    }
};

class SectionScrollTest : public flowtest::FacadeFixture
{
protected:
    void SetUp() override
    {
        FacadeFixture::SetUp();
        // The setting and the image are in place before the window is constructed, so it finds
        // them from the start.
        QSettings().setValue(QStringLiteral("FilterDialog/AnalyticsEnabled"), false);
        host.AddImage(1, QStringLiteral("a.jpg"));
        window = std::make_unique<SectionsWindow>();
        window->InitializeUI();
        window->showNormal();
        window->resize(1200, 700);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Pending layout work is finished before the scroll range is read; every test of the
        // fixture starts from a settled pane.
        QCoreApplication::processEvents();
        area = window->SettingsPane()->ScrollArea();
        ASSERT_NE(area, nullptr);
        ASSERT_GT(area->verticalScrollBar()->maximum(), 0);
    }
    void TearDown() override
    {
        // The window goes first, while everything the base fixture set up is still there. The area
        // pointer belongs to the window and is not to be used after this.
        window.reset();
        FacadeFixture::TearDown();
    }

    int Value() const { return area->verticalScrollBar()->value(); }

    std::unique_ptr<SectionsWindow> window;
    TabWidget* area = nullptr;
};

TEST_F(SectionScrollTest, OpeningALowSectionScrollsItsContentIntoViewWithAMargin)
{
    JzRollUpControl* last = window->sections.last();
    QWidget* content = last->ContentFrame();
    // Starting at the top puts the last section below the view, so that opening it calls for a
    // scroll downwards.
    area->verticalScrollBar()->setValue(0);
    window->Toggled(true, last);
    int const viewHeight = area->viewport()->height();
    // Mapping to the scrolled page instead of the viewport gives a position that does not depend
    // on the current scroll value and can be compared with it.
    QPoint const top = content->mapTo(area->widget(), QPoint(0, 0));
    int const bottom = top.y() + content->height();
    // The content's bottom with 50 pixels below it is in view, unless the page ends first.
    int const wanted = qMin(bottom + 50 - viewHeight, area->verticalScrollBar()->maximum());
    // With a view 600 pixels high and content ending at 2000, the wanted value is 2000 + 50 - 600
    // = 1450, or the scroll bar's maximum if that is smaller.
    EXPECT_EQ(Value(), wanted);
}

TEST_F(SectionScrollTest, OpeningASectionAboveTheViewBringsItsTitleToTheTop)
{
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    // The second section is used because its y is above 0. With the first one, a plain jump to the
    // start of the page could pass unnoticed.
    JzRollUpControl* first = window->sections.at(1);
    window->Toggled(true, first);
    EXPECT_EQ(Value(), first->y());
}

TEST_F(SectionScrollTest, ClosingASectionDoesNotScroll)
{
    area->verticalScrollBar()->setValue(0);
    // This is the section whose opening scrolls the pane in the test above, so only the flag can
    // account for the value staying at 0.
    window->Toggled(false, window->sections.last());
    EXPECT_EQ(Value(), 0);
}

TEST(SearchField, TheButtonsIconFollowsTheText)
{
    // The icons are read from resource paths, so the resources have to be registered before the
    // field is made or a pixmap is loaded.
    InitWindowResources();
    LineEditWithButton field;
    QToolButton* button = field.ClearButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(field.findChild<QToolButton*>(QStringLiteral("ClearSearchButton")), button);
    QImage const search = QIcon(QStringLiteral(":/icons/search.png")).pixmap(17, 17).toImage();
    QImage const clear = QIcon(QStringLiteral(":/icons/clear.png")).pixmap(17, 17).toImage();
    ASSERT_FALSE(search.isNull());
    ASSERT_FALSE(clear.isNull());
    // If the two pictures were equal, the comparisons below would pass whichever icon the button
    // showed.
    ASSERT_NE(search, clear);
    // Fetches the button's icon afresh at each call, at the size of the two reference pictures, so
    // the images compare pixel by pixel.
    auto shown = [&] { return button->icon().pixmap(17, 17).toImage(); };
    EXPECT_EQ(shown(), search);
    QTest::keyClicks(&field, QStringLiteral("oil"));
    EXPECT_EQ(shown(), clear);
    button->click();
    EXPECT_TRUE(field.text().isEmpty());
    EXPECT_EQ(shown(), search);
    // Emptying the field by keyboard must bring the search icon back just as the button does: the
    // icon follows the text, not the click.
    QTest::keyClicks(&field, QStringLiteral("x"));
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(shown(), search);
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
