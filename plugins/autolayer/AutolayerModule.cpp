// The automation plug-in module: the autolayer-plugin library behind its exports, and the hand-over
// of the host's alert presenter to the module's own copy of the platform code.

#include "platform/hostapi/HostApi.h"
#include "platform/pluginkit/AlertHandOver.h"

extern "C" void BrushfoldSetAlertPresenter(hostapi::AlertProc present)
{
    platform::HandAlertsToHost(present);
}
