#pragma once

#include "imaging/core/Image.h"

namespace JzImageUtils
{

/// Paints the colour samples of fully transparent pixels (alpha exactly 0; for float also -0.0,
/// not NaN) with a check pattern anchored to the coordinate origin: cells 3 pixels wide and 5
/// high, repeating every 6 x 10 pixels. RGB and CMYK use dark, magenta and green cells, other
/// spaces black and white. Alpha and non-transparent pixels are untouched; an image without
/// alpha is left alone. T = unsigned char, unsigned short, float.
template <class T> void CheckerboardInTransparentAreas(Image<T>& image);

} // namespace JzImageUtils
