#pragma once

// The automation plug-in that replays a filter run on a new layer: its start-up and shut-down
// with the host registry entries shared with the filter plug-in, its texts and alerts, the host
// events it plays and the replay driven by the host's event notification.

#include "plugins/autolayer/AutomationPlugin.h"

#include <string>

namespace autolayer
{

// A fixed underlying type: every int a caller passes is a value of the enum, so a number outside the
// list (which gets the fallback text) is no undefined behaviour.
enum AutolayerString : int
{
    kStringPluginName = 0,
    kStringApplyFilterInNewLayer = 1,
    kStringErrorCreatingLayer = 2,
    kStringErrorLoading = 3,
    kStringErrorInvokedDirectly = 4,
};

constexpr char kBundleIdentifier[] = "com.quillmoor.brushfold4.autolayer";
constexpr char kLoadedRegistryKey[] = "13EA872F-9089-Brushfold 4-4cda-B2A0-C3E62A4EF52B";
constexpr char kElementsRegistryKey[] = "1111a5ef-2c42-4cd0-80fa-c15fbb04551b";
constexpr char kRunningRegistryKey[] = "Running from Brushfold 4 Autolayer";
constexpr char kUnknownString[] = "<Unknown string>";

/// The result that the replay hands back to the host's suspended history.
extern int32_t gError;

class AutoLayerPlugin : public AutomationPlugin
{
public:
    explicit AutoLayerPlugin(hostapi::SPPlugin plugin) : AutomationPlugin(plugin) {}
    ~AutoLayerPlugin() override;

    int32_t DoIt(hostapi::PSActionsPlugInMessage* message) override;
    int32_t StartupPlugin(hostapi::SPInterfaceMessage* message) override;
    int32_t ShutdownPlugin(hostapi::SPInterfaceMessage* message) override;
    int32_t UnloadPlugin(hostapi::SPInterfaceMessage* message) override;

    static std::string GetTranslatedString(AutolayerString which);
    static void* GetParentWindow() { return nullptr; }
    bool HostIsElements();
    bool HostIsPhotoshopCS4OrEarlier();
    bool NotifiersInstalled() const { return notifiersInstalled_; }

    // Plays of host events; each throws the host's failure as an int.
    void PlayCopyToLayer();
    void PlayDuplicateCurrentLayer();
    void PlayLoadOpacityChannelAsSelection();
    void PlayLoadSmartLayerMaskAsSelection();
    void PlayDropSelection();
    void PlayMakeNewLayer(unsigned char above);
    void PlaySetLayerName(std::string const& name);
    void PlaySetLayerOpacity(int percent);
    void PlayRerunFilter(char* filterStringId, bool smartObject);
    void PlayDeleteSmartFilterLayer(int index);

    // Queries of the document.
    bool DocumentHasBackgroundLayer();
    int32_t GetIndexOfCurrentLayer();
    bool IsCurrentLayerBackgroundLayer();
    bool GetIsLayerSmartObject(unsigned int index);
    int32_t GetSmartLayerCount(unsigned int index);

    /// The replay of one recorded filter event.
    bool Execute(ActionDescriptor descriptor);

private:
    void RemoveNotifiers();
    void QueryHost();
    void Alert(AutolayerString message);

    bool notifiersInstalled_ = false;
    bool first_time = true;
    bool host_is_elements = false;
    bool host_is_photoshop_cs4_or_earlier = false;
};

/// The event notifier registered at start-up; never lets a failure out.
void EventFilter(hostapi::DescriptorTypeID event, ActionDescriptor descriptor, int32_t recordOptions,
                 void* data);

/// The data the suspended history hands to Execute.
struct ReplayData
{
    AutoLayerPlugin* plugin;
    ActionDescriptor descriptor;
};
SPErr Execute(void* data);

/// Makes the resource folder of the module's bundle known, once, unless a folder is known already.
void RegisterBundleOnce();

} // namespace autolayer
