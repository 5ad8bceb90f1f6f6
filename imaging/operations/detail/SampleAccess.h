#pragma once

// Addressing helpers shared by the operation families. Internal: not part of the library's
// interface, and not included by JzImageUtils.h.

#include "imaging/core/Image.h"
#include "imaging/core/IntRect.h"

#include <cstddef>

namespace JzImageUtils
{
namespace detail
{

/// Typed address of the first sample of pixel (x, y); no range check.
template <class T> inline T* SampleAt(Image<T>& image, int x, int y)
{
    return image.PixelAddress(x, y);
}

template <class T> inline T const* SampleAt(Image<T> const& image, int x, int y)
{
    return image.PixelAddress(x, y);
}

template <class T> inline IntRect const& BoundsOf(Image<T> const& image)
{
    return image.bounds();
}

/// Clipping a caller's rectangle to the images it addresses keeps a wrong rectangle from
/// touching memory outside them; for a rectangle that lies inside, as callers promise, it is
/// the rectangle itself.
inline IntRect Clipped(IntRect const& rect, IntRect const& a)
{
    return rect.Intersection(a);
}

inline IntRect Clipped(IntRect const& rect, IntRect const& a, IntRect const& b)
{
    return rect.Intersection(a).Intersection(b);
}

inline IntRect Clipped(IntRect const& rect, IntRect const& a, IntRect const& b, IntRect const& c)
{
    return rect.Intersection(a).Intersection(b).Intersection(c);
}

} // namespace detail
} // namespace JzImageUtils
