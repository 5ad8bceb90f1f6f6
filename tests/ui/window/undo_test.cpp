/*
 * Checks stepping back and forth through recorded parameter states, first on the bare history and
 * then through a window. The plain tests feed UndoHistory maps that hold nothing but a brightness.
 * The UndoTest cases edit through a fake control instead: the end of a gesture makes the window
 * record the current parameters, and Undo and Redo put a recorded map back in their place. In both
 * halves UndoneSteps tells the position: -1 for an empty history, 0 at the newest state, and one
 * more for each step back.
 */
#include "app/analytics/UsageRecords.h"
#include "render/parameters/ParameterIds.h"
#include "render/settings/SettingFileXml.h"
#include "tests/ui/window/flow_support.h"
#include "ui/settings/SettingsScene.h"
#include "ui/settings/SettingsWidget.h"
#include "ui/window/UndoHistory.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using flowtest::FakeControl;
using flowtest::FlowWindow;

namespace
{

int const kBright = ParamId::Brgh;

/// A map whose brightness is the value, the history's states in these tests.
ParameterMap State(int bright)
{
    // With a single entry in the map, whether two states are equal rests on the brightness alone.
    ParameterMap map;
    SetParameter(map, kBright, bright);
    return map;
}

/// The brightness of a state the history hands back; -1 for none.
int BrightOf(ParameterMap const* state)
{
    return state ? GetIntParameter(*state, kBright) : -1;
}

TEST(UndoHistory, StepsBackAndForthAndANewStateDropsTheRedoSide)
{
    UndoHistory history;
    EXPECT_EQ(history.UndoneSteps(), -1);
    EXPECT_EQ(history.StepBack(), nullptr) << "empty";
    EXPECT_EQ(history.StepForward(), nullptr) << "empty";
    for (int bright : {10, 20, 30})
        ASSERT_TRUE(history.Record(State(bright)));

    EXPECT_EQ(history.StepForward(), nullptr) << "nothing undone yet";
    // A step hands back the state it arrives at, not the one it leaves: from 30 the first step
    // gives 20, the second 10.
    EXPECT_EQ(BrightOf(history.StepBack()), 20);
    EXPECT_EQ(BrightOf(history.StepBack()), 10);
    EXPECT_EQ(history.StepBack(), nullptr) << "no older state";
    EXPECT_EQ(history.UndoneSteps(), 2) << "a refused step moves nothing";
    EXPECT_EQ(BrightOf(history.StepForward()), 20);

    // The history stands at 20 with 30 still ahead, so recording 45 removes 30 and puts 45 right
    // after 20.
    ASSERT_TRUE(history.Record(State(45)));
    QList<int> kept;
    for (ParameterMap const& state : history.Snapshots())
        kept << GetIntParameter(state, kBright);
    EXPECT_EQ(kept, (QList<int>{10, 20, 45}));
    EXPECT_EQ(history.UndoneSteps(), 0);
    EXPECT_EQ(history.StepForward(), nullptr) << "the new state is the newest";

    history.Clear();
    EXPECT_TRUE(history.Snapshots().isEmpty());
    // Cleared is not the same as standing at the newest state, which would give 0.
    EXPECT_EQ(history.UndoneSteps(), -1);
}

TEST(UndoHistory, AStateEqualToTheShownOneIsNotRecorded)
{
    struct Case
    {
        char const* name;
        QList<int> recorded;
        int stepsBack;
        int offered;
        bool expected;
    };
    // The offered state is compared with the one shown, not with the newest. After 10, 20 and one
    // step back, 10 is shown: offering 10 is refused, while 20 is accepted although it is already
    // stored on the redo side.
    Case const cases[] = {
        {"the newest state again", {10, 20}, 0, 20, false},
        {"the state stepped back to", {10, 20}, 1, 10, false},
        {"the newest state while stepped back", {10, 20}, 1, 20, true},
        {"a new value", {10, 20}, 0, 30, true},
    };
    for (Case const& row : cases)
    {
        SCOPED_TRACE(row.name);
        // Each row needs its own history, because the position and states left by one row would
        // change the outcome of the next.
        UndoHistory history;
        for (int bright : row.recorded)
            history.Record(State(bright));
        for (int i = 0; i < row.stepsBack; ++i)
            history.StepBack();
        EXPECT_EQ(history.Record(State(row.offered)), row.expected);
    }
    // An int and a real of the same value are the same state.
    UndoHistory history;
    history.Record(State(10));
    ParameterMap real;
    SetParameter(real, kBright, 10.0);
    EXPECT_FALSE(history.Record(real));
}

class UndoTest : public flowtest::FacadeFixture
{
protected:
    void SetUp() override
    {
        FacadeFixture::SetUp();
        host.AddImage(1, QStringLiteral("a.jpg"));
        window = std::make_unique<FlowWindow>();
        window->ConnectParameterControl(&control, false);
    }
    void TearDown() override
    {
        // The window is destroyed before the base fixture is torn down, so it never outlives what
        // the base set up for it.
        window.reset();
        FacadeFixture::TearDown();
    }

    /// A finished gesture that leaves the brightness at value.
    void Gesture(int value)
    {
        // The edit must come before the end of the gesture, or the step would be recorded with the
        // old brightness.
        control.Edit(kBright, value);
        control.EndGesture();
    }
    // Reads the parameters in effect, not the history, so it shows whether a step really reached
    // them.
    int Bright() { return GetIntParameter(Current(), kBright); }
    int Beeps() const { return window->services->beeps; }

    FakeControl control{{kBright}};
    flowtest::TestCatalogue catalogue;
    std::unique_ptr<FlowWindow> window;
};

TEST_F(UndoTest, BeforeTheFirstStepUndoAndRedoOnlyBeep)
{
    // This has to be a copy: Current() gives access to the live map, and a reference would compare
    // that map with itself.
    ParameterMap const before = Current();
    window->Undo();
    window->Redo();
    EXPECT_EQ(Beeps(), 2);
    EXPECT_EQ(Current(), before);
    EXPECT_EQ(window->Flow().History().UndoneSteps(), -1);
}

TEST_F(UndoTest, ThreeSnapshotsWalkBackAndForthAndANewStepDropsTheRedoSide)
{
    Gesture(10); // A
    Gesture(20); // B
    Gesture(30); // C
    // Three gestures give exactly three snapshots. The parameters from before the first gesture
    // are not among them, so 10 is the furthest Undo can go back.
    ASSERT_EQ(window->Flow().History().Snapshots().size(), 3);
    QSignalSpy undone(window.get(), &FilterWindow::UndoOccured);
    QSignalSpy redone(window.get(), &FilterWindow::RedoOccured);

    window->Redo();
    // The beep count runs on through the whole test: 1 here, 2 after the refused Undo and 3 after
    // the last Redo.
    EXPECT_EQ(Beeps(), 1) << "nothing undone yet";
    window->Undo();
    EXPECT_EQ(Bright(), 20);
    EXPECT_EQ(control.shown.last(), qMakePair(kBright, QVariant(20))) << "the controls follow";
    window->Undo();
    EXPECT_EQ(Bright(), 10);
    window->Undo();
    EXPECT_EQ(Beeps(), 2) << "no older snapshot";
    EXPECT_EQ(Bright(), 10);
    window->Redo();
    EXPECT_EQ(Bright(), 20);
    // Undo was called three times but moved only twice; a refused step beeps and neither emits the
    // signal nor counts as a use.
    EXPECT_EQ(undone.count(), 2);
    EXPECT_EQ(redone.count(), 1);
    EXPECT_EQ(UIUsageCounts().value(QStringLiteral("UnDo")), 2);
    EXPECT_EQ(UIUsageCounts().value(QStringLiteral("ReDo")), 1);

    Gesture(45);
    QList<int> history;
    for (ParameterMap const& snapshot : window->Flow().History().Snapshots())
        history << GetIntParameter(snapshot, kBright);
    EXPECT_EQ(history, (QList<int>{10, 20, 45}));
    EXPECT_EQ(window->Flow().History().UndoneSteps(), 0);
    window->Redo();
    EXPECT_EQ(Beeps(), 3) << "the new step is the newest";
}

TEST_F(UndoTest, ARepeatedStepWithoutAChangeRecordsOnce)
{
    Gesture(10);
    // Nothing was edited since the last step, so this one and the direct call below both offer the
    // state already shown.
    control.EndGesture();
    window->AddStepToUndoStack();
    EXPECT_EQ(window->Flow().History().Snapshots().size(), 1);
    // An int and a real of the same value are the same state.
    SetParameter(Current(), kBright, 10.0);
    window->AddStepToUndoStack();
    EXPECT_EQ(window->Flow().History().Snapshots().size(), 1);
}

TEST_F(UndoTest, NothingIsRecordedWhileASnapshotIsApplied)
{
    // A control that ends a gesture whenever it is set, and a listener that asks for a step
    // after the window has taken the loaded setting in (the push is over by then).
    FakeControl eager({kBright});
    eager.echoUndo = true;
    window->ConnectParameterControl(&eager, false);
    QObject::connect(facade.get(), &GeneralFilter::newSettingLoaded, window.get(),
                     [this] { window->AddStepToUndoStack(); });
    Gesture(10);
    Gesture(20);
    ASSERT_EQ(window->Flow().History().Snapshots().size(), 2);

    window->Undo();
    EXPECT_EQ(window->Flow().History().Snapshots().size(), 2);
    // The size alone would not reveal a stray step. With 10 and 20 recorded and 10 shown, a
    // wrongly recorded state would replace 20 and leave the size at 2, but the position would be 0
    // instead of 1.
    EXPECT_EQ(window->Flow().History().UndoneSteps(), 1);
    EXPECT_FALSE(window->UndoInProgress());
    window->Redo();
    EXPECT_EQ(window->Flow().History().Snapshots().size(), 2);
    EXPECT_EQ(window->Flow().History().UndoneSteps(), 0);
}

TEST_F(UndoTest, TheModifiedMarkTitleAndSelectionFollowTheSnapshot)
{
    // A catalogue that knows one factory setting, shown in a browser.
    ASSERT_TRUE(catalogue.Write(QStringLiteral("Portraits"), QStringLiteral("Soft"), Current()));
    catalogue.Rescan();
    QString const key = catalogue.Key(QStringLiteral("Portraits"), QStringLiteral("Soft"));
    ASSERT_FALSE(key.isEmpty()) << catalogue.manager.Keys().join(" ").toStdString();
    // The window is passed as the parent, so Qt deletes the browser along with it.
    window->SetSettingsBrowser(new SettingsWidget(window.get(), &catalogue.manager));
    window->services->catalogue = &catalogue.manager;

    ASSERT_EQ(catalogue.manager.LoadSettingByKey(key, true), 0);
    // Undo needs this snapshot to return to; with only the one from the gesture below it would
    // just beep.
    window->AddStepToUndoStack(); // the setting as loaded, not modified
    Gesture(55);                  // modified
    ASSERT_TRUE(window->windowTitle().endsWith(QStringLiteral(" (modified)")));
    SettingsScene* scene = window->SettingsBrowser()->Scene();
    ASSERT_TRUE(scene->SelectedKey().isEmpty());

    window->Undo();
    // The modified mark is itself a parameter in the map, so it goes back and forth with the
    // snapshot, and the title and the browser's selection have to follow it.
    EXPECT_FALSE(GetBoolParameter(Current(), ParamId::SEmo));
    EXPECT_FALSE(window->windowTitle().endsWith(QStringLiteral(" (modified)")))
        << window->windowTitle().toStdString();
    EXPECT_EQ(scene->SelectedKey(), key);

    window->Redo();
    EXPECT_TRUE(GetBoolParameter(Current(), ParamId::SEmo));
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral(" (modified)")));
    EXPECT_TRUE(scene->SelectedKey().isEmpty());
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN

#include "moc_flow_support.cpp"
