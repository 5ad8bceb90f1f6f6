#pragma once

#include "imaging/core/Image.h"

#include <memory>

class AbortTester;
class ProgressUpdateSink;

// The grey photograph the pen and ink medium draws from, at analysis scale in the set-up and at
// render scale in every tile. T = unsigned char, unsigned short.

/// A grey image (one grey channel, plus the source's alpha last and straight when it has one)
/// over rect: ConvertToGray of an RGB source with its weights; a grey source's own grey channel.
/// Throws std::invalid_argument when the source does not cover rect. onAllCores: as ConvertToGray's.
template <class T>
std::unique_ptr<Image<T>> MakeGreyImage(Image<T> const& source, IntRect const& rect, bool automatic,
                                        float red, float green, float blue, AbortTester const& abortTester,
                                        ProgressUpdateSink& sink, bool onAllCores = false);

/// The contrast and brightness curves of AdjustGrayBrightnessContrast on the grey channel; alpha
/// stays.
template <class T> void AdjustGreyToneCurves(Image<T>& grey, double contrast, double brightness);

extern template std::unique_ptr<Image<unsigned char>>
MakeGreyImage<unsigned char>(Image<unsigned char> const&, IntRect const&, bool, float, float, float,
                             AbortTester const&, ProgressUpdateSink&, bool);
extern template std::unique_ptr<Image<unsigned short>>
MakeGreyImage<unsigned short>(Image<unsigned short> const&, IntRect const&, bool, float, float, float,
                              AbortTester const&, ProgressUpdateSink&, bool);
extern template void AdjustGreyToneCurves<unsigned char>(Image<unsigned char>&, double, double);
extern template void AdjustGreyToneCurves<unsigned short>(Image<unsigned short>&, double, double);
