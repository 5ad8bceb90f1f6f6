// The colour control: its quick choices, the dialog on the swatch, the shared history and the
// eyedropper (through an injected screen reader).

#include "tests/ui/controls/ControlTestSupport.h"
#include "tests/ui/controls/colour_support.h"
#include "ui/controls/ColorControl.h"
#include "ui/controls/ColorDialog.h"
#include "ui/controls/EyedropperScreenReader.h"

#include <QAction>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace
{

using colourtest::WhenModal;
using controltest::SendMouse;
using controltest::SignalLog;

constexpr int kKey = 0x436c7220; // 'Clr '

/// The reader the eyedropper asks; it remembers where.
class FixedReader : public EyedropperScreenReader
{
public:
    // The colour each query returns until a test changes it; tests that leave it alone expect 12,
    // 200, 77 in the preview.
    QRgb colour = qRgb(12, 200, 77);
    QList<QPoint> asked;
    QRgb PixelAt(QPoint globalPosition) override
    {
        asked << globalPosition;
        return colour;
    }
};

/// Logs valueChanged between the base's signals, so that the order of all three shows.
class ColourLog : public SignalLog
{
public:
    explicit ColourLog(ColorControl* control) : SignalLog(control)
    {
        // This lambda adds text but no key, so the keys list still counts the base's ValueChanged
        // reports alone.
        QObject::connect(control, &ColorControl::valueChanged, &context_,
                         [this](JzColor c) { entries << "colour:" + c.ToString(); });
    }

private:
    // The base's context is private, so this connection needs its own. Destroying the log destroys
    // both contexts and with them the connections, so a control may outlive its log.
    QObject context_;
};

// Finds an entry by its visible text and returns the first match, or null if there is none.
QAction* ActionNamed(QMenu* menu, QString const& text)
{
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

class ColourControl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before the control is built, because a new history loads its entries from the
        // preferences and would bring in those of the previous test.
        controltest::ClearPreferences();
        auto* layout = new QVBoxLayout(&panel);
        control = new ColorControl(kKey, "Highlight", "tip", true);
        layout->addWidget(control);
        panel.show();
        log = std::make_unique<ColourLog>(control);
    }
    // An installed reader is a member of the derived fixture and dies before the control and panel
    // of this one. Taking it out here, before the members are destroyed, keeps no pointer to it.
    void TearDown() override { EyedropperScreenReader::Install(nullptr); }

    void PickInDialog(QColor const& colour)
    {
        // The handler has to be in place before the click below, since it works the dialog that
        // this click opens.
        WhenModal<JzColorDialog>(
            [colour](JzColorDialog& d)
            {
                d.SetCurrentQColor(colour);
                d.OkButton()->click();
            });
        Click(control->Swatch());
    }
    static void Click(QWidget* w)
    {
        SendMouse(w, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
        // The release names the left button as the one that changed but no longer counts it among
        // those held, as Qt reports it.
        SendMouse(w, QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::NoButton);
    }
    static QString StoredHistory(int i)
    {
        // A fresh QSettings sees what other instances in the same process have written, so this
        // reads the stored entry without a sync. A missing entry gives an empty string.
        QSettings settings;
        return settings.value(QString("ColorHistory/%1").arg(i)).toString();
    }

    QWidget panel;
    ColorControl* control = nullptr;
    std::unique_ptr<ColourLog> log;
};

TEST_F(ColourControl, PickingInTheDialogReportsThenRecordsTheColour)
{
    PickInDialog(Qt::red);
    // The two blanks are intended: the colour's text ends in a blank and the log joins its entries
    // with another. The order is valueChanged, then ValueChanged, then the undo step.
    EXPECT_EQ(log->Text(), "colour:RGB: 255 0 0  QString:RGB: 255 0 0  undo");
    ASSERT_EQ(log->keys.size(), 1);
    EXPECT_EQ(log->keys[0], kKey);
    EXPECT_EQ(control->GetColor(), JzColor(255, 0, 0));
    EXPECT_EQ(ColorHistory::Shared()->Entry(0), JzColor(255, 0, 0));
    EXPECT_EQ(StoredHistory(0), "RGB: 255 0 0 ");
    QAction* first = ActionNamed(control->Menu(), "History 0");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->icon().pixmap(16, 16).toImage().pixel(8, 8), qRgb(255, 0, 0));
}

TEST_F(ColourControl, QuickChoicesReportWithoutTouchingTheHistory)
{
    colourtest::HostedFacade hosted(1);
    control->RefreshHostColors();
    struct Case
    {
        char const* action;
        char const* text;
    };
    Case const cases[] = {
        {"White", "RGB: 255 255 255 "},
        {"Black", "RGB: 0 0 0 "},
        {"Foreground Color", "RGB: 170 170 170 "},
        {"Background Color", "RGB: 85 85 85 "},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.action);
        log->Clear();
        QAction* action = ActionNamed(control->Menu(), c.action);
        ASSERT_NE(action, nullptr);
        action->trigger();
        // One arg call fills both places marked %1. The text brings its own closing blank, which
        // makes up the double blank of the joined log.
        EXPECT_EQ(log->Text(), QString("colour:%1 QString:%1 undo").arg(c.text));
        EXPECT_EQ(control->GetColor().ToString(), c.text);
    }
    // Both the shared history and its stored copy must stay empty, since these choices go past the
    // dialog.
    EXPECT_EQ(ColorHistory::Shared()->Entry(0), JzColor());
    EXPECT_EQ(StoredHistory(0), "");
}

TEST_F(ColourControl, SevenPicksKeepTheLastSixNewestFirstAndAnEntryCanBeChosen)
{
    // Each pick has its number as the red value. Entry i then holds 7 - i: entry 0 is 7, entry 5
    // is 2, and the first pick, 1, has dropped out.
    for (int i = 1; i <= 7; ++i)
        PickInDialog(QColor(i, 0, 0));
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        QString const text = QString("RGB: %1 0 0 ").arg(7 - i);
        EXPECT_EQ(ColorHistory::Shared()->Entry(i).ToString(), text);
        EXPECT_EQ(StoredHistory(i), text);
    }
    EXPECT_EQ(StoredHistory(6), "");

    log->Clear();
    // Entry 2 holds 7 - 2 = 5. Choosing it reports like any other choice but does not move it to
    // the front.
    ActionNamed(control->Menu(), "History 2")->trigger();
    EXPECT_EQ(log->Text(), "colour:RGB: 5 0 0  QString:RGB: 5 0 0  undo");
    EXPECT_EQ(ColorHistory::Shared()->Entry(0).ToString(), "RGB: 7 0 0 ") << "choosing adds nothing";
}

TEST_F(ColourControl, ACancelledDialogReportsNothing)
{
    // A colour other than the default, so that a cancel which reset the control would show as well
    // as one which took the blue.
    control->SetValueWithKey(kKey, "RGB: 1 2 3 ");
    WhenModal<JzColorDialog>(
        [](JzColorDialog& d)
        {
            d.SetCurrentQColor(Qt::blue);
            d.CancelButton()->click();
        });
    Click(control->Swatch());
    EXPECT_EQ(log->Text(), "");
    EXPECT_EQ(control->GetColor(), JzColor(1, 2, 3));
    EXPECT_EQ(ColorHistory::Shared()->Entry(0), JzColor());
}

TEST_F(ColourControl, PushedValuesShowSilentlyThroughTheHostsConversion)
{
    colourtest::HostedFacade hosted(3);
    // A push under a foreign key must be ignored, which leaves the default colour.
    control->SetValueWithKey(kKey + 1, "RGB: 9 9 9 ");
    EXPECT_EQ(control->GetColor(), JzColor());
    struct Case
    {
        char const* text;
        QRgb shown;
    };
    // The host scales the ink bytes by the black byte.
    Case const cases[] = {{"CMYK: 0 0 0 255 ", qRgb(0, 0, 0)},
                          {"CMYK: 100 150 200 255 ", qRgb(100, 150, 200)}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.text);
        control->SetValueWithKey(kKey, c.text);
        // The control keeps the CMYK colour as it was pushed; only the swatch shows the converted
        // one. With a black byte of 255 the scaling leaves 100, 150 and 200 unchanged.
        EXPECT_EQ(control->GetColor().ToString(), c.text);
        EXPECT_EQ(control->Swatch()->grab().toImage().pixel(15, 10), c.shown);
    }
    // The colour before this was a valid one, so the default seen next comes from this push and is
    // not left over.
    control->SetValueWithKey(kKey, "not a colour");
    EXPECT_EQ(control->GetColor(), JzColor()) << "unreadable: the default grey";
    EXPECT_EQ(log->Text(), "");
    EXPECT_EQ(control->GetKeys(), QVector<int>{kKey});
}

TEST_F(ColourControl, MenuEntriesFollowTheEyedropperOffer)
{
    QStringList withEyedropper;
    for (QAction* a : control->Menu()->actions())
        withEyedropper << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(withEyedropper.join('|'),
              "Eyedropper|-|Foreground Color|Background Color|-|Black|White|-|History "
              "0|History 1|History 2|History 3|History 4|History 5");
    ColorControl plain(1, "Paper", "tip", false);
    // The next line takes the first action by index, which needs a list that is not empty.
    ASSERT_FALSE(plain.Menu()->actions().isEmpty());
    EXPECT_TRUE(plain.Menu()->actions()[0]->isSeparator());
    EXPECT_EQ(ActionNamed(plain.Menu(), "Eyedropper"), nullptr);
    EXPECT_FALSE(control->Button()->icon().isNull());
    EXPECT_FALSE(ActionNamed(control->Menu(), "Eyedropper")->icon().isNull());
}

TEST_F(ColourControl, ADisabledSwatchDrawsOnlyAGreyOutline)
{
    control->SetValueWithKey(kKey, "RGB: 255 0 0 ");
    ColorControlSwatch* swatch = control->Swatch();
    QImage enabled = swatch->grab().toImage();
    EXPECT_EQ(enabled.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(enabled.pixel(15, 10), qRgb(255, 0, 0));
    control->setEnabled(false);
    QImage const disabled = swatch->grab().toImage();
    EXPECT_EQ(disabled.pixel(0, 0), qRgb(0x99, 0x99, 0x99));
    EXPECT_EQ(disabled.pixel(30, 22), qRgb(0x99, 0x99, 0x99));
    EXPECT_NE(disabled.pixel(15, 10), qRgb(255, 0, 0));
    // The colour of the empty inside is not fixed here, so two inner points are compared with each
    // other: a fill that began further in than (2, 2) would make them differ.
    EXPECT_EQ(disabled.pixel(15, 10), disabled.pixel(2, 2)) << "nothing filled inside";
}

TEST_F(ColourControl, TheHistoryIsSharedAndReloadedAfterTheLastControlIsGone)
{
    {
        // Two controls are alive in this block, and a pick in one must reach the history that both
        // use.
        ColorControl other(2, "Other", "tip", false);
        PickInDialog(QColor(4, 5, 6));
        EXPECT_EQ(ColorHistory::Shared()->Entry(0), JzColor(4, 5, 6));
        // The other control's menu shows it from the next press on its button (handed to the
        // filter alone: the button itself would run the menu's own event loop).
        QAction* entry = ActionNamed(other.Menu(), "History 0");
        // The pick has not yet changed the other menu's icon, which still shows the default grey;
        // it is brought up to date on the next press.
        EXPECT_EQ(entry->icon().pixmap(16, 16).toImage().pixel(8, 8), QColor(192, 192, 192).rgb());
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        // False lets the press go on to the button, which still has to open its menu.
        EXPECT_FALSE(other.eventFilter(other.Button(), &press));
        // Looked up again instead of reusing the pointer, so the check also holds if the press
        // refilled the menu.
        entry = ActionNamed(other.Menu(), "History 0");
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->icon().pixmap(16, 16).toImage().pixel(8, 8), qRgb(4, 5, 6));
        EXPECT_EQ(other.Button()->menu(), other.Menu());
    }
    log.reset();
    // Deleting the child also takes it out of the panel, so the panel will not delete it again. It
    // was the last control, so the shared history goes with it.
    delete control;
    control = nullptr;
    EXPECT_EQ(ColorHistory::Shared(), nullptr);

    // Written while no history is alive, so only a new load can bring these in. Entry 0 is still
    // stored from the pick above, and the unreadable entry must load as the default colour.
    QSettings().setValue("ColorHistory/1", "HSB: 120 50 50 ");
    QSettings().setValue("ColorHistory/2", "rubbish");
    ColorControl next(3, "Next", "tip", false);
    ASSERT_NE(ColorHistory::Shared(), nullptr);
    EXPECT_EQ(ColorHistory::Shared()->Entry(0), JzColor(4, 5, 6));
    EXPECT_EQ(ColorHistory::Shared()->Entry(1).ToString(), "HSB: 120 50 50 ");
    EXPECT_EQ(ColorHistory::Shared()->Entry(2), JzColor());
}

class Eyedropper : public ColourControl
{
protected:
    void SetUp() override
    {
        // Creates the control and clears the preferences, so it has to run before anything below
        // touches the control.
        ColourControl::SetUp();
        EyedropperScreenReader::Install(&reader);
        // Differs from the default and from the reader's colours, so a test can tell a restored
        // colour from a reset or a preview.
        control->SetValueWithKey(kKey, "RGB: 1 1 1 ");
        ActionNamed(control->Menu(), "Eyedropper")->trigger();
        ASSERT_TRUE(control->EyedropperActive());
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        // Created after the picking began, so events sent to it are caught only by a filter on the
        // whole application.
        target = new QWidget(&panel);
        target->resize(40, 40);
    }
    /// Whether a press reaches a plain widget: no filter of the control stands in between.
    bool PressArrives()
    {
        struct Counter : QObject
        {
            int presses = 0;
            bool eventFilter(QObject*, QEvent* e) override
            {
                presses += e->type() == QEvent::MouseButtonPress ? 1 : 0;
                return false;
            }
        } counter;
        // Application filters run before those of the receiving object, so this counter sees the
        // press only if the control has let it through.
        target->installEventFilter(&counter);
        // A press alone: a release would end the picking.
        SendMouse(target, QEvent::MouseButtonPress, {3, 3}, Qt::LeftButton, Qt::LeftButton);
        target->removeEventFilter(&counter);
        return counter.presses == 1;
    }

    FixedReader reader;
    QWidget* target = nullptr;
};

TEST_F(Eyedropper, MovesPreviewAndAReleasePicksTheColourUnderThePointer)
{
    EXPECT_FALSE(PressArrives()) << "presses are consumed while it picks";
    log->Clear();
    reader.colour = qRgb(40, 50, 60);
    SendMouse(target, QEvent::MouseMove, {7, 9}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(control->GetColor(), JzColor(40, 50, 60));
    EXPECT_EQ(log->Text(), "") << "a move only previews";
    ASSERT_FALSE(reader.asked.isEmpty());
    EXPECT_EQ(reader.asked.last(), target->mapToGlobal(QPoint(7, 9)));

    // Changed after the preview, so the pick proves that the release reads the screen again and
    // does not reuse the previewed colour.
    reader.colour = qRgb(12, 200, 77);
    SendMouse(target, QEvent::MouseButtonRelease, {8, 8}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(log->Text(), "colour:RGB: 12 200 77  QString:RGB: 12 200 77  undo");
    EXPECT_EQ(control->GetColor(), JzColor(12, 200, 77));
    EXPECT_EQ(ColorHistory::Shared()->Entry(0), JzColor(12, 200, 77));
    EXPECT_FALSE(control->EyedropperActive());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(PressArrives());
    int const asked = reader.asked.size();
    // Once the picking is over, a move must no longer query the reader.
    SendMouse(target, QEvent::MouseMove, {1, 1}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(reader.asked.size(), asked);
}

TEST_F(Eyedropper, OtherToolButtonsAreNotPressedWhilePicking)
{
    auto* other = new QToolButton(&panel);
    int clicks = 0;
    QObject::connect(other, &QToolButton::clicked, [&] { ++clicks; });
    SendMouse(other, QEvent::MouseButtonPress, {2, 2}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(other->isDown());
    EXPECT_TRUE(control->EyedropperActive());
    // The release is swallowed too, so the button never sees a full click, but it ends the picking
    // wherever it lands.
    SendMouse(other, QEvent::MouseButtonRelease, {2, 2}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(log->Count("QString:"), 1) << "the release picked";
}

TEST_F(Eyedropper, EscapeGivesUpAndLeavesNothingBehind)
{
    log->Clear();
    SendMouse(target, QEvent::MouseMove, {7, 9}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(control->GetColor(), JzColor(12, 200, 77));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent to an unrelated widget: giving up must not depend on the control having the focus.
    QApplication::sendEvent(target, &escape);
    EXPECT_EQ(log->Text(), "");
    // The preview had already replaced the shown colour, so the one from before the picking must
    // be put back.
    EXPECT_EQ(control->GetColor(), JzColor(1, 1, 1));
    EXPECT_FALSE(control->EyedropperActive());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(PressArrives());
    EXPECT_EQ(ColorHistory::Shared()->Entry(0), JzColor());
}

TEST_F(Eyedropper, AControlDestroyedWhilePickingTakesItsCursorAlong)
{
    log.reset();
    // The override cursor belongs to the whole application and would outlast the control if its
    // destruction did not remove it.
    delete control;
    control = nullptr;
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(PressArrives());
}

TEST(ScreenGrabReader, AnswersBlackWhereThePlatformCannotBeRead)
{
    // The expected black holds for a platform whose screen cannot be read, so the test stops at
    // once on another one.
    ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
    ScreenGrabReader reader;
    EXPECT_EQ(reader.PixelAt(QPoint(5, 5)), qRgb(0, 0, 0));
    // A point far off any screen must give black as well.
    EXPECT_EQ(reader.PixelAt(QPoint(-100000, -100000)), qRgb(0, 0, 0));
    // Two calls must return the same object, so the default reader is not made anew for each
    // query.
    EXPECT_EQ(&EyedropperScreenReader::Current(), &EyedropperScreenReader::Current());
}

} // namespace

// This main selects the offscreen platform before the application is created, which the screen
// reader test above relies on.
BRUSHFOLD_CONTROL_TEST_MAIN
