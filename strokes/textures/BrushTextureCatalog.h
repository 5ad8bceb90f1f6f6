#pragma once

#include "strokes/textures/BrushTextures.h"

#include <vector>

/// The brush textures a medium loads: the shape of its texture list and every file in load
/// order with the set and group it goes into. The media's set-ups pass these to
/// EnsureBrushTexturesLoaded; the shipped data must hold every file named here.
struct BrushTextureTable
{
    char const* medium;
    int sets;
    int groups;
    std::vector<BrushTextureFile> files;
};

namespace BrushTextureCatalog
{

/// 4 brushes; group 0 dabs, group 1 edge strokes (the fourth brush strokes with the first one's).
BrushTextureTable const& Paint();
/// 4 brushes; group 0 dabs, group 1 flow strokes, group 2 edge strokes.
BrushTextureTable const& Impasto();
/// 4 sticks; group 0 dabs, group 1 strokes.
BrushTextureTable const& Pastel();
/// One brush, one group of three dots.
BrushTextureTable const& Pointillism();
/// One pencil; group 0 hatching, group 1 edges.
BrushTextureTable const& ColorPencil();
/// 4 pencils; group 0 tone and hatching, group 1 edge lines.
BrushTextureTable const& PencilSketch();
/// 4 pens; group 0 hatching (three textures), group 1 edge marks.
BrushTextureTable const& Ink();
/// 4 brushes; group 0 flow strokes, group 1 edge strokes.
BrushTextureTable const& Watercolor();
/// 4 shading styles; group 0 the darker shading textures, group 1 the lighter one. All of one
/// group must have the same size.
BrushTextureTable const& Comics();

/// Every table above.
std::vector<BrushTextureTable const*> All();

} // namespace BrushTextureCatalog
