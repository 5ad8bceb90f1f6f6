#pragma once

#include "imaging/core/Image.h"
#include "render/masks/MaskLayers.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRectF>
#include <cstdint>
#include <memory>

class AbortTester;

/// The surface that mask strokes are stamped into.
struct MaskPaintTarget
{
    /// ARGB32 premultiplied; its alpha is the coverage. Owned by the target's holder.
    QImage* image = nullptr;
    /// Where the image lies in the pixel coordinates of the whole image.
    QRectF tileRect;
    /// What normalised points scale with: (u, v) lies at (x + trunc(W u), y + trunc(H v)).
    QRectF wholeRect;
    /// Tile position less whole position, and the tile's size (for the painting control).
    QPointF tileOffset;
    QSizeF tileSize;

    /// Stores both rectangles; when the image's size differs from the tile's size (each
    /// rounded) and both rounded sizes are above 0, replaces the image by a new, uninitialised
    /// one of that size (throws std::bad_alloc when it cannot be made).
    void SetRects(QRectF const& tile, QRectF const& whole);
};

/// Sizes of one stroke's dab on a whole image of W x H pixels.
struct MaskDabGeometry
{
    float diagonal = 0.0f;
    float baseExtent = 0.0f;    ///< at least 5
    float featherExtent = 0.0f; ///< at least 1
    int side = 0;               ///< odd
    int halfSide = 0;
    int spacing = 0; ///< at least 1
};

/// W and H are the whole image's width and height in whole pixels (above 0).
MaskDabGeometry ComputeMaskDabGeometry(float size, float feather, float flow, int wholeWidth,
                                       int wholeHeight);

/// The stroke's dab, premultiplied in the colour; null when the rectangle has no area. Throws
/// std::bad_alloc when the dab does not fit in memory.
std::shared_ptr<QImage> MakeMaskBrushImage(MaskBrushStroke const& stroke, QRect const& whole,
                                           QColor const& colour);

/// Clears the target image and copies the mask (may be null) into it as coverage in the
/// colour; the mask's positions count from the whole rectangle's top-left corner. T =
/// unsigned char (0..255) or unsigned short (0..32768).
template <class T>
void FillMaskImage(MaskPaintTarget& target, SingleChannelImage<T> const* mask, QColor const& colour);

/// Paints the area's strokes over the tile mask, whose current samples are kept underneath
/// (negative flow erases). Stroke points map onto (0, 0, whole width, whole height); the
/// mask's bounds are in the same coordinates. Polls the abort tester once per row (throws
/// RenderAbortException; what was written stays). 16-bit masks keep 8 bits of precision.
template <class T>
void RasterizeMaskArea(BrushMask const& strokes, IntRect const& whole, SingleChannelImage<T>& mask,
                       AbortTester const& abort);
