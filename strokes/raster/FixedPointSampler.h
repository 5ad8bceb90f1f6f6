#pragma once

#include "imaging/core/Image.h"
#include "imaging/core/Vector2.h"
#include "imaging/resample/Bilinear.h"

#include <cstdint>

/// Bilinear samplers at 16.16 fixed-point positions, all integer: the brush-texture lookups of
/// every covered stroke pixel. The sample of pixel (i, j) lies exactly at (i x 65536, j x 65536).
///
/// Each of the four weights is truncated on its own, so between pixel positions they sum to
/// 65534 rather than 65536 and a uniform area v samples as floor(v x 65534 / 65536). The
/// render's stroke pixels depend on that loss; it is kept on purpose.
///
/// The definitions are inline so that the per-pixel loops of the rasteriser operations get
/// them without a call. Only reads the image: any number of threads may sample one image.
namespace JzInterpolate
{

namespace fixedpoint
{

/// Position bounds of the clamped samplers, formed once per image: [lo, hi] with
/// hi = right x 65536 - 50 (not - 1). Formed in 64 bits and saturated to int32, so images
/// beyond +/-32767 keep a meaningful clamp instead of an overflowed one.
struct Clamp
{
    int32_t xLo, xHi, yLo, yHi;

    explicit Clamp(IntRect const& b)
        : xLo(Saturate(static_cast<int64_t>(b.x0) * 65536)),
          xHi(Saturate(static_cast<int64_t>(b.x1) * 65536 - 50)),
          yLo(Saturate(static_cast<int64_t>(b.y0) * 65536)),
          yHi(Saturate(static_cast<int64_t>(b.y1) * 65536 - 50))
    {
    }

    static int32_t Saturate(int64_t v)
    {
        return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
    }
};

/// The four truncated weights of a cell at fraction (fx, fy). 64-bit products: at fx = fy = 0
/// the first is exactly 65536, which would wrap in 32 bits.
struct Weights
{
    uint32_t a, b, c, d;

    Weights(uint32_t fx, uint32_t fy)
        : a(static_cast<uint32_t>((static_cast<uint64_t>(65536u - fx) * (65536u - fy)) >> 16)),
          b(static_cast<uint32_t>((static_cast<uint64_t>(fx) * (65536u - fy)) >> 16)),
          c(static_cast<uint32_t>((static_cast<uint64_t>(65536u - fx) * fy) >> 16)),
          d(static_cast<uint32_t>((static_cast<uint64_t>(fx) * fy) >> 16))
    {
    }
};

/// The four neighbours and weights of a clamped position, so that a caller can read only the
/// channels it needs (a texel of zero coverage needs no others).
template <class T> struct Cell
{
    T const* a;
    T const* b;
    T const* c;
    T const* d;
    Weights w;

    /// Unsigned 32-bit sum: the weights total at most 65536, so it cannot wrap.
    T Channel(int k) const
    {
        return static_cast<T>((w.a * a[k] + w.b * b[k] + w.c * c[k] + w.d * d[k]) >> 16);
    }
};

/// Everything a clamped lookup needs from an image, copied into plain values once. Per-pixel
/// loops sample through this rather than through the image: their 8-bit stores may alias any
/// object, so fields read from the image would be reloaded after every store.
template <class T> struct ClampedView
{
    T const* origin; // the sample of pixel (x0, y0)
    int32_t x0, y0, x1, y1;
    ptrdiff_t pixelStep, rowStep;
    Clamp clamp;

    explicit ClampedView(Image<T> const& image)
        : origin(image.data()), x0(image.bounds().x0), y0(image.bounds().y0), x1(image.bounds().x1),
          y1(image.bounds().y1), pixelStep(image.pixelStep), rowStep(image.rowStep), clamp(image.bounds())
    {
    }

    /// Clamps (x, y) into the image and finds its cell, replicating the last column and row.
    /// The image must not be empty.
    Cell<T> Locate(int32_t x, int32_t y) const
    {
        if (x < clamp.xLo)
            x = clamp.xLo;
        else if (x > clamp.xHi)
            x = clamp.xHi;
        if (y < clamp.yLo)
            y = clamp.yLo;
        else if (y > clamp.yHi)
            y = clamp.yHi;
        int32_t const ix = x >> 16, iy = y >> 16;
        // The neighbour steps become 0 at the last column or row, which replicates the edge and
        // gives D = C, D = B or D = A exactly as the missing neighbours require.
        ptrdiff_t const dx = ix + 1 < x1 ? pixelStep : 0;
        ptrdiff_t const dy = iy + 1 < y1 ? rowStep : 0;
        T const* pa =
            origin + static_cast<ptrdiff_t>(iy - y0) * rowStep + static_cast<ptrdiff_t>(ix - x0) * pixelStep;
        return Cell<T>{pa, pa + dx, pa + dy, pa + dy + dx,
                       Weights(static_cast<uint32_t>(x & 0xFFFF), static_cast<uint32_t>(y & 0xFFFF))};
    }
};

/// Clamped sample of an integer image with edge replication; channels = N when N > 0, else
/// the runtime count n. The image must not be empty. Writes `out[0..channels)`.
template <class T, int N = 0>
inline void SampleClamped(ClampedView<T> const& view, int32_t x, int32_t y, T* out, int n = N)
{
    Cell<T> const cell = view.Locate(x, y);
    int const channels = N > 0 ? N : n;
    for (int k = 0; k < channels; ++k)
        out[k] = cell.Channel(k);
}

inline int SampledChannels(int imageChannels)
{
    return imageChannels < Pixel<unsigned short>::kMaxSamples ? imageChannels
                                                              : Pixel<unsigned short>::kMaxSamples;
}

template <class T>
inline void InterpolateClamped(Image<T> const& image, Vector2<fixdec> const& position, Pixel<T>& result)
{
    if (image.bounds().IsEmpty())
        return;
    SampleClamped<T>(ClampedView<T>(image), position.x.v, position.y.v, result.samples,
                     SampledChannels(image.channels()));
}

template <class T>
inline void InterpolateUnclamped(Image<T> const& image, Vector2<fixdec> const& position, Pixel<T>& result)
{
    int32_t const ix = position.x.v >> 16, iy = position.y.v >> 16;
    Weights const w(static_cast<uint32_t>(position.x.v & 0xFFFF),
                    static_cast<uint32_t>(position.y.v & 0xFFFF));
    T const* pa = image.PixelAddress(ix, iy);
    T const* pb = pa + image.pixelStep;
    T const* pc = pa + image.rowStep;
    T const* pd = pc + image.pixelStep;
    int const channels = SampledChannels(image.channels());
    for (int k = 0; k < channels; ++k)
        result.samples[k] = static_cast<T>((w.a * pa[k] + w.b * pb[k] + w.c * pc[k] + w.d * pd[k]) >> 16);
}

template <class T>
inline T InterpolateSingle(SingleChannelImage<T> const& image, Vector2<fixdec> const& position)
{
    int32_t const ix = position.x.v >> 16, iy = position.y.v >> 16;
    // Neighbours are looked up one by one, so a position far outside reads only outsideValue.
    // ix + 1 is formed in 64 bits: ix may be the largest column a fixdec can name.
    IntRect const& b = image.bounds();
    auto at = [&](int64_t x, int64_t y) -> T
    {
        return (x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1)
                   ? *image.PixelAddress(static_cast<int>(x), static_cast<int>(y))
                   : image.outsideValue;
    };
    T const a = at(ix, iy), bb = at(int64_t{ix} + 1, iy), c = at(ix, int64_t{iy} + 1),
            d = at(int64_t{ix} + 1, int64_t{iy} + 1);
    if (a == bb && a == c && a == d)
        return a;
    Weights const w(static_cast<uint32_t>(position.x.v & 0xFFFF),
                    static_cast<uint32_t>(position.y.v & 0xFFFF));
    return static_cast<T>((w.a * a + w.b * bb + w.c * c + w.d * d) >> 16);
}

} // namespace fixedpoint

/// The brush-texture sampler: position clamped into the image (to right x 65536 - 50 at the
/// right and bottom edges), edge pixels replicated. Writes one value per image channel (at most
/// five) through result.samples; an empty image leaves the result untouched.
template <>
inline void Interpolate<unsigned short, unsigned short, fixdec>(Image<unsigned short> const& image,
                                                                Vector2<fixdec> const& position,
                                                                Pixel<unsigned short>& result)
{
    fixedpoint::InterpolateClamped(image, position, result);
}

/// The same rules on 8-bit samples.
template <>
inline void Interpolate<unsigned char, unsigned char, fixdec>(Image<unsigned char> const& image,
                                                              Vector2<fixdec> const& position,
                                                              Pixel<unsigned char>& result)
{
    fixedpoint::InterpolateClamped(image, position, result);
}

/// Clamped like the integer samplers; the four integer weights become float (w / 65536) and
/// the weighted sum is not shifted.
template <>
inline void Interpolate<float, float, fixdec>(Image<float> const& image, Vector2<fixdec> const& position,
                                              Pixel<float>& result)
{
    if (image.bounds().IsEmpty())
        return;
    fixedpoint::Clamp const clamp(image.bounds());
    int32_t x = position.x.v, y = position.y.v;
    x = x < clamp.xLo ? clamp.xLo : (x > clamp.xHi ? clamp.xHi : x);
    y = y < clamp.yLo ? clamp.yLo : (y > clamp.yHi ? clamp.yHi : y);
    int32_t const ix = x >> 16, iy = y >> 16;
    fixedpoint::Weights const w(static_cast<uint32_t>(x & 0xFFFF), static_cast<uint32_t>(y & 0xFFFF));
    float const wa = static_cast<float>(w.a) / 65536.0f, wb = static_cast<float>(w.b) / 65536.0f,
                wc = static_cast<float>(w.c) / 65536.0f, wd = static_cast<float>(w.d) / 65536.0f;
    IntRect const& b = image.bounds();
    ptrdiff_t const dx = ix + 1 < b.x1 ? image.pixelStep : 0;
    ptrdiff_t const dy = iy + 1 < b.y1 ? image.rowStep : 0;
    float const* pa = image.PixelAddress(ix, iy);
    float const* pb = pa + dx;
    float const* pc = pa + dy;
    float const* pd = pc + dx;
    int const channels = fixedpoint::SampledChannels(image.channels());
    for (int k = 0; k < channels; ++k)
        result.samples[k] = wa * pa[k] + wb * pb[k] + wc * pc[k] + wd * pd[k];
}

/// Without clamping or edge replication, for callers that already know the position's cell and
/// its right and lower neighbours lie inside the image (a precondition, not checked).
inline void InterpolateUnclamped(Image<unsigned short> const& image, Vector2<fixdec> const& position,
                                 Pixel<unsigned short>& result)
{
    fixedpoint::InterpolateUnclamped(image, position, result);
}
inline void InterpolateUnclamped(Image<unsigned char> const& image, Vector2<fixdec> const& position,
                                 Pixel<unsigned char>& result)
{
    fixedpoint::InterpolateUnclamped(image, position, result);
}

/// Single-channel: a neighbour outside the bounds reads the image's outsideValue (no clamping),
/// and when all four neighbours agree their value is returned as it is.
template <>
inline unsigned short Interpolate<unsigned short, fixdec>(SingleChannelImage<unsigned short> const& image,
                                                          Vector2<fixdec> const& position)
{
    return fixedpoint::InterpolateSingle(image, position);
}
template <>
inline unsigned char Interpolate<unsigned char, fixdec>(SingleChannelImage<unsigned char> const& image,
                                                        Vector2<fixdec> const& position)
{
    return fixedpoint::InterpolateSingle(image, position);
}

} // namespace JzInterpolate
