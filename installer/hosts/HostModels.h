#pragma once

#include "installer/locations/PlugInFilesModel.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>

namespace installer
{

/// Where host discovery looks and what it may wait on. The hosts' absolute places (their
/// application folders, their maker's fixed plug-in folder, the folders their paths files name)
/// are taken below `hostRoot`, so that tests build fixture hosts in a temporary folder.
struct HostEnvironment
{
    QString hostRoot = QStringLiteral("/");
    /// The user's Preferences folder (the XDG config home) and Application Support folder (the
    /// XDG data home); empty asks the desktop.
    QString preferencesFolder;
    QString applicationSupportFolder;
    InstallRoots installRoots;
    /// Blocks between tries to open a paths file; a real sleep unless replaced.
    std::function<void(std::chrono::milliseconds)> pause;
    /// One plain line of the installer's progress and problems.
    std::function<void(QString const&)> log;

    QString PreferencesFolder() const;
    QString ApplicationSupportFolder() const;
    /// `path` as the hosts' machine has it: below the host root.
    QString OnHost(QString const& path) const;
    void Pause(std::chrono::milliseconds duration) const;
    void Log(QString const& line) const;
};

/// What every host the installer can install into answers. The questions only some kinds answer
/// (the application folder, whether plug-ins are installed) are on those classes alone.
class HostModel
{
public:
    virtual ~HostModel() = default;

    virtual QString hostName() const = 0;
    virtual QString plugInPath() const = 0;
    virtual QString scriptsPath() const = 0;
    virtual QString panelsPath() const = 0;
    virtual bool hostIsInstalled() const = 0;
    virtual bool shouldInstallScripts() const = 0;
    virtual bool shouldInstallPanels() const = 0;
    virtual std::uint64_t displaySortOrder() const = 0;

    bool hostIsSelected() const { return hostIsSelected_; }
    void setHostIsSelected(bool selected) { hostIsSelected_ = selected; }

protected:
    explicit HostModel(bool selected) : hostIsSelected_(selected) {}

private:
    bool hostIsSelected_;
};

/// One Photoshop version, from its paths file or from the name of its settings folder.
class PhotoshopHostModel : public HostModel
{
public:
    /// The fixed plug-in folder of the year-numbered versions from 2015.5 on, as the host has it.
    static constexpr char kFixedPlugInFolder[] = "/Library/Application Support/Adobe/Plug-Ins/CC/";

    static PhotoshopHostModel FromPathsFile(QString const& pathsFile, HostEnvironment const& environment);
    static PhotoshopHostModel FromHostName(QString const& displayName, HostEnvironment const& environment);

    QString hostName() const override { return hostName_; }
    QString appPath() const { return appPath_; }
    QString plugInPath() const override { return plugInPath_; }
    QString scriptsPath() const override { return scriptsPath_; }
    QString panelsPath() const override { return panelsPath_; }
    bool hostIsInstalled() const override { return hostIsInstalled_; }
    bool shouldInstallScripts() const override;
    bool shouldInstallPanels() const override { return version() >= 4; }
    std::uint64_t displaySortOrder() const override;

    std::uint32_t version() const;
    std::uint32_t minorVersion() const;
    bool isElements() const;
    bool hostIsAtLeastVersionCS(std::uint32_t version) const { return this->version() >= version; }
    bool hostIsAtLeastVersionElements(std::uint32_t version) const { return this->version() >= version; }
    std::uint32_t photoshopVersionFromDisplayName() const { return isElements() ? 0 : version(); }

private:
    PhotoshopHostModel(QString hostName, HostEnvironment const& environment);
    void initPathsFromHostName(QString const& displayName);
    void initPathsFromPathFile(QString const& pathsFile);
    bool ApplicationFolderHoldsAnApplication() const;

    HostEnvironment environment_;
    QString appPath_;
    QString plugInPath_;
    QString scriptsPath_;
    QString hostName_;
    QString panelsPath_;
    bool hostIsInstalled_ = false;
};

/// The photo-library host: it takes presets, not plug-ins.
class LightRoomHostModel : public HostModel
{
public:
    LightRoomHostModel(QString hostName, HostEnvironment const& environment);

    QString hostName() const override { return hostName_; }
    QString plugInPath() const override { return QString(""); }
    QString scriptsPath() const override { return QString(""); }
    QString panelsPath() const override { return QString(""); }
    bool hostIsInstalled() const override { return hostIsInstalled_; }
    bool shouldInstallScripts() const override { return false; }
    bool shouldInstallPanels() const override { return false; }
    std::uint64_t displaySortOrder() const override { return 5000; }

    /// An external-editor preset that hands photos to the application `appName`.
    QString templateFileTextWithAppName(QString const& appName) const;

private:
    HostEnvironment environment_;
    QString hostName_;
    bool hostIsInstalled_ = false;
};

/// A plug-in folder the user chose.
class UnknownHostModel : public HostModel
{
public:
    explicit UnknownHostModel(QString plugInPath);

    QString hostName() const override;
    QString plugInPath() const override { return plugInPath_; }
    void setPlugInPath(QString const& path) { plugInPath_ = path; }
    QString scriptsPath() const override { return scriptsPath_; }
    void setScriptsPath(QString const& path) { scriptsPath_ = path; }
    QString panelsPath() const override { return panelsPath_; }
    void setPanelsPath(QString const& path) { panelsPath_ = path; }
    bool hostIsInstalled() const override { return true; }
    bool shouldInstallScripts() const override { return shouldInstallScripts_; }
    void setShouldInstallScripts(bool value) { shouldInstallScripts_ = value; }
    bool shouldInstallPanels() const override { return shouldInstallPanels_; }
    void setShouldInstallPanels(bool value) { shouldInstallPanels_ = value; }
    bool shouldInstallPlugIns() const { return shouldInstallPlugIns_; }
    void setShouldInstallPlugIns(bool value) { shouldInstallPlugIns_ = value; }
    std::uint64_t displaySortOrder() const override { return 6000; }

private:
    QString plugInPath_;
    QString scriptsPath_;
    QString panelsPath_;
    bool shouldInstallScripts_ = false;
    bool shouldInstallPanels_ = false;
    bool shouldInstallPlugIns_ = true;
};

/// A photo-management host the installer knows but never offers: nothing creates it.
class ApertureHostModel : public HostModel
{
public:
    ApertureHostModel(QString hostName, HostEnvironment const& environment);

    QString hostName() const override { return hostName_; }
    QString appPath() const { return environment_.OnHost(QStringLiteral("/Applications/Aperture")); }
    QString plugInPath() const override { return QString(""); }
    QString scriptsPath() const override { return QString(""); }
    QString panelsPath() const override { return QString(""); }
    bool hostIsInstalled() const override { return hostIsInstalled_; }
    bool shouldInstallScripts() const override { return false; }
    bool shouldInstallPanels() const override { return false; }
    std::uint64_t displaySortOrder() const override { return 5000; }

private:
    HostEnvironment environment_;
    QString hostName_;
    bool hostIsInstalled_ = false;
};

/// A drawing host the installer knows but never offers: nothing creates it. Its plug-in folder
/// serves as its scripts and panels folder too.
class FireworksHostModel : public HostModel
{
public:
    FireworksHostModel(QString hostName, HostEnvironment const& environment);

    QString hostName() const override { return hostName_; }
    QString plugInPath() const override { return plugInPath_; }
    void setPlugInPath(QString const& path) { plugInPath_ = path; }
    QString scriptsPath() const override { return plugInPath_; }
    QString panelsPath() const override { return plugInPath_; }
    void setPanelsPath(QString const& path) { plugInPath_ = path; }
    bool hostIsInstalled() const override;
    bool shouldInstallScripts() const override { return false; }
    bool shouldInstallPanels() const override { return false; }
    bool shouldInstallPlugIns() const { return shouldInstallPlugIns_; }
    void setShouldInstallPlugIns(bool value) { shouldInstallPlugIns_ = value; }
    bool hostIs64Bit() const { return false; }
    /// Never asked: it is not among the hosts that discovery sorts.
    std::uint64_t displaySortOrder() const override { return 0; }

private:
    QString hostName_;
    QString plugInPath_;
    bool shouldInstallPlugIns_ = true;
};

} // namespace installer
