#pragma once

#include "imaging/core/Image.h"

class AbortTester;
class ProgressUpdateSink;
class RandomGenerator;

// Per-pixel services the media use while analysing a photograph and colouring strokes.
// T = unsigned char (full scale U = 255) or unsigned short (U = 32768). Colour images are RGB with
// red, green and blue in that order. Walks ask the abort tester at the start of
// every row; RenderAbortException leaves the rows done so far written.

/// Luminance of every pixel of the map's rectangle into a 16-bit map (0..32768 in both pipelines):
/// Pixel<T>::Luminance, then 8-bit values are rescaled by (L x 32768 + 128) / 255. A premultiplied
/// colour image is made straight for the walk and premultiplied again afterwards, also when the
/// walk is aborted; both conversions round. Throws std::invalid_argument when the colour image
/// does not cover the map's rectangle. onAllCores (for a caller that runs alone, as the set-up
/// tasks do) spreads the rows over the global pool, with the same map.
template <class T>
void MakeLuminanceMap(Image<T>& colorImage, SingleChannelImage<unsigned short>& luminanceMap,
                      AbortTester const& abortTester, bool onAllCores = false);

/// destination.CopyFrom(source, source.bounds()), then, when the destination has alpha,
/// PremultiplyAlpha(destination): the same samples, made a row at a time, so that onAllCores (for
/// a caller that runs alone) can spread the rows over the global pool. Asks the abort tester at the
/// start of every row; RenderAbortException leaves the destination partly written.
template <class T>
void CopyPremultiplied(Image<T> const& source, Image<T>& destination, AbortTester const& abortTester,
                       bool onAllCores = false);

/// destination.CopyFrom(source, source.bounds()) a row at a time, as CopyPremultiplied copies: with
/// onAllCores the rows, and the first touch of a new destination's pages, are spread over the
/// global pool. Asks the abort tester at the start of every row.
template <class T>
void CopyRows(Image<T> const& source, Image<T>& destination, AbortTester const& abortTester,
              bool onAllCores = false);

/// Weighted grey of the colour samples as stored: g = wr R + wg G + wb B on fractions, written as
/// trunc(min(1, g) x U) (0 when negative) into the grey image's first sample; the source's alpha,
/// when it has one, is copied into the grey image's second sample. Automatic weights are 0.119,
/// 0.25, 0.631; the weights are divided by their sum, or are 1/3 each when it is 0. Covers the
/// overlap of the two rectangles and reports progress into [0.2, 0.4] of the sink. Throws
/// std::invalid_argument for a source with fewer than three colour channels or a grey image
/// without room for the alpha the source has. onAllCores (for a caller that runs alone) spreads
/// the rows over the global pool, with the same grey and the same reports.
template <class T>
void ConvertToGray(Image<T> const& source, Image<T>& gray, bool automatic, AbortTester const& abortTester,
                   ProgressUpdateSink& sink, float redWeight, float greenWeight, float blueWeight,
                   bool onAllCores = false);

/// Copies the colour of every destination pixel from the source pixel at the position mirrored
/// into the source's rectangle; the destination's alpha comes from the source's, or is U when the
/// source has none. Throws std::invalid_argument for a destination without alpha or an empty
/// source under a non-empty destination.
template <class T> void CopyWithOpaqueAlpha(Image<T> const& source, Image<T>& destination);

/// Random variation of one RGB colour in hue (+-0.15 a^2, wrapping), saturation (by up to
/// [-0.25 a, a], scaled down for weakly saturated colours) and value (+-0.2 a^2). Exactly three
/// draws from the generator for an RGB pixel, none for any other colour space (which is left
/// unchanged). Premultiplied pixels are jittered on their straight colour and premultiplied
/// again; a pixel with alpha 0 ends with colour 0.
template <class T> void JitterStrokeColor(Pixel<T>& pixel, RandomGenerator& random, float amount);

/// Random variation of one RGB colour in Lab: with c = 100 a, L by [-0.3 c, 0.3 c], a* by
/// [-0.6 c, 0.6 c], b* by [-0.5 c, 0.6 c]. Three draws for an RGB pixel, none otherwise.
template <class T> void JitterDotColor(Pixel<T>& pixel, RandomGenerator& random, float amount);
