#pragma once

#include "imaging/core/Image.h"
#include "imaging/core/JzResult.h"

#include <cstdint>

class AbortTester;
class ProgressUpdateSink;

/// The small kernel of the direct blur that the dispatch fills on its stack.
struct DirectGaussianKernel
{
    double sigma = 0.0;
    /// Always 2 from the dispatch; side and weightCount must agree with it.
    int32_t radius = 2;
    int32_t side = 5;
    int32_t weightCount = 25;
    /// 1 / (2 sigma^2); 0 makes every weight equal (a box filter).
    double c = 0.0;
};

/// Blurs the whole image in place with a Gaussian of the given sigma (pixels), at a cost per
/// sample that does not grow with sigma: sigma >= 0.5 runs the third-order recursive filter
/// along every row and then every column, 0.01 <= sigma < 0.5 the direct 5 x 5 kernel, and
/// anything smaller (or not a number) leaves the image alone.
///
/// With edgeFlag the image continues beyond its edges with its edge samples, otherwise with 0.
/// Progress reports land in [from, to].
/// Returns 0 when done or when there was nothing to do; 1 when the direct path was aborted. An abort in the
/// recursive path throws RenderAbortException with the rows (and columns) finished so far blurred. The
/// recursive path asks the tester, and reports progress, once per row and once per column of every channel,
/// and filters many lines side by side in the widest vector unit at hand (ActiveSimdLevel); every line gets
/// exactly the arithmetic it would get alone. The 16-bit form works in single precision on samples 0..32768.
JzResult RecursiveGaussianBlur(SingleChannelImage<unsigned short>& image, AbortTester const& abort,
                               bool edgeFlag, ProgressUpdateSink& sink, double sigma, double from, double to);
/// The 8-bit form works in double precision on every channel, alpha included, each as a line of
/// its own: the result is that of blurring one channel after the other. The channels of a row (or
/// column) are filtered together, so an abort leaves the rows and columns asked about before it
/// blurred in every channel, and the tester's questions and the progress values come in the
/// count and order of a channel-by-channel walk. The direct path keeps alpha and leaves fully
/// transparent pixels alone.
JzResult RecursiveGaussianBlur(Image<unsigned char>& image, AbortTester const& abort, bool edgeFlag,
                               ProgressUpdateSink& sink, double sigma, double from, double to);

/// RecursiveGaussianBlur with the lines of each pass shared out over Qt's global thread pool, for
/// whole-image blurs outside the render pipeline (whose own tasks already fill the pool). Every
/// line is filtered by itself, so the result is RecursiveGaussianBlur's whatever the thread count.
/// The direct path (sigma below 0.5) runs on the calling thread. Progress is reported after each
/// pass; an abort in the recursive path throws RenderAbortException, the lines finished so far
/// blurred.
JzResult RecursiveGaussianBlurOnAllCores(SingleChannelImage<unsigned short>& image, AbortTester const& abort,
                                         bool edgeFlag, ProgressUpdateSink& sink, double sigma, double from,
                                         double to);
JzResult RecursiveGaussianBlurOnAllCores(Image<unsigned char>& image, AbortTester const& abort, bool edgeFlag,
                                         ProgressUpdateSink& sink, double sigma, double from, double to);

/// Convolves with the kernel's normalised (2r + 1)^2 Gaussian, column by column, truncating each
/// weighted sum. With edgeFlag the image is mirrored beyond its edges (the left and top edge
/// repeated once, the right and bottom edge not), otherwise it is 0 outside.
/// Returns 0 when done, 1 when aborted (the columns finished so far stay blurred), -1 for a kernel
/// whose fields disagree.
JzResult DirectGaussianBlur(DirectGaussianKernel const& kernel, SingleChannelImage<unsigned short>& image,
                            AbortTester const& abort, bool edgeFlag, ProgressUpdateSink& sink, double from,
                            double to);
JzResult DirectGaussianBlur(DirectGaussianKernel const& kernel, Image<unsigned char>& image,
                            AbortTester const& abort, bool edgeFlag, ProgressUpdateSink& sink, double from,
                            double to);

/// Samples of padding the recursive filter puts on each side of a line: max(10, round(6 sigma))
/// with edgeFlag, max(3, round(3 sigma)) without. Throws std::bad_alloc when the padding would
/// not fit in memory (a huge or infinite sigma).
int RecursiveGaussianPadding(double sigma, bool edgeFlag);
