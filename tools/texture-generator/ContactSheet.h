#pragma once

#include "tools/texture-generator/TextureTable.h"

#include <QImage>
#include <vector>

namespace texgen
{

/// One picture of all the given textures: brush textures as they would print in a typical colour
/// of their medium on white paper, papers tiled two by two and lit from the upper left so that
/// their relief and any seam show. `thumbnail` is the side of a brush texture's picture; `zoom`
/// magnifies the papers around the corner where their repeats meet. Needs a QGuiApplication for the labels.
QImage MakeContactSheet(std::vector<TextureSpec const*> const& specs, std::vector<QImage> const& images,
                        int thumbnail = 128, int zoom = 1);

} // namespace texgen
