/*
 * Tests names and paths as text before they reach the disk: ChildPath joins only what
 * IsPlainFileName accepts, while IsPathInsideFolder compares whole paths after cleaning both the
 * same way.
 */
#include "render/settings/SettingPaths.h"

#include <QDir>
#include <QFileInfo>

bool IsPlainFileName(QString const& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar const ch : name)
    {
        if (ch == QLatin1Char('/') || ch == QLatin1Char('\\') || ch.unicode() == 0)
            return false;
    }
    return true;
}

QString ChildPath(QString const& folder, QString const& name)
{
    if (folder.isEmpty() || !IsPlainFileName(name))
        return QString();
    return folder + QLatin1Char('/') + name;
}

bool IsPathInsideFolder(QString const& path, QString const& folder)
{
    if (path.isEmpty() || folder.isEmpty() || path.contains(QChar(0)) || folder.contains(QChar(0)))
        return false;
    QString const cleanFolder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QString const cleanPath = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The closing slash keeps siblings out: folder "/a/b" gives "/a/b/", which "/a/bc/x" does not
    // begin with. The root "/" already has it.
    QString const prefix =
        cleanFolder.endsWith(QLatin1Char('/')) ? cleanFolder : cleanFolder + QLatin1Char('/');
    return cleanPath.startsWith(prefix) && cleanPath.size() > prefix.size();
}
