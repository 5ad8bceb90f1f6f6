// Third pass of the planned Gaussian blur (interpolation back to full resolution) and the driver
// that runs the three passes.

#include "imaging/blur/GaussianBlurPlan.h"
#include "imaging/blur/detail/GaussianBlurLines.h"
#include "imaging/blur/detail/GaussianBlurPieces.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/SampleTraits.h"

#include <cmath>
#include <memory>
#include <stdexcept>
#include <type_traits>

using namespace gaussian_lines;

namespace
{

using FloatImage = SingleChannelImage<float>;

// Interpolated values are rounded and clamped into the sample range; a float destination takes
// them as computed.
template <class D> struct InterpolatedStore
{
    static D Convert(float v)
    {
        constexpr double top = FullScaleOf<D, double>();
        double const u = static_cast<double>(v) + 0.5;
        if (u < 0.0)
            return 0;
        return static_cast<D>(static_cast<int>(std::min(u, top)));
    }
};
template <> struct InterpolatedStore<float>
{
    static float Convert(float v) { return v; }
};

template <class D> void StoreInterpolated(D* dst, float const* values, int count)
{
    for (int i = 0; i < count; ++i)
        dst[i] = InterpolatedStore<D>::Convert(values[i]);
}

// Without decimation the blurred samples go back unclamped, rounded half up in single
// precision, keeping the low bits; a blur of in-range samples stays in range.
template <class D> D RoundBack(float v)
{
    return static_cast<D>(FloorToInt(v + 0.5f));
}

// Where the interpolated values of a pass go: a plane of samples, rounded and clamped (or floats
// as computed); without decimation a plane of integers takes the blurred samples rounded back, and
// a float plane already holds them (the passes ran on it in place).
template <class D> struct PlaneTarget
{
    static constexpr bool kBlurredInPlace = std::is_same<D, float>::value;
    static constexpr bool kRoundsToIntegers = !std::is_same<D, float>::value;
    SingleChannelImage<D>& image;

    IntRect const& bounds() const { return image.bounds(); }
    void Store(int x, int y, float const* values, int count) const
    {
        StoreInterpolated(image.PixelAddress(x, y), values, count);
    }
    void StoreRoundedBack(int x, int y, float const* values, int count) const
    {
        if constexpr (!kBlurredInPlace)
        {
            D* out = image.PixelAddress(x, y);
            for (int i = 0; i < count; ++i)
                out[i] = RoundBack<D>(values[i]);
        }
    }
};

// One sample of each pixel of an image of any organisation: every value is rounded back as a blur
// through a float copy of the channel rounds it, decimated or not.
template <class S> struct ChannelTarget
{
    static constexpr bool kBlurredInPlace = false;
    static constexpr bool kRoundsToIntegers = !std::is_same<S, float>::value;
    Image<S>& image;
    int channel;

    IntRect const& bounds() const { return image.bounds(); }
    void Store(int x, int y, float const* values, int count) const
    {
        RoundHalfUpToSamples(image.PixelAddress(x, y) + channel, image.pixelStep, values, count);
    }
    void StoreRoundedBack(int x, int y, float const* values, int count) const { Store(x, y, values, count); }
};

// The interpolation sums of a pass into Target. Where it rounds them to integers, each sum starts
// at its first product instead of adding it to 0, in the loops with the taps held in registers:
// 0 + p is p for every p but -0, so the sums can differ only in the sign of a zero, which every
// later product and sum keeps to the sign of a zero and the rounding takes to the same sample.
// (From samples of an image and the plan's weights, which are never negative, nothing is -0.)
template <class Target>
void InterpolationDot(float* out, float const* const* source, float const* taps, int tapCount, int64_t count)
{
    if constexpr (Target::kRoundsToIntegers)
        MultiDotNonNegative(out, source, taps, tapCount, count, ActiveSimdLevel());
    else
        MultiDot(out, source, taps, tapCount, count);
}

struct Interpolation
{
    int n = 0;       // phases
    int R = 0;       // half-width: column c weights coarse sample k + c - R + 1
    int columns = 0; // 2R
    FloatImage const* table = nullptr;

    explicit Interpolation(ShiftedGaussianKernels const& k)
    {
        if (!k.table || k.phaseCount < 1 || k.table->height() < k.phaseCount)
            return;
        n = k.phaseCount;
        columns = k.table->width();
        R = columns / 2;
        table = k.table.get();
    }
    bool Usable() const { return table != nullptr && columns > 0; }
    float const* Row(int phi) const { return table->PixelAddress(0, phi); }
};

// Horizontal interpolation of rows rect.y0 .. rect.y1 - 1 of source into the pixels of rect.
// Output x = kA n + j n + phi lies at coarse k = kA + j, phase phi, and weighs the coarse samples
// k - R + 1 + c with row phi of the table. So the outputs of one phase are a plain convolution of
// the coarse line with that row's weights: each phase is filtered over the whole line with its
// weights held in registers (every product and the order of the sums are those of the output's own
// weighted sum), and the phases are then interleaved into the row.
//
// With several channels, source and destination hold pixels of that many interleaved samples
// (their x coordinates count samples) and rectIn is in pixels; every channel is interpolated with
// the same sums.
template <class Target> class RowInterpolation
{
public:
    struct Buffers
    {
        std::vector<float> line;
        std::vector<float const*> taps;
        std::vector<float> phases; // phase phi's outputs, coarse pixel by coarse pixel
        std::vector<float> values;
    };

    /// sourceBounds: the source rows' bounds, x counting samples.
    RowInterpolation(IntRect const& sourceBounds, Target const& destination, IntRect const& rectIn,
                     ShiftedGaussianKernels const& kernels, int edgeMode, int channels)
        : ip_(kernels), destination_(destination), C_(channels), repeat_(edgeMode == 1)
    {
        sb_ =
            IntRect(sourceBounds.x0 / channels, sourceBounds.y0, sourceBounds.x1 / channels, sourceBounds.y1);
        IntRect const& db = destination.bounds();
        rect = rectIn.Intersection(IntRect(db.x0 / channels, db.y0, db.x1 / channels, db.y1));
        rect = rect.Intersection(IntRect(rect.x0, sb_.y0, rect.x1, sb_.y1));
        if (rect.IsEmpty() || !ip_.Usable())
        {
            rect = IntRect();
            return;
        }
        n_ = ip_.n;
        kA_ = FloorDiv(rect.x0, n_);
        int64_t const kB = FloorDiv(int64_t(rect.x1) - 1, n_);
        coarse_ = kB - kA_ + 1;
        lineStart_ = kA_ - ip_.R + 1;
        lineCount_ = coarse_ + ip_.columns - 1;
    }

    Buffers MakeBuffers() const
    {
        Buffers buffers{std::vector<float>(CheckedCount(lineCount_, C_)),
                        std::vector<float const*>(ip_.columns),
                        std::vector<float>(CheckedCount(CheckedCount(coarse_, n_), C_)),
                        std::vector<float>(CheckedCount(rect.Width(), C_))};
        for (int c = 0; c < ip_.columns; ++c)
            buffers.taps[size_t(c)] = buffers.line.data() + int64_t(c) * C_;
        return buffers;
    }

    /// Interpolates the source row whose first sample is `row` into row y of the destination.
    void Run(Buffers& buffers, float const* row, int y) const
    {
        int64_t const C = C_;
        int64_t const phaseFloats = coarse_ * C;
        FillExtendedPixels(buffers.line.data(), lineStart_, lineCount_, row, C, C_, sb_.x0, sb_.x1, repeat_);
        // Only the phases the row's outputs take.
        int const phaseCount = static_cast<int>(std::min<int64_t>(n_, rect.Width()));
        int64_t const firstIndex = rect.x0 - kA_ * n_;
        for (int k = 0; k < phaseCount; ++k)
        {
            int const phi = static_cast<int>((firstIndex + k) % n_);
            InterpolationDot<Target>(buffers.phases.data() + phi * phaseFloats, buffers.taps.data(),
                                     ip_.Row(phi), ip_.columns, phaseFloats);
        }
        // Output i takes pixel (firstIndex + i) / n of phase (firstIndex + i) % n: each phase fills
        // every n-th output.
        for (int k = 0; k < phaseCount; ++k)
        {
            int64_t const at = firstIndex + k;
            CopyPixels(buffers.values.data() + k * C, n_ * C,
                       buffers.phases.data() + (at % n_) * phaseFloats + (at / n_) * C, C,
                       (rect.Width() - k + n_ - 1) / n_, C_);
        }
        destination_.Store(static_cast<int>(rect.x0 * C), y, buffers.values.data(),
                           static_cast<int>(rect.Width() * C));
    }

    /// The pixels written; empty when there are none.
    IntRect rect;

private:
    Interpolation ip_;
    Target const& destination_;
    int C_;
    bool repeat_;
    IntRect sb_;
    int n_ = 1;
    int64_t kA_ = 0;
    int64_t coarse_ = 0;
    int64_t lineStart_ = 0;
    int64_t lineCount_ = 0;
};

template <class Target>
void ExpandRows(FloatImage const& source, Target const& destination, IntRect const& rectIn,
                ShiftedGaussianKernels const& kernels, int edgeMode, ProgressUpdateSink& progress,
                bool onAllCores, int channels)
{
    RowInterpolation<Target> const rows(source.bounds(), destination, rectIn, kernels, edgeMode, channels);
    IntRect const& rect = rows.rect;
    if (rect.IsEmpty())
        return;
    int const x0 = source.bounds().x0;
    double const height = rect.Height();
    ProgressUpdateSink& report = onAllCores ? NoProgress() : progress;
    ForEachPiece(
        rect.Height(), 8, 4, onAllCores, [&] { return rows.MakeBuffers(); },
        [&](typename RowInterpolation<Target>::Buffers& buffers, int64_t firstRow, int64_t endRow)
        {
            for (int y = rect.y0 + static_cast<int>(firstRow); y < rect.y0 + endRow; ++y)
            {
                report.SetProgress((y - rect.y0) / height);
                rows.Run(buffers, source.PixelAddress(x0, y), y);
            }
        });
}

// Both interpolations of a blur decimated along both axes into the pixels of rect, a row at a
// time: each output row is first interpolated down the coarse columns into one row of the coarse
// width (the sums of ExpandColumns, whose strips of columns add the same products in the same
// order), then along the row as ExpandRows does. The vertically interpolated image is never made
// whole, and each row is read while it is still in the cache. Progress once per row.
template <class Target>
void ExpandBothAxes(FloatImage const& reduced, Target const& destination, IntRect const& rect,
                    GaussianBlurPlan const& plan, ProgressUpdateSink& progress, int channels)
{
    IntRect const& rb = reduced.bounds();
    Interpolation const ip(plan.interpolationY);
    IntRect const& db = destination.bounds();
    int const y0 = std::max(rect.y0, db.y0);
    int const y1 = std::min(rect.y1, db.y1);
    if (y0 >= y1 || rb.IsEmpty() || !ip.Usable())
        return;
    RowInterpolation<Target> const rows(IntRect(rb.x0, y0, rb.x1, y1), destination, rect, plan.interpolationX,
                                        plan.edgeMode, channels);
    if (rows.rect.IsEmpty())
        return;
    int const n = ip.n;
    int const width = rb.Width();
    bool const repeat = plan.edgeMode == 1;
    double const height = y1 - y0;
    ProgressUpdateSink& report = plan.onAllCores ? NoProgress() : progress;
    struct Buffers
    {
        typename RowInterpolation<Target>::Buffers row;
        std::vector<float> column; // the row interpolated down the columns
        std::vector<float> zeros;  // a coarse row beyond the image without repeat
        std::vector<float const*> sources;
    };
    ForEachPiece(
        int64_t(y1) - y0, 8, 4, plan.onAllCores,
        [&]
        {
            return Buffers{rows.MakeBuffers(), std::vector<float>(CheckedCount(width)),
                           std::vector<float>(repeat ? 0 : CheckedCount(width), 0.0f),
                           std::vector<float const*>(ip.columns)};
        },
        [&](Buffers& buffers, int64_t firstRow, int64_t endRow)
        {
            for (int y = y0 + static_cast<int>(firstRow); y < y0 + endRow; ++y)
            {
                report.SetProgress((y - y0) / height);
                int64_t const k = FloorDiv(y, n);
                int const phi = static_cast<int>(y - k * n);
                for (int c = 0; c < ip.columns; ++c)
                {
                    int64_t p = k - ip.R + 1 + c;
                    if (p < rb.y0 || p >= rb.y1)
                    {
                        if (!repeat)
                        {
                            buffers.sources[c] = buffers.zeros.data();
                            continue;
                        }
                        p = p < rb.y0 ? rb.y0 : rb.y1 - 1;
                    }
                    buffers.sources[c] = reduced.PixelAddress(rb.x0, static_cast<int>(p));
                }
                InterpolationDot<Target>(buffers.column.data(), buffers.sources.data(), ip.Row(phi),
                                         ip.columns, width);
                rows.Run(buffers.row, buffers.column.data(), y);
            }
        });
}

// Vertical interpolation of every column of source into rows rect.y0 .. rect.y1 - 1 of the same
// columns of destination, a strip of columns at a time; progress once per column.
template <class Target>
void ExpandColumns(FloatImage const& source, Target const& destination, IntRect const& rect,
                   ShiftedGaussianKernels const& kernels, int edgeMode, ProgressUpdateSink& progress,
                   bool onAllCores)
{
    Interpolation const ip(kernels);
    IntRect const& sb = source.bounds();
    IntRect const& db = destination.bounds();
    int const width = source.width();
    int const y0 = std::max(rect.y0, db.y0);
    int const y1 = std::min(rect.y1, db.y1);
    int const cx0 = std::max(sb.x0, db.x0);
    int const cx1 = std::min(sb.x1, db.x1);
    if (y0 >= y1 || cx0 >= cx1 || !ip.Usable())
    {
        for (int x = 0; x < width; ++x)
            progress.SetProgress(static_cast<double>(x) / width);
        return;
    }

    int const n = ip.n;
    int64_t const kA = FloorDiv(y0, n);
    int64_t const kB = FloorDiv(int64_t(y1) - 1, n);
    int64_t const spanStart = kA - ip.R + 1;
    int64_t const span = kB - kA + ip.columns;
    bool const repeat = edgeMode == 1;
    ProgressUpdateSink& report = onAllCores ? NoProgress() : progress;
    SimdLevel const level = ActiveSimdLevel();
    ForEachColumnStrip(width, span, onAllCores,
                       [&](float* strip, float* out, int offset, int)
                       {
                           int const xs = sb.x0 + offset;
                           int const xe = std::min(xs + kStripWidth, sb.x1);
                           for (int x = xs; x < xe; ++x)
                               report.SetProgress(static_cast<double>(x - sb.x0) / width);
                           // Only the columns the destination has are written.
                           int const ws = std::max(xs, cx0);
                           int const we = std::min(xe, cx1);
                           if (ws >= we)
                               return;
                           FillStrip(strip, spanStart, span, source, 0, ws, we - ws, repeat);
                           for (int y = y0; y < y1; ++y)
                           {
                               int64_t const k = FloorDiv(y, n);
                               int const phi = static_cast<int>(y - k * n);
                               StripDot(out, strip + (k - kA) * kStripWidth, kStripWidth, ip.Row(phi),
                                        ip.columns, level);
                               destination.Store(ws, y, out, we - ws);
                           }
                       });
}

template <class T> struct SampleOf;
template <class S> struct SampleOf<SingleChannelImage<S>>
{
    using type = S;
};

} // namespace

void GaussianExpandColumns(FloatImage const& source, FloatImage& destination, IntRect const& rect,
                           ShiftedGaussianKernels const& interpolation, int edgeMode,
                           ProgressUpdateSink& progress)
{
    ExpandColumns(source, PlaneTarget<float>{destination}, rect, interpolation, edgeMode, progress, false);
}

void GaussianExpandRowsToFloat(FloatImage const& source, FloatImage& destination, IntRect const& rect,
                               ShiftedGaussianKernels const& interpolation, int edgeMode,
                               ProgressUpdateSink& progress)
{
    ExpandRows(source, PlaneTarget<float>{destination}, rect, interpolation, edgeMode, progress, false, 1);
}

void GaussianExpandRowsToByte(FloatImage const& source, SingleChannelImage<unsigned char>& destination,
                              IntRect const& rect, ShiftedGaussianKernels const& interpolation, int edgeMode,
                              ProgressUpdateSink& progress)
{
    ExpandRows(source, PlaneTarget<unsigned char>{destination}, rect, interpolation, edgeMode, progress,
               false, 1);
}

void GaussianExpandRowsToShort(FloatImage const& source, SingleChannelImage<unsigned short>& destination,
                               IntRect const& rect, ShiftedGaussianKernels const& interpolation, int edgeMode,
                               ProgressUpdateSink& progress)
{
    ExpandRows(source, PlaneTarget<unsigned short>{destination}, rect, interpolation, edgeMode, progress,
               false, 1);
}

namespace
{

// The passes of Expand into any target, up to the last progress report; the caller decides
// whether to ask the abort tester afterwards. With several channels the target and the reduced
// image hold pixels of that many interleaved samples (x coordinates counting samples); the plan
// then decimates.
template <class Target>
void ExpandPasses(GaussianBlurPlan const& plan, FloatImage const& reduced, Target const& image,
                  AbortTester const& abort, ProgressUpdateSink& progress, int channels = 1)
{
    abort.ThrowIfAborted();
    int const fx = plan.prefilterX.factor;
    int const fy = plan.prefilterY.factor;
    int const edgeMode = plan.edgeMode;
    IntRect const& bounds = image.bounds();
    // Writing is confined to the image even when the area reaches past it.
    IntRect const target =
        plan.area.Intersection(IntRect(bounds.x0 / channels, bounds.y0, bounds.x1 / channels, bounds.y1));

    if (fx < 2 && fy < 2)
    {
        if constexpr (!Target::kBlurredInPlace)
        {
            IntRect const copy = bounds.Intersection(reduced.bounds());
            float const height = static_cast<float>(bounds.Height());
            for (int y = bounds.y0; y < bounds.y1; ++y)
            {
                progress.SetProgress(static_cast<float>(y - bounds.y0) / height);
                if (y < copy.y0 || y >= copy.y1)
                    continue;
                image.StoreRoundedBack(copy.x0, y, reduced.PixelAddress(copy.x0, y), copy.Width());
            }
        }
    }
    else if (fy < 2)
    {
        ExpandRows(reduced, image, target, plan.interpolationX, edgeMode, progress, plan.onAllCores,
                   channels);
    }
    else if (fx < 2)
    {
        ExpandColumns(reduced, image, target, plan.interpolationY, edgeMode, progress, plan.onAllCores);
    }
    else
    {
        ExpandBothAxes(reduced, image, target, plan, progress, channels);
    }

    progress.SetProgress(1.0);
}

} // namespace

template <class T>
void GaussianBlurPlan::Expand(FloatImage const& reduced, T& image, AbortTester const& abort,
                              ProgressUpdateSink& progress) const
{
    using S = typename SampleOf<T>::type;
    ExpandPasses(*this, reduced, PlaneTarget<S>{image}, abort, progress);
    abort.ThrowIfAborted();
}

template <class S>
void GaussianBlurPlan::ExpandToChannel(FloatImage const& reduced, Image<S>& image, int channel,
                                       AbortTester const& abort, ProgressUpdateSink& progress) const
{
    CheckChannel(image, channel);
    ExpandPasses(*this, reduced, ChannelTarget<S>{image, channel}, abort, progress);
}

template <class S>
void GaussianBlurPlan::ExpandToAllChannels(FloatImage const& reduced, Image<S>& image,
                                           AbortTester const& abort, ProgressUpdateSink& progress) const
{
    if (!TakesAllChannels(image))
        throw std::invalid_argument("Gaussian blur: the image's channels cannot be blurred together");
    SingleChannelImage<S> flat = FlatView(image);
    ExpandPasses(*this, reduced, ChannelTarget<S>{flat, 0}, abort, progress,
                 image.organization.totalChannels);
}

namespace
{

// Shares [from, to] of sink among the three passes by their estimated work and runs them on an
// image of these bounds. A blur delivers the area's pixels; with none of them inside the image
// there is nothing to compute, and the passes would otherwise be asked to read an image without
// rows.
template <class ReduceFn, class ExpandFn>
void RunPasses(GaussianBlurPlan const& plan, IntRect const& bounds, AbortTester const& abort,
               ProgressUpdateSink& sink, double from, double to, ReduceFn const& reduce,
               ExpandFn const& expand, int channels = 1)
{
    if (plan.area.Intersection(bounds).IsEmpty())
        return;

    auto const orOne = [](int w) { return w <= 0 ? 1 : w; };
    int const fx = plan.prefilterX.factor;
    int const fy = plan.prefilterY.factor;
    float const A = static_cast<float>(int64_t(bounds.Width()) * bounds.Height());
    float const reducedX = A / static_cast<float>(fx);
    float const reducedXY = reducedX / static_cast<float>(fy);
    float const reduceWork = static_cast<float>(plan.prefilterY.tapCount) * reducedXY +
                             static_cast<float>(plan.prefilterX.tapCount) * reducedX;
    float const blurWork = static_cast<float>(plan.residualX.tapCount + plan.residualY.tapCount) * reducedXY;
    float const expandWork = static_cast<float>(orOne(plan.interpolationX.Width())) * A +
                             static_cast<float>(orOne(plan.interpolationY.Width())) * reducedX;
    float const total = (reduceWork + blurWork) + expandWork;
    double const span = to - from;
    double const m1 = from + static_cast<double>(reduceWork / total) * span;
    double const m2 = m1 + static_cast<double>(blurWork / total) * span;

    ProgressRange reduceRange(sink, from, m1);
    ProgressRange blurRange(sink, m1, m2);
    ProgressRange expandRange(sink, m2, to);
    std::shared_ptr<FloatImage> const reduced = reduce(reduceRange);
    plan.BlurReduced(*reduced, abort, blurRange, channels);
    expand(*reduced, expandRange);
}

} // namespace

template <class T>
void GaussianBlurPlan::Apply(T& image, AbortTester const& abort, ProgressUpdateSink& sink, double from,
                             double to) const
{
    RunPasses(
        *this, image.bounds(), abort, sink, from, to,
        [&](ProgressUpdateSink& progress) { return Reduce(image, abort, progress); },
        [&](FloatImage const& reduced, ProgressUpdateSink& progress)
        { Expand(reduced, image, abort, progress); });
}

template <class S>
void GaussianBlurPlan::ApplyToChannel(Image<S>& image, int channel, AbortTester const& abort,
                                      ProgressUpdateSink& sink, double from, double to) const
{
    CheckChannel(image, channel);
    RunPasses(
        *this, image.bounds(), abort, sink, from, to,
        [&](ProgressUpdateSink& progress) { return ReduceChannel(image, channel, abort, progress); },
        [&](FloatImage const& reduced, ProgressUpdateSink& progress)
        { ExpandToChannel(reduced, image, channel, abort, progress); });
}

template <class S>
void GaussianBlurPlan::ApplyToAllChannels(Image<S>& image, AbortTester const& abort, ProgressUpdateSink& sink,
                                          double from, double to) const
{
    int const channels = image.organization.totalChannels;
    if (!TakesAllChannels(image))
    {
        for (int c = 0; c < channels; ++c)
            ApplyToChannel(image, c, abort, sink, from, to);
        return;
    }
    RunPasses(
        *this, image.bounds(), abort, sink, from, to,
        [&](ProgressUpdateSink& progress) { return ReduceAllChannels(image, abort, progress); },
        [&](FloatImage const& reduced, ProgressUpdateSink& progress)
        { ExpandToAllChannels(reduced, image, abort, progress); },
        channels);
}

template void GaussianBlurPlan::Expand(FloatImage const&, SingleChannelImage<unsigned char>&,
                                       AbortTester const&, ProgressUpdateSink&) const;
template void GaussianBlurPlan::Expand(FloatImage const&, SingleChannelImage<unsigned short>&,
                                       AbortTester const&, ProgressUpdateSink&) const;
template void GaussianBlurPlan::Expand(FloatImage const&, FloatImage&, AbortTester const&,
                                       ProgressUpdateSink&) const;
template void GaussianBlurPlan::Apply(SingleChannelImage<unsigned char>&, AbortTester const&,
                                      ProgressUpdateSink&, double, double) const;
template void GaussianBlurPlan::Apply(SingleChannelImage<unsigned short>&, AbortTester const&,
                                      ProgressUpdateSink&, double, double) const;
template void GaussianBlurPlan::Apply(FloatImage&, AbortTester const&, ProgressUpdateSink&, double,
                                      double) const;
template void GaussianBlurPlan::ExpandToChannel(FloatImage const&, Image<unsigned char>&, int,
                                                AbortTester const&, ProgressUpdateSink&) const;
template void GaussianBlurPlan::ExpandToChannel(FloatImage const&, Image<unsigned short>&, int,
                                                AbortTester const&, ProgressUpdateSink&) const;
template void GaussianBlurPlan::ApplyToChannel(Image<unsigned char>&, int, AbortTester const&,
                                               ProgressUpdateSink&, double, double) const;
template void GaussianBlurPlan::ApplyToChannel(Image<unsigned short>&, int, AbortTester const&,
                                               ProgressUpdateSink&, double, double) const;
template void GaussianBlurPlan::ExpandToAllChannels(FloatImage const&, Image<unsigned char>&,
                                                    AbortTester const&, ProgressUpdateSink&) const;
template void GaussianBlurPlan::ExpandToAllChannels(FloatImage const&, Image<unsigned short>&,
                                                    AbortTester const&, ProgressUpdateSink&) const;
template void GaussianBlurPlan::ApplyToAllChannels(Image<unsigned char>&, AbortTester const&,
                                                   ProgressUpdateSink&, double, double) const;
template void GaussianBlurPlan::ApplyToAllChannels(Image<unsigned short>&, AbortTester const&,
                                                   ProgressUpdateSink&, double, double) const;
