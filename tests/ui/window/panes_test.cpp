// The auto-hiding side panes: their first state, the stored state, the strip's press, and the
// floating payload shown by hovering and hidden a second after the cursor left (the clock and
// the cursor are the test's); and the window's panes in their layout.

#include "app/analytics/UsageRecords.h"
#include "tests/support/TestApplication.h"
#include "tests/ui/controls/ControlTestSupport.h"
#include "ui/preferences/NotificationPanel.h"
#include "ui/window/PaneAutoHide.h"
#include "ui/window/WindowFactory.h"
#include "ui/window/WindowPanes.h"

#include <QGridLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{

class PaneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Preferences, usage counts and state values outlive a single test, so they are emptied
        // before any pane is made; a leftover docked state would decide how the next pane starts.
        controltest::ClearPreferences();
        UIUsageCounts().clear();
        UIStateValues().clear();
        InitWindowResources();
        host.resize(800, 600);
        host.show();
        // isVisible() is true only when every ancestor is shown too, so the checks on the payload
        // need a host window that is really on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }

    /// A pane on the host window at position, its payload a label that asks for 200 x 120.
    std::unique_ptr<PaneAutoHide> Make(int position, QString const& name)
    {
        // Made without a parent: the pane puts it under itself while docked and under the host
        // window while floating.
        auto* payload = new QLabel(QStringLiteral("payload"));
        payload->setMinimumSize(200, 120);
        // Both functions read the fixture's members at the time of the call, so a test moves time
        // or the cursor by assigning to now or cursor, without sleeping or touching the real
        // pointer.
        auto pane = std::make_unique<PaneAutoHide>(
            &host, position, payload, name, [this] { return now; }, [this] { return cursor; });
        // The bottom pane fills the last 40 pixels of the 600 high host, 560 + 40. Both side panes
        // get the same place at the left, since their tests look at the pane itself and not at
        // where it lies in the window.
        pane->setGeometry(position == 3 ? QRect(0, 560, 800, 40) : QRect(0, 0, 300, 560));
        pane->show();
        // Lets the pending layout work run, so that the strip and payload have their final sizes
        // when a test reads them.
        QCoreApplication::processEvents();
        return pane;
    }

    static void Store(QString const& name, bool docked)
    {
        // True means docked. To give a pane a floating start, call this before Make() and with the
        // same name, since the name is part of the key.
        QSettings().setValue(QStringLiteral("FilterDialog/PaneAutoHide-%1").arg(name), docked);
    }
    static QVariant Stored(QString const& name)
    {
        // A fresh QSettings sees what another one in this process has just set, so no sync is
        // needed. A key that was never written comes back as an invalid QVariant, whose toBool()
        // is false.
        return QSettings().value(QStringLiteral("FilterDialog/PaneAutoHide-%1").arg(name));
    }

    /// The cursor moves to a point of the widget, which gets the move as the window system sends it.
    void MoveOnto(QWidget* widget, QPoint local)
    {
        // The cursor is moved before the event is sent, so a pane that asks for it while handling
        // the move gets the new place.
        cursor = widget->mapToGlobal(local);
        controltest::SendMouse(widget, QEvent::MouseMove, local, Qt::NoButton, Qt::NoButton);
    }

    /// Lets the hide timer poll with the clock moved on by ms.
    void Pass(PaneAutoHide& pane, qint64 ms)
    {
        // The clock moves first and the poll follows, so the poll already sees the new time.
        // Calling the slot directly spares the test an event loop and a real wait.
        now += ms;
        pane.onTimeOut();
    }

    QWidget host;
    qint64 now = 10000;
    // Far outside the host window, so the cursor is over no pane until a test moves it.
    QPoint cursor{-5000, -5000};
};

TEST_F(PaneTest, OnTheFirstRunEveryPaneStartsDockedAndSaysSo)
{
    struct Case
    {
        int position;
        char const* name;
    };
    for (Case const& c : {Case{1, "leftPane"}, Case{2, "rightPane"}, Case{3, "bottomPane"}})
    {
        SCOPED_TRACE(c.name);
        auto pane = Make(c.position, QString::fromLatin1(c.name));
        EXPECT_TRUE(pane->IsDocked());
        EXPECT_TRUE(pane->Payload()->isVisible());
        EXPECT_EQ(pane->Payload()->parentWidget(), pane.get());
        EXPECT_EQ(UIStateValues().value(QString::fromLatin1(c.name)), QStringLiteral("Docked"));
        // A missing value would read as false, so true here proves that the pane wrote its
        // starting state and did not merely assume it.
        EXPECT_EQ(Stored(QString::fromLatin1(c.name)).toBool(), true);
        EXPECT_FALSE(pane->HideTimerRunning());
        QToolButton* strip = pane->Strip();
        // The strip is thin across the window's edge: limited in height for the bottom pane, in
        // width for the side panes.
        if (c.position == 3)
            EXPECT_EQ(strip->maximumHeight(), 20);
        else
            EXPECT_EQ(strip->maximumWidth(), 20);
        EXPECT_TRUE(strip->toolTip().contains(QStringLiteral("un-dock")));
    }
    // The strip sits at the window's edge: after the payload on the right, before it on the left.
    auto right = Make(2, QStringLiteral("rightPane"));
    // indexOf() gives -1 for a widget that is not in the layout, so these exact positions also
    // check that strip and payload are both in it.
    EXPECT_EQ(right->layout()->indexOf(right->Payload()), 0);
    EXPECT_EQ(right->layout()->indexOf(right->Strip()), 1);
    auto left = Make(1, QStringLiteral("leftPane"));
    EXPECT_EQ(left->layout()->indexOf(left->Strip()), 0);
    EXPECT_EQ(left->layout()->indexOf(left->Payload()), 1);
}

TEST_F(PaneTest, APaneStoredFloatingStartsWithItsPayloadHidden)
{
    Store(QStringLiteral("leftPane"), false);
    auto pane = Make(1, QStringLiteral("leftPane"));
    EXPECT_FALSE(pane->IsDocked());
    EXPECT_FALSE(pane->Payload()->isVisible());
    // A floating payload belongs to the host window, so it can lie over the window's other content
    // and is not bound to the pane's own area.
    EXPECT_EQ(pane->Payload()->parentWidget(), &host);
    EXPECT_EQ(UIStateValues().value(QStringLiteral("leftPane")), QStringLiteral("Floating"));
    EXPECT_TRUE(pane->Strip()->toolTip().contains(QStringLiteral("Click to dock")));
    EXPECT_FALSE(Stored(QStringLiteral("leftPane")).toBool());
    // A floating left pane's arrow points back into the window; docked it points to the edge.
    auto picture = [](QIcon const& icon, QIcon::Mode mode)
    { return icon.pixmap(QSize(12, 12), mode).toImage(); };
    // QImage's comparison takes in size and format as well as pixels, so both sides are brought to
    // one format.
    QImage const right = QImage(QStringLiteral(":/icons/R-Arrow-Side-Passive"))
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage const left = QImage(QStringLiteral(":/icons/L-Arrow-Side-Passive"))
                            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Two pictures that fail to load are both null and therefore equal. This stops the test there,
    // since the arrow checks below could not tell the directions apart.
    ASSERT_NE(right, left);
    EXPECT_EQ(
        picture(pane->Strip()->icon(), QIcon::Normal).convertToFormat(QImage::Format_ARGB32_Premultiplied),
        right);
    // Docking has to change the picture on the existing strip, not only on a newly made pane.
    pane->dock();
    EXPECT_EQ(
        picture(pane->Strip()->icon(), QIcon::Normal).convertToFormat(QImage::Format_ARGB32_Premultiplied),
        left);
}

TEST_F(PaneTest, PressingTheStripTogglesAndStoresTheState)
{
    auto pane = Make(2, QStringLiteral("rightPane"));
    // The checks that follow come before the release, so they show that the press itself does the
    // toggling.
    QTest::mousePress(pane->Strip(), Qt::LeftButton);
    EXPECT_FALSE(pane->IsDocked());
    EXPECT_FALSE(pane->Payload()->isVisible()) << "the press that undocks does not pop it up again";
    EXPECT_EQ(Stored(QStringLiteral("rightPane")).toBool(), false);
    EXPECT_EQ(UIUsageCounts().value(QStringLiteral("rightPane Toggled")), 1);
    // The release must neither toggle a second time nor show the payload.
    QTest::mouseRelease(pane->Strip(), Qt::LeftButton);
    EXPECT_FALSE(pane->Payload()->isVisible());

    QTest::mousePress(pane->Strip(), Qt::LeftButton);
    EXPECT_TRUE(pane->IsDocked());
    EXPECT_TRUE(pane->Payload()->isVisible());
    EXPECT_EQ(pane->Payload()->parentWidget(), pane.get());
    EXPECT_EQ(Stored(QStringLiteral("rightPane")).toBool(), true);
    // Docking counts as well as undocking: two presses, two toggles.
    EXPECT_EQ(UIUsageCounts().value(QStringLiteral("rightPane Toggled")), 2);
}

TEST_F(PaneTest, HoveringShowsTheFloatingPayloadUntilOneSecondAfterTheCursorLeft)
{
    Store(QStringLiteral("leftPane"), false);
    auto pane = Make(1, QStringLiteral("leftPane"));
    QToolButton* strip = pane->Strip();
    // A move over the strip is enough to show the payload; no button is pressed.
    MoveOnto(strip, QPoint(5, 50));
    ASSERT_TRUE(pane->Payload()->isVisible());
    EXPECT_EQ(UIUsageCounts().value(QStringLiteral("leftPane Shown")), 1);
    EXPECT_TRUE(pane->HideTimerRunning());
    // Beside the strip, as tall as it, as wide as it asks.
    QRect const expected(strip->mapTo(&host, QPoint(strip->width(), 0)),
                         QSize(pane->Payload()->sizeHint().width(), strip->height()));
    // The payload is a child of the host window here, so its geometry is in the host's
    // coordinates, and the strip's right edge has to be mapped there before the two can be
    // compared.
    EXPECT_EQ(pane->Payload()->geometry(), expected);

    // Resting over the payload keeps it.
    cursor = pane->Payload()->mapToGlobal(QPoint(10, 10));
    // Thirty polls of 100 ms take the clock from 10000 to 13000, three times the hiding delay, so
    // the payload would be gone if time over it counted.
    for (int i = 0; i < 30; ++i)
        Pass(*pane, 100);
    EXPECT_TRUE(pane->Payload()->isVisible());

    // Away: still shown after 1000 ms, hidden at the next poll.
    cursor = QPoint(-5000, -5000);
    // The clock goes from 13000 to 14000 in these ten polls and the payload is still up; the
    // eleventh poll, at 14100, hides it.
    for (int i = 0; i < 10; ++i)
        Pass(*pane, 100);
    EXPECT_TRUE(pane->Payload()->isVisible());
    Pass(*pane, 100);
    EXPECT_FALSE(pane->Payload()->isVisible());
    // The timer stops along with the hiding, so a hidden payload causes no further polls.
    EXPECT_FALSE(pane->HideTimerRunning());
}

TEST_F(PaneTest, TheFloatingBottomPayloadSitsAboveTheStripAtItsWidth)
{
    Store(QStringLiteral("bottomPane"), false);
    auto pane = Make(3, QStringLiteral("bottomPane"));
    QToolButton* strip = pane->Strip();
    // Shows the payload directly, without the hovering that the test above covers.
    pane->showPane();
    int const hintHeight = pane->Payload()->sizeHint().height();
    QPoint const stripTop = strip->mapTo(&host, QPoint(0, 0));
    // The payload's lower edge meets the strip's top: its y is the strip's top less its own
    // height, while x and width are the strip's.
    EXPECT_EQ(pane->Payload()->geometry(),
              QRect(stripTop.x(), stripTop.y() - hintHeight, strip->width(), hintHeight));
    // It follows the pane.
    pane->setGeometry(0, 500, 600, 40);
    // The pane moved up by 60 and narrowed from 800 to 600. Pending layout work runs first, so the
    // strip is measured at its new place and width.
    QCoreApplication::processEvents();
    QPoint const movedTop = strip->mapTo(&host, QPoint(0, 0));
    EXPECT_EQ(pane->Payload()->geometry(),
              QRect(movedTop.x(), movedTop.y() - hintHeight, strip->width(), hintHeight));
}

/// The cell (row, column, row span, column span) of a widget in the grid, as QRect(column, row,
/// column span, row span); empty when it is not in the grid.
QRect CellOf(QGridLayout* grid, QWidget* widget)
{
    // Finds only widgets placed directly in the grid; one nested inside a cell's widget gives -1.
    int const index = grid->indexOf(widget);
    if (index < 0)
        return QRect();
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    // The grid reports the row first while QRect takes x first, hence the swap. A widget in row 1,
    // column 0 that spans two columns comes out as QRect(0, 1, 2, 1).
    return QRect(column, row, columnSpan, rowSpan);
}

/// The window's panes built over plain widgets, step by step as the window builds them.
struct BuiltPanes
{
    // The body runs once all the members below exist. The first three widgets have no parent yet
    // and get one from the steps that place them.
    explicit BuiltPanes(int hostKind, bool showBatchList = true)
    {
        panes.BuildCentre(view, toolBar);
        panes.AddParameterPane(parameterPane);
        panes.BuildButtons(hostKind, 310);
        panes.BuildGrid(browser, batchList, showBatchList);
    }

    // Declared first because browser, batchList and panes are all built on it; being destroyed
    // last, it also outlives panes, which refers to it.
    QMainWindow window;
    QWidget* view = new QWidget;
    QWidget* toolBar = new QWidget;
    QWidget* parameterPane = new QWidget;
    QWidget* browser = new QWidget(&window);
    QWidget* batchList = new QWidget(&window);
    WindowPanes panes{window};
};

TEST(WindowPanes, ThePanesTakeTheirGridCellsAndOnlyThePreviewColumnStretches)
{
    BuiltPanes built(1);
    WindowPanes const& panes = built.panes;
    QGridLayout* grid = panes.Grid();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(built.window.centralWidget()->layout(), grid);
    struct Cell
    {
        char const* name;
        QRect cell;
    };
    // Each QRect reads column, row, column span, row span. The central panel starts in column 1
    // and spans two, so it also lies above the bottom right widget in column 2.
    for (Cell const& c :
         {Cell{"leftPane", QRect(0, 0, 1, 1)}, Cell{"centralPanelWidget", QRect(1, 0, 2, 1)},
          Cell{"mainToolBar", QRect(0, 1, 2, 1)}, Cell{"bottomRightWidget", QRect(2, 1, 1, 1)},
          Cell{"bottomPane", QRect(0, 2, 3, 1)}})
    {
        SCOPED_TRACE(c.name);
        QWidget* widget = built.window.findChild<QWidget*>(QString::fromLatin1(c.name));
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(CellOf(grid, widget), c.cell);
    }
    // Only column 1 and row 0 have a stretch, so extra room in the window goes to the cell where
    // the preview starts, and the other columns and rows keep the size they need.
    EXPECT_EQ(grid->columnStretch(0), 0);
    EXPECT_EQ(grid->columnStretch(1), 10);
    EXPECT_EQ(grid->columnStretch(2), 0);
    EXPECT_EQ(grid->rowStretch(0), 10);
    EXPECT_EQ(grid->rowStretch(1), 0);
    EXPECT_EQ(grid->spacing(), 0);

    // Each pane holds what the window built: the browser at the left, the parameter pane at the
    // right beside the preview inside the central panel, the batch list at the bottom.
    EXPECT_EQ(panes.LeftPane()->Payload(), built.browser);
    EXPECT_EQ(panes.BottomPane()->Payload(), built.batchList);
    // isAncestorOf() accepts any depth, so the parameter pane may sit inside a wrapper that is the
    // right pane's payload.
    EXPECT_TRUE(panes.RightPane()->isAncestorOf(built.parameterPane));
    EXPECT_EQ(panes.RightPane()->parentWidget()->objectName(), QStringLiteral("centralPanelWidget"));
    EXPECT_EQ(built.view->parentWidget()->objectName(), QStringLiteral("centralPanelWidget"));
    QWidget* notifications = built.window.findChild<QWidget*>(QStringLiteral("notificationsWidget"));
    ASSERT_NE(notifications, nullptr);
    EXPECT_TRUE(notifications->isAncestorOf(panes.Notifications()));
    EXPECT_EQ(built.toolBar->parentWidget()->objectName(), QStringLiteral("mainToolBar"));
    EXPECT_EQ(panes.ButtonsArea()->minimumWidth(), 310);
}

TEST(WindowPanes, TheButtonsRowFollowsTheHostKind)
{
    struct Case
    {
        char const* name;
        int hostKind;
        char const* cancelText;
        bool batchButtons;
        bool addButton;
    };
    for (Case const& c :
         {Case{"render server", 3, "Cancel", false, false},
          Case{"photo library editor", 2, "Quit", true, false}, Case{"standalone", 1, "Quit", true, true}})
    {
        SCOPED_TRACE(c.name);
        BuiltPanes built(c.hostKind);
        WindowPanes const& panes = built.panes;
        EXPECT_EQ(panes.CancelButton()->text(), QString::fromLatin1(c.cancelText));
        EXPECT_EQ(panes.OkButton()->objectName(), QStringLiteral("mainOKButton"));
        // A button that the host kind does not have is a null pointer, not a hidden widget.
        EXPECT_EQ(panes.NextButton() != nullptr, c.batchButtons);
        EXPECT_EQ(panes.PreviousButton() != nullptr, c.batchButtons);
        EXPECT_EQ(panes.SelectAllNoneButton() != nullptr, c.batchButtons);
        EXPECT_EQ(panes.AddButton() != nullptr, c.addButton);

        // Left to right: cancel, add, previous, select, next, OK.
        QList<QWidget*> expected{panes.CancelButton()};
        // Null buttons are left out and the order kept: host kind 3 expects cancel and OK, kind 2
        // five buttons, kind 1 all six.
        for (QWidget* button : std::initializer_list<QWidget*>{
                 panes.AddButton(), panes.PreviousButton(), panes.SelectAllNoneButton(), panes.NextButton()})
            if (button)
                expected << button;
        expected << panes.OkButton();
        QLayout* row = panes.ButtonsArea()->layout();
        QList<QWidget*> shown;
        // widget() is null for a spacer, so the comparison also fails if the row holds anything
        // besides the buttons.
        for (int i = 0; i < row->count(); ++i)
            shown << row->itemAt(i)->widget();
        EXPECT_EQ(shown, expected);
        // Guards the checks below, which would otherwise go through a null pointer.
        if (c.batchButtons)
        {
            EXPECT_EQ(panes.NextButton()->iconSize(), QSize(18, 18));
            EXPECT_TRUE(panes.NextButton()->autoRaise());
            EXPECT_EQ(panes.NextButton()->toolTip(), QStringLiteral("Move to the next image in the batch"));
        }
        if (c.addButton)
        {
            EXPECT_EQ(panes.AddButton()->toolTip(), QStringLiteral("Add new image(s) to batch"));
        }
    }
}

TEST(WindowPanes, TheBatchListsPaneIsShownOnlyWhenAsked)
{
    for (bool shown : {false, true})
    {
        SCOPED_TRACE(shown);
        BuiltPanes built(2, shown);
        // The window is never shown in this test, so isVisible() would be false in both cases;
        // isHidden() tells whether the pane itself was hidden.
        EXPECT_EQ(built.panes.BottomPane()->isHidden(), !shown);
        EXPECT_EQ(built.batchList->minimumHeight(), 100);
    }
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
