#pragma once

#include <QString>

/// Where the renderers find their shipped textures: the program data folder (the factory
/// settings folder of the product), with "BrushTextures" and "PaperTextures" inside it.
namespace TextureFolder
{

/// Sub-folder names inside the program data folder.
inline QString BrushTextures()
{
    return QStringLiteral("BrushTextures");
}
inline QString PaperTextures()
{
    return QStringLiteral("PaperTextures");
}

/// The program data folder as the product reports it. It may not exist.
QString DataFolder();

/// The path of `fileName` in `subFolder` of the program data folder. Fails, with a message for
/// the user in `error`, when the data folder is unknown or does not exist (the message names it)
/// or when the file name is empty or reaches outside its folder; a texture is then never looked
/// for at the root of the file system or elsewhere.
bool ResolveFile(QString const& subFolder, QString const& fileName, QString* path, QString* error);

} // namespace TextureFolder
