#pragma once

#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "imaging/core/ProgressUpdateSink.h"

namespace JzImageUtils
{

/// Smooths a single-channel image along its edges and not across them, in place and in one
/// row-major pass (each read sees the values written before it). A pixel whose edge strength
/// (gradient length over full scale x sqrt 2, in [0, 1]) is at least `threshold` becomes the
/// truncated mean of itself and two bilinear samples one pixel away on either side along the
/// edge. 0 smooths every pixel, anything above 1 (or NaN) none. The one-pixel border has
/// strength 0 and, with a threshold of 0, is smoothed along the direction of the last smoothed
/// pixel. Samples outside the image read its outsideValue.
///
/// Asks `tester` (ThrowIfAborted) before every row, so an abort leaves the earlier rows smoothed
/// and the rest untouched, and reports the finished fraction of pixels to `progress` after
/// every row. An empty image does nothing and reports nothing.
/// Instantiated for unsigned char and unsigned short.
template <class T>
void AnisotropicBlur(SingleChannelImage<T>& image, double threshold, AbortTester& tester,
                     ProgressRange& progress);

} // namespace JzImageUtils
