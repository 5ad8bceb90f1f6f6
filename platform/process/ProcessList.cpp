#include "platform/process/ProcessList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace platform
{

namespace
{

QByteArray ReadSmallFile(QString const& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // /proc files report no size: read what is there.
    return file.readAll();
}

} // namespace

QStringList RunningProcessNames(QString const& procFolder)
{
    QStringList names;
    QDir const proc(procFolder);
    for (QString const& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    {
        bool isPid = false;
        entry.toInt(&isPid);
        if (!isPid)
            continue;
        QString const folder = proc.filePath(entry);
        QByteArray const commandLine = ReadSmallFile(folder + QStringLiteral("/cmdline"));
        QString const first = QString::fromLocal8Bit(commandLine.left(commandLine.indexOf('\0')));
        if (!first.isEmpty())
        {
            names << QFileInfo(first).fileName();
            continue;
        }
        // A kernel thread or a process that ended meanwhile: its short name, when still there.
        QString const shortName =
            QString::fromLocal8Bit(ReadSmallFile(folder + QStringLiteral("/comm"))).trimmed();
        if (!shortName.isEmpty())
            names << shortName;
    }
    return names;
}

QStringList RunningProcessNames()
{
    return RunningProcessNames(QStringLiteral("/proc"));
}

} // namespace platform
