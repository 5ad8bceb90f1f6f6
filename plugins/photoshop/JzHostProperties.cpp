// The host access layer's questions about the host's state: the filter case, action playback,
// smart layers, output on a new layer, and which of the host's procedures and suites are there.

#include "plugins/photoshop/HostGlobals.h"
#include "plugins/photoshop/JzPhotoshopUtil.h"
#include "plugins/photoshop/detail/HostProbeCaches.h"

using namespace hostapi;

namespace
{

// The registry entry the automation plug-in leaves while it is loaded, and the one that only the
// Elements host has.
char const kAutomationPluginKey[] = "13EA872F-9089-Brushfold 4-4cda-B2A0-C3E62A4EF52B";
char const kElementsHostKey[] = "1111a5ef-2c42-4cd0-80fa-c15fbb04551b";

// Whether output on a new layer is possible, found at the first question of a load.
struct NewLayerCaches
{
    bool newLayerFirstTime = true;
    bool automationPluginLoaded = false;
    bool isHostElements = false;
};
NewLayerCaches gCaches;

// A missing procedure, an error and a value of zero all answer false, so a caller can't tell a
// property the host doesn't know from one that is off.
bool PropertyNonZero(uint32_t key)
{
    FilterRecord* r = gFilterRecord;
    if (!r || !r->propertyProcs || !r->propertyProcs->getPropertyProc)
        return false;
    intptr_t value = 0;
    return r->propertyProcs->getPropertyProc(kPropSignature, key, 0, &value, nullptr) == kNoErr && value != 0;
}

// Only the presence of the entry matters, so the descriptor is freed as soon as that is settled.
// s_SPRegistry must not be null; OutputOnNewLayerAvailable tests it first.
bool HasDescriptor(char const* key)
{
    ActionDescriptor d = nullptr;
    SPErr const err = s_SPRegistry->Get(key, &d);
    bool const found = err == kSPNoError && d != nullptr;
    if (d && s_PSActionDescriptor)
        s_PSActionDescriptor->Free(d);
    return found;
}

} // namespace

// Makes the next OutputOnNewLayerAvailable search the registry again.
void hostprobes::ForgetNewLayerProbe()
{
    gCaches = NewLayerCaches();
}

bool JzPhotoshopUtil::FilteringEntireImage()
{
    // Cases 1, 4 and 6 have no selection. Cases 2, 5 and 7 have one, but still count as the entire
    // image when the host supplies no mask. A floating selection, case 3, is never the entire
    // image.
    switch (gFilterRecord->filterCase)
    {
    case 1:
    case 4:
    case 6:
        return true;
    case 2:
    case 5:
    case 7:
        return !gFilterRecord->haveMask;
    default:
        return false;
    }
}

bool JzPhotoshopUtil::BackgroundNoSelection()
{
    return gFilterRecord->filterCase == 1;
}

bool JzPhotoshopUtil::BackgroundLayer()
{
    return gFilterRecord->filterCase == 1 || gFilterRecord->filterCase == 2;
}

bool JzPhotoshopUtil::SelectionExists()
{
    int16_t const c = gFilterRecord->filterCase;
    return c == 2 || c == 5 || c == 7;
}

// Leaves out case 1, a background without a selection, so CopyWholeMask doesn't ask for the
// opacity of a layer that has no transparency.
bool JzPhotoshopUtil::LayerWithoutSelection()
{
    return gFilterRecord->filterCase == 4 || gFilterRecord->filterCase == 6;
}

double JzPhotoshopUtil::GetInputImageResolutionDPI()
{
    // The resolution is 16.16 fixed point: 4718592 / 65536 = 72. Zero, negative and tiny values
    // fall back to 72.
    double const dpi = gFilterRecord->imageHRes / 65536.0;
    return dpi < 0.01 ? 72.0 : dpi;
}

bool JzPhotoshopUtil::playedBackInAction()
{
    return PropertyNonZero(kPropPlayingAction);
}

bool JzPhotoshopUtil::inSmartLayer()
{
    return PropertyNonZero(kPropSmartLayer);
}

bool JzPhotoshopUtil::OutputOnNewLayerAvailable()
{
    FilterRecord const* r = gFilterRecord;
    // Playback and smart layers can differ from run to run, so they are asked each time and come
    // before the cached registry search.
    if (r->propertyProcs && r->propertyProcs->getPropertyProc)
    {
        if (PropertyNonZero(kPropPlayingAction) || PropertyNonZero(kPropSmartLayer))
            return false;
    }
    if (gCaches.newLayerFirstTime)
    {
        // Cleared before the tests, so a suite or automation entry missing now leaves
        // automationPluginLoaded false and settles the answer until ForgetNewLayerProbe.
        gCaches.newLayerFirstTime = false;
        if (!s_SPRegistry || !s_PSActionDescriptor)
            return false;
        if (!HasDescriptor(kAutomationPluginKey))
            return false;
        gCaches.isHostElements = HasDescriptor(kElementsHostKey);
        gCaches.automationPluginLoaded = true;
    }
    else if (!gCaches.automationPluginLoaded)
        return false;
    // The depth is read afresh each time, as it belongs to the document and not to the host; only
    // 16 bits in Elements is ruled out.
    return !(gCaches.isHostElements && r->depth == 16);
}

// Without descriptor parameters there are no playback instructions to follow, so the dialog is
// shown.
bool JzPhotoshopUtil::ShowUserInterface()
{
    PIDescriptorParameters const* p = gFilterRecord->descriptorParameters;
    return !p || p->playInfo == kPlayDialogDisplay;
}

void JzPhotoshopUtil::Watch_Cursor_Active(FilterRecord* r, bool active)
{
    // The property suspends the watch cursor, so it takes the opposite of active: 0 when active, 1
    // when not.
    if (r->propertyProcs && r->propertyProcs->setPropertyProc)
        r->propertyProcs->setPropertyProc(kPropSignature, kPropWatchSuspension, 0, active ? 0 : 1, nullptr);
}

// The unnamed argument has no effect. The record itself is tested first because the other tests
// read through it.
bool JzPhotoshopUtil::Verify_Host_Capabilities(bool)
{
    FilterRecord const* r = gFilterRecord;
    return r && r->handleProcs && r->abortProc && r->progressProc && r->bufferProcs && r->displayPixels &&
           r->advanceState && r->colorServices;
}

bool JzPhotoshopUtil::ChannelPortsSuiteAvailable()
{
    DocumentInfo const* info = gFilterRecord->documentInfo;
    if (!s_SPBasic || !info || !info->targetCompositeChannels || !info->targetTransparency ||
        !info->mergedCompositeChannels || !info->mergedTransparency)
        return false;
    void const* suite = nullptr;
    if (s_SPBasic->AcquireSuite(kChannelPortsSuiteName, kChannelPortsSuiteVersion, &suite) != kSPNoError ||
        !suite)
        return false;
    // The suite was acquired only to learn that it exists; the release balances that. Code that
    // wants to use the suite needs a reference of its own.
    s_SPBasic->ReleaseSuite(kChannelPortsSuiteName, kChannelPortsSuiteVersion);
    return true;
}

// Unlike ChannelPortsSuiteAvailable, this acquires nothing and relies on the suite pointer already
// held in s_SPChannelPorts.
bool JzPhotoshopUtil::ChannelPortsAvailable()
{
    DocumentInfo const* info = gFilterRecord->documentInfo;
    return info && info->targetCompositeChannels && s_SPChannelPorts;
}
