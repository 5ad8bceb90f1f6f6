// brushfold4-installer -quiet [--root FOLDER] [--host-root FOLDER]
// The installer's entry point. With "-quiet" as its first argument it installs without a window
// into every host found: the program and its data below the install root (default /opt/quillmoor),
// the plug-ins into the hosts, the presets for the photo-library host. It exits 0 when everything
// was installed, 1 with the reason on standard error when something was not or administrator
// rights were refused, 2 for a command line it cannot use. Started any other way (also with
// "-quiet" later on the line) it opens the installer's window.
#include "installer/install/InstallFilesController.h"
#include "installer/install/SilentInstall.h"
#include "installer/locations/InstallerTexts.h"
#include "installer/runner/PkexecPrivilegedRunner.h"
#include "platform/resources/StringTables.h"
#ifdef BRUSHFOLD_INSTALLER_WIZARD
#include "installer/wizard/WizardMain.h"

#include <QApplication>
#endif

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace
{

constexpr char kUsage[] = "usage: brushfold4-installer -quiet [--root FOLDER] [--host-root FOLDER]\n";

void PrintLine(std::FILE* stream, QString const& line)
{
    std::fprintf(stream, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stream);
}

/// The installer is a bundle: its program in bin/, its texts and the files it installs in
/// Resources/, the plug-ins as shipped in SharedSupport/. False, said on standard error, when the
/// files to install are missing.
bool FindBundle(installer::InstallRoots& roots)
{
    QString const bundle = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
    roots.bundleResources = bundle + QStringLiteral("/Resources");
    roots.bundleSharedSupport = bundle + QStringLiteral("/SharedSupport");
    if (!QFileInfo(roots.bundleResources + QStringLiteral("/files/HD")).isDir())
    {
        std::fprintf(stderr, "brushfold4-installer: the files to install are missing from %s\n",
                     roots.bundleResources.toLocal8Bit().constData());
        return false;
    }
    platform::RegisterBundle(installer::kInstallerBundle, roots.bundleResources.toStdString());
    return true;
}

int SilentInstall(QStringList const& options)
{
    installer::InstallRoots roots;
    QString hostRoot = QStringLiteral("/");
    for (int i = 0; i < options.size(); ++i)
    {
        QString const& option = options[i];
        bool const known = option == QLatin1String("--root") || option == QLatin1String("--host-root");
        if (!known || i + 1 >= options.size() || !QDir::isAbsolutePath(options[i + 1]))
        {
            std::fprintf(stderr, "brushfold4-installer: %s needs an absolute folder\n%s",
                         option.toLocal8Bit().constData(), kUsage);
            return 2;
        }
        (option == QLatin1String("--root") ? roots.installRoot : hostRoot) = QDir::cleanPath(options[++i]);
    }
    if (!FindBundle(roots))
        return 1;

    installer::PkexecPrivilegedRunner runner(
        installer::PkexecPrivilegedRunner::InstalledHelperPath(),
        installer::InstallFilesController::PrivilegedRoots(roots, hostRoot));
    QString reason;
    int const status = installer::RunSilentInstall(
        roots, hostRoot, runner, [](QString const& line) { PrintLine(stdout, line); }, &reason);
    if (status != 0)
        PrintLine(stderr, QStringLiteral("brushfold4-installer: %1").arg(reason));
    return status;
}

} // namespace

int main(int argc, char** argv)
{
#ifdef BRUSHFOLD_INSTALLER_WIZARD
    if (installer::OpensWizard(argc, argv))
    {
        QApplication application(argc, argv);
        installer::InstallRoots roots;
        return FindBundle(roots) ? installer::RunWizard(roots) : 1;
    }
#endif
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() >= 2 && arguments[1] == QLatin1String("-quiet"))
        return SilentInstall(arguments.mid(2));
    // A build without widgets has no window to offer.
    std::fprintf(stderr, "brushfold4-installer: this installer has no window; install with -quiet\n%s",
                 kUsage);
    return 2;
}
