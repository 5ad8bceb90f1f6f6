#pragma once

// The simulated host of automation plug-ins: the entry-point messages, the scripting suites over
// value-type descriptors, references and lists, a small layer model that plays act on and that
// gets are answered from, a registry, event notifiers and a recorder of every play, with host
// failures injectable per event.

#include "platform/hostapi/AutomationApi.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace simhost
{

struct AutoDescriptor;
struct AutoList;

struct AutoReferencePart
{
    enum class Form
    {
        Class,
        Enumerated,
        Index,
        Property
    };
    Form form = Form::Class;
    uint32_t desiredClass = 0;
    uint32_t enumType = 0;
    uint32_t enumValue = 0;
    uint32_t index = 0;
    uint32_t key = 0;
    bool operator==(AutoReferencePart const& other) const;
};

struct AutoReference
{
    std::vector<AutoReferencePart> parts;
};

struct AutoValue
{
    enum class Kind
    {
        Integer,
        Float,
        UnitFloat,
        Boolean,
        Text,
        Enumerated,
        Reference,
        Object,
        List
    };
    Kind kind = Kind::Integer;
    int32_t integer = 0;
    double number = 0.0;
    uint32_t unit = 0;
    bool flag = false;
    std::u16string text;
    uint32_t enumType = 0;
    uint32_t enumValue = 0;
    AutoReference reference;
    uint32_t objectClass = 0;
    // Shared copies that nobody changes after the put.
    std::shared_ptr<AutoDescriptor const> object;
    std::shared_ptr<AutoList const> list;
};

struct AutoDescriptor
{
    std::vector<std::pair<uint32_t, AutoValue>> items;
    AutoValue const* Find(uint32_t key) const;
    void Put(uint32_t key, AutoValue value);
};

struct AutoList
{
    std::vector<AutoValue> items;
};

/// One carried-out (or refused) play: the event and a copy of its descriptor (empty when none).
struct RecordedPlay
{
    uint32_t event = 0;
    bool hadDescriptor = false;
    AutoDescriptor descriptor;
    int32_t dialogOptions = 0;
    hostapi::SPErr result = 0;
    bool inHistory = false;
    /// The registry's keys while the event was played.
    std::set<std::string> registryKeys;
};

struct SimLayer
{
    std::string name;
    double opacity = 100.0;
    bool smartObject = false;
    int smartFilters = 0;
    /// The layer's samples as the filter host's document holds them; empty for a layer nothing
    /// was painted on (transparent).
    std::vector<uint8_t> pixels;
};

class AutomationHost
{
public:
    AutomationHost();
    ~AutomationHost();
    AutomationHost(AutomationHost const&) = delete;
    AutomationHost& operator=(AutomationHost const&) = delete;

    /// The host whose suites the procedures serve: the most recently constructed live one.
    static AutomationHost* Current();

    // --- the document ---
    bool hasBackground = true;
    /// Bottom first; with a background, element 0 is it.
    std::vector<SimLayer> layers{SimLayer{"Background", 100.0, false, 0, {}}};
    /// Position in layers of the current layer.
    std::size_t current = 0;
    /// The selection: "" none, otherwise a description such as "transparency".
    std::string selection;
    bool hostIsElements = false;
    int32_t hostMajorVersion = 13;

    // --- the entry point ---
    /// Sends one message to the plug-in's entry point with the globals the host keeps for it.
    int32_t Send(hostapi::AutomationEntryPoint entry, char const* caller, char const* selector,
                 hostapi::PIActionParameters* actionParameters = nullptr);
    void* globals = nullptr;
    hostapi::SPPlugin pluginReference() const;

    // --- plays ---
    std::vector<RecordedPlay> plays;
    /// A host error that every play of the event answers (until cleared) instead of carrying it out.
    std::map<uint32_t, hostapi::SPErr> failPlay;
    /// Called for a play of an event the layer model does not know (the replayed filter's);
    /// answers the play's result.
    std::function<hostapi::SPErr(uint32_t event, AutoDescriptor const& descriptor)> onOtherEvent;
    /// Suites that refuse acquisition.
    std::set<std::string> refuseSuites;
    /// Hands an event to every notifier registered for it or for 'All ', as the host does after
    /// a recorded event.
    void NotifyEvent(uint32_t event, AutoDescriptor const* descriptor);

    // --- registry, ids, notifiers, history ---
    std::map<std::string, AutoDescriptor> registry;
    uint32_t TypeIdOf(std::string const& stringId);
    struct Notifier
    {
        hostapi::SPPlugin plugin;
        uint32_t event;
        hostapi::ActionNotifyProc proc;
        void* data;
    };
    std::vector<Notifier> notifiers;
    /// Names of the suspended histories, in order; and what the registry held during each.
    std::vector<std::string> histories;
    std::vector<hostapi::SPErr> historyResults;
    /// Whether a suspended history is running now; plays record it.
    bool inHistory = false;
    /// Texts of the plug-in's alerts, for hosts that route them here.
    std::vector<std::string> alerts;

    // --- handles ---
    hostapi::ActionDescriptor NewDescriptor(AutoDescriptor value);
    AutoDescriptor* DescriptorOf(hostapi::ActionDescriptor handle);
    AutoReference* ReferenceOf(hostapi::ActionReference handle);
    AutoList* ListOf(hostapi::ActionList handle);
    std::u16string* StringOf(hostapi::ZString handle);
    /// Handles the plug-in made or was given and has not freed or released.
    std::size_t LiveHandles() const;
    std::size_t acquired = 0;

    hostapi::AutomationBasicSuite basic;

    // Used by the suite procedures.
    std::set<void*> descriptors, references, lists, strings;
    std::map<std::string, uint32_t> idsByString;
    /// How often the plug-in asked for the string id of a type id.
    std::size_t stringIdRequests = 0;
    std::map<uint32_t, std::string> stringsById;
    hostapi::SPErr PlayEvent(hostapi::ActionDescriptor* result, uint32_t event,
                             hostapi::ActionDescriptor descriptor, int32_t dialogOptions);
    hostapi::SPErr GetReference(hostapi::ActionDescriptor* result, AutoReference const& reference);

private:
    AutomationHost* previous_ = nullptr;
};

/// UTF-8 and UTF-16 texts of the simulated host; text that is not valid UTF-8 gives nothing.
std::u16string Utf16(std::string const& text);
std::string Utf8(std::u16string const& text);

} // namespace simhost
