#pragma once

#include "installer/locations/PlugInFilesModel.h"

namespace installer
{

/// The installer's window on this machine: the hosts below "/", the privileged side through
/// pkexec, the alerts as message boxes. Runs until the window closes; needs the QApplication.
int RunWizard(InstallRoots const& roots);

} // namespace installer
