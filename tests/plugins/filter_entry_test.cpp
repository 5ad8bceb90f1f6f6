// The filter plug-in's selectors, run by the simulated host against the fake application, and the
// plug-in module as a host loads it.
#include "plugins/photoshop/FilterEntry.h"
#include "plugins/photoshop/FilterGlobals.h"
#include "plugins/photoshop/JzPhotoshopUtil.h"
#include "tests/ipc/IpcTestSupport.h"
#include "tests/plugins/FakeApplication.h"
#include "tests/support/ChildProcesses.h"
#include "tests/support/simhost/PluginLoader.h"
#include "tests/support/simhost/SimulatedDescriptor.h"
#include "tests/support/simhost/SimulatedHost.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves this declaration to the program. The replay target test passes it on to the process
// it spawns.
extern char** environ;

using namespace hostapi;
using simhost::Descriptor;
using simhost::Document;
namespace keys = parameter_keys;
using testproc::Children;

namespace
{

// True while this process still maps a file of the shared-memory folder, which after a run would
// mean that its session was not released.
bool SharedMemoryMapped()
{
    return testproc::MapsFileIn(IPCGetSharedMemoryDir());
}

// Whether the shared-memory folder is free of the fake application's session within ms. (Earlier
// tests of the process may leave files of their own sessions, e.g. of an application they killed.)
bool NoSessionFileLeftWithin(FakeApplication const& fake, int ms)
{
    // The session is the word after "start ": a line "start 123 x" gives "123".
    std::string const start = fake.WaitFor("start ");
    std::string const session = start.substr(6, start.find(' ', 6) - 6);
    // An empty string is found in every file name, so the search below would say nothing about
    // this run.
    if (session.empty())
        return false;
    // Polled rather than tested once, because the application is a process of its own and may
    // still be cleaning up when the run returns.
    return testproc::Within(ms,
                            [&]
                            {
                                for (auto const& name : ipctest::FilesIn(IPCGetSharedMemoryDir()))
                                    if (name.find(session) != std::string::npos)
                                        return false;
                                return true;
                            });
}

class FilterEntry : public ::testing::Test
{
protected:
    // A folder of the test's own keeps the files and sessions of other runs on the machine out of
    // these checks.
    void SetUp() override { ipctest::UsePrivateRuntimeFolder(); }
    void TearDown() override
    {
        // A run the host left unfinished (prepare alone, an unfinished start) keeps its object.
        delete gFilterGlobals;
        // The entry point keeps its object in this global between calls, so a dangling pointer
        // would be taken for a live object by the next test.
        gFilterGlobals = nullptr;
        // One test injects a system that is too old; left in place it would make the prepare calls
        // of later tests fail.
        InjectSystemVersionForTesting(nullptr);
        // Whatever application a run left waiting goes, and nothing of ours stays a zombie.
        ReapEndedServers();
        // The wait has no time limit and needs none, since SIGKILL cannot be caught or ignored.
        for (auto const& child : Children())
        {
            ::kill(child.pid, SIGKILL);
            ::waitpid(child.pid, nullptr, 0);
        }
    }

    void MakeHost(int16_t depth = 8, bool transparency = false)
    {
        // The old host is destroyed before the new one is built. Assigning directly would
        // construct the second while the first still lives.
        host = nullptr;
        host = std::make_unique<simhost::SimulatedHost>(
            Document::Make(24, 16, depth, kModeRGBColor, transparency));
    }
    // Runs one selector by itself. A result still equal to the sentinel shows that the entry point
    // did not write one. The data word starts at zero for each call, so what lasts from call to
    // call here is gFilterGlobals and the host's record.
    int16_t Call(int16_t selector, int16_t sentinel = 12345)
    {
        int16_t result = sentinel;
        intptr_t data = 0;
        BrushfoldEntryPoint(selector, &host->Record(), &data, &result);
        return result;
    }
    // Drives the host's whole sequence up to finish, where Call would stop after one selector.
    int Run(bool dialogs) { return simhost::RunThroughFinish(*host, &BrushfoldEntryPoint, dialogs); }
    // Puts a flattened map into a handle of the host, in the place where a finished run leaves its
    // parameters for the next one.
    void StoreBlock(PluginParameterMap const& map)
    {
        std::vector<char> const block = FlattenPluginParameters(map);
        Handle h = host->NewHandle(int32_t(block.size()));
        std::memcpy(*h, block.data(), block.size());
        host->Record().parameters = h;
    }
    // A missing block and a stored empty map both come back as an empty map, so tests that need
    // the difference look at the parameters handle itself.
    PluginParameterMap StoredBlock()
    {
        Handle h = host->Record().parameters;
        if (!h)
            return {};
        return UnflattenPluginParameters(std::vector<char>(*h, *h + host->HandleSize(h)));
    }
    bool HasDescriptor() { return DescriptorHandle(*host->Record().descriptorParameters) != nullptr; }
    // A descriptor that cannot be read fails the expectation but does not stop the test; a key
    // missing from the result then throws in the caller's at().
    Descriptor Recorded()
    {
        Descriptor d;
        EXPECT_TRUE(
            simhost::UnflattenDescriptor(*host, DescriptorHandle(*host->Record().descriptorParameters), d));
        return d;
    }
    // Without a text it counts the error alerts whatever they say, which is how tests show that no
    // second, different alert came up.
    int Alerts(std::string const& text = std::string()) { return host->CountLog("alert Error: " + text); }

    // Declared before the host, so it is destroyed after it and still stands while the host goes
    // down.
    simhost::AlertRecorder alerts;
    std::unique_ptr<simhost::SimulatedHost> host;
};

TEST(SystemVersion, ComparesMajorThenMinorThenThird)
{
    struct Case
    {
        SystemVersion system;
        bool atLeast10_5_1;
    };
    // A later field counts only when the ones before it are equal: 10.4.11 fails although 11 is
    // more than 1, and 9.9.9 fails on the major number.
    for (Case const c :
         {Case{{10, 5, 1}, true}, Case{{10, 5, 0}, false}, Case{{10, 5, 2}, true}, Case{{10, 4, 11}, false},
          Case{{10, 6, 0}, true}, Case{{11, 0, 0}, true}, Case{{9, 9, 9}, false}})
        EXPECT_EQ(SystemVersionAtLeast(c.system, 10, 5, 1), c.atLeast10_5_1)
            << c.system.major << "." << c.system.minor << "." << c.system.third;
    EXPECT_TRUE(MacOSVersionNumberAtLeast(10, 5, 0)) << "the platform answers a system the plug-in runs on";
}

TEST(PluginFolder, IsTheFolderOfTheObjectHoldingThePlugin)
{
    std::string const folder = GetFolderContainingBundle();
    char self[4096];
    // The plug-in code is linked into this test program, so its folder is the program's. readlink
    // writes no terminating zero, hence the string is built from n.
    ssize_t const n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    std::string const program(self, size_t(n));
    EXPECT_EQ(folder, program.substr(0, program.rfind('/')));
}

TEST_F(FilterEntry, PrepareCapsTheHostsSpaceAndChecksTheSystem)
{
    MakeHost();
    // The cap is 52428800 bytes, 50 * 1024 * 1024. A host offering 100000000 is lowered to it,
    // while 10000000 lies below and stays.
    for (auto const& [given, kept] : {std::pair<int32_t, int32_t>{100000000, 52428800}, {10000000, 10000000}})
    {
        host->Record().maxSpace = given;
        EXPECT_EQ(Call(kFilterSelectorPrepare), 0);
        EXPECT_EQ(host->Record().maxSpace, kept);
    }
    EXPECT_EQ(Alerts(), 0);
    SystemVersion const old{10, 4, 11};
    InjectSystemVersionForTesting(&old);
    // Raised above the cap again, because the loop left it below. That it stays there shows that a
    // refused prepare stops before the capping.
    host->Record().maxSpace = 100000000;
    EXPECT_EQ(Call(kFilterSelectorPrepare), 1);
    EXPECT_EQ(host->Record().maxSpace, 100000000);
    EXPECT_EQ(host->CountLog(std::string("alert Error: ") + kSystemRequirementText), 1);
    EXPECT_EQ(host->SuitesHeld(), 0);
}

TEST_F(FilterEntry, AboutTouchesNothingAndUnknownSelectorsOnlyTheSuites)
{
    MakeHost();
    // The sentinel comes back, so about leaves the result word alone, creates no object and asks
    // for no suites.
    EXPECT_EQ(Call(kFilterSelectorAbout), 12345);
    EXPECT_EQ(gFilterGlobals, nullptr);
    EXPECT_EQ(host->CountLog("acquire"), 0);
    EXPECT_EQ(Call(9), 12345);
    EXPECT_GT(host->CountLog("acquire"), 0);
    // The unknown selector did acquire suites, so it must have given them back on its way out.
    EXPECT_EQ(host->SuitesHeld(), 0);
}

TEST_F(FilterEntry, OKInTheDialogRendersAndFinishStoresTheApplicationsParameters)
{
    MakeHost();
    PluginParameterMap const stored{{PluginKey("PTbs"), int32_t(3)}, {PluginKey("SEnm"), std::string("Sun")}};
    StoreBlock(stored);
    // The script is the application's side of the run: wait for message 7, which shows the dialog,
    // answer OK, wait for 23, which asks for the render, and end it with result 0. A run without
    // dialogs has no 7 to wait for.
    FakeApplication fake({"wait 7", "ok", "wait 23", "finish 0"});
    EXPECT_EQ(Run(true), 0);
    auto const sent = fake.Received(10);
    ASSERT_EQ(sent.size(), 1u);
    // Message 10 carries the flattened block with nothing around it, so its bytes can be
    // unflattened as they are.
    EXPECT_EQ(UnflattenPluginParameters(std::vector<char>(sent[0].begin(), sent[0].end())), stored);
    EXPECT_EQ(fake.Received(8).size(), 1u) << "OK hides the application's window";
    EXPECT_EQ(fake.Received(23).size(), 1u);
    EXPECT_FALSE(fake.WaitFor("recv 25").empty()) << "finish sends quit";
    EXPECT_EQ(StoredBlock(), stored);
    // Finish stores the parameters twice, in the flat block and in the descriptor, where the key's
    // number names the value.
    EXPECT_EQ(Recorded().values.at(uint32_t(PluginKey("PTbs"))).integer, 3);
    // Selector 5 is the host's finish call, and the log line pairs a selector with its result.
    EXPECT_EQ(host->CountLog("selector 5 -> 0"), 1);
    EXPECT_EQ(gFilterGlobals, nullptr);
    EXPECT_TRUE(NoSessionFileLeftWithin(fake, 5000));
}

TEST_F(FilterEntry, CancelInTheDialogGivesOneAndStoresNothing)
{
    MakeHost();
    FakeApplication fake({"wait 7", "cancel"});
    EXPECT_EQ(Run(true), 1);
    // This host began without a block, so a null handle shows that the cancelled run left none.
    EXPECT_EQ(host->Record().parameters, nullptr);
    EXPECT_FALSE(HasDescriptor());
    EXPECT_EQ(fake.Received(23).size(), 0u);
    EXPECT_FALSE(fake.WaitFor("recv 25").empty());
    EXPECT_EQ(gFilterGlobals, nullptr);
}

TEST_F(FilterEntry, ProtectedTransparencyIsRefusedAfterTheLaunchAndFinishStillStoresAndQuits)
{
    struct Case
    {
        int16_t filterCase;
        bool dialogs;
    };
    for (Case const c : {Case{kFilterCaseProtectedTransparencyNoSelection, true},
                         Case{kFilterCaseProtectedTransparencyWithSelection, true},
                         Case{kFilterCaseProtectedTransparencyNoSelection, false}})
    {
        // A fresh host for each case keeps the alerts and the descriptor of the previous one out
        // of the counts below.
        MakeHost(8, true);
        host->SetFilterCase(c.filterCase);
        StoreBlock({{PluginKey("PTbs"), int32_t(5)}});
        FakeApplication fake({});
        EXPECT_EQ(Run(c.dialogs), 1);
        // The refusal gives 1 either way, but the user is told only when the host allows dialogs.
        EXPECT_EQ(Alerts(kEditableTransparencyText), c.dialogs ? 1 : 0);
        EXPECT_EQ(Alerts(), c.dialogs ? 1 : 0);
        ASSERT_TRUE(HasDescriptor()) << "finish stored the parameters";
        EXPECT_EQ(Recorded().values.at(uint32_t(PluginKey("PTbs"))).integer, 5);
        EXPECT_FALSE(fake.WaitFor("recv 25").empty());
        // The run was refused after the launch, so the application has to be told to quit although
        // it was never asked to render.
        EXPECT_EQ(fake.Received(23).size(), 0u);
    }
}

TEST_F(FilterEntry, StoredReportedSizeMakesBothAreasOfTheImage)
{
    MakeHost();
    // The document is only 24 by 16, so an 800 in the message can come from nowhere but the stored
    // size.
    StoreBlock({{keys::kReportedWidth, int32_t(800)}, {keys::kReportedHeight, int32_t(600)}});
    FakeApplication fake({"wait 23", "finish 0"});
    EXPECT_EQ(Run(false), 0);
    auto const images = fake.Received(3);
    ASSERT_EQ(images.size(), 1u);
    // Two rectangles follow each other in message 3, 16 bytes apart, each as four 32-bit numbers
    // in the order x0, x1, y0, y1.
    for (std::size_t offset : {524u, 540u})
    {
        EXPECT_EQ(FakeApplication::Int32At(images[0], offset + 0), 0);   // x0
        EXPECT_EQ(FakeApplication::Int32At(images[0], offset + 4), 800); // x1
        EXPECT_EQ(FakeApplication::Int32At(images[0], offset + 8), 0);   // y0
        EXPECT_EQ(FakeApplication::Int32At(images[0], offset + 12), 600);
    }
}

TEST_F(FilterEntry, AStartThatFailsBeforeTheLaunchStartsNothing)
{
    struct Case
    {
        char const* what;
        int16_t depth;
        bool withDisplay;
        int alerts;
    };
    // Both cases end the start with 1, but only the float document explains itself with an alert.
    for (Case const c : {Case{"host without display", 8, false, 0}, Case{"float document", 32, true, 1}})
    {
        MakeHost(c.depth);
        if (!c.withDisplay)
            host->Record().displayPixels = nullptr;
        FakeApplication fake({});
        EXPECT_EQ(Run(true), 1) << c.what;
        EXPECT_EQ(Alerts(kFloatDocumentText), c.alerts) << c.what;
        // An application that was started would have written lines, so an empty record shows that
        // the failure came before the launch.
        EXPECT_TRUE(fake.Lines().empty()) << c.what;
        EXPECT_TRUE(Children().empty()) << c.what;
        EXPECT_EQ(gFilterGlobals, nullptr) << c.what;
        EXPECT_EQ(host->Record().parameters, nullptr);
    }
}

TEST_F(FilterEntry, AFailedRenderStoresNothingAndSendsNoQuit)
{
    MakeHost();
    FakeApplication fake({"wait 23", "finish -1"});
    EXPECT_EQ(Run(false), -1);
    EXPECT_EQ(host->CountLog("selector 4 -> -1"), 1);
    EXPECT_EQ(host->CountLog("selector 5 -> -1"), 1) << "the host calls finish after a failed continue";
    EXPECT_EQ(host->Record().parameters, nullptr);
    EXPECT_FALSE(HasDescriptor());
    // Absence can only be shown by waiting, so the limit is a short 300 ms that the passing test
    // pays in full.
    EXPECT_TRUE(fake.WaitFor("recv 25", 300).empty());
    EXPECT_EQ(Alerts(), 0) << "only a replay tells the user itself";
    EXPECT_EQ(gFilterGlobals, nullptr);
}

TEST_F(FilterEntry, ARuntimeErrorGivesMinusOneAConsoleLineAndTheNextCallAFreshObject)
{
    MakeHost();
    // The application dies on message 2, which arrives during start, so that call is left waiting
    // for a process that is gone.
    FakeApplication fake({"dieon 2"});
    EXPECT_EQ(Call(kFilterSelectorPrepare), 0);
    ASSERT_NE(gFilterGlobals, nullptr);
    // Shortens the wait for the dead process. It has to come after prepare, because prepare
    // creates the object.
    gFilterGlobals->setCallTimeout(300);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Call(kFilterSelectorStart), -1);
    std::string const console = testing::internal::GetCapturedStderr();
    EXPECT_NE(console.find("The remote process is not running."), std::string::npos) << console;
    // The error discards the object, so the prepare below has to build a new one, without the
    // broken state and without a channel.
    EXPECT_EQ(gFilterGlobals, nullptr);
    EXPECT_EQ(Call(kFilterSelectorPrepare), 0);
    ASSERT_NE(gFilterGlobals, nullptr);
    EXPECT_FALSE(gFilterGlobals->isBroken());
    EXPECT_EQ(gFilterGlobals->ownChannel(), nullptr);
    EXPECT_EQ(host->SuitesHeld(), 0);
}

TEST_F(FilterEntry, AReplayWithoutAUsableTargetLaunchesAnewAndKeepsItsKeysFromTheApplication)
{
    struct Case
    {
        char const* what;
        char const* session;
        int32_t pid;
    };
    int const self = ::getpid();
    // Each case spoils one thing: the process, the session's form or length, or the program. The
    // last uses this test's own pid, a live process that is not the launched application.
    for (Case const c :
         {Case{"no process", "55", 0}, Case{"empty session", "", 4242}, Case{"not digits", "12a", self},
          Case{"eleven digits", "12345678901", self}, Case{"another program", "55", self}})
    {
        MakeHost();
        // The registry entry, the marker in the descriptor and the stored block together make the
        // next run a replay.
        host->RegisterEntry(kAutolayerRegistryKey, uint32_t(keys::kAutolayerLoaded), 1);
        Descriptor replay;
        replay.PutBoolean(uint32_t(keys::kApplyingInNewLayer), true);
        host->SetShowDialogs(true);
        host->Record().descriptorParameters->descriptor = simhost::FlattenDescriptor(*host, replay);
        // The first three keys serve the replay itself; PTbs stands for an ordinary parameter and
        // is the one expected to travel.
        StoreBlock({{keys::kReplaySession, std::string(c.session)},
                    {keys::kReplayProcess, c.pid},
                    {keys::kNewLayerName, std::string("Layer")},
                    {PluginKey("PTbs"), int32_t(3)}});
        FakeApplication fake({"wait 23", "finish 0"});
        EXPECT_EQ(Run(true), 0) << c.what;
        EXPECT_EQ(fake.Received(3).size(), 1u) << c.what << ": a new launch sends the image with 3";
        EXPECT_EQ(fake.Received(4).size(), 0u) << c.what;
        EXPECT_EQ(fake.Received(7).size(), 0u) << c.what << ": a replay shows no dialog";
        auto const applying = fake.Received(22);
        ASSERT_EQ(applying.size(), 1u) << c.what;
        EXPECT_EQ(applying[0][4], 1) << c.what;
        auto const sent = fake.Received(10);
        ASSERT_EQ(sent.size(), 1u) << c.what;
        EXPECT_EQ(UnflattenPluginParameters(std::vector<char>(sent[0].begin(), sent[0].end())),
                  (PluginParameterMap{{PluginKey("PTbs"), int32_t(3)}}))
            << c.what << ": the replay keys never reach the application";
    }
}

TEST_F(FilterEntry, OutputOnANewLayerLeavesTheApplicationWaitingAndTheReplayAttachesToIt)
{
    MakeHost();
    // Must come before the entry below is registered, so that no answer remembered from an earlier
    // host is used in this run.
    JzPhotoshopUtil::ForgetCachesForTesting();
    host->RegisterEntry("13EA872F-9089-Brushfold 4-4cda-B2A0-C3E62A4EF52B", FourCC("vers"), 1);
    StoreBlock({{keys::kOutputOnNewLayer, int32_t(1)}, {keys::kOutputIntensity, int32_t(80)}});
    // One script serves two runs of the host. The first ends at 27, where the application is told
    // to stay behind, and the replay supplies 23.
    FakeApplication fake({"wait 7", "ok", "wait 27", "wait 23", "finish 0"});
    EXPECT_EQ(Run(true), 0);
    EXPECT_EQ(fake.Received(23).size(), 0u) << "the new layer is the replay's";
    ASSERT_FALSE(fake.WaitFor("recv 27").empty());
    auto const detaching = fake.Received(27);
    ASSERT_EQ(detaching.size(), 1u);
    EXPECT_EQ(FakeApplication::Int32At(detaching[0], 4), 600);
    EXPECT_EQ(fake.Received(25).size(), 0u);
    PluginParameterMap const stored = StoredBlock();
    auto const* session = FindParameter<std::string>(stored, keys::kReplaySession);
    auto const* pid = FindParameter<int32_t>(stored, keys::kReplayProcess);
    // Stops the test when either key is missing, since both pointers are dereferenced below.
    ASSERT_TRUE(session && pid);
    EXPECT_TRUE(ReplayTargetIsOurs(*session, *pid));
    Descriptor const recorded = Recorded();
    EXPECT_EQ(recorded.values.at(uint32_t(keys::kNewLayerKeysVersion)).text, u"6");
    // The output intensity of 80 from the block is recorded as the opacity of the new layer.
    EXPECT_EQ(recorded.values.at(uint32_t(keys::kNewLayerOpacity)).integer, 80);
    EXPECT_EQ(recorded.values.at(uint32_t(keys::kFilterIdentifier)).text, u"fake.filter");
    EXPECT_EQ(recorded.values.at(uint32_t(keys::kNewLayerName)).text, u"Fake Title");
    // The same process number stands in the descriptor and in the block, so both records name one
    // waiting application.
    EXPECT_EQ(recorded.values.at(uint32_t(keys::kReplayProcess)).integer, *pid);

    // The automation plug-in plays the recorded event again with the replay marker.
    host->RegisterEntry(kAutolayerRegistryKey, uint32_t(keys::kAutolayerLoaded), 1);
    host->SetProperty(kPropPlayingAction, 1);
    Descriptor replay;
    replay.PutBoolean(uint32_t(keys::kApplyingInNewLayer), true);
    // The recorded descriptor gives way to one holding just the marker. The block stays in the
    // host's record, and from it the replay takes the session and the process.
    host->DisposeHandle(DescriptorHandle(*host->Record().descriptorParameters));
    host->Record().descriptorParameters->descriptor = simhost::FlattenDescriptor(*host, replay);
    EXPECT_EQ(Run(true), 0);
    // The fake's counts run over both host runs: 3 and 7 come from the first, 4 and 23 from the
    // replay.
    EXPECT_EQ(fake.Received(3).size(), 1u) << "no second launch";
    EXPECT_EQ(fake.Received(4).size(), 1u) << "the image again, to the waiting application";
    EXPECT_EQ(fake.Received(7).size(), 1u) << "no dialog in the replay";
    EXPECT_EQ(fake.Received(23).size(), 1u);
    EXPECT_FALSE(fake.WaitFor("end quit").empty());
    EXPECT_TRUE(NoSessionFileLeftWithin(fake, 5000));
}

TEST(ReplayTarget, OnlyADecimalSessionAndALiveProcessOfTheLaunchedProgramAreTaken)
{
    ::setenv(kServerProgramVariable, "/bin/sleep", 1);
    pid_t sleeper = 0;
    char const* argv[] = {"sleep", "30", nullptr};
    // A real process is needed, because the check compares the program running under the pid with
    // the one named in the variable.
    ASSERT_EQ(::posix_spawn(&sleeper, "/bin/sleep", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    struct Case
    {
        std::string session;
        int32_t pid;
        bool taken;
    };
    // Ten digits are still taken and eleven are not, and a sign is not a digit. Zero and negative
    // numbers are refused because they do not name a single process.
    for (Case const& c :
         {Case{"123", sleeper, true}, Case{"1234567890", sleeper, true}, Case{"12345678901", sleeper, false},
          Case{"12a", sleeper, false}, Case{"-12", sleeper, false}, Case{"", sleeper, false},
          Case{"123", 0, false}, Case{"123", -sleeper, false}, Case{"123", ::getpid(), false}})
        EXPECT_EQ(ReplayTargetIsOurs(c.session, c.pid), c.taken) << c.session << " " << c.pid;
    ::setenv(kServerProgramVariable, "/bin/cat", 1);
    EXPECT_FALSE(ReplayTargetIsOurs("123", sleeper)) << "a process of another program";
    ::setenv(kServerProgramVariable, "/bin/sleep", 1);
    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
    // The child has been reaped by now. A killed child that nobody waited for would still occupy
    // its pid.
    EXPECT_FALSE(ReplayTargetIsOurs("123", sleeper)) << "an ended process";
    ::unsetenv(kServerProgramVariable);
}

TEST_F(FilterEntry, KillingTheApplicationMidRenderEndsTheRunAndTheNextRunWorks)
{
    MakeHost();
    {
        // The application dies after it has the render request, so the plug-in is already serving
        // callbacks when its partner disappears.
        FakeApplication fake({"wait 23", "die"});
        testing::internal::CaptureStderr();
        auto const began = std::chrono::steady_clock::now();
        EXPECT_EQ(Run(false), -1);
        double const seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        std::string const console = testing::internal::GetCapturedStderr();
        EXPECT_NE(console.find("The remote process is not running."), std::string::npos) << console;
        // Noticed after two seconds of silence and one more wait, far from any call's minute.
        EXPECT_LT(seconds, 10.0);
        EXPECT_EQ(host->Record().parameters, nullptr);
    }
    // State Z marks a child that ended but was not reaped, which the failed run should have taken
    // care of itself.
    for (auto const& child : Children())
        EXPECT_NE(child.state, 'Z') << "zombie " << child.pid;
    EXPECT_FALSE(SharedMemoryMapped());
    // Runs on the same host in the same process, so anything the killed run left broken would show
    // here.
    FakeApplication again({"wait 23", "finish 0"});
    EXPECT_EQ(Run(false), 0);
}

TEST_F(FilterEntry, ThePluginModuleLoadsByItsDescriptionAndItsAlertsReachTheHost)
{
    simhost::LoadedPlugin plugin;
    std::string error;
    ASSERT_TRUE(plugin.Load(BRUSHFOLD_PLUGIN_MODULE, error)) << error;
    simhost::PluginDescription const& d = plugin.Description();
    EXPECT_EQ(d.entry, kFilterEntryPointName);
    // rfind with position 0 tests for a prefix: the event name must begin with this text, and
    // whatever follows is free.
    EXPECT_EQ(d.event.rfind("Brushfold 4 Quillmoor ", 0), 0u) << d.event;
    EXPECT_FALSE(d.name.empty());
    // The modes with 8 and 16 bits are taken, while those with 32 bits and indexed colour are left
    // out.
    for (int16_t mode : {kModeRGBColor, kModeRGB48, kModeGrayScale, kModeGray16})
        EXPECT_TRUE(d.TakesMode(mode)) << mode;
    for (int16_t mode : {kModeRGB96, kModeGray32, kModeIndexedColor})
        EXPECT_FALSE(d.TakesMode(mode)) << mode;
    for (int16_t filterCase = 1; filterCase <= 7; ++filterCase)
        EXPECT_TRUE(d.TakesCase(filterCase));

    // The module's own alerts, handed to the host through the presenter it exports.
    MakeHost(32);
    // The description already leaves the float modes out, yet the entry point checks the document
    // again and refuses it itself.
    EXPECT_EQ(plugin.Run(*host, true), 1);
    EXPECT_EQ(Alerts(kFloatDocumentText), 1);
    MakeHost(16, true);
    host->SetFilterCase(kFilterCaseProtectedTransparencyWithSelection);
    // This refusal comes after the launch, so an application must be ready before the run. The
    // float document above needs none.
    FakeApplication fake({});
    EXPECT_EQ(plugin.Run(*host, true), 1);
    EXPECT_EQ(Alerts(kEditableTransparencyText), 1);
    EXPECT_FALSE(fake.WaitFor("recv 25").empty());
}

} // namespace
