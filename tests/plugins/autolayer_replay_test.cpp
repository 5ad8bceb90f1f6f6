// The automation plug-in's host plays and the replay of a recorded filter event on a new layer, as
// the sequences of plays the simulated host records.

#include "tests/plugins/AutolayerFixture.h"

#include <optional>

namespace autolayer_test
{
namespace
{

using simhost::AutoValue;

constexpr char kFilterId[] = "Brushfold 4 Quillmoor Oils";

// These constants are plays as PlayTexts writes them: the event first, then its keys and values,
// with the target reference in brackets. Spacing matters, because the tests compare whole strings.
std::string const kCopy = "CpTL";
std::string const kLoadTransparency = "setd null=[Chnl.fsel] T   =[Chnl:Chnl/Trsp]";
std::string const kMakeBelow = "Mk   null=[Lyr ] below=true";
std::string const kMakeAbove = "Mk   null=[Lyr ] below=false";
std::string const kDuplicate = "Dplc null=[Lyr :Ordn/Trgt] Vrsn=2";
// NLap=true accompanies the filter when it runs on a separate layer. On a smart object the text is
// NLap=false NLsl=true instead.
std::string const kFilter = std::string(kFilterId) + " NLap=true";
std::string const kDrop = "setd null=[Chnl.fsel] T   =Ordn/None";

AutoValue Boolean(bool flag)
{
    AutoValue v;
    v.kind = AutoValue::Kind::Boolean;
    v.flag = flag;
    return v;
}

AutoValue Text(std::string const& text)
{
    AutoValue v;
    v.kind = AutoValue::Kind::Text;
    // The simulated host holds text as UTF-16, hence the conversion.
    v.text = simhost::Utf16(text);
    return v;
}

AutoValue Integer(int32_t value)
{
    AutoValue v;
    v.kind = AutoValue::Kind::Integer;
    v.integer = value;
    return v;
}

// Settings for one recorded filter event. The two plain flags are written each time; an empty
// optional leaves its key out of the descriptor, which is different from storing false or 0.
struct Recorded
{
    bool above = false;
    bool selection = false;
    std::optional<bool> copy;
    std::optional<bool> duplicate;
    std::optional<std::string> name;
    std::optional<int32_t> opacity;

    simhost::AutoDescriptor Descriptor() const
    {
        simhost::AutoDescriptor d;
        // The descriptor version, stored as text. OtherEventsAreIgnored changes it to "5" and
        // expects no replay.
        d.Put(FourCC("NLav"), Text("6"));
        d.Put(FourCC("NLab"), Boolean(above));
        d.Put(FourCC("NLis"), Boolean(selection));
        // This must stay the fourth entry: OtherEventsAreIgnored removes it by its position, index
        // 3.
        d.Put(FourCC("NLfn"), Text("Oils"));
        d.Put(FourCC("NLfi"), Text(kFilterId));
        // Tests whether a value is present, not whether it is true, so copy = false still writes
        // the key.
        if (copy)
            d.Put(FourCC("NLdu"), Boolean(*copy));
        if (duplicate)
            d.Put(FourCC("NLde"), Boolean(*duplicate));
        if (name)
            d.Put(FourCC("NLln"), Text(*name));
        if (opacity)
            d.Put(FourCC("NLlo"), Integer(*opacity));
        return d;
    }
};

class ReplayTest : public AutolayerTest
{
protected:
    void SetUp() override
    {
        AutolayerTest::SetUp();
        // The notifiers that Replay depends on are registered here, so a failed start-up ends the
        // test at once.
        ASSERT_EQ(Startup(), 0);
    }

    /// Makes a normal layer above the background the current one.
    void OnNormalLayer()
    {
        // Appending and then choosing index 1 presumes that the host holds exactly one layer at
        // this point.
        host.layers.push_back(simhost::SimLayer{"Layer 1", 100.0, false, 0, {}});
        host.current = 1;
    }

    void Replay(simhost::AutoDescriptor const& descriptor)
    {
        // Sends the event the way the host would, so the descriptor reaches the plug-in through
        // its registered notifier and not by a direct call.
        host.NotifyEvent(host.TypeIdOf(kFilterId), &descriptor);
    }
};

TEST_F(ReplayTest, ExampleRunsInOneHistoryWithTheMarker)
{
    OnNormalLayer();
    Recorded r;
    r.name = "L1";
    r.opacity = 40;
    Replay(r.Descriptor());

    // With neither a selection nor "above", the current layer is copied first and the new layer
    // goes below the copy. Name and opacity follow before the filter, and the selection loaded
    // from the transparency is dropped last.
    EXPECT_EQ(PlayTexts(), (std::vector<std::string>{kCopy, kLoadTransparency, kMakeBelow,
                                                     "setd null=[Lyr :Ordn/Trgt] T   =Lyr {Nm  =\"L1\"}",
                                                     "setd null=[Lyr :Ordn/Trgt] T   =Lyr {Opct=40 #Prc}",
                                                     kFilter, kDrop}));
    for (auto const& play : host.plays)
    {
        EXPECT_TRUE(play.inHistory);
        // The running marker has to be present during each play and gone once the replay is over,
        // as checked below.
        EXPECT_TRUE(play.registryKeys.count(autolayer::kRunningRegistryKey));
        EXPECT_EQ(play.dialogOptions, hostapi::kPlugInDialogSilent);
    }
    EXPECT_EQ(host.histories, std::vector<std::string>{"Apply Filter in New Layer"});
    EXPECT_EQ(host.historyResults, std::vector<hostapi::SPErr>{0});
    EXPECT_FALSE(host.registry.count(autolayer::kRunningRegistryKey));
    EXPECT_EQ(autolayer::gError, 0);
    EXPECT_TRUE(alerts.empty());
    // The new layer lies under the copy, named and faded; nothing stays selected or held.
    ASSERT_EQ(host.layers.size(), 4u);
    // From the bottom the stack is now background, "Layer 1", the new layer and the copy: the new
    // one is current at index 2 and the copy sits at index 3.
    EXPECT_EQ(host.layers[host.current].name, "L1");
    EXPECT_EQ(host.layers[host.current].opacity, 40.0);
    EXPECT_EQ(host.layers[host.current + 1].name, "Layer 2");
    EXPECT_EQ(host.selection, "");
    EXPECT_EQ(host.LiveHandles(), 0u);
}

// The rows follow three rules. A first copy is made when the result goes below and there is no
// selection or the background is current. Then copy wins over duplicate, and duplicate over making
// a new layer. The transparency is loaded for a new layer unless it goes above without a
// selection, and the final drop appears just where that load did.
TEST_F(ReplayTest, TruthTableOfTheLayerSteps)
{
    struct Row
    {
        bool above;
        bool selection;
        bool onBackground;
        bool copy;
        bool duplicate;
        std::vector<std::string> layerPlays;
        bool drop;
    };
    // Row 9 shows the two kinds of copy together: no selection forces the first one, and the copy
    // setting asks for the second.
    std::vector<Row> const rows = {
        {false, false, true, false, false, {kCopy, kLoadTransparency, kMakeBelow}, true},
        {false, false, false, false, false, {kCopy, kLoadTransparency, kMakeBelow}, true},
        {false, true, true, false, false, {kCopy, kLoadTransparency, kMakeBelow}, true},
        {false, true, false, false, false, {kLoadTransparency, kMakeBelow}, true},
        {true, true, true, false, false, {kLoadTransparency, kMakeAbove}, true},
        {true, true, false, false, false, {kLoadTransparency, kMakeAbove}, true},
        {true, false, true, false, false, {kMakeAbove}, false},
        {true, false, false, false, false, {kMakeAbove}, false},
        {false, false, false, true, false, {kCopy, kCopy}, false},
        {false, true, false, true, true, {kCopy}, false},
        {false, true, true, true, false, {kCopy, kCopy}, false},
        {false, false, false, false, true, {kCopy, kDuplicate}, false},
        {false, true, false, false, true, {kDuplicate}, false},
        {true, true, false, true, false, {kCopy}, false},
        {true, false, true, true, true, {kCopy}, false},
        {true, true, false, false, true, {kDuplicate}, false},
    };
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        Row const& row = rows[i];
        host.plays.clear();
        // Earlier rows added layers, so the stack is rebuilt to a lone background before
        // OnNormalLayer puts its layer at index 1.
        host.layers = {simhost::SimLayer{"Background", 100.0, false, 0, {}}};
        host.current = 0;
        if (!row.onBackground)
            OnNormalLayer();
        Recorded r;
        r.above = row.above;
        r.selection = row.selection;
        // Both optionals are set even when false, so in this table the keys are present in each
        // descriptor.
        r.copy = row.copy;
        r.duplicate = row.duplicate;
        Replay(r.Descriptor());
        std::vector<std::string> expected = row.layerPlays;
        expected.push_back(kFilter);
        if (row.drop)
            expected.push_back(kDrop);
        EXPECT_EQ(PlayTexts(), expected) << "row " << i;
    }
}

TEST_F(ReplayTest, RefusedCopyBecomesADuplicate)
{
    OnNormalLayer();
    host.failPlay[FourCC("CpTL")] = -25570;
    Recorded r;
    r.copy = true;
    // With a selection on a normal layer no preparatory copy is played, so the one copy in the
    // list is the requested one. Its refusal leads to a duplicate and leaves the history result at
    // 0.
    r.selection = true;
    Replay(r.Descriptor());
    EXPECT_EQ(PlayTexts(), (std::vector<std::string>{kCopy, kDuplicate, kFilter}));
    EXPECT_EQ(host.historyResults.back(), 0);
}

TEST_F(ReplayTest, LayerFailureIsShownOnceAndTheFilterStillRuns)
{
    OnNormalLayer();
    // Unlike a failing copy or load, a failed make does not stop the sequence: the naming, the
    // filter and the final drop are still played.
    host.failPlay[FourCC("Mk  ")] = -25920;
    Recorded r;
    r.name = "L1";
    Replay(r.Descriptor());
    EXPECT_EQ(alerts, std::vector<std::string>{"Brushfold 4 Autolayer: Error creating new layer"});
    EXPECT_EQ(PlayTexts(), (std::vector<std::string>{kCopy, kLoadTransparency, kMakeBelow,
                                                     "setd null=[Lyr :Ordn/Trgt] T   =Lyr {Nm  =\"L1\"}",
                                                     kFilter, kDrop}));
    EXPECT_EQ(host.historyResults.back(), 0);
    EXPECT_EQ(Plugin()->LastError(), 0) << "the filter's play succeeded after the failed make";
}

TEST_F(ReplayTest, OtherFailuresEndTheReplayWithTheirCode)
{
    struct Case
    {
        uint32_t event;
        hostapi::SPErr error;
        std::size_t plays;
    };
    // A default recording starts with copy and then load transparency. Failing the copy therefore
    // ends the replay after one play, failing the load after two, and the filter is not reached.
    for (Case c : {Case{FourCC("CpTL"), -128, 1u}, Case{FourCC("setd"), -128, 2u}})
    {
        host.plays.clear();
        host.failPlay.clear();
        // Keyed by event, so the setting applies to whichever play uses that event first.
        host.failPlay[c.event] = c.error;
        Replay(Recorded{}.Descriptor());
        EXPECT_EQ(host.plays.size(), c.plays);
        EXPECT_EQ(host.historyResults.back(), c.error);
        // Whatever the replay did, the marker and the result are cleared after it.
        EXPECT_FALSE(host.registry.count(autolayer::kRunningRegistryKey));
        EXPECT_EQ(autolayer::gError, 0);
        EXPECT_TRUE(alerts.empty());
    }
    // A failing filter play is recorded as the plug-in's last error.
    host.plays.clear();
    // Here the layer steps succeed and the filter's own event fails, which reaches both the
    // history result and LastError.
    host.failPlay = {{host.TypeIdOf(kFilterId), -128}};
    Replay(Recorded{}.Descriptor());
    EXPECT_EQ(host.historyResults.back(), -128);
    EXPECT_EQ(Plugin()->LastError(), -128);
    EXPECT_EQ(host.LiveHandles(), 0u);
}

// A smart object gets no copy and no new layer; name and opacity go to the layer itself. Because
// the replayed filter leaves an extra smart filter on it, the replay deletes that one afterwards.
TEST_F(ReplayTest, SmartObjectLayerGetsTheFilterAndLosesTheNewSmartFilter)
{
    OnNormalLayer();
    host.layers[1].smartObject = true;
    host.layers[1].smartFilters = 2;
    // Played on a smart object, the filter adds a smart filter on top.
    host.onOtherEvent = [this](uint32_t, simhost::AutoDescriptor const&)
    {
        // Stands in for the host adding the filter: the count goes from 2 to 3, so the replay must
        // delete number 3 and return the layer to 2.
        ++host.layers[host.current].smartFilters;
        return 0;
    };
    Recorded r;
    r.name = "L1";
    r.opacity = 100;
    Replay(r.Descriptor());
    EXPECT_EQ(PlayTexts(), (std::vector<std::string>{"setd null=[Lyr :Ordn/Trgt] T   =Lyr {Nm  =\"L1\"}",
                                                     "setd null=[Lyr :Ordn/Trgt] T   =Lyr {Opct=100 #Prc}",
                                                     std::string(kFilterId) + " NLap=false NLsl=true",
                                                     "Dlt  null=[filterFX#3,Lyr :Ordn/Trgt]", kDrop}));
    EXPECT_EQ(host.layers.size(), 2u);
    EXPECT_EQ(host.layers[1].smartFilters, 2);
    EXPECT_EQ(host.layers[1].name, "L1");
}

TEST_F(ReplayTest, OtherEventsAreIgnored)
{
    Recorded r;
    // A four-character event id, without asking the host what it stands for.
    host.NotifyEvent(FourCC("Mk  "), nullptr);
    simhost::AutoDescriptor d = r.Descriptor();
    host.NotifyEvent(FourCC("Mk  "), &d);
    // Checked before the first call with a foreign filter name, so the zero refers to the two
    // four-character events above.
    EXPECT_EQ(host.stringIdRequests, 0u);
    // Another plug-in's event, an older descriptor version, a missing key, no descriptor.
    host.NotifyEvent(host.TypeIdOf("Someone Else Filter"), &d);
    d.Put(FourCC("NLav"), Text("5"));
    Replay(d);
    d = r.Descriptor();
    // Removes NLfn by position; the assertion after it guards against a change in the order of the
    // keys.
    d.items.erase(d.items.begin() + 3);
    ASSERT_EQ(d.Find(FourCC("NLfn")), nullptr);
    Replay(d);
    host.NotifyEvent(host.TypeIdOf(kFilterId), nullptr);
    // Keys present but unreadable end the replay quietly inside its history.
    d = r.Descriptor();
    // The key exists but holds text where a flag is expected, so the event passes the check for
    // presence and fails when it is read.
    d.Put(FourCC("NLis"), Text("yes"));
    Replay(d);
    EXPECT_TRUE(host.plays.empty());
    // Of all the events sent here, the unreadable one alone got as far as opening a history, and
    // it closed with 0.
    EXPECT_EQ(host.histories.size(), 1u);
    EXPECT_EQ(host.historyResults.back(), 0);
}

TEST_F(ReplayTest, EventsAfterShutdownOrUnloadReachNothing)
{
    EXPECT_EQ(Send(hostapi::kSPInterfaceCaller, hostapi::kSPInterfaceShutdownSelector), 0);
    Replay(Recorded{}.Descriptor());
    EXPECT_TRUE(host.plays.empty());
    // Start-up succeeds again because shutdown removed the loaded key. It also puts the notifiers
    // back, so the unload that follows is tested with live ones.
    EXPECT_EQ(Startup(), 0);
    EXPECT_EQ(Send(hostapi::kSPAccessCaller, hostapi::kSPAccessUnloadSelector), 0);
    Replay(Recorded{}.Descriptor());
    EXPECT_TRUE(host.plays.empty());
}

TEST_F(ReplayTest, PlaysAndQueries)
{
    autolayer::AutoLayerPlugin& plugin = *Plugin();
    plugin.PlayMakeNewLayer(true);
    plugin.PlaySetLayerOpacity(100);
    char id[] = "Brushfold 4 Quillmoor Oils";
    // Passing true selects the smart object form of the play, with NLap=false and NLsl=true.
    plugin.PlayRerunFilter(id, true);
    plugin.PlayLoadSmartLayerMaskAsSelection();
    EXPECT_EQ(PlayTexts(),
              (std::vector<std::string>{kMakeAbove, "setd null=[Lyr :Ordn/Trgt] T   =Lyr {Opct=100 #Prc}",
                                        std::string(kFilterId) + " NLap=false NLsl=true",
                                        "setd null=[Chnl.fsel] T   =[Chnl:Chnl/filterMask]"}));

    struct Case
    {
        bool background;
        std::size_t current;
        int32_t index;
        bool isBackground;
    };
    // Layer numbers depend on the background: with one, the bottom layer is 0; without one, it is
    // 1. So position 0 gives 0 or 1, and position 2 above a background gives 2.
    for (Case c : {Case{true, 0, 0, true}, Case{false, 0, 1, false}, Case{true, 2, 2, false}})
    {
        host.hasBackground = c.background;
        host.layers.assign(3, simhost::SimLayer{});
        host.current = c.current;
        EXPECT_EQ(plugin.GetIndexOfCurrentLayer(), c.index);
        EXPECT_EQ(plugin.IsCurrentLayerBackgroundLayer(), c.isBackground);
        EXPECT_EQ(plugin.DocumentHasBackgroundLayer(), c.background);
        EXPECT_FALSE(plugin.GetIsLayerSmartObject(unsigned(c.index)));
    }
    host.layers[1].smartObject = true;
    host.layers[1].smartFilters = 5;
    // With a background the number equals the position in the list, so number 1 below is the layer
    // just changed.
    host.hasBackground = true;
    EXPECT_TRUE(plugin.GetIsLayerSmartObject(1));
    EXPECT_EQ(plugin.GetSmartLayerCount(1), 5);
    // Number 7 is out of range for three layers; the query answers false, and the handle count
    // after it shows that nothing stays held on this path either.
    EXPECT_FALSE(plugin.GetIsLayerSmartObject(7)) << "no such layer";
    EXPECT_EQ(host.LiveHandles(), 0u);
}

} // namespace
} // namespace autolayer_test
