#pragma once

#include "imaging/core/Image.h"
#include "imaging/core/Vector2.h"

#include <vector>

/// A curved band of paint along a chain of cubic Bezier pieces, in analysis-image coordinates.
/// A stroke of k pieces has 3k + 1 points: piece i uses points 3i .. 3i + 3, consecutive pieces
/// share their end point, and points after the last complete piece are ignored.
struct StrokePath
{
    /// In analysis-image pixels.
    double width = 0.0;
    std::vector<Vector2<double>> points;
    /// Picked from the 8-bit analysis image, with its organisation.
    Pixel<unsigned char> color;
};

/// A single rotated brush print, in analysis-image coordinates.
struct BrushDab
{
    /// The dab's start point.
    Vector2<float> position;
    /// Width in analysis pixels.
    float size = 0.0f;
    /// From the position along the dab's long axis to its far end.
    Vector2<float> reach;
    Pixel<unsigned char> color;
};

/// Carries analysis coordinates onto absolute coordinates of a tile's target image:
/// p -> (p - from) x scale + to, per axis, in the precision of T (double for strokes, float for
/// dabs). Lengths without a direction are scaled by the mean of the two factors.
template <class T> struct CoordinateMapping
{
    Vector2<T> from;
    Vector2<T> to;
    Vector2<T> scale{T(1), T(1)};

    Vector2<T> Map(Vector2<T> const& p) const
    {
        return Vector2<T>((p.x - from.x) * scale.x + to.x, (p.y - from.y) * scale.y + to.y);
    }
};
