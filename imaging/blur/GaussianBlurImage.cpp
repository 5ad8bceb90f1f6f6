#include "imaging/blur/GaussianBlurImage.h"

#include "imaging/blur/GaussianBlurPlan.h"
#include "imaging/blur/detail/GaussianBlurImageReference.h"
#include "imaging/blur/detail/GaussianBlurLines.h"
#include "imaging/blur/detail/GaussianBlurPieces.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "imaging/core/ProgressUpdateSink.h"

#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

namespace
{

/// True when a blur of these sigmas over this area changes the image.
template <class T> bool BlurNeeded(Image<T> const& image, IntRect const& area, float sigmaX, float sigmaY)
{
    if (!(static_cast<double>(sigmaX) >= 0.01) && !(static_cast<double>(sigmaY) >= 0.01))
        return false;
    return !area.Intersection(image.bounds()).IsEmpty();
}

} // namespace

template <class T>
void CopyChannelToFloat(Image<T> const& source, int channel, SingleChannelImage<float>& destination)
{
    gaussian_lines::CheckChannel(source, channel);
    IntRect const r = source.bounds().Intersection(destination.bounds());
    if (r.IsEmpty())
        return;
    int const step = source.pixelStep;
    int const width = r.Width();
    for (int y = r.y0; y < r.y1; ++y)
    {
        T const* in = source.PixelAddress(r.x0, y) + channel;
        float* out = destination.PixelAddress(r.x0, y);
        for (int x = 0; x < width; ++x, in += step)
            out[x] = static_cast<float>(*in);
    }
}

template <class T>
void CopyFloatToChannel(SingleChannelImage<float> const& source, int channel, Image<T>& destination)
{
    gaussian_lines::CheckChannel(destination, channel);
    IntRect const r = source.bounds().Intersection(destination.bounds());
    if (r.IsEmpty())
        return;
    int const step = destination.pixelStep;
    int const width = r.Width();
    for (int y = r.y0; y < r.y1; ++y)
    {
        float const* in = source.PixelAddress(r.x0, y);
        T* out = destination.PixelAddress(r.x0, y) + channel;
        // Unclamped: a blur of in-range samples is in range up to rounding, which this absorbs.
        for (int x = 0; x < width; ++x, out += step)
            out[0] = static_cast<T>(gaussian_lines::FloorToInt(in[x] + 0.5f));
    }
}

namespace
{

// The undecimated blur of every channel at once, streamed down the image: each row is filtered
// horizontally as soon as the vertical filter will need it, into a ring of the last few filtered
// rows (all channels), and each output row is the vertical filter over that ring. Every sum is the
// plan's own, in the same order, so the result is the plan's applied channel by channel; but the
// picture is read and written once and no whole-image buffer is made.
//
// A band sweeps its rows once per chunk of columns, narrow enough that the ring stays in the
// core's own cache (a ring of whole 6000-pixel rows is about 0.8 MB at sigma 1). A chunk's rows
// are written before the next chunk reads them, so the few source pixels left of a chunk's border
// that the next chunk's horizontal filter reaches are kept aside (the seam) while they are still
// untouched.
//
// The image is cut into bands of rows that may run on different threads. A band reads the
// filtered rows of its neighbours' edges (the vertical kernel's reach), which those neighbours
// overwrite; every band's edge rows are therefore filtered from the untouched image before any
// band writes (Prepare, which also makes all of a band's buffers, so that running out of memory
// leaves the image untouched), kept for the band and both its neighbours, so that no row is
// filtered twice, and each band then runs by itself (RunBand).
// Work rows that are always written before they are read: no time is spent clearing them. They
// start on a cache line, and so do the rows within them (see RowFloats), so that the vertical
// filter's full-width loads never straddle two lines.
constexpr std::align_val_t kLineAlignment{64};
struct AlignedDelete
{
    void operator()(float* p) const { ::operator delete[](p, kLineAlignment); }
};
using Floats = std::unique_ptr<float[], AlignedDelete>;
inline Floats Uninitialised(size_t count)
{
    return Floats(static_cast<float*>(::operator new[](count * sizeof(float), kLineAlignment)));
}

/// A line to filter horizontally: source pixels extended by the kernel's reach on both sides, with
/// tap l of output i reading pixel i - h + l of it.
struct FilterLine
{
    Floats floats;
    std::vector<float const*> taps;

    FilterLine(int64_t pixels, int h, int channels, int tapCount)
        : floats(Uninitialised(gaussian_lines::CheckedCount(pixels + 2 * int64_t(h), channels))),
          taps(static_cast<size_t>(tapCount))
    {
        for (int l = 0; l < tapCount; ++l)
            taps[size_t(l)] = floats.get() + size_t(l) * channels;
    }
};

template <class T> class UndecimatedBlur
{
public:
    struct Band
    {
        int y0 = 0;
        int y1 = 0;
        // The band's first topEdge and last bottomEdge rows filtered horizontally across the whole
        // width, before any band writes: the bands next to it read them too (hy rows each, where
        // there is a band on that side, else none).
        int topEdge = 0;
        int bottomEdge = 0;
        Floats edges;
        // The neighbours' edges next to the band, set by Link: the hy rows above y0 and below y1.
        float const* above = nullptr;
        float const* below = nullptr;
        Floats ring;              // the last RingRows() filtered rows of the band, chunk wide
        std::vector<float> zeros; // a row beyond the image without repeat
        Floats out;
        std::vector<float const*> rows;
        std::unique_ptr<FilterLine> line; // a chunk's source row
        Floats seam;                      // per band row, the hx pixels left of the next chunk
    };

    UndecimatedBlur(GaussianBlurPlan const& plan, Image<T>& image)
        : image_(image), bounds_(image.bounds()), channels_(image.organization.totalChannels),
          width_(bounds_.Width()), rowFloats_(gaussian_lines::CheckedCount(channels_, width_)),
          hx_(plan.residualX.tapCount / 2), hy_(plan.residualY.tapCount / 2), repeat_(plan.edgeMode == 1),
          tapsX_(plan.residualX.taps.data()), tapsY_(plan.residualY.taps.data()),
          tapCountX_(plan.residualX.tapCount), tapCountY_(plan.residualY.tapCount)
    {
        // About 256 KiB of ring per chunk: measured on 6000-pixel rows, the same speed as whole
        // rows on one thread and faster on all cores. A chunk narrower than the horizontal reach
        // would make the seam the larger part of its line.
        int64_t const ringFloats = 256 * 1024 / int64_t(sizeof(float));
        int64_t const pixels = std::max<int64_t>(64, ringFloats / (int64_t(RingRows()) * channels_));
        int64_t chunks = (int64_t(width_) + pixels - 1) / pixels;
        if (chunks > 1 && int64_t(width_) / chunks < std::max<int64_t>(hx_, 1))
            chunks = 1;
        chunks_ = static_cast<int>(std::max<int64_t>(1, chunks));
        for (int chunk = 0; chunk < chunks_; ++chunk)
            chunkWidth_ = std::max(chunkWidth_, ChunkStart(chunk + 1) - ChunkStart(chunk));
        ringStride_ = RowFloats(chunkWidth_);
        haloStride_ = RowFloats(width_);
    }

    /// Rows above and below a row that its vertical filter reads.
    int HaloRows() const { return hy_; }

    /// count bands of rows, at most as many as leave each band the 2 hy rows of its edges.
    std::vector<Band> Bands(int count) const
    {
        int const height = bounds_.Height();
        count = std::max(1, std::min(count, height / std::max(1, 2 * hy_)));
        std::vector<Band> bands(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
        {
            bands[static_cast<size_t>(i)].y0 = bounds_.y0 + static_cast<int>(int64_t(height) * i / count);
            bands[static_cast<size_t>(i)].y1 =
                bounds_.y0 + static_cast<int>(int64_t(height) * (i + 1) / count);
        }
        return bands;
    }

    /// Makes the band's buffers and filters its edge rows; writes nothing.
    void Prepare(Band& band) const
    {
        int const ringRows = RingRows();
        band.topEdge = band.y0 > bounds_.y0 ? hy_ : 0;
        band.bottomEdge = band.y1 < bounds_.y1 ? hy_ : 0;
        band.edges = Uninitialised(gaussian_lines::CheckedCount(band.topEdge + band.bottomEdge, haloStride_));
        band.ring = Uninitialised(gaussian_lines::CheckedCount(ringRows, ringStride_));
        band.zeros.assign(repeat_ ? 0 : rowFloats_, 0.0f);
        band.out = Uninitialised(static_cast<size_t>(ringStride_));
        band.rows.assign(static_cast<size_t>(ringRows), nullptr);
        band.line = std::make_unique<FilterLine>(chunkWidth_, hx_, channels_, tapCountX_);
        band.seam = Uninitialised(
            chunks_ > 1 ? gaussian_lines::CheckedCount(int64_t(band.y1 - band.y0) * hx_, channels_) : 0);
        if (band.topEdge + band.bottomEdge == 0)
            return;
        FilterLine whole(width_, hx_, channels_, tapCountX_);
        for (int p = band.y0; p < band.y1; ++p)
            if (float* edge = Edge(band, p))
                FilterSpan(p, 0, width_, edge, whole, nullptr, nullptr);
    }

    /// Points each band at its neighbours' edges, once all of them are prepared.
    void Link(std::vector<Band>& bands) const
    {
        for (size_t i = 0; i < bands.size(); ++i)
        {
            if (i > 0)
                bands[i].above = Edge(bands[i - 1], bands[i].y0 - hy_);
            if (i + 1 < bands.size())
                bands[i].below = Edge(bands[i + 1], bands[i].y1);
        }
    }

    /// Writes the band's rows.
    void RunBand(Band& band, ProgressUpdateSink& sink, double from, double to) const
    {
        double const steps = double(band.y1 - band.y0) * chunks_;
        for (int chunk = 0; chunk < chunks_; ++chunk)
        {
            int const x = ChunkStart(chunk);
            int const w = ChunkStart(chunk + 1) - x;
            RunChunk(band, x, w, chunk > 0, chunk + 1 < chunks_, sink, from, to, chunk * (band.y1 - band.y0),
                     steps);
        }
    }

private:
    // The first column of a chunk (counted from the image's first), a multiple of 16 pixels so that
    // the chunk's samples start on a cache line of the halo rows; chunks_ gives the width.
    int ChunkStart(int chunk) const
    {
        if (chunk >= chunks_)
            return width_;
        return static_cast<int>(int64_t(width_) * chunk / chunks_) & ~15;
    }

    // Band row p filtered across the whole width, among the band's edges, or null for a row that
    // is not one of them. The bands hold 2 hy rows at least, so the edges never overlap.
    float* Edge(Band const& band, int64_t p) const
    {
        if (p < band.y0 + band.topEdge)
            return band.edges.get() + size_t(p - band.y0) * haloStride_;
        if (p >= band.y1 - band.bottomEdge)
            return band.edges.get() + size_t(band.topEdge + p - (band.y1 - band.bottomEdge)) * haloStride_;
        return nullptr;
    }

    // Rows the ring keeps: those the vertical filter reads for the output rows it computes together.
    int RingRows() const { return 2 * hy_ + gaussian_lines::kVerticalRows; }

    // Floats of a work row of `pixels` pixels, rounded up to whole cache lines.
    int64_t RowFloats(int pixels) const
    {
        int64_t const floats = static_cast<int64_t>(gaussian_lines::CheckedCount(pixels, channels_));
        return static_cast<int64_t>(gaussian_lines::CheckedCount((floats + 15) / 16, 16));
    }

    // Rows of the band over columns [x, x + w): seamIn takes the pixels left of x from the seam,
    // seamOut keeps the pixels left of x + w there for the next chunk.
    void RunChunk(Band& band, int x, int w, bool seamIn, bool seamOut, ProgressUpdateSink& sink, double from,
                  double to, int64_t stepsBefore, double steps) const
    {
        int const ringRows = RingRows();
        int64_t const chunkFloats = ringStride_;
        int64_t const count = int64_t(w) * channels_;
        size_t const offset = size_t(x) * channels_;
        float* const ring = band.ring.get();
        std::vector<float> const& zeros = band.zeros;
        std::vector<float const*>& rows = band.rows;
        float* const out = band.out.get();
        int const step = image_.pixelStep;
        size_t const seamFloats = size_t(hx_) * channels_;
        auto const seam = [&](int p) { return band.seam.get() + size_t(p - band.y0) * seamFloats; };

        // The horizontally filtered row p (all channels) from column x on, or null for a zero row
        // beyond the image.
        auto const filtered = [&](int64_t p) -> float const*
        {
            if (p < bounds_.y0 || p >= bounds_.y1)
            {
                if (!repeat_)
                    return nullptr;
                p = p < bounds_.y0 ? bounds_.y0 : bounds_.y1 - 1;
            }
            if (p < band.y0)
                return band.above + size_t(p - (band.y0 - hy_)) * haloStride_ + offset;
            if (p >= band.y1)
                return band.below + size_t(p - band.y1) * haloStride_ + offset;
            if (float const* edge = Edge(band, p))
                return edge + offset;
            return ring + size_t((p - bounds_.y0) % ringRows) * chunkFloats;
        };

        int next = band.y0; // the band's first row not yet filtered horizontally
        SimdLevel const level = ActiveSimdLevel();
        for (int y = band.y0; y < band.y1; y += gaussian_lines::kVerticalRows)
        {
            int const n = std::min(gaussian_lines::kVerticalRows, band.y1 - y);
            sink.SetProgress(from + (to - from) * ((stepsBefore + (y - band.y0)) / steps));
            // Rows y .. y + n - 1 are filtered (and kept in the ring) before they are overwritten below.
            int64_t const last = std::min<int64_t>(int64_t(y) + n - 1 + hy_, band.y1 - 1);
            for (; next <= last; ++next)
                if (Edge(band, next) == nullptr)
                    FilterSpan(next, x, w, ring + size_t((next - bounds_.y0) % ringRows) * chunkFloats,
                               *band.line, seamIn ? seam(next) : nullptr, seamOut ? seam(next) : nullptr);
            for (int l = 0; l < 2 * hy_ + n; ++l)
            {
                float const* row = filtered(int64_t(y) - hy_ + l);
                rows[size_t(l)] = row != nullptr ? row : zeros.data();
            }
            // The taps are the same for every channel, so the interleaved rows filter as one line.
            if (step == channels_)
            {
                T* pixels[gaussian_lines::kVerticalRows];
                // The source rows the next step filters horizontally.
                T const* ahead[gaussian_lines::kVerticalRows];
                for (int r = 0; r < n; ++r)
                {
                    pixels[r] = image_.PixelAddress(bounds_.x0 + x, y + r);
                    int64_t const p = last + 1 + r;
                    ahead[r] =
                        p < band.y1 ? image_.PixelAddress(bounds_.x0 + x, static_cast<int>(p)) : nullptr;
                }
                if (gaussian_lines::VerticalDotToSamples(pixels, n, rows.data(), tapsY_, tapCountY_, count,
                                                         ahead, level))
                    continue;
            }
            for (int r = 0; r < n; ++r)
            {
                gaussian_lines::MultiDotNonNegative(out, rows.data() + r, tapsY_, tapCountY_, count, level);
                T* pixel = image_.PixelAddress(bounds_.x0 + x, y + r);
                if (step == channels_)
                {
                    gaussian_lines::RoundHalfUpToSamples(pixel, out, count, level);
                }
                else
                {
                    float const* in = out;
                    for (int i = 0; i < w; ++i, pixel += step, in += channels_)
                        gaussian_lines::RoundHalfUpToSamples(pixel, in, channels_, level);
                }
            }
        }
    }

    // Pixels [x, x + count) of row p (counted from the image's first column) into dst as floats,
    // channels interleaved, each pixel beyond the row repeating its end pixel or 0.
    void FillPixels(int p, int64_t x, int64_t count, float* dst, SimdLevel level) const
    {
        int const channels = channels_;
        int const step = image_.pixelStep;
        T const* first = image_.PixelAddress(bounds_.x0, p);
        int64_t const inBegin = std::min<int64_t>(std::max<int64_t>(x, 0), x + count);
        int64_t const inEnd = std::max<int64_t>(std::min<int64_t>(x + count, width_), inBegin);
        for (int64_t i = x; i < inBegin; ++i)
            for (int c = 0; c < channels; ++c)
                *dst++ = repeat_ ? static_cast<float>(first[c]) : 0.0f;
        T const* in = first + static_cast<ptrdiff_t>(inBegin) * step;
        if (step == channels)
        {
            gaussian_lines::SamplesToFloats(dst, in, (inEnd - inBegin) * channels, level);
            dst += (inEnd - inBegin) * channels;
        }
        else
        {
            for (int64_t i = inBegin; i < inEnd; ++i, in += step)
                for (int c = 0; c < channels; ++c)
                    *dst++ = static_cast<float>(in[c]);
        }
        T const* lastPixel = first + static_cast<ptrdiff_t>(width_ - 1) * step;
        for (int64_t i = inEnd; i < x + count; ++i)
            for (int c = 0; c < channels; ++c)
                *dst++ = repeat_ ? static_cast<float>(lastPixel[c]) : 0.0f;
    }

    // Pixels [x, x + w) of row p filtered horizontally into out, channels interleaved as in the
    // image's pixels. seamIn: the hx source pixels left of x, kept by the chunk before; seamOut:
    // where to keep the hx source pixels left of x + w.
    void FilterSpan(int p, int x, int w, float* out, FilterLine& line, float const* seamIn,
                    float* seamOut) const
    {
        SimdLevel const level = ActiveSimdLevel();
        size_t const seamFloats = size_t(hx_) * channels_;
        float* const floats = line.floats.get();
        if (seamIn != nullptr)
        {
            std::copy(seamIn, seamIn + seamFloats, floats);
            FillPixels(p, x, int64_t(w) + hx_, floats + seamFloats, level);
        }
        else
        {
            FillPixels(p, int64_t(x) - hx_, int64_t(w) + 2 * int64_t(hx_), floats, level);
        }
        if (seamOut != nullptr)
        {
            float const* keep = floats + size_t(w) * channels_; // pixel x + w - hx
            std::copy(keep, keep + seamFloats, seamOut);
        }
        gaussian_lines::MultiDotNonNegative(out, line.taps.data(), tapsX_, tapCountX_, int64_t(w) * channels_,
                                            level);
    }

    Image<T>& image_;
    IntRect const bounds_;
    int const channels_;
    int const width_;
    size_t const rowFloats_;
    int const hx_;
    int const hy_;
    bool const repeat_;
    float const* tapsX_;
    float const* tapsY_;
    int const tapCountX_;
    int const tapCountY_;
    int chunks_ = 1;
    int chunkWidth_ = 0;     // the widest chunk
    int64_t ringStride_ = 0; // floats from one ring row to the next
    int64_t haloStride_ = 0; // floats from one edge row to the next
};

bool Decimated(GaussianBlurPlan const& plan)
{
    return plan.prefilterX.factor > 1 || plan.prefilterY.factor > 1;
}

} // namespace

namespace gaussian_reference
{

template <class T>
void GaussianBlurImageOneChannelAtATime(Image<T>& image, IntRect const& area, int edgeMode,
                                        AbortTester const& abort, ProgressUpdateSink& sink, float sigmaX,
                                        float sigmaY, double from, double to)
{
    if (!BlurNeeded(image, area, sigmaX, sigmaY))
        return;

    GaussianBlurPlan plan;
    plan.Init(area, edgeMode, sigmaX, sigmaY);
    SingleChannelImage<float> work(image.bounds());
    for (int c = 0; c < image.organization.totalChannels; ++c)
    {
        CopyChannelToFloat(image, c, work);
        plan.Apply(work, abort, sink, from, to);
        CopyFloatToChannel(work, c, image);
    }
}

template void GaussianBlurImageOneChannelAtATime(Image<unsigned char>&, IntRect const&, int,
                                                 AbortTester const&, ProgressUpdateSink&, float, float,
                                                 double, double);
template void GaussianBlurImageOneChannelAtATime(Image<unsigned short>&, IntRect const&, int,
                                                 AbortTester const&, ProgressUpdateSink&, float, float,
                                                 double, double);

} // namespace gaussian_reference

namespace
{

template <class T>
void BlurWholeImage(Image<T>& image, IntRect const& area, int edgeMode, AbortTester const& abort,
                    ProgressUpdateSink& sink, float sigmaX, float sigmaY, double from, double to,
                    bool onAllCores)
{
    if (!BlurNeeded(image, area, sigmaX, sigmaY))
        return;

    GaussianBlurPlan plan;
    plan.Init(area, edgeMode, sigmaX, sigmaY);
    if (Decimated(plan))
    {
        // The passes read and write all channels of the image in place, a row or column strip at a
        // time; only the coarse images are made, from the scratch pool. On all cores each pass
        // splits its rows or column strips over the pool threads.
        plan.onAllCores = onAllCores;
        plan.ApplyToAllChannels(image, abort, sink, from, to);
        return;
    }
    // Asked once, before anything is written: an abort leaves the image as it was.
    abort.ThrowIfAborted();
    UndecimatedBlur<T> blur(plan, image);
    if (!onAllCores)
    {
        std::vector<typename UndecimatedBlur<T>::Band> bands = blur.Bands(1);
        blur.Prepare(bands.front());
        blur.Link(bands);
        blur.RunBand(bands.front(), sink, from, to);
        sink.SetProgress(to);
        return;
    }
    // Many bands per thread even out the threads' shares, which other work on the machine makes
    // uneven. A band's 2 hy edge rows are filtered apart from the rest, before any band runs, so
    // it keeps 16 hy rows of its own to keep that a small part.
    int const threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    int const minimumRows = std::max(16, 16 * blur.HaloRows());
    std::vector<typename UndecimatedBlur<T>::Band> bands =
        blur.Bands(std::min(8 * threads, std::max(1, image.height() / minimumRows)));
    sink.SetProgress(from);
    // Every band is prepared before any band writes, and a prepared band does not fail, so a
    // failure leaves the image as it was.
    auto const run = [&](auto const& work) { ::RunOnPool(bands.size(), [&](size_t i) { work(bands[i]); }); };
    run([&](typename UndecimatedBlur<T>::Band& band) { blur.Prepare(band); });
    blur.Link(bands);
    abort.ThrowIfAborted();
    sink.SetProgress(from + (to - from) * 0.1);
    run([&](typename UndecimatedBlur<T>::Band& band) { blur.RunBand(band, NoProgress(), 0.0, 1.0); });
    sink.SetProgress(to);
}

} // namespace

template <class T>
void GaussianBlurImage(Image<T>& image, IntRect const& area, int edgeMode, AbortTester const& abort,
                       ProgressUpdateSink& sink, float sigmaX, float sigmaY, double from, double to)
{
    BlurWholeImage(image, area, edgeMode, abort, sink, sigmaX, sigmaY, from, to, false);
}

template <class T>
void GaussianBlurImageOnAllCores(Image<T>& image, IntRect const& area, int edgeMode, AbortTester const& abort,
                                 ProgressUpdateSink& sink, float sigmaX, float sigmaY, double from, double to)
{
    BlurWholeImage(image, area, edgeMode, abort, sink, sigmaX, sigmaY, from, to, true);
}

template void GaussianBlurImage(Image<unsigned char>&, IntRect const&, int, AbortTester const&,
                                ProgressUpdateSink&, float, float, double, double);
template void GaussianBlurImage(Image<unsigned short>&, IntRect const&, int, AbortTester const&,
                                ProgressUpdateSink&, float, float, double, double);
template void CopyChannelToFloat(Image<unsigned char> const&, int, SingleChannelImage<float>&);
template void CopyChannelToFloat(Image<unsigned short> const&, int, SingleChannelImage<float>&);
template void CopyFloatToChannel(SingleChannelImage<float> const&, int, Image<unsigned char>&);
template void CopyFloatToChannel(SingleChannelImage<float> const&, int, Image<unsigned short>&);
template void GaussianBlurImageOnAllCores(Image<unsigned char>&, IntRect const&, int, AbortTester const&,
                                          ProgressUpdateSink&, float, float, double, double);
template void GaussianBlurImageOnAllCores(Image<unsigned short>&, IntRect const&, int, AbortTester const&,
                                          ProgressUpdateSink&, float, float, double, double);
