#pragma once

#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "imaging/core/JzResult.h"
#include "imaging/core/ProgressUpdateSink.h"

// Whole-image scaling to the destination's size. Each axis is enlarged by corner-aligned
// bilinear sampling or reduced by the one-axis Gaussian shrink. Source and destination may
// have different origins; every mapping works relative to each image's top-left corner.
// Both images must have the same pixel layout (colour channels and alpha).
//
// All four take (source, destination, tester, sink, from, to); a caller that cannot be cancelled or
// reports nothing passes NeverAborted() or NoProgress(), and [from, to] is the part of the sink's
// range the call reports into. Results: 0 done,
// 1 aborted, -108 out of memory, -1 for an empty source or differing layouts (the destination
// is then untouched), or what a callee returned. Instantiated for unsigned char,
// unsigned short and float.
namespace JzImageUtils
{

/// Picks the passes: a copy for equal sizes, one bilinear stretch when no axis shrinks, one
/// axis pass when only one size changes, and otherwise two passes through an intermediate
/// image (the growing axis first; the vertical one first when both shrink).
template <class T>
JzResult ScaleImage(Image<T> const& source, Image<T>& destination, AbortTester const& tester,
                    ProgressUpdateSink& sink, double from, double to);

/// Bilinear in both axes, for any pair of sizes; used for enlargement. The first and last
/// destination columns and rows sample the first and last source ones. The tester is asked
/// before every row.
template <class T>
JzResult StretchImage(Image<T> const& source, Image<T>& destination, AbortTester const& tester,
                      ProgressUpdateSink& sink, double from, double to);

/// Changes the height only; the widths must be equal.
template <class T>
JzResult ScaleImageVertical(Image<T> const& source, Image<T>& destination, AbortTester const& tester,
                            ProgressUpdateSink& sink, double from, double to);

/// Changes the width only; the heights must be equal.
template <class T>
JzResult ScaleImageHorizontal(Image<T> const& source, Image<T>& destination, AbortTester const& tester,
                              ProgressUpdateSink& sink, double from, double to);

} // namespace JzImageUtils
