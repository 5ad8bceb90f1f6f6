/*
 * Finds the hosts below `hostRoot`, hands them to one InstallFilesController and turns its outcome
 * into an exit status.
 */
#include "installer/install/SilentInstall.h"

#include "installer/hosts/HostsModel.h"
#include "installer/install/InstallFilesController.h"

namespace installer
{

int RunSilentInstall(InstallRoots const& roots, QString const& hostRoot, PrivilegedRunner& runner,
                     std::function<void(QString const&)> const& log, QString* reason)
{
    HostEnvironment environment;
    environment.hostRoot = hostRoot;
    environment.installRoots = roots;
    environment.log = log;
    HostsModel const hosts(environment);

    InstallFilesController controller(roots, hostRoot, runner);
    controller.setLog(log);
    controller.install(hosts.foundHosts(), true);
    controller.finishRun();
    // `reason` is written only on failure and must then point to a string; a failure that brings
    // no text of its own gets the general sentence.
    if (controller.successfulInstall())
        return 0;
    *reason = controller.failureReason().isEmpty() ? QStringLiteral("The installation failed.")
                                                   : controller.failureReason();
    return 1;
}

} // namespace installer
