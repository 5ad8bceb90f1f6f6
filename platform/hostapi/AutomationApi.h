#pragma once

// Our own description of the image host's interface for automation plug-ins: the messages of the
// entry point, the basic suite that compares their texts, and the scripting suites (descriptors,
// references, lists, action control) through which such a plug-in plays host events. Layouts and
// everything else the host leaves open are ours, shared by the plug-in and the simulated host.

#include "platform/hostapi/HostApi.h"

#include <cstdint>

namespace hostapi
{

struct SPPluginOpaque;
using SPPlugin = SPPluginOpaque*;
struct ActionReferenceOpaque;
using ActionReference = ActionReferenceOpaque*;
struct ActionListOpaque;
using ActionList = ActionListOpaque*;

/// The basic suite of automation messages: suites by name and version, and the comparison of the
/// caller and selector texts.
struct AutomationBasicSuite
{
    SPErr (*AcquireSuite)(char const* name, int32_t version, void const** suite);
    SPErr (*ReleaseSuite)(char const* name, int32_t version);
    /// Non-zero when the two texts are equal.
    int32_t (*IsEqual)(char const* a, char const* b);
};

/// What every message begins with. The globals field is the plug-in's own; the host keeps it
/// between messages.
struct SPMessageData
{
    int32_t checkWord;
    SPPlugin self;
    void* globals;
    AutomationBasicSuite* basic;
};

struct SPInterfaceMessage
{
    SPMessageData d;
};

struct SPAccessMessage
{
    SPMessageData d;
};

/// Play options of an action play.
constexpr int32_t kPlugInDialogDontDisplay = 0;
constexpr int32_t kPlugInDialogDisplay = 1;
constexpr int32_t kPlugInDialogSilent = 2;

struct PIActionParameters
{
    int32_t playInfo;
    int32_t recordInfo;
    ActionDescriptor descriptor;
};

struct PSActionsPlugInMessage
{
    SPMessageData d;
    PIActionParameters* actionParameters;
};

constexpr char kSPAccessCaller[] = "SP Access";
constexpr char kSPAccessUnloadSelector[] = "Unload";
constexpr char kSPAccessReloadSelector[] = "Reload";
constexpr char kSPInterfaceCaller[] = "SP Interface";
constexpr char kSPInterfaceAboutSelector[] = "About";
constexpr char kSPInterfaceStartupSelector[] = "Startup";
constexpr char kSPInterfaceShutdownSelector[] = "Shutdown";
constexpr char kPSPhotoshopCaller[] = "PS Photoshop";
constexpr char kPSDoIt[] = "Do It";

using AutomationEntryPoint = int32_t (*)(char const* caller, char const* selector, void* message);
constexpr char kAutomationEntryPointName[] = "AutoPluginMain";

// Value types of the automation descriptors beyond those of HostApi.h.
constexpr DescriptorTypeID kDescriptorTypeUnitFloat = FourCC("UntF");
constexpr DescriptorTypeID kDescriptorTypeEnumerated = FourCC("enum");
constexpr DescriptorTypeID kDescriptorTypeReference = FourCC("obj ");
constexpr DescriptorTypeID kDescriptorTypeObject = FourCC("Objc");
constexpr DescriptorTypeID kDescriptorTypeList = FourCC("VlLs");

constexpr char kAutoDescriptorSuiteName[] = "df135115-c769-11d0-8079-00c04fd7ec47";
constexpr int32_t kAutoDescriptorSuiteVersion = 2;
struct AutoDescriptorSuite
{
    SPErr (*Make)(ActionDescriptor* descriptor);
    SPErr (*Free)(ActionDescriptor descriptor);
    SPErr (*HasKey)(ActionDescriptor descriptor, DescriptorKeyID key, uint8_t* hasKey);
    SPErr (*GetCount)(ActionDescriptor descriptor, uint32_t* count);
    SPErr (*PutInteger)(ActionDescriptor descriptor, DescriptorKeyID key, int32_t value);
    SPErr (*GetInteger)(ActionDescriptor descriptor, DescriptorKeyID key, int32_t* value);
    SPErr (*PutFloat)(ActionDescriptor descriptor, DescriptorKeyID key, double value);
    SPErr (*GetFloat)(ActionDescriptor descriptor, DescriptorKeyID key, double* value);
    SPErr (*PutUnitFloat)(ActionDescriptor descriptor, DescriptorKeyID key, DescriptorTypeID unit,
                          double value);
    SPErr (*GetUnitFloat)(ActionDescriptor descriptor, DescriptorKeyID key, DescriptorTypeID* unit,
                          double* value);
    SPErr (*PutBoolean)(ActionDescriptor descriptor, DescriptorKeyID key, uint8_t value);
    SPErr (*GetBoolean)(ActionDescriptor descriptor, DescriptorKeyID key, uint8_t* value);
    /// UTF-8 text.
    SPErr (*PutString)(ActionDescriptor descriptor, DescriptorKeyID key, char const* text);
    /// UTF-8 text cut to maxLength - 1 bytes, zero-terminated.
    SPErr (*GetString)(ActionDescriptor descriptor, DescriptorKeyID key, char* text, uint32_t maxLength);
    SPErr (*PutZString)(ActionDescriptor descriptor, DescriptorKeyID key, ZString value);
    /// A new string reference; the caller releases it.
    SPErr (*GetZString)(ActionDescriptor descriptor, DescriptorKeyID key, ZString* value);
    SPErr (*PutEnumerated)(ActionDescriptor descriptor, DescriptorKeyID key, DescriptorTypeID type,
                           uint32_t value);
    SPErr (*GetEnumerated)(ActionDescriptor descriptor, DescriptorKeyID key, DescriptorTypeID* type,
                           uint32_t* value);
    /// Puts a copy of the reference.
    SPErr (*PutReference)(ActionDescriptor descriptor, DescriptorKeyID key, ActionReference reference);
    /// Puts a copy of the object.
    SPErr (*PutObject)(ActionDescriptor descriptor, DescriptorKeyID key, DescriptorTypeID objectClass,
                       ActionDescriptor object);
    /// A new copy of the object; the caller frees it.
    SPErr (*GetObject)(ActionDescriptor descriptor, DescriptorKeyID key, DescriptorTypeID* objectClass,
                       ActionDescriptor* object);
    SPErr (*PutList)(ActionDescriptor descriptor, DescriptorKeyID key, ActionList list);
    /// A new copy of the list; the caller frees it.
    SPErr (*GetList)(ActionDescriptor descriptor, DescriptorKeyID key, ActionList* list);
};

constexpr char kAutoReferenceSuiteName[] = "df135117-c769-11d0-8079-00c04fd7ec47";
constexpr int32_t kAutoReferenceSuiteVersion = 2;
/// A reference is a chain of parts, the first put naming the element, the later ones its
/// containers.
struct AutoReferenceSuite
{
    SPErr (*Make)(ActionReference* reference);
    SPErr (*Free)(ActionReference reference);
    SPErr (*PutClass)(ActionReference reference, DescriptorTypeID desiredClass);
    SPErr (*PutEnumerated)(ActionReference reference, DescriptorTypeID desiredClass, DescriptorTypeID type,
                           uint32_t value);
    SPErr (*PutIndex)(ActionReference reference, DescriptorTypeID desiredClass, uint32_t index);
    SPErr (*PutProperty)(ActionReference reference, DescriptorTypeID desiredClass, DescriptorKeyID key);
};

constexpr char kAutoListSuiteName[] = "df135116-c769-11d0-8079-00c04fd7ec47";
constexpr int32_t kAutoListSuiteVersion = 1;
struct AutoListSuite
{
    SPErr (*Make)(ActionList* list);
    SPErr (*Free)(ActionList list);
    SPErr (*GetCount)(ActionList list, uint32_t* count);
    SPErr (*PutObject)(ActionList list, DescriptorTypeID objectClass, ActionDescriptor object);
};

/// An event notifier: called with each event the host carries out, its descriptor (owned by the
/// host) and the data given at registration.
using ActionNotifyProc = void (*)(DescriptorTypeID event, ActionDescriptor descriptor, int32_t recordOptions,
                                  void* data);
/// The operation run inside a suspended history; its result is the suspension's.
using SuspendHistoryProc = SPErr (*)(void* data);

constexpr char kAutoControlSuiteName[] = "bc1e4d70-f953-11d0-8d9f-00c04fd5f7ee";
constexpr int32_t kAutoControlSuiteVersion = 2;
struct AutoControlSuite
{
    /// Carries the event out; result receives the host's answer descriptor (or null), which the
    /// caller frees. descriptor may be null.
    SPErr (*Play)(ActionDescriptor* result, DescriptorTypeID event, ActionDescriptor descriptor,
                  int32_t dialogOptions);
    /// The descriptor the reference designates; the caller frees it.
    SPErr (*Get)(ActionDescriptor* result, ActionReference reference);
    SPErr (*StringIDToTypeID)(char const* stringID, DescriptorTypeID* typeID);
    /// The string id of a run-time type id, cut to maxLength - 1 bytes.
    SPErr (*TypeIDToStringID)(DescriptorTypeID typeID, char* stringID, uint32_t maxLength);
    SPErr (*AddNotify)(SPPlugin plugin, DescriptorTypeID event, ActionNotifyProc proc, void* data);
    SPErr (*RemoveNotify)(SPPlugin plugin, DescriptorTypeID event);
    /// Runs proc(data) as one history state of the document, named name.
    SPErr (*SuspendHistory)(ActionReference document, SuspendHistoryProc proc, void* data, ZString name);
};

/// The descriptor registry of automation plug-ins: the procedures of DescriptorRegistrySuite.
constexpr char kAutoRegistrySuiteName[] = "61e608b0-40fd-11d1-8da3-00c04fd5f7ee";
constexpr int32_t kAutoRegistrySuiteVersion = 1;

/// Run-time type ids are below this; four-character codes are at or above it.
constexpr uint32_t kFirstFourCharCode = 0x20202020u;

} // namespace hostapi
