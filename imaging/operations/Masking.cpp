/*
 * Combines a source and a destination under a mask, either by blending every channel or by scaling
 * the alpha alone. Each operation clips its rectangle to the images and then works row by row.
 * Mask also clips to the mask's bounds, whereas the Safe forms cover the whole clipped area and
 * take the mask's outsideValue beyond its edges, using a shared walker that cuts rows into spans.
 * The per-sample arithmetic sits in small helpers specialised by sample type, so the loops are the
 * same for each type.
 */
#include "imaging/operations/Masking.h"

#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/core/SampleTraits.h"
#include "imaging/operations/detail/SampleAccess.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace JzImageUtils
{
namespace
{

using detail::SampleAt;

// 64-bit for 16-bit samples, so that samples above the scale (up to 65535) cannot overflow
// the product.
template <class T> using WideOf = typename std::conditional<sizeof(T) == 1, int32_t, int64_t>::type;

/// s + (d - s) x m / S, the quotient truncated toward zero (C++ signed division), so
/// s = 200, d = 100, m = 128 gives 150 and not 149.
template <class T> inline T Blend(T s, T d, T m)
{
    using Wide = WideOf<T>;
    // The mask weights the destination: m = 0 yields s and m at full scale yields d. For m within
    // the scale the result lies between s and d, so the narrowing below loses nothing.
    Wide const q =
        (static_cast<Wide>(d) - static_cast<Wide>(s)) * static_cast<Wide>(m) / FullScaleOf<T, Wide>();
    return static_cast<T>(static_cast<Wide>(s) + q);
}

// Here 1 is full scale, so no division is needed. With m = 1 the result can still differ from d by
// rounding, since d - s is rounded before s is added back.
template <> inline float Blend<float>(float s, float d, float m)
{
    return (d - s) * m + s;
}

/// Calls span(y, x, count, maskSamples, maskStep) for every row piece of area: pieces inside the
/// mask's bounds walk the mask, the others read its outsideValue (maskStep 0).
template <class T, class Span>
inline void ForEachMaskSpan(IntRect const& area, SingleChannelImage<T> const& mask, Span&& span)
{
    IntRect const& mb = detail::BoundsOf(mask);
    T const* outside = &mask.outsideValue;
    // For an area of columns 0 to 9 and a mask of columns 3 to 6, a row inside the mask yields
    // three spans: 3 pixels outside, 4 from the mask and 3 outside. If the two do not overlap
    // horizontally, ix0 < ix1 fails and the row is delivered as one outside span.
    int const ix0 = std::max(area.x0, mb.x0);
    int const ix1 = std::min(area.x1, mb.x1);
    for (int y = area.y0; y < area.y1; ++y)
    {
        bool const rowInside = y >= mb.y0 && y < mb.y1 && ix0 < ix1;
        if (!rowInside)
        {
            span(y, area.x0, area.x1 - area.x0, outside, 0);
            continue;
        }
        if (area.x0 < ix0)
        {
            span(y, area.x0, ix0 - area.x0, outside, 0);
        }
        span(y, ix0, ix1 - ix0, SampleAt(mask, ix0, y), mask.pixelStep);
        if (ix1 < area.x1)
        {
            span(y, ix1, area.x1 - ix1, outside, 0);
        }
    }
}

// Each image advances by its own step, so the pixel layouts may differ in size, and an mStep of 0
// applies one mask value to the whole span. The callers here pass the smaller totalChannels as
// channels, so an alpha within that count is blended like a colour.
template <class T>
inline void BlendSpan(T const* s, int sStep, T* d, int dStep, T const* m, int mStep, int count, int channels)
{
    for (int i = 0; i < count; ++i)
    {
        // Read once per pixel, before any channel is written, so all channels get the same weight.
        T const mv = *m;
        for (int c = 0; c < channels; ++c)
        {
            d[c] = Blend<T>(s[c], d[c], mv);
        }
        s += sStep;
        d += dStep;
        m += mStep;
    }
}

template <class T> inline T ScaleAlpha(T a, T m);

template <> inline unsigned char ScaleAlpha<unsigned char>(unsigned char a, unsigned char m)
{
    // Truncates: a = 200 and m = 128 give 25600 / 255 = 100. A mask of 255 returns a unchanged.
    return static_cast<unsigned char>(static_cast<uint32_t>(a) * m / 255u);
}

template <> inline unsigned short ScaleAlpha<unsigned short>(unsigned short a, unsigned short m)
{
    // Full scale is 32768, hence the shift by 15. Even 65535 x 65535 = 4294836225 fits in 32
    // unsigned bits, so the product cannot overflow.
    return static_cast<unsigned short>((static_cast<uint32_t>(a) * m) >> 15);
}

template <> inline float ScaleAlpha<float>(float a, float m)
{
    return a * m;
}

void MaskSafeImpl(IntRect const& rect, Image<unsigned char> const& source,
                  SingleChannelImage<unsigned char> const& mask, Image<unsigned char>& destination,
                  ProgressUpdateSink& sink, double from, double to)
{
    // The mask's bounds are left out of the clipping on purpose of coverage: pixels beyond them
    // are still blended, with outsideValue as the weight.
    IntRect const area = detail::Clipped(rect, detail::BoundsOf(source), detail::BoundsOf(destination));
    if (area.IsEmpty())
    {
        return;
    }
    int const channels = std::min(source.organization.totalChannels, destination.organization.totalChannels);
    int const sStep = source.pixelStep;
    int const dStep = destination.pixelStep;
    RowProgress progress(sink, area.Height(), from, to);
    int lastRow = area.y0;
    ForEachMaskSpan(area, mask,
                    [&](int y, int x, int count, unsigned char const* m, int mStep)
                    {
                        // A row can arrive as up to three spans, so it counts as done only when
                        // the first span of the next row appears. The last row has no successor
                        // and is reported after the walk, which makes one RowDone per row of the
                        // area.
                        if (y != lastRow)
                        {
                            progress.RowDone();
                            lastRow = y;
                        }
                        BlendSpan(SampleAt(source, x, y), sStep, SampleAt(destination, x, y), dStep, m, mStep,
                                  count, channels);
                    });
    progress.RowDone();
}

} // namespace

// Pixels of rect outside the mask keep their destination values, because the mask's bounds take
// part in the clipping and outsideValue is never consulted.
template <class T>
void Mask(IntRect const& rect, Image<T> const& source, SingleChannelImage<T> const& mask,
          Image<T>& destination)
{
    IntRect const area = detail::Clipped(rect, detail::BoundsOf(mask), detail::BoundsOf(source),
                                         detail::BoundsOf(destination));
    if (area.IsEmpty())
    {
        return;
    }
    int const channels = std::min(source.organization.totalChannels, destination.organization.totalChannels);
    int const count = area.x1 - area.x0;
    for (int y = area.y0; y < area.y1; ++y)
    {
        BlendSpan(SampleAt(source, area.x0, y), source.pixelStep, SampleAt(destination, area.x0, y),
                  destination.pixelStep, SampleAt(mask, area.x0, y), mask.pixelStep, count, channels);
    }
}

void MaskSafe(IntRect const& rect, Image<unsigned char> const& source,
              SingleChannelImage<unsigned char> const& mask, Image<unsigned char>& destination)
{
    // Shares the implementation with the reporting form by passing NoProgress() and an empty
    // progress range.
    MaskSafeImpl(rect, source, mask, destination, NoProgress(), 0.0, 0.0);
}

void MaskSafe(IntRect const& rect, Image<unsigned char> const& source,
              SingleChannelImage<unsigned char> const& mask, Image<unsigned char>& destination,
              ProgressUpdateSink& sink, double from, double to)
{
    MaskSafeImpl(rect, source, mask, destination, sink, from, to);
}

// Sets the destination's alpha to the source's alpha scaled by the mask; the old destination alpha
// is not read and the colours stay as they are. Both images must have an alpha sample, since
// AlphaIndex is used without a test of hasAlpha.
template <class T>
void MaskOpacitySafe(IntRect const& rect, Image<T> const& source, SingleChannelImage<T> const& mask,
                     Image<T>& destination)
{
    IntRect const area = detail::Clipped(rect, detail::BoundsOf(source), detail::BoundsOf(destination));
    if (area.IsEmpty())
    {
        return;
    }
    int const sAlpha = source.organization.AlphaIndex();
    int const dAlpha = destination.organization.AlphaIndex();
    int const sStep = source.pixelStep;
    int const dStep = destination.pixelStep;
    ForEachMaskSpan(area, mask,
                    [&](int y, int x, int count, T const* m, int mStep)
                    {
                        T const* s = SampleAt(source, x, y) + sAlpha;
                        T* d = SampleAt(destination, x, y) + dAlpha;
                        for (int i = 0; i < count; ++i)
                        {
                            *d = ScaleAlpha<T>(*s, *m);
                            s += sStep;
                            d += dStep;
                            m += mStep;
                        }
                    });
}

// The destination's own alpha serves as the mask and is replaced by the product, so repeated calls
// keep reducing it: with 8-bit alphas of 128 in both images, the first call leaves 64 and the
// second 32. Both images must have alpha.
template <class T> void MaskWithAutoselect(IntRect const& rect, Image<T> const& source, Image<T>& destination)
{
    IntRect const area = detail::Clipped(rect, detail::BoundsOf(source), detail::BoundsOf(destination));
    if (area.IsEmpty())
    {
        return;
    }
    int const sAlpha = source.organization.AlphaIndex();
    int const dAlpha = destination.organization.AlphaIndex();
    int const sStep = source.pixelStep;
    int const dStep = destination.pixelStep;
    int const count = area.x1 - area.x0;
    for (int y = area.y0; y < area.y1; ++y)
    {
        T const* s = SampleAt(source, area.x0, y) + sAlpha;
        T* d = SampleAt(destination, area.x0, y) + dAlpha;
        for (int i = 0; i < count; ++i)
        {
            *d = ScaleAlpha<T>(*s, *d);
            s += sStep;
            d += dStep;
        }
    }
}

template void Mask<unsigned char>(IntRect const&, Image<unsigned char> const&,
                                  SingleChannelImage<unsigned char> const&, Image<unsigned char>&);
template void Mask<unsigned short>(IntRect const&, Image<unsigned short> const&,
                                   SingleChannelImage<unsigned short> const&, Image<unsigned short>&);
template void Mask<float>(IntRect const&, Image<float> const&, SingleChannelImage<float> const&,
                          Image<float>&);

// There is no float form of this one; the float ScaleAlpha serves MaskWithAutoselect.
template void MaskOpacitySafe<unsigned char>(IntRect const&, Image<unsigned char> const&,
                                             SingleChannelImage<unsigned char> const&, Image<unsigned char>&);
template void MaskOpacitySafe<unsigned short>(IntRect const&, Image<unsigned short> const&,
                                              SingleChannelImage<unsigned short> const&,
                                              Image<unsigned short>&);

template void MaskWithAutoselect<unsigned char>(IntRect const&, Image<unsigned char> const&,
                                                Image<unsigned char>&);
template void MaskWithAutoselect<unsigned short>(IntRect const&, Image<unsigned short> const&,
                                                 Image<unsigned short>&);
template void MaskWithAutoselect<float>(IntRect const&, Image<float> const&, Image<float>&);

} // namespace JzImageUtils
