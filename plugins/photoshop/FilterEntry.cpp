/*
 * Runs a filter from the host's selector calls: FilterHandleSelector acquires the host suites,
 * creates gFilterGlobals if there is none, passes the selector to its step and releases the
 * suites. DoStart copies the mask, reads the stored parameters and connects to the separate
 * application, or attaches to the one that a new-layer replay names. DoContinue has it render, and
 * DoFinish stores the parameters and disconnects or detaches. gFilterGlobals and selector_result
 * carry the run's state between selectors; a failed start goes through DoFinish, and an escaping
 * exception destroys the globals.
 */
#include "plugins/photoshop/FilterEntry.h"

#include "platform/alert/NativeAlert.h"
#include "platform/console/Console.h"
#include "platform/pluginkit/AlertHandOver.h"
#include "platform/process/Process.h"
#include "plugins/photoshop/FilterGlobals.h"
#include "plugins/photoshop/HostGlobals.h"
#include "plugins/photoshop/JzCopyMask.h"
#include "plugins/photoshop/JzPhotoshopUtil.h"
#include "plugins/photoshop/ServerProxy.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <unistd.h>

using namespace hostapi;
namespace keys = parameter_keys;

FilterGlobals* gFilterGlobals = nullptr;
// The verdict of start or continue, kept for DoFinish, which returns it. The value -1 also makes
// DoFinish skip storing and disconnecting.
int16_t selector_result = 0;
HandleSuite const* s_PSHandleSuite = nullptr;
ZStringSuite const* s_ASZStringSuite = nullptr;

char const kSystemRequirementText[] =
    "This program only works with Mac OS X 10.5 and later.  Please check the published system requirements.";
char const kEditableTransparencyText[] = "This filter requires editable transparency.  Please turn off Lock "
                                         "Transparent Pixels in the Layers palette.";
char const kFloatDocumentText[] =
    "This filter works on 8-bit and 16-bit images only.  Please convert the image "
    "to 8 or 16 bits per channel and apply the filter again.";
char const kRenderGeneralErrorText[] = "A general error occurred while rendering the effect.";
char const kRenderOutOfMemoryText[] = "The filter ran out of available memory while rendering the effect.";

namespace
{

// 50 * 1024 * 1024, the most that DoPrepare leaves in the host's maxSpace.
constexpr int32_t kMaxSpaceCap = 52428800;

// While empty, version checks use kPlatformSystemVersion.
std::optional<SystemVersion> gInjectedVersion;

// A failure leaves the slot null instead of reporting it, so users of a suite have to test its
// pointer.
template <class Suite> void Acquire(char const* name, int32_t version, Suite const*& slot)
{
    void const* suite = nullptr;
    slot = s_SPBasic->AcquireSuite(name, version, &suite) == kSPNoError ? static_cast<Suite const*>(suite)
                                                                        : nullptr;
}

template <class Suite> void Release(char const* name, int32_t version, Suite const*& slot)
{
    // A null slot is skipped, which lets ReleaseSuites run twice in a row, as it does after
    // DoFinish.
    if (slot && s_SPBasic)
        s_SPBasic->ReleaseSuite(name, version);
    slot = nullptr;
}

// The pointer is reset so that the next selector starts a new run with fresh globals.
void DestroyGlobals()
{
    delete gFilterGlobals;
    gFilterGlobals = nullptr;
}

// The real path of a file, empty when it cannot be resolved.
std::string RealPath(std::string const& path)
{
    char resolved[PATH_MAX];
    return !path.empty() && ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

} // namespace

// --- platform stand-ins ---

bool SystemVersionAtLeast(SystemVersion const& system, int major, int minor, int third)
{
    if (system.major != major)
        return system.major > major;
    if (system.minor != minor)
        return system.minor > minor;
    return system.third >= third;
}

bool MacOSVersionNumberAtLeast(int major, int minor, int third)
{
    return SystemVersionAtLeast(gInjectedVersion.value_or(kPlatformSystemVersion), major, minor, third);
}

void InjectSystemVersionForTesting(SystemVersion const* version)
{
    gInjectedVersion = version ? std::optional<SystemVersion>(*version) : std::nullopt;
}

std::string GetFolderContainingBundle()
{
    // Looking up the address of this very function finds the module that contains it, not the host
    // program that loaded it.
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&GetFolderContainingBundle), &info) || !info.dli_fname)
        return std::string();
    std::string const file = RealPath(info.dli_fname);
    std::size_t const slash = file.rfind('/');
    // Keeps at least one character, so a module directly in the root gives "/" and not an empty
    // text, while "/a/b/c.so" gives "/a/b".
    return slash == std::string::npos ? std::string() : file.substr(0, std::max<std::size_t>(slash, 1));
}

// Decides whether a stored session and process number may be attached to. The session must be 1 to
// 10 digits, the process must be running, and its executable must be the server program. The last
// test matters because the system reuses process numbers, so a stored one may by now belong to
// another program.
bool ReplayTargetIsOurs(std::string const& session, int32_t pid)
{
    if (session.empty() || session.size() > 10 ||
        !std::all_of(session.begin(), session.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
        return false;
    if (pid <= 0 || !platform::IsProcessRunning(pid))
        return false;
    // Resolved first, because the /proc link names the real file and a path through symbolic links
    // would never compare equal.
    std::string const program = RealPath(ServerProgramPath());
    if (program.empty())
        return false;
    // readlink writes no terminator, so the text is built from the returned length. A failure
    // returns -1 and counts as no match.
    char running[PATH_MAX];
    ssize_t const length =
        ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), running, sizeof running - 1);
    return length > 0 && std::string(running, std::size_t(length)) == program;
}

// --- entry ---

extern "C" void BrushfoldEntryPoint(int16_t selector, FilterRecord* record, intptr_t* data, int16_t* result)
{
    // The host's data slot is passed along but not used; the state of a run lives in
    // gFilterGlobals.
    FilterHandleSelector(selector, record, reinterpret_cast<long*>(data), result, 0);
}

extern "C" void BrushfoldSetAlertPresenter(AlertProc present)
{
    platform::HandAlertsToHost(present);
}

void FilterHandleSelector(int16_t selector, FilterRecord* record, long*, int16_t* result, int init)
{
    // Leaves before the record is touched, so an about call neither needs a filter record nor
    // starts a run.
    if (selector == kFilterSelectorAbout)
        return;
    // Has to come first, because AcquireSuites takes the basic suite from this record.
    gFilterRecord = record;
    PhotoshopSelectorHandler::AcquireSuites();
    JzPhotoshopUtil::Enable32BitCoordinates();
    JzPhotoshopUtil::Host_Can_Convert_Colors(0, 0);
    try
    {
        // The first selector of a run creates the globals and later ones find them, until DoFinish
        // or a failure destroys them.
        if (!gFilterGlobals)
        {
            gFilterGlobals = new FilterGlobals();
            gFilterGlobals->Init(init);
            // A new run: nothing of an earlier run's verdict may reach this run's finish.
            selector_result = 0;
        }
        switch (selector)
        {
        case kFilterSelectorParameters:
            *result = PhotoshopSelectorHandler::DoParameters();
            break;
        case kFilterSelectorPrepare:
            *result = PhotoshopSelectorHandler::DoPrepare();
            break;
        case kFilterSelectorStart:
            *result = PhotoshopSelectorHandler::DoStart();
            if (*result != 0)
            {
                // A failed start is finished right here, which closes the connection, if there is
                // one, and destroys the globals. The result of DoFinish is dropped, so the host
                // still gets the code from start.
                selector_result = *result;
                PhotoshopSelectorHandler::DoFinish();
            }
            break;
        case kFilterSelectorContinue:
            *result = PhotoshopSelectorHandler::DoContinue();
            selector_result = *result;
            break;
        case kFilterSelectorFinish:
            *result = PhotoshopSelectorHandler::DoFinish();
            break;
        default:
            break;
        }
    }
    catch (std::bad_alloc const&)
    {
        // This handler stands before the one for std::exception, from which bad_alloc derives; the
        // other way round, lack of memory would be reported as -1.
        DestroyGlobals();
        *result = kMemFullErr;
    }
    catch (std::exception const& e)
    {
        // Runtime errors (mostly of the link to the application), and the IPC library's own
        // exceptions, which must not reach the host either.
        DestroyGlobals();
        platform::WriteConsoleLine(e.what());
        *result = -1;
    }
    catch (...)
    {
        DestroyGlobals();
        platform::WriteConsoleLine("An unknown failure ended the filter.");
        *result = -1;
    }
    PhotoshopSelectorHandler::ReleaseSuites();
}

// Names and versions here must stay in step with ReleaseSuites, since the host counts an
// acquisition by that pair.
void PhotoshopSelectorHandler::AcquireSuites()
{
    s_SPBasic = gFilterRecord ? gFilterRecord->sSPBasic : nullptr;
    if (!s_SPBasic)
        return;
    Acquire(kChannelPortsSuiteName, kChannelPortsSuiteReadVersion, s_SPChannelPorts);
    Acquire(kDescriptorRegistrySuiteName, kDescriptorRegistrySuiteVersion, s_SPRegistry);
    Acquire(kActionDescriptorSuiteName, kActionDescriptorSuiteVersion, s_PSActionDescriptor);
    Acquire(kHandleSuiteName, kHandleSuiteVersion, s_PSHandleSuite);
    Acquire(kColorSpaceSuiteName, kColorSpaceSuiteVersion, s_PSColorSpaceSuite);
    Acquire(kZStringSuiteName, kZStringSuiteVersion, s_ASZStringSuite);
}

void PhotoshopSelectorHandler::ReleaseSuites()
{
    Release(kChannelPortsSuiteName, kChannelPortsSuiteReadVersion, s_SPChannelPorts);
    Release(kDescriptorRegistrySuiteName, kDescriptorRegistrySuiteVersion, s_SPRegistry);
    Release(kActionDescriptorSuiteName, kActionDescriptorSuiteVersion, s_PSActionDescriptor);
    Release(kHandleSuiteName, kHandleSuiteVersion, s_PSHandleSuite);
    Release(kColorSpaceSuiteName, kColorSpaceSuiteVersion, s_PSColorSpaceSuite);
    Release(kZStringSuiteName, kZStringSuiteVersion, s_ASZStringSuite);
}

void PhotoshopSelectorHandler::DisplayAlert(std::string const& title, std::string const& message)
{
    platform::AlertRequest request;
    request.style = platform::AlertStyle::Stop;
    request.header = title;
    request.message = message;
    platform::ShowAlert(request);
}

bool PhotoshopSelectorHandler::CheckRequirements()
{
    if (MacOSVersionNumberAtLeast(10, 5, 0))
        return true;
    DisplayAlert("Error", kSystemRequirementText);
    return false;
}

int16_t PhotoshopSelectorHandler::DoPrepare()
{
    if (!CheckRequirements())
        return 1;
    // Only ever lowers the host's figure: an offer of 20 MiB stays, one of 200 MiB becomes 50 MiB.
    gFilterRecord->maxSpace = std::min(gFilterRecord->maxSpace, kMaxSpaceCap);
    return 0;
}

// Needs editable transparency and an alpha state that is the same for input and output. Quiet
// suppresses only the message, not the refusal.
bool PhotoshopSelectorHandler::CanProcess(IntRect const&, bool, bool quiet)
{
    FilterRecord* record = gFilterRecord;
    bool const editable = record->filterCase != kFilterCaseProtectedTransparencyNoSelection &&
                          record->filterCase != kFilterCaseProtectedTransparencyWithSelection;
    if (editable && JzPhotoshopUtil::In_Alpha(record) == JzPhotoshopUtil::Out_Alpha(record))
        return true;
    if (!quiet)
        DisplayErrorMessage(kEditableTransparencyText);
    return false;
}

void PhotoshopSelectorHandler::SendImageAttributes(PluginParameterMap const& parameters,
                                                   msgBase::enSelector selector)
{
    // Both reported sizes must be present to replace the real areas. With 800 and 600, layer and
    // document both become 0, 0, 800, 600; with only one of them the real areas are sent.
    IntRect layer = JzPhotoshopUtil::LayerArea();
    IntRect document = JzPhotoshopUtil::DocumentArea();
    auto const* width = FindParameter<int32_t>(parameters, keys::kReportedWidth);
    auto const* height = FindParameter<int32_t>(parameters, keys::kReportedHeight);
    if (width && height)
        layer = document = IntRect(0, 0, *width, *height);
    gFilterGlobals->SendImage(layer, document, selector);
}

// The order counts: checks and the mask copy come before any connection, so their failures leave
// no application to close. Later failures return with the connection open and rely on
// FilterHandleSelector calling DoFinish.
int16_t PhotoshopSelectorHandler::DoStart()
{
    FilterGlobals& globals = *gFilterGlobals;
    FilterRecord* record = gFilterRecord;
    if (!JzPhotoshopUtil::Verify_Host_Capabilities(false))
        return 1;
    // The application reads and writes 8- and 16-bit samples only; a float document would come back
    // with wrong pixels, so it is refused before anything starts.
    if (JzPhotoshopUtil::BytesPerChannel() == 4)
    {
        platform::WriteConsoleLine(kFloatDocumentText);
        if (JzPhotoshopUtil::ShowUserInterface())
            DisplayErrorMessage(kFloatDocumentText);
        return 1;
    }
    bool fromTransparency = false;
    bool uniform = false;
    JzResult const masked = JzCopyMask::CopyWholeMask(globals.wholeMask, false, fromTransparency, uniform);
    globals.maskFromTransparency = fromTransparency;
    globals.maskIsUniform = uniform;
    if (masked != 0)
        return int16_t(int32_t(masked));
    // The plug-in applies the selection itself, through the mask.
    record->autoMask = 0;

    PluginParameterMap parameters;
    ReadParametersFromHostParameterBlock(parameters);
    ReadParametersFromHostScriptingSystem(parameters);

    bool attached = false;
    if (globals.inNewLayerReplay)
    {
        auto const* storedSession = FindParameter<std::string>(parameters, keys::kReplaySession);
        auto const* storedPid = FindParameter<int32_t>(parameters, keys::kReplayProcess);
        std::string const session = storedSession ? *storedSession : std::string();
        int32_t const pid = storedPid ? *storedPid : 0;
        // Both values are needed. If either is missing, the replay goes on with a new application
        // and no console line.
        if (pid != 0 && !session.empty())
        {
            if (ReplayTargetIsOurs(session, pid))
                attached = globals.attach(session, pid);
            else
                platform::WriteConsoleLine("The stored replay does not name our waiting application; "
                                           "starting a new one.");
        }
        if (attached)
        {
            // The attached application is not sent the parameters again, only the environment, the
            // image unless it is to be skipped, and the replay notice.
            globals.SendEnvironment();
            if (!globals.skipImageOnAttach)
                SendImageAttributes(parameters, msgBase::kSendOneImageAgain);
            globals.SendApplyingInNewLayer();
        }
    }
    // These keys serve only the replay, so they are removed once read and do not reach a new
    // application through SetParameters.
    for (int32_t key : {keys::kReplaySession, keys::kReplayProcess, keys::kNewLayerName})
        parameters.erase(key);
    // A replay shows no dialog, even when the host allows one.
    show_dialogs = JzPhotoshopUtil::ShowUserInterface() && !globals.inNewLayerReplay;
    if (!attached)
    {
        globals.connect();
        globals.SendEnvironment();
        if (globals.inNewLayerReplay)
            globals.SendApplyingInNewLayer();
        // Starts as a refusal, so the dialog counts as accepted only if the result has been set to
        // 0 by the time serving ends.
        RemoteResult = 1;
        SendImageAttributes(parameters, msgBase::kSendOneImage);
        globals.SetParameters(parameters);
    }
    // Asked after connecting. The 1 returned here is not -1, so DoFinish still closes the
    // connection.
    if (!CanProcess(IntRect(), false, !show_dialogs))
        return 1;
    if (show_dialogs)
    {
        JzPhotoshopUtil::Watch_Cursor_Active(record, false);
        try
        {
            globals.ShowUI();
            globals.ShowWindowAndServeCallbacks(globals.GetHostWindowID());
            // When this is false, DoFinish leaves the parameters stored in the host untouched.
            globals.userAccepted = RemoteResult == 0;
            if (RemoteResult != 0)
            {
                JzPhotoshopUtil::ClearImageRequests();
                return int16_t(RemoteResult);
            }
        }
        catch (...)
        {
            // The -1 returned below makes DoFinish skip both storing and disconnecting, so no
            // further call goes over a link that has just failed.
            globals.userAccepted = false;
            JzPhotoshopUtil::ClearImageRequests();
            return -1;
        }
    }
    // Fetched again, because the dialog may have changed the values sent earlier.
    parameters = globals.GetParameters();
    auto const* newLayer = FindParameter<int32_t>(parameters, keys::kOutputOnNewLayer);
    // Needs a stored value above 0 and a host that offers the feature. DoContinue then renders
    // nothing, and DoFinish keeps the session for the replay.
    globals.outputOnNewLayer = newLayer && *newLayer > 0 && JzPhotoshopUtil::OutputOnNewLayerAvailable();
    JzPhotoshopUtil::StillWorking();
    return 0;
}

int16_t PhotoshopSelectorHandler::DoContinue()
{
    FilterGlobals& globals = *gFilterGlobals;
    // Cleared on entry so that requests left by an earlier step are not repeated, and once more
    // after rendering.
    JzPhotoshopUtil::ClearImageRequests();
    if (globals.outputOnNewLayer || globals.suppressFinalRendering)
        return 0;
    // Bringing the host to the front after the dialog is the window system's; nothing to do here.
    int32_t remote = -1;
    try
    {
        globals.TriggerRendering();
        globals.serveCallbacksUntilDone();
        remote = RemoteResult;
    }
    catch (std::bad_alloc const&)
    {
        // Passed on to FilterHandleSelector, which destroys the globals and reports kMemFullErr.
        // Other standard exceptions become -1 here, so the globals live on until finish.
        throw;
    }
    catch (std::exception const& e)
    {
        platform::WriteConsoleLine(e.what());
        remote = -1;
    }
    // Codes other than the two handled below go to the host unchanged, for example 1.
    int16_t result = int16_t(remote);
    if (remote == -1)
    {
        if (globals.inNewLayerReplay)
            DisplayErrorMessage(kRenderGeneralErrorText);
        result = -1;
    }
    else if (remote == kMemFullErr)
    {
        if (globals.inNewLayerReplay)
            DisplayErrorMessage(kRenderOutOfMemoryText);
        // In a replay the message has been shown just above, so the host gets a plain 1; otherwise
        // it gets the memory error itself.
        result = globals.inNewLayerReplay ? 1 : kMemFullErr;
    }
    JzPhotoshopUtil::ClearImageRequests();
    return result;
}

int16_t PhotoshopSelectorHandler::DoFinish()
{
    FilterGlobals* globals = gFilterGlobals;
    // No connection: start ended before any launch or attach.
    if (globals && selector_result != -1 && globals->ownChannel())
    {
        // With output on a new layer and an interface, the application is left for the replay to
        // attach to. Without an interface the connection is closed as usual.
        bool const keepForReplay = globals->outputOnNewLayer && JzPhotoshopUtil::ShowUserInterface();
        bool stored = true;
        if (globals->userAccepted)
        {
            try
            {
                PluginParameterMap parameters = globals->GetParameters();
                if (keepForReplay)
                {
                    // DoStart of the replay reads this pair back and checks it with
                    // ReplayTargetIsOurs before attaching.
                    parameters[keys::kReplaySession] = globals->session();
                    parameters[keys::kReplayProcess] = int32_t(globals->remoteProcessId());
                }
                WriteParametersToHostScriptingSystem(parameters);
                WriteParametersToHostParameterBlock(parameters);
            }
            catch (std::bad_alloc const&)
            {
                // The failure replaces the verdict, and the flag skips detach and disconnect; only
                // the clean-up at the end still runs.
                selector_result = kMemFullErr;
                stored = false;
            }
        }
        if (stored)
        {
            try
            {
                if (keepForReplay)
                    globals->detach();
                else
                    globals->disconnect();
            }
            catch (std::bad_alloc const&)
            {
                selector_result = kMemFullErr;
            }
        }
    }
    // Runs on every normal way through, even without globals, because deleting a null pointer does
    // nothing.
    DestroyGlobals();
    gFilterRecord = nullptr;
    ReleaseSuites();
    // Returning the kept verdict means that a failed rendering is still reported after a finish
    // that went well.
    return selector_result;
}
