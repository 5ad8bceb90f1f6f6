#pragma once

#include "imaging/core/Image.h"
#include "imaging/core/IntRect.h"

// Measuring images (alpha-weighted average colour, bounding rectangles of opaque or positive
// samples) and small tonal changes.
namespace JzImageUtils
{

/// Alpha-weighted average of rect (inside the image's bounds) into result, which must have the
/// image's organisation. Averages round half up and clamp to 0..255; with alpha, colours are
/// weighted by alpha and stay 0 when the area is fully transparent.
void GetAverageColor(Image<unsigned char> const& image, IntRect const& rect, Pixel<unsigned char>& result);

/// As GetAverageColor over area (any position), reading the image periodically repeated with the
/// period of tile (inside the image's bounds, not empty). Sums are 64-bit, so any area fits.
void GetAverageColorTile(Image<unsigned char> const& image, IntRect const& tile, IntRect const& area,
                         Pixel<unsigned char>& result);

/// New grey copy (equal weights of the first three colour channels, alpha kept) that the caller
/// owns and deletes; null when memory runs out.
Image<unsigned char>* QuickRGBToGray(Image<unsigned char> const& image);

/// Bounding rectangle of the pixels whose alpha is not 0; (0, 0, 0, 0) when there are none.
IntRect OpaqueArea(Image<unsigned char> const& image);

/// Bounding rectangle of the samples greater than 0 (negative samples and NaN do not count);
/// (0, 0, 0, 0) when there are none. T = unsigned char, unsigned short, float, double.
template <class T> IntRect NonzeroArea(SingleChannelImage<T> const& image);

/// Multiplies every colour sample by factor, truncating and clamping to 0..255; alpha is kept.
void Brighten(Image<unsigned char>& image, double factor);

} // namespace JzImageUtils
