#pragma once

#include "imaging/core/IntRect.h"

class AbortTester;
class ProgressUpdateSink;
template <class T> class Image;
template <class T> class SingleChannelImage;

/// Blurs every channel of an 8-bit or 16-bit image in place (alpha included, each channel by
/// itself) with a planned Gaussian blur. Sigmas both below 0.01 leave the image untouched. Without
/// decimation (sigma below about 2.73) the whole image is blurred, all channels together in one
/// sweep down the image per cache-sized chunk of columns, keeping only a few rows of work (the
/// filter loops use AVX2 or AVX-512 where the processor has them, with the same bits); progress runs once
/// through [from, to], and the abort tester is asked once, before anything is written. With decimation the
/// area's pixels are blurred, and with only the vertical axis decimated the full width of the area's rows,
/// read and written in place (only the coarse images are made), all channels of a row or column strip
/// together where the pixels hold their channels without gaps (progress then runs once through [from, to],
/// and an abort leaves the image untouched), otherwise one channel at a time (progress then runs through
/// [from, to] once per channel, and an abort leaves the channels before the current one blurred). Either way
/// the result is that of blurring each channel through a float copy of the whole image and rounding it back.
/// An area that is empty or misses the image leaves it unchanged. Throws RenderAbortException and
/// std::bad_alloc.
template <class T>
void GaussianBlurImage(Image<T>& image, IntRect const& area, int edgeMode, AbortTester const& abort,
                       ProgressUpdateSink& sink, float sigmaX, float sigmaY, double from, double to);

/// GaussianBlurImage with bands of rows blurred at the same time on Qt's global thread pool, for
/// whole-image blurs outside the render pipeline (whose own tasks already fill the pool). Every
/// sample is computed as in GaussianBlurImage, so the result is the same whatever the thread
/// count. Progress runs once through [from, to], reported on the calling thread; the abort tester
/// is asked before anything is written. A sigma that decimates (about 2.73 and up) runs the passes
/// of GaussianBlurImage, each pass's rows or column strips split over the pool; progress is then
/// reported between passes (as GaussianBlurImage, once or once per channel), and the abort tester
/// is asked between passes, on the calling thread only.
/// Throws as GaussianBlurImage.
template <class T>
void GaussianBlurImageOnAllCores(Image<T>& image, IntRect const& area, int edgeMode, AbortTester const& abort,
                                 ProgressUpdateSink& sink, float sigmaX, float sigmaY, double from,
                                 double to);

/// destination(x, y) = sample `channel` (a storage position) of source(x, y), over the overlap of
/// the two bounds. Throws std::invalid_argument for a channel the image does not have.
template <class T>
void CopyChannelToFloat(Image<T> const& source, int channel, SingleChannelImage<float>& destination);

/// Sample `channel` of destination(x, y) = floor(source(x, y) + 0.5), its low bits, over the
/// overlap of the two bounds; the other samples are not touched. Throws std::invalid_argument for
/// a channel the image does not have.
template <class T>
void CopyFloatToChannel(SingleChannelImage<float> const& source, int channel, Image<T>& destination);
