#pragma once

#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "imaging/core/JzResult.h"
#include "imaging/core/ProgressUpdateSink.h"

#include <map>

namespace JzImageUtils
{

/// Reduces source along one axis into destination: every destination sample is a
/// Gaussian-weighted average of the source samples on a short window of the same source row
/// (horizontal) or column (vertical) around the position the destination pixel maps to.
/// The mapping is corner-aligned: the first and last destination pixels fall on the first and
/// last source pixels. Window positions outside the source do not count, so near the edges
/// the average covers only the pixels that exist; where no weight is left at all (a scale of
/// 0 or far below 1) the destination pixel takes the nearest source pixel.
///
/// The destination's bounds decide what is computed; it must have the source's extent across
/// the shrunk axis, or an extent of 1 there. Both images have the same layout: the
/// destination's totalChannels samples are averaged (at most Pixel<T>::kMaxSamples).
///
/// Reports from + i / lines x (to - from) before line i (a destination row when horizontal,
/// a column otherwise), polls the tester after that report, and reports `to` once all lines
/// are written.
/// Returns 0 when done, 1 when aborted (the lines before are written, the rest untouched),
/// -1 for an empty source or a source with fewer samples per pixel than the destination, and
/// -108 when its tables cannot be allocated; the destination is untouched on both errors.
/// Instantiated for unsigned char, unsigned short and float.
template <class T>
JzResult ShrinkImageInOneDimension(Image<T> const& source, Image<T>& destination, bool horizontal,
                                   AbortTester const& tester, ProgressUpdateSink& sink, double from,
                                   double to);

} // namespace JzImageUtils

/// Tabulated Gaussian exp(-x^2 / (2 sigma^2)) at x = 0, 2 halfStep, 4 halfStep, ... up to range.
class FastGaussianEvaluator
{
public:
    std::map<double, double> table;
    double sigma = 1.0;
    /// Extent of x the table covers.
    double range = 0.0;
    /// Half the spacing of the table's keys.
    double halfStep = 0.5;

    /// Refills the table from sigma, range and halfStep (ceil(range / (2 halfStep)) entries);
    /// leaves it alone when that count is not positive. Returns 0, -1 when the count does not
    /// fit in an int, -108 when the table cannot be allocated.
    JzResult Initialize();
};
