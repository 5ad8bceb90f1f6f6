#pragma once

// The per-run object of the filter plug-in: the link to the render application (ServerProxy) plus
// what one run needs — the whole-image mask and the run's flags, the shared buffers of the pixel
// traffic, the host-version flag and the handlers of the application's requests.

#include "imaging/core/IntRect.h"
#include "imaging/core/JzImageBuffer.h"
#include "ipc/memory/IPCMemoryBuffer.h"
#include "ipc/messages/Messages.h"
#include "platform/hostapi/HostApi.h"
#include "plugins/photoshop/PluginParameters.h"
#include "plugins/photoshop/ServerProxy.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Process-wide state of the plug-in that lives as long as the host keeps it loaded (defined in
// FilterGlobals.cpp; the selector entry and the parameter readers set them, the handlers read them).
extern int32_t RemoteResult;        // the application's verdict, written by the handlers
extern double ProgressStart;        // this run's share of the host's progress bar, 0.0 ..
extern double ProgressEnd;          // .. 1.0
extern bool hasParameterBlock;      // the host's descriptor carried the filter's parameters
extern bool runningInsideAutolayer; // the run is a replay driven by the automation plug-in
extern bool show_dialogs;           // the current run shows the application's dialog

/// The four values of a rectangle in message order x0, x1, y0, y1.
msgRect RectToRect(IntRect const& rect);

/// The host result of the application's render result: 0, 1, -1 and -108 pass, the host's
/// out-of-space -12100 is -108, a user cancel (-128) is 1, anything else -1.
int32_t MapRenderResult(int32_t renderResult);

/// The host's progress out of 10,000 for done of total (total > 0) within the share start..end of the
/// bar: done is held to 0..total and the arithmetic is 64-bit.
int32_t ProgressOutOf10000(int32_t done, int32_t total, double start, double end);

class FilterGlobals : public ServerProxy
{
public:
    FilterGlobals();
    ~FilterGlobals() override;

    void Init(int) {}

    /// The render wait of ServerProxy.
    void serveCallbacksUntilDone() override;
    virtual long GetHostWindowID() { return 0; }

    // Handlers of the application's requests, each answering the message it is given.
    void ProcessOnOK(msgBase* message);
    void ProcessOnCancel(msgBase* message);
    void ProcessFinishedRenderingImage(msgBase* message);
    void ProcessPickColor(msgBase* message);
    void ProcessConvertColor(msgBase* message);
    void ProcessProgressAbort(msgBase* message);
    void ProcessColorCorrectCarbon(msgBase* message);
    // Pixel traffic (PixelTransfer.cpp).
    void ProcessReadScaledInputPixels(msgBase* message);
    void ProcessReadScaledMaskPixels(msgBase* message);
    void ReadMaskPixels(msgBase* message);
    void ProcessWriteOutputPixels(msgBase* message);
    void ProcessConverByteImageColorSpace(msgBase* message);
    void ProcessColorCorrect(msgBase* message);
    void ProcessColorCorrectCocoa(msgBase* message);

    // Messages to the application.
    void SendEnvironment();
    void SendApplyingInNewLayer();
    /// msgSendOneImage with selector 3 (new launch) or 4 (re-attach).
    void SendImage(IntRect const& layer, IntRect const& document, msgBase::enSelector selector);
    void ShowUI();
    void TriggerRendering();

    /// The host's '8BIM' 'unnm' property copied into buffer when it is shorter than size bytes;
    /// otherwise, or without it, size zero bytes.
    void GetDocumentName(char* buffer, int size);

    /// The host is a photo editor of major version 12 or later (probed at construction).
    bool HostIsVersion12OrLater() const { return hostIsVersion12OrLater; }

    // ---- run state ----
    std::unique_ptr<JzImageBuffer> wholeMask; // null: the whole image is open to the filter
    bool maskIsUniform = false;
    bool maskFromTransparency = false;
    bool outputOnNewLayer = false;
    bool inNewLayerReplay = false;
    bool userAccepted = true;
    bool suppressFinalRendering = false;
    bool skipImageOnAttach = false;
    bool applyingInNewLayer = false;

    // ---- shared buffers: openers of the application's files, never creating or deleting one ----
    IPCMemoryBuffer inputBuffer{false};
    IPCMemoryBuffer outputBuffer{false};
    IPCMemoryBuffer maskBuffer{false};
    IPCMemoryBuffer colorCorrectInput{false};
    IPCMemoryBuffer colorCorrectOutput{false};

    // ---- the colour correction's drawing surface, kept while blocks keep their size ----
    std::unique_ptr<hostapi::DisplaySurface> colorCorrectContext;
    std::shared_ptr<std::vector<uint8_t>> colorCorrectPixels;
    IntRect colorCorrectRect;

    bool hostIsVersion12OrLater = false;

    // ---- parameter members (block kept by the parameter code; definitions in its own files) ----
    // FilterGlobalsParameters.cpp: the parameter exchange with the application.
    static std::vector<char> FlattenParameters(PluginParameterMap const& parameters);
    static PluginParameterMap UnflattenParameters(std::vector<char> const& block);
    /// Hands a non-empty map to the application (msgSetParameters over a shared buffer).
    void SetParameters(PluginParameterMap const& parameters);
    /// The application's current parameters; empty when it has none or refuses.
    PluginParameterMap GetParameters();
    int32_t GetParametersSize();
    /// The application's answers for the new-layer keys; layerName receives 65 UTF-16 units.
    void GetNewLayerParams(bool& notMode2, bool& mode3, bool& mode4, std::string& filterName,
                           std::string& filterIdentifier, char layerName[130]);
    // ---- end of parameter members ----

protected:
    /// Maps the named buffer again when the flag is set or the name changed; otherwise keeps the
    /// current mapping. Throws InterProcessException for a name that cannot be opened.
    static void ReopenIfNeeded(IPCMemoryBuffer& buffer, char const (&name)[kMessageNameBytes], bool renewed);

private:
    void ProbeHostVersion();
};
