/*
 * Joins the automation host and the filter host so that one filter plug-in runs against both. A
 * run takes the current layer's pixels into the filter host's document, lends it the automation
 * registry, runs the plug-in and copies the pixels back. A menu run then turns the plug-in's
 * returned descriptor into an event for the notifiers; a play of that event comes back through the
 * onOtherEvent callback, is flattened into the filter host's descriptor parameters and takes the
 * same run path. Both directions share the current layer, the filter host's record and its
 * registry.
 */
#include "tests/support/simhost/automation/FilterEventPlayer.h"

#include "tests/support/simhost/PluginLoader.h"
#include "tests/support/simhost/SimulatedDescriptor.h"
#include "tests/support/simhost/SimulatedHost.h"

#include <memory>

namespace simhost
{

using namespace hostapi;

Descriptor ToFilterDescriptor(AutoDescriptor const& descriptor)
{
    Descriptor d;
    for (auto const& [key, value] : descriptor.items)
        switch (value.kind)
        {
        case AutoValue::Kind::Integer:
            d.PutInteger(key, value.integer);
            break;
        case AutoValue::Kind::Float:
            d.PutFloat(key, value.number);
            break;
        case AutoValue::Kind::Boolean:
            d.PutBoolean(key, value.flag);
            break;
        case AutoValue::Kind::Text:
            d.PutText(key, value.text);
            break;
        default:
            break;
        }
    return d;
}

AutoDescriptor ToAutoDescriptor(Descriptor const& descriptor)
{
    AutoDescriptor d;
    for (auto const& [key, value] : descriptor.values)
    {
        AutoValue v;
        switch (value.type)
        {
        case Descriptor::Type::Integer:
            v.kind = AutoValue::Kind::Integer;
            v.integer = value.integer;
            break;
        case Descriptor::Type::Float:
            v.kind = AutoValue::Kind::Float;
            v.number = value.number;
            break;
        case Descriptor::Type::Boolean:
            v.kind = AutoValue::Kind::Boolean;
            v.flag = value.flag;
            break;
        case Descriptor::Type::Text:
            v.kind = AutoValue::Kind::Text;
            v.text = value.text;
            break;
        }
        d.Put(key, std::move(v));
    }
    return d;
}

FilterEventPlayer::FilterEventPlayer(AutomationHost& automation, SimulatedHost& filterHost,
                                     LoadedPlugin const& plugin)
    : automation_(automation), filterHost_(filterHost), plugin_(plugin)
{
    // Seeds the layer with the document's pixels; otherwise the first run would find it empty and
    // start from zeros.
    if (automation_.current < automation_.layers.size())
        automation_.layers[automation_.current].pixels = filterHost_.Doc().pixels;
    automation_.onOtherEvent = [this](uint32_t event, AutoDescriptor const& descriptor)
    { return OnPlay(event, descriptor); };
}

FilterEventPlayer::~FilterEventPlayer()
{
    // The callback captures this object, so it must not outlive it.
    automation_.onOtherEvent = nullptr;
}

int FilterEventPlayer::RunOnCurrentLayer(bool showDialogs, Replay* replay)
{
    if (automation_.current >= automation_.layers.size())
        return -1;
    // This reference is used again after the run, so the layers vector must not be resized while
    // the plug-in runs.
    SimLayer& layer = automation_.layers[automation_.current];
    Document& document = filterHost_.Doc();
    // A layer nothing was painted on reads as fully transparent.
    if (layer.pixels.size() == document.pixels.size())
        document.pixels = layer.pixels;
    else
        document.pixels.assign(document.pixels.size(), 0);

    // The host has one registry; the automation half's entries are what the filter half reads.
    auto& registry = filterHost_.Registry();
    // Keys added here only for the run. An entry the filter host already has wins: with A and B in
    // the automation registry and B in the filter host's, only A is lent, and only A is erased
    // afterwards.
    std::vector<std::string> lent;
    for (auto const& [key, descriptor] : automation_.registry)
        if (!registry.count(key))
        {
            registry[key] = std::make_unique<Descriptor>(ToFilterDescriptor(descriptor));
            lent.push_back(key);
        }
    // Taken after lending and before the run, so the list holds the keys of both registries as the
    // plug-in finds them at its start.
    if (replay)
    {
        replay->playingAction = filterHost_.Property(kPropPlayingAction) != 0;
        for (auto const& entry : registry)
            replay->registryKeys.push_back(entry.first);
    }

    int const result = plugin_.Run(filterHost_, showDialogs);

    for (std::string const& key : lent)
        registry.erase(key);
    // Copied back whatever the result, a failed run included.
    layer.pixels = document.pixels;
    return result;
}

int FilterEventPlayer::RunFromMenu(bool showDialogs)
{
    int const result = RunOnCurrentLayer(showDialogs, nullptr);
    PIDescriptorParameters const* parameters = filterHost_.Record().descriptorParameters;
    // A failed run, or one without descriptor parameters, sends no event.
    if (result != 0 || !parameters)
        return result;
    Descriptor recorded;
    if (!UnflattenDescriptor(filterHost_, DescriptorHandle(*parameters), recorded))
        return result;
    AutoDescriptor const event = ToAutoDescriptor(recorded);
    // The layer already holds the finished pixels and the event is a separate copy, so a notifier
    // may replay at once, even though the replay disposes of the handle it was read from.
    automation_.NotifyEvent(automation_.TypeIdOf(plugin_.Description().event), &event);
    return result;
}

SPErr FilterEventPlayer::OnPlay(uint32_t event, AutoDescriptor const& descriptor)
{
    // Ids are matched through their string; an id without a known string is refused like a foreign
    // event.
    auto const name = automation_.stringsById.find(event);
    if (name == automation_.stringsById.end() || name->second != plugin_.Description().event)
        return kSPBadParameterError;

    // The played descriptor is what the plug-in reads from its descriptor parameters.
    PIDescriptorParameters* parameters = filterHost_.Record().descriptorParameters;
    if (!parameters)
    {
        filterHost_.SetShowDialogs(false);
        parameters = filterHost_.Record().descriptorParameters;
    }
    // The old handle has to go first, since the next assignment overwrites the only pointer used
    // here to reach it.
    if (Handle old = DescriptorHandle(*parameters))
        filterHost_.DisposeHandle(old);
    parameters->descriptor = FlattenDescriptor(filterHost_, ToFilterDescriptor(descriptor));

    Replay replay;
    replay.layer = automation_.current;
    replay.layerName = automation_.current < automation_.layers.size()
                           ? automation_.layers[automation_.current].name
                           : std::string();
    replay.descriptor = descriptor;
    // Set before the run, which copies the property into the replay, and put back afterwards so
    // that later menu runs don't look like plays.
    intptr_t const playing = filterHost_.Property(kPropPlayingAction);
    filterHost_.SetProperty(kPropPlayingAction, 1);
    // A play never shows the plug-in's dialogs here: every play of the replay is silent.
    replay.result = RunOnCurrentLayer(false, &replay);
    filterHost_.SetProperty(kPropPlayingAction, playing);
    // Failed runs are kept too, with -1 as the result when there is no current layer.
    replays.push_back(replay);
    return SPErr(replay.result);
}

} // namespace simhost
