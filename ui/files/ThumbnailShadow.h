#pragma once

#include <QImage>
#include <QRect>

class QPainter;

/// The soft drop shadow under a batch-list thumbnail, cut from one blurred square so that it
/// stretches along a picture of any size: four 12 x 12 corners and the centre row or column of
/// the square for each edge (top and bottom 1 x 12, left and right 12 x 1). Every piece is
/// Format_ARGB32_Premultiplied, black with alpha only.
struct ShadowPieces
{
    QImage topLeft, topRight, bottomLeft, bottomRight;
    QImage left, top, right, bottom;
};

/// A 24 x 24 transparent square with alpha 64 over its middle 6 x 6 pixels, premultiplied and
/// blurred with sigma 0.6 x 3, cut into the pieces.
ShadowPieces MakeShadowPieces();

/// Paints the shadow around `picture` (the picture's place): corners outside its corners, edges
/// along its sides, nothing inside it.
void DrawDropShadow(QPainter& painter, ShadowPieces const& pieces, QRect const& picture);
