/*
 * Finds the hosts an installation can go into and keeps them in one list, along with the texts for
 * choosing among them. Discovery runs once, inside the constructor, and fills the list from
 * Photoshop paths files, then settings folders, then Lightroom. The list also holds hosts that are
 * not installed: foundHosts() filters and sorts at each call, so hosts added or removed at run
 * time show in its next result.
 */
#include "installer/hosts/HostsModel.h"

#include "installer/locations/InstallerTexts.h"

#include <QDir>
#include <algorithm>

namespace installer
{

namespace
{

QStringList EntryNames(QString const& folder)
{
    // QDir takes an empty name as the current folder, whose entries must not pass for hosts.
    if (folder.isEmpty())
        return {};
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace

HostsModel::HostsModel(HostEnvironment environment)
    : stepIndicatorLabelText_(InstallerText(QStringLiteral("host_selection"))),
      mainLabelText_(InstallerText(QStringLiteral("select_host"))),
      customInstallBrowseButtonText_(InstallerText(QStringLiteral("custom_install_browse_button"))),
      customInstallPathLabelText_(InstallerText(QStringLiteral("custom_install_label_path"))),
      customInstallButtonText_(InstallerText(QStringLiteral("custom_install_button"))),
      customInstallCheckBoxText_(InstallerText(QStringLiteral("custom_install_panels_checkbox"))),
      customInstallHostsExplanationText_(InstallerText(QStringLiteral("custom_install_host_label")))
{
    QString const product = PlugInFilesModel::ProductName();
    informativeText_ = InstallerText(QStringLiteral("select_host_instructions"));
    // The text marks the product's place with "%@", which QString::arg would not fill.
    informativeText_.replace(QLatin1String("%@"), product);
    Discover(environment);
}

void HostsModel::Discover(HostEnvironment const& environment)
{
    QString const preferences = environment.PreferencesFolder();
    QString const adobe = JoinPath(environment.ApplicationSupportFolder(), QStringLiteral("Adobe"));
    QStringList const preferenceNames = EntryNames(preferences);

    QStringList pathsFiles;
    for (QString const& name : EntryNames(adobe))
        if (name.contains(QLatin1String("Paths")) && name.contains(QLatin1String("Adobe")))
            pathsFiles << JoinPath(adobe, name);
    for (QString const& name : preferenceNames)
        if (name.contains(QLatin1String("Paths")) && name.contains(QLatin1String("Adobe")))
            pathsFiles << JoinPath(preferences, name);
    for (QString const& pathsFile : pathsFiles)
    {
        environment.Log(QStringLiteral("Found path file %1").arg(pathsFile));
        auto host =
            std::make_shared<PhotoshopHostModel>(PhotoshopHostModel::FromPathsFile(pathsFile, environment));
        // CS6 (6) and CC without a year (7) stay; CS5 and every Elements version go.
        if (!host->isElements() && host->version() >= 6)
            hostsArray_.push_back(std::move(host));
    }

    for (QString const& name : preferenceNames)
    {
        if (!name.contains(QLatin1String("Settings")) || !name.contains(QLatin1String("Adobe")))
            continue;
        QString displayName = name;
        displayName.remove(QStringLiteral(" Settings"));
        auto host =
            std::make_shared<PhotoshopHostModel>(PhotoshopHostModel::FromHostName(displayName, environment));
        // "Adobe Photoshop CC 2019 Settings" gives 2019 and stays. Older versions are left to the
        // paths files above, and Elements goes too, since its version counts as 0 here.
        if (host->photoshopVersionFromDisplayName() >= 2019)
            hostsArray_.push_back(std::move(host));
    }

    hostsArray_.push_back(
        std::make_shared<LightRoomHostModel>(QStringLiteral("Adobe Lightroom"), environment));
}

std::vector<std::shared_ptr<HostModel>> HostsModel::foundHosts() const
{
    std::vector<std::shared_ptr<HostModel>> found;
    for (std::shared_ptr<HostModel> const& host : hostsArray_)
        if (host->hostIsInstalled())
            found.push_back(host);
    // Equal orders keep the order of discovery. CS6 (994) comes before Lightroom (5000), and CC
    // 2019 (4294966277) after both.
    std::stable_sort(found.begin(), found.end(),
                     [](std::shared_ptr<HostModel> const& a, std::shared_ptr<HostModel> const& b)
                     { return a->displaySortOrder() < b->displaySortOrder(); });
    return found;
}

void HostsModel::addHostAtRuntime(std::shared_ptr<HostModel> host)
{
    // The host must not be null, as foundHosts() calls every entry.
    hostsArray_.push_back(std::move(host));
}

void HostsModel::removeHostAtRuntime(HostModel const* host)
{
    // Matches by address, not by name; an address that is not in the list changes nothing. The
    // host itself lives on while another shared pointer holds it.
    hostsArray_.erase(std::remove_if(hostsArray_.begin(), hostsArray_.end(),
                                     [host](std::shared_ptr<HostModel> const& h) { return h.get() == host; }),
                      hostsArray_.end());
}

} // namespace installer
