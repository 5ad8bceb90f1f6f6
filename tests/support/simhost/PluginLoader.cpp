/*
 * Loads a filter plug-in from a shared object and runs it on documents that its description
 * accepts. Load reads the text description beside the object first, then opens the library, looks
 * up the entry point the description names, and commits the results to the object once everything
 * has succeeded. Run compares the host record's mode and filter case with the description before
 * it hands the entry to the host. Alerts take two routes, an optional function exported by a
 * loaded library and the platform's presenter for code linked into the process, and both end in
 * RecordAlert.
 */
#include "tests/support/simhost/PluginLoader.h"

#include "platform/alert/NativeAlert.h"
#include "platform/console/Console.h"
#include "tests/support/simhost/SimulatedHost.h"

#include <algorithm>
#include <dlfcn.h>
#include <fstream>
#include <sstream>

using namespace hostapi;

namespace simhost
{

namespace
{

// One spelling that a description's modes line may use. ImageModeOfName compares it exactly, case
// included.
struct NamedMode
{
    char const* name;
    int16_t mode;
};
NamedMode const kModes[] = {
    {"GrayScale", kModeGrayScale},
    {"IndexedColor", kModeIndexedColor},
    {"RGBColor", kModeRGBColor},
    {"CMYKColor", kModeCMYKColor},
    {"HSLColor", kModeHSLColor},
    {"HSBColor", kModeHSBColor},
    {"Multichannel", kModeMultichannel},
    {"Duotone", kModeDuotone},
    {"LabColor", kModeLabColor},
    {"Gray16", kModeGray16},
    {"RGB48", kModeRGB48},
    {"Lab48", kModeLab48},
    {"CMYK64", kModeCMYK64},
    {"DeepMultichannel", kModeDeepMultichannel},
    {"Duotone16", kModeDuotone16},
    {"RGB96", kModeRGB96},
    {"Gray32", kModeGray32},
};

// Strips blanks, tabs and the carriage return that a file with CRLF line ends leaves after
// getline.
std::string Trim(std::string const& text)
{
    std::size_t const first = text.find_first_not_of(" \t\r");
    // Past this test some other character exists, so find_last_not_of below cannot return npos.
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

} // namespace

bool PluginDescription::TakesMode(int16_t mode) const
{
    return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

bool PluginDescription::TakesCase(int16_t filterCase) const
{
    return std::find(cases.begin(), cases.end(), filterCase) != cases.end();
}

int16_t ImageModeOfName(std::string const& name)
{
    for (auto const& m : kModes)
        if (name == m.name)
            return m.mode;
    return -1;
}

std::string DescriptionPathOf(std::string const& sharedObject)
{
    std::size_t const slash = sharedObject.rfind('/');
    std::size_t const dot = sharedObject.rfind('.');
    // A dot counts as an extension only after the last slash: "out/blur.so" gives
    // "out/blur.plugin", while "v1.2/blur" keeps its whole name and gives "v1.2/blur.plugin".
    bool const hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? sharedObject.substr(0, dot) : sharedObject) + ".plugin";
}

bool ReadPluginDescription(std::string const& path, PluginDescription& description, std::string& error)
{
    std::ifstream in(path);
    if (!in)
    {
        error = "no plug-in description " + path;
        return false;
    }
    // Filled on the side, so that a failure part way through leaves the caller's description
    // untouched.
    PluginDescription read;
    std::string line;
    int number = 0;
    while (std::getline(in, line))
    {
        // Blank and comment lines count too, so the number in an error matches the line in the
        // file.
        ++number;
        std::string const text = Trim(line);
        if (text.empty() || text[0] == '#')
            continue;
        // The first equals sign splits the line, so a value may contain more of them. A line
        // without one becomes a key with an empty value.
        std::size_t const equals = text.find('=');
        std::string const key = equals == std::string::npos ? text : Trim(text.substr(0, equals));
        std::string value = equals == std::string::npos ? std::string() : Trim(text.substr(equals + 1));
        // A value in double quotes keeps its blanks (an event identifier may end in one).
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        std::istringstream words(value);
        std::string word;
        if (key == "entry")
            read.entry = value;
        else if (key == "category")
            read.category = value;
        else if (key == "name")
            read.name = value;
        else if (key == "event")
            read.event = value;
        else if (key == "class")
            read.classId = value;
        else if (key == "modes")
            while (words >> word)
            {
                int16_t const mode = ImageModeOfName(word);
                if (mode < 0)
                {
                    error = path + ":" + std::to_string(number) + ": unknown image mode " + word;
                    return false;
                }
                read.modes.push_back(mode);
            }
        else if (key == "cases")
            while (words >> word)
            {
                int const filterCase = std::atoi(word.c_str());
                // Tested as an int, before the narrowing below, so that a large number cannot wrap
                // round into a valid case.
                if (filterCase < kFilterCaseFlatImageNoSelection ||
                    filterCase > kFilterCaseProtectedTransparencyWithSelection)
                {
                    error = path + ":" + std::to_string(number) + ": unknown filter case " + word;
                    return false;
                }
                read.cases.push_back(int16_t(filterCase));
            }
        else
        {
            error = path + ":" + std::to_string(number) + ": unknown key " + key;
            return false;
        }
    }
    // The category, event and class may be missing; they then stay empty.
    if (read.entry.empty() || read.name.empty() || read.modes.empty() || read.cases.empty())
    {
        error = path + ": the entry, name, modes and cases are required";
        return false;
    }
    description = std::move(read);
    return true;
}

// A null header or message becomes empty text. With no current host the line reaches the console
// alone.
int RecordAlert(char const* header, char const* message)
{
    std::string const line = std::string("alert ") + (header ? header : "") + ": " + (message ? message : "");
    if (SimulatedHost* host = SimulatedHost::Current())
        host->Note(line);
    platform::WriteConsoleLine(line);
    return 0;
}

AlertRecorder::AlertRecorder()
{
    platform::SetAlertPresenter([](platform::AlertRequest const& request)
                                { return RecordAlert(request.header.c_str(), request.message.c_str()); });
}

// Leaves an empty presenter, not the one set before construction, so recorders must not be nested.
AlertRecorder::~AlertRecorder()
{
    platform::SetAlertPresenter({});
}

int RunThroughFinish(SimulatedHost& host, FilterEntryPoint entry, bool showDialogs)
{
    return host.RunEntry(entry, showDialogs);
}

// An entry pointer taken from Entry() must not be called after this.
LoadedPlugin::~LoadedPlugin()
{
    if (library_)
        ::dlclose(library_);
}

bool LoadedPlugin::Load(std::string const& path, std::string& error)
{
    PluginDescription description;
    // Read before dlopen, so that a bad description fails without running the library's
    // initialisers.
    if (!ReadPluginDescription(DescriptionPathOf(path), description, error))
        return false;
    // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a run; RTLD_LOCAL
    // keeps the plug-in's symbols from serving libraries loaded later.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
    {
        char const* why = ::dlerror();
        error = std::string("load failed: ") + (why ? why : path);
        return false;
    }
    auto entry = reinterpret_cast<FilterEntryPoint>(::dlsym(library, description.entry.c_str()));
    if (!entry)
    {
        error = "no entry point " + description.entry + " in " + path;
        ::dlclose(library);
        return false;
    }
    // Optional: a plug-in without this export still loads.
    if (auto present = reinterpret_cast<AlertPresenterEntry>(::dlsym(library, kAlertPresenterEntryName)))
        present(RecordAlert);
    // The previous library goes only now, so a failed Load leaves the earlier plug-in usable.
    // Loading the same path again works too, as dlopen counts its references.
    if (library_)
        ::dlclose(library_);
    library_ = library;
    entry_ = entry;
    description_ = std::move(description);
    return true;
}

// Without a successful Load the answer is -1 and nothing is logged; a mode or case that the
// description lacks is logged.
int LoadedPlugin::Run(SimulatedHost& host, bool showDialogs) const
{
    if (!entry_)
        return -1;
    int16_t const mode = host.Record().imageMode;
    int16_t const filterCase = host.Record().filterCase;
    if (!description_.TakesMode(mode) || !description_.TakesCase(filterCase))
    {
        host.Note("not offered: mode " + std::to_string(mode) + ", filter case " +
                  std::to_string(filterCase));
        return -1;
    }
    return RunThroughFinish(host, entry_, showDialogs);
}

} // namespace simhost
