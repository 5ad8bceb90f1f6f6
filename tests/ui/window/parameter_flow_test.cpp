/*
 * Runs ParameterFlow between the fixture's facade and host on one side and a recording window on
 * the other, and checks how edits, pushes, loads and undo steps travel between them. An edit goes
 * into the current setting, to the host and to the window, while a push or a load goes from the
 * setting to the window's controls. Current() is the live map shared with the facade, so a test
 * can change it directly and pass the flow by. SetUp ends by clearing every record, so the counts
 * start from zero.
 */
#include "app/analytics/UsageRecords.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterRegistry.h"
#include "tests/ui/window/flow_support.h"
#include "ui/window/ParameterFlow.h"

#include <functional>

using flowtest::FakeControl;

namespace
{

int const kBright = ParamId::Brgh;
int const kSharp = ParamId::Shrp;

/// The window's side, recorded: what was shown, asked for and told, in the order it happened.
class RecordingWindow : public ParameterFlow::Window
{
public:
    QList<QPair<int, QVariant>> shown;
    QList<int> dependents;
    // Only this key asks for a redraw, which lets the tests tell an edit that redraws from one
    // that does not.
    QList<int> redrawKeys{kBright};
    int redraws = 0;
    int clearedSelections = 0;
    int titles = 0;
    QList<ParameterMap> stored;
    int selections = 0;
    int beeps = 0;
    QList<bool> steps;
    /// Runs for every shown value, as a control that answers a push would.
    std::function<void(int, QVariant const&)> onShow;

    // Clears the records only; redrawKeys and onShow are settings of the test and stay.
    void Forget()
    {
        shown.clear();
        dependents.clear();
        redraws = clearedSelections = titles = selections = beeps = 0;
        stored.clear();
        steps.clear();
    }

    void ShowValue(int key, QVariant const& value) override
    {
        // Recorded before the answer runs, so the list keeps the order of the pushes even when the
        // answer calls back into the flow.
        shown.append({key, value});
        if (onShow)
            onShow(key, value);
    }
    void UpdateDependentControls(int key, QVariant const&) override { dependents << key; }
    bool NeedsRedraw(int key) override { return redrawKeys.contains(key); }
    void Redraw() override { ++redraws; }
    void ClearBrowserSelection() override { ++clearedSelections; }
    void UpdateTitle() override { ++titles; }
    void StoreForSelectedImages(ParameterMap const& parameters) override { stored << parameters; }
    void SelectShownSetting() override { ++selections; }
    void Beep() override { ++beeps; }
    void Stepped(bool redo) override { steps << redo; }
};

/// A flow over the fixture's facade, without a window.
class ParameterFlowPartTest : public flowtest::FacadeFixture
{
protected:
    void SetUp() override
    {
        FacadeFixture::SetUp();
        host.AddImage(4, QStringLiteral("a.jpg"));
        auto recording = std::make_unique<RecordingWindow>();
        window = recording.get();
        flow = std::make_unique<ParameterFlow>(std::move(recording));
        // The state right after a load: nothing modified, nothing counted.
        ParameterMap const copy = Current();
        // Loads a copy, as Current() is the live map that a load changes. The flow already exists
        // and reacts to the load, so what it told the window and the host is cleared afterwards.
        facade->LoadSetting(copy);
        window->Forget();
        UIUsageCounts().clear();
        host.stored.clear();
    }
    void TearDown() override
    {
        // The flow goes first, while the facade whose loads it reacts to is still set up.
        flow.reset();
        FacadeFixture::TearDown();
    }

    /// Records a step whose brightness is the value.
    void RecordBright(int value)
    {
        // Written straight into the map and not through Edit(), so nothing is marked, counted or
        // sent to the host; only the step is recorded.
        SetParameter(Current(), kBright, value);
        flow->RecordStep();
    }

    RecordingWindow* window = nullptr;
    std::unique_ptr<ParameterFlow> flow;
};

TEST_F(ParameterFlowPartTest, AnEditGoesIntoTheSettingAndTheHostAndRedrawsOnlyWhereTheKeyAsks)
{
    flow->Edit(kSharp, 17);
    // The edit raises the modified mark in the same map as the value.
    EXPECT_TRUE(GetBoolParameter(Current(), ParamId::SEmo));
    EXPECT_EQ(Current().value(kSharp), QVariant(17));
    ASSERT_EQ(host.stored.size(), 1);
    EXPECT_EQ(host.stored.first().first, 4);
    EXPECT_EQ(host.stored.first().second.value(kSharp), QVariant(17));
    EXPECT_EQ(window->clearedSelections, 1);
    EXPECT_EQ(window->titles, 1);
    EXPECT_EQ(window->dependents, QList<int>{kSharp});
    EXPECT_EQ(window->redraws, 0) << "sharpness needs no redraw in this window";
    ASSERT_EQ(window->stored.size(), 1);
    EXPECT_EQ(window->stored.first(), Current());

    // Already modified: no second mark, but the redraw the key asks for.
    flow->Edit(kBright, 5);
    EXPECT_EQ(window->clearedSelections, 1);
    EXPECT_EQ(window->titles, 1);
    EXPECT_EQ(window->redraws, 1);
    // Counts the change from unmodified to modified, not the edits: two edits, one count.
    EXPECT_EQ(UIUsageCounts().value(QStringLiteral("ParamModified")), 1);
}

TEST_F(ParameterFlowPartTest, EchoesOfAPushAreNeitherEditsNorUndoSteps)
{
    SetParameter(Current(), kBright, 40);
    // Compared with the setting after the push, to show that none of the 99s sent back got into
    // it.
    ParameterMap const before = Current();
    // A control that answers every push with an edit of its own and the end of a gesture.
    window->onShow = [this](int key, QVariant const&)
    {
        // Pushing() is true during each call, which is how the flow can tell an echo from a user's
        // edit.
        EXPECT_TRUE(flow->Pushing());
        flow->Edit(key, 99);
        flow->RecordStep();
    };
    flow->PushToControls();

    EXPECT_FALSE(flow->Pushing());
    EXPECT_EQ(Current(), before);
    EXPECT_TRUE(host.stored.isEmpty());
    EXPECT_TRUE(flow->History().Snapshots().isEmpty());
    EXPECT_TRUE(UIUsageCounts().isEmpty());
    QList<int> shownKeys;
    for (auto const& entry : window->shown)
        shownKeys << entry.first;
    // Equal lists also mean that no key was shown twice, despite the answers.
    EXPECT_EQ(shownKeys, Current().keys()) << "every value, in ascending id order";
    // The echo still keeps the key's controls in step and asks for its redraw.
    EXPECT_GE(window->redraws, 1);
}

TEST_F(ParameterFlowPartTest, ARecordedStepCountsTheNextEditOnly)
{
    QString const brightKey = "ParamModified:" + ParameterRegistry::Instance().GetName(kBright);
    QString const sharpKey = "ParamModified:" + ParameterRegistry::Instance().GetName(kSharp);
    // The first step of a window arms the flag, whatever an earlier window left.
    flow->RecordStep();
    ASSERT_TRUE(flow->CountsNextEdit());
    // This edit uses up the flag, so the sharpness edit right after it goes uncounted.
    flow->Edit(kBright, 1);
    flow->Edit(kSharp, 2);
    EXPECT_FALSE(flow->CountsNextEdit());
    EXPECT_EQ(UIUsageCounts().value(brightKey), 1);
    EXPECT_EQ(UIUsageCounts().value(sharpKey), 0);

    // Brightness and sharpness have changed since the last step, so this one is new and sets the
    // flag again.
    flow->RecordStep();
    EXPECT_TRUE(flow->CountsNextEdit());
    // The same value again: the setting is the recorded step, and recording it again arms
    // nothing.
    flow->Edit(kSharp, 2);
    // The edit is counted although it leaves the value at 2: the flag decides, not a difference in
    // value.
    EXPECT_EQ(UIUsageCounts().value(sharpKey), 1);
    flow->RecordStep();
    EXPECT_FALSE(flow->CountsNextEdit());
}

TEST_F(ParameterFlowPartTest, UndoAndRedoApplyStepsWithTheirModifiedMarkAndBeepAtTheEnds)
{
    // Two steps that differ in value and in mark: 10 unmodified, then 20 modified. The mark is set
    // by hand because RecordBright() does not touch it.
    SetParameter(Current(), ParamId::SEmo, false);
    RecordBright(10);
    SetParameter(Current(), ParamId::SEmo, true);
    RecordBright(20);

    flow->Undo();
    EXPECT_EQ(GetIntParameter(Current(), kBright), 10);
    EXPECT_FALSE(GetBoolParameter(Current(), ParamId::SEmo)) << "the mark the step had";
    // False stands for an undo and true for a redo.
    EXPECT_EQ(window->steps, QList<bool>{false});
    EXPECT_EQ(window->selections, 1);
    EXPECT_FALSE(flow->History().Applying());
    flow->Undo();
    EXPECT_EQ(window->beeps, 1) << "no older step";

    flow->Redo();
    EXPECT_EQ(GetIntParameter(Current(), kBright), 20);
    EXPECT_TRUE(GetBoolParameter(Current(), ParamId::SEmo));
    EXPECT_EQ(window->steps, (QList<bool>{false, true}));
    EXPECT_FALSE(flow->History().Applying());
    flow->Redo();
    EXPECT_EQ(window->beeps, 2) << "no newer step";
    // Undo and redo were each called twice, but the calls that only beeped are not counted.
    EXPECT_EQ(UIUsageCounts().value(QStringLiteral("UnDo")), 1);
    EXPECT_EQ(UIUsageCounts().value(QStringLiteral("ReDo")), 1);
    EXPECT_EQ(flow->History().Snapshots().size(), 2) << "applying a step records none";
}

TEST_F(ParameterFlowPartTest, ALoadedSettingIsShownUnmodifiedAndStoredForTheImages)
{
    ParameterMap loaded = Current();
    SetParameter(loaded, kBright, 33);
    // The loaded map carries the modified mark on purpose, to show that loading clears it.
    SetParameter(loaded, ParamId::SEmo, true);
    facade->LoadSetting(loaded);

    EXPECT_FALSE(GetBoolParameter(Current(), ParamId::SEmo));
    EXPECT_TRUE(window->shown.contains({kBright, 33}));
    // Exactly one redraw for the whole load, however many values are shown.
    EXPECT_EQ(window->redraws, 1);
    EXPECT_GE(window->titles, 1);
    ASSERT_FALSE(window->stored.isEmpty());
    EXPECT_EQ(window->stored.last(), Current());
}

TEST_F(ParameterFlowPartTest, OnlyKeysWithSeveralControlsAreKeptInStep)
{
    FakeControl first({kBright});
    FakeControl second({kBright, kSharp});
    FakeControl third({kBright});
    flow->Register(&first, false);
    flow->Register(&second, false);
    flow->Register(&third, true);
    // The second control came without the flag and found brightness taken, so it got sharpness
    // only; the third came with the flag and joined the first. The latest one registered is listed
    // first.
    EXPECT_EQ(flow->Controls().values(kBright), (QList<ParameterControl*>{&third, &first}));
    EXPECT_EQ(flow->Controls().values(kSharp), (QList<ParameterControl*>{&second}));

    // Sharpness has a single control, so nothing is shown on it; brightness has two, and both get
    // the 8.
    flow->ShowOnControlsOfKey(kSharp, 3);
    flow->ShowOnControlsOfKey(kBright, 8);
    EXPECT_TRUE(second.shown.isEmpty()) << "alone on sharpness, displaced on brightness";
    EXPECT_EQ(first.shown, (QList<QPair<int, QVariant>>{{kBright, 8}}));
    EXPECT_EQ(third.shown, first.shown);
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN

#include "moc_flow_support.cpp"
