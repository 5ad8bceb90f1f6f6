#pragma once

#include "imaging/core/Image.h"
#include "imaging/core/IntRect.h"

class ProgressUpdateSink;

// Blending a processed image back toward its source under a mask, and scaling alpha by a mask
// or by another image's alpha. A mask sample of full scale (255, 32768, 1.0) keeps the
// destination, 0 takes the source. All images are addressed at the same absolute positions.
namespace JzImageUtils
{

/// Blends destination toward source over rect intersected with the mask's bounds, over every
/// sample of the destination's pixels. Pixels outside the mask's bounds are left alone.
/// T = unsigned char, unsigned short, float.
template <class T>
void Mask(IntRect const& rect, Image<T> const& source, SingleChannelImage<T> const& mask,
          Image<T>& destination);

/// As Mask, over the whole rectangle: positions outside the mask's bounds use its outsideValue.
void MaskSafe(IntRect const& rect, Image<unsigned char> const& source,
              SingleChannelImage<unsigned char> const& mask, Image<unsigned char>& destination);
/// Reports to sink over [from, to] after each row.
void MaskSafe(IntRect const& rect, Image<unsigned char> const& source,
              SingleChannelImage<unsigned char> const& mask, Image<unsigned char>& destination,
              ProgressUpdateSink& sink, double from, double to);

/// Destination alpha := source alpha x mask (floor; outsideValue beyond the mask's bounds).
/// Colour samples are untouched. Both images must have alpha. T = unsigned char, unsigned short.
template <class T>
void MaskOpacitySafe(IntRect const& rect, Image<T> const& source, SingleChannelImage<T> const& mask,
                     Image<T>& destination);

/// Destination alpha := source alpha x destination alpha (floor for integer samples).
/// Both images must have alpha. T = unsigned char, unsigned short, float.
template <class T>
void MaskWithAutoselect(IntRect const& rect, Image<T> const& source, Image<T>& destination);

} // namespace JzImageUtils
