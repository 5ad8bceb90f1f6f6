#pragma once

// The filter plug-in's entry: the host calls BrushfoldEntryPoint once per selector (parameters,
// prepare, start, continue, finish). One run launches the render application (or re-attaches to
// one an earlier run left waiting), hands it the image, the environment and the stored parameters,
// serves it while its dialog is open and while it renders, and stores its parameters with the host.

#include "imaging/core/IntRect.h"
#include "ipc/messages/Messages.h"
#include "platform/hostapi/HostApi.h"
#include "plugins/photoshop/PluginParameters.h"

#include <cstdint>
#include <string>

class FilterGlobals;

// Process-wide state of the plug-in, kept while the host keeps it loaded.
extern FilterGlobals* gFilterGlobals; // the per-run object, from the first selector to finish
extern int16_t selector_result;       // the result start and continue hand to finish
extern hostapi::HandleSuite const* s_PSHandleSuite;
extern hostapi::ZStringSuite const* s_ASZStringSuite;

extern "C"
{
    /// The exported entry point (hostapi::kFilterEntryPointName).
    __attribute__((visibility("default"))) void
    BrushfoldEntryPoint(int16_t selector, hostapi::FilterRecord* record, intptr_t* data, int16_t* result);
    /// Lets the host show the plug-in's alerts (hostapi::kAlertPresenterEntryName); null restores the
    /// console.
    __attribute__((visibility("default"))) void BrushfoldSetAlertPresenter(hostapi::AlertProc present);
}

/// The dispatch by selector. The data pointer is not used; init goes to FilterGlobals::Init.
void FilterHandleSelector(int16_t selector, hostapi::FilterRecord* record, long* data, int16_t* result,
                          int init);

/// A system version, major.minor.third.
struct SystemVersion
{
    int major = 0;
    int minor = 0;
    int third = 0;
};
/// What this platform answers for the system version: it has every service of the oldest system
/// the plug-in supports.
constexpr SystemVersion kPlatformSystemVersion{10, 5, 0};
/// Whether system is at least major.minor.third (compared major first, then minor, then third).
bool SystemVersionAtLeast(SystemVersion const& system, int major, int minor, int third);
/// The same against the running system (the injected version when a test set one).
bool MacOSVersionNumberAtLeast(int major, int minor, int third);
/// Replaces the system's answer; null restores it. For tests.
void InjectSystemVersionForTesting(SystemVersion const* version);

/// The folder that holds the plug-in's own shared object (or the program it is linked into);
/// empty when it cannot be found.
std::string GetFolderContainingBundle();

/// Whether the replay keys of an earlier run name an application this run may attach to: a session
/// of 1 to 10 decimal digits and a positive process id of this user that runs the program a launch
/// would start. The keys come from the host's stored parameters, which an action file can fill
/// with anything.
bool ReplayTargetIsOurs(std::string const& session, int32_t pid);

class PhotoshopSelectorHandler
{
public:
    static void AcquireSuites();
    static void ReleaseSuites();

    static int16_t DoParameters() { return 0; }
    static int16_t DoPrepare();
    static int16_t DoStart();
    static int16_t DoContinue();
    static int16_t DoFinish();

    static bool CheckRequirements();
    /// Protected transparency, or input and output that disagree on alpha, cannot be filtered; the
    /// alert unless quiet. The rectangle and the first flag are not used.
    static bool CanProcess(IntRect const&, bool, bool quiet);
    /// The layer and document areas (both (0, 0, SSow, SSoh) when the map holds both sizes) to
    /// the application with selector 3 (launch) or 4 (re-attach).
    static void SendImageAttributes(PluginParameterMap const& parameters, msgBase::enSelector selector);

    static void DisplayErrorMessage(std::string const& text) { DisplayAlert("Error", text); }
    /// The native alert with one OK button.
    static void DisplayAlert(std::string const& title, std::string const& message);

    // The parameters kept by the host (HostParameterStore.cpp).
    static void ReadParametersFromHostParameterBlock(PluginParameterMap& parameters);
    static void ReadParametersFromHostScriptingSystem(PluginParameterMap& parameters);
    static void WriteParametersToHostScriptingSystem(PluginParameterMap const& parameters);
    static void WriteParametersToHostParameterBlock(PluginParameterMap const& parameters);
    static void WriteNewLayerParametersToHostScriptingSystem(PluginParameterMap const& parameters,
                                                             hostapi::ActionDescriptor descriptor);
    /// Ssps and Sspe, when both are present, become ProgressStart and ProgressEnd.
    static void CheckProgressBoundaries(hostapi::ActionDescriptor descriptor);
    static std::string toUtf8(std::vector<uint16_t> const& units) { return UnicodeToUtf8(units); }
    static std::vector<uint16_t> toUnicode(std::string const& text) { return Utf8ToUnicode(text); }
};

// Alert texts.
extern char const kSystemRequirementText[];
extern char const kEditableTransparencyText[];
extern char const kFloatDocumentText[];
extern char const kRenderGeneralErrorText[];
extern char const kRenderOutOfMemoryText[];
