/*
 * Plays the host side of the scripting interface: function tables for descriptors, references,
 * lists, strings, a registry and action control, which a plug-in acquires by name and version
 * through the basic suite. The table functions are plain functions, so they reach their state
 * through the active AutomationHost. A handle given to the plug-in is the address of a heap object
 * that the host keeps in a set of live objects, and handles coming back are looked up there before
 * use. Played events are recorded and then applied to a small model of layers and a selection, and
 * reference queries are answered from that same model.
 */
#include "tests/support/simhost/automation/AutomationHost.h"

#include "platform/strings/Utf16Text.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace simhost
{

using namespace hostapi;

namespace
{

// Set by the constructor and put back by the destructor, so hosts can nest, provided they are
// destroyed in the reverse order of their creation.
AutomationHost* gCurrent = nullptr;

// The host's answer for an object it cannot find.
constexpr SPErr kNoSuchObject = -1715;

// The trailing space belongs to the code, which needs four characters.
constexpr uint32_t kLayerClass = FourCC("Lyr ");

// Needs an active host, as the pointer is not tested here. Functions that can be reached without
// one go through Desc or test gCurrent first.
AutomationHost& Host()
{
    return *gCurrent;
}

// Sets the kind alone; the caller then fills the fields that go with that kind, since Typed hands
// out a value only to a getter that asks for its kind.
AutoValue Value(AutoValue::Kind kind)
{
    AutoValue v;
    v.kind = kind;
    return v;
}

// --- descriptor suite ---

template <typename Handle> AutoDescriptor* Desc(Handle d)
{
    // Without an active host the answer is null, the same as for an unknown handle, so callers
    // need a single test for both.
    return gCurrent ? gCurrent->DescriptorOf(d) : nullptr;
}

// Common lookup of the getters, telling two failures apart: an unknown descriptor is a bad
// parameter, while a missing key and a value of another kind both count as no such object. The
// error is set on every path, so callers may return it without initialising it. The pointer leads
// into the descriptor's own items and holds only until that descriptor is changed or freed.
AutoValue const* Typed(ActionDescriptor d, DescriptorKeyID key, AutoValue::Kind kind, SPErr* error)
{
    AutoDescriptor* descriptor = Desc(d);
    if (!descriptor)
    {
        *error = kSPBadParameterError;
        return nullptr;
    }
    AutoValue const* v = descriptor->Find(key);
    if (!v || v->kind != kind)
    {
        *error = kNoSuchObject;
        return nullptr;
    }
    *error = 0;
    return v;
}

// Common end of the putters: a key already present has its value replaced, whatever its former
// kind.
SPErr Put(ActionDescriptor d, DescriptorKeyID key, AutoValue value)
{
    AutoDescriptor* descriptor = Desc(d);
    if (!descriptor)
        return kSPBadParameterError;
    descriptor->Put(key, std::move(value));
    return 0;
}

// The plain values: one put and one get per kind of value, for the field that holds it.
template <AutoValue::Kind K, auto Field, class In>
SPErr DPutPlain(ActionDescriptor d, DescriptorKeyID key, In value)
{
    AutoValue v = Value(K);
    // The expression v.*Field has a reference type, so the reference is stripped to name the
    // field's own type for the conversion.
    v.*Field = static_cast<std::remove_reference_t<decltype(v.*Field)>>(value);
    return Put(d, key, v);
}
// On failure the caller's variable keeps its old value, so the result code must be looked at
// before the value.
template <AutoValue::Kind K, auto Field, class Out>
SPErr DGetPlain(ActionDescriptor d, DescriptorKeyID key, Out* value)
{
    SPErr e;
    if (AutoValue const* v = Typed(d, key, K, &e))
        *value = static_cast<Out>(v->*Field);
    return e;
}
using Kind = AutoValue::Kind;
// These names are pointers to template instances. Each last argument fixes the C signature, which
// has to agree with the matching slot of the suite table below.
constexpr auto DPutInteger = DPutPlain<Kind::Integer, &AutoValue::integer, int32_t>;
constexpr auto DGetInteger = DGetPlain<Kind::Integer, &AutoValue::integer, int32_t>;
constexpr auto DPutFloat = DPutPlain<Kind::Float, &AutoValue::number, double>;
constexpr auto DGetFloat = DGetPlain<Kind::Float, &AutoValue::number, double>;
constexpr auto DPutBoolean = DPutPlain<Kind::Boolean, &AutoValue::flag, uint8_t>;
constexpr auto DGetBoolean = DGetPlain<Kind::Boolean, &AutoValue::flag, uint8_t>;

SPErr DMake(ActionDescriptor* d)
{
    if (!d)
        return kSPBadParameterError;
    *d = Host().NewDescriptor({});
    return 0;
}
// Takes the handle out of the live set as well as deleting the object, so a second free of the
// same handle is refused instead of deleting twice.
SPErr DFree(ActionDescriptor d)
{
    if (!Desc(d))
        return kSPBadParameterError;
    Host().descriptors.erase(d);
    delete reinterpret_cast<AutoDescriptor*>(d);
    return 0;
}
SPErr DHasKey(ActionDescriptor d, DescriptorKeyID key, uint8_t* has)
{
    AutoDescriptor* descriptor = Desc(d);
    if (!descriptor || !has)
        return kSPBadParameterError;
    *has = descriptor->Find(key) != nullptr;
    return 0;
}
SPErr DGetCount(ActionDescriptor d, uint32_t* count)
{
    AutoDescriptor* descriptor = Desc(d);
    if (!descriptor || !count)
        return kSPBadParameterError;
    *count = uint32_t(descriptor->items.size());
    return 0;
}
// Shares the number field with plain floats but has its own kind, so DGetFloat does not find a
// value stored here and DGetUnitFloat does not find a plain one.
SPErr DPutUnitFloat(ActionDescriptor d, DescriptorKeyID key, DescriptorTypeID unit, double value)
{
    AutoValue v = Value(AutoValue::Kind::UnitFloat);
    v.unit = unit;
    v.number = value;
    return Put(d, key, v);
}
SPErr DGetUnitFloat(ActionDescriptor d, DescriptorKeyID key, DescriptorTypeID* unit, double* value)
{
    SPErr e;
    if (AutoValue const* v = Typed(d, key, AutoValue::Kind::UnitFloat, &e))
    {
        *unit = v->unit;
        *value = v->number;
    }
    return e;
}
// Stored as UTF-16 under the same kind as DPutZString uses, so text put through one call can be
// read through the other.
SPErr DPutString(ActionDescriptor d, DescriptorKeyID key, char const* text)
{
    if (!text)
        return kSPBadParameterError;
    AutoValue v = Value(AutoValue::Kind::Text);
    v.text = Utf16(text);
    return Put(d, key, v);
}
SPErr DGetString(ActionDescriptor d, DescriptorKeyID key, char* text, uint32_t maxLength)
{
    if (!text || maxLength == 0)
        return kSPBadParameterError;
    SPErr e;
    if (AutoValue const* v = Typed(d, key, AutoValue::Kind::Text, &e))
    {
        std::string utf8 = Utf8(v->text);
        // Room is kept for the terminator and longer text is cut without an error: with maxLength
        // 5, "Layer 1" comes back as "Laye". The limit counts UTF-8 bytes, not characters.
        std::size_t n = std::min<std::size_t>(utf8.size(), maxLength - 1);
        std::memcpy(text, utf8.data(), n);
        text[n] = 0;
    }
    return e;
}
SPErr DPutZString(ActionDescriptor d, DescriptorKeyID key, ZString value)
{
    std::u16string* s = Host().StringOf(value);
    if (!s)
        return kSPBadParameterError;
    AutoValue v = Value(AutoValue::Kind::Text);
    v.text = *s;
    return Put(d, key, v);
}
// Each call makes a separate string that the caller gives back through ZRelease; one that is not
// given back counts in LiveHandles and goes with the host.
SPErr DGetZString(ActionDescriptor d, DescriptorKeyID key, ZString* value)
{
    SPErr e;
    if (AutoValue const* v = Typed(d, key, AutoValue::Kind::Text, &e))
    {
        auto* s = new std::u16string(v->text);
        Host().strings.insert(s);
        *value = reinterpret_cast<ZString>(s);
    }
    return e;
}
SPErr DPutEnumerated(ActionDescriptor d, DescriptorKeyID key, DescriptorTypeID type, uint32_t value)
{
    AutoValue v = Value(AutoValue::Kind::Enumerated);
    v.enumType = type;
    v.enumValue = value;
    return Put(d, key, v);
}
SPErr DGetEnumerated(ActionDescriptor d, DescriptorKeyID key, DescriptorTypeID* type, uint32_t* value)
{
    SPErr e;
    if (AutoValue const* v = Typed(d, key, AutoValue::Kind::Enumerated, &e))
    {
        *type = v->enumType;
        *value = v->enumValue;
    }
    return e;
}
// Copies the reference, so the caller may change or free its own afterwards without touching the
// stored value.
SPErr DPutReference(ActionDescriptor d, DescriptorKeyID key, ActionReference reference)
{
    AutoReference* r = Host().ReferenceOf(reference);
    if (!r)
        return kSPBadParameterError;
    AutoValue v = Value(AutoValue::Kind::Reference);
    v.reference = *r;
    return Put(d, key, v);
}
SPErr DPutObject(ActionDescriptor d, DescriptorKeyID key, DescriptorTypeID objectClass,
                 ActionDescriptor object)
{
    AutoDescriptor* o = Desc(object);
    if (!o)
        return kSPBadParameterError;
    AutoValue v = Value(AutoValue::Kind::Object);
    v.objectClass = objectClass;
    // A snapshot: later changes to the caller's object do not reach the stored one. Copies of the
    // value share the snapshot through the pointer, which works because it is const.
    v.object = std::make_shared<AutoDescriptor const>(*o);
    return Put(d, key, v);
}
// Gives the caller a new descriptor holding a copy, to be freed with DFree; changing it leaves the
// stored object as it was. The class may be left out by passing null, the object may not.
SPErr DGetObject(ActionDescriptor d, DescriptorKeyID key, DescriptorTypeID* objectClass,
                 ActionDescriptor* object)
{
    SPErr e;
    if (AutoValue const* v = Typed(d, key, AutoValue::Kind::Object, &e))
    {
        if (objectClass)
            *objectClass = v->objectClass;
        *object = Host().NewDescriptor(*v->object);
    }
    return e;
}
SPErr DPutList(ActionDescriptor d, DescriptorKeyID key, ActionList list)
{
    AutoList* l = Host().ListOf(list);
    if (!l)
        return kSPBadParameterError;
    AutoValue v = Value(AutoValue::Kind::List);
    v.list = std::make_shared<AutoList const>(*l);
    return Put(d, key, v);
}
// As with objects, the caller receives a live copy of its own, to be freed through the list suite.
SPErr DGetList(ActionDescriptor d, DescriptorKeyID key, ActionList* list)
{
    SPErr e;
    if (AutoValue const* v = Typed(d, key, AutoValue::Kind::List, &e))
    {
        auto* l = new AutoList(*v->list);
        Host().lists.insert(l);
        *list = reinterpret_cast<ActionList>(l);
    }
    return e;
}

// The entries are matched to the suite's fields by position, so their order must follow the
// structure's declaration. Two entries of the same signature could be swapped without the compiler
// noticing.
AutoDescriptorSuite const kDescriptorSuite = {
    DMake,         DFree,      DHasKey,       DGetCount,     DPutInteger,    DGetInteger,
    DPutFloat,     DGetFloat,  DPutUnitFloat, DGetUnitFloat, DPutBoolean,    DGetBoolean,
    DPutString,    DGetString, DPutZString,   DGetZString,   DPutEnumerated, DGetEnumerated,
    DPutReference, DPutObject, DGetObject,    DPutList,      DGetList,
};

// --- reference suite ---

// References and lists are made and freed alike: the host keeps every live one so that a stale or
// foreign handle is refused rather than used.
template <class Object, class Handle> SPErr MakeLive(std::set<void*>& live, Handle* handle)
{
    if (!handle)
        return kSPBadParameterError;
    auto* object = new Object;
    // The set holds the address that is also the handle, which is what lets ReferenceOf and ListOf
    // check a handle before it is dereferenced.
    live.insert(object);
    *handle = reinterpret_cast<Handle>(object);
    return 0;
}
// Expects the outcome of ReferenceOf or ListOf, so null here means that the handle was not live.
template <class Object> SPErr FreeLive(std::set<void*>& live, Object* object)
{
    if (!object)
        return kSPBadParameterError;
    live.erase(object);
    delete object;
    return 0;
}

SPErr RMake(ActionReference* r)
{
    return MakeLive<AutoReference>(Host().references, r);
}
SPErr RFree(ActionReference r)
{
    return FreeLive(Host().references, Host().ReferenceOf(r));
}
// Parts keep the order in which they are put, and that order has meaning: GetReference reads the
// first part as the thing wanted and the second as its container.
SPErr RPut(ActionReference r, AutoReferencePart part)
{
    AutoReference* reference = Host().ReferenceOf(r);
    if (!reference)
        return kSPBadParameterError;
    reference->parts.push_back(part);
    return 0;
}
// Leaves the form at the default of a new part; the other putters set it explicitly.
SPErr RPutClass(ActionReference r, DescriptorTypeID desiredClass)
{
    AutoReferencePart p;
    p.desiredClass = desiredClass;
    return RPut(r, p);
}
SPErr RPutEnumerated(ActionReference r, DescriptorTypeID desiredClass, DescriptorTypeID type, uint32_t value)
{
    AutoReferencePart p;
    p.form = AutoReferencePart::Form::Enumerated;
    p.desiredClass = desiredClass;
    p.enumType = type;
    p.enumValue = value;
    return RPut(r, p);
}
SPErr RPutIndex(ActionReference r, DescriptorTypeID desiredClass, uint32_t index)
{
    AutoReferencePart p;
    p.form = AutoReferencePart::Form::Index;
    p.desiredClass = desiredClass;
    p.index = index;
    return RPut(r, p);
}
SPErr RPutProperty(ActionReference r, DescriptorTypeID desiredClass, DescriptorKeyID key)
{
    AutoReferencePart p;
    p.form = AutoReferencePart::Form::Property;
    p.desiredClass = desiredClass;
    p.key = key;
    return RPut(r, p);
}

AutoReferenceSuite const kReferenceSuite = {RMake, RFree, RPutClass, RPutEnumerated, RPutIndex, RPutProperty};

// --- list suite ---

SPErr LMake(ActionList* l)
{
    return MakeLive<AutoList>(Host().lists, l);
}
SPErr LFree(ActionList l)
{
    return FreeLive(Host().lists, Host().ListOf(l));
}
SPErr LGetCount(ActionList l, uint32_t* count)
{
    AutoList* list = Host().ListOf(l);
    if (!list || !count)
        return kSPBadParameterError;
    *count = uint32_t(list->items.size());
    return 0;
}
// Stores a snapshot like DPutObject, so the descriptor may be freed once this returns.
SPErr LPutObject(ActionList l, DescriptorTypeID objectClass, ActionDescriptor object)
{
    AutoList* list = Host().ListOf(l);
    AutoDescriptor* o = Desc(object);
    if (!list || !o)
        return kSPBadParameterError;
    AutoValue v = Value(AutoValue::Kind::Object);
    v.objectClass = objectClass;
    v.object = std::make_shared<AutoDescriptor const>(*o);
    list->items.push_back(v);
    return 0;
}

AutoListSuite const kListSuite = {LMake, LFree, LGetCount, LPutObject};

// --- action control ---

SPErr CPlay(ActionDescriptor* result, DescriptorTypeID event, ActionDescriptor descriptor,
            int32_t dialogOptions)
{
    return Host().PlayEvent(result, event, descriptor, dialogOptions);
}
SPErr CGet(ActionDescriptor* result, ActionReference reference)
{
    AutoReference* r = Host().ReferenceOf(reference);
    if (!r || !result)
        return kSPBadParameterError;
    return Host().GetReference(result, *r);
}
SPErr CStringIDToTypeID(char const* stringID, DescriptorTypeID* typeID)
{
    if (!stringID || !typeID)
        return kSPBadParameterError;
    *typeID = Host().TypeIdOf(stringID);
    return 0;
}
SPErr CTypeIDToStringID(DescriptorTypeID typeID, char* stringID, uint32_t maxLength)
{
    // Counted before the arguments are checked, so refused requests are included.
    ++Host().stringIdRequests;
    // TypeIdOf fills this map, so an id it handed out can be turned back into its string, while a
    // four-character code that never passed through it is not found.
    auto found = Host().stringsById.find(typeID);
    if (!stringID || maxLength == 0 || found == Host().stringsById.end())
        return kSPBadParameterError;
    // Cut to fit like DGetString: at most maxLength - 1 bytes and then the terminator.
    std::size_t n = std::min<std::size_t>(found->second.size(), maxLength - 1);
    std::memcpy(stringID, found->second.data(), n);
    stringID[n] = 0;
    return 0;
}
SPErr CAddNotify(SPPlugin plugin, DescriptorTypeID event, ActionNotifyProc proc, void* data)
{
    if (!proc)
        return kSPBadParameterError;
    // Duplicates are kept: a notifier added twice is called twice for one event.
    Host().notifiers.push_back({plugin, event, proc, data});
    return 0;
}
// Removes every entry of this plug-in for the event in one go, whatever its proc or data. Finding
// none is an error, so a second removal is reported.
SPErr CRemoveNotify(SPPlugin plugin, DescriptorTypeID event)
{
    auto& list = Host().notifiers;
    auto end = std::remove_if(list.begin(), list.end(),
                              [&](AutomationHost::Notifier const& n)
                              { return n.plugin == plugin && n.event == event; });
    if (end == list.end())
        return kNoSuchObject;
    list.erase(end, list.end());
    return 0;
}
// Runs proc at once, on the caller's stack. While it runs inHistory is set, and PlayEvent copies
// that flag into each play, which shows whether an event was played inside the suspended history.
// The name is recorded before the call and the result after it, and the proc's result is passed on
// unchanged.
SPErr CSuspendHistory(ActionReference document, SuspendHistoryProc proc, void* data, ZString name)
{
    AutomationHost& host = Host();
    std::u16string* text = host.StringOf(name);
    if (!host.ReferenceOf(document) || !proc || !text)
        return kSPBadParameterError;
    host.histories.push_back(Utf8(*text));
    host.inHistory = true;
    SPErr result = proc(data);
    host.inHistory = false;
    host.historyResults.push_back(result);
    return result;
}

AutoControlSuite const kControlSuite = {CPlay,      CGet,          CStringIDToTypeID, CTypeIDToStringID,
                                        CAddNotify, CRemoveNotify, CSuspendHistory};

// --- registry ---

SPErr RegRegister(char const* key, ActionDescriptor descriptor, uint8_t)
{
    AutoDescriptor* d = Desc(descriptor);
    if (!key || !d)
        return kSPBadParameterError;
    // Keeps a copy and replaces an earlier entry of the same key; the third argument has no
    // effect.
    Host().registry[key] = *d;
    return 0;
}
SPErr RegErase(char const* key)
{
    if (!key)
        return kSPBadParameterError;
    return Host().registry.erase(key) ? 0 : kNoSuchObject;
}
// An unknown key is not an error: the call succeeds with a null descriptor, so callers must test
// the pointer and not just the result. A found entry is copied into a new descriptor that the
// caller frees.
SPErr RegGet(char const* key, ActionDescriptor* descriptor)
{
    if (!key || !descriptor)
        return kSPBadParameterError;
    auto found = Host().registry.find(key);
    *descriptor = found == Host().registry.end() ? nullptr : Host().NewDescriptor(found->second);
    return 0;
}

DescriptorRegistrySuite const kRegistrySuite = {RegRegister, RegErase, RegGet};

// --- strings ---

SPErr ZMakeFromUnicode(uint16_t const* text, uint32_t length, ZString* string)
{
    // Null text is accepted when the length is 0 and then makes an empty string.
    if (!string || (!text && length))
        return kSPBadParameterError;
    // The length counts 16-bit units, not bytes.
    auto* s = new std::u16string(text ? reinterpret_cast<char16_t const*>(text) : u"", length);
    Host().strings.insert(s);
    *string = reinterpret_cast<ZString>(s);
    return 0;
}
SPErr ZMakeFromCString(char const* text, uint32_t length, ZString* string)
{
    if (!string || !text)
        return kSPBadParameterError;
    // Exactly length bytes are taken, so the text needs no terminator, and a zero byte within that
    // length does not end it.
    auto* s = new std::u16string(Utf16(std::string(text, length)));
    Host().strings.insert(s);
    *string = reinterpret_cast<ZString>(s);
    return 0;
}
SPErr ZRelease(ZString string)
{
    std::u16string* s = Host().StringOf(string);
    if (!s)
        return kSPBadParameterError;
    Host().strings.erase(s);
    delete s;
    return 0;
}
SPErr ZLength(ZString string, uint32_t* length)
{
    std::u16string* s = Host().StringOf(string);
    if (!s || !length)
        return kSPBadParameterError;
    *length = uint32_t(s->size());
    return 0;
}
// The capacity counts 16-bit units including the terminator: a string of 8 units read with
// capacity 5 gives 4 units and a zero. ZLength leaves the terminator out, so a full read needs its
// result plus one.
SPErr ZAsUnicode(ZString string, uint16_t* text, uint32_t capacity)
{
    std::u16string* s = Host().StringOf(string);
    if (!s || !text || capacity == 0)
        return kSPBadParameterError;
    std::size_t n = std::min<std::size_t>(s->size(), capacity - 1);
    std::memcpy(text, s->data(), n * sizeof(uint16_t));
    text[n] = 0;
    return 0;
}

ZStringSuite const kStringSuite = {ZMakeFromUnicode, ZMakeFromCString, ZRelease, ZLength, ZAsUnicode};

// --- basic suite ---

SPErr BAcquire(char const* name, int32_t version, void const** suite)
{
    if (!gCurrent || !name || !suite)
        return kSPBadParameterError;
    std::string n = name;
    // Lets a test withhold a suite by name and see how the plug-in copes without it.
    if (Host().refuseSuites.count(n))
        return kSPSuiteNotFoundError;
    struct Known
    {
        char const* name;
        int32_t version;
        void const* suite;
    };
    Known const known[] = {
        {kAutoDescriptorSuiteName, kAutoDescriptorSuiteVersion, &kDescriptorSuite},
        {kAutoReferenceSuiteName, kAutoReferenceSuiteVersion, &kReferenceSuite},
        {kAutoListSuiteName, kAutoListSuiteVersion, &kListSuite},
        {kAutoControlSuiteName, kAutoControlSuiteVersion, &kControlSuite},
        {kAutoRegistrySuiteName, kAutoRegistrySuiteVersion, &kRegistrySuite},
        {kZStringSuiteName, kZStringSuiteVersion, &kStringSuite},
    };
    // Name and version must both match exactly; a newer or older version of a known suite is
    // refused like an unknown name.
    for (Known const& k : known)
        if (n == k.name && version == k.version)
        {
            *suite = k.suite;
            // Counted only on success, so a plug-in must not release a suite it failed to get.
            ++Host().acquired;
            return 0;
        }
    return kSPSuiteNotFoundError;
}
// Keeps one count for all suites and ignores the name and version, so it shows whether acquires
// and releases balance but not which suite is still held. A release beyond the count is refused,
// which keeps it from going below zero.
SPErr BRelease(char const*, int32_t)
{
    if (!gCurrent || Host().acquired == 0)
        return kSPBadParameterError;
    --Host().acquired;
    return 0;
}
// Null equals nothing, not even another null.
int32_t BIsEqual(char const* a, char const* b)
{
    return a && b && std::strcmp(a, b) == 0;
}

// --- the layer model's answers ---

bool IsTarget(AutoReferencePart const& p, uint32_t cls)
{
    // The form by which a reference means the current object of a class instead of naming it by
    // index. The layer model answers it with layers[current].
    return p.form == AutoReferencePart::Form::Enumerated && p.desiredClass == cls &&
           p.enumType == FourCC("Ordn") && p.enumValue == FourCC("Trgt");
}

} // namespace

// Compares the fields of all forms, including those the part's own form does not use. Parts built
// by the reference suite still compare as expected, because they start from a default part and set
// just their own fields.
bool AutoReferencePart::operator==(AutoReferencePart const& o) const
{
    return form == o.form && desiredClass == o.desiredClass && enumType == o.enumType &&
           enumValue == o.enumValue && index == o.index && key == o.key;
}

// The pointer leads into items, so adding a key to the descriptor may invalidate it.
AutoValue const* AutoDescriptor::Find(uint32_t key) const
{
    for (auto const& item : items)
        if (item.first == key)
            return &item.second;
    return nullptr;
}

// Replaces in place, so a key occurs once and keeps its position; new keys go to the end.
// DGetCount relies on this to count distinct keys.
void AutoDescriptor::Put(uint32_t key, AutoValue value)
{
    for (auto& item : items)
        if (item.first == key)
        {
            item.second = std::move(value);
            return;
        }
    items.emplace_back(key, std::move(value));
}

AutomationHost::AutomationHost() : previous_(gCurrent)
{
    basic = {BAcquire, BRelease, BIsEqual};
    // The former host was saved in the initialiser list, before this line overwrites the pointer.
    gCurrent = this;
}

// Frees whatever the plug-in did not free. The sets hold untyped pointers, so each is cast back to
// its real type for its destructor to run.
AutomationHost::~AutomationHost()
{
    for (void* d : descriptors)
        delete static_cast<AutoDescriptor*>(d);
    for (void* r : references)
        delete static_cast<AutoReference*>(r);
    for (void* l : lists)
        delete static_cast<AutoList*>(l);
    for (void* s : strings)
        delete static_cast<std::u16string*>(s);
    gCurrent = previous_;
}

AutomationHost* AutomationHost::Current()
{
    return gCurrent;
}

SPPlugin AutomationHost::pluginReference() const
{
    // Any stable non-null value names the plug-in; the host's own address serves.
    return reinterpret_cast<SPPlugin>(const_cast<AutomationHost*>(this));
}

// Calls the plug-in with a fresh message each time. Only globals carry over: they are handed in
// before the call and read back after it, so data the plug-in allocates in one call is there in
// the next.
int32_t AutomationHost::Send(AutomationEntryPoint entry, char const* caller, char const* selector,
                             PIActionParameters* actionParameters)
{
    PSActionsPlugInMessage message{};
    message.d.checkWord = int32_t(FourCC("SPCk"));
    message.d.self = pluginReference();
    message.d.globals = globals;
    message.d.basic = &basic;
    message.actionParameters = actionParameters;
    int32_t result = entry(caller, selector, &message);
    globals = message.d.globals;
    return result;
}

// The descriptor is made live for the length of the calls, so notifiers can read it through the
// suite. They must not free it, because the host does so after the last one. Without a descriptor
// they receive null.
void AutomationHost::NotifyEvent(uint32_t event, AutoDescriptor const* descriptor)
{
    ActionDescriptor d = descriptor ? NewDescriptor(*descriptor) : nullptr;
    // Copied: a notifier may remove itself.
    std::vector<Notifier> current = notifiers;
    // Since this walks the copy, a notifier removed by an earlier one is still called in this
    // round, and one added meanwhile waits for the next event.
    for (Notifier const& n : current)
        if (n.event == event || n.event == FourCC("All "))
            n.proc(event, d, 0, n.data);
    if (d)
    {
        descriptors.erase(d);
        delete reinterpret_cast<AutoDescriptor*>(d);
    }
}

// The same string gives the same id for the life of the host. A new id comes from the number of
// strings known: with two known, the next is 0x1002. Entries must therefore stay in the map, as
// removing one would let an id be given out twice.
uint32_t AutomationHost::TypeIdOf(std::string const& stringId)
{
    auto found = idsByString.find(stringId);
    if (found != idsByString.end())
        return found->second;
    // Run-time ids stay below the smallest four-character code.
    uint32_t id = 0x1000u + uint32_t(idsByString.size());
    // Both maps are written together so that CTypeIDToStringID can reverse what this returned.
    idsByString[stringId] = id;
    stringsById[id] = stringId;
    return id;
}

// The handle is the object's address and stays live until DFree or the end of the host.
ActionDescriptor AutomationHost::NewDescriptor(AutoDescriptor value)
{
    auto* d = new AutoDescriptor(std::move(value));
    descriptors.insert(d);
    return reinterpret_cast<ActionDescriptor>(d);
}

// Looks up the address before casting, so an unknown handle is never dereferenced; null is an
// unknown handle too. The three lookups below work alike.
AutoDescriptor* AutomationHost::DescriptorOf(ActionDescriptor handle)
{
    return descriptors.count(handle) ? reinterpret_cast<AutoDescriptor*>(handle) : nullptr;
}
AutoReference* AutomationHost::ReferenceOf(ActionReference handle)
{
    return references.count(handle) ? reinterpret_cast<AutoReference*>(handle) : nullptr;
}
AutoList* AutomationHost::ListOf(ActionList handle)
{
    return lists.count(handle) ? reinterpret_cast<AutoList*>(handle) : nullptr;
}
std::u16string* AutomationHost::StringOf(ZString handle)
{
    return strings.count(handle) ? reinterpret_cast<std::u16string*>(handle) : nullptr;
}

// Covers all four kinds of handle, so comparing it before and after a run shows what the plug-in
// left behind.
std::size_t AutomationHost::LiveHandles() const
{
    return descriptors.size() + references.size() + lists.size() + strings.size();
}

// Records the event, then applies it to the layer model. The result descriptor is null for every
// event, so callers learn the outcome from the return value and the model. The layer events need
// current to index an existing layer.
SPErr AutomationHost::PlayEvent(ActionDescriptor* result, uint32_t event, ActionDescriptor descriptor,
                                int32_t dialogOptions)
{
    // An event may come without a descriptor, but a handle that is not live is refused before
    // anything is recorded.
    if (!result || (descriptor && !DescriptorOf(descriptor)))
        return kSPBadParameterError;
    *result = nullptr;
    RecordedPlay play;
    play.event = event;
    play.hadDescriptor = descriptor != nullptr;
    if (descriptor)
        play.descriptor = *DescriptorOf(descriptor);
    play.dialogOptions = dialogOptions;
    play.inHistory = inHistory;
    // The keys are noted as they stand at this moment, so a test can tell what was registered when
    // the event was played.
    for (auto const& entry : registry)
        play.registryKeys.insert(entry.first);
    // A failure set up for the event is recorded with its result, and the model stays as it was.
    auto failure = failPlay.find(event);
    if (failure != failPlay.end())
    {
        play.result = failure->second;
        plays.push_back(play);
        return play.result;
    }
    plays.push_back(play);
    // An index and not a reference, because onOtherEvent may play further events and so make the
    // vector grow and move.
    std::size_t const index = plays.size() - 1;

    // Refers to the local copy, which stays valid even if the caller's descriptor is freed or
    // plays is reallocated while the event is handled.
    AutoDescriptor const& d = play.descriptor;
    AutoValue const* target = d.Find(FourCC("null"));
    AutoValue const* to = d.Find(FourCC("T   "));
    // Stays 0 for an event that no branch takes when onOtherEvent is unset, so unknown events
    // succeed without effect.
    SPErr r = 0;
    // The inserted layer becomes the current one. Index 0 is the bottom: with current 1, inserting
    // at current + 1 puts the layer above at 2, while inserting at current puts it at 1 and moves
    // the old layer up to 2.
    auto insertLayer = [&](std::size_t at, SimLayer layer)
    {
        layers.insert(layers.begin() + std::ptrdiff_t(at), std::move(layer));
        current = at;
    };
    if (event == FourCC("CpTL"))
        insertLayer(current + 1, SimLayer{"Layer " + std::to_string(layers.size()), 100.0, false, 0,
                                          layers[current].pixels});
    else if (event == FourCC("Dplc"))
    {
        // Copied before the insertion, which may move the elements of the vector. Opacity, pixels
        // and smart filters come along, and "Layer 1" becomes "Layer 1 copy".
        SimLayer copy = layers[current];
        copy.name += " copy";
        insertLayer(current + 1, copy);
    }
    else if (event == FourCC("Mk  "))
    {
        // Without the key, or with a value that is not a true boolean, the layer goes above the
        // current one.
        AutoValue const* below = d.Find(TypeIdOf("below"));
        bool const makeBelow = below && below->kind == AutoValue::Kind::Boolean && below->flag;
        // Nothing goes below the background.
        if (makeBelow && hasBackground && current == 0)
            r = -25920;
        else
            insertLayer(makeBelow ? current : current + 1,
                        SimLayer{"Layer " + std::to_string(layers.size()), 100.0, false, 0, {}});
    }
    else if (event == FourCC("setd") && target && target->kind == AutoValue::Kind::Reference &&
             !target->reference.parts.empty())
    {
        // The first part alone decides what is set: the selection property, or the name and
        // opacity of the current layer. Other targets are refused.
        AutoReferencePart const& p = target->reference.parts[0];
        if (p.form == AutoReferencePart::Form::Property && p.key == FourCC("fsel"))
        {
            // The enumerated value clears the selection; a reference loads it, and its first part
            // tells transparency from a mask.
            if (to && to->kind == AutoValue::Kind::Enumerated && to->enumValue == FourCC("None"))
                selection.clear();
            else if (to && to->kind == AutoValue::Kind::Reference && !to->reference.parts.empty())
                selection = to->reference.parts[0].enumValue == FourCC("Trsp") ? "transparency" : "mask";
            else
                r = kSPBadParameterError;
        }
        else if (IsTarget(p, kLayerClass) && to && to->kind == AutoValue::Kind::Object)
        {
            // Name and opacity are independent: a key that is absent leaves its attribute
            // unchanged.
            if (AutoValue const* name = to->object->Find(FourCC("Nm  ")))
                layers[current].name = Utf8(name->text);
            if (AutoValue const* opacity = to->object->Find(FourCC("Opct")))
                layers[current].opacity = opacity->number;
        }
        else
            r = kSPBadParameterError;
    }
    else if (event == FourCC("Dlt ") && target && target->kind == AutoValue::Kind::Reference &&
             !target->reference.parts.empty() &&
             target->reference.parts[0].form == AutoReferencePart::Form::Index)
    {
        SimLayer& layer = layers[current];
        // Filters are numbered from 1 and the model keeps just their count. With 2 filters, index
        // 1 or 2 leaves 1, while 0 or 3 gives no such object.
        uint32_t const i = target->reference.parts[0].index;
        if (i >= 1 && int(i) <= layer.smartFilters)
            --layer.smartFilters;
        else
            r = kNoSuchObject;
    }
    else if (onOtherEvent)
        r = onOtherEvent(event, d);
    // The play was recorded before it was handled, so its result is filled in now.
    plays[index].result = r;
    return r;
}

// Answers a query from the layer model with a new descriptor that the caller frees. A property
// comes first in the reference and its container second. On an error the result is null.
SPErr AutomationHost::GetReference(ActionDescriptor* result, AutoReference const& reference)
{
    *result = nullptr;
    if (reference.parts.empty())
        return kSPBadParameterError;
    AutoReferencePart const& first = reference.parts[0];
    AutoReferencePart const* second = reference.parts.size() > 1 ? &reference.parts[1] : nullptr;
    AutoDescriptor answer;
    auto boolean = [](bool value)
    {
        AutoValue v = Value(AutoValue::Kind::Boolean);
        v.flag = value;
        return v;
    };
    auto integer = [](int32_t value)
    {
        AutoValue v = Value(AutoValue::Kind::Integer);
        v.integer = value;
        return v;
    };
    if (first.form == AutoReferencePart::Form::Property && second && IsTarget(*second, FourCC("Dcmn")) &&
        first.key == FourCC("Bckg"))
    {
        // A missing background is reported as an error, not as a false value, so the caller reads
        // the answer from the result code.
        if (!hasBackground)
            return kNoSuchObject;
        answer.Put(FourCC("Bckg"), boolean(true));
    }
    else if (first.form == AutoReferencePart::Form::Property && second && IsTarget(*second, kLayerClass) &&
             first.key == FourCC("ItmI"))
        answer.Put(FourCC("ItmI"), integer(int32_t(current + 1)));
    else if (first.form == AutoReferencePart::Form::Property && second && IsTarget(*second, FourCC("capp")))
    {
        // Other application properties fall through both tests and succeed with an empty
        // descriptor.
        if (first.key == TypeIdOf("limited"))
            answer.Put(first.key, boolean(hostIsElements));
        else if (first.key == FourCC("HstV"))
        {
            AutoDescriptor version;
            version.Put(FourCC("VrsM"), integer(hostMajorVersion));
            AutoValue v = Value(AutoValue::Kind::Object);
            v.objectClass = FourCC("HstV");
            v.object = std::make_shared<AutoDescriptor const>(version);
            answer.Put(first.key, v);
        }
    }
    else
    {
        // A layer by index, whole or one property of it.
        AutoReferencePart const* byIndex = first.form == AutoReferencePart::Form::Index ? &first : second;
        // The index part is the first one when the whole layer is asked for, and the second when a
        // property precedes it.
        if (!byIndex || byIndex->form != AutoReferencePart::Form::Index ||
            byIndex->desiredClass != kLayerClass)
            return kNoSuchObject;
        // With a background, index 0 is layers[0]; without one, index 1 is, and index 0 gives -1
        // and is refused. The ItmI property is current + 1 in both cases, so with a background it
        // is one more than the index that finds the same layer here.
        long const position = long(byIndex->index) - (hasBackground ? 0 : 1);
        if (position < 0 || position >= long(layers.size()))
            return kNoSuchObject;
        SimLayer const& layer = layers[std::size_t(position)];
        AutoDescriptor whole;
        AutoValue name = Value(AutoValue::Kind::Text);
        name.text = Utf16(layer.name);
        whole.Put(FourCC("Nm  "), name);
        // A smart object carries its filter list even when that is empty, while a plain layer
        // lacks the key altogether, so a caller can tell the two apart.
        if (layer.smartObject)
        {
            AutoList filters;
            // Each filter is an empty object, since the model knows their number only: two filters
            // give a list of two.
            for (int i = 0; i < layer.smartFilters; ++i)
            {
                AutoValue f = Value(AutoValue::Kind::Object);
                f.objectClass = TypeIdOf("filterFX");
                f.object = std::make_shared<AutoDescriptor const>();
                filters.items.push_back(f);
            }
            AutoDescriptor smart;
            AutoValue list = Value(AutoValue::Kind::List);
            list.list = std::make_shared<AutoList const>(filters);
            smart.Put(TypeIdOf("filterFX"), list);
            AutoValue object = Value(AutoValue::Kind::Object);
            object.objectClass = TypeIdOf("smartObject");
            object.object = std::make_shared<AutoDescriptor const>(smart);
            whole.Put(TypeIdOf("smartObject"), object);
        }
        if (first.form == AutoReferencePart::Form::Property)
        {
            // A property the layer does not have gives an empty descriptor and success, so the
            // caller has to check for the key.
            if (AutoValue const* v = whole.Find(first.key))
                answer.Put(first.key, *v);
        }
        else
            answer = whole;
    }
    *result = NewDescriptor(std::move(answer));
    return 0;
}

std::u16string Utf16(std::string const& text)
{
    std::vector<uint16_t> const units = platform::Utf8ToUtf16(text);
    // The converter returns 16-bit integers, so the units are copied one by one into the string's
    // character type.
    return std::u16string(units.begin(), units.end());
}

std::string Utf8(std::u16string const& text)
{
    return platform::Utf16ToUtf8(reinterpret_cast<uint16_t const*>(text.data()), text.size(),
                                 platform::LoneSurrogate::FailWhole);
}

} // namespace simhost
