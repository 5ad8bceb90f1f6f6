#pragma once

// A plug-in module carries its own copy of the platform code, so the alerts it raises would not
// reach the presenter its host set up. The module exports hostapi::kAlertPresenterEntryName, and
// the host hands its presenter over through it.

#include "platform/hostapi/HostApi.h"

namespace platform
{

/// Routes the module's alerts to the host's presenter; null restores the module's own.
void HandAlertsToHost(hostapi::AlertProc present);

} // namespace platform
