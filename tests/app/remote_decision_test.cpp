// The user decides while a call of the window to the plug-in is still out: the plug-in stops serving
// and asks for the parameters first, so the application must answer it while its own call waits.

#include "app/host/RemoteHostAdapter.h"
#include "imaging/core/Image.h"
#include "tests/app/AppTestSupport.h"
#include "tests/ipc/IpcTestSupport.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

/// The plug-in's side in the test's own process. It stands for the test's parent, a process that
/// runs and whose id differs from the application's (this process's) own.
class DecidedPlugin : public ProxyBase
{
public:
    explicit DecidedPlugin(std::string const& session)
    {
        setSession(session);
        createOwnChannel(::getppid());
    }

    /// What the plug-in does after OK: hide the window, fetch the parameters' size with one round
    /// of waiting, then serve what the application asked meanwhile (a colour).
    void Run()
    {
        sendMessage(msgHideUI());
        sizeError =
            ipctest::ErrorOf([&] { size = callRemoteFunction(msgGetParametersSize(), 3000, false)->result; });
        alignas(8) unsigned char request[kMessageSlotBytes] = {};
        if (!remoteChannel()->timedReceiveRequest(request, sizeof request, 5000))
            return;
        msgConvertColor colour;
        std::memcpy(static_cast<void*>(&colour), request, sizeof colour);
        if (colour.base.selector != msgBase::kConvertColor)
            return;
        for (unsigned short& c : colour.color)
            c = static_cast<unsigned short>(c + 1);
        sendResponse(&colour.base, sizeof colour);
    }

    std::string sizeError = "not called";
    int32_t size = -1;
};

/// A colour never asked for before in this process: conversions are cached for the whole process.
unsigned short FreshRed()
{
    static unsigned short next = 100;
    return next++;
}

class RemoteDecision : public ::testing::Test
{
protected:
    void SetUp() override
    {
        apptest::EnsureWidgetsApplication();
        ipctest::UsePrivateRuntimeFolder();
        session = ipctest::UniqueName("d");
        plugin = std::make_unique<DecidedPlugin>(session);
        RemoteHostAdapter::Services services = RemoteHostAdapter::DefaultServices();
        services.outputOnNewLayer = [] { return 1; };
        adapter = std::make_unique<RemoteHostAdapter>(QString::fromStdString(session), ::getppid(), services);
        plugin->openRemoteChannel(::getpid());
        QObject::connect(adapter.get(), &IHostAdapter::hideUI, [this] { events.push_back("hide"); });
        QObject::connect(adapter.get(), &IHostAdapter::exitApplication, [this] { events.push_back("exit"); });
    }

    std::string session;
    std::unique_ptr<DecidedPlugin> plugin;
    std::unique_ptr<RemoteHostAdapter> adapter;
    std::vector<std::string> events;
};

TEST_F(RemoteDecision, ParametersAreAnsweredWhileTheWindowsColourCallWaits)
{
    std::thread decided([&] { plugin->Run(); });
    unsigned short const colour[4] = {FreshRed(), 20, 30, 255};
    unsigned short out[4] = {};
    adapter->ConvertColor(0, colour, 3, out);
    decided.join();

    EXPECT_EQ(plugin->sizeError, "no error") << "the application answered inside its own wait";
    EXPECT_GT(plugin->size, 0);
    EXPECT_EQ(std::vector<unsigned short>(out, out + 4),
              (std::vector<unsigned short>{static_cast<unsigned short>(colour[0] + 1), 21, 31, 256}));
    // Hiding the window is left to the poll, after the call has returned.
    EXPECT_TRUE(events.empty());
    adapter->processClientMessage();
    EXPECT_EQ(events, std::vector<std::string>{"hide"});
}

TEST_F(RemoteDecision, QuitEndsTheWindowsWaitingCallsWithoutAnError)
{
    // A cancel: the plug-in quits without serving the window's calls.
    std::thread cancelled(
        [&]
        {
            plugin->sendMessage(msgHideUI());
            plugin->sendMessage(msgQuit());
        });
    unsigned short const colour[4] = {FreshRed(), 50, 60, 255};
    unsigned short out[4] = {};
    adapter->ConvertColor(0, colour, 3, out);
    cancelled.join();
    EXPECT_EQ(std::vector<unsigned short>(out, out + 4), std::vector<unsigned short>(colour, colour + 4));

    // A later display correction, still before the poll, falls back at once to the plain pixels.
    Image<unsigned char> image(PixelOrganization(ColorSpace::RGB, 3, false), IntRect(0, 0, 1, 1));
    unsigned char const pixel[3] = {200, 20, 30};
    std::memcpy(image.PixelAddress(0, 0), pixel, 3);
    std::vector<unsigned char> shown(4, 0);
    adapter->ColorCorrectForDisplay(image, Vector2<int>(0, 0), shown.data());
    EXPECT_EQ(shown, (std::vector<unsigned char>{30, 20, 200, 255}));

    EXPECT_TRUE(events.empty());
    adapter->processClientMessage();
    adapter->processClientMessage();
    EXPECT_EQ(events, (std::vector<std::string>{"hide", "exit"}));
}

} // namespace
