#pragma once

#include "imaging/core/Image.h"
#include "imaging/core/IntRect.h"

// Copies between images at the same absolute positions, with conversions between the three
// sample depths: 8-bit 0..255, 16-bit 0..32768 (32768 = 1.0) and float 0..1.
//   16 -> 8:    (v x 255 + 16384) >> 15        (nearest, halves up; valid for v in 0..32768)
//   float -> 8: floor(v x 255 + 0.5) in float, clamped to 0..255, NaN -> 0
//   8 -> 16:    (v x 32768 + 128) / 255        (8 -> 16 -> 8 returns every value unchanged)
//   8 -> float: v / 255 in float
// Region forms clip their rectangle to both images' bounds; whole forms use the overlap of the
// bounds. Source and destination are expected to have the same organisation; at most the
// destination's samples per pixel are written.
namespace JzImageUtils
{

/// Copies every sample of the pixels of rect. T = unsigned char, unsigned short.
template <class T> void CopyRegion(Image<T> const& source, Image<T>& destination, IntRect const& rect);

/// Converts the pixels of rect to 8 bits. T (source) = unsigned char, unsigned short, float.
template <class T>
void CopyRegionToByte(Image<T> const& source, Image<unsigned char>& destination, IntRect const& rect);
template <class T> void CopyRegionToByte(Image<T> const& source, Image<unsigned char>& destination);

/// Converts the pixels of rect from 8 bits. T (destination) = unsigned char, unsigned short, float.
template <class T>
void CopyFromByteImage(Image<unsigned char> const& source, Image<T>& destination, IntRect const& rect);
template <class T> void CopyFromByteImage(Image<unsigned char> const& source, Image<T>& destination);

/// Copies the sample at storage position sourceChannel of every source pixel to position
/// destinationChannel of the destination pixel, over the overlap of the bounds. Positions outside
/// either image's pixel do nothing. T = unsigned char, unsigned short, float.
template <class T>
void CopyArbitraryChannel(Image<T> const& source, int sourceChannel, Image<T>& destination,
                          int destinationChannel);

/// CopyArbitraryChannel from position colorChannels to position colorChannels: the alpha of
/// images whose alpha is stored last. T = unsigned char, unsigned short.
template <class T> void CopyOpacityChannel(Image<T> const& source, Image<T>& destination);

/// Writes the single-channel value into the destination's alpha sample over the overlap of the
/// bounds; colour samples are untouched. T = unsigned char, unsigned short.
template <class T> void CopyImage1ToOpacity(SingleChannelImage<T> const& source, Image<T>& destination);

} // namespace JzImageUtils
