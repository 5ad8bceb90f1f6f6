// Third pass of the planned Gaussian blur (interpolation back to full resolution) and the driver
// that runs the three passes.

#include "imaging/blur/GaussianBlurPlan.h"
#include "imaging/blur/detail/GaussianBlurLines.h"
#include "imaging/blur/detail/GaussianBlurPieces.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/ScratchPool.h"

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
        constexpr double top = std::is_same<D, unsigned char>::value ? 255.0 : 32768.0;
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
    Image<S>& image;
    int channel;

    IntRect const& bounds() const { return image.bounds(); }
    void Store(int x, int y, float const* values, int count) const
    {
        RoundHalfUpToSamples(image.PixelAddress(x, y) + channel, image.pixelStep, values, count);
    }
    void StoreRoundedBack(int x, int y, float const* values, int count) const { Store(x, y, values, count); }
};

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
// Output x = kA n + i lies at coarse k = kA + i / n, phase i mod n. With the coarse line repeated
// n times over (up[j n + phi] = line[j]), the sample its column c weighs is up[i + c n], so every
// column reads contiguously and only the weights vary, periodically, from output to output.
template <class Target>
void ExpandRows(FloatImage const& source, Target const& destination, IntRect const& rectIn,
                ShiftedGaussianKernels const& kernels, int edgeMode, ProgressUpdateSink* progress,
                bool onAllCores)
{
    Interpolation const ip(kernels);
    IntRect const& sb = source.bounds();
    IntRect rect = rectIn.Intersection(destination.bounds());
    rect = rect.Intersection(IntRect(rect.x0, sb.y0, rect.x1, sb.y1));
    if (rect.IsEmpty() || !ip.Usable())
        return;

    int const n = ip.n;
    int64_t const kA = FloorDiv(rect.x0, n);
    int64_t const kB = FloorDiv(int64_t(rect.x1) - 1, n);
    int64_t const lineStart = kA - ip.R + 1;
    int64_t const lineCount = (kB - kA + 1) + ip.columns - 1;

    // Weights of a block of `period` outputs (a multiple of n), stored twice over so that a
    // block may start at any phase.
    int const period = std::max(n, 64);
    std::vector<float> weights(CheckedCount(int64_t(ip.columns) * 2, period));
    for (int c = 0; c < ip.columns; ++c)
        for (int i = 0; i < 2 * period; ++i)
            weights[int64_t(c) * 2 * period + i] = ip.Row(i % n)[c];

    int const width = rect.Width();
    int64_t const first = rect.x0 - kA * n;
    bool const repeat = edgeMode == 1;
    double const rows = rect.Height();
    ProgressUpdateSink* const report = onAllCores ? nullptr : progress;
    struct Buffers
    {
        std::vector<float> line;
        std::vector<float> up;
        std::vector<float const*> w;
        std::vector<float> values;
    };
    ForEachPiece(
        rect.Height(), 8, 4, onAllCores,
        [&]
        {
            return Buffers{std::vector<float>(CheckedCount(lineCount)),
                           std::vector<float>(CheckedCount(lineCount, n)),
                           std::vector<float const*>(ip.columns), std::vector<float>(width)};
        },
        [&](Buffers& buffers, int64_t firstRow, int64_t endRow)
        {
            std::vector<float>& line = buffers.line;
            std::vector<float>& up = buffers.up;
            std::vector<float const*>& w = buffers.w;
            std::vector<float>& values = buffers.values;
            for (int y = rect.y0 + static_cast<int>(firstRow); y < rect.y0 + endRow; ++y)
            {
                Report(report, (y - rect.y0) / rows);
                FillExtendedLine(line.data(), lineStart, lineCount, source.PixelAddress(sb.x0, y), 1, sb.x0,
                                 sb.x1, repeat);
                float* u = up.data();
                for (int64_t j = 0; j < lineCount; ++j, u += n)
                    std::fill(u, u + n, line[j]);
                for (int64_t i0 = first; i0 < first + width; i0 += period)
                {
                    int64_t const count = std::min<int64_t>(period, first + width - i0);
                    for (int c = 0; c < ip.columns; ++c)
                        w[c] = weights.data() + int64_t(c) * 2 * period + i0 % period;
                    WeightedDot(values.data() + (i0 - first), up.data() + i0, n, w.data(), ip.columns, count);
                }
                destination.Store(rect.x0, y, values.data(), width);
            }
        });
}

// Vertical interpolation of every column of source into rows rect.y0 .. rect.y1 - 1 of the same
// columns of destination, a strip of columns at a time; progress once per column.
template <class Target>
void ExpandColumns(FloatImage const& source, Target const& destination, IntRect const& rect,
                   ShiftedGaussianKernels const& kernels, int edgeMode, ProgressUpdateSink* progress,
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
            Report(progress, static_cast<double>(x) / width);
        return;
    }

    int const n = ip.n;
    int64_t const kA = FloorDiv(y0, n);
    int64_t const kB = FloorDiv(int64_t(y1) - 1, n);
    int64_t const spanStart = kA - ip.R + 1;
    int64_t const span = kB - kA + ip.columns;
    bool const repeat = edgeMode == 1;
    ProgressUpdateSink* const report = onAllCores ? nullptr : progress;
    ForEachColumnStrip(width, span, onAllCores,
                       [&](float* strip, float* out, int offset, int)
                       {
                           int const xs = sb.x0 + offset;
                           int const xe = std::min(xs + kStripWidth, sb.x1);
                           for (int x = xs; x < xe; ++x)
                               Report(report, static_cast<double>(x - sb.x0) / width);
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
                                        ip.columns);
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
                           ProgressUpdateSink* progress)
{
    ExpandColumns(source, PlaneTarget<float>{destination}, rect, interpolation, edgeMode, progress, false);
}

void GaussianExpandRowsToFloat(FloatImage const& source, FloatImage& destination, IntRect const& rect,
                               ShiftedGaussianKernels const& interpolation, int edgeMode,
                               ProgressUpdateSink* progress)
{
    ExpandRows(source, PlaneTarget<float>{destination}, rect, interpolation, edgeMode, progress, false);
}

void GaussianExpandRowsToByte(FloatImage const& source, SingleChannelImage<unsigned char>& destination,
                              IntRect const& rect, ShiftedGaussianKernels const& interpolation, int edgeMode,
                              ProgressUpdateSink* progress)
{
    ExpandRows(source, PlaneTarget<unsigned char>{destination}, rect, interpolation, edgeMode, progress,
               false);
}

void GaussianExpandRowsToShort(FloatImage const& source, SingleChannelImage<unsigned short>& destination,
                               IntRect const& rect, ShiftedGaussianKernels const& interpolation, int edgeMode,
                               ProgressUpdateSink* progress)
{
    ExpandRows(source, PlaneTarget<unsigned short>{destination}, rect, interpolation, edgeMode, progress,
               false);
}

namespace
{

// The passes of Expand into any target, up to the last progress report; the caller decides
// whether to ask the abort tester afterwards.
template <class Target>
void ExpandPasses(GaussianBlurPlan const& plan, FloatImage const& reduced, Target const& image,
                  AbortTester* abort, ProgressUpdateSink* progress)
{
    abort->ThrowIfAborted();
    int const fx = plan.prefilterX.factor;
    int const fy = plan.prefilterY.factor;
    int const edgeMode = plan.edgeMode;
    IntRect const& bounds = image.bounds();
    // Writing is confined to the image even when the area reaches past it.
    IntRect const target = plan.area.Intersection(bounds);

    if (fx < 2 && fy < 2)
    {
        if constexpr (!Target::kBlurredInPlace)
        {
            IntRect const copy = bounds.Intersection(reduced.bounds());
            float const height = static_cast<float>(bounds.Height());
            for (int y = bounds.y0; y < bounds.y1; ++y)
            {
                progress->SetProgress(static_cast<float>(y - bounds.y0) / height);
                if (y < copy.y0 || y >= copy.y1)
                    continue;
                image.StoreRoundedBack(copy.x0, y, reduced.PixelAddress(copy.x0, y), copy.Width());
            }
        }
    }
    else if (fy < 2)
    {
        ExpandRows(reduced, image, target, plan.interpolationX, edgeMode, progress, plan.onAllCores);
    }
    else if (fx < 2)
    {
        ExpandColumns(reduced, image, target, plan.interpolationY, edgeMode, progress, plan.onAllCores);
    }
    else
    {
        ProgressRange first(progress, 0.0, 0.5);
        ProgressRange second(progress, 0.5, 1.0);
        if (!target.IsEmpty())
        {
            IntRect const& rb = reduced.bounds();
            // Only the area's rows of the intermediate image are ever written or read.
            IntRect const rows(rb.x0, target.y0, rb.x1, target.y1);
            // Every sample is written by the first pass, so the block's old content never shows.
            std::shared_ptr<FloatImage> const intermediate = scratch::Image<float>(rows);
            ExpandColumns(reduced, PlaneTarget<float>{*intermediate}, rows, plan.interpolationY, edgeMode,
                          &first, plan.onAllCores);
            abort->ThrowIfAborted();
            ExpandRows(*intermediate, image, target, plan.interpolationX, edgeMode, &second, plan.onAllCores);
        }
        else
        {
            abort->ThrowIfAborted();
        }
    }

    progress->SetProgress(1.0);
}

} // namespace

template <class T>
void GaussianBlurPlan::Expand(FloatImage const& reduced, T& image, AbortTester* abort,
                              ProgressUpdateSink* progress) const
{
    using S = typename SampleOf<T>::type;
    ExpandPasses(*this, reduced, PlaneTarget<S>{image}, abort, progress);
    abort->ThrowIfAborted();
}

template <class S>
void GaussianBlurPlan::ExpandToChannel(FloatImage const& reduced, Image<S>& image, int channel,
                                       AbortTester* abort, ProgressUpdateSink* progress) const
{
    CheckChannel(image, channel);
    ExpandPasses(*this, reduced, ChannelTarget<S>{image, channel}, abort, progress);
}

namespace
{

// Shares [from, to] of sink among the three passes by their estimated work and runs them on an
// image of these bounds. A blur delivers the area's pixels; with none of them inside the image
// there is nothing to compute, and the passes would otherwise be asked to read an image without
// rows.
template <class ReduceFn, class ExpandFn>
void RunPasses(GaussianBlurPlan const& plan, IntRect const& bounds, AbortTester* abort,
               ProgressUpdateSink* sink, double from, double to, ReduceFn const& reduce,
               ExpandFn const& expand)
{
    if (plan.area.Intersection(bounds).IsEmpty())
        return;
    if (abort == nullptr || sink == nullptr)
        throw std::invalid_argument(
            "GaussianBlurPlan::Apply: an abort tester and a progress sink are required");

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
    std::shared_ptr<FloatImage> const reduced = reduce(&reduceRange);
    plan.BlurReduced(*reduced, abort, &blurRange);
    expand(*reduced, &expandRange);
}

} // namespace

template <class T>
void GaussianBlurPlan::Apply(T& image, AbortTester* abort, ProgressUpdateSink* sink, double from,
                             double to) const
{
    RunPasses(
        *this, image.bounds(), abort, sink, from, to,
        [&](ProgressUpdateSink* progress) { return Reduce(image, abort, progress); },
        [&](FloatImage const& reduced, ProgressUpdateSink* progress)
        { Expand(reduced, image, abort, progress); });
}

template <class S>
void GaussianBlurPlan::ApplyToChannel(Image<S>& image, int channel, AbortTester* abort,
                                      ProgressUpdateSink* sink, double from, double to) const
{
    CheckChannel(image, channel);
    RunPasses(
        *this, image.bounds(), abort, sink, from, to,
        [&](ProgressUpdateSink* progress) { return ReduceChannel(image, channel, abort, progress); },
        [&](FloatImage const& reduced, ProgressUpdateSink* progress)
        { ExpandToChannel(reduced, image, channel, abort, progress); });
}

template void GaussianBlurPlan::Expand(FloatImage const&, SingleChannelImage<unsigned char>&, AbortTester*,
                                       ProgressUpdateSink*) const;
template void GaussianBlurPlan::Expand(FloatImage const&, SingleChannelImage<unsigned short>&, AbortTester*,
                                       ProgressUpdateSink*) const;
template void GaussianBlurPlan::Expand(FloatImage const&, FloatImage&, AbortTester*,
                                       ProgressUpdateSink*) const;
template void GaussianBlurPlan::Apply(SingleChannelImage<unsigned char>&, AbortTester*, ProgressUpdateSink*,
                                      double, double) const;
template void GaussianBlurPlan::Apply(SingleChannelImage<unsigned short>&, AbortTester*, ProgressUpdateSink*,
                                      double, double) const;
template void GaussianBlurPlan::Apply(FloatImage&, AbortTester*, ProgressUpdateSink*, double, double) const;
template void GaussianBlurPlan::ExpandToChannel(FloatImage const&, Image<unsigned char>&, int, AbortTester*,
                                                ProgressUpdateSink*) const;
template void GaussianBlurPlan::ExpandToChannel(FloatImage const&, Image<unsigned short>&, int, AbortTester*,
                                                ProgressUpdateSink*) const;
template void GaussianBlurPlan::ApplyToChannel(Image<unsigned char>&, int, AbortTester*, ProgressUpdateSink*,
                                               double, double) const;
template void GaussianBlurPlan::ApplyToChannel(Image<unsigned short>&, int, AbortTester*, ProgressUpdateSink*,
                                               double, double) const;
