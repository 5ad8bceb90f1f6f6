#pragma once

#include "installer/locations/PlugInFilesModel.h"
#include "installer/runner/PrivilegedRunner.h"

#include <QString>
#include <functional>

namespace installer
{

/// The installation without a window: every host found below `hostRoot` receives the plug-ins
/// (and the photo-library host its preset), and the external-editor list names no host, there
/// being no wizard to ask. 0 when everything was installed; otherwise 1 with the reason in
/// `reason` (a file that could not be installed, refused rights).
int RunSilentInstall(InstallRoots const& roots, QString const& hostRoot, PrivilegedRunner& runner,
                     std::function<void(QString const&)> const& log, QString* reason);

} // namespace installer
