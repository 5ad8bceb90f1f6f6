#pragma once

#include "installer/hosts/HostModels.h"

#include <QString>
#include <memory>
#include <vector>

namespace installer
{

/// The hosts on this machine that can receive the plug-ins or the presets, found once when the
/// installer starts: every Photoshop paths file, the settings folders of the versions from 2019
/// on, and the photo-library host. Nothing is de-duplicated.
class HostsModel
{
public:
    explicit HostsModel(HostEnvironment environment);

    /// The installed hosts, in ascending display order (equal orders keep discovery order).
    std::vector<std::shared_ptr<HostModel>> foundHosts() const;
    /// Installing scripts and panels into chosen hosts is switched off.
    std::vector<std::shared_ptr<HostModel>> scriptsOrPanelsHosts() const { return {}; }
    void addHostAtRuntime(std::shared_ptr<HostModel> host);
    void removeHostAtRuntime(HostModel const* host);
    std::vector<std::shared_ptr<HostModel>> const& hosts() const { return hostsArray_; }

    QString const& stepIndicatorLabelText() const { return stepIndicatorLabelText_; }
    QString const& mainLabelText() const { return mainLabelText_; }
    QString const& informativeText() const { return informativeText_; }
    QString const& customInstallBrowseButtonText() const { return customInstallBrowseButtonText_; }
    QString const& customInstallPathLabelText() const { return customInstallPathLabelText_; }
    QString const& customInstallButtonText() const { return customInstallButtonText_; }
    QString const& customInstallCheckBoxText() const { return customInstallCheckBoxText_; }
    QString const& customInstallHostsExplanationText() const { return customInstallHostsExplanationText_; }

private:
    void Discover(HostEnvironment const& environment);

    std::vector<std::shared_ptr<HostModel>> hostsArray_;
    QString stepIndicatorLabelText_;
    QString mainLabelText_;
    QString informativeText_;
    QString customInstallBrowseButtonText_;
    QString customInstallPathLabelText_;
    QString customInstallButtonText_;
    QString customInstallCheckBoxText_;
    QString customInstallHostsExplanationText_;
};

} // namespace installer
