#include "imaging/resample/Shrink.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace JzImageUtils
{
namespace
{

template <class T> T FromAverage(double average);

template <class T> inline T RoundedAndClamped(double average, double maximum)
{
    double const v = average + 0.5;
    if (!(v >= 0.0))
        return T(0);
    return static_cast<T>(v < maximum ? v : maximum);
}

template <> inline unsigned char FromAverage<unsigned char>(double average)
{
    return RoundedAndClamped<unsigned char>(average, 255.0);
}

template <> inline unsigned short FromAverage<unsigned short>(double average)
{
    // The application's 16-bit scale ends at 32768 (1.0), not 65535.
    return RoundedAndClamped<unsigned short>(average, 32768.0);
}

template <> inline float FromAverage<float>(double average)
{
    return static_cast<float>(average);
}

/// Corner-aligned scale of one axis: the first and last destination pixels land on the first
/// and last source pixels. A one-pixel destination uses 0.5, which its only pixel (offset 0)
/// multiplies away.
inline double AxisScale(int64_t sourceLength, int64_t destinationLength)
{
    return destinationLength >= 2
               ? static_cast<double>(sourceLength - 1) / static_cast<double>(destinationLength - 1)
               : 0.5;
}

/// The source window of one destination position along the shrunk axis, clipped to the
/// source. It is the same for every line, so it is computed once per call.
struct AxisWindow
{
    int32_t first = 0;
    int32_t count = 0;
    size_t weights = 0;
    /// Sum of the window's weights; not above 0 when nothing is left to average.
    double weightSum = 0.0;
    /// The source position closest to the mapped one, used when weightSum is not above 0.
    int32_t nearest = 0;
};

struct AxisPlan
{
    std::vector<AxisWindow> windows;
    std::vector<double> weights;

    /// Throws std::bad_alloc.
    void Build(int64_t destinationLength, double scale, int32_t sourceLo, int32_t sourceHi)
    {
        double const half = 0.5 * scale;
        double const sigma = 0.25 * scale;
        double const twoSigmaSquared = 2.0 * (sigma * sigma);
        windows.resize(static_cast<size_t>(destinationLength));
        weights.reserve(static_cast<size_t>(sourceHi - static_cast<int64_t>(sourceLo)) +
                        2 * static_cast<size_t>(destinationLength));
        for (int64_t p = 0; p < destinationLength; ++p)
        {
            double const c = static_cast<double>(p) * scale + static_cast<double>(sourceLo);
            // Positions outside the source do not count, so clipping the window is the same
            // as skipping them.
            double const lo = std::max(std::floor(c - half), static_cast<double>(sourceLo));
            double const hi = std::min(std::ceil(c + half), static_cast<double>(sourceHi));
            AxisWindow& window = windows[static_cast<size_t>(p)];
            window.first = static_cast<int32_t>(lo);
            window.count = hi > lo ? static_cast<int32_t>(hi - lo) : 0;
            window.weights = weights.size();
            double sum = 0.0;
            for (int32_t k = 0; k < window.count; ++k)
            {
                double const d = static_cast<double>(window.first + k) - c;
                double const w = std::exp(-(d * d) / twoSigmaSquared);
                weights.push_back(w);
                sum += w;
            }
            window.weightSum = sum;
            double const rounded = std::floor(c + 0.5);
            window.nearest = rounded < sourceLo
                                 ? sourceLo
                                 : (rounded > sourceHi - 1.0 ? sourceHi - 1 : static_cast<int32_t>(rounded));
        }
    }
};

/// Source line that a destination line reads. The cross coordinate is a whole number for
/// every proper call (equal extents, or a one-pixel destination); a line that falls outside
/// the source has nothing to average and takes the nearest source line's pixels.
struct CrossLine
{
    int32_t line = 0;
    bool inside = false;
};

inline CrossLine CrossLineOf(int64_t destinationOffset, double scale, int32_t sourceLo, int32_t sourceHi)
{
    double const c =
        std::floor(static_cast<double>(destinationOffset) * scale + static_cast<double>(sourceLo));
    CrossLine result;
    result.inside = c >= sourceLo && c < sourceHi;
    result.line = c < sourceLo ? sourceLo : (c >= sourceHi ? sourceHi - 1 : static_cast<int32_t>(c));
    return result;
}

template <class T, int N>
inline void AveragePixel(T const* sample, ptrdiff_t step, double const* weights, int32_t count,
                         double weightSum, T* out)
{
    double acc[N] = {};
    for (int32_t k = 0; k < count; ++k, sample += step)
    {
        double const w = weights[k];
        for (int s = 0; s < N; ++s)
            acc[s] += w * static_cast<double>(sample[s]);
    }
    for (int s = 0; s < N; ++s)
        out[s] = FromAverage<T>(acc[s] / weightSum);
}

template <class T, int N> inline void CopyPixel(T const* sample, T* out)
{
    for (int s = 0; s < N; ++s)
        out[s] = sample[s];
}

struct ShrinkJob
{
    bool horizontal;
    AbortTester const& tester;
    ProgressUpdateSink& sink;
    double from;
    double to;
    AxisPlan const* plan;
    double crossScale;
};

template <class T, int N>
JzResult ShrinkRows(Image<T> const& source, Image<T>& destination, ShrinkJob const& job)
{
    IntRect const& s = source.bounds();
    IntRect const& d = destination.bounds();
    int64_t const lines = d.Height();
    int64_t const width = d.Width() > 0 ? d.Width() : 0;
    AxisWindow const* windows = job.plan->windows.data();
    double const* weights = job.plan->weights.data();
    for (int64_t i = 0; i < lines; ++i)
    {
        job.sink.SetProgress(job.from +
                             static_cast<double>(i) / static_cast<double>(lines) * (job.to - job.from));
        if (job.tester.IsAborted())
            return JzResult::kAborted;

        CrossLine const row = CrossLineOf(i, job.crossScale, s.y0, s.y1);
        T* out = destination.PixelAddress(d.x0, d.y0 + static_cast<int32_t>(i));
        for (int64_t p = 0; p < width; ++p, out += destination.pixelStep)
        {
            AxisWindow const& w = windows[p];
            if (row.inside && w.weightSum > 0.0)
                AveragePixel<T, N>(source.PixelAddress(w.first, row.line), source.pixelStep,
                                   weights + w.weights, w.count, w.weightSum, out);
            else
                CopyPixel<T, N>(source.PixelAddress(w.nearest, row.line), out);
        }
    }
    return JzResult::kSuccess;
}

// Columns are computed in strips, row by row inside a strip, so that a tall image is read
// along its rows rather than one cache line per row and column. The progress reports and abort
// queries of a strip's columns are all made, in column order, before its pixels; the columns
// written are those before the first aborted one, as with one column at a time.
constexpr int64_t kColumnStrip = 64;

template <class T, int N>
JzResult ShrinkColumns(Image<T> const& source, Image<T>& destination, ShrinkJob const& job)
{
    IntRect const& s = source.bounds();
    IntRect const& d = destination.bounds();
    int64_t const lines = d.Width();
    int64_t const height = d.Height() > 0 ? d.Height() : 0;
    AxisWindow const* windows = job.plan->windows.data();
    double const* weights = job.plan->weights.data();
    CrossLine columns[kColumnStrip];
    for (int64_t stripStart = 0; stripStart < lines; stripStart += kColumnStrip)
    {
        int64_t stripEnd = std::min(lines, stripStart + kColumnStrip);
        bool aborted = false;
        for (int64_t i = stripStart; i < stripEnd; ++i)
        {
            job.sink.SetProgress(job.from +
                                 static_cast<double>(i) / static_cast<double>(lines) * (job.to - job.from));
            if (job.tester.IsAborted())
            {
                stripEnd = i;
                aborted = true;
                break;
            }
            columns[i - stripStart] = CrossLineOf(i, job.crossScale, s.x0, s.x1);
        }
        int32_t const xStart = d.x0 + static_cast<int32_t>(stripStart);
        int64_t const stripWidth = stripEnd - stripStart;
        for (int64_t q = 0; q < height && stripWidth > 0; ++q)
        {
            AxisWindow const& w = windows[q];
            T* out = destination.PixelAddress(xStart, d.y0 + static_cast<int32_t>(q));
            for (int64_t k = 0; k < stripWidth; ++k, out += destination.pixelStep)
            {
                CrossLine const& column = columns[k];
                if (column.inside && w.weightSum > 0.0)
                    AveragePixel<T, N>(source.PixelAddress(column.line, w.first), source.rowStep,
                                       weights + w.weights, w.count, w.weightSum, out);
                else
                    CopyPixel<T, N>(source.PixelAddress(column.line, w.nearest), out);
            }
        }
        if (aborted)
            return JzResult::kAborted;
    }
    return JzResult::kSuccess;
}

template <class T, int N>
JzResult ShrinkWithSamples(Image<T> const& source, Image<T>& destination, ShrinkJob const& job)
{
    return job.horizontal ? ShrinkRows<T, N>(source, destination, job)
                          : ShrinkColumns<T, N>(source, destination, job);
}

} // namespace

template <class T>
JzResult ShrinkImageInOneDimension(Image<T> const& source, Image<T>& destination, bool horizontal,
                                   AbortTester const& tester, ProgressUpdateSink& sink, double from,
                                   double to)
{
    IntRect const& s = source.bounds();
    IntRect const& d = destination.bounds();
    int64_t const lines = horizontal ? d.Height() : d.Width();
    if (lines <= 0)
        return JzResult::kSuccess;
    // Nothing to average from, and no nearest pixel either.
    if (s.IsEmpty())
        return JzResult::kFailed;
    int const samples = destination.organization.totalChannels;
    if (samples < 1 || samples > Pixel<T>::kMaxSamples || source.organization.totalChannels < samples)
        return JzResult::kFailed;

    int64_t const sourceWidth = static_cast<int64_t>(s.x1) - s.x0;
    int64_t const sourceHeight = static_cast<int64_t>(s.y1) - s.y0;
    int64_t const destinationWidth = std::max<int64_t>(0, static_cast<int64_t>(d.x1) - d.x0);
    int64_t const destinationHeight = std::max<int64_t>(0, static_cast<int64_t>(d.y1) - d.y0);
    double const sx = AxisScale(sourceWidth, destinationWidth);
    double const sy = AxisScale(sourceHeight, destinationHeight);

    AxisPlan plan;
    try
    {
        if (horizontal)
            plan.Build(destinationWidth, sx, s.x0, s.x1);
        else
            plan.Build(destinationHeight, sy, s.y0, s.y1);
    }
    catch (std::bad_alloc const&)
    {
        return JzResult::kOutOfMemory;
    }

    ShrinkJob const job{horizontal, tester, sink, from, to, &plan, horizontal ? sy : sx};
    JzResult result;
    switch (samples)
    {
    case 1:
        result = ShrinkWithSamples<T, 1>(source, destination, job);
        break;
    case 2:
        result = ShrinkWithSamples<T, 2>(source, destination, job);
        break;
    case 3:
        result = ShrinkWithSamples<T, 3>(source, destination, job);
        break;
    case 4:
        result = ShrinkWithSamples<T, 4>(source, destination, job);
        break;
    default:
        result = ShrinkWithSamples<T, 5>(source, destination, job);
        break;
    }
    // Lines report before their work, so without this the last report would stop one line
    // short of `to`, and a scale whose last pass shrinks would never fill its range.
    if (result == JzResult::kSuccess)
        sink.SetProgress(to);
    return result;
}

template JzResult ShrinkImageInOneDimension<unsigned char>(Image<unsigned char> const&, Image<unsigned char>&,
                                                           bool, AbortTester const&, ProgressUpdateSink&,
                                                           double, double);
template JzResult ShrinkImageInOneDimension<unsigned short>(Image<unsigned short> const&,
                                                            Image<unsigned short>&, bool, AbortTester const&,
                                                            ProgressUpdateSink&, double, double);
template JzResult ShrinkImageInOneDimension<float>(Image<float> const&, Image<float>&, bool,
                                                   AbortTester const&, ProgressUpdateSink&, double, double);

} // namespace JzImageUtils

JzResult FastGaussianEvaluator::Initialize()
{
    double const step = 2.0 * halfStep;
    double const count = std::ceil(range / step);
    if (!(count > 0.0))
        return JzResult::kSuccess;
    if (count > static_cast<double>(INT_MAX))
        return JzResult::kFailed;
    double const factor = -0.5 / (sigma * sigma);
    try
    {
        // Entries of an earlier sigma or spacing would otherwise stay between the new keys.
        table.clear();
        double x = 0.0;
        for (int i = 0, n = static_cast<int>(count); i < n; ++i)
        {
            table[x] = std::exp(x * x * factor);
            x += step;
        }
    }
    catch (std::bad_alloc const&)
    {
        return JzResult::kOutOfMemory;
    }
    return JzResult::kSuccess;
}
