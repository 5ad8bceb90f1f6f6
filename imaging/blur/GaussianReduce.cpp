// First two passes of the planned Gaussian blur: prefilter with decimation, then the residual
// blur on the coarse grid.

#include "imaging/blur/GaussianBlurPlan.h"
#include "imaging/blur/detail/GaussianBlurLines.h"
#include "imaging/blur/detail/GaussianBlurPieces.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/ScratchPool.h"

#include <memory>
#include <type_traits>

using namespace gaussian_lines;

namespace
{

using FloatImage = SingleChannelImage<float>;

// Vertical decimation of rows [a, b) of every column of source, read as float whatever its
// sample type. Columns go through in strips, so each output row is a weighted sum of whole strip
// rows; progress is still reported once per column, in column order (on all cores, where the
// strips run side by side, not at all).
template <class S>
std::shared_ptr<FloatImage> DecimateColumns(Image<S> const& source, int channel, int a, int b,
                                            GaussianKernel const& prefilter, int edgeMode,
                                            ProgressUpdateSink* progress, bool onAllCores)
{
    IntRect const& sb = source.bounds();
    int const f = std::max(1, prefilter.factor);
    int const h = prefilter.tapCount / 2;
    int k0 = 0;
    int k1 = 0;
    if (a < b)
        GaussianDecimatedRange(a, b, f, k0, k1);
    if (k1 < k0)
        k1 = k0;
    int const x0 = sb.x0;
    int const width = source.width();
    // Every sample is written below, so the block's old content never shows.
    auto result = scratch::Image<float>(IntRect(x0, k0, x0 + width, k1));
    int64_t const outRows = int64_t(k1) - k0;
    if (width == 0 || outRows == 0 || prefilter.tapCount < 1)
    {
        for (int x = 0; x < width; ++x)
            Report(progress, static_cast<double>(x) / width);
        return result;
    }
    int64_t const spanStart = int64_t(k0) * f - h;
    int64_t const span = outRows * f + 2 * int64_t(h);
    bool const repeat = edgeMode == 1;
    float const* taps = prefilter.taps.data();
    ProgressUpdateSink* const report = onAllCores ? nullptr : progress;
    ForEachColumnStrip(
        width, span, onAllCores,
        [&](float* strip, float* out, int xs, int sw)
        {
            for (int j = 0; j < sw; ++j)
                Report(report, static_cast<double>(xs + j) / width);
            FillStrip(strip, spanStart, span, source, channel, x0 + xs, sw, repeat);
            for (int64_t k = 0; k < outRows; ++k)
            {
                StripDot(out, strip + k * f * kStripWidth, kStripWidth, taps, prefilter.tapCount);
                std::copy(out, out + sw, result->PixelAddress(x0 + xs, static_cast<int>(k0 + k)));
            }
        });
    return result;
}

template <class T> struct SampleOf;
template <class S> struct SampleOf<SingleChannelImage<S>>
{
    using type = S;
};

} // namespace

std::shared_ptr<FloatImage> GaussianDecimate(FloatImage const& source, int rowBegin, int rowEnd,
                                             GaussianKernel const& prefilter, int edgeMode,
                                             ProgressUpdateSink* progress)
{
    return DecimateColumns(source, 0, rowBegin, rowEnd, prefilter, edgeMode, progress, false);
}

template <class S>
std::shared_ptr<FloatImage> GaussianBlurPlan::ReduceChannel(Image<S> const& image, int channel,
                                                            AbortTester* abort,
                                                            ProgressUpdateSink* progress) const
{
    CheckChannel(image, channel);
    IntRect const& bounds = image.bounds();
    IntRect const needed = NeededRect(bounds);
    abort->ThrowIfAborted();

    int const fx = prefilterX.factor;
    int const fy = prefilterY.factor;
    bool const repeat = edgeMode == 1;
    std::shared_ptr<FloatImage> result;

    if (fx < 2 && fy < 2)
    {
        result = std::make_shared<FloatImage>(bounds);
        int const height = image.height();
        int const width = image.width();
        ptrdiff_t const step = image.pixelStep;
        for (int y = bounds.y0; y < bounds.y1; ++y)
        {
            progress->SetProgress(static_cast<float>(y - bounds.y0) / static_cast<float>(height));
            S const* in = image.PixelAddress(bounds.x0, y) + channel;
            float* out = result->PixelAddress(bounds.x0, y);
            if (step == 1)
                SamplesToFloats(out, in, width);
            else
                for (int x = 0; x < width; ++x)
                    out[x] = static_cast<float>(in[x * step]);
        }
    }
    else if (needed.IsEmpty())
    {
        // The area misses the image: there is nothing to deliver and no row to read.
        result = std::make_shared<FloatImage>(IntRect());
    }
    else if (fx < 2)
    {
        result =
            DecimateColumns(image, channel, needed.y0, needed.y1, prefilterY, edgeMode, progress, onAllCores);
    }
    else
    {
        float const A = static_cast<float>(int64_t(image.width()) * image.height());
        float const reducedX = A / static_cast<float>(fx);
        float const px = static_cast<float>(prefilterX.tapCount);
        float const py = static_cast<float>(prefilterY.tapCount);
        double const s = px * reducedX / (py * (reducedX / static_cast<float>(fy)) + px * reducedX);
        ProgressRange first(progress, 0.0, s);
        ProgressRange second(progress, s, 1.0);

        int kx0 = 0;
        int kx1 = 0;
        GaussianDecimatedRange(needed.x0, needed.x1, fx, kx0, kx1);
        auto across = scratch::Image<float>(IntRect(kx0, needed.y0, kx1, needed.y1));
        int const h = prefilterX.tapCount / 2;
        int64_t const outCount = int64_t(kx1) - kx0;
        int64_t const spanStart = int64_t(kx0) * fx - h;
        int64_t const span = outCount * fx + 2 * int64_t(h);
        double const rows = needed.Height();
        ProgressUpdateSink* const report = onAllCores ? nullptr : &first;
        struct Buffers
        {
            std::vector<float> line;
            DecimationSource phases;
        };
        ForEachPiece(
            needed.Height(), 8, 4, onAllCores,
            [&] {
                return Buffers{std::vector<float>(CheckedCount(span)),
                               DecimationSource(span, fx, prefilterX.tapCount)};
            },
            [&](Buffers& buffers, int64_t firstRow, int64_t endRow)
            {
                for (int y = needed.y0 + static_cast<int>(firstRow); y < needed.y0 + endRow; ++y)
                {
                    Report(report, (y - needed.y0) / rows);
                    FillExtendedLine(buffers.line.data(), spanStart, span,
                                     image.PixelAddress(bounds.x0, y) + channel, image.pixelStep, bounds.x0,
                                     bounds.x1, repeat);
                    buffers.phases.Load(buffers.line.data(), span);
                    MultiDot(across->PixelAddress(kx0, y), buffers.phases.Pointers(), prefilterX.taps.data(),
                             prefilterX.tapCount, outCount);
                }
            });
        abort->ThrowIfAborted();
        if (fy < 2)
            result = std::move(across);
        else
            result =
                DecimateColumns(*across, 0, needed.y0, needed.y1, prefilterY, edgeMode, &second, onAllCores);
    }

    progress->SetProgress(1.0);
    abort->ThrowIfAborted();
    return result;
}

template <class T>
std::shared_ptr<FloatImage> GaussianBlurPlan::Reduce(T& image, AbortTester* abort,
                                                     ProgressUpdateSink* progress) const
{
    using S = typename SampleOf<T>::type;
    if constexpr (std::is_same<S, float>::value)
    {
        if (prefilterX.factor < 2 && prefilterY.factor < 2)
        {
            abort->ThrowIfAborted();
            // The residual blur then works on the caller's samples directly.
            auto result = std::make_shared<FloatImage>(image, image.bounds());
            progress->SetProgress(1.0);
            abort->ThrowIfAborted();
            return result;
        }
    }
    return ReduceChannel(static_cast<Image<S> const&>(image), 0, abort, progress);
}

void GaussianBlurPlan::BlurReduced(FloatImage& reduced, AbortTester* abort,
                                   ProgressUpdateSink* progress) const
{
    double const rx = residualX.tapCount;
    double const ry = residualY.tapCount;
    double const t = rx / (rx + ry);
    ProgressRange first(progress, 0.0, t);
    ProgressRange second(progress, t, 1.0);
    IntRect const b = reduced.bounds();
    int const width = reduced.width();
    int const height = reduced.height();
    bool const repeat = edgeMode == 1;

    if (width > 0 && height > 0)
    {
        int const h = residualX.tapCount / 2;
        size_t const lineLength = CheckedCount(int64_t(width) + 2 * int64_t(h));
        ProgressUpdateSink* const report = onAllCores ? nullptr : &first;
        struct Buffers
        {
            std::vector<float> line;
            std::vector<float const*> taps;
        };
        ForEachPiece(
            height, 8, 4, onAllCores,
            [&]
            {
                Buffers buffers{std::vector<float>(lineLength),
                                std::vector<float const*>(residualX.tapCount)};
                for (int l = 0; l < residualX.tapCount; ++l)
                    buffers.taps[l] = buffers.line.data() + l;
                return buffers;
            },
            [&](Buffers& buffers, int64_t firstRow, int64_t endRow)
            {
                for (int y = b.y0 + static_cast<int>(firstRow); y < b.y0 + endRow; ++y)
                {
                    Report(report, static_cast<double>(y - b.y0) / height);
                    float* row = reduced.PixelAddress(b.x0, y);
                    // The line keeps the unfiltered row, so the row can be overwritten as it is filtered.
                    FillExtendedLine(buffers.line.data(), int64_t(b.x0) - h, int64_t(lineLength), row, 1,
                                     b.x0, b.x1, repeat);
                    MultiDot(row, buffers.taps.data(), residualX.taps.data(), residualX.tapCount, width);
                }
            });
    }
    abort->ThrowIfAborted();

    if (width > 0 && height > 0)
    {
        int const h = residualY.tapCount / 2;
        int64_t const span = int64_t(height) + 2 * int64_t(h);
        ProgressUpdateSink* const report = onAllCores ? nullptr : &second;
        ForEachColumnStrip(width, span, onAllCores,
                           [&](float* strip, float* out, int xs, int sw)
                           {
                               for (int j = 0; j < sw; ++j)
                                   Report(report, static_cast<double>(xs + j) / width);
                               // The strip keeps the unfiltered column samples, so the pass can write in
                               // place.
                               FillStrip(strip, int64_t(b.y0) - h, span, reduced, 0, b.x0 + xs, sw, repeat);
                               for (int y = 0; y < height; ++y)
                               {
                                   StripDot(out, strip + int64_t(y) * kStripWidth, kStripWidth,
                                            residualY.taps.data(), residualY.tapCount);
                                   std::copy(out, out + sw, reduced.PixelAddress(b.x0 + xs, b.y0 + y));
                               }
                           });
    }
    abort->ThrowIfAborted();
}

template std::shared_ptr<FloatImage> GaussianBlurPlan::ReduceChannel(Image<unsigned char> const&, int,
                                                                     AbortTester*, ProgressUpdateSink*) const;
template std::shared_ptr<FloatImage> GaussianBlurPlan::ReduceChannel(Image<unsigned short> const&, int,
                                                                     AbortTester*, ProgressUpdateSink*) const;
template std::shared_ptr<FloatImage> GaussianBlurPlan::ReduceChannel(Image<float> const&, int, AbortTester*,
                                                                     ProgressUpdateSink*) const;
template std::shared_ptr<FloatImage> GaussianBlurPlan::Reduce(SingleChannelImage<unsigned char>&,
                                                              AbortTester*, ProgressUpdateSink*) const;
template std::shared_ptr<FloatImage> GaussianBlurPlan::Reduce(SingleChannelImage<unsigned short>&,
                                                              AbortTester*, ProgressUpdateSink*) const;
template std::shared_ptr<FloatImage> GaussianBlurPlan::Reduce(SingleChannelImage<float>&, AbortTester*,
                                                              ProgressUpdateSink*) const;
