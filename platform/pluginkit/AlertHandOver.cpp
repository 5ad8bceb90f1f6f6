/*
 * Wraps the host's function in a presenter that passes it the header and message of a request as C
 * strings.
 */
#include "platform/pluginkit/AlertHandOver.h"

#include "platform/alert/NativeAlert.h"

namespace platform
{

void HandAlertsToHost(hostapi::AlertProc present)
{
    if (!present)
    {
        SetAlertPresenter({});
        return;
    }
    SetAlertPresenter([present](AlertRequest const& request)
                      { return present(request.header.c_str(), request.message.c_str()); });
}

} // namespace platform
