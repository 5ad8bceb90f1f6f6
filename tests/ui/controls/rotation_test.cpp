// The rotation control: wrapping of pushed and typed angles, the dial's directions on the full and
// the quarter circle, and a drag that takes every mouse move of the application until it ends,
// however it ends.

#include "tests/ui/controls/ControlTestSupport.h"
#include "ui/controls/RotationControl.h"
#include "ui/controls/SliderEditBox.h"

#include <QHBoxLayout>
#include <QTest>
#include <vector>

namespace
{

using controltest::SendMouse;
using controltest::SignalLog;

// Drives a RotationControl through pushed values, its field and synthesized mouse events, then
// compares the dial's angle, the field's text and the signals. SignalLog turns these into text,
// "int:90" for a reported angle and "undo" for an undo step. The plain tests use the control
// alone; the fixture shows it in a window beside a second widget, whose move count tells who
// received an event. The mouse tests clear the log after their setup, so it holds only the reports
// under test.
constexpr int kKey = 0x44726374; // 'Drct'

// One pushed angle, the angle the dial must hold and the text the field must show. They differ for
// -30 on the full circle: the dial keeps -30, the field shows 0. On the quarter circle an outside
// angle goes to the nearer end; halfway is (90 + 360) / 2 = 225, so 225 gives 90 and 226 gives 0.
struct WrapCase
{
    bool inclination;
    int pushed;
    int dial;
    char const* field;
};

TEST(RotationControl, PushedAnglesAreWrappedOntoTheCircle)
{
    WrapCase const cases[] = {
        {false, 400, 40, "40"},   {false, -30, -30, "0"}, {false, 360, 0, "0"},
        {false, 359, 359, "359"}, {true, 45, 45, "45"},   {true, 135, 90, "90"},
        {true, 225, 90, "90"},    {true, 226, 0, "0"},    {true, 300, 0, "0"},
    };
    for (WrapCase const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.inclination ? "quarter " : "full ") << c.pushed);
        RotationControl control(kKey, "Direction", "tip", c.inclination);
        // The log listens before the push, so its empty text below shows that a push emits
        // nothing.
        SignalLog log(&control);
        control.SetValueWithKey(kKey, c.pushed);
        EXPECT_EQ(control.Dial()->Angle(), c.dial);
        EXPECT_EQ(control.EditBox()->text(), c.field);
        EXPECT_EQ(log.Text(), "");
    }
}

TEST(RotationControl, ATyped360ReportsZeroAndKeepsShowing360)
{
    RotationControl control(kKey, "Direction", "tip", false);
    control.SetValueWithKey(kKey, 90);
    SignalLog log(&control);
    control.EditBox()->clear();
    QTest::keyClicks(control.EditBox(), "360");
    controltest::SendFocusOut(control.EditBox());
    EXPECT_EQ(log.Text(), "int:0 undo");
    EXPECT_EQ(control.Dial()->Angle(), 0);
    EXPECT_EQ(control.EditBox()->text(), "360");
}

TEST(RotationControl, AnArrowKeyStepsAndItsReleaseIsTheUndoStep)
{
    RotationControl control(kKey, "Angle", "tip", true);
    control.SetValueWithKey(kKey, 85);
    SignalLog log(&control);
    // 85 is five short of the end of the quarter circle, so the step must stop at 90.
    QTest::keyClick(control.EditBox(), Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(log.Text(), "int:90 undo");
    EXPECT_EQ(control.Dial()->Angle(), 90);
}

// The window owns the control and its neighbour through the layout. The log is declared last and
// so destroyed first, while the control still exists.
class Dial : public ::testing::Test
{
protected:
    // A neighbour that counts the mouse moves it is given.
    class MoveCounter : public QWidget
    {
    public:
        int moves = 0;

    protected:
        void mouseMoveEvent(QMouseEvent* event) override
        {
            ++moves;
            event->accept();
        }
    };

    void Build(bool inclination)
    {
        auto* layout = new QHBoxLayout(&window);
        control = new RotationControl(kKey, "Direction", "tip", inclination);
        neighbour = new MoveCounter;
        neighbour->setMinimumSize(100, 100);
        // NeighbourGetsMoves sends a move with no button held, which Qt delivers only to a widget
        // with mouse tracking.
        neighbour->setMouseTracking(true);
        layout->addWidget(control);
        layout->addWidget(neighbour);
        window.show();
        QApplication::processEvents();
        log = std::make_unique<SignalLog>(control);
    }

    /// Press and release at `offset` from the dial's pivot.
    void ClickAt(QPoint const& pivot, QPoint const& offset)
    {
        QWidget* dial = control->Dial();
        SendMouse(dial, QEvent::MouseButtonPress, pivot + offset, Qt::LeftButton, Qt::LeftButton);
        SendMouse(dial, QEvent::MouseButtonRelease, pivot + offset, Qt::LeftButton, Qt::NoButton);
    }

    struct ClickCase
    {
        char const* name;
        QPoint offset;
        int reported;
    };
    // The offsets have y growing downwards: {0, -20} points up and reads 90, and {20, 1} lies 2.9
    // degrees below the right, which reads 360 - 2.9, rounded to 357.
    void CheckClicks(QPoint const& pivot, std::vector<ClickCase> const& cases)
    {
        for (ClickCase const& c : cases)
        {
            SCOPED_TRACE(c.name);
            log->Clear();
            ClickAt(pivot, c.offset);
            // Press and release each report the angle; the gesture is one undo step.
            EXPECT_EQ(log->Text(), QString("int:%1 int:%1 undo").arg(c.reported));
            EXPECT_EQ(control->Dial()->Angle(), c.reported);
            EXPECT_EQ(control->EditBox()->text(), QString::number(c.reported));
        }
    }

    // Checks the increase and not the total, so a test can call it repeatedly. An event filter
    // left on the application would take the move and make this false.
    bool NeighbourGetsMoves()
    {
        int const before = neighbour->moves;
        SendMouse(neighbour, QEvent::MouseMove, QPoint(50, 50), Qt::NoButton, Qt::NoButton);
        return neighbour->moves == before + 1;
    }

    // Presses to the right of the full circle's centre and drops the report of that press. A
    // failed assertion leaves only this helper; the calling test runs on.
    void StartDrag()
    {
        SendMouse(control->Dial(), QEvent::MouseButtonPress, QPoint(50, 27), Qt::LeftButton, Qt::LeftButton);
        ASSERT_TRUE(control->Dial()->IsDragging());
        log->Clear();
    }

    QWidget window;
    RotationControl* control = nullptr;
    MoveCounter* neighbour = nullptr;
    std::unique_ptr<SignalLog> log;
};

TEST_F(Dial, TheFourDirectionsOfTheFullCircle)
{
    Build(false);
    CheckClicks(QPoint(27, 27), // the centre of the 55 x 55 dial
                {
                    {"right", {20, 0}, 0},
                    {"up", {0, -20}, 90},
                    {"left", {-20, 0}, 180},
                    {"down", {0, 20}, 270},
                    {"up and left", {-10, -10}, 135},
                    {"just below right", {20, 1}, 357},
                });
}

TEST_F(Dial, TheQuarterCircleSnapsOutsideItsRange)
{
    Build(true);
    // 135 lies before the halfway point of 225 and snaps to 90; {5, 9} points to 299, past it, and
    // snaps to 0.
    CheckClicks(QPoint(12, 42), // the lower left of the 55 x 55 dial
                {
                    {"up and right", {10, -10}, 45},
                    {"up and left (135)", {-10, -10}, 90},
                    {"down and right (299)", {5, 9}, 0},
                });
}

TEST_F(Dial, ADragTakesEveryMouseMoveUntilTheRelease)
{
    Build(false);
    StartDrag();
    // A move over the neighbour turns the dial instead; the neighbour sees nothing.
    SendMouse(neighbour, QEvent::MouseMove, QPoint(10, 10), Qt::NoButton, Qt::LeftButton);
    SendMouse(neighbour, QEvent::MouseMove, QPoint(20, 90), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(neighbour->moves, 0);
    EXPECT_EQ(log->Count("int:"), 2);
    EXPECT_EQ(log->Undos(), 0);
    // The release, wherever it happens, ends the gesture with one undo step.
    SendMouse(neighbour, QEvent::MouseButtonRelease, QPoint(20, 90), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(log->Undos(), 1);
    EXPECT_FALSE(control->Dial()->IsDragging());
    EXPECT_TRUE(NeighbourGetsMoves());
}

TEST_F(Dial, NoFilterStaysBehindWhenTheDragEndsOtherwise)
{
    Build(false);
    {
        SCOPED_TRACE("the application loses the focus");
        StartDrag();
        QEvent deactivate(QEvent::ApplicationDeactivate);
        QApplication::sendEvent(qApp, &deactivate);
        EXPECT_FALSE(control->Dial()->IsDragging());
        // The report of the press is already cleared, so the lone undo means that the drag ends
        // without reporting another angle.
        EXPECT_EQ(log->Text(), "undo");
        EXPECT_TRUE(NeighbourGetsMoves());
    }
    {
        SCOPED_TRACE("the control is hidden");
        StartDrag();
        control->hide();
        EXPECT_EQ(log->Text(), "undo");
        EXPECT_TRUE(NeighbourGetsMoves());
        control->show();
    }
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
