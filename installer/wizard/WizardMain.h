#pragma once

#include "installer/locations/PlugInFilesModel.h"

namespace installer
{

/// Whether the installer's command line asks for the window: anything but "-quiet", exactly so
/// written, as the first argument after the program's name.
bool OpensWizard(int argc, char const* const* argv);

/// The installer's window on this machine: the hosts below "/", the privileged side through
/// pkexec, the alerts as message boxes. Runs until the window closes; needs the QApplication.
int RunWizard(InstallRoots const& roots);

} // namespace installer
