#pragma once

#include "imaging/core/Image.h"
#include "imaging/core/Vector2.h"

/// Bilinear samplers. The sample of pixel (i, j) lies exactly at (i, j), in the image's
/// absolute coordinates; there is no half-pixel offset. All arithmetic is in double and
/// integer results are truncated, not rounded.
///
/// Every member only reads the image, so any number of threads may sample one image at once.
/// Code that samples per pixel in a tight loop can include BilinearImpl.h to let the compiler
/// inline the samplers.
namespace JzInterpolate
{

/// Corners outside the image take its outsideValue. When all four corners agree the value is
/// returned unchanged, so uniform regions come back exactly.
/// Instantiated for (unsigned char, double) and (unsigned short, double).
template <class T, class P> T Interpolate(SingleChannelImage<T> const& image, Vector2<P> const& position);

/// Alpha-weighted: colour is averaged as if premultiplied and returned straight, and corners
/// outside the image count as fully transparent. Alpha is read from sample colorChannels
/// (alphaLast is not consulted). Writes colour samples 0..n-1 and the alpha at n through
/// result.samples; when the interpolated alpha is 0 the colour samples keep their previous
/// values. An image without alpha goes to InterpolatePremultiplied.
/// Instantiated for (T, T, double) with T = unsigned char, unsigned short, float.
template <class T, class U, class P>
void Interpolate(Image<T> const& image, Vector2<P> const& position, Pixel<U>& result);

/// Clamps the position into the image (the last row and column repeat beyond it) and
/// interpolates every sample, alpha included, linearly: for premultiplied images and images
/// without alpha. Writes totalChannels samples through result.samples. An empty image leaves
/// the result untouched. Instantiated like the alpha-weighted Interpolate.
template <class T, class U, class P>
void InterpolatePremultiplied(Image<T> const& image, Vector2<P> const& position, Pixel<U>& result);

} // namespace JzInterpolate
