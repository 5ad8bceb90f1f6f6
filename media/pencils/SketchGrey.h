#pragma once

#include "imaging/core/Image.h"
#include "render/parameters/ParameterMap.h"

class AbortTester;
class ProgressUpdateSink;

/// The layout of the pencil sketch's grey images: one grey channel and, when the photograph has
/// one, its alpha, straight and last.
PixelOrganization SketchGreyLayout(bool hasAlpha);

/// Grey of the source over the grey image's rectangle (where the source covers it), in
/// SketchGreyLayout: a colour source weighed by ConvertToGray with 'PSau' and 'PSrc', 'PSgc',
/// 'PSbc', a grey one copied as it is. Asks the tester at every row. onAllCores: as
/// ConvertToGray's.
template <class T>
void MakeSketchGrey(Image<T> const& source, Image<T>& grey, ParameterMap const& map, AbortTester const& abort,
                    ProgressUpdateSink& sink, bool onAllCores = false);

/// Brightness and contrast (fractions) on the grey channel of a grey image, alpha untouched.
template <class T> void AdjustSketchGrey(Image<T>& grey, double contrast, double brightness);

extern template void MakeSketchGrey<unsigned char>(Image<unsigned char> const&, Image<unsigned char>&,
                                                   ParameterMap const&, AbortTester const&,
                                                   ProgressUpdateSink&, bool);
extern template void MakeSketchGrey<unsigned short>(Image<unsigned short> const&, Image<unsigned short>&,
                                                    ParameterMap const&, AbortTester const&,
                                                    ProgressUpdateSink&, bool);
extern template void AdjustSketchGrey<unsigned char>(Image<unsigned char>&, double, double);
extern template void AdjustSketchGrey<unsigned short>(Image<unsigned short>&, double, double);
