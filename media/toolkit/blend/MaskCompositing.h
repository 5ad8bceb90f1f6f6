#pragma once

#include "imaging/core/Image.h"
#include "imaging/core/IntRect.h"

class AbortTester;
class ProgressUpdateSink;

// Folding a painted detail area into the output tile under the area's mask, and clearing strokes
// outside a tone range. T = unsigned char (full scale U = 255) or unsigned short (U = 32768).
// Images hold premultiplied colour with alpha after the colour samples unless stated. A mask
// sample outside the mask's rectangle counts as 0 (its outsideValue is not read).
//
// Rectangles are clipped to the images they address, so a rectangle reaching past an image never
// touches memory outside it. The passes with an abort tester ask it at the start of every row and
// report progress over [0, 1] once per row.

/// The rectangle that holds every non-zero sample of the mask; the zero rectangle when there is
/// none. T = unsigned char, unsigned short.
template <class T> IntRect MaskBoundingRect(SingleChannelImage<T> const& mask);
/// As above, also stored in out.
template <class T> IntRect MaskBoundingRect(IntRect& out, SingleChannelImage<T> const& mask);

/// Inside rect, every sample the two pixels share (colour and alpha) moves from the destination
/// toward the source by m = mask / U: dst = trunc((src - dst) x m + dst), single precision.
/// Mask 0 and positions outside the mask's rectangle leave the destination unchanged.
template <class T>
void BlendByMask(IntRect const& rect, Image<T>& destination, Image<T> const& source,
                 SingleChannelImage<T> const& mask);

/// Blends the colour samples (not alpha) of a 16-bit source into a 16-bit destination by an 8-bit
/// mask over the mask's own rectangle: dst = trunc((src - dst) x mask / 255 + dst).
void BlendByMask(Image<unsigned short>& destination, Image<unsigned short> const& source,
                 SingleChannelImage<unsigned char> const& mask);

/// Raises a float map toward 1 by the mask over the overlap of the map and the mask:
/// v = (1 - o) x v + o with o = mask / 255 x factor.
void RaiseByMask(SingleChannelImage<float>& map, SingleChannelImage<unsigned char> const& mask, float factor);

/// Every sample (colour and alpha) of the pixels of rect (clipped to the image) becomes
/// trunc(sample x mask / U); pixels outside the mask's rectangle become 0.
template <class T>
void MultiplyByMask(Image<T>& image, SingleChannelImage<T> const& mask, IntRect const& rect,
                    AbortTester const& abortTester, ProgressUpdateSink& sink);

/// As MultiplyByMask on a 16-bit work image (the paint heights) with m = mask / U x factor, U the
/// full scale of the mask's type M; results are clamped to the 16-bit range. M = unsigned char,
/// unsigned short.
template <class M>
void MultiplyByMaskScaled(Image<unsigned short>& image, SingleChannelImage<M> const& mask,
                          IntRect const& rect, AbortTester const& abortTester, ProgressUpdateSink& sink,
                          float factor);

/// Premultiplied source-over inside rect: with a = the top pixel's alpha, every sample k of the
/// bottom pixel becomes top_k + bottom_k - (a x bottom_k) / U (8-bit: integer division; 16-bit:
/// >> 15). The top image must have alpha and at least the bottom's samples per pixel
/// (std::invalid_argument otherwise). Results of malformed premultiplied input are clamped to the
/// sample type rather than wrapped.
template <class T> void CompositeOver(IntRect const& rect, Image<T> const& top, Image<T>& bottom);

/// Alpha := 0 wherever the tone (16-bit, 0..32768, read mirrored into the tone map's rectangle)
/// lies below low or above high; low and high are fractions of 32768, a negative one counting as
/// 0 and one above 1 as 1. Colour is not touched: callers work on straight colour and premultiply
/// afterwards. The image must have alpha and the tone map must not be empty
/// (std::invalid_argument).
template <class T>
void ClearOutsideToneRange(Image<T>& image, SingleChannelImage<unsigned short> const& tone,
                           AbortTester const& abortTester, ProgressUpdateSink& sink, float low, float high);
