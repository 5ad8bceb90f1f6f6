#pragma once

#include "imaging/core/Image.h"
#include "render/parameters/ParameterMap.h"

#include <memory>

class AbortTester;
class ProgressUpdateSink;

// The grey photograph the pen and ink medium draws from, at analysis scale in the set-up and at
// render scale in every tile. T = unsigned char, unsigned short.

/// The layout of a grey image: one grey channel and, when the photograph has one, its alpha,
/// straight and last.
PixelOrganization GreyImageLayout(bool hasAlpha);

/// Grey of the source over the grey image's rectangle (where the source covers it): a colour
/// source weighed by ConvertToGray with 'PSau' and 'PSrc', 'PSgc', 'PSbc', a grey one's own grey
/// channel copied. Asks the tester at every row. onAllCores: as ConvertToGray's.
template <class T>
void FillGreyImage(Image<T> const& source, Image<T>& grey, ParameterMap const& map,
                   AbortTester const& abortTester, ProgressUpdateSink& sink, bool onAllCores = false);

/// A grey image in GreyImageLayout over rect, filled by FillGreyImage. Throws
/// std::invalid_argument when the source does not cover rect.
template <class T>
std::unique_ptr<Image<T>> MakeGreyImage(Image<T> const& source, IntRect const& rect, ParameterMap const& map,
                                        AbortTester const& abortTester, ProgressUpdateSink& sink,
                                        bool onAllCores = false);

/// The contrast and brightness curves of AdjustGrayBrightnessContrast on the grey channel; alpha
/// stays.
template <class T> void AdjustGreyToneCurves(Image<T>& grey, double contrast, double brightness);

extern template void FillGreyImage<unsigned char>(Image<unsigned char> const&, Image<unsigned char>&,
                                                  ParameterMap const&, AbortTester const&,
                                                  ProgressUpdateSink&, bool);
extern template void FillGreyImage<unsigned short>(Image<unsigned short> const&, Image<unsigned short>&,
                                                   ParameterMap const&, AbortTester const&,
                                                   ProgressUpdateSink&, bool);
extern template std::unique_ptr<Image<unsigned char>>
MakeGreyImage<unsigned char>(Image<unsigned char> const&, IntRect const&, ParameterMap const&,
                             AbortTester const&, ProgressUpdateSink&, bool);
extern template std::unique_ptr<Image<unsigned short>>
MakeGreyImage<unsigned short>(Image<unsigned short> const&, IntRect const&, ParameterMap const&,
                              AbortTester const&, ProgressUpdateSink&, bool);
extern template void AdjustGreyToneCurves<unsigned char>(Image<unsigned char>&, double, double);
extern template void AdjustGreyToneCurves<unsigned short>(Image<unsigned short>&, double, double);
