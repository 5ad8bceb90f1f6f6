#pragma once

// The filter's parameter map as the plug-in keeps it between the host and the render application:
// four-character keys to text, double, int32 or bool values, in ascending order of the key as a
// signed int32. The host keeps it twice: as the flat parameter block in the record's parameter
// handle and as one typed key per entry in the scripting descriptor. The descriptor also carries
// the control keys below, through which the filter and the automation plug-in cooperate.

#include "platform/hostapi/HostApi.h"

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

/// Text is UTF-8. A 64-bit integer is only ever written, as its low 32 bits.
using PluginParameterValue = std::variant<std::string, double, int32_t, bool, int64_t>;
using PluginParameterMap = std::map<int32_t, PluginParameterValue>;

constexpr int32_t PluginKey(char const (&code)[5])
{
    return int32_t(hostapi::FourCC(code));
}

/// The keys of the filter's descriptor with a fixed meaning (the application's own parameter ids
/// aside). NL...: the new-layer mechanism shared with the automation plug-in.
namespace parameter_keys
{
constexpr int32_t kOutputOnNewLayer = PluginKey("NLnl");       // int, > 0: result on a new layer
constexpr int32_t kReplaySession = PluginKey("NLrt");          // text, session of the waiting application
constexpr int32_t kReplayProcess = PluginKey("NLri");          // int, process id of that application
constexpr int32_t kNewLayerKeysVersion = PluginKey("NLav");    // text "6"
constexpr int32_t kNewLayerNotMode2 = PluginKey("NLab");       // bool
constexpr int32_t kNewLayerMode3 = PluginKey("NLdu");          // bool
constexpr int32_t kNewLayerMode4 = PluginKey("NLde");          // bool
constexpr int32_t kLayerWithoutSelection = PluginKey("NLis");  // bool
constexpr int32_t kNewLayerOpacity = PluginKey("NLlo");        // int, percent, only with Intn
constexpr int32_t kFilterName = PluginKey("NLfn");             // text
constexpr int32_t kFilterIdentifier = PluginKey("NLfi");       // text
constexpr int32_t kNewLayerName = PluginKey("NLln");           // Unicode text, at most 64 units
constexpr int32_t kApplyingInNewLayer = PluginKey("NLap");     // bool, marks a replay on a new layer
constexpr int32_t kSkipImageOnAttach = PluginKey("NLsl");      // bool, with NLap
constexpr int32_t kAutolayerLoaded = PluginKey("NLal");        // bool, the automation plug-in's entry
constexpr int32_t kUnused = PluginKey("NLrr");                 // erased from what is read back
constexpr int32_t kProgressStart = PluginKey("Ssps");          // float in [0, 1]
constexpr int32_t kProgressEnd = PluginKey("Sspe");            // float in [0, 1]
constexpr int32_t kSuppressFinalRendering = PluginKey("Jzsf"); // bool
constexpr int32_t kReportedWidth = PluginKey("SSow");          // int, image size to report ..
constexpr int32_t kReportedHeight = PluginKey("SSoh");         // .. instead of the layer's
constexpr int32_t kOutputIntensity = PluginKey("Intn");        // int, the application's opacity percent
} // namespace parameter_keys

/// The descriptor registry entry the automation plug-in keeps while it replays the filter.
constexpr char kAutolayerRegistryKey[] = "Running from Brushfold 4 Autolayer";

/// The flat parameter block of the map: one record per entry in map order; a 64-bit integer as
/// its low 32 bits. An empty map gives an empty block.
std::vector<char> FlattenPluginParameters(PluginParameterMap const& parameters);

/// The map of a block. Records are read from offset 0 while a whole header fits; a negative
/// length, a payload past the end, a value longer than its payload or a text without its NUL ends
/// the read with what came before. A record of an unknown tag is stepped over. A later record of a
/// key replaces an earlier one.
PluginParameterMap UnflattenPluginParameters(std::vector<char> const& block);

/// UTF-8 to UTF-16 code units without terminator; empty for text that is not valid UTF-8.
std::vector<uint16_t> Utf8ToUnicode(std::string const& text);
/// UTF-16 code units to UTF-8; empty when the units do not convert whole (a lone surrogate).
std::string UnicodeToUtf8(std::vector<uint16_t> const& units);

/// The value under key when it holds a T.
template <class T> T const* FindParameter(PluginParameterMap const& parameters, int32_t key)
{
    auto it = parameters.find(key);
    return it == parameters.end() ? nullptr : std::get_if<T>(&it->second);
}
