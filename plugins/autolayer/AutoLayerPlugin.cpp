/*
 * Watches the host's events and, when a matching plug-in filter event carries the expected
 * parameters, replays that filter on a separate layer. StartupPlugin registers EventFilter for the
 * events; EventFilter checks an event and hands the free Execute to SuspendHistory, which calls
 * back into the plug-in's own Execute. That method prepares the layer with a series of silent
 * plays and then runs the filter's event again. Failures inside a replay travel as exceptions and
 * become a code in gError at the callback boundary. The plug-in object is the notifiers' data, so
 * it has to outlive their registration.
 */
#include "plugins/autolayer/AutoLayerPlugin.h"

#include "platform/alert/NativeAlert.h"
#include "platform/resources/StringTables.h"

#include <cstring>
#include <dlfcn.h>
#include <new>
#include <unistd.h>

namespace autolayer
{

using namespace hostapi;

// Result code of the replay in progress: the free Execute sets and returns it, and EventFilter
// clears it once the host is done.
int32_t gError = 0;

namespace
{

constexpr DescriptorTypeID kLayer = FourCC("Lyr ");
constexpr DescriptorTypeID kOrdinal = FourCC("Ordn");
constexpr DescriptorTypeID kTarget = FourCC("Trgt");
constexpr DescriptorKeyID kTargetKey = FourCC("null");
constexpr DescriptorKeyID kToKey = FourCC("T   ");
// The one error of the layer-making step that the replay answers with an alert; other codes end
// the replay.
constexpr SPErr kErrorCreatingLayer = -25920;
// The answer to a copy-to-layer play that makes PlayCopyToLayer duplicate the whole layer instead.
constexpr SPErr kCopyToLayerRefused = -25570;
constexpr char kPluginEventPrefix[] = "Brushfold 4 Quillmoor ";

DescriptorTypeID TypeId(char const* stringId)
{
    DescriptorTypeID id = 0;
    ThrowIfError(sPSActionControl->StringIDToTypeID(stringId, &id));
    return id;
}

void PutTargetLayer(Auto_Ref& reference)
{
    ThrowIfError(sPSActionReference->PutEnumerated(reference.get(), kLayer, kOrdinal, kTarget));
}

void PutSelection(Auto_Ref& reference)
{
    ThrowIfError(sPSActionReference->PutProperty(reference.get(), FourCC("Chnl"), FourCC("fsel")));
}

/// Plays an event silently; the host's answer is freed.
SPErr Play(DescriptorTypeID event, ActionDescriptor descriptor)
{
    // Starts without a descriptor, as the host supplies one through out().
    Auto_Desc result(false);
    return sPSActionControl->Play(result.out(), event, descriptor, kPlugInDialogSilent);
}

/// The element of a class with an index, whole (key 0) or one property of it, as the host answers it.
SPErr GetInfoByIndex(uint32_t index, DescriptorTypeID elementClass, DescriptorKeyID key, Auto_Desc& answer)
{
    // A reference is built from the inside out: first the wanted property, then the element that
    // holds it. Swapping the two steps would describe something else.
    Auto_Ref reference;
    if (key != 0)
        if (SPErr e = sPSActionReference->PutProperty(reference.get(), FourCC("Prpr"), key))
            return e;
    if (SPErr e = sPSActionReference->PutIndex(reference.get(), elementClass, index))
        return e;
    return sPSActionControl->Get(answer.out(), reference.get());
}

bool IsQuillmoorPluginEvent(DescriptorTypeID event)
{
    // Ids from this bound up are four-character codes, which cannot carry the plug-in prefix, so
    // the host is spared a name lookup for them.
    if (event >= kFirstFourCharCode)
        return false;
    char stringId[1000] = {};
    if (sPSActionControl->TypeIDToStringID(event, stringId, sizeof stringId) != 0)
        return false;
    // Taking 1 from the array size leaves out the closing zero: the array has 23 bytes, so 22
    // characters are compared and whatever follows the prefix is accepted.
    return std::strncmp(stringId, kPluginEventPrefix, sizeof kPluginEventPrefix - 1) == 0;
}

/// A host string released on every path out.
struct HostString
{
    ZString string = nullptr;
    ~HostString()
    {
        if (string)
        {
            // A destructor that lets an exception out ends the process, so a failure to release is
            // swallowed here.
            try
            {
                sASZString->Release(string);
            }
            catch (...)
            {
            }
        }
    }
};

} // namespace

AutomationPlugin* AllocatePlugin(SPPlugin plugin)
{
    // Running out of memory gives the caller a null pointer instead of an exception.
    return new (std::nothrow) AutoLayerPlugin(plugin);
}

void RegisterBundleOnce()
{
    static bool done = false;
    if (done)
        return;
    // Set before the work, so that a failed attempt is not repeated on each text lookup.
    done = true;
    // An answer other than NoSuchBundle means the identifier is already registered, and that
    // registration is kept.
    if (platform::LookupLocalizedString(kBundleIdentifier, "Localizable", "", nullptr) !=
        platform::LookupResult::NoSuchBundle)
        return;
    // The texts lie beside the module that holds this code.
    Dl_info info{};
    // The address of this very function leads dladdr to the path of the module it was loaded from.
    if (!dladdr(reinterpret_cast<void*>(&RegisterBundleOnce), &info) || !info.dli_fname)
        return;
    std::string folder = info.dli_fname;
    // For a module at /a/b/module this gives /a/b/autolayer-resources. A path without a slash also
    // works: npos + 1 wraps to 0, the prefix is empty and the folder name stays relative.
    folder = folder.substr(0, folder.find_last_of('/') + 1) + "autolayer-resources";
    if (access(folder.c_str(), R_OK) == 0)
        platform::RegisterBundle(kBundleIdentifier, folder);
}

// --- frame ---

AutoLayerPlugin::~AutoLayerPlugin()
{
    // The host holds this object as the notifiers' data: they go before it does, so that no later
    // event reaches freed memory.
    RemoveNotifiers();
}

void AutoLayerPlugin::RemoveNotifiers()
{
    if (!notifiersInstalled_)
        return;
    // Cleared first, so that the destructor's call after a ShutdownPlugin finds nothing left to
    // remove. Exceptions are dropped below because the destructor also comes through here.
    notifiersInstalled_ = false;
    try
    {
        sPSActionControl->RemoveNotify(plugin_, FourCC("All "));
        sPSActionControl->RemoveNotify(plugin_, FourCC("Idle"));
    }
    catch (...)
    {
    }
}

std::string AutoLayerPlugin::GetTranslatedString(AutolayerString which)
{
    // Indexed by AutolayerString, so the order has to follow that enumeration.
    static char const* const texts[] = {"Brushfold 4 Autolayer", "Apply Filter in New Layer",
                                        "Error creating new layer", "Error loading autolayer",
                                        "Error plug-in invoked directly"};
    if (which == kStringPluginName)
        return texts[0];
    // The English text doubles as the key into the string table. A value outside the enumeration
    // falls back to the layer creation error, which keeps the index inside the array.
    char const* english = which > kStringPluginName && which <= kStringErrorInvokedDirectly
                              ? texts[which]
                              : texts[kStringErrorCreatingLayer];
    RegisterBundleOnce();
    std::string value;
    if (platform::LookupLocalizedString(kBundleIdentifier, "Localizable", english, &value) ==
        platform::LookupResult::Found)
        return value;
    return kUnknownString;
}

void AutoLayerPlugin::Alert(AutolayerString message)
{
    platform::AlertRequest request;
    request.header = GetTranslatedString(kStringPluginName);
    request.message = GetTranslatedString(message);
    platform::ShowAlert(request);
}

int32_t AutoLayerPlugin::StartupPlugin(SPInterfaceMessage*)
{
    // A second start-up would register the same notifiers twice.
    if (notifiersInstalled_)
        return 0;
    sPSActionControl->AddNotify(plugin_, FourCC("Idle"), EventFilter, this);
    if (SPErr e = sPSActionControl->AddNotify(plugin_, FourCC("All "), EventFilter, this))
    {
        // The first registration may stand: take it back rather than leave it pointing here.
        sPSActionControl->RemoveNotify(plugin_, FourCC("Idle"));
        return e;
    }
    // Set before the registry check below, so that the notifiers are still removed when start-up
    // ends there with -1.
    notifiersInstalled_ = true;
    {
        Auto_Desc found(false);
        // An entry under this key means that the plug-in is already marked as loaded.
        // ShutdownPlugin erases the entry, so a normal restart does not stop here.
        if (sPSRegistry->Get(kLoadedRegistryKey, found.out()) == 0 && found.get())
        {
            Alert(kStringErrorLoading);
            return -1;
        }
    }
    Auto_Desc entry;
    if (sPSActionDescriptor->PutBoolean(entry.get(), FourCC("NLal"), true) != 0)
        return 0;
    SPErr const result = sPSRegistry->Register(kLoadedRegistryKey, entry.get(), false);
    // In Elements a second key is registered as well, and its result replaces that of the first.
    if (HostIsElements())
        return sPSRegistry->Register(kElementsRegistryKey, entry.get(), false);
    return result;
}

int32_t AutoLayerPlugin::ShutdownPlugin(SPInterfaceMessage*)
{
    RemoveNotifiers();
    sPSRegistry->Erase(kLoadedRegistryKey);
    return 0;
}

int32_t AutoLayerPlugin::UnloadPlugin(SPInterfaceMessage* message)
{
    return AutomationPlugin::UnloadPlugin(message);
}

int32_t AutoLayerPlugin::DoIt(PSActionsPlugInMessage* message)
{
    // Invoking the plug-in directly has no function of its own; the user is told so only when the
    // play asks for dialogs.
    if (message && message->actionParameters && message->actionParameters->playInfo == kPlugInDialogDisplay)
        Alert(kStringErrorInvokedDirectly);
    return 0;
}

void AutoLayerPlugin::QueryHost()
{
    // The host is asked once and the answers are kept in the members below.
    if (!first_time)
        return;
    bool limitedPresent = false;
    uint8_t limited = 0;
    int32_t major = 0;
    bool failed = false;
    try
    {
        // Two questions go to the application: whether it reports a "limited" flag, and which
        // major version it has. The flag decides when present; the version is the fallback for
        // hosts that do not know it.
        DescriptorTypeID const limitedId = TypeId("limited");
        {
            Auto_Ref reference;
            ThrowIfError(sPSActionReference->PutProperty(reference.get(), FourCC("Prpr"), limitedId));
            ThrowIfError(
                sPSActionReference->PutEnumerated(reference.get(), FourCC("capp"), kOrdinal, kTarget));
            Auto_Desc answer(false);
            ThrowIfError(sPSActionControl->Get(answer.out(), reference.get()));
            uint8_t has = 0;
            ThrowIfError(sPSActionDescriptor->HasKey(answer.get(), limitedId, &has));
            if (has)
            {
                ThrowIfError(sPSActionDescriptor->GetBoolean(answer.get(), limitedId, &limited));
                limitedPresent = true;
            }
        }
        Auto_Ref reference;
        ThrowIfError(sPSActionReference->PutProperty(reference.get(), FourCC("Prpr"), FourCC("HstV")));
        ThrowIfError(sPSActionReference->PutEnumerated(reference.get(), FourCC("capp"), kOrdinal, kTarget));
        Auto_Desc answer(false);
        ThrowIfError(sPSActionControl->Get(answer.out(), reference.get()));
        uint8_t has = 0;
        ThrowIfError(sPSActionDescriptor->HasKey(answer.get(), FourCC("HstV"), &has));
        if (has)
        {
            Auto_Desc version(false);
            DescriptorTypeID versionClass = 0;
            ThrowIfError(
                sPSActionDescriptor->GetObject(answer.get(), FourCC("HstV"), &versionClass, version.out()));
            ThrowIfError(sPSActionDescriptor->HasKey(version.get(), FourCC("VrsM"), &has));
            if (has)
                ThrowIfError(sPSActionDescriptor->GetInteger(version.get(), FourCC("VrsM"), &major));
        }
    }
    catch (int)
    {
        // An int thrown by a host call lands here, and the results below then take their defaults.
        failed = true;
    }
    // A host without the flag counts as Elements at major version 1 or 2; with the flag present
    // and zero, version 2 does not. A failed query gives false.
    host_is_elements = !failed && (limitedPresent ? limited != 0 : (major == 1 || major == 2));
    // Version 11 gives true and 12 gives false. If the query fails before a version is read, major
    // is still 0 and the host is treated as an old one.
    host_is_photoshop_cs4_or_earlier = !host_is_elements && major < 12;
    // Reached after a failed query too, so the defaults are kept and the host is not asked again.
    first_time = false;
}

bool AutoLayerPlugin::HostIsElements()
{
    QueryHost();
    return host_is_elements;
}

bool AutoLayerPlugin::HostIsPhotoshopCS4OrEarlier()
{
    QueryHost();
    return host_is_photoshop_cs4_or_earlier;
}

// --- plays ---

void AutoLayerPlugin::PlayCopyToLayer()
{
    // This event needs no parameters, hence the null descriptor.
    SPErr const e = Play(FourCC("CpTL"), nullptr);
    if (e == kCopyToLayerRefused)
    {
        PlayDuplicateCurrentLayer();
        return;
    }
    ThrowIfError(e);
}

void AutoLayerPlugin::PlayDuplicateCurrentLayer()
{
    Auto_Desc descriptor;
    Auto_Ref reference;
    PutTargetLayer(reference);
    ThrowIfError(sPSActionDescriptor->PutReference(descriptor.get(), kTargetKey, reference.get()));
    ThrowIfError(sPSActionDescriptor->PutInteger(descriptor.get(), FourCC("Vrsn"), 2));
    ThrowIfError(Play(FourCC("Dplc"), descriptor.get()));
}

namespace
{

void PlaySelectionFromChannel(DescriptorTypeID channel)
{
    Auto_Desc descriptor;
    Auto_Ref selection;
    Auto_Ref source;
    // The selection is the target and the channel is the value it is set to; the two references go
    // under different keys of the same descriptor.
    PutSelection(selection);
    ThrowIfError(sPSActionReference->PutEnumerated(source.get(), FourCC("Chnl"), FourCC("Chnl"), channel));
    ThrowIfError(sPSActionDescriptor->PutReference(descriptor.get(), kTargetKey, selection.get()));
    ThrowIfError(sPSActionDescriptor->PutReference(descriptor.get(), kToKey, source.get()));
    ThrowIfError(Play(FourCC("setd"), descriptor.get()));
}

// Sets one property of the target layer: put writes the property into a fresh layer descriptor,
// which then becomes the value of a set event. As put is a plain function pointer, the callers'
// lambdas cannot capture anything, and their value comes through the untyped pointer. It has to
// stay alive until this function returns.
void PlaySetLayerProperty(void (*put)(ActionDescriptor layer, void const* value), void const* value)
{
    Auto_Desc descriptor;
    Auto_Ref reference;
    Auto_Desc layer;
    PutTargetLayer(reference);
    ThrowIfError(sPSActionDescriptor->PutReference(descriptor.get(), kTargetKey, reference.get()));
    put(layer.get(), value);
    ThrowIfError(sPSActionDescriptor->PutObject(descriptor.get(), kToKey, kLayer, layer.get()));
    ThrowIfError(Play(FourCC("setd"), descriptor.get()));
}

} // namespace

void AutoLayerPlugin::PlayLoadOpacityChannelAsSelection()
{
    PlaySelectionFromChannel(FourCC("Trsp"));
}

void AutoLayerPlugin::PlayLoadSmartLayerMaskAsSelection()
{
    PlaySelectionFromChannel(TypeId("filterMask"));
}

void AutoLayerPlugin::PlayDropSelection()
{
    Auto_Desc descriptor;
    Auto_Ref selection;
    PutSelection(selection);
    ThrowIfError(sPSActionDescriptor->PutReference(descriptor.get(), kTargetKey, selection.get()));
    // Setting the selection to the enumerated value None is how the host is told to deselect.
    ThrowIfError(sPSActionDescriptor->PutEnumerated(descriptor.get(), kToKey, kOrdinal, FourCC("None")));
    ThrowIfError(Play(FourCC("setd"), descriptor.get()));
}

void AutoLayerPlugin::PlayMakeNewLayer(unsigned char above)
{
    Auto_Desc descriptor;
    Auto_Ref reference;
    Record(sPSActionReference->PutClass(reference.get(), kLayer));
    Record(sPSActionDescriptor->PutReference(descriptor.get(), kTargetKey, reference.get()));
    DescriptorTypeID below = 0;
    Record(sPSActionControl->StringIDToTypeID("below", &below));
    // The host's flag has the opposite sense of the parameter: above 0 stores true, any other
    // value stores false.
    Record(sPSActionDescriptor->PutBoolean(descriptor.get(), below, above == 0));
    Record(Play(FourCC("Mk  "), descriptor.get()));
}

void AutoLayerPlugin::PlaySetLayerName(std::string const& name)
{
    PlaySetLayerProperty(
        [](ActionDescriptor layer, void const* value) {
            ThrowIfError(
                ActionDescriptorPutString(layer, FourCC("Nm  "), *static_cast<std::string const*>(value)));
        },
        &name);
}

void AutoLayerPlugin::PlaySetLayerOpacity(int percent)
{
    // Converted here because the lambda reads the pointer as a double; passing the address of the
    // int would read the wrong type.
    double const value = percent;
    PlaySetLayerProperty(
        [](ActionDescriptor layer, void const* v)
        {
            ThrowIfError(sPSActionDescriptor->PutUnitFloat(layer, FourCC("Opct"), FourCC("#Prc"),
                                                           *static_cast<double const*>(v)));
        },
        &value);
}

void AutoLayerPlugin::PlayRerunFilter(char* filterStringId, bool smartObject)
{
    DescriptorTypeID event = 0;
    Record(sPSActionControl->StringIDToTypeID(filterStringId, &event));
    Auto_Desc descriptor;
    // NLap and NLsl tell the filter how to run: an ordinary layer gets NLap true, a smart object
    // gets NLap false and NLsl true. The descriptor has no NLav, which EventFilter demands before
    // it starts a replay.
    Record(sPSActionDescriptor->PutBoolean(descriptor.get(), FourCC("NLap"), !smartObject));
    if (smartObject)
        Record(sPSActionDescriptor->PutBoolean(descriptor.get(), FourCC("NLsl"), true));
    Record(Play(event, descriptor.get()));
}

void AutoLayerPlugin::PlayDeleteSmartFilterLayer(int index)
{
    Auto_Desc descriptor;
    Auto_Ref reference;
    // The filter's index goes in before the layer that holds it, in the same inside-out order as
    // in GetInfoByIndex.
    ThrowIfError(sPSActionReference->PutIndex(reference.get(), TypeId("filterFX"), uint32_t(index)));
    PutTargetLayer(reference);
    ThrowIfError(sPSActionDescriptor->PutReference(descriptor.get(), kTargetKey, reference.get()));
    ThrowIfError(Play(FourCC("Dlt "), descriptor.get()));
}

// --- queries ---

bool AutoLayerPlugin::DocumentHasBackgroundLayer()
{
    Auto_Ref reference;
    ThrowIfError(sPSActionReference->PutProperty(reference.get(), FourCC("BckL"), FourCC("Bckg")));
    ThrowIfError(sPSActionReference->PutEnumerated(reference.get(), FourCC("Dcmn"), kOrdinal, kTarget));
    Auto_Desc answer(false);
    // The answer itself is not used: the host returning the property is the proof, and any error
    // counts as no background.
    return sPSActionControl->Get(answer.out(), reference.get()) == 0;
}

int32_t AutoLayerPlugin::GetIndexOfCurrentLayer()
{
    Auto_Ref reference;
    ThrowIfError(sPSActionReference->PutProperty(reference.get(), FourCC("Prpr"), FourCC("ItmI")));
    PutTargetLayer(reference);
    Auto_Desc answer(false);
    ThrowIfError(sPSActionControl->Get(answer.out(), reference.get()));
    int32_t index = 0;
    ThrowIfError(sPSActionDescriptor->GetInteger(answer.get(), FourCC("ItmI"), &index));
    // The host's item index counts the background as 1, while lookups by index count it as 0. With
    // a background, items 1 and 2 become 0 and 1; without one, item 1 stays 1.
    if (DocumentHasBackgroundLayer())
        --index;
    return index;
}

bool AutoLayerPlugin::IsCurrentLayerBackgroundLayer()
{
    return DocumentHasBackgroundLayer() && GetIndexOfCurrentLayer() == 0;
}

bool AutoLayerPlugin::GetIsLayerSmartObject(unsigned int index)
{
    // Looked up outside the try block, so a failure here reaches the caller, whereas an int thrown
    // inside it just means no smart object.
    DescriptorTypeID const smart = TypeId("smartObject");
    try
    {
        Auto_Desc answer(false);
        if (GetInfoByIndex(index, kLayer, smart, answer) != 0)
            return false;
        Auto_Desc object(false);
        // Starts with a value that is not the smart object's id, so a class the host leaves unset
        // cannot match.
        DescriptorTypeID objectClass = DescriptorTypeID(-1);
        if (sPSActionDescriptor->GetObject(answer.get(), smart, &objectClass, object.out()) != 0)
            return false;
        return objectClass == smart && object.get() != nullptr;
    }
    catch (int)
    {
        return false;
    }
}

int32_t AutoLayerPlugin::GetSmartLayerCount(unsigned int index)
{
    DescriptorTypeID filters = 0;
    Record(sPSActionControl->StringIDToTypeID("filterFX", &filters));
    DescriptorTypeID smart = 0;
    Record(sPSActionControl->StringIDToTypeID("smartObject", &smart));
    // Walks down from the whole layer to its smart object and then to that object's filter list,
    // whose length is the result.
    Auto_Desc layer(false);
    Record(GetInfoByIndex(index, kLayer, 0, layer));
    Auto_Desc object(false);
    DescriptorTypeID objectClass = 0;
    Record(sPSActionDescriptor->GetObject(layer.get(), smart, &objectClass, object.out()));
    Auto_List list;
    Record(sPSActionDescriptor->GetList(object.get(), filters, list.out()));
    uint32_t count = 0;
    lastError_ = sPSActionList->GetCount(list.get(), &count);
    // If the list cannot be counted the result is 0, and the reason stays in lastError_.
    return lastError_ == 0 ? int32_t(count) : 0;
}

// --- the replay ---

bool AutoLayerPlugin::Execute(ActionDescriptor descriptor)
{
    uint32_t keys = 0;
    // Throwing the plug-in pointer sends the free Execute to LastError() for the code to report.
    if (!descriptor || sPSActionDescriptor->GetCount(descriptor, &keys) != 0)
        throw static_cast<AutomationPlugin*>(this);
    char filterId[512] = {};
    uint8_t selection = 0;
    uint8_t above = 0;
    // These three values are required: if one cannot be read, the replay ends before the document
    // is touched. The return value does not tell this apart from a finished run, which also gives
    // false.
    if (sPSActionDescriptor->GetString(descriptor, FourCC("NLfi"), filterId, sizeof filterId) != 0 ||
        sPSActionDescriptor->GetBoolean(descriptor, FourCC("NLis"), &selection) != 0 ||
        sPSActionDescriptor->GetBoolean(descriptor, FourCC("NLab"), &above) != 0)
        return false;
    uint8_t copy = 0;
    // An optional flag; a failed read is reset to 0 so that it counts as not requested. The same
    // goes for the next one.
    if (sPSActionDescriptor->GetBoolean(descriptor, FourCC("NLdu"), &copy) != 0)
        copy = 0;
    uint8_t duplicate = 0;
    if (sPSActionDescriptor->GetBoolean(descriptor, FourCC("NLde"), &duplicate) != 0)
        duplicate = 0;

    // Taken before any layer is made. It is used again after the filter only for a smart object, a
    // case in which no layer is added.
    int32_t const layerIndex = GetIndexOfCurrentLayer();
    bool const smart = GetIsLayerSmartObject(unsigned(layerIndex));
    if (!smart)
    {
        try
        {
            bool const backgroundIsCurrent = DocumentHasBackgroundLayer() && GetIndexOfCurrentLayer() == 0;
            // With above, selection, copy and duplicate all 0, the layer is first copied. Setting
            // selection to 1 then makes the steps below load the copy's opacity as the selection,
            // put the new layer beneath the copy, and drop that selection at the end.
            if (!above && (!selection || backgroundIsCurrent))
            {
                PlayCopyToLayer();
                selection = 1;
            }
            // A copy request takes precedence if both flags are set. In either case the copied
            // layer serves as the filter's layer, so no empty one is made.
            if (copy)
                PlayCopyToLayer();
            else if (duplicate)
                PlayDuplicateCurrentLayer();
            else
            {
                // Must come before the new layer is made, since that layer becomes the target and
                // the opacity has to be read from the old one.
                if (selection)
                    PlayLoadOpacityChannelAsSelection();
                PlayMakeNewLayer(above);
            }
        }
        catch (int error)
        {
            // Errors other than the layer creation error leave the replay here and are turned into
            // a code by the free Execute.
            if (error != kErrorCreatingLayer)
                throw;
            Alert(kStringErrorCreatingLayer);
        }
    }
    {
        HostString name;
        // The name is optional: without it the layer keeps the one the host gave it. HostString
        // releases the text even if setting the name throws.
        if (sPSActionDescriptor->GetZString(descriptor, FourCC("NLln"), &name.string) == 0)
            PlaySetLayerName(ConvertToString(name.string));
    }
    int32_t opacity = 0;
    if (sPSActionDescriptor->GetInteger(descriptor, FourCC("NLlo"), &opacity) == 0)
        PlaySetLayerOpacity(opacity);
    // Played after the layer, its name and its opacity are in place, because the filter works on
    // the current target.
    PlayRerunFilter(filterId, smart);
    // The filters are counted after the rerun, and the count itself serves as the index: with 3
    // filters, the one at index 3 is deleted.
    if (smart)
        PlayDeleteSmartFilterLayer(GetSmartLayerCount(unsigned(layerIndex)));
    // A selection is dropped for smart objects, and otherwise when the new-layer path loaded one.
    // After a plain copy or duplicate it is left alone.
    if (smart || (selection && !duplicate && !copy))
        PlayDropSelection();
    return false;
}

// The callback SuspendHistory runs. Since the host calls it, each exception is turned into a
// return code: a plug-in pointer stands for its LastError(), an int is the code itself, and
// anything else gets a general code.
SPErr Execute(void* data)
{
    auto* replay = static_cast<ReplayData*>(data);
    if (!replay || !replay->plugin)
    {
        gError = int32_t(FourCC("Parm"));
        return gError;
    }
    try
    {
        replay->plugin->Execute(replay->descriptor);
        gError = 0;
    }
    catch (AutomationPlugin* plugin)
    {
        gError = plugin->LastError();
    }
    catch (int error)
    {
        gError = error;
    }
    catch (...)
    {
        gError = int32_t(FourCC("fbar"));
    }
    return gError;
}

void EventFilter(DescriptorTypeID event, ActionDescriptor descriptor, int32_t, void* data)
{
    try
    {
        // Cheap checks come first, because this runs for idle and for all other events the host
        // reports.
        if (!IsQuillmoorPluginEvent(event) || !descriptor)
            return;
        char version[10] = {};
        // The text has to be exactly "6"; "60" or an unreadable value ends the matter here.
        if (sPSActionDescriptor->GetString(descriptor, FourCC("NLav"), version, sizeof version) != 0 ||
            std::strcmp(version, "6") != 0)
            return;
        // All four keys must be present before a history step is opened. NLfn is only tested for
        // presence; the replay does not read it.
        for (DescriptorKeyID key : {FourCC("NLab"), FourCC("NLis"), FourCC("NLfn"), FourCC("NLfi")})
        {
            uint8_t has = 0;
            if (sPSActionDescriptor->HasKey(descriptor, key, &has) != 0 || !has)
                return;
        }
        Auto_Ref document;
        if (sPSActionReference->PutEnumerated(document.get(), FourCC("Dcmn"), kOrdinal, kTarget) != 0)
            return;
        HostString name;
        name.string = ConvertToASZString(AutoLayerPlugin::GetTranslatedString(kStringApplyFilterInNewLayer));
        if (!name.string)
            return;
        // Reached before the marker goes in, so that a missing suite cannot leave it behind.
        AutoControlSuite const* control = sPSActionControl.operator->();
        DescriptorRegistrySuite const* registry = sPSRegistry.operator->();
        {
            // The marker stands in the registry while the replay runs. The inner block frees the
            // local descriptor before the replay starts.
            Auto_Desc marker;
            if (sPSActionDescriptor->PutBoolean(marker.get(), FourCC("1234"), true) == 0)
                registry->Register(kRunningRegistryKey, marker.get(), false);
        }
        // Lives on this stack frame, which is enough because the callback finishes before
        // SuspendHistory returns. The data pointer is the plug-in that StartupPlugin passed to
        // AddNotify.
        ReplayData replay{static_cast<AutoLayerPlugin*>(data), descriptor};
        control->SuspendHistory(document.get(), Execute, &replay, name.string);
        // The free Execute lets no exception out, so a failed replay still comes back to this line
        // and the marker is removed.
        registry->Erase(kRunningRegistryKey);
        gError = 0;
    }
    catch (...)
    {
    }
}

} // namespace autolayer
