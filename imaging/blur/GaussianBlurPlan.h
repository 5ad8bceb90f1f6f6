#pragma once

#include "imaging/core/IntRect.h"

#include <cstdint>
#include <memory>
#include <vector>

class AbortTester;
class ProgressUpdateSink;
template <class T> class Image;
template <class T> class SingleChannelImage;

/// One normalised, odd-length 1-D Gaussian kernel.
struct GaussianKernel
{
    /// Standard deviation in samples of the grid the kernel runs on.
    float sigma = 0.0f;
    /// Prefilter: the decimation factor of its axis; residual kernel: 1.
    int32_t factor = 0;
    /// 2r + 1; tap r is the centre, tap r + i weights the sample i places away.
    int32_t tapCount = 0;
    std::vector<float> taps;

    /// Replaces taps and tapCount with the kernel of sigma; sigma and factor are left to the caller.
    /// Sigmas below 0.01, zero and negative ones give the single tap 1.0.
    void Build(float sigma);
    void Clear();
};

/// Interpolation kernels of one axis: row phi of the table (2R columns, phaseCount rows) holds
/// the weights of the output lying phi / phaseCount of a decimated step past sample k; column c
/// weights decimated sample k + c - R + 1.
struct ShiftedGaussianKernels
{
    /// In samples of the decimated grid.
    float sigma = 0.0f;
    int32_t phaseCount = 0;
    std::shared_ptr<SingleChannelImage<float>> table;

    void Clear();
    /// 2R, the table's width; 0 without a table.
    int32_t Width() const;
};

/// A separable Gaussian blur with one sigma per axis, worked out before any pixel is touched.
/// Each axis is decimated by a power of two f (prefilter), blurred on the coarse grid (residual
/// kernel) and interpolated back (shifted kernels), so that the cost stays nearly flat as sigma
/// grows. A ready plan is only read by the passes and serves any number of blurs.
class GaussianBlurPlan
{
public:
    GaussianKernel prefilterX;
    GaussianKernel prefilterY;
    GaussianKernel residualX;
    GaussianKernel residualY;
    ShiftedGaussianKernels interpolationX;
    ShiftedGaussianKernels interpolationY;
    /// 1: samples beyond the border repeat the border sample; anything else: they are 0.
    int32_t edgeMode = 0;
    /// The pixels the blur must deliver, in image coordinates.
    IntRect area;
    /// The decimating passes cut their rows and column strips into pieces run side by side on Qt's
    /// global thread pool, for whole-image blurs outside the render pipeline (whose own tasks
    /// already fill the pool). Every sample is computed as on one thread. Progress is then
    /// reported only between passes, and the abort tester is asked only on the calling thread.
    /// Init leaves it as it is.
    bool onAllCores = false;

    GaussianBlurPlan() = default;
    GaussianBlurPlan(GaussianBlurPlan const&) = delete;
    GaussianBlurPlan& operator=(GaussianBlurPlan const&) = delete;
    ~GaussianBlurPlan();

    /// Builds every kernel and table; may be called again, replacing them all.
    /// Throws std::bad_alloc; the plan is then fit only for another Init or destruction.
    void Init(IntRect const& area, int edgeMode, float sigmaX, float sigmaY);
    static void SetupAxis(GaussianKernel& prefilter, GaussianKernel& residual,
                          ShiftedGaussianKernels& interpolation, float sigma);
    /// Builds the table of one axis from its sigma and phaseCount.
    static void BuildShiftedKernels(ShiftedGaussianKernels& interpolation);

    /// Blurs a single-channel image (8-bit, 16-bit or float samples) in place, reporting into
    /// [from, to] of sink. Without decimation the whole image is blurred; otherwise the pixels of
    /// the area (and, when only the vertical axis is decimated, the full width of its rows).
    /// An area that is empty or misses the image leaves the image unchanged; one that reaches
    /// past it is clipped to it.
    /// Throws RenderAbortException (from abort) and std::bad_alloc.
    template <class T>
    void Apply(T& image, AbortTester const& abort, ProgressUpdateSink& sink, double from, double to) const;

    /// First pass: prefilters and decimates the image into a float image on the coarse grid.
    /// Without decimation a float image is returned as a view of itself, an integer image as a
    /// float copy of all of it. Reduce only reads the image; it is taken by non-const reference
    /// because the view of a float image lets the later passes write into it.
    template <class T>
    std::shared_ptr<SingleChannelImage<float>> Reduce(T& image, AbortTester const& abort,
                                                      ProgressUpdateSink& progress) const;
    /// Reduce reading sample `channel` (a storage position) of each pixel of an image of any
    /// organisation; without decimation it returns a float copy of that channel. Throws
    /// std::invalid_argument for a channel the image does not have.
    template <class S>
    std::shared_ptr<SingleChannelImage<float>> ReduceChannel(Image<S> const& image, int channel,
                                                             AbortTester const& abort,
                                                             ProgressUpdateSink& progress) const;
    /// Second pass: the residual kernels in place, rows first. With several channels the reduced
    /// image holds pixels of that many interleaved floats (as ReduceAllChannels makes it), each
    /// channel blurred by itself.
    void BlurReduced(SingleChannelImage<float>& reduced, AbortTester const& abort,
                     ProgressUpdateSink& progress, int channels = 1) const;
    /// Third pass: interpolates the reduced image back into the image, converting to its sample type.
    template <class T>
    void Expand(SingleChannelImage<float> const& reduced, T& image, AbortTester const& abort,
                ProgressUpdateSink& progress) const;

    /// Expand writing sample `channel` of each pixel of an image of any organisation, each value v
    /// stored as floor(v + 0.5), its low bits, as a blur through a float copy of the channel
    /// rounds it back; without decimation every pixel is written, otherwise the pixels Expand
    /// writes. Unlike Expand it does not ask the abort tester after writing. Throws
    /// std::invalid_argument for a channel the image does not have.
    template <class S>
    void ExpandToChannel(SingleChannelImage<float> const& reduced, Image<S>& image, int channel,
                         AbortTester const& abort, ProgressUpdateSink& progress) const;

    /// Apply to one channel of an image of any organisation, without a float copy of it: the
    /// result is that of copying the channel into a float image, Apply and rounding it back with
    /// floor(v + 0.5). An abort throws before the channel is written; none is asked after it.
    /// Throws std::invalid_argument for a channel the image does not have, before anything else.
    template <class S>
    void ApplyToChannel(Image<S>& image, int channel, AbortTester const& abort, ProgressUpdateSink& sink,
                        double from, double to) const;

    /// Whether the AllChannels passes take this image: the plan decimates, the pixels hold their
    /// channels without gaps, and the image's x range times its channel count fits in 32 bits.
    template <class S> bool TakesAllChannels(Image<S> const& image) const;
    /// ReduceChannel for every channel in one pass: the coarse image holds each pixel's channels
    /// interleaved, sample x of it being channel x mod c of coarse pixel floor(x / c) (c channels),
    /// and every sample equals ReduceChannel's for its channel. Throws std::invalid_argument for an
    /// image TakesAllChannels refuses.
    template <class S>
    std::shared_ptr<SingleChannelImage<float>>
    ReduceAllChannels(Image<S> const& image, AbortTester const& abort, ProgressUpdateSink& progress) const;
    /// ExpandToChannel for every channel in one pass, from a coarse image of ReduceAllChannels
    /// (blurred with BlurReduced over the image's channel count). Throws as ReduceAllChannels.
    template <class S>
    void ExpandToAllChannels(SingleChannelImage<float> const& reduced, Image<S>& image,
                             AbortTester const& abort, ProgressUpdateSink& progress) const;
    /// ApplyToChannel for every channel, with the same result: where TakesAllChannels holds, each
    /// pass reads or writes all channels of a row or column strip at once and progress runs once
    /// through [from, to], with an abort leaving the image untouched; otherwise channel by channel,
    /// progress running through [from, to] once per channel.
    template <class S>
    void ApplyToAllChannels(Image<S>& image, AbortTester const& abort, ProgressUpdateSink& sink, double from,
                            double to) const;

    /// The full-resolution rectangle whose coarse samples the residual and interpolation passes
    /// read for the area, clipped to imageBounds.
    IntRect NeededRect(IntRect const& imageBounds) const;
};

/// Pixels of context a blur of sigma reads on each side of its area: grow a tile by this before
/// blurring it and the tile's pixels come out as in a blur of the whole image.
int GaussianBlurMargin(float sigma);

/// How sigma splits into prefilter, residual and interpolation sigmas for a decimation factor.
void GaussianBlurDecomposition(float sigma, int& factor, float& prefilterSigma, float& residualSigma,
                               float& interpolationSigma);

/// Decimated indices [k0, k1) of the full-resolution range [a, b) for factor f: k0 = floor(a / f),
/// and k1 - 1 is the first coarse index at or past b - 1.
void GaussianDecimatedRange(int a, int b, int f, int& k0, int& k1);

/// Vertical prefilter and decimation of rows [rowBegin, rowEnd) by prefilter.factor.
std::shared_ptr<SingleChannelImage<float>> GaussianDecimate(SingleChannelImage<float> const& source,
                                                            int rowBegin, int rowEnd,
                                                            GaussianKernel const& prefilter, int edgeMode,
                                                            ProgressUpdateSink& progress);

/// Interpolates every column of source vertically into rows rect.y0 .. rect.y1 - 1 of destination.
void GaussianExpandColumns(SingleChannelImage<float> const& source, SingleChannelImage<float>& destination,
                           IntRect const& rect, ShiftedGaussianKernels const& interpolation, int edgeMode,
                           ProgressUpdateSink& progress);
/// Interpolates rows rect.y0 .. rect.y1 - 1 of source horizontally into the pixels of rect.
void GaussianExpandRowsToFloat(SingleChannelImage<float> const& source,
                               SingleChannelImage<float>& destination, IntRect const& rect,
                               ShiftedGaussianKernels const& interpolation, int edgeMode,
                               ProgressUpdateSink& progress);
/// As GaussianExpandRowsToFloat, rounding and clamping to 0 .. 255.
void GaussianExpandRowsToByte(SingleChannelImage<float> const& source,
                              SingleChannelImage<unsigned char>& destination, IntRect const& rect,
                              ShiftedGaussianKernels const& interpolation, int edgeMode,
                              ProgressUpdateSink& progress);
/// As GaussianExpandRowsToFloat, rounding and clamping to 0 .. 32768.
void GaussianExpandRowsToShort(SingleChannelImage<float> const& source,
                               SingleChannelImage<unsigned short>& destination, IntRect const& rect,
                               ShiftedGaussianKernels const& interpolation, int edgeMode,
                               ProgressUpdateSink& progress);
