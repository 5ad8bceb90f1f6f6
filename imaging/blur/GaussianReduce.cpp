// First two passes of the planned Gaussian blur: prefilter with decimation, then the residual
// blur on the coarse grid.

#include "imaging/blur/GaussianBlurPlan.h"
#include "imaging/blur/detail/GaussianBlurLines.h"
#include "imaging/blur/detail/GaussianBlurPieces.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/ScratchPool.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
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
                                            ProgressUpdateSink& progress, bool onAllCores)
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
            progress.SetProgress(static_cast<double>(x) / width);
        return result;
    }
    int64_t const spanStart = int64_t(k0) * f - h;
    int64_t const span = outRows * f + 2 * int64_t(h);
    bool const repeat = edgeMode == 1;
    float const* taps = prefilter.taps.data();
    ProgressUpdateSink& report = onAllCores ? NoProgress() : progress;
    SimdLevel const level = ActiveSimdLevel();
    ForEachColumnStrip(
        width, span, onAllCores,
        [&](float* strip, float* out, int xs, int sw)
        {
            for (int j = 0; j < sw; ++j)
                report.SetProgress(static_cast<double>(xs + j) / width);
            FillStrip(strip, spanStart, span, source, channel, x0 + xs, sw, repeat);
            for (int64_t k = 0; k < outRows; ++k)
            {
                StripDot(out, strip + k * f * kStripWidth, kStripWidth, taps, prefilter.tapCount, level);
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

// The decimating first pass over rows needed.y0 .. needed.y1 - 1, for `channels` interleaved
// samples per pixel from sample `channel` on (one channel, or all of an image whose pixels hold
// their channels without gaps). The coarse image's x coordinates count samples: coarse pixel k's
// channel c is at k x channels + c. Each sample is the one-channel pass's: the sums and their
// order are the same, only more of them run side by side.
template <class S>
std::shared_ptr<FloatImage> ReduceDecimated(GaussianBlurPlan const& plan, Image<S> const& image, int channel,
                                            int channels, IntRect const& needed, AbortTester const& abort,
                                            ProgressUpdateSink& progress)
{
    if (needed.IsEmpty())
    {
        // The area misses the image: there is nothing to deliver and no row to read.
        return std::make_shared<FloatImage>(IntRect());
    }
    GaussianKernel const& prefilterX = plan.prefilterX;
    GaussianKernel const& prefilterY = plan.prefilterY;
    int const fx = prefilterX.factor;
    int const fy = prefilterY.factor;
    int const edgeMode = plan.edgeMode;
    bool const onAllCores = plan.onAllCores;
    bool const repeat = edgeMode == 1;
    IntRect const& bounds = image.bounds();
    if (fx < 2)
    {
        if (channels == 1)
            return DecimateColumns(image, channel, needed.y0, needed.y1, prefilterY, edgeMode, progress,
                                   onAllCores);
        return DecimateColumns(*FlatView(image), 0, needed.y0, needed.y1, prefilterY, edgeMode, progress,
                               onAllCores);
    }

    int kx0 = 0;
    int kx1 = 0;
    GaussianDecimatedRange(needed.x0, needed.x1, fx, kx0, kx1);
    int const h = prefilterX.tapCount / 2;
    int64_t const outCount = int64_t(kx1) - kx0;
    int64_t const rowFloats = static_cast<int64_t>(CheckedCount(outCount, channels));
    int64_t const spanStart = int64_t(kx0) * fx - h;
    int64_t const span = outCount * fx + 2 * int64_t(h);
    IntRect const coarseColumns(kx0 * channels, needed.y0, kx1 * channels, needed.y1);
    // Row y decimated horizontally into out.
    auto const decimateRow = [&](std::vector<float>& line, DecimationSource& phases, int y, float* out)
    {
        FillExtendedPixels(line.data(), spanStart, span, image.PixelAddress(bounds.x0, y) + channel,
                           image.pixelStep, channels, bounds.x0, bounds.x1, repeat);
        phases.Load(line.data(), span);
        MultiDot(out, phases.Pointers(), prefilterX.taps.data(), prefilterX.tapCount, rowFloats);
    };
    struct Buffers
    {
        std::vector<float> line;
        DecimationSource phases;
        std::vector<float> ring;  // decimated rows, row p in slot (p - bounds.y0) mod ringRows
        std::vector<float> zeros; // a row beyond the rows read without repeat
        std::vector<float const*> rows;
    };
    bool const both = fy >= 2;
    int const ringRows = both ? prefilterY.tapCount : 0;
    auto const makeBuffers = [&]
    {
        return Buffers{std::vector<float>(CheckedCount(span, channels)),
                       DecimationSource(span, fx, prefilterX.tapCount, channels),
                       std::vector<float>(CheckedCount(ringRows, rowFloats)),
                       std::vector<float>(both && !repeat ? static_cast<size_t>(rowFloats) : 0, 0.0f),
                       std::vector<float const*>(static_cast<size_t>(ringRows))};
    };
    ProgressUpdateSink& report = onAllCores ? NoProgress() : progress;

    if (!both)
    {
        auto across = scratch::Image<float>(coarseColumns);
        double const rows = needed.Height();
        ForEachPiece(needed.Height(), 8, 4, onAllCores, makeBuffers,
                     [&](Buffers& buffers, int64_t firstRow, int64_t endRow)
                     {
                         for (int y = needed.y0 + static_cast<int>(firstRow); y < needed.y0 + endRow; ++y)
                         {
                             report.SetProgress((y - needed.y0) / rows);
                             decimateRow(buffers.line, buffers.phases, y,
                                         across->PixelAddress(coarseColumns.x0, y));
                         }
                     });
        abort.ThrowIfAborted();
        return across;
    }

    // Both axes: each coarse row is made from the horizontally decimated rows it reaches, kept in
    // a ring of as many rows as the vertical kernel has taps, so the half-decimated image is never
    // made whole. The prefilter reads the image's own rows wherever it has them, past the needed
    // rows too, as the horizontal prefilter reads its columns and the vertical-only pass its rows:
    // a tile grown by GaussianBlurMargin then gets the whole image's coarse samples, bit for bit,
    // whatever the split into tiles. Only rows beyond the image repeat its nearest one or are 0.
    // A piece of coarse rows decimates again the few rows it shares with the piece before it, with
    // the same sums.
    int ky0 = 0;
    int ky1 = 0;
    GaussianDecimatedRange(needed.y0, needed.y1, fy, ky0, ky1);
    if (ky1 < ky0)
        ky1 = ky0;
    // Every sample is written below, so the block's old content never shows.
    auto result = scratch::Image<float>(IntRect(coarseColumns.x0, ky0, coarseColumns.x1, ky1));
    int const hy = prefilterY.tapCount / 2;
    int64_t const coarseRows = int64_t(ky1) - ky0;
    float const* tapsY = prefilterY.taps.data();
    ForEachPiece(coarseRows, 4, 2, onAllCores, makeBuffers,
                 [&](Buffers& buffers, int64_t first, int64_t end)
                 {
                     auto const slot = [&](int64_t p)
                     { return buffers.ring.data() + ((p - bounds.y0) % ringRows) * rowFloats; };
                     int64_t next = INT64_MIN; // the first row not yet in the ring
                     for (int64_t kk = first; kk < end; ++kk)
                     {
                         report.SetProgress(static_cast<double>(kk) / static_cast<double>(coarseRows));
                         int64_t const k = ky0 + kk;
                         int64_t const top = k * fy - hy;
                         int64_t const lo =
                             std::min<int64_t>(std::max<int64_t>(top, bounds.y0), bounds.y1 - 1);
                         int64_t const hi = std::min<int64_t>(
                             std::max<int64_t>(top + ringRows - 1, bounds.y0), bounds.y1 - 1);
                         next = std::max(next, lo);
                         for (; next <= hi; ++next)
                             decimateRow(buffers.line, buffers.phases, static_cast<int>(next), slot(next));
                         for (int l = 0; l < ringRows; ++l)
                         {
                             int64_t p = top + l;
                             if (p < bounds.y0 || p >= bounds.y1)
                             {
                                 if (!repeat)
                                 {
                                     buffers.rows[size_t(l)] = buffers.zeros.data();
                                     continue;
                                 }
                                 p = p < bounds.y0 ? bounds.y0 : bounds.y1 - 1;
                             }
                             buffers.rows[size_t(l)] = slot(p);
                         }
                         MultiDot(result->PixelAddress(coarseColumns.x0, static_cast<int>(k)),
                                  buffers.rows.data(), tapsY, ringRows, rowFloats);
                     }
                 });
    abort.ThrowIfAborted();
    return result;
}

} // namespace

std::shared_ptr<FloatImage> GaussianDecimate(FloatImage const& source, int rowBegin, int rowEnd,
                                             GaussianKernel const& prefilter, int edgeMode,
                                             ProgressUpdateSink& progress)
{
    return DecimateColumns(source, 0, rowBegin, rowEnd, prefilter, edgeMode, progress, false);
}

template <class S>
std::shared_ptr<FloatImage> GaussianBlurPlan::ReduceChannel(Image<S> const& image, int channel,
                                                            AbortTester const& abort,
                                                            ProgressUpdateSink& progress) const
{
    CheckChannel(image, channel);
    IntRect const& bounds = image.bounds();
    IntRect const needed = NeededRect(bounds);
    abort.ThrowIfAborted();

    std::shared_ptr<FloatImage> result;

    if (prefilterX.factor < 2 && prefilterY.factor < 2)
    {
        result = std::make_shared<FloatImage>(bounds);
        int const height = image.height();
        int const width = image.width();
        ptrdiff_t const step = image.pixelStep;
        for (int y = bounds.y0; y < bounds.y1; ++y)
        {
            progress.SetProgress(static_cast<float>(y - bounds.y0) / static_cast<float>(height));
            S const* in = image.PixelAddress(bounds.x0, y) + channel;
            float* out = result->PixelAddress(bounds.x0, y);
            if (step == 1)
                SamplesToFloats(out, in, width);
            else
                for (int x = 0; x < width; ++x)
                    out[x] = static_cast<float>(in[x * step]);
        }
    }
    else
    {
        result = ReduceDecimated(*this, image, channel, 1, needed, abort, progress);
    }

    progress.SetProgress(1.0);
    abort.ThrowIfAborted();
    return result;
}

template <class S> bool GaussianBlurPlan::TakesAllChannels(Image<S> const& image) const
{
    int64_t const c = image.organization.totalChannels;
    IntRect const& b = image.bounds();
    return (prefilterX.factor > 1 || prefilterY.factor > 1) && c >= 1 && image.pixelStep == c &&
           int64_t(b.x0) * c >= INT32_MIN && int64_t(b.x1) * c <= INT32_MAX;
}

template <class S>
std::shared_ptr<FloatImage> GaussianBlurPlan::ReduceAllChannels(Image<S> const& image,
                                                                AbortTester const& abort,
                                                                ProgressUpdateSink& progress) const
{
    if (!TakesAllChannels(image))
        throw std::invalid_argument("Gaussian blur: the image's channels cannot be blurred together");
    abort.ThrowIfAborted();
    std::shared_ptr<FloatImage> const result = ReduceDecimated(
        *this, image, 0, image.organization.totalChannels, NeededRect(image.bounds()), abort, progress);
    progress.SetProgress(1.0);
    abort.ThrowIfAborted();
    return result;
}

template <class T>
std::shared_ptr<FloatImage> GaussianBlurPlan::Reduce(T& image, AbortTester const& abort,
                                                     ProgressUpdateSink& progress) const
{
    using S = typename SampleOf<T>::type;
    if constexpr (std::is_same<S, float>::value)
    {
        if (prefilterX.factor < 2 && prefilterY.factor < 2)
        {
            abort.ThrowIfAborted();
            // The residual blur then works on the caller's samples directly.
            auto result = std::make_shared<FloatImage>(image, image.bounds());
            progress.SetProgress(1.0);
            abort.ThrowIfAborted();
            return result;
        }
    }
    return ReduceChannel(static_cast<Image<S> const&>(image), 0, abort, progress);
}

void GaussianBlurPlan::BlurReduced(FloatImage& reduced, AbortTester const& abort,
                                   ProgressUpdateSink& progress, int channels) const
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
        // In pixels of `channels` samples; the reduced image's x coordinates count samples.
        int const pixels = width / channels;
        int const px0 = b.x0 / channels;
        int const h = residualX.tapCount / 2;
        int64_t const linePixels = int64_t(pixels) + 2 * int64_t(h);
        size_t const lineLength = CheckedCount(linePixels, channels);
        ProgressUpdateSink& report = onAllCores ? NoProgress() : first;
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
                    buffers.taps[l] = buffers.line.data() + int64_t(l) * channels;
                return buffers;
            },
            [&](Buffers& buffers, int64_t firstRow, int64_t endRow)
            {
                for (int y = b.y0 + static_cast<int>(firstRow); y < b.y0 + endRow; ++y)
                {
                    report.SetProgress(static_cast<double>(y - b.y0) / height);
                    float* row = reduced.PixelAddress(b.x0, y);
                    // The line keeps the unfiltered row, so the row can be overwritten as it is filtered.
                    FillExtendedPixels(buffers.line.data(), int64_t(px0) - h, linePixels, row, channels,
                                       channels, px0, int64_t(px0) + pixels, repeat);
                    MultiDot(row, buffers.taps.data(), residualX.taps.data(), residualX.tapCount, width);
                }
            });
    }
    abort.ThrowIfAborted();

    if (width > 0 && height > 0)
    {
        int const h = residualY.tapCount / 2;
        int64_t const span = int64_t(height) + 2 * int64_t(h);
        ProgressUpdateSink& report = onAllCores ? NoProgress() : second;
        SimdLevel const level = ActiveSimdLevel();
        ForEachColumnStrip(width, span, onAllCores,
                           [&](float* strip, float* out, int xs, int sw)
                           {
                               for (int j = 0; j < sw; ++j)
                                   report.SetProgress(static_cast<double>(xs + j) / width);
                               // The strip keeps the unfiltered column samples, so the pass can write in
                               // place.
                               FillStrip(strip, int64_t(b.y0) - h, span, reduced, 0, b.x0 + xs, sw, repeat);
                               for (int y = 0; y < height; ++y)
                               {
                                   StripDot(out, strip + int64_t(y) * kStripWidth, kStripWidth,
                                            residualY.taps.data(), residualY.tapCount, level);
                                   std::copy(out, out + sw, reduced.PixelAddress(b.x0 + xs, b.y0 + y));
                               }
                           });
    }
    abort.ThrowIfAborted();
}

template std::shared_ptr<FloatImage> GaussianBlurPlan::ReduceChannel(Image<unsigned char> const&, int,
                                                                     AbortTester const&,
                                                                     ProgressUpdateSink&) const;
template std::shared_ptr<FloatImage> GaussianBlurPlan::ReduceChannel(Image<unsigned short> const&, int,
                                                                     AbortTester const&,
                                                                     ProgressUpdateSink&) const;
template std::shared_ptr<FloatImage>
GaussianBlurPlan::ReduceChannel(Image<float> const&, int, AbortTester const&, ProgressUpdateSink&) const;
template bool GaussianBlurPlan::TakesAllChannels(Image<unsigned char> const&) const;
template bool GaussianBlurPlan::TakesAllChannels(Image<unsigned short> const&) const;
template std::shared_ptr<FloatImage> GaussianBlurPlan::ReduceAllChannels(Image<unsigned char> const&,
                                                                         AbortTester const&,
                                                                         ProgressUpdateSink&) const;
template std::shared_ptr<FloatImage> GaussianBlurPlan::ReduceAllChannels(Image<unsigned short> const&,
                                                                         AbortTester const&,
                                                                         ProgressUpdateSink&) const;
template std::shared_ptr<FloatImage> GaussianBlurPlan::Reduce(SingleChannelImage<unsigned char>&,
                                                              AbortTester const&, ProgressUpdateSink&) const;
template std::shared_ptr<FloatImage> GaussianBlurPlan::Reduce(SingleChannelImage<unsigned short>&,
                                                              AbortTester const&, ProgressUpdateSink&) const;
template std::shared_ptr<FloatImage> GaussianBlurPlan::Reduce(SingleChannelImage<float>&, AbortTester const&,
                                                              ProgressUpdateSink&) const;
