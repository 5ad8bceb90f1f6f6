// The automation plug-in module: the autolayer-plugin library behind its exports, and the hand-over
// of the host's alert presenter to the module's own copy of the platform code.

#include "platform/alert/NativeAlert.h"
#include "platform/hostapi/HostApi.h"

extern "C" void BrushfoldSetAlertPresenter(hostapi::AlertProc present)
{
    if (!present)
    {
        platform::SetAlertPresenter({});
        return;
    }
    platform::SetAlertPresenter([present](platform::AlertRequest const& request)
                                { return present(request.header.c_str(), request.message.c_str()); });
}
