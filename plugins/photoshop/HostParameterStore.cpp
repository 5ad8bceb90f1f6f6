// The filter's parameters kept by the host: the flat parameter block in the record's parameter
// handle (what repeat-last-filter hands back) and one typed key per parameter in the scripting
// descriptor (what actions record and the new-layer replay plays).
#include "plugins/photoshop/FilterEntry.h"
#include "plugins/photoshop/FilterGlobals.h"
#include "plugins/photoshop/HostGlobals.h"
#include "plugins/photoshop/JzPhotoshopUtil.h"

#include <algorithm>
#include <cstring>

using namespace hostapi;
namespace keys = parameter_keys;

namespace
{

// Frees a descriptor of the host on every way out, exceptions of the exchange with the application
// included.
class HeldDescriptor
{
public:
    // Takes ownership of the descriptor; null is allowed and is simply not freed.
    explicit HeldDescriptor(ActionDescriptor d) : d_(d) {}
    ~HeldDescriptor()
    {
        if (d_ && s_PSActionDescriptor)
            s_PSActionDescriptor->Free(d_);
    }
    // Copying is ruled out because two holders of one descriptor would free it twice.
    HeldDescriptor(HeldDescriptor const&) = delete;
    HeldDescriptor& operator=(HeldDescriptor const&) = delete;
    ActionDescriptor get() const { return d_; }

private:
    ActionDescriptor d_;
};

// Counts a key as present only when the call succeeds and the flag is set, so a failed query reads
// as absent. The suite pointer is not checked here; callers must have done so.
bool HasKey(ActionDescriptor d, DescriptorKeyID key)
{
    uint8_t has = 0;
    return s_PSActionDescriptor->HasKey(d, key, &has) == kSPNoError && has;
}

// The descriptor of the record's descriptor parameters; null when there is none.
ActionDescriptor RecordedDescriptor()
{
    // Turns the host's recorded handle into a descriptor that the caller has to free, which is why
    // the reader wraps the result in HeldDescriptor at once.
    FilterRecord const* record = gFilterRecord;
    if (!record || !s_PSActionDescriptor || !record->descriptorParameters)
        return nullptr;
    Handle const h = DescriptorHandle(*record->descriptorParameters);
    ActionDescriptor d = nullptr;
    if (!h || !s_PSActionDescriptor->HandleToDescriptor ||
        s_PSActionDescriptor->HandleToDescriptor(h, &d) != kSPNoError)
        return nullptr;
    return d;
}

// Reads a text key as UTF-8 and leaves text untouched when any step fails.
bool ReadText(ActionDescriptor d, DescriptorKeyID key, std::string& text)
{
    if (!s_ASZStringSuite)
        return false;
    ZString z = nullptr;
    if (s_PSActionDescriptor->GetZString(d, key, &z) != kSPNoError || !z)
        return false;
    uint32_t length = 0;
    bool ok = s_ASZStringSuite->LengthAsUnicodeCString(z, &length) == kSPNoError;
    // The reported length leaves out the terminator, so the buffer has one unit more. For "Oil"
    // the length is 3, four units are fetched, and the resize below cuts the terminator off again.
    std::vector<uint16_t> units(size_t(length) + 1, 0);
    ok = ok && s_ASZStringSuite->AsUnicodeCString(z, units.data(), length + 1) == kSPNoError;
    // Released before ok is tested, so that a failed read does not leak the string.
    s_ASZStringSuite->Release(z);
    if (!ok)
        return false;
    units.resize(length);
    text = PhotoshopSelectorHandler::toUtf8(units);
    return true;
}

// Makes a temporary host string, stores it under the key and releases this function's own
// reference. Without the string suite, or when the string cannot be made, the key is left out.
void PutUnicode(ActionDescriptor d, DescriptorKeyID key, uint16_t const* units, uint32_t count)
{
    if (!s_ASZStringSuite)
        return;
    ZString z = nullptr;
    if (s_ASZStringSuite->MakeFromUnicode(units, count, &z) != kSPNoError || !z)
        return;
    s_PSActionDescriptor->PutZString(d, key, z);
    s_ASZStringSuite->Release(z);
}

void PutText(ActionDescriptor d, DescriptorKeyID key, std::string const& text)
{
    std::vector<uint16_t> const units = PhotoshopSelectorHandler::toUnicode(text);
    // An empty text writes no key at all, so an empty string parameter will be missing when the
    // descriptor is read back.
    if (!units.empty())
        PutUnicode(d, key, units.data(), uint32_t(units.size()));
}

} // namespace

// Replaces the whole map with the host's flat block. With no record, no handle, an empty handle or
// a failed lock, the map is left as it was.
void PhotoshopSelectorHandler::ReadParametersFromHostParameterBlock(PluginParameterMap& parameters)
{
    FilterRecord* record = gFilterRecord;
    if (!record || !record->parameters || !record->handleProcs)
        return;
    try
    {
        int const size = JzPhotoshopUtil::HostGetHandleSize(record->parameters);
        if (size <= 0)
            return;
        char const* bytes = JzPhotoshopUtil::HostLockHandle(record->parameters, false);
        if (!bytes)
            return;
        // The bytes are copied so that the handle can be unlocked before parsing; a block that
        // makes the parser throw then leaves no lock behind.
        std::vector<char> const block(bytes, bytes + size);
        JzPhotoshopUtil::HostUnlockHandle(record->parameters);
        parameters = UnflattenPluginParameters(block);
    }
    catch (...)
    {
        // The map stays as it was.
    }
}

void PhotoshopSelectorHandler::CheckProgressBoundaries(ActionDescriptor d)
{
    if (!d || !s_PSActionDescriptor || !HasKey(d, keys::kProgressStart) || !HasKey(d, keys::kProgressEnd))
        return;
    // Both values are read into locals first, so the bar never gets a new start with an old end.
    // With 0.5 and 1.0 stored, this run fills the second half of the host's bar.
    double start = 0.0, end = 1.0;
    if (s_PSActionDescriptor->GetFloat(d, keys::kProgressStart, &start) == kSPNoError &&
        s_PSActionDescriptor->GetFloat(d, keys::kProgressEnd, &end) == kSPNoError)
    {
        ProgressStart = start;
        ProgressEnd = end;
    }
}

// Reads the recorded descriptor in one of two ways. A new-layer replay sets only run flags and
// leaves the map alone; any other descriptor replaces the map with its typed keys and sets
// hasParameterBlock. With no descriptor, or one without keys, neither the map nor the flags
// change.
void PhotoshopSelectorHandler::ReadParametersFromHostScriptingSystem(PluginParameterMap& parameters)
{
    HeldDescriptor const held(RecordedDescriptor());
    ActionDescriptor const d = held.get();
    if (!d)
        return;
    ActionDescriptorSuite const& suite = *s_PSActionDescriptor;
    uint32_t count = 0;
    if (suite.GetCount(d, &count) != kSPNoError || count == 0)
        return;
    // Done before the two routes part, so a replay on a new layer also gets its share of the
    // progress bar.
    CheckProgressBoundaries(d);
    FilterGlobals* globals = gFilterGlobals;
    // These flags outlive or precede this read, so they are cleared before the descriptor decides
    // them anew.
    runningInsideAutolayer = false;
    if (globals)
        globals->applyingInNewLayer = false;

    // The presence of the key picks this route, not its value; the value only sets
    // applyingInNewLayer.
    if (HasKey(d, keys::kApplyingInNewLayer))
    {
        // A replay on a new layer: its parameters and replay keys come from the parameter block.
        uint8_t applying = 0;
        suite.GetBoolean(d, keys::kApplyingInNewLayer, &applying);
        if (globals)
            globals->applyingInNewLayer = applying != 0;
        ActionDescriptor entry = nullptr;
        SPErr const looked =
            s_SPRegistry ? s_SPRegistry->Get(kAutolayerRegistryKey, &entry) : kSPSuiteNotFoundError;
        // An entry fetched from the registry is owned here and freed when the block ends; only its
        // existence is of interest.
        HeldDescriptor const heldEntry(entry);
        if (looked == kSPNoError && !entry)
            runningInsideAutolayer = false;
        else
        {
            runningInsideAutolayer = true;
            // Stays 0 when the key is absent, so the image is skipped only if the descriptor asks
            // for it.
            uint8_t skip = 0;
            if (HasKey(d, keys::kSkipImageOnAttach))
                suite.GetBoolean(d, keys::kSkipImageOnAttach, &skip);
            if (globals)
            {
                globals->inNewLayerReplay = true;
                globals->skipImageOnAttach = skip != 0;
            }
        }
        // Leaves before the map is cleared, which preserves the parameters already read from the
        // parameter block.
        return;
    }

    // The flag is changed only when the key exists and can be read; otherwise the run keeps its
    // current setting.
    uint8_t suppress = 0;
    if (HasKey(d, keys::kSuppressFinalRendering) &&
        suite.GetBoolean(d, keys::kSuppressFinalRendering, &suppress) == kSPNoError && globals)
        globals->suppressFinalRendering = suppress != 0;
    hasParameterBlock = true;
    // The descriptor's values replace earlier ones instead of merging with them, so no parameter
    // from the flat block survives beside them.
    parameters.clear();
    for (uint32_t i = 0; i < count; ++i)
    {
        DescriptorKeyID key = 0;
        DescriptorTypeID type = 0;
        // A key whose id or type cannot be read is skipped, and the remaining keys are still
        // taken.
        if (suite.GetKey(d, i, &key) != kSPNoError || suite.GetType(d, key, &type) != kSPNoError)
            continue;
        // The descriptor type decides which alternative the map's variant holds, and later typed
        // lookups depend on that. A value is stored only after a successful read, so a failure
        // leaves the key out instead of storing a default.
        switch (type)
        {
        case kDescriptorTypeText:
        {
            std::string text;
            if (ReadText(d, key, text))
                parameters[int32_t(key)] = text;
            break;
        }
        case kDescriptorTypeBoolean:
        {
            uint8_t value = 0;
            // The comparison makes the stored value a bool; assigning the raw uint8_t would not
            // select the boolean alternative.
            if (suite.GetBoolean(d, key, &value) == kSPNoError)
                parameters[int32_t(key)] = value != 0;
            break;
        }
        case kDescriptorTypeFloat:
        {
            double value = 0;
            if (suite.GetFloat(d, key, &value) == kSPNoError)
                parameters[int32_t(key)] = value;
            break;
        }
        case kDescriptorTypeInteger:
        {
            int32_t value = 0;
            if (suite.GetInteger(d, key, &value) == kSPNoError)
                parameters[int32_t(key)] = value;
            break;
        }
        default:
            break;
        }
    }
    // The loop above takes in every key of a supported type, including these, which describe the
    // new layer and not the filter's settings. They are removed before the map is used as
    // parameters; erasing an absent key does nothing.
    for (int32_t key : {keys::kNewLayerNotMode2, keys::kNewLayerMode3, keys::kNewLayerMode4,
                        keys::kFilterIdentifier, keys::kUnused, keys::kLayerWithoutSelection,
                        keys::kNewLayerOpacity, keys::kFilterName, keys::kNewLayerKeysVersion})
        parameters.erase(key);
}

// Adds the keys needed to replay the filter on a new layer. The names and modes come from the
// application through GetNewLayerParams, so it must still be connected when this runs.
void PhotoshopSelectorHandler::WriteNewLayerParametersToHostScriptingSystem(
    PluginParameterMap const& parameters, ActionDescriptor d)
{
    if (!gFilterGlobals || !s_PSActionDescriptor || !d)
        return;
    bool notMode2 = false, mode3 = false, mode4 = false;
    std::string filterName, filterIdentifier;
    char layerName[130] = {};
    gFilterGlobals->GetNewLayerParams(notMode2, mode3, mode4, filterName, filterIdentifier, layerName);
    ActionDescriptorSuite const& suite = *s_PSActionDescriptor;
    PutText(d, keys::kNewLayerKeysVersion, "6");
    suite.PutBoolean(d, keys::kNewLayerNotMode2, notMode2);
    suite.PutBoolean(d, keys::kNewLayerMode3, mode3);
    suite.PutBoolean(d, keys::kNewLayerMode4, mode4);
    suite.PutBoolean(d, keys::kLayerWithoutSelection, JzPhotoshopUtil::LayerWithoutSelection());
    // The opacity is written only when the map holds the output intensity as an int32_t; otherwise
    // the key is left out.
    if (auto const* intensity = FindParameter<int32_t>(parameters, keys::kOutputIntensity))
        suite.PutInteger(d, keys::kNewLayerOpacity, *intensity);
    PutText(d, keys::kFilterName, filterName);
    PutText(d, keys::kFilterIdentifier, filterIdentifier);
    // At most 64 units; our host takes the count literally, so the name ends at its terminator.
    uint16_t units[65];
    std::memcpy(units, layerName, sizeof units);
    uint32_t length = 0;
    // The limit is tested before the unit is read, so the index stays within the first 64. "Layer
    // 1" stops at a length of 7, and a name without a terminator stops at 64.
    while (length < 64 && units[length] != 0)
        ++length;
    PutUnicode(d, keys::kNewLayerName, units, length);
}

// Builds a fresh descriptor from the map and gives it to the host in flattened form, so that a
// recorded action can replay it. The new-layer keys are added only when the output goes to a new
// layer.
void PhotoshopSelectorHandler::WriteParametersToHostScriptingSystem(PluginParameterMap const& parameters)
{
    if (!s_PSActionDescriptor)
        return;
    ActionDescriptorSuite const& suite = *s_PSActionDescriptor;
    ActionDescriptor made = nullptr;
    if (suite.Make(&made) != kSPNoError || !made)
        return;
    // Owned from here on, so the descriptor is freed even if the exchange with the application
    // throws while the new-layer keys are collected.
    HeldDescriptor const held(made);
    ActionDescriptor const d = held.get();
    if (gFilterGlobals && gFilterGlobals->outputOnNewLayer)
        WriteNewLayerParametersToHostScriptingSystem(parameters, d);
    for (auto const& [key, value] : parameters)
    {
        DescriptorKeyID const id = DescriptorKeyID(key);
        // A variant holds one alternative at a time, so at most one branch runs. The type written
        // here is the one the reader's switch will find again.
        if (auto const* text = std::get_if<std::string>(&value))
            PutText(d, id, *text);
        else if (auto const* integer = std::get_if<int32_t>(&value))
            suite.PutInteger(d, id, *integer);
        else if (auto const* real = std::get_if<double>(&value))
            suite.PutFloat(d, id, *real);
        else if (auto const* boolean = std::get_if<bool>(&value))
            suite.PutBoolean(d, id, *boolean);
    }
    FilterRecord* record = gFilterRecord;
    if (record && record->descriptorParameters && suite.AsHandle)
    {
        // The new handle first: a failed conversion keeps what the host recorded before.
        Handle flattened = nullptr;
        if (suite.AsHandle(d, &flattened) == kSPNoError && flattened)
        {
            if (Handle const old = DescriptorHandle(*record->descriptorParameters);
                old && record->handleProcs)
                JzPhotoshopUtil::HostDisposeHandle(old);
            // The record now refers to the flattened handle, which must not be disposed of here;
            // the descriptor it was made from is freed separately by held.
            record->descriptorParameters->descriptor = flattened;
        }
    }
}

// Stores the map as the flat block that ReadParametersFromHostParameterBlock reads back.
void PhotoshopSelectorHandler::WriteParametersToHostParameterBlock(PluginParameterMap const& parameters)
{
    FilterRecord* record = gFilterRecord;
    if (!record || !record->handleProcs)
        return;
    try
    {
        std::vector<char> const block = FlattenPluginParameters(parameters);
        // The new handle is made and filled before the old one goes, so that a failure keeps the
        // parameters the host had.
        Handle made = nullptr;
        // An empty block skips the allocation and leaves made null, so the swap below clears the
        // record's handle.
        if (!block.empty())
        {
            made = JzPhotoshopUtil::HostNewHandle(int(block.size()));
            if (!made)
                return;
            char* bytes = JzPhotoshopUtil::HostLockHandle(made, false);
            if (!bytes)
            {
                // The new handle is not yet in the record, so it has to be disposed of here when
                // it cannot be locked.
                JzPhotoshopUtil::HostDisposeHandle(made);
                return;
            }
            std::memcpy(bytes, block.data(), block.size());
            JzPhotoshopUtil::HostUnlockHandle(made);
        }
        // Everything that can fail is behind us: the old handle goes and the record takes over the
        // new one.
        if (record->parameters)
            JzPhotoshopUtil::HostDisposeHandle(record->parameters);
        record->parameters = made;
    }
    catch (...)
    {
        // The write ends quietly; the host keeps what it had.
    }
}
