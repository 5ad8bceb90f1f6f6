/*
 * Receives host messages at AutoPluginMain, keeps one AutomationPlugin object in the message's
 * globals field between calls, and turns whatever is thrown on the way into a result code for the
 * host. The object's Message matches caller and selector and runs one virtual handler. Handlers,
 * holders and text conversions reach the host through the shared AutoSuite objects, which need
 * sSPBasic, so AutoPluginMain sets it before it creates or calls the plug-in object. Acquired
 * suites are kept across messages until PIUSuitesRelease runs, on unload and when the object is
 * destroyed.
 */
#include "plugins/autolayer/AutomationPlugin.h"

#include "platform/strings/PlatformString.h"
#include "platform/strings/Utf16Text.h"

#include <new>

namespace autolayer
{

using namespace hostapi;

AutomationBasicSuite* sSPBasic = nullptr;
bool unloaded = false;

namespace
{

struct ErrorMapRow
{
    uint32_t hostCode;
    int16_t osError;
};

// Host codes for OS errors; where several rows share an OS error, the last one wins.
constexpr ErrorMapRow spErrorMap[] = {
    {FourCC("!Acq"), -1},   {FourCC("!Rel"), -1},     {FourCC("AlRl"), -1},     {FourCC("AdEx"), -1},
    {FourCC("BdAL"), -1},   {FourCC("!Now"), -1},     {FourCC("!Nbl"), -1},     {uint32_t(-148), -1},
    {FourCC("BkRg"), -1},   {FourCC("TAdd"), -1},     {FourCC("BFIt"), -1},     {FourCC("TIni"), -1},
    {FourCC("H!St"), -1},   {FourCC("NSPP"), -1},     {FourCC("AISC"), -1},     {FourCC("?Adp"), -1},
    {FourCC("PiLI"), -1},   {FourCC("PiH0"), -30900}, {FourCC("AdHo"), -1},     {FourCC("P!Fd"), -30900},
    {FourCC("CPPL"), -1},   {FourCC("BPrI"), -1},     {FourCC("S!Fd"), -30900}, {FourCC("SExi"), -1},
    {FourCC("SRel"), -1},   {FourCC("SLIt"), -1},     {FourCC("SIVs"), -1},     {FourCC("!Hlp"), -1},
    {FourCC("!MEM"), -108}, {FourCC("PARM"), -50},    {FourCC("!IMP"), -30900}, {FourCC("CANT"), -30901},
    {FourCC("STOP"), -128},
};

} // namespace

// Walks the whole table without stopping, so the order of the rows decides the answer: -30900
// matches four rows and gives !IMP, the last of them, and -1 gives !Hlp. An error that has no row,
// such as -43, gives PARM.
int32_t HostResultForOSError(int error)
{
    uint32_t result = FourCC("PARM");
    for (ErrorMapRow const& row : spErrorMap)
        if (row.osError == error)
            result = row.hostCode;
    return int32_t(result);
}

// The test looks at the full value, but the throw carries only its low 16 bits as a signed number:
// 65428 (0xFF94) is thrown as -108, which HostResultForOSError turns into !MEM.
void ThrowIfError(SPErr error)
{
    if (error != 0)
        throw int(int16_t(error));
}

template <typename Suite> Suite const* AutoSuite<Suite>::operator->()
{
    // A failed attempt leaves suite_ null, so the next use tries to acquire the suite again.
    if (!suite_)
    {
        // Thrown as unsigned, so that AutoPluginMain returns the code as it is instead of looking
        // it up as an OS error.
        if (!sSPBasic)
            throw unsigned(kSPBadParameterError);
        void const* acquired = nullptr;
        error_ = sSPBasic->AcquireSuite(name_, version_, &acquired);
        // A null suite reported as success counts as a failure too; otherwise the caller would go
        // through a null pointer.
        if (error_ != 0 || !acquired)
            throw unsigned(error_ != 0 ? error_ : kSPSuiteNotFoundError);
        suite_ = static_cast<Suite const*>(acquired);
    }
    return suite_;
}

template <typename Suite> void AutoSuite<Suite>::Release()
{
    // Without a basic suite the pointer is only forgotten. Clearing it makes a second release do
    // nothing and lets a later use acquire the suite afresh.
    if (suite_ && sSPBasic)
        sSPBasic->ReleaseSuite(name_, version_);
    suite_ = nullptr;
}

// The member templates are defined in this source file only, so other sources can link just the
// suites instantiated here. A new suite type needs its own line.
template class AutoSuite<AutoDescriptorSuite>;
template class AutoSuite<AutoControlSuite>;
template class AutoSuite<AutoReferenceSuite>;
template class AutoSuite<AutoListSuite>;
template class AutoSuite<DescriptorRegistrySuite>;
template class AutoSuite<ZStringSuite>;

// Construction only stores name and version. No host call happens during static initialization,
// when sSPBasic is still null.
AutoSuite<AutoDescriptorSuite> sPSActionDescriptor(kAutoDescriptorSuiteName, kAutoDescriptorSuiteVersion);
AutoSuite<AutoControlSuite> sPSActionControl(kAutoControlSuiteName, kAutoControlSuiteVersion);
AutoSuite<AutoReferenceSuite> sPSActionReference(kAutoReferenceSuiteName, kAutoReferenceSuiteVersion);
AutoSuite<AutoListSuite> sPSActionList(kAutoListSuiteName, kAutoListSuiteVersion);
AutoSuite<DescriptorRegistrySuite> sPSRegistry(kAutoRegistrySuiteName, kAutoRegistrySuiteVersion);
AutoSuite<ZStringSuite> sASZString(kZStringSuiteName, kZStringSuiteVersion);

void PIUSuitesRelease()
{
    sPSActionDescriptor.Release();
    sPSActionControl.Release();
    sPSActionReference.Release();
    sPSActionList.Release();
    sPSRegistry.Release();
    sASZString.Release();
}

// --- the plug-in object ---

AutomationPlugin::~AutomationPlugin()
{
    PIUSuitesRelease();
}

void AutomationPlugin::Record(SPErr error)
{
    // Stored before the throw, because LastError is what the entry point reads when a plug-in
    // throws itself.
    lastError_ = error;
    ThrowIfError(error);
}

int32_t AutomationPlugin::DoIt(PSActionsPlugInMessage* message)
{
    if (message && message->actionParameters && message->actionParameters->descriptor)
    {
        uint8_t has = 0;
        sPSActionDescriptor->HasKey(message->actionParameters->descriptor, FourCC("boom"), &has);
    }
    return 0;
}

int32_t AutomationPlugin::StartupPlugin(SPInterfaceMessage*)
{
    return 0;
}
int32_t AutomationPlugin::ShutdownPlugin(SPInterfaceMessage*)
{
    return 0;
}
int32_t AutomationPlugin::UnloadPlugin(SPInterfaceMessage*)
{
    PIUSuitesRelease();
    return 0;
}
int32_t AutomationPlugin::ReloadPlugin(SPInterfaceMessage*)
{
    return 0;
}
int32_t AutomationPlugin::About(SPInterfaceMessage*)
{
    return 0;
}

// Both caller and selector must match, compared by the host's own IsEqual. A pair that matches
// nothing returns the !MSG code, which AutoPluginMain handles like any other failure.
int32_t AutomationPlugin::Message(char const* caller, char const* selector, void* message)
{
    if (!sSPBasic)
        throw unsigned(kSPBadParameterError);
    auto is = [&](char const* c, char const* s)
    { return sSPBasic->IsEqual(caller, c) && sSPBasic->IsEqual(selector, s); };
    auto* interfaceMessage = static_cast<SPInterfaceMessage*>(message);
    if (is(kSPAccessCaller, kSPAccessUnloadSelector))
        return UnloadPlugin(interfaceMessage);
    if (is(kSPAccessCaller, kSPAccessReloadSelector))
        return ReloadPlugin(interfaceMessage);
    if (is(kSPInterfaceCaller, kSPInterfaceAboutSelector))
        return About(interfaceMessage);
    if (is(kSPInterfaceCaller, kSPInterfaceStartupSelector))
        return StartupPlugin(interfaceMessage);
    if (is(kSPInterfaceCaller, kSPInterfaceShutdownSelector))
        return ShutdownPlugin(interfaceMessage);
    if (is(kPSPhotoshopCaller, kPSDoIt))
        return DoIt(static_cast<PSActionsPlugInMessage*>(message));
    return int32_t(FourCC("!MSG"));
}

bool AutomationPlugin::IsUnloadMsg(char const* caller, char const* selector)
{
    return sSPBasic && sSPBasic->IsEqual(caller, kSPAccessCaller) &&
           sSPBasic->IsEqual(selector, kSPAccessUnloadSelector);
}

bool AutomationPlugin::IsReloadMsg(char const* caller, char const* selector)
{
    return sSPBasic && sSPBasic->IsEqual(caller, kSPAccessCaller) &&
           sSPBasic->IsEqual(selector, kSPAccessReloadSelector);
}

// --- holders ---

Auto_Ref::Auto_Ref(bool make)
{
    if (make)
        ThrowIfError(sPSActionReference->Make(&handle_));
}

Auto_Ref::~Auto_Ref()
{
    if (handle_ && owns_)
    {
        // Reaching the suite can throw when it has to be acquired again. An exception leaving a
        // destructor would end the host process, so it is swallowed and the handle is given up.
        try
        {
            sPSActionReference->Free(handle_);
        }
        catch (...)
        {
        }
    }
}

Auto_Desc::Auto_Desc(bool make)
{
    // With make false the handle stays null until a host call fills it through out(); the
    // destructor then frees what was received.
    if (make)
        ThrowIfError(sPSActionDescriptor->Make(&handle_));
}

Auto_Desc::~Auto_Desc()
{
    if (handle_ && owns_)
    {
        try
        {
            sPSActionDescriptor->Free(handle_);
        }
        catch (...)
        {
        }
    }
}

Auto_List::~Auto_List()
{
    if (handle_)
    {
        try
        {
            sPSActionList->Free(handle_);
        }
        catch (...)
        {
        }
    }
}

// --- texts ---

std::vector<uint16_t> toUnicode(std::string const& text)
{
    // Cuts the text at its first NUL character. Without one, find returns npos and substr takes
    // the whole text.
    return platform::Utf8ToUtf16(text.substr(0, text.find('\0')));
}

std::string toUtf8String(std::vector<uint16_t> const& units)
{
    return platform::Utf16ToUtf8(units, platform::LoneSurrogate::Question);
}

std::string toUtf8String(platform::StringRef string)
{
    if (!string)
        return {};
    char16_t const* c = platform::Characters(string);
    return c ? toUtf8String(std::vector<uint16_t>(c, c + platform::Length(string))) : std::string();
}

// Returns null when the suite refuses the text. Otherwise the caller owns the string and has to
// release it, as ActionDescriptorPutString does.
ZString ConvertToASZString(std::string const& text)
{
    std::vector<uint16_t> units = toUnicode(text);
    ZString result = nullptr;
    if (sASZString->MakeFromUnicode(units.data(), uint32_t(units.size()), &result) != 0)
        return nullptr;
    return result;
}

std::string ConvertToString(ZString const& string)
{
    uint32_t length = 0;
    if (sASZString->LengthAsUnicodeCString(string, &length) != 0)
        return {};
    // Room for the terminator that the suite writes after the text.
    std::vector<uint16_t> buffer(std::size_t(length) + 1, 0);
    if (sASZString->AsUnicodeCString(string, buffer.data(), uint32_t(buffer.size())) != 0)
        return {};
    // Drops the terminator again: a length of 5 is read into 6 units and cut back to 5, so no NUL
    // ends up in the UTF-8 text.
    buffer.resize(length);
    return toUtf8String(buffer);
}

SPErr ActionDescriptorPutString(ActionDescriptor descriptor, DescriptorKeyID key, std::string const& text)
{
    ZString z = ConvertToASZString(text);
    if (!z)
        return kParamErr;
    SPErr const result = sPSActionDescriptor->PutZString(descriptor, key, z);
    // Released whether or not the put succeeded, since the reference made above belongs to this
    // function.
    sASZString->Release(z);
    return result;
}

SPErr ActionDescriptorGetString(ActionDescriptor descriptor, DescriptorKeyID key, std::string& text)
{
    ZString z = nullptr;
    SPErr const result = sPSActionDescriptor->GetZString(descriptor, key, &z);
    if (result != 0)
        return result;
    text = ConvertToString(z);
    sASZString->Release(z);
    // An empty text is reported as kParamErr, so callers cannot tell an empty value from a failed
    // conversion. The output has been overwritten by then.
    return text.empty() ? kParamErr : 0;
}

} // namespace autolayer

using namespace autolayer;

extern "C" int32_t AutoPluginMain(char const* caller, char const* selector, void* message)
{
    auto* data = static_cast<SPMessageData*>(message);
    if (!data)
        return int32_t(FourCC("PARM"));
    sSPBasic = data->basic;
    auto* plugin = static_cast<AutomationPlugin*>(data->globals);
    int32_t result = 0;
    bool deletePlugin = false;
    // Used on the failure paths: a failing unload or reload still destroys the object. After a
    // success only unload does, so a reload that succeeds keeps it.
    auto deleteOnUnloadOrReload = [&]
    {
        deletePlugin = plugin && (AutomationPlugin::IsUnloadMsg(caller, selector) ||
                                  AutomationPlugin::IsReloadMsg(caller, selector));
    };
    try
    {
        // A filled globals field is accepted only while the flag is set, that is, after an earlier
        // call here created the object. Otherwise the message is refused with PARM.
        if (!plugin)
        {
            plugin = AllocatePlugin(data->self);
            if (!plugin)
                throw unsigned(FourCC("!MEM"));
            data->globals = plugin;
            unloaded = true;
        }
        else if (!unloaded)
            throw unsigned(FourCC("PARM"));
        int32_t const r = plugin->Message(caller, selector, message);
        // A result returned by a handler joins the unsigned path, so it reaches the host unmapped
        // but still passes the clean-up test.
        if (r != 0)
            throw unsigned(r);
        deletePlugin = AutomationPlugin::IsUnloadMsg(caller, selector);
    }
    catch (AutomationPlugin* thrown)
    {
        // Read before the deletion below, because the thrown pointer can be the plug-in object
        // itself. This path destroys the object whatever the message was.
        result = thrown->LastError();
        deletePlugin = plugin != nullptr;
    }
    catch (unsigned code)
    {
        result = int32_t(code);
        deleteOnUnloadOrReload();
    }
    catch (int error)
    {
        // C++ does not convert between int and unsigned when it matches handlers, so only OS
        // errors arrive here to be mapped.
        result = HostResultForOSError(error);
        deleteOnUnloadOrReload();
    }
    catch (...)
    {
        result = int32_t(FourCC("PARM"));
        deleteOnUnloadOrReload();
    }
    if (deletePlugin)
    {
        delete plugin;
        // Cleared together with the flag, so the next message creates a new object instead of
        // using the deleted one.
        data->globals = nullptr;
        unloaded = false;
    }
    return result;
}
