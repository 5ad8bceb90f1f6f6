// The new-layer replay end to end: the filter plug-in module runs from the menu in the simulated
// host with the fake application as its render server, its recorded event reaches the automation
// plug-in's notifier, and the replay's play of the filter runs the module again, which re-attaches
// to the application left waiting and renders into the new layer.

#include "tests/plugins/FakeApplication.h"
#include "tests/plugins/ReplayFixture.h"
#include "tests/support/ChildProcesses.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>

namespace autolayer_test
{
namespace
{

using testproc::Within;

class RoundTrip : public FilterReplayTest
{
protected:
    void SetUp() override
    {
        FilterReplayTest::SetUp();
        Prepare(BRUSHFOLD_PLUGIN_MODULE, 40, 30);
    }
};

TEST_F(RoundTrip, TheReplayReattachesToTheWaitingApplicationAndRendersIntoTheNewLayer)
{
    // The application answers that its result goes to a new layer, reports the filter under the
    // event the plug-in is recorded with, and renders only once the replay has attached again.
    FakeApplication fake({"param NLnl 1", "identifier " + filter.Description().event, "wait 7", "ok",
                          "wait 27", "wait 23", "writeall", "finish 0"});
    ASSERT_EQ(player->RunFromMenu(true), 0);

    // The dialog run detached; the replay attached to the same process without a new launch.
    EXPECT_EQ(fake.Lines().front().rfind("start ", 0), 0u);
    EXPECT_EQ(fake.Received(27).size(), 1u);
    EXPECT_EQ(fake.Received(3).size(), 1u) << "one launch";
    EXPECT_EQ(fake.Received(4).size(), 1u) << "the image again, to the waiting application";
    auto const applying = fake.Received(22);
    ASSERT_EQ(applying.size(), 1u);
    EXPECT_EQ(applying[0].at(4), 1) << "the application is told its output goes to a new layer";
    EXPECT_EQ(fake.Received(23).size(), 1u) << "only the replay renders";
    EXPECT_EQ(fake.Replies(0).size(), 0u);
    EXPECT_FALSE(fake.WaitFor("writeall 0").empty()) << "every block written was taken";

    // The recorded event reached the notifier, and the replay ran as one history.
    EXPECT_EQ(host.histories, std::vector<std::string>{"Apply Filter in New Layer"});
    EXPECT_EQ(host.historyResults, std::vector<hostapi::SPErr>{0});
    ASSERT_FALSE(host.plays.empty());
    simhost::RecordedPlay const& filterPlay = host.plays.back();
    EXPECT_EQ(CodeText(host, filterPlay.event), filter.Description().event);
    EXPECT_EQ(filterPlay.result, 0);

    // The module ran inside that play with the played descriptor, 'plip' set and the marker entry.
    ASSERT_EQ(player->replays.size(), 1u);
    simhost::FilterEventPlayer::Replay const& replay = player->replays[0];
    EXPECT_EQ(replay.result, 0);
    EXPECT_TRUE(replay.playingAction);
    EXPECT_EQ(DescriptorText(host, replay.descriptor), "NLap=true");
    EXPECT_NE(
        std::find(replay.registryKeys.begin(), replay.registryKeys.end(), autolayer::kRunningRegistryKey),
        replay.registryKeys.end());
    EXPECT_EQ(filterHost->Property(hostapi::kPropPlayingAction), 0) << "only while the action plays";
    EXPECT_FALSE(filterHost->HasRegistryEntry(autolayer::kRunningRegistryKey));

    // The output is in the layer the replay made (named after the setting); the user's layer keeps
    // its pixels.
    ASSERT_LT(replay.layer, host.layers.size());
    EXPECT_NE(replay.layer, 1u);
    simhost::SimLayer const& made = host.layers[replay.layer];
    EXPECT_EQ(made.name, "Fake Title");
    EXPECT_EQ(replay.layerName, "Fake Title");
    ASSERT_EQ(made.pixels.size(), original.size());
    EXPECT_NE(made.pixels, original);
    simhost::SimLayer const* user = UserLayer();
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->pixels, original);

    // The application ended, and nothing of the session is left.
    EXPECT_FALSE(fake.WaitFor("end quit").empty());
    EXPECT_TRUE(Within(5000, [&] { return ipctest::FilesIn(runtime).empty(); }));
    EXPECT_EQ(host.LiveHandles(), 0u);
}

TEST_F(RoundTrip, AReplayedRenderThatFailsReachesTheHistoryAndTheApplicationStillQuits)
{
    // Out of memory in the replay's render: the plug-in tells the user itself and answers 1.
    FakeApplication fake({"param NLnl 1", "identifier " + filter.Description().event, "wait 7", "ok",
                          "wait 27", "wait 23", "finish -108"});
    ASSERT_EQ(player->RunFromMenu(true), 0);
    ASSERT_EQ(player->replays.size(), 1u);
    EXPECT_EQ(player->replays[0].result, 1);
    EXPECT_EQ(host.plays.back().result, 1);
    EXPECT_EQ(host.historyResults, std::vector<hostapi::SPErr>{1});
    EXPECT_EQ(filterHost->CountLog(
                  "alert Error: The filter ran out of available memory while rendering the effect."),
              1);
    EXPECT_FALSE(host.registry.count(autolayer::kRunningRegistryKey));
    EXPECT_FALSE(fake.WaitFor("end quit").empty());
    EXPECT_TRUE(Within(5000, [&] { return ipctest::FilesIn(runtime).empty(); }));
}

TEST(PluginDescription, AValueInQuotesKeepsItsBlanks)
{
    char pattern[] = "/tmp/brushfold-description-XXXXXX";
    std::string const folder = ::mkdtemp(pattern);
    std::string const path = folder + "/filter.plugin";
    {
        std::ofstream out(path);
        out << "entry = Entry\nname = Filter\nevent = \"Brushfold 4 Quillmoor \"\nclass =  Plain  \n"
               "modes = RGBColor\ncases = 1\n";
    }
    simhost::PluginDescription d;
    std::string error;
    ASSERT_TRUE(simhost::ReadPluginDescription(path, d, error)) << error;
    EXPECT_EQ(d.event, "Brushfold 4 Quillmoor ");
    EXPECT_EQ(d.classId, "Plain");
    std::remove(path.c_str());
    ::rmdir(folder.c_str());
}

} // namespace
} // namespace autolayer_test
