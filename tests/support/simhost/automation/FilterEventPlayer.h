#pragma once

// The two simulated hosts joined into one application, as a host is one program that runs both
// kinds of plug-in: the filter plug-in runs in the filter host on the current layer of the
// automation host's document; a run from the menu is recorded as the filter's event and handed to
// the event notifiers; a play of that event runs the filter again through its selectors, without
// dialogs, with the played descriptor and the "playing an action" property set.

#include "tests/support/simhost/automation/AutomationHost.h"

#include <cstdint>
#include <string>
#include <vector>

namespace simhost
{

class LoadedPlugin;
class SimulatedHost;
struct Descriptor;

/// Copies between the two hosts' descriptors: the filter host's holds integers, floats, booleans
/// and texts; values of other kinds are left out.
Descriptor ToFilterDescriptor(AutoDescriptor const& descriptor);
AutoDescriptor ToAutoDescriptor(Descriptor const& descriptor);

class FilterEventPlayer
{
public:
    /// Binds the filter host's document to the current layer (which takes the document's pixels)
    /// and answers plays of the plug-in's event (its description's "event") in the automation
    /// host. Both hosts and the plug-in must outlive the player.
    FilterEventPlayer(AutomationHost& automation, SimulatedHost& filterHost, LoadedPlugin const& plugin);
    ~FilterEventPlayer();
    FilterEventPlayer(FilterEventPlayer const&) = delete;
    FilterEventPlayer& operator=(FilterEventPlayer const&) = delete;

    /// The user runs the filter from the menu on the current layer. When the run succeeds, the
    /// host records the filter's event with the descriptor the plug-in returned and hands it to the
    /// notifiers, which may replay it before this returns. The run's result.
    int RunFromMenu(bool showDialogs);

    /// One run of the filter that a play started.
    struct Replay
    {
        int result = 0;
        /// The layer it ran on (its position when the play came) and that layer's name.
        std::size_t layer = 0;
        std::string layerName;
        /// The descriptor the play handed the plug-in.
        AutoDescriptor descriptor;
        /// What the plug-in found in the filter host while it ran.
        bool playingAction = false;
        std::vector<std::string> registryKeys;
    };
    std::vector<Replay> replays;

private:
    hostapi::SPErr OnPlay(uint32_t event, AutoDescriptor const& descriptor);
    /// Runs the plug-in on the current layer with the automation host's registry entries visible.
    int RunOnCurrentLayer(bool showDialogs, Replay* replay);

    AutomationHost& automation_;
    SimulatedHost& filterHost_;
    LoadedPlugin const& plugin_;
};

} // namespace simhost
