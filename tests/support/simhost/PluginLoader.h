#pragma once

// Loading a filter plug-in the way a host does: the shared object, its description (which menu it
// goes in, the event it records under, the image modes and filter cases it takes), and the alerts
// it raises, which the host shows and the simulated host records in its log.

#include "platform/hostapi/HostApi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace simhost
{

class SimulatedHost;

/// The description file beside a plug-in: "<shared object without extension>.plugin", lines
/// "key = value" ('#' starts a comment line; a value in double quotes keeps its blanks). Keys: entry,
/// category, name, event, class, modes (image mode names), cases (filter case numbers).
struct PluginDescription
{
    std::string entry;
    std::string category;
    std::string name;
    std::string event;
    std::string classId;
    std::vector<int16_t> modes;
    std::vector<int16_t> cases;

    bool TakesMode(int16_t mode) const;
    bool TakesCase(int16_t filterCase) const;
};

/// The description at path; false with the reason for a missing file, an unknown key or mode, or a
/// missing entry, name, modes or cases.
bool ReadPluginDescription(std::string const& path, PluginDescription& description, std::string& error);
/// The description file of a plug-in shared object.
std::string DescriptionPathOf(std::string const& sharedObject);
/// The image mode of a name as descriptions write it ("RGBColor", "Gray16", ...); -1 for none.
int16_t ImageModeOfName(std::string const& name);

/// Shows an alert of a plug-in: a line "alert <header>: <message>" in the current host's log and on
/// the console. Answers 0 (the one OK button).
int RecordAlert(char const* header, char const* message);

/// While it lives, alerts raised through the platform by plug-in code linked into this process go
/// to RecordAlert.
class AlertRecorder
{
public:
    AlertRecorder();
    ~AlertRecorder();
    AlertRecorder(AlertRecorder const&) = delete;
    AlertRecorder& operator=(AlertRecorder const&) = delete;
};

/// Runs an entry as SimulatedHost::RunEntry does: finish follows whenever start succeeded, after a
/// failed continue too. The run's result stays the failure.
int RunThroughFinish(SimulatedHost& host, hostapi::FilterEntryPoint entry, bool showDialogs);

/// A loaded plug-in; unloaded when destroyed.
class LoadedPlugin
{
public:
    LoadedPlugin() = default;
    ~LoadedPlugin();
    LoadedPlugin(LoadedPlugin const&) = delete;
    LoadedPlugin& operator=(LoadedPlugin const&) = delete;

    /// Reads the description, loads the shared object, finds the described entry point and hands
    /// the plug-in RecordAlert when it takes one. False with the reason otherwise.
    bool Load(std::string const& path, std::string& error);
    hostapi::FilterEntryPoint Entry() const { return entry_; }
    PluginDescription const& Description() const { return description_; }

    /// Runs the plug-in on the host's document as RunThroughFinish does, when the description
    /// takes the document's mode and the record's filter case (a host offers the filter only then);
    /// otherwise -1 with the reason in the host's log.
    int Run(SimulatedHost& host, bool showDialogs) const;

private:
    void* library_ = nullptr;
    hostapi::FilterEntryPoint entry_ = nullptr;
    PluginDescription description_;
};

} // namespace simhost
