/*
 * Drives parameter edits through a window and checks where they arrive: at the controls that share
 * the key, in the current parameter map, in the host's parameters for image 4, in the usage counts
 * and in the redraw steps. The controls are fakes that record what they are shown, and they are
 * connected to the window before they edit or receive a push. The redraw scheduler is also run
 * without a window, on a clock that is a plain variable, so its delays can be checked to the
 * millisecond. LoadCurrent gives the unmodified state that some of the window tests start from.
 */
#include "app/analytics/UsageRecords.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterRegistry.h"
#include "tests/ui/window/flow_support.h"
#include "ui/controls/JzRollUpControl.h"
#include "ui/settings/SettingsScene.h"
#include "ui/settings/SettingsWidget.h"
#include "ui/window/RedrawScheduler.h"
#include "ui/window/WindowWidgets.h"

#include <QGroupBox>
#include <QLayout>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>

using flowtest::FakeControl;
using flowtest::FlowWindow;

namespace
{

int const kBright = ParamId::Brgh;
int const kSharp = ParamId::Shrp;

class ParameterFlowTest : public flowtest::FacadeFixture
{
protected:
    void SetUp() override
    {
        FacadeFixture::SetUp();
        // The image is in the host before the window is built; later tests read what reached it
        // through host.parameters[4].
        host.AddImage(4, QStringLiteral("a.jpg"));
        window = std::make_unique<FlowWindow>();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the window goes first, while what the base fixture set up for
        // it is still there.
        window.reset();
        FacadeFixture::TearDown();
    }

    /// The state right after a setting was loaded: nothing modified, nothing counted.
    void LoadCurrent()
    {
        // Current() gives access to the live map, which tests also write through SetParameter, so
        // the load gets a separate copy as its source.
        ParameterMap const copy = Current();
        facade->LoadSetting(copy);
        // Cleared after the load, not before it, so that whatever the load itself counted or
        // stored cannot mix with what a test expects.
        UIUsageCounts().clear();
        host.stored.clear();
    }

    // A member of the fixture, so it still exists when TearDown destroys the window and a browser
    // that was given its manager.
    flowtest::TestCatalogue catalogue;
    std::unique_ptr<FlowWindow> window;
};

TEST_F(ParameterFlowTest, ReplaceDisplacesTheMostRecentControlOfAKeyAndAddAppends)
{
    FakeControl first({kBright});
    FakeControl second({kBright, kSharp});
    FakeControl third({kBright});
    window->ConnectParameterControl(&first, false);
    window->ConnectParameterControl(&second, false);
    // values() lists the newest entry of a key first, so second stands before first although it
    // was connected later.
    EXPECT_EQ(window->KeyControls().values(kBright), (QList<ParameterControl*>{&second, &first}));
    // With true, third takes the place of the newest entry for kBright, which is second, and first
    // stays. Second keeps its entry for kSharp, because third does not handle that key.
    window->ConnectParameterControl(&third, true);
    EXPECT_EQ(window->KeyControls().values(kBright), (QList<ParameterControl*>{&third, &first}));
    EXPECT_EQ(window->KeyControls().values(kSharp), (QList<ParameterControl*>{&second}));

    // Displaced from the registry, the control keeps its connection and still gets every push.
    window->CopyCurrentParametersToControls();
    EXPECT_TRUE(second.ShownKeys().contains(kBright));
}

TEST_F(ParameterFlowTest, PushesEveryValueInAscendingIdOrder)
{
    QVector<int> keys = {ParamId::SEna, ParamId::FiMO, kSharp, ParamId::BEsi, kBright};
    FakeControl control(keys);
    window->ConnectParameterControl(&control, false);
    window->CopyCurrentParametersToControls();

    // The expected order is made by sorting the same vector, so the test holds whatever the
    // numeric ids are and however the control lists its keys.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(control.ShownKeys(), QList<int>(keys.begin(), keys.end()));
    for (auto const& shown : control.shown)
        EXPECT_EQ(shown.second, Current().value(shown.first)) << ParameterIdToText(shown.first).toStdString();
    // The pushing state must end with the call. An edit that arrives while it lasts is handled as
    // an echo and does not reach the map, as the echo test below shows.
    EXPECT_FALSE(window->Flow().Pushing());
}

TEST_F(ParameterFlowTest, AValueGoesBackOnlyToKeysWithTwoOrMoreControls)
{
    FakeControl a({kBright});
    FakeControl b({kBright});
    FakeControl alone({kSharp});
    for (FakeControl* control : {&a, &b, &alone})
        window->ConnectParameterControl(control, false);

    // kSharp has a single control, so 17 goes into the map and nothing comes back to the control
    // that sent it.
    alone.Edit(kSharp, 17);
    EXPECT_TRUE(alone.shown.isEmpty());
    EXPECT_EQ(Current().value(kSharp), QVariant(17));

    a.Edit(kBright, 33);
    // The whole list is compared, so it also fails if the value 33 is shown twice to one control
    // or if another key is pushed along with it.
    QList<QPair<int, QVariant>> const expected = {{kBright, 33}};
    EXPECT_EQ(a.shown, expected) << "the sender is kept in step too";
    EXPECT_EQ(b.shown, expected);
    EXPECT_EQ(host.parameters[4].value(kBright), QVariant(33));
}

TEST_F(ParameterFlowTest, TheFirstEditAfterALoadMarksTheSettingModifiedOnce)
{
    // A browser over a catalogue of its own, showing one selected setting.
    auto* browser = new SettingsWidget(window.get(), &catalogue.manager);
    window->SetSettingsBrowser(browser);
    browser->Scene()->AddSetting(QStringLiteral("key"), QStringLiteral("Portraits"), QStringLiteral("Soft"),
                                 {});
    ASSERT_TRUE(browser->Scene()->SelectKey(QStringLiteral("key")));
    // Category and name match the entry added to the browser, so the loaded setting and the
    // selected one are the same. Both are written before LoadCurrent, which takes its copy from
    // this map.
    SetParameter(Current(), ParamId::SEca, QStringLiteral("Portraits"));
    SetParameter(Current(), ParamId::SEna, QStringLiteral("Soft"));
    LoadCurrent();
    // Called by hand once for a title without the suffix. After the edit the test does not call it
    // again, so the edit itself has to refresh the title.
    window->UpdateWindowTitle();
    ASSERT_FALSE(window->windowTitle().endsWith(QStringLiteral(" (modified)")));

    FakeControl control({kBright, kSharp});
    window->ConnectParameterControl(&control, false);
    // This one edit has four effects: the modified flag goes up, the count becomes 1, the browser
    // loses its selection and the title gets its suffix.
    control.Edit(kBright, 12);
    EXPECT_TRUE(GetBoolParameter(Current(), ParamId::SEmo));
    EXPECT_EQ(UIUsageCounts().value(QStringLiteral("ParamModified")), 1);
    EXPECT_TRUE(browser->Scene()->SelectedKey().isEmpty());
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral(" (modified)")))
        << window->windowTitle().toStdString();

    // Once modified, later edits leave the count and a new selection alone.
    ASSERT_TRUE(browser->Scene()->SelectKey(QStringLiteral("key")));
    // The selection was put back just before, so an edit that cleared it a second time would show
    // here.
    control.Edit(kSharp, 5);
    EXPECT_EQ(UIUsageCounts().value(QStringLiteral("ParamModified")), 1);
    EXPECT_EQ(browser->Scene()->SelectedKey(), QStringLiteral("key"));
}

TEST_F(ParameterFlowTest, EachRecordedStepCountsTheNextEditOnceByDisplayName)
{
    FakeControl control({kBright, kSharp});
    window->ConnectParameterControl(&control, false);
    // Recording a step makes the next edit countable. The counts are cleared afterwards so that
    // the test starts from an empty table.
    window->AddStepToUndoStack();
    UIUsageCounts().clear();
    QString const brightKey = "ParamModified:" + ParameterRegistry::Instance().GetName(kBright);
    QString const sharpKey = "ParamModified:" + ParameterRegistry::Instance().GetName(kSharp);
    // With equal names both keys would share one counter and the checks below could not tell them
    // apart.
    ASSERT_NE(brightKey, sharpKey);

    control.Edit(kBright, 1);
    control.Edit(kBright, 2);
    // The first edit used up the count for this step, so neither the second edit of kBright nor
    // the first one of kSharp adds to it. A missing entry reads as 0.
    control.Edit(kSharp, 3);
    EXPECT_EQ(UIUsageCounts().value(brightKey), 1);
    EXPECT_EQ(UIUsageCounts().value(sharpKey), 0);

    // The end of the gesture opens the next round. Now kSharp comes first and is counted, and the
    // kBright edit after it is not, so its counter stays at 1.
    control.EndGesture();
    control.Edit(kSharp, 4);
    control.Edit(kBright, 5);
    EXPECT_EQ(UIUsageCounts().value(brightKey), 1);
    EXPECT_EQ(UIUsageCounts().value(sharpKey), 1);
}

TEST_F(ParameterFlowTest, AnEchoWhilePushingChangesNeitherMapNorHostNorCounters)
{
    SetParameter(Current(), kBright, 40);
    LoadCurrent();
    ParameterMap const before = Current();
    // Gives the host a known map to compare with, so a stray 99 from the echo would be seen there
    // as well.
    host.parameters[4] = before;
    FakeControl echo({kBright});
    // While it is being set, this control answers with 99 instead of the 40 it was given, like a
    // widget that signals its own change.
    echo.echoWhileSet = true;
    echo.echoValue = 99;
    FakeControl twin({kBright});
    window->ConnectParameterControl(&echo, false);
    window->ConnectParameterControl(&twin, false);
    QSignalSpy steps(window.get(), &FilterWindow::FilterStep1);
    window->TriggerRedraw(RedrawViewChanged);
    // Moves past the first delay, so the first step of this pass is already sent. A second one can
    // then only come from a new request, which the echo has to make.
    window->services->now = 50;
    window->Tick();
    ASSERT_EQ(steps.count(), 1);

    window->CopyCurrentParametersToControls();
    EXPECT_EQ(Current(), before);
    EXPECT_EQ(host.parameters[4], before);
    EXPECT_TRUE(UIUsageCounts().isEmpty());
    EXPECT_FALSE(GetBoolParameter(Current(), ParamId::SEmo));
    // The echo still reaches the other control of the key and asks for a redraw.
    EXPECT_TRUE(twin.shown.contains({kBright, 99}));
    window->Tick();
    EXPECT_EQ(steps.count(), 2);
}

/// A scheduler on a clock the test moves and a ticker left stopped, so that only the test
/// ticks it.
class RedrawSchedulerTest : public ::testing::Test
{
protected:
    // Sends the tick straight to the scheduler instead of waiting for the timer's timeout.
    void Tick() { scheduler.Trigger(RedrawTick); }

    // The order of these members matters. The scheduler takes the ticker by reference and reads
    // this variable through its lambda, and the spies need a finished scheduler to connect to.
    qint64 now = 0;
    QTimer ticker;
    RedrawScheduler scheduler{ticker, [this] { return now; }};
    QSignalSpy step1{&scheduler, &RedrawScheduler::FirstStep};
    QSignalSpy step2{&scheduler, &RedrawScheduler::SecondStep};
    QSignalSpy abandon{&scheduler, &RedrawScheduler::PassAbandoned};
};

TEST_F(RedrawSchedulerTest, StepsFollowTheClockOfTheLastViewChange)
{
    // Before any view change the clock reads 0: nothing is sent, however late.
    scheduler.Trigger(RedrawParametersChanged);
    EXPECT_TRUE(ticker.isActive()) << "an edit wakes the stopped ticker";
    // No event loop runs in this test, so even a ticker that is started again later cannot fire
    // between the explicit ticks.
    ticker.stop();
    now = 100000;
    Tick();
    EXPECT_EQ(step1.count(), 0);

    scheduler.Trigger(RedrawViewChanged);
    EXPECT_EQ(abandon.count(), 0) << "the clock read 0";
    scheduler.Trigger(RedrawParametersChanged);
    // The view change came at 100000. A tick at 4 ms is too early for the first step, and the edit
    // made at this point does not restart the clock.
    now += 4;
    scheduler.Trigger(RedrawParametersChanged);
    Tick();
    EXPECT_EQ(step1.count(), 0);
    now += 6;
    Tick();
    now += 10;
    Tick();
    EXPECT_EQ(step1.count(), 1) << "two edits within 10 ms give one first step";
    EXPECT_EQ(step2.count(), 0);

    // 4 + 6 + 10 + 479 is 499 ms since the view change, one short of the second delay. Counted
    // from the edit at 4 ms, the step would not be due at 500 either.
    now += 479;
    Tick();
    EXPECT_EQ(step2.count(), 0);
    now += 1;
    Tick();
    Tick();
    EXPECT_EQ(step2.count(), 1) << "at the second delay (500 ms), once";

    // Another view change while a pass runs abandons it and restarts the clock.
    scheduler.Trigger(RedrawViewChanged);
    EXPECT_EQ(abandon.count(), 1);
    Tick();
    EXPECT_EQ(step1.count(), 1);
    now += 10;
    Tick();
    EXPECT_EQ(step1.count(), 2);

    // Within 10 ms of a view change another one abandons nothing; both steps come again.
    scheduler.Trigger(RedrawViewChanged);
    // Exactly 10 ms have passed since the last view change, so the limit itself still counts as
    // within.
    EXPECT_EQ(abandon.count(), 1);
    // A single tick this late sends both steps at once, so a skipped tick loses neither of them.
    now += 500;
    Tick();
    EXPECT_EQ(step1.count(), 3);
    EXPECT_EQ(step2.count(), 2);

    // A reset window sends nothing until the next change.
    scheduler.Reset();
    Tick();
    scheduler.Trigger(RedrawViewChanged);
    EXPECT_EQ(abandon.count(), 1) << "the reset clock reads 0";
    EXPECT_EQ(step1.count(), 3);
}

TEST_F(RedrawSchedulerTest, TheProductsDelaysMoveTheSecondStep)
{
    scheduler.SetStepDelays(10, 300);
    scheduler.Trigger(RedrawViewChanged);
    // The view change came while now was 0, so now equals the time that has passed: 299 is one too
    // early for a delay of 300.
    now = 299;
    Tick();
    EXPECT_EQ(step2.count(), 0);
    now = 300;
    Tick();
    EXPECT_EQ(step2.count(), 1);
}

TEST_F(ParameterFlowTest, EditsAndViewChangesReachThePreviewsStepsThroughTheWindow)
{
    FakeControl control({kBright});
    window->ConnectParameterControl(&control, false);
    window->SetStepDelays(10, 300);
    EXPECT_EQ(window->Redraw().SecondStepDelay(), 300);
    QSignalSpy step1(window.get(), &FilterWindow::FilterStep1);
    QSignalSpy step2(window.get(), &FilterWindow::FilterStep2);
    QSignalSpy abandon(window.get(), &FilterWindow::rerunFilterComingSoon);

    window->TriggerRedraw(RedrawViewChanged);
    control.Edit(kBright, 1);
    // One tick at 299 ms is well past the first delay of 10 and just short of the second, so only
    // the first step may come.
    window->services->now = 299;
    window->Tick();
    EXPECT_EQ(step1.count(), 1);
    EXPECT_EQ(step2.count(), 0);
    window->services->now = 300;
    window->Tick();
    EXPECT_EQ(step2.count(), 1);
    // 300 ms after the previous view change is beyond the first delay, so the running pass is
    // given up and the window passes this on as its own signal.
    window->TriggerRedraw(RedrawViewChanged);
    EXPECT_EQ(abandon.count(), 1);
}

TEST_F(ParameterFlowTest, PlacedControlsAndGroupsTakeThePanesControlWidth)
{
    // Builds the panes; the section and the settings pane used below depend on it.
    window->InitializeUI();
    JzRollUpControl* section =
        window->AddRollUpSection(QStringLiteral("Colors"), QStringLiteral("Colors"), true);
    ASSERT_NE(window->SettingsPane(), nullptr);
    EXPECT_GE(window->SettingsPane()->ContentLayout()->indexOf(section), 0);
    EXPECT_EQ(section->minimumWidth(), window->ParameterPaneWidth() + 15);

    // Created without a parent. Placing it makes it a descendant of the section, as checked below,
    // so Qt's parent ownership deletes it along with the window.
    auto* control = new FakeControl({kBright});
    EXPECT_EQ(window->AddParameterControl(control, section, false), control);
    EXPECT_EQ(control->minimumWidth(), window->ParameterControlWidth());
    EXPECT_EQ(control->maximumWidth(), window->ParameterControlWidth());
    EXPECT_TRUE(section->isAncestorOf(control));
    EXPECT_EQ(window->KeyControls().values(kBright), (QList<ParameterControl*>{control}));

    QGroupBox* group = window->AddControlGroup(QStringLiteral("Tone"), section);
    EXPECT_EQ(group->title(), QStringLiteral("Tone"));
    EXPECT_EQ(group->maximumWidth(), window->ParameterControlWidth());
    EXPECT_EQ(group->layout()->contentsMargins(), QMargins(5, 5, 5, 5));
    EXPECT_EQ(group->layout()->spacing(), 3);
    auto* inGroup = new FakeControl({kSharp});
    window->AddParameterControlToWidget(inGroup, group, false);
    EXPECT_EQ(group->layout()->indexOf(inGroup), 0);
    // The test never connects this control itself, so the 9 reaches the map only because placing
    // it in a group connects it too.
    inGroup->Edit(kSharp, 9);
    EXPECT_EQ(Current().value(kSharp), QVariant(9));
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN

#include "moc_flow_support.cpp"
