/*
 * Classifies the parent process by its bundle identifier and path, and forms short host names.
 * DetectLaunchingHost puts its questions to a probe and passes the parent to HostKindForParent.
 * The system probe reports no parent, so with it the caller's kind and name stay as they were.
 */
#include "app/host/LaunchingHost.h"

#include <QStandardPaths>
#include <QStringList>

LaunchingHostProbe SystemLaunchingHostProbe()
{
    LaunchingHostProbe probe;
    probe.parentProcess = [] { return std::optional<LaunchingProcessInfo>(); };
    probe.hostNameForProcess = &HostNameForProcess;
    // value(0) gives an empty string when the system lists no folder, which HostKindForParent
    // takes as no folder rule.
    probe.applicationsFolder = []
    { return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation).value(0); };
    return probe;
}

int HostKindForParent(LaunchingProcessInfo const& parent, QString const& applicationsFolder)
{
    // Plain ifs and not a chain, so the last match wins: Xcode inside the applications folder
    // first becomes 2, then 1 again.
    int kind = 1;
    QString const& id = parent.bundleIdentifier;
    if (id.contains(QLatin1String("com.adobe.lightroom"), Qt::CaseInsensitive))
        kind = 2;
    if (id.contains(QLatin1String("com.apple.aperture"), Qt::CaseInsensitive))
        kind = 2;
    // Every path starts with an empty string, so without this test an unknown folder would make
    // every parent kind 2.
    if (!applicationsFolder.isEmpty() &&
        parent.bundlePath.startsWith(applicationsFolder, Qt::CaseInsensitive))
        kind = 2;
    if (id.contains(QLatin1String("com.apple.dt.xcode"), Qt::CaseInsensitive))
        kind = 1;
    if (id.contains(QLatin1String("com.apple.coreservices.uiagent"), Qt::CaseInsensitive))
        kind = 2;
    return kind;
}

void DetectLaunchingHost(LaunchingHostProbe const& probe, int& hostKind, QString& hostName)
{
    QString const applications = probe.applicationsFolder ? probe.applicationsFolder() : QString();
    std::optional<LaunchingProcessInfo> const parent =
        probe.parentProcess ? probe.parentProcess() : std::optional<LaunchingProcessInfo>();
    if (!parent)
        return;
    hostKind = HostKindForParent(*parent, applications);
    hostName = probe.hostNameForProcess ? probe.hostNameForProcess(parent->pid) : QString();
}

QString HostNameFromBundle(QString const& bundleIdentifier, QString const& shortVersion)
{
    if (shortVersion.isEmpty() || bundleIdentifier.isEmpty())
        return QString();
    QString name = bundleIdentifier;
    if (name.toLower().contains(QLatin1String("lightroom")))
        name = QStringLiteral("LR");
    if (name.toLower().contains(QLatin1String("aperture")))
        name = QStringLiteral("Aperture");
    // Works on the identifier in lower case: one containing "PhotoshopElements" with version
    // "11.0" gives "PSE 11.0", and without "elements" it gives "PS 11.0".
    QString const lower = name.toLower();
    if (lower.contains(QLatin1String("photoshop")))
        name = lower.contains(QLatin1String("elements")) ? QStringLiteral("PSE") : QStringLiteral("PS");
    return name + QStringLiteral(" %1").arg(shortVersion);
}

QString HostNameForProcess(int /*pid*/)
{
    // No registry of running applications with bundle versions exists here.
    return QString();
}
