#pragma once

#include "imaging/core/Image.h"
#include "imaging/core/IntRect.h"

namespace JzImageUtils
{

/// Copies, for every pixel of dst's bounds, the source pixel nearest to its mapped position
/// (centre of srcRect onto centre of dstRect, halves rounding up), clamped into the part of
/// srcRect that lies inside the source. When srcRect misses the source entirely there is no
/// pixel to choose and dst is left unchanged.
template <class T>
void ScaleImageNearestNeighbor(Image<T>& dst, Image<T> const& src, IntRect const& srcRect,
                               IntRect const& dstRect);

/// As ScaleImageNearestNeighbor, but clamped into the whole source (pixels outside srcRect can
/// be chosen), and a plain copy when source and destination have the same bounds.
template <class T>
void ScaleImageNearestNeighborShift(Image<T>& dst, Image<T> const& src, IntRect const& srcRect,
                                    IntRect const& dstRect);

} // namespace JzImageUtils
