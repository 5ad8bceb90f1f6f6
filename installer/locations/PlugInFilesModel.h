#pragma once

#include <QString>
#include <QStringList>

namespace installer
{

/// The install root when the command line names none (/opt/quillmoor unless the build chose another).
QString DefaultInstallRoot();

/// Where an installation goes, as the installer's command line gives it.
struct InstallRoots
{
    /// The maker's machine-wide folder: the client id file, the photo editor's folder, the log;
    /// the application goes to <installRoot>/bin, its program data to <installRoot>/share/brushfold4.
    QString installRoot = DefaultInstallRoot();
    /// The folder below which the hosts' absolute places are taken as written ("/" on a real machine).
    QString hostRoot = QStringLiteral("/");
    /// The installer's own shared-support and resources folders.
    QString bundleSharedSupport;
    QString bundleResources;
};

/// The installer's one place for folder and file locations. It holds no state beyond the roots:
/// every operation computes its path afresh, so callers make one, ask it and drop it.
class PlugInFilesModel
{
public:
    explicit PlugInFilesModel(InstallRoots roots = InstallRoots());

    QString getSharedSupportPathInBundleWithSuffix(QString const& suffix) const;
    QString getPlugInDirInBundle() const;
    QString getAutoLayerDirInBundle() const;
    QString getStandAloneAppsDirInBundle() const;
    /// folder / name for every entry of `folder` (one level, hidden ones too, in listing order);
    /// empty when the folder cannot be listed.
    QStringList getFullPathsOfFilesInBundle(QString const& folder) const;
    QStringList getFullPathsOfPlugInsInBundle() const;

    QString companyAppSupportPath() const;
    /// The product's machine-wide data, where the installed program reads it.
    QString productAppSupportPath() const;
    QString appSupportPathForProduct(QString const& product) const;
    QString settingsInstallPath() const;
    QString userAppSupportPathForProduct(QString const& product) const;
    QString productUserAppSupportPath() const;
    /// The user folder the application's preferences name, when its company/product folder
    /// exists; else the per-user data home form.
    QString userSettingsPath() const;
    QString standAloneAppsInstallPath() const;
    /// The installed program, in standAloneAppsInstallPath.
    QString programPath() const;
    QString installerLogPath() const;
    QString lightRoomPresetDir() const;

    /// True when the first of `preferredLanguages` (the user's, by default) is `code`, ignoring case.
    static bool IsCurrentLocale(QString const& code, QStringList const& preferredLanguages);
    static bool IsCurrentLocale(QString const& code);

    static QString CompanyName();
    static QString ProductName();

private:
    static QString UserAppSupport();

    InstallRoots roots_;
};

/// a / b with exactly one "/" between them.
QString JoinPath(QString const& folder, QString const& component);

} // namespace installer
