/*
 * Tells from the command line whether the window is wanted, and runs it: the environment is filled
 * first, then the alert presenter is installed, then the wizard is built, centred on the primary
 * screen and shown.
 */
#include "installer/wizard/WizardMain.h"

#include "installer/runner/PkexecPrivilegedRunner.h"
#include "installer/wizard/SetupController.h"
#include "installer/wizard/WizardAlerts.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <cstdio>
#include <cstring>

namespace installer
{

bool OpensWizard(int argc, char const* const* argv)
{
    // With argc below 2, argv[1] is not compared; a "-quiet" in a later position still opens the
    // window.
    return argc < 2 || std::strcmp(argv[1], "-quiet") != 0;
}

int RunWizard(InstallRoots const& roots)
{
    QString const hostRoot = QStringLiteral("/");
    PkexecPrivilegedRunner runner(PkexecPrivilegedRunner::InstalledHelperPath(),
                                  InstallFilesController::PrivilegedRoots(roots, hostRoot));
    WizardEnvironment environment;
    environment.hosts.hostRoot = hostRoot;
    environment.hosts.installRoots = roots;
    environment.hosts.log = [](QString const& line)
    {
        std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
        std::fflush(stdout);
    };
    environment.runner = &runner;
    InstallWizardAlertPresenter();

    // Declared after the runner and so destroyed before it, as the environment carries only a
    // pointer to the runner.
    SetupController wizard(environment);
    QWidget* const window = wizard.mainWindow();
    if (QScreen const* screen = QApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    window->show();
    // Closing the window (finish, quit, or the window's own close button) ends the installer.
    return QApplication::exec();
}

} // namespace installer
