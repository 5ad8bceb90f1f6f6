#pragma once

// The filter plug-in's module and the automation plug-in in one simulated application: the user
// works on a normal layer above the background, and the filter host's document is that layer.

#include "tests/ipc/IpcTestSupport.h"
#include "tests/plugins/AutolayerFixture.h"
#include "tests/support/simhost/PluginLoader.h"
#include "tests/support/simhost/SimulatedHost.h"
#include "tests/support/simhost/automation/FilterEventPlayer.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace autolayer_test
{

class FilterReplayTest : public AutolayerTest
{
protected:
    void SetUp() override
    {
        AutolayerTest::SetUp();
        runtime = ipctest::UsePrivateRuntimeFolder();
    }
    void TearDown() override
    {
        player.reset();
        filterHost.reset();
        AutolayerTest::TearDown();
    }

    /// Loads the module, starts the automation plug-in and joins the hosts over an RGB document with
    /// transparency of the size.
    void Prepare(std::string const& module, int width, int height)
    {
        std::string error;
        ASSERT_TRUE(filter.Load(module, error)) << error;
        ASSERT_EQ(Startup(), 0);
        host.layers.push_back(simhost::SimLayer{"Layer 1", 100.0, false, 0, {}});
        host.current = 1;
        filterHost = std::make_unique<simhost::SimulatedHost>(
            simhost::Document::Make(width, height, 8, hostapi::kModeRGBColor, true));
        player = std::make_unique<simhost::FilterEventPlayer>(host, *filterHost, filter);
        original = filterHost->Doc().pixels;
    }

    /// The user's layer, wherever the replay's plays put it.
    simhost::SimLayer const* UserLayer() const
    {
        auto found = std::find_if(host.layers.begin(), host.layers.end(),
                                  [](simhost::SimLayer const& l) { return l.name == "Layer 1"; });
        return found == host.layers.end() ? nullptr : &*found;
    }

    std::string runtime;
    simhost::LoadedPlugin filter;
    std::unique_ptr<simhost::SimulatedHost> filterHost;
    std::unique_ptr<simhost::FilterEventPlayer> player;
    /// The user's layer before the run.
    std::vector<uint8_t> original;
};

} // namespace autolayer_test
