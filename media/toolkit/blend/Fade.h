#pragma once

#include "imaging/core/Image.h"

#include <vector>

class AbortTester;
class ProgressUpdateSink;

// Fading an image toward a colour (or a float plane toward a target value) where a mask says so.
// A mask sample of full scale S (255 for 8-bit, 32768 for 16-bit, 1 for float) leaves a pixel as
// it is; 0 moves it by the whole strength. The per-pixel weight of the pixel itself is
// l = (mask / S - 1) x strength + 1, in single precision.
//
// Every strength is clamped to [0, 1] (NaN counts as 0): outside that range the blend would leave
// the sample range and wrap in the conversion back to integer samples. Mask samples above full
// scale count as full scale for the same reason.
//
// The passes with an abort tester ask it at the start of every row and report progress over
// [0, 1] once per row. An abort leaves the rows already done changed.

/// Every colour sample of the pixels inside both the image's and the mask's rectangles becomes
/// colour x (1 - l) + sample x l, truncated; the alpha sample is never changed. The colour pixel
/// is read at the image's colour positions. T = unsigned char, unsigned short.
template <class T>
void FadeToColorByMask(Image<T>& image, SingleChannelImage<T> const& mask, Pixel<T> const& color,
                       AbortTester const& abortTester, ProgressUpdateSink& sink, float strength);

/// Alpha sample := trunc(alpha x l) over the overlap of the image and the mask; colour samples are
/// untouched. An image without alpha is left alone. T = unsigned char, unsigned short.
template <class T>
void FadeAlphaByMask(Image<T>& image, SingleChannelImage<T> const& mask, AbortTester const& abortTester,
                     ProgressUpdateSink& sink, float strength);

/// Every sample (colour and alpha) of a 16-bit image := trunc(sample x l) over the overlap of the
/// image and the mask, with the mask's own full scale. M = unsigned char, unsigned short.
template <class M>
void FadeSamplesByMask(Image<unsigned short>& image, SingleChannelImage<M> const& mask,
                       AbortTester const& abortTester, ProgressUpdateSink& sink, float strength);

/// Fades float planes toward one target value each, in a power space: with m the mask sample
/// (0..1) and w = (m - 1) x strength + 1, every value v becomes ((max(v, 0)^(1/p) - t) x w + t)^p.
/// Covers the overlap of the first plane and the mask; every plane must cover that overlap and
/// there must be a target per plane, else std::invalid_argument (before anything changes), as for
/// an exponent that is zero or not finite. No abort test, no progress.
void FadePlanesTowardTargets(std::vector<SingleChannelImage<float>*> const& planes,
                             SingleChannelImage<float> const& mask, std::vector<float> const& targets,
                             float exponent, float strength);
