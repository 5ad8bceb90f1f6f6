/*
 * Overwrites, scales, interpolates and shifts image samples in plain row loops. The fills clip
 * their rectangle first and then touch either the colours or the alpha, with the whole-image forms
 * passing the image's own bounds. The scalar operations share one sample walker, and the
 * interpolation does its sums in 64-bit integers and doubles before wrapping to the sample type.
 * The shift moves whole pixels through a one-row buffer. Nothing is kept between calls.
 */
#include "imaging/operations/Fills.h"

#include "imaging/operations/detail/SampleAccess.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace JzImageUtils
{

template <class T> void FillColors(Image<T>& image, Pixel<T> const& pixel, IntRect const& rect)
{
    IntRect const area = detail::Clipped(rect, image.bounds());
    if (area.IsEmpty())
    {
        return;
    }
    int const start = image.organization.ColorStart();
    // The cap keeps start + c inside the pixel's sample array when the colours begin after a
    // leading alpha.
    int const colors = std::min(image.organization.colorChannels, Pixel<T>::kMaxSamples - start);
    T values[Pixel<T>::kMaxSamples];
    for (int c = 0; c < colors; ++c)
    {
        values[c] = pixel.samples[start + c];
    }
    int const step = image.pixelStep;
    int const width = area.x1 - area.x0;
    for (int y = area.y0; y < area.y1; ++y)
    {
        // Starting at the first colour sample and writing just the colours steps over the alpha,
        // whether it is stored first or last.
        T* p = image.PixelAddress(area.x0, y) + start;
        for (int x = 0; x < width; ++x, p += step)
        {
            for (int c = 0; c < colors; ++c)
            {
                p[c] = values[c];
            }
        }
    }
}

template <class T> void FillColors(Image<T>& image, Pixel<T> const& pixel)
{
    FillColors(image, pixel, image.bounds());
}

template <class T> void FillOpacity(Image<T>& image, T value, IntRect const& rect)
{
    // Without alpha the opacity position would be the next pixel's first sample.
    if (!image.organization.hasAlpha)
    {
        return;
    }
    IntRect const area = detail::Clipped(rect, image.bounds());
    if (area.IsEmpty())
    {
        return;
    }
    int const alpha = image.organization.AlphaIndex();
    int const step = image.pixelStep;
    int const width = area.x1 - area.x0;
    for (int y = area.y0; y < area.y1; ++y)
    {
        T* p = image.PixelAddress(area.x0, y) + alpha;
        for (int x = 0; x < width; ++x, p += step)
        {
            *p = value;
        }
    }
}

template <class T> void FillOpacity(Image<T>& image, T value)
{
    FillOpacity(image, value, image.bounds());
}

namespace
{

// Replaces each sample within the bounds by op of its old value; the image's outsideValue is not
// passed through op.
template <class T, class Op> void ForEachSample(SingleChannelImage<T>& image, Op op)
{
    IntRect const& b = image.bounds();
    int const step = image.pixelStep;
    int const width = b.x1 - b.x0;
    for (int y = b.y0; y < b.y1; ++y)
    {
        T* p = image.PixelAddress(b.x0, y);
        for (int x = 0; x < width; ++x, p += step)
        {
            *p = op(*p);
        }
    }
}

/// base + q wrapped to the low bits of T (q a whole number). fmod by 65536 is exact and keeps
/// the low 16 bits, so magnitudes beyond the 64-bit range wrap like small ones; NaN and infinity
/// give base.
template <class T> inline T WrapToSample(int64_t base, double q)
{
    // The comparison is negated so that NaN, which fails every ordering test, also takes this
    // branch. The limit lies below 2^63, about 9.22e18, so the conversion to int64_t below is
    // always defined.
    if (!(std::fabs(q) < 4.0e18))
    {
        q = std::isfinite(q) ? std::fmod(q, 65536.0) : 0.0;
    }
    // The sum is unsigned so that it wraps instead of overflowing. For 8-bit samples, base 250 and
    // q 10 give 260, stored as 4, and base 5 and q -10 give 251.
    return static_cast<T>(static_cast<uint64_t>(base) + static_cast<uint64_t>(static_cast<int64_t>(q)));
}

} // namespace

template <class T> void ImageScalarMultiply(SingleChannelImage<T>& image, double factor)
{
    ForEachSample(image, [factor](T v) { return static_cast<T>(static_cast<double>(v) * factor); });
}

template <class T> void ImageScalarAdd(SingleChannelImage<T>& image, double addend)
{
    ForEachSample(image, [addend](T v) { return static_cast<T>(static_cast<double>(v) + addend); });
}

// Truncation pulls each result toward a, so swapping the inputs can change it: a = 10, b = 13, t =
// 0.5 gives 10 + trunc(1.5) = 11, while a = 13, b = 10 gives 13 - 1 = 12. Both inputs of a sample
// are read before it is written, so out may be the same image as a or b.
template <class F, class T> void LerpColors(F t, Image<T> const& a, Image<T> const& b, Image<T>& out)
{
    // The bounds of a, which b and out are to cover; clipping keeps a smaller b or out safe.
    IntRect const area = a.bounds().Intersection(b.bounds()).Intersection(out.bounds());
    if (area.IsEmpty())
    {
        return;
    }
    // The count comes from a, and the other two limits keep the index inside a pixel of b and of
    // out when they have fewer samples.
    int const colors = std::min(
        {a.organization.colorChannels, b.organization.totalChannels, out.organization.totalChannels});
    int const aStep = a.pixelStep;
    int const bStep = b.pixelStep;
    int const oStep = out.pixelStep;
    double const td = static_cast<double>(t);
    int const width = area.x1 - area.x0;
    for (int y = area.y0; y < area.y1; ++y)
    {
        T const* pa = a.PixelAddress(area.x0, y);
        T const* pb = b.PixelAddress(area.x0, y);
        T* po = out.PixelAddress(area.x0, y);
        for (int x = 0; x < width; ++x, pa += aStep, pb += bStep, po += oStep)
        {
            for (int c = 0; c < colors; ++c)
            {
                int64_t const av = pa[c];
                int64_t const diff = static_cast<int64_t>(pb[c]) - av;
                po[c] = WrapToSample<T>(av, std::trunc(static_cast<double>(diff) * td));
            }
        }
    }
}

template <class T> void ShiftImageData(Image<T>& image, Vector2<int> const& d)
{
    IntRect const& bounds = image.bounds();
    // r is the part of the bounds that receives moved pixels. With columns 0 to 9 and d.x = 3 it
    // covers columns 3 to 9, filled from 0 to 6, and columns 0 to 2 keep their contents. It equals
    // the bounds when nothing moves and is empty when the shift pushes everything out.
    IntRect const r = bounds.OffsetEx(d).Intersection(bounds);
    if (r == bounds || r.IsEmpty())
    {
        return;
    }
    // Measured in whole pixels, so alpha travels together with the colours.
    size_t const spanBytes =
        static_cast<size_t>(r.x1 - r.x0) * static_cast<size_t>(image.buffer.bytesPerPixel);
    // Allocated before anything moves: an out-of-memory exception leaves the image as it was.
    std::unique_ptr<unsigned char[]> row(new unsigned char[spanBytes]);
    // Rows are visited away from the direction of the move, so every source row is read before
    // it is overwritten; the row buffer makes overlapping spans within a row harmless.
    bool const downward = d.y > 0;
    // With rows 0 to 9 and d.y = 2, the rows are written from 9 up to 2 and read from 7 up to 0.
    // In the opposite order row 2 would be overwritten before it served as the source of row 4.
    int const first = downward ? r.y1 - 1 : r.y0;
    int const last = downward ? r.y0 - 1 : r.y1;
    int const step = downward ? -1 : 1;
    for (int y = first; y != last; y += step)
    {
        std::memcpy(row.get(), image.PixelAddress(r.x0 - d.x, y - d.y), spanBytes);
        std::memcpy(image.PixelAddress(r.x0, y), row.get(), spanBytes);
    }
}

// The template bodies exist only in this file, so a sample type or overload has to be instantiated
// here before another file can link against it.
template void FillColors<unsigned char>(Image<unsigned char>&, Pixel<unsigned char> const&, IntRect const&);
template void FillColors<unsigned short>(Image<unsigned short>&, Pixel<unsigned short> const&,
                                         IntRect const&);
template void FillColors<unsigned char>(Image<unsigned char>&, Pixel<unsigned char> const&);
template void FillColors<unsigned short>(Image<unsigned short>&, Pixel<unsigned short> const&);

template void FillOpacity<unsigned char>(Image<unsigned char>&, unsigned char, IntRect const&);
template void FillOpacity<unsigned short>(Image<unsigned short>&, unsigned short, IntRect const&);
template void FillOpacity<float>(Image<float>&, float, IntRect const&);
template void FillOpacity<unsigned short>(Image<unsigned short>&, unsigned short);
template void FillOpacity<float>(Image<float>&, float);

template void ImageScalarMultiply<float>(SingleChannelImage<float>&, double);
template void ImageScalarMultiply<double>(SingleChannelImage<double>&, double);
template void ImageScalarAdd<float>(SingleChannelImage<float>&, double);
template void ImageScalarAdd<double>(SingleChannelImage<double>&, double);

template void LerpColors<double, unsigned char>(double, Image<unsigned char> const&,
                                                Image<unsigned char> const&, Image<unsigned char>&);
template void LerpColors<double, unsigned short>(double, Image<unsigned short> const&,
                                                 Image<unsigned short> const&, Image<unsigned short>&);

template void ShiftImageData<unsigned char>(Image<unsigned char>&, Vector2<int> const&);
template void ShiftImageData<unsigned short>(Image<unsigned short>&, Vector2<int> const&);

} // namespace JzImageUtils
