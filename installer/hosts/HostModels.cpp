/*
 * Works out where each kind of host keeps its plug-ins, scripts and panels, and whether it is
 * installed. HostEnvironment supplies the base folders, the pause and the log, and puts absolute
 * host paths below the host root. A Photoshop host gets its name first, since the version parsed
 * from it decides whether its folders come from a paths file or from fixed places. The Lightroom
 * and Aperture models look for one folder when built, the Fireworks model at each question.
 */
#include "installer/hosts/HostModels.h"

#include "installer/locations/InstallerTexts.h"
#include "platform/folders/ProgramFolders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>

namespace installer
{

namespace
{

// The decimal number at the start of a text, after white space and a sign; 0 without a digit.
std::uint32_t IntegerValue(QString const& text)
{
    static QRegularExpression const leading(QStringLiteral("^\\s*([+-]?\\d+)"));
    QRegularExpressionMatch const match = leading.match(text);
    return match.hasMatch() ? static_cast<std::uint32_t>(match.captured(1).toLongLong()) : 0;
}

QString UpToFirstSpace(QString const& text)
{
    QString const trimmed = text.trimmed();
    int const space = trimmed.indexOf(QLatin1Char(' '));
    return space < 0 ? trimmed : trimmed.left(space);
}

// One NUL-terminated string of a paths file starting at `start`; the NUL is looked for from the
// string's second byte on, and a string without one runs to the end.
QByteArray NulTerminated(QByteArray const& data, int start, int* next)
{
    if (start >= data.size())
    {
        *next = data.size();
        return QByteArray();
    }
    // For the bytes "/A", NUL, "/B", NUL a start of 0 finds the NUL at 2, returns "/A" and sets
    // next to 3, where the second call begins.
    int end = data.indexOf('\0', start + 1);
    if (end < 0)
        end = data.size();
    *next = end + 1;
    return data.mid(start, end - start);
}

} // namespace

QString HostEnvironment::PreferencesFolder() const
{
    return preferencesFolder.isEmpty()
               ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
               : preferencesFolder;
}

QString HostEnvironment::ApplicationSupportFolder() const
{
    return applicationSupportFolder.isEmpty() ? QString::fromStdString(platform::UserDataHome())
                                              : applicationSupportFolder;
}

QString HostEnvironment::OnHost(QString const& path) const
{
    // An empty path stays empty instead of turning into the host root, because
    // initPathsFromPathFile takes an empty application path as not installed.
    if (path.isEmpty() || hostRoot.isEmpty() || QDir::cleanPath(hostRoot) == QLatin1String("/"))
        return path;
    return JoinPath(hostRoot, path);
}

void HostEnvironment::Pause(std::chrono::milliseconds duration) const
{
    if (pause)
        pause(duration);
    else
        QThread::msleep(static_cast<unsigned long>(duration.count()));
}

void HostEnvironment::Log(QString const& line) const
{
    if (log)
        log(line);
}

PhotoshopHostModel::PhotoshopHostModel(QString hostName, HostEnvironment const& environment)
    : HostModel(true), environment_(environment), hostName_(std::move(hostName))
{
}

PhotoshopHostModel PhotoshopHostModel::FromPathsFile(QString const& pathsFile,
                                                     HostEnvironment const& environment)
{
    // "Adobe Photoshop CS6 Paths" becomes the host name "Adobe Photoshop CS6". The name must be in
    // place before the file is read, as version() and minorVersion() parse it to choose the
    // plug-in folder.
    PhotoshopHostModel host(QFileInfo(pathsFile).fileName().remove(QStringLiteral(" Paths")), environment);
    host.initPathsFromPathFile(pathsFile);
    return host;
}

PhotoshopHostModel PhotoshopHostModel::FromHostName(QString const& displayName,
                                                    HostEnvironment const& environment)
{
    PhotoshopHostModel host(displayName, environment);
    // Below 2019, which includes names without a version (0), the folders come from a paths file;
    // from 2019 on the application folder follows from the display name.
    if (host.version() < 2019)
    {
        host.initPathsFromHostName(displayName);
        return host;
    }
    host.appPath_ = environment.OnHost(QStringLiteral("/Applications/") + displayName);
    host.plugInPath_ = environment.OnHost(QString::fromLatin1(kFixedPlugInFolder));
    host.scriptsPath_ = JoinPath(host.appPath_, QStringLiteral("Presets/Scripts"));
    host.panelsPath_ = JoinPath(host.plugInPath_, QStringLiteral("Panels"));
    host.hostIsInstalled_ = host.ApplicationFolderHoldsAnApplication();
    return host;
}

void PhotoshopHostModel::initPathsFromHostName(QString const& displayName)
{
    initPathsFromPathFile(JoinPath(environment_.PreferencesFolder(), displayName + QStringLiteral(" Paths")));
}

void PhotoshopHostModel::initPathsFromPathFile(QString const& pathsFile)
{
    hostIsInstalled_ = false;
    QFile file(pathsFile);
    constexpr int kTries = 4;
    bool opened = false;
    for (int attempt = 0; attempt < kTries && !opened; ++attempt)
    {
        // The first try does not wait. A file that cannot be opened costs four tries with three
        // pauses, 1.5 s in all with the default sleep.
        if (attempt > 0)
        {
            environment_.Log(QStringLiteral("Could not open paths file: %1").arg(file.errorString()));
            environment_.Pause(std::chrono::milliseconds(500));
        }
        opened = file.open(QIODevice::ReadOnly);
    }
    if (!opened)
        return;
    QByteArray const data = file.readAll();
    if (data.size() <= 7)
    {
        environment_.Log(QStringLiteral("Could not parse paths file: too short: %1").arg(pathsFile));
        return;
    }
    int next = 0;
    QByteArray const first = NulTerminated(data, 0, &next);
    QByteArray const second = NulTerminated(data, next, &next);
    appPath_ = environment_.OnHost(QString::fromUtf8(first));
    // "CC 2015.5" and "CC 2018" take the fixed folder and ignore the file's second string; "CC
    // 2015" (minor version 0) and "CS6" use that string, or "Plug-Ins" in the application folder
    // when it is empty.
    if (version() > 2015 || (version() == 2015 && minorVersion() >= 5))
        plugInPath_ = environment_.OnHost(QString::fromLatin1(kFixedPlugInFolder));
    else if (!second.isEmpty())
        plugInPath_ = environment_.OnHost(QString::fromUtf8(second));
    else
        plugInPath_ = JoinPath(appPath_, QStringLiteral("Plug-Ins"));
    scriptsPath_ = JoinPath(appPath_, QStringLiteral("Presets/Scripts"));
    panelsPath_ = JoinPath(plugInPath_, QStringLiteral("Panels"));
    hostIsInstalled_ = !appPath_.isEmpty() && !plugInPath_.isEmpty() && ApplicationFolderHoldsAnApplication();
}

bool PhotoshopHostModel::ApplicationFolderHoldsAnApplication() const
{
    // Looks at the names of the direct entries only, files and folders alike. A folder that does
    // not exist has no entries and gives false.
    QDirIterator entries(appPath_, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext())
    {
        entries.next();
        if (entries.fileName().endsWith(QLatin1String(".app")))
            return true;
    }
    return false;
}

bool PhotoshopHostModel::shouldInstallScripts() const
{
    return !hostName_.contains(QLatin1String(" CS2")) && !hostName_.contains(QLatin1String("Elements"));
}

std::uint64_t PhotoshopHostModel::displaySortOrder() const
{
    // Unsigned 32-bit on purpose: the year-numbered versions wrap to just under 2^32 and so sort
    // after every other host, newest first.
    std::uint32_t const base = isElements() ? 3000u : 1000u;
    // CC without a year gives 1000 - 7 = 993 and CS6 gives 994, while CC 2019 wraps to 4294966277
    // and CC 2018 to 4294966278; the fixed 5000 and 6000 of other hosts fall between.
    return static_cast<std::uint32_t>(base - version());
}

std::uint32_t PhotoshopHostModel::version() const
{
    // Names are tried as Elements, then CS, then CC: "Adobe Photoshop Elements 14 Editor" gives 14
    // and "Adobe Photoshop CS5.1" gives 5. A name with none of these marks gives 0.
    int const elements = hostName_.indexOf(QLatin1String(" Elements"));
    if (elements >= 0)
        return IntegerValue(UpToFirstSpace(hostName_.mid(elements + 9)));
    int const cs = hostName_.indexOf(QLatin1String(" CS"));
    if (cs >= 0)
        return IntegerValue(hostName_.mid(cs + 3));
    int const cc = hostName_.indexOf(QLatin1String(" CC"));
    if (cc >= 0)
    {
        // The mark " CC", a space and a four-digit year need 8 characters; a shorter name has no
        // year and counts as 7, one above CS6.
        if (hostName_.size() < cc + 8)
            return 7;
        return IntegerValue(UpToFirstSpace(hostName_.mid(cc + 4, 4)));
    }
    return 0;
}

std::uint32_t PhotoshopHostModel::minorVersion() const
{
    int const cc = hostName_.indexOf(QLatin1String(" CC"));
    // Only CC names have a minor version. "Adobe Photoshop CC 2015.5" leaves "2015.5" after the
    // mark and gives 5; without a dot the result is 0.
    if (cc < 0 || hostName_.size() < cc + 4)
        return 0;
    QString const year = hostName_.mid(cc + 4);
    int const dot = year.indexOf(QLatin1Char('.'));
    return dot < 0 ? 0 : IntegerValue(year.mid(dot + 1));
}

bool PhotoshopHostModel::isElements() const
{
    return hostName_.contains(QLatin1String(" Elements"));
}

// The preset folder is looked up once, here; a folder made later does not change
// hostIsInstalled().
LightRoomHostModel::LightRoomHostModel(QString hostName, HostEnvironment const& environment)
    : HostModel(true), environment_(environment), hostName_(std::move(hostName)),
      hostIsInstalled_(QFileInfo(PlugInFilesModel(environment.installRoots).lightRoomPresetDir()).isDir())
{
}

QString LightRoomHostModel::templateFileTextWithAppName(QString const& appName) const
{
    QString const id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QString const product = PlugInFilesModel::ProductName();
    QString const path =
        JoinPath(PlugInFilesModel(environment_.installRoots).standAloneAppsInstallPath(), appName);
    // All five values go in with one arg() call, so a "%1" inside the path or product name is not
    // itself replaced.
    return QStringLiteral("s = {   id = \"%1\",\n"
                          "  internalName = \"%2\",\n"
                          "  title = \"%3\",\n"
                          "  type = \"ExternalEditor\",\n"
                          "  value = {\n"
                          "  externalEditingFormat = \"%4\",\n"
                          "  externalEditingFormat_dpi = 240,\n"
                          "  externalEditorFullPath  = \"%5\",\n"
                          "  },\n"
                          "  version = 0,\n"
                          "  }\n")
        .arg(id, product, product, QStringLiteral("TIFF_None_16_ProPhotoRGB"), path);
}

UnknownHostModel::UnknownHostModel(QString plugInPath) : HostModel(false), plugInPath_(std::move(plugInPath))
{
}

QString UnknownHostModel::hostName() const
{
    return InstallerText(QStringLiteral("custom_path"));
}

ApertureHostModel::ApertureHostModel(QString hostName, HostEnvironment const& environment)
    : HostModel(true), environment_(environment), hostName_(std::move(hostName)),
      // Its user plug-in folder lies in the user's data home; installed when the folder holding it exists.
      hostIsInstalled_(
          QFileInfo(JoinPath(environment.ApplicationSupportFolder(), QStringLiteral("Aperture"))).isDir())
{
}

// The path is built from the member hostName_, because the parameter has been moved from by then;
// this needs hostName_ to stay declared before plugInPath_.
FireworksHostModel::FireworksHostModel(QString hostName, HostEnvironment const& environment)
    : HostModel(true), hostName_(std::move(hostName)),
      plugInPath_(
          environment.OnHost(QStringLiteral("/Applications/") + hostName_ + QStringLiteral("/Plug-Ins")))
{
}

bool FireworksHostModel::hostIsInstalled() const
{
    // Asked of the disk at each call, since both setPlugInPath and setPanelsPath can change the
    // folder.
    return QFileInfo::exists(plugInPath_);
}

} // namespace installer
