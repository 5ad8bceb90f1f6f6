#pragma once

#include <QString>
#include <functional>
#include <optional>

// Which program started this one: a photo-library application that uses it as its external
// editor (host kind 2), or anything else (kind 1, the standalone program).

/// What the system tells of the parent process.
struct LaunchingProcessInfo
{
    QString bundleIdentifier;
    QString bundlePath;
    int pid = 0;
};

/// The questions the detection asks of the system; tests answer them themselves.
struct LaunchingHostProbe
{
    /// The parent process's information; none when the system gives none.
    std::function<std::optional<LaunchingProcessInfo>()> parentProcess;
    /// HostNameForProcess.
    std::function<QString(int pid)> hostNameForProcess;
    /// Where applications are installed.
    std::function<QString()> applicationsFolder;
};

/// This platform's answers: there are no application bundles and no process information of the
/// kind asked for, so the detection always keeps kind 1 and an empty name.
LaunchingHostProbe SystemLaunchingHostProbe();

/// The host kind for a parent: 2 for the photo-library applications, for anything inside the
/// applications folder and for the system's UI agent, except a developer tool, which is 1; any
/// other parent 1. Comparisons ignore case; later rules override earlier ones.
int HostKindForParent(LaunchingProcessInfo const& parent, QString const& applicationsFolder);

/// Sets kind and name from the parent process; without parent information both stay.
void DetectLaunchingHost(LaunchingHostProbe const& probe, int& hostKind, QString& hostName);

/// The short name and version of an application from its bundle identifier and short version:
/// "LR", "Aperture", "PS" or "PSE" for the hosts that are known, else the identifier, then " "
/// and the version. Empty when either is empty.
QString HostNameFromBundle(QString const& bundleIdentifier, QString const& shortVersion);

/// The short name and version of the application running as process pid; empty when it cannot
/// be found, as always on this platform.
QString HostNameForProcess(int pid);
