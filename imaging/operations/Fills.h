#pragma once

#include "imaging/core/Image.h"
#include "imaging/core/IntRect.h"
#include "imaging/core/Vector2.h"

// In-place operations on the samples of an image. Rectangles are clipped to the image's bounds.
namespace JzImageUtils
{

/// Colour samples of every pixel of rect := the pixel's samples at the same storage positions
/// (the pixel is expected to have the image's organisation); alpha keeps its value.
/// T = unsigned char, unsigned short.
template <class T> void FillColors(Image<T>& image, Pixel<T> const& pixel, IntRect const& rect);
template <class T> void FillColors(Image<T>& image, Pixel<T> const& pixel);

/// Alpha sample of every pixel of rect := value. The image must have alpha (an image without
/// one is left alone). T = unsigned char, unsigned short, float; the whole form exists for
/// unsigned short and float only.
template <class T> void FillOpacity(Image<T>& image, T value, IntRect const& rect);
template <class T> void FillOpacity(Image<T>& image, T value);

/// Every sample := sample x factor (in double, rounded back to T). T = float, double.
template <class T> void ImageScalarMultiply(SingleChannelImage<T>& image, double factor);

/// Every sample := sample + addend (in double, rounded back to T). T = float, double.
template <class T> void ImageScalarAdd(SingleChannelImage<T>& image, double addend);

/// Over the bounds of a: the first colorChannels samples of each pixel of out :=
/// a + trunc((b - a) x t), the sum wrapped to the sample type. t outside [0, 1] extrapolates.
/// out's alpha is not written. F = double; T = unsigned char, unsigned short.
template <class F, class T> void LerpColors(F t, Image<T> const& a, Image<T> const& b, Image<T>& out);

/// Moves the contents by d inside the bounds: the new value at (x, y) is the old one at
/// (x - d.x, y - d.y); pixels with no source keep their old values. Throws std::bad_alloc,
/// before anything moves, when its row buffer cannot be had. T = unsigned char, unsigned short.
template <class T> void ShiftImageData(Image<T>& image, Vector2<int> const& d);

} // namespace JzImageUtils
