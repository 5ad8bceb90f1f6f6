#pragma once

#include "tools/texture-generator/BrushRecipes.h"

#include <QImage>
#include <QString>
#include <functional>
#include <string>
#include <vector>

namespace texgen
{

enum class TextureKind
{
    Brush, ///< grey plus alpha, under BrushTextures/
    Paper, ///< grey only and tileable, under PaperTextures/
};

/// One shipped texture file: where it goes, how large it is and how it is drawn.
struct TextureSpec
{
    TextureKind kind;
    std::string file;   ///< file name inside its folder
    std::string family; ///< medium or paper group, for the contact sheet
    int size;           ///< side of the square picture in pixels
    uint32_t seed;      ///< derived from the file name, so adding an entry changes no other
    std::function<void(uint32_t seed, BrushPlanes&)> draw; ///< papers fill the grey plane only
};

/// Every texture file that the program ships, in one table.
std::vector<TextureSpec> const& TextureTable();

/// "BrushTextures" or "PaperTextures".
QString FolderName(TextureKind kind);

/// Draws the texture and converts it to the picture that is saved: ARGB with equal red, green
/// and blue for brush textures (the decoder reads such a picture as grey with alpha), 8-bit
/// greyscale for papers.
QImage RenderTexture(TextureSpec const& spec);

} // namespace texgen
