#include "app/analytics/MachineDescription.h"

#include "app/analytics/Analytics.h"
#include "render/application/ApplicationServices.h"
#include "render/application/PreferenceKeys.h"
#include "render/application/Preferences.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <sys/utsname.h>

namespace
{

QString const kCategory = QStringLiteral("PCSpecs");
QString const kLastSent = QStringLiteral("LastTimeMachineSpecsSent");
QString const kSpecVersion = QStringLiteral("MachineSpecVersion");

/// A fact's line as the description carries it: at most 1023 bytes, ending in a line feed, the
/// bytes taken as Latin-1 unchanged.
QString FactLine(QByteArray line)
{
    constexpr int kMaxLine = 1023;
    int const end = line.indexOf('\n');
    if (end >= 0)
        line.truncate(end);
    line.truncate(kMaxLine - 1);
    return QString::fromLatin1(line + '\n');
}

QByteArray ReadFile(QString const& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    // Files of /proc and /sys report no size: read until the end.
    return file.readAll();
}

/// The processor's model name from /proc/cpuinfo, the value of its first "model name" line.
QString CpuModel(QString const& root)
{
    static QRegularExpression const line(QStringLiteral("^model name\\s*:\\s?(.*)$"),
                                         QRegularExpression::MultilineOption);
    QByteArray const info = ReadFile(root + QStringLiteral("/proc/cpuinfo"));
    QRegularExpressionMatch const match = line.match(QString::fromLatin1(info));
    if (!match.hasMatch() || match.captured(1).isEmpty())
        return QString();
    return FactLine(match.captured(1).toLatin1());
}

/// Installed memory in bytes: the online memory blocks of /sys, which count what the kernel keeps
/// for itself too, else the total of /proc/meminfo; 0 when neither can be read.
quint64 PhysicalMemoryBytes(QString const& root)
{
    QString const blocks = root + QStringLiteral("/sys/devices/system/memory");
    bool ok = false;
    quint64 const blockSize = QString::fromLatin1(ReadFile(blocks + QStringLiteral("/block_size_bytes")))
                                  .trimmed()
                                  .toULongLong(&ok, 16);
    if (ok && blockSize > 0)
    {
        quint64 online = 0;
        for (QString const& name :
             QDir(blocks).entryList({QStringLiteral("memory*")}, QDir::Dirs | QDir::NoDotAndDotDot))
        {
            if (ReadFile(blocks + QLatin1Char('/') + name + QStringLiteral("/online")).trimmed() == "1")
                ++online;
        }
        if (online > 0)
            return online * blockSize;
    }
    static QRegularExpression const total(QStringLiteral("^MemTotal:\\s*(\\d+)\\s*kB"),
                                          QRegularExpression::MultilineOption);
    QRegularExpressionMatch const match =
        total.match(QString::fromLatin1(ReadFile(root + QStringLiteral("/proc/meminfo"))));
    return match.hasMatch() ? match.captured(1).toULongLong() * 1024 : 0;
}

/// lspci's first line about a display adapter, the line that names its chipset.
QString GraphicsAdapter(MachineFacts const& facts)
{
    static QRegularExpression const adapter(
        QStringLiteral(" (VGA compatible controller|3D controller|Display controller): "));
    for (QByteArray const& line : facts.runProgram(QStringLiteral("lspci"), {}).split('\n'))
    {
        if (adapter.match(QString::fromLatin1(line)).hasMatch())
            return FactLine(line);
    }
    return QString();
}

/// The kernel's major, minor and patch numbers as "%d.%d.%d\n"; missing numbers count 0.
QString KernelVersion(QString const& release)
{
    static QRegularExpression const numbers(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    QRegularExpressionMatch const match = numbers.match(release);
    if (!match.hasMatch())
        return QString();
    return QString::asprintf("%d.%d.%d\n", match.captured(1).toInt(), match.captured(2).toInt(),
                             match.captured(3).toInt());
}

void LogIfFound(Analytics& analytics, QString const& key, QString const& value)
{
    if (!value.isEmpty())
        analytics.LogEvent(kCategory, key, value);
}

} // namespace

MachineFacts ThisMachine()
{
    MachineFacts facts;
    facts.kernelRelease = []
    {
        utsname name{};
        return uname(&name) == 0 ? QString::fromLatin1(name.release) : QString();
    };
    facts.runProgram = [](QString const& program, QStringList const& arguments)
    {
        QProcess process;
        process.start(program, arguments, QIODevice::ReadOnly);
        // The description blocks the main thread while a program runs: a hung one is given up.
        if (!process.waitForStarted(5000) || !process.waitForFinished(10000))
        {
            process.kill();
            process.waitForFinished(1000);
            return QByteArray();
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return QByteArray();
        return process.readAllStandardOutput();
    };
    facts.screens = [] { return ScreensOfThisMachine(); };
    facts.cores = [] { return QThread::idealThreadCount(); };
    facts.locale = [] { return GetLocaleName(); };
    return facts;
}

bool MachineDescriptionIsDue(QDateTime const& now)
{
    Preferences const settings;
    if (!settings.Contains(preferences::Group::FilterDialog, kLastSent))
        return true;
    QDateTime const last = settings.Value(preferences::Group::FilterDialog, kLastSent).toDateTime();
    int const version = settings.Value(preferences::Group::FilterDialog, kSpecVersion, 0).toInt();
    return last.addMonths(6) < now || version < kMachineSpecVersion;
}

bool SendMachineDescription(Analytics& analytics, MachineFacts const& facts, QDateTime const& now)
{
    if (!MachineDescriptionIsDue(now))
        return false;
    analytics.WriteReport();
    {
        Preferences settings;
        settings.SetValue(preferences::Group::FilterDialog, kLastSent, now);
        settings.SetValue(preferences::Group::FilterDialog, kSpecVersion, kMachineSpecVersion);
    }

    LogIfFound(analytics, QStringLiteral("CPU"), CpuModel(facts.root));
    analytics.LogEvent(kCategory, QStringLiteral("OS"), QStringLiteral("OSX"));
    LogIfFound(analytics, QStringLiteral("OSX Version"), KernelVersion(facts.kernelRelease()));
    if (quint64 const bytes = PhysicalMemoryBytes(facts.root))
        analytics.LogEvent(kCategory, QStringLiteral("RAM"),
                           QString::number(static_cast<double>(bytes >> 30), 'g', 6));
    LogIfFound(analytics, QStringLiteral("GPU"), GraphicsAdapter(facts));
    QList<ScreenSpec> const screens = facts.screens();
    // Qt reports a device pixel ratio for every screen, so the scales are always known.
    LogScreenSpecs(analytics, kCategory, screens, true);
    analytics.LogEvent(kCategory, QStringLiteral("NumberOfCores"), QString::number(facts.cores()));
    analytics.LogEvent(kCategory, QStringLiteral("NumberOfScreens"), QString::number(screens.size()));
    analytics.LogEvent(kCategory, QStringLiteral("Locale"), facts.locale());
    analytics.LogEvent(kCategory, QStringLiteral("SpecVersion"), QString::number(kMachineSpecVersion));
    analytics.WriteReport();
    return true;
}
