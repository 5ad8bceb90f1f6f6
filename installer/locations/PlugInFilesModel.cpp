/*
 * Builds the installer's paths by joining fixed names to the install root, the bundle's
 * shared-support folder or the per-user data home. The longer paths are made from the shorter ones
 * through JoinPath, so a change to companyAppSupportPath or UserAppSupport moves everything below
 * it. Company and product names come from the string tables through InstallerText; without an
 * entry there, the key itself becomes part of the path. Nothing is created here: the disk is read
 * only to list a folder and to check one that the preferences name.
 */
#include "installer/locations/PlugInFilesModel.h"

#include "installer/defaults/BundleUserDefaults.h"
#include "installer/locations/InstallerTexts.h"
#include "platform/folders/ProgramFolders.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>

namespace installer
{

QString DefaultInstallRoot()
{
    // QStringLiteral takes a literal, so the build has to define the macro with its quotation
    // marks.
    return QStringLiteral(BRUSHFOLD_DEFAULT_INSTALL_ROOT);
}

QString JoinPath(QString const& folder, QString const& component)
{
    QString left = folder;
    // Slashes are stripped from both sides before one is put back, so "/" and "opt" give "/opt".
    // An empty folder also gives a path from "/", and an empty component leaves a trailing slash.
    while (left.endsWith(QLatin1Char('/')))
        left.chop(1);
    QString right = component;
    while (right.startsWith(QLatin1Char('/')))
        right.remove(0, 1);
    return left + QLatin1Char('/') + right;
}

PlugInFilesModel::PlugInFilesModel(InstallRoots roots) : roots_(std::move(roots)) {}

QString PlugInFilesModel::getSharedSupportPathInBundleWithSuffix(QString const& suffix) const
{
    return JoinPath(roots_.bundleSharedSupport, suffix);
}

QString PlugInFilesModel::getPlugInDirInBundle() const
{
    return getSharedSupportPathInBundleWithSuffix(QStringLiteral("PlugIn"));
}

QString PlugInFilesModel::getAutoLayerDirInBundle() const
{
    return getSharedSupportPathInBundleWithSuffix(QStringLiteral("AutoLayer"));
}

QString PlugInFilesModel::getStandAloneAppsDirInBundle() const
{
    return getSharedSupportPathInBundleWithSuffix(QStringLiteral("Standalone"));
}

QStringList PlugInFilesModel::getFullPathsOfFilesInBundle(QString const& folder) const
{
    QStringList paths;
    if (!QFileInfo(folder).isDir())
        return paths;
    // QDir::System adds entries that AllEntries leaves out, such as broken links, sockets and
    // device files.
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext())
    {
        entries.next();
        paths << JoinPath(folder, entries.fileName());
    }
    return paths;
}

QStringList PlugInFilesModel::getFullPathsOfPlugInsInBundle() const
{
    return getFullPathsOfFilesInBundle(getPlugInDirInBundle());
}

QString PlugInFilesModel::companyAppSupportPath() const
{
    // Cleaning works on the text alone: "/opt//x/" becomes "/opt/x", whether or not the folder
    // exists.
    return QDir::cleanPath(roots_.installRoot);
}

QString PlugInFilesModel::productAppSupportPath() const
{
    // The program finds its data in share/brushfold4 of the prefix it runs from.
    return JoinPath(JoinPath(companyAppSupportPath(), QStringLiteral("share")), QStringLiteral("brushfold4"));
}

QString PlugInFilesModel::appSupportPathForProduct(QString const& product) const
{
    return JoinPath(companyAppSupportPath(), product);
}

QString PlugInFilesModel::settingsInstallPath() const
{
    return productAppSupportPath();
}

QString PlugInFilesModel::UserAppSupport()
{
    return QString::fromStdString(platform::UserDataHome());
}

QString PlugInFilesModel::userAppSupportPathForProduct(QString const& product) const
{
    return JoinPath(JoinPath(UserAppSupport(), CompanyName()), product);
}

QString PlugInFilesModel::productUserAppSupportPath() const
{
    return userAppSupportPathForProduct(ProductName());
}

QString PlugInFilesModel::userSettingsPath() const
{
    BundleUserDefaults const application(
        InstallerText(QStringLiteral("app_plist"), QStringLiteral("installer")));
    QString const userFolder = application.stringForKey(QStringLiteral("User Folder"));
    if (!userFolder.isEmpty())
    {
        QString const chosen = JoinPath(JoinPath(userFolder, CompanyName()), ProductName());
        if (QFileInfo(chosen).isDir())
            return chosen;
    }
    // This path is returned without a look at the disk, so the folder may not exist yet.
    return productUserAppSupportPath();
}

QString PlugInFilesModel::standAloneAppsInstallPath() const
{
    return JoinPath(companyAppSupportPath(), QStringLiteral("bin"));
}

QString PlugInFilesModel::programPath() const
{
    // The file name is fixed and does not follow ProductName, so a new product name in the tables
    // leaves this path unchanged.
    return JoinPath(standAloneAppsInstallPath(), QStringLiteral("brushfold4"));
}

QString PlugInFilesModel::installerLogPath() const
{
    return JoinPath(companyAppSupportPath(), QStringLiteral("%1 Installer.log").arg(ProductName()));
}

QString PlugInFilesModel::lightRoomPresetDir() const
{
    return JoinPath(UserAppSupport(), QStringLiteral("Adobe/Lightroom/External Editor Presets"));
}

bool PlugInFilesModel::IsCurrentLocale(QString const& code, QStringList const& preferredLanguages)
{
    // The emptiness test has to come first, since first() needs an element. Whole codes are
    // compared: "DE" matches "de", but "de" does not match "de-DE".
    return !preferredLanguages.isEmpty() &&
           preferredLanguages.first().compare(code, Qt::CaseInsensitive) == 0;
}

bool PlugInFilesModel::IsCurrentLocale(QString const& code)
{
    return IsCurrentLocale(code, QLocale::system().uiLanguages());
}

QString PlugInFilesModel::CompanyName()
{
    return InstallerText(QStringLiteral("company_name"), QStringLiteral("installer"));
}

QString PlugInFilesModel::ProductName()
{
    return InstallerText(QStringLiteral("product_name"), QStringLiteral("installer"));
}

} // namespace installer
