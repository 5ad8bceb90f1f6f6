#pragma once

// The frame of the automation plug-in: host suites reached through lazily acquired process-wide
// holders, the message-dispatch base class, owning holders of host references and descriptors,
// and the conversions between host Unicode strings and UTF-8.
//
// Failures travel as exceptions of three kinds, kept apart up to the entry point: a suite that
// cannot be acquired throws its code as an unsigned int, a failing host operation throws its OS
// error as an int, and a plug-in that cannot read its event throws itself.

#include "platform/hostapi/AutomationApi.h"
#include "platform/strings/PlatformString.h"

#include <cstdint>
#include <string>
#include <vector>

namespace autolayer
{

using hostapi::ActionDescriptor;
using hostapi::ActionList;
using hostapi::ActionReference;
using hostapi::SPErr;
using hostapi::ZString;

/// The host's basic suite, copied from every message.
extern hostapi::AutomationBasicSuite* sSPBasic;
/// Whether the entry point created the plug-in object that the globals field holds.
extern bool unloaded;

/// One host suite, acquired on first use and kept until PIUSuitesRelease.
template <typename Suite> class AutoSuite
{
public:
    AutoSuite(char const* name, int32_t version) : name_(name), version_(version) {}
    /// The suite; throws an unsigned int code when there is no basic suite or it cannot be acquired.
    Suite const* operator->();
    void Release();

private:
    char const* name_;
    int32_t version_;
    Suite const* suite_ = nullptr;
    SPErr error_ = 0;
};

extern AutoSuite<hostapi::AutoDescriptorSuite> sPSActionDescriptor;
extern AutoSuite<hostapi::AutoControlSuite> sPSActionControl;
extern AutoSuite<hostapi::AutoReferenceSuite> sPSActionReference;
extern AutoSuite<hostapi::AutoListSuite> sPSActionList;
extern AutoSuite<hostapi::DescriptorRegistrySuite> sPSRegistry;
extern AutoSuite<hostapi::ZStringSuite> sASZString;

/// Releases every acquired suite.
void PIUSuitesRelease();

/// Throws a failing host result as an int carrying the OS error (sign-extended from 16 bits).
void ThrowIfError(SPErr error);

/// The host result for an OS error that reaches the entry point.
int32_t HostResultForOSError(int error);

class AutomationPlugin
{
public:
    explicit AutomationPlugin(hostapi::SPPlugin plugin) : plugin_(plugin) {}
    virtual ~AutomationPlugin();
    AutomationPlugin(AutomationPlugin const&) = delete;
    AutomationPlugin& operator=(AutomationPlugin const&) = delete;

    virtual int32_t DoIt(hostapi::PSActionsPlugInMessage* message);
    virtual int32_t StartupPlugin(hostapi::SPInterfaceMessage* message);
    virtual int32_t ShutdownPlugin(hostapi::SPInterfaceMessage* message);
    virtual int32_t UnloadPlugin(hostapi::SPInterfaceMessage* message);
    virtual int32_t ReloadPlugin(hostapi::SPInterfaceMessage* message);
    virtual int32_t About(hostapi::SPInterfaceMessage* message);
    virtual int32_t Message(char const* caller, char const* selector, void* message);

    static bool IsUnloadMsg(char const* caller, char const* selector);
    static bool IsReloadMsg(char const* caller, char const* selector);

    hostapi::SPPlugin PluginRef() const { return plugin_; }
    int32_t LastError() const { return lastError_; }

protected:
    /// Records a host result and throws it when it is a failure.
    void Record(SPErr error);
    hostapi::SPPlugin plugin_;
    int32_t lastError_ = 0;
};

/// Creates the plug-in object of this load.
AutomationPlugin* AllocatePlugin(hostapi::SPPlugin plugin);

/// An action reference that is freed on every path out.
class Auto_Ref
{
public:
    explicit Auto_Ref(bool make = true);
    ~Auto_Ref();
    Auto_Ref(Auto_Ref const&) = delete;
    Auto_Ref& operator=(Auto_Ref const&) = delete;
    ActionReference get() const { return handle_; }

private:
    bool owns_ = true;
    ActionReference handle_ = nullptr;
};

/// An action descriptor that is freed on every path out; an empty one receives a host answer.
class Auto_Desc
{
public:
    explicit Auto_Desc(bool make = true);
    ~Auto_Desc();
    Auto_Desc(Auto_Desc const&) = delete;
    Auto_Desc& operator=(Auto_Desc const&) = delete;
    ActionDescriptor get() const { return handle_; }
    ActionDescriptor* out() { return &handle_; }

private:
    bool owns_ = true;
    ActionDescriptor handle_ = nullptr;
};

/// A list received from the host, freed on every path out.
class Auto_List
{
public:
    Auto_List() = default;
    ~Auto_List();
    Auto_List(Auto_List const&) = delete;
    Auto_List& operator=(Auto_List const&) = delete;
    ActionList get() const { return handle_; }
    ActionList* out() { return &handle_; }

private:
    ActionList handle_ = nullptr;
};

// Text conversions.
std::vector<uint16_t> toUnicode(std::string const& text);
std::string toUtf8String(std::vector<uint16_t> const& units);
/// The same for a platform string; the empty text for none.
std::string toUtf8String(platform::StringRef string);
ZString ConvertToASZString(std::string const& text);
std::string ConvertToString(ZString const& string);
SPErr ActionDescriptorPutString(ActionDescriptor descriptor, hostapi::DescriptorKeyID key,
                                std::string const& text);
SPErr ActionDescriptorGetString(ActionDescriptor descriptor, hostapi::DescriptorKeyID key, std::string& text);

} // namespace autolayer

extern "C" int32_t AutoPluginMain(char const* caller, char const* selector, void* message);
