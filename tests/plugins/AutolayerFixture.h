/*
 * Gives tests a fresh automation host for each case and turns what the plug-in played there into
 * text that can be compared as strings. Send passes a caller and selector to the plug-in's entry
 * point, the host records the resulting plays, and PlayTexts renders them through the recursive
 * descriptor and value functions. Setup installs process-wide state, the string bundle and the
 * alert presenter, and teardown unloads the plug-in before releasing the suites it may still use.
 */
#pragma once

// The automation plug-in inside the simulated automation host: messages through its entry point,
// alerts captured, texts from the bundle's table, and plays described as readable lines.

#include "platform/alert/NativeAlert.h"
#include "platform/resources/StringTables.h"
#include "plugins/autolayer/AutoLayerPlugin.h"
#include "tests/support/simhost/automation/AutomationHost.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace autolayer_test
{

using hostapi::FourCC;

// Makes a code readable. Values from the bound upwards are split into four characters, high byte
// first, so 0x4C797220 gives "Lyr " with its trailing space. Smaller values are looked up as the
// host's string ids, and an unknown one such as 12 becomes "#12".
inline std::string CodeText(simhost::AutomationHost& host, uint32_t code)
{
    if (code >= hostapi::kFirstFourCharCode)
        return std::string{char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
    auto found = host.stringsById.find(code);
    return found == host.stringsById.end() ? "#" + std::to_string(code) : found->second;
}

// Declared ahead because descriptors and values nest: DescriptorText calls this function, which
// calls DescriptorText again for an object.
std::string ValueText(simhost::AutomationHost& host, simhost::AutoValue const& v);

inline std::string DescriptorText(simhost::AutomationHost& host, simhost::AutoDescriptor const& d)
{
    // An empty descriptor gives an empty string, which PlayText relies on to leave out the
    // separating space.
    std::string s;
    for (auto const& item : d.items)
        s += (s.empty() ? "" : " ") + CodeText(host, item.first) + "=" + ValueText(host, item.second);
    return s;
}

inline std::string ValueText(simhost::AutomationHost& host, simhost::AutoValue const& v)
{
    using Kind = simhost::AutoValue::Kind;
    using Form = simhost::AutoReferencePart::Form;
    char number[64];
    switch (v.kind)
    {
    case Kind::Integer:
        return std::to_string(v.integer);
    case Kind::Float:
        std::snprintf(number, sizeof number, "%g", v.number);
        return number;
    case Kind::UnitFloat:
        std::snprintf(number, sizeof number, "%g", v.number);
        // The unit follows the number after a space, so a unit float never reads like a plain
        // float.
        return number + std::string(" ") + CodeText(host, v.unit);
    case Kind::Boolean:
        return v.flag ? "true" : "false";
    case Kind::Text:
        return "\"" + simhost::Utf8(v.text) + "\"";
    case Kind::Enumerated:
        return CodeText(host, v.enumType) + "/" + CodeText(host, v.enumValue);
    case Kind::Reference:
    {
        // Parts are joined in stored order as class plus a suffix for the form: ":type/value",
        // ".key" or "#index". A part of another form shows its class alone.
        std::string s = "[";
        for (auto const& p : v.reference.parts)
        {
            // The opening bracket already counts as one character, so a comma is added only from
            // the second part on.
            if (s.size() > 1)
                s += ",";
            s += CodeText(host, p.desiredClass);
            if (p.form == Form::Enumerated)
                s += ":" + CodeText(host, p.enumType) + "/" + CodeText(host, p.enumValue);
            else if (p.form == Form::Property)
                s += "." + CodeText(host, p.key);
            else if (p.form == Form::Index)
                s += "#" + std::to_string(p.index);
        }
        return s + "]";
    }
    case Kind::Object:
        return CodeText(host, v.objectClass) + "{" + DescriptorText(host, *v.object) + "}";
    case Kind::List:
        // Only the item count is shown, so two lists of equal length compare equal in a play's
        // text.
        return "list(" + std::to_string(v.list->items.size()) + ")";
    }
    return "?";
}

/// One play as a line: the event, then its descriptor's keys in order.
inline std::string PlayText(simhost::AutomationHost& host, simhost::RecordedPlay const& play)
{
    std::string s = CodeText(host, play.event);
    std::string d = DescriptorText(host, play.descriptor);
    return d.empty() ? s : s + " " + d;
}

// Base fixture for automation tests. Startup is not sent by SetUp, so a test has to call it before
// relying on Plugin().
class AutolayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::RegisterBundle(autolayer::kBundleIdentifier, BRUSHFOLD_AUTOLAYER_STRINGS);
        platform::SetAlertPresenter(
            [this](platform::AlertRequest const& request)
            {
                alerts.push_back(request.header + ": " + request.message);
                return 0;
            });
    }

    void TearDown() override
    {
        // Globals are set only while the plug-in is loaded in the host, so a test that never
        // started it, or already unloaded it, sends no unload here. The message goes out first
        // because the suites are dropped right after it.
        if (host.globals)
            Send(hostapi::kSPAccessCaller, hostapi::kSPAccessUnloadSelector);
        autolayer::PIUSuitesRelease();
        autolayer::sSPBasic = nullptr;
        platform::SetAlertPresenter({});
    }

    int32_t Send(char const* caller, char const* selector, hostapi::PIActionParameters* parameters = nullptr)
    {
        return host.Send(&AutoPluginMain, caller, selector, parameters);
    }

    int32_t Startup() { return Send(hostapi::kSPInterfaceCaller, hostapi::kSPInterfaceStartupSelector); }

    // Null while the host holds no globals.
    autolayer::AutoLayerPlugin* Plugin() { return static_cast<autolayer::AutoLayerPlugin*>(host.globals); }

    std::vector<std::string> PlayTexts()
    {
        std::vector<std::string> texts;
        for (auto const& play : host.plays)
            texts.push_back(PlayText(host, play));
        return texts;
    }

    simhost::AutomationHost host;
    std::vector<std::string> alerts;
};

} // namespace autolayer_test
