#pragma once

#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "imaging/core/ProgressUpdateSink.h"

namespace JzImageUtils
{

/// Smooths a single-channel image along its edges and not across them, in place. Every pixel is
/// worked out from the values before the pass, never from values the pass has already written:
/// a pixel then depends only on its 3 x 3 neighbourhood, so a tile grown by one pixel smooths its
/// own pixels exactly as the whole image would, wherever its walk begins. An inner pixel whose
/// edge strength (gradient length over full scale x sqrt 2, in [0, 1]) is at least `threshold`
/// becomes the truncated mean of itself and two bilinear samples one pixel away on either side
/// along the edge (across the gradient; above and below where the gradient is 0). 0 smooths every
/// inner pixel, anything above 1 (or NaN) none. The one-pixel border has no gradient of its own
/// and keeps its values; nothing outside the image is read.
///
/// Asks `tester` (ThrowIfAborted) before every row, so an abort leaves the earlier rows smoothed
/// and the rest untouched, and reports the finished fraction of pixels to `progress` after
/// every row. An empty image does nothing and reports nothing.
/// Instantiated for unsigned char and unsigned short.
template <class T>
void AnisotropicBlur(SingleChannelImage<T>& image, double threshold, AbortTester const& tester,
                     ProgressRange& progress);

} // namespace JzImageUtils
