// The parameters the host keeps for the filter: the parameter handle, the scripting descriptor and
// the exchange with the application.
#include "plugins/photoshop/FilterEntry.h"
#include "plugins/photoshop/FilterGlobals.h"
#include "plugins/photoshop/HostGlobals.h"
#include "tests/plugins/ParameterPeer.h"
#include "tests/support/simhost/SimulatedDescriptor.h"
#include "tests/support/simhost/SimulatedHost.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>

using namespace hostapi;
using simhost::Descriptor;
using simhost::Document;
namespace keys = parameter_keys;

namespace
{

Handle FailingNewHandle(int32_t)
{
    return nullptr;
}

// The handler and FilterGlobals work through globals, so the fixture points these at a fresh
// simulated host for each test and takes them down again, counting what is still held.
class HostParameters : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ipctest::UsePrivateRuntimeFolder();
        host = std::make_unique<simhost::SimulatedHost>(Document::Make(8, 6, 8, kModeRGBColor, false));
        host->SetShowDialogs(true);
        // The record is made current before AcquireSuites, which takes no argument and finds the
        // host through this global.
        gFilterRecord = &host->Record();
        PhotoshopSelectorHandler::AcquireSuites();
        gFilterGlobals = new FilterGlobals();
        // These globals outlive a test, so they return to known values; later checks rely on
        // hasParameterBlock starting false.
        ProgressStart = 0.0;
        ProgressEnd = 1.0;
        hasParameterBlock = false;
        runningInsideAutolayer = false;
    }
    void TearDown() override
    {
        // FilterGlobals goes while the suites and the record are still there. The counts are read
        // after ReleaseSuites, so a suite, descriptor or string that a test's calls left behind
        // shows as a number above 0.
        delete gFilterGlobals;
        gFilterGlobals = nullptr;
        PhotoshopSelectorHandler::ReleaseSuites();
        EXPECT_EQ(host->SuitesHeld(), 0);
        EXPECT_EQ(host->LiveDescriptors(), 0);
        EXPECT_EQ(host->LiveStrings(), 0);
        gFilterRecord = nullptr;
    }

    PIDescriptorParameters& DescriptorParameters() { return *host->Record().descriptorParameters; }
    void SetDescriptor(Descriptor const& d)
    {
        DescriptorParameters().descriptor = simhost::FlattenDescriptor(*host, d);
    }
    Descriptor Recorded()
    {
        Descriptor d;
        EXPECT_TRUE(simhost::UnflattenDescriptor(*host, DescriptorHandle(DescriptorParameters()), d));
        return d;
    }
    // A handle points to the pointer to its bytes and carries no length, so the size comes from
    // the host.
    std::vector<char> HandleBytes(Handle h) { return std::vector<char>(*h, *h + host->HandleSize(h)); }
    void SetParameterHandle(std::vector<char> const& bytes)
    {
        Handle h = host->NewHandle(int32_t(bytes.size()));
        std::memcpy(*h, bytes.data(), bytes.size());
        host->Record().parameters = h;
    }

    /// Runs body against a parameter peer in a child process that starts with block, then tells
    /// the peer to quit; the peer's exit status (0 when it was told to quit).
    int WithApplication(std::vector<char> const& block, paramtest::NewLayerAnswer const& answer,
                        std::function<void(FilterGlobals&)> const& body)
    {
        // The channel is created before the child starts, so the peer finds the session it is
        // given. The session name and process id are copied first, as the peer needs the parent's
        // id and not its own.
        FilterGlobals& g = *gFilterGlobals;
        g.createOwnChannel(g.processId());
        std::string const session = g.session();
        int const self = g.processId();
        // The first function runs in the child and the second in the test process, so expectations
        // inside body count for the test. Disconnecting afterwards lets the peer finish with its
        // exit status.
        return ipctest::RunInChild([&] { return paramtest::ServeParameters(session, self, block, answer); },
                                   ipctest::kChildTimeoutMs,
                                   [&]
                                   {
                                       body(g);
                                       g.disconnect();
                                   });
    }

    std::unique_ptr<simhost::SimulatedHost> host;
};

TEST_F(HostParameters, TheParameterHandleHoldsTheBlockAndAnEmptyMapLeavesNone)
{
    PluginParameterMap const map{{keys::kSuppressFinalRendering, false},
                                 {keys::kOutputOnNewLayer, int32_t(1)}};
    PhotoshopSelectorHandler::WriteParametersToHostParameterBlock(map);
    Handle const h = host->Record().parameters;
    ASSERT_NE(h, nullptr);
    // The fixed byte count catches a change of the block layout that the comparison with
    // FlattenPluginParameters would let through, since both sides would change alike.
    EXPECT_EQ(host->HandleSize(h), 26);
    EXPECT_EQ(HandleBytes(h), FlattenPluginParameters(map));

    // The map starts with a key the block does not have; it is gone after reading, so the block
    // replaces the map and is not merged into it.
    PluginParameterMap read{{PluginKey("PTbs"), int32_t(3)}};
    PhotoshopSelectorHandler::ReadParametersFromHostParameterBlock(read);
    EXPECT_EQ(read, map);

    // Writing an empty map disposes of the handle and makes no new one, so the live count falls by
    // one.
    int const handles = host->LiveHandles();
    PhotoshopSelectorHandler::WriteParametersToHostParameterBlock({});
    EXPECT_EQ(host->Record().parameters, nullptr);
    EXPECT_EQ(host->LiveHandles(), handles - 1);
    PhotoshopSelectorHandler::ReadParametersFromHostParameterBlock(read);
    EXPECT_EQ(read, map) << "without a handle the map stays";
}

TEST_F(HostParameters, TheNewParameterHandleIsFilledBeforeTheOldOneGoes)
{
    PluginParameterMap const first{{PluginKey("PTbs"), int32_t(3)}};
    PluginParameterMap const second{{PluginKey("PTbs"), int32_t(4)}, {PluginKey("PTco"), 0.5}};
    PhotoshopSelectorHandler::WriteParametersToHostParameterBlock(first);
    // The first write makes a handle too, so the log is cleared to keep the search to the second
    // write.
    host->ClearLog();
    PhotoshopSelectorHandler::WriteParametersToHostParameterBlock(second);
    std::vector<std::string> const& log = host->Log();
    auto const made =
        std::find_if(log.begin(), log.end(), [](auto const& l) { return l.rfind("handle new", 0) == 0; });
    auto const gone = std::find(log.begin(), log.end(), "handle dispose");
    ASSERT_NE(made, log.end());
    ASSERT_NE(gone, log.end());
    EXPECT_LT(made - log.begin(), gone - log.begin());

    // A host that refuses the new handle keeps the parameters it had.
    HandleProcs refusing = *host->Record().handleProcs;
    // The copy differs from the real procedures in newProc alone, so the refusal comes at the
    // allocation and at no other call.
    refusing.newProc = FailingNewHandle;
    HandleProcs* const real = host->Record().handleProcs;
    host->Record().handleProcs = &refusing;
    PhotoshopSelectorHandler::WriteParametersToHostParameterBlock(first);
    // The real procedures return before the read, and before the local copy they were swapped for
    // goes out of scope.
    host->Record().handleProcs = real;
    PluginParameterMap read;
    PhotoshopSelectorHandler::ReadParametersFromHostParameterBlock(read);
    EXPECT_EQ(read, second);
}

TEST_F(HostParameters, ADamagedParameterHandleIsReadUpToTheDamage)
{
    std::vector<char> block = FlattenPluginParameters({{1, int32_t(9)}});
    // The damaged bytes stand between two good entries. Reading keeps key 1 with 9 from before
    // them and does not pick up again at key 3 after them.
    std::vector<char> const bad{2, 0, 0, 0, char(0xF7), char(0xFF), char(0xFF), char(0xFF), 2, 7, 0, 0, 0};
    block.insert(block.end(), bad.begin(), bad.end());
    std::vector<char> const later = FlattenPluginParameters({{3, int32_t(5)}});
    block.insert(block.end(), later.begin(), later.end());
    SetParameterHandle(block);
    PluginParameterMap read;
    PhotoshopSelectorHandler::ReadParametersFromHostParameterBlock(read);
    EXPECT_EQ(read, (PluginParameterMap{{1, int32_t(9)}}));
}

TEST_F(HostParameters, TheDescriptorKeepsEveryTypedValueAndDropsEmptyText)
{
    // The literal is split because a hex escape takes in every hex digit that follows: without the
    // break, the letter e would become part of the escape before it.
    std::string const painterly = "Gr\xC3\xBC\xC3\x9F"
                                  "e \xE2\x82\xAC \xF0\x9F\x8E\xA8";
    PluginParameterMap const map{{PluginKey("SEnm"), painterly},   {PluginKey("SEem"), std::string()},
                                 {PluginKey("PTbs"), int32_t(-7)}, {PluginKey("PTco"), 0.125},
                                 {PluginKey("CVpr"), true},        {PluginKey("SEsd"), int64_t(5)}};
    // The first write adds one descriptor handle and the second replaces it, so two writes raise
    // the count by one.
    int const handles = host->LiveHandles();
    PhotoshopSelectorHandler::WriteParametersToHostScriptingSystem(map);
    PhotoshopSelectorHandler::WriteParametersToHostScriptingSystem(map);
    EXPECT_EQ(host->LiveHandles(), handles + 1) << "the older descriptor handle is disposed of";

    Descriptor const d = Recorded();
    // Six entries went in and four are recorded: the empty text is left out, and so is the 64-bit
    // integer under SEsd.
    ASSERT_EQ(d.values.size(), 4u);
    EXPECT_EQ(d.values.at(uint32_t(PluginKey("SEnm"))).text, u"Gr\u00FC\u00DFe \u20AC \U0001F3A8");
    EXPECT_EQ(d.values.at(uint32_t(PluginKey("PTbs"))).integer, -7);
    EXPECT_EQ(d.values.at(uint32_t(PluginKey("PTco"))).number, 0.125);
    EXPECT_TRUE(d.values.at(uint32_t(PluginKey("CVpr"))).flag);

    PluginParameterMap read{{PluginKey("Junk"), int32_t(1)}};
    PhotoshopSelectorHandler::ReadParametersFromHostScriptingSystem(read);
    PluginParameterMap const expected{{PluginKey("SEnm"), painterly},
                                      {PluginKey("PTbs"), int32_t(-7)},
                                      {PluginKey("PTco"), 0.125},
                                      {PluginKey("CVpr"), true}};
    EXPECT_EQ(read, expected);
    EXPECT_TRUE(hasParameterBlock);

    // The parameter block keeps the empty text that the descriptor drops.
    PhotoshopSelectorHandler::WriteParametersToHostParameterBlock(map);
    PhotoshopSelectorHandler::ReadParametersFromHostParameterBlock(read);
    EXPECT_EQ(read.at(PluginKey("SEem")), PluginParameterValue(std::string()));
}

TEST_F(HostParameters, ProgressKeysSetTheRangeAndReplaceTheMap)
{
    Descriptor d;
    d.PutFloat(uint32_t(keys::kProgressStart), 0.25);
    d.PutFloat(uint32_t(keys::kProgressEnd), 0.5);
    SetDescriptor(d);
    // PTbs is not in the descriptor, so it disappears and the map ends with the two progress keys.
    PluginParameterMap read{{PluginKey("PTbs"), int32_t(3)}};
    PhotoshopSelectorHandler::ReadParametersFromHostScriptingSystem(read);
    EXPECT_EQ(ProgressStart, 0.25);
    EXPECT_EQ(ProgressEnd, 0.5);
    EXPECT_TRUE(hasParameterBlock);
    EXPECT_EQ(read, (PluginParameterMap{{keys::kProgressStart, 0.25}, {keys::kProgressEnd, 0.5}}));

    // One of the two alone changes no range.
    Descriptor alone;
    alone.PutFloat(uint32_t(keys::kProgressStart), 0.75);
    SetDescriptor(alone);
    PhotoshopSelectorHandler::ReadParametersFromHostScriptingSystem(read);
    EXPECT_EQ(ProgressStart, 0.25);
}

TEST_F(HostParameters, AReplayMarkerLeavesTheMapAndTellsWhetherTheAutomationPluginDrivesIt)
{
    struct Case
    {
        bool registered;
        bool skipImage;
    };
    for (Case const c : {Case{true, true}, Case{true, false}, Case{false, true}})
    {
        FilterGlobals& g = *gFilterGlobals;
        // One FilterGlobals serves the three cases, so flags from the case before are cleared.
        // runningInsideAutolayer is not: it is true after the second case, and the third shows
        // that reading sets it back to false.
        g.inNewLayerReplay = g.skipImageOnAttach = g.applyingInNewLayer = false;
        host->Registry().clear();
        if (c.registered)
            host->RegisterEntry(kAutolayerRegistryKey, uint32_t(keys::kAutolayerLoaded), 1);
        Descriptor d;
        d.PutBoolean(uint32_t(keys::kApplyingInNewLayer), true);
        d.PutBoolean(uint32_t(keys::kSkipImageOnAttach), c.skipImage);
        d.PutInteger(uint32_t(PluginKey("PTbs")), 9);
        SetDescriptor(d);
        // The descriptor says 9 for PTbs and the map 3. With the replay marker present the map
        // keeps its 3 and its replay process.
        PluginParameterMap const fromBlock{{PluginKey("PTbs"), int32_t(3)},
                                           {keys::kReplayProcess, int32_t(42)}};
        PluginParameterMap read = fromBlock;
        PhotoshopSelectorHandler::ReadParametersFromHostScriptingSystem(read);
        EXPECT_EQ(read, fromBlock);
        EXPECT_TRUE(g.applyingInNewLayer);
        EXPECT_EQ(g.inNewLayerReplay, c.registered);
        EXPECT_EQ(runningInsideAutolayer, c.registered);
        EXPECT_EQ(g.skipImageOnAttach, c.registered && c.skipImage);
        EXPECT_FALSE(hasParameterBlock);
    }
}

TEST_F(HostParameters, NewLayerKeysAreNotReadBackButTheSuppressFlagIs)
{
    Descriptor d;
    // The nine keys in the list are skipped on reading, so two of the eleven entries come back in
    // the map.
    for (int32_t key : {keys::kNewLayerNotMode2, keys::kNewLayerMode3, keys::kNewLayerMode4,
                        keys::kFilterIdentifier, keys::kUnused, keys::kLayerWithoutSelection,
                        keys::kNewLayerOpacity, keys::kFilterName, keys::kNewLayerKeysVersion})
        d.PutInteger(uint32_t(key), 1);
    d.PutInteger(uint32_t(PluginKey("PTbs")), 12);
    d.PutBoolean(uint32_t(keys::kSuppressFinalRendering), true);
    SetDescriptor(d);
    PluginParameterMap read;
    PhotoshopSelectorHandler::ReadParametersFromHostScriptingSystem(read);
    EXPECT_EQ(read,
              (PluginParameterMap{{PluginKey("PTbs"), int32_t(12)}, {keys::kSuppressFinalRendering, true}}));
    // The flag is not just returned in the map; reading also stores it in the globals.
    EXPECT_TRUE(gFilterGlobals->suppressFinalRendering);
}

TEST_F(HostParameters, NewLayerKeysComeFromTheApplicationAndOpacityOnlyWithIntensity)
{
    paramtest::NewLayerAnswer const answer;
    int const status = WithApplication(
        {}, answer,
        [&](FilterGlobals& g)
        {
            // With outputOnNewLayer set, the write adds keys the given map does not hold; the
            // layer name, for one, is the peer's answer.
            g.outputOnNewLayer = true;
            PhotoshopSelectorHandler::WriteParametersToHostScriptingSystem(
                {{keys::kOutputIntensity, int32_t(80)}, {PluginKey("PTbs"), int32_t(3)}});
            Descriptor const with = Recorded();
            auto text = [&](int32_t key) { return with.values.at(uint32_t(key)).text; };
            EXPECT_EQ(text(keys::kNewLayerKeysVersion), u"6");
            EXPECT_TRUE(with.values.at(uint32_t(keys::kNewLayerNotMode2)).flag);
            EXPECT_FALSE(with.values.at(uint32_t(keys::kNewLayerMode3)).flag);
            EXPECT_TRUE(with.values.at(uint32_t(keys::kNewLayerMode4)).flag);
            EXPECT_FALSE(with.values.at(uint32_t(keys::kLayerWithoutSelection)).flag);
            EXPECT_EQ(with.values.at(uint32_t(keys::kNewLayerOpacity)).integer, 80);
            EXPECT_EQ(text(keys::kFilterName), u"Oil Paint");
            EXPECT_EQ(text(keys::kFilterIdentifier), u"FiOP");
            EXPECT_EQ(text(keys::kNewLayerName), answer.layerName);
            EXPECT_EQ(with.values.at(uint32_t(PluginKey("PTbs"))).integer, 3);

            // Without an intensity no opacity is written, and the 80 from the descriptor before
            // does not linger.
            PhotoshopSelectorHandler::WriteParametersToHostScriptingSystem({{PluginKey("PTbs"), int32_t(3)}});
            EXPECT_EQ(Recorded().values.count(uint32_t(keys::kNewLayerOpacity)), 0u);
        });
    EXPECT_EQ(status, 0);
}

TEST_F(HostParameters, ParametersTravelToTheApplicationAndBackThroughBuffersThatAreRemoved)
{
    PluginParameterMap const initial{{PluginKey("PTbs"), int32_t(3)},
                                     {PluginKey("SEnm"), std::string("Sun")}};
    // The folder is set before the channel is made, so the files looked for below would be in it.
    std::string const folder = ipctest::UsePrivateRuntimeFolder();
    int const status = WithApplication(
        FlattenPluginParameters(initial), {},
        [&](FilterGlobals& g)
        {
            EXPECT_EQ(g.GetParametersSize(), int32_t(FlattenPluginParameters(initial).size()));
            EXPECT_EQ(g.GetParameters(), initial);
            PluginParameterMap const changed{{PluginKey("PTbs"), int32_t(4)}, {PluginKey("CVpr"), false}};
            // SetParameters replaces the application's whole block: SEnm, missing from the new
            // map, does not come back.
            g.SetParameters(changed);
            EXPECT_EQ(g.GetParameters(), changed);
            g.SetParameters({});
            EXPECT_EQ(g.GetParameters(), changed) << "an empty map is not sent";
            // The connection is still open here, so other files may be present; just the parameter
            // buffers must be gone after the exchanges.
            for (auto const& name : ipctest::FilesIn(folder))
                EXPECT_EQ(name.find("Params"), std::string::npos) << name;
        });
    EXPECT_EQ(status, 0);
}

TEST_F(HostParameters, AnApplicationWithoutParametersGivesAnEmptyMap)
{
    // The peer starts with a block of no bytes, which reads as an empty map and not as a failure;
    // the peer still ends with status 0.
    int const status =
        WithApplication({}, {}, [](FilterGlobals& g) { EXPECT_TRUE(g.GetParameters().empty()); });
    EXPECT_EQ(status, 0);
}

} // namespace
