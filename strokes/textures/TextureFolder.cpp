#include "strokes/textures/TextureFolder.h"

#include "render/application/ApplicationServices.h"

#include <QFileInfo>

namespace TextureFolder
{

QString DataFolder()
{
    return GetLocalApplicationSupportFolder();
}

bool ResolveFile(QString const& subFolder, QString const& fileName, QString* path, QString* error)
{
    auto fail = [&](QString const& message)
    {
        if (error)
            *error = message;
        if (path)
            path->clear();
        return false;
    };
    // Texture names come from the media's own tables; one that could climb out of its folder
    // is a programming error, refused rather than followed.
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\')) ||
        fileName == QLatin1String("..") || fileName == QLatin1String("."))
        return fail(QStringLiteral("\"%1\" is not a texture file name.").arg(fileName));

    QString const folder = DataFolder();
    // An empty folder would turn "<folder>/<sub>/<file>" into a path at the file-system root.
    if (folder.isEmpty())
        return fail(
            QStringLiteral("The program data folder is unknown, so the texture \"%1\" cannot be loaded.")
                .arg(fileName));
    if (!QFileInfo(folder).isDir())
        return fail(
            QStringLiteral(
                "The program data folder \"%1\" does not exist, so the texture \"%2\" cannot be loaded.")
                .arg(folder, fileName));
    if (path)
        *path = folder + QLatin1Char('/') + subFolder + QLatin1Char('/') + fileName;
    return true;
}

} // namespace TextureFolder
