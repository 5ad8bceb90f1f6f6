/*
 * Builds images from a pixel layout and a JzImageBuffer, and copies, fills and compares their
 * samples. The constructors take the step sizes over from the buffer, and later address arithmetic
 * rests on those copies. Copies and fills clip the requested rectangle first, then work row by row
 * through PixelAddress. Image::CopyFrom compares the two layouts and picks a block move, a swap of
 * the alpha end, or a copy of the shared colour samples. The row helpers in ImageDetail check
 * nothing themselves, so clipping and layout tests must come before them.
 */
#pragma once

// Template definitions of Image.h. Include this only where a sample type other than the
// ones instantiated in Image.cpp is needed, and instantiate explicitly there.

#include "imaging/core/Image.h"
#include "imaging/core/RgbLuminance.h"
#include "imaging/core/SampleTraits.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace ImageDetail
{

/// Whether samples of type T can be compared with ==.
template <class T, class = void> struct HasEquality : std::false_type
{
};
// Chosen only when the == expression compiles for T; otherwise substitution fails quietly and the
// false case above remains. IsUniform uses the answer to decide between == and a byte comparison.
template <class T>
struct HasEquality<T, std::void_t<decltype(std::declval<T const&>() == std::declval<T const&>())>>
    : std::true_type
{
};

/// Alpha first <-> alpha last with N colour samples. N and the direction are compile-time
/// so the sample offsets are constants and the loop can be vectorised.
template <class T, int N, bool SourceAlphaFirst>
void SwapAlphaRow(T* __restrict dst, T const* __restrict src, int width)
{
    // Offsets inside one pixel of N + 1 samples. For N = 3 with alpha first in the source, colours
    // are read from 1 to 3 and written to 0 to 2, while alpha moves from 0 to 3.
    constexpr int sc = SourceAlphaFirst ? 1 : 0;
    constexpr int sa = SourceAlphaFirst ? 0 : N;
    constexpr int dc = SourceAlphaFirst ? 0 : 1;
    constexpr int da = SourceAlphaFirst ? N : 0;
    for (int i = 0; i < width; ++i)
    {
        T const* s = src + i * (N + 1);
        T* d = dst + i * (N + 1);
        for (int c = 0; c < N; ++c)
            d[dc + c] = s[sc + c];
        d[da] = s[sa];
    }
}

/// Four 8-bit or 16-bit samples fit one machine word: moving alpha from one end to the
/// other is a rotation of that word, which vectorises far better than byte shuffling.
template <class T, class Word> void RotateAlphaRow(T* dst, T const* src, int width, bool sourceAlphaFirst)
{
    constexpr int kSampleBits = 8 * sizeof(T);
    constexpr int kWordBits = 8 * sizeof(Word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    // The first sample in memory occupies the high bits of the word here and the low bits on
    // little-endian machines, so the same move in memory needs the opposite rotation.
    bool const rotateRight = !sourceAlphaFirst;
#else
    // Little-endian example with 8-bit samples: bytes 11 22 33 44 (hex) load as 0x44332211.
    // Rotating right by 8 gives 0x11443322, stored as 22 33 44 11, so the leading alpha is now
    // last.
    bool const rotateRight = sourceAlphaFirst;
#endif
    auto run = [&](auto rotate)
    {
        for (int i = 0; i < width; ++i)
        {
            Word w;
            // memcpy lets the word be loaded from an address that is only aligned for T, and
            // avoids aliasing trouble. The whole pixel is in w before anything is stored, so dst
            // may equal src.
            std::memcpy(&w, src + 4 * i, sizeof(Word));
            w = rotate(w);
            std::memcpy(dst + 4 * i, &w, sizeof(Word));
        }
    };
    // The direction is tested once per row, and each lambda gives the loop its own instantiation
    // with a fixed rotation.
    if (rotateRight)
        run([](Word w) { return Word((w >> kSampleBits) | (w << (kWordBits - kSampleBits))); });
    else
        run([](Word w) { return Word((w << kSampleBits) | (w >> (kWordBits - kSampleBits))); });
}

template <class T, int N> void SwapAlphaRowFixed(T* dst, T const* src, int width, bool sourceAlphaFirst)
{
    // The rotation needs exactly four integer samples that fill a 32-bit or 64-bit word.
    // Floating-point samples and other channel counts go on to the sample-wise swap below.
    if constexpr (N == 3 && sizeof(T) == 1 && std::is_integral<T>::value)
    {
        RotateAlphaRow<T, uint32_t>(dst, src, width, sourceAlphaFirst);
        return;
    }
    else if constexpr (N == 3 && sizeof(T) == 2 && std::is_integral<T>::value)
    {
        RotateAlphaRow<T, uint64_t>(dst, src, width, sourceAlphaFirst);
        return;
    }
    if (sourceAlphaFirst)
        SwapAlphaRow<T, N, true>(dst, src, width);
    else
        SwapAlphaRow<T, N, false>(dst, src, width);
}

template <class T>
void SwapAlphaRowAny(T* dst, T const* src, int width, int n, int dstColor, int dstAlpha, int srcColor,
                     int srcAlpha)
{
    // Serves channel counts without a compile-time version, so the offsets arrive as arguments.
    // Source and destination pixels must both be n + 1 samples wide, since both pointers advance
    // by that amount.
    for (int i = 0; i < width; ++i)
    {
        for (int c = 0; c < n; ++c)
            dst[dstColor + c] = src[srcColor + c];
        dst[dstAlpha] = src[srcAlpha];
        dst += n + 1;
        src += n + 1;
    }
}

/// Colour samples only; each side steps by its own pixel size, so neither is read or
/// written past its pixel when the channel counts differ.
template <class T> void CopyColorRow(T* dst, T const* src, int width, int n, int dstStep, int srcStep)
{
    // One and three colour samples get loops with fixed indices; other counts use the nested loop
    // at the end. The pointers must already stand on the first colour sample, because only steps
    // from pixel to pixel are added here.
    if (n == 1)
    {
        for (int i = 0; i < width; ++i, dst += dstStep, src += srcStep)
            dst[0] = src[0];
        return;
    }
    if (n == 3)
    {
        for (int i = 0; i < width; ++i, dst += dstStep, src += srcStep)
        {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        }
        return;
    }
    for (int i = 0; i < width; ++i, dst += dstStep, src += srcStep)
        for (int c = 0; c < n; ++c)
            dst[c] = src[c];
}

} // namespace ImageDetail

// ---- Pixel ---------------------------------------------------------------------------

template <class T> T PixelLuminance(PixelOrganization const& organization, T const* samples)
{
    // Skips a leading alpha sample, so the indices below count colour samples only. Alpha itself
    // does not influence the result.
    T const* c = samples + organization.ColorStart();
    switch (organization.space)
    {
    case ColorSpace::RGB:
        if constexpr (std::is_floating_point<T>::value)
        {
            // The weights add up to 1, so equal samples give their common value, apart from
            // rounding.
            return T(0.299) * c[0] + T(0.587) * c[1] + T(0.114) * c[2];
        }
        else
        {
            return static_cast<T>(IntegerRgbLuminance(c[0], c[1], c[2]));
        }
    case ColorSpace::CMYK:
        if constexpr (std::is_floating_point<T>::value)
        {
            // The fourth sample acts as a brightness factor: 0 gives 0, and 1 leaves the weighted
            // sum of the first three unchanged.
            return (T(0.299) * c[0] + T(0.587) * c[1] + T(0.114) * c[2]) * c[3];
        }
        else
        {
            // Each colour is scaled by the fourth sample before weighting, and the division
            // truncates. With a full scale of 255, a sample of 200 and k = 128 give 25600 / 255 =
            // 100.
            int const full = FullScaleOf<T, int>();
            int const k = c[3];
            int const r = int(c[0]) * k / full;
            int const g = int(c[1]) * k / full;
            int const b = int(c[2]) * k / full;
            return static_cast<T>(IntegerRgbLuminance(uint32_t(r), uint32_t(g), uint32_t(b)));
        }
    case ColorSpace::HSB:
        return c[2];
    case ColorSpace::Lab:
    case ColorSpace::Gray:
    case ColorSpace::Duotone:
        return c[0];
    default:
        return T(0);
    }
}

// ---- Image ---------------------------------------------------------------------------

template <class T>
Image<T>::Image(PixelOrganization const& org, IntRect const& bounds)
    : organization(org), buffer(bounds, static_cast<int>(sizeof(T)), org.totalChannels)
{
    // These repeat values held by the buffer. Code that replaces the buffer must refresh all
    // three, as the view constructor below also does, or addresses and steps will disagree.
    pixelStep = buffer.pixelStep;
    rowStep = buffer.rowStep;
    rowPixelStep = buffer.rowPixelStep;
}

template <class T>
Image<T>::Image(PixelOrganization const& org, IntRect const& bounds, T* data, int rowBytes)
    : organization(org), buffer(bounds, static_cast<int>(sizeof(T)), org.totalChannels, data, rowBytes)
{
    pixelStep = buffer.pixelStep;
    rowStep = buffer.rowStep;
    rowPixelStep = buffer.rowPixelStep;
}

// The buffer is assigned in the body rather than in the initialiser list so that the bounds check
// runs before an address is formed. The view keeps the source's coordinates: its upper-left pixel
// is still (rect.x0, rect.y0).
template <class T> Image<T>::Image(Image<T>& source, IntRect const& rect) : organization(source.organization)
{
    if (!rect.EnclosedBy(source.bounds()))
        throw std::invalid_argument("image view reaches outside its source");
    // EnclosedBy accepts an empty rectangle wherever it lies, so its corner need not be a pixel of
    // the source. The start of the source's data is used instead of an address computed from that
    // corner.
    T* start = rect.IsEmpty() ? source.data() : source.PixelAddress(rect.x0, rect.y0);
    // The source's row length is passed on, because the next row of a narrow view begins a full
    // source row further on, not after the view's own width.
    buffer = JzImageBuffer(rect, static_cast<int>(sizeof(T)), organization.totalChannels, start,
                           source.buffer.rowBytes);
    pixelStep = buffer.pixelStep;
    rowStep = buffer.rowStep;
    rowPixelStep = buffer.rowPixelStep;
}

template <class T> void Image<T>::CopyFrom(Image<T> const& source, IntRect const& rect)
{
    // Both images are addressed with the same document coordinates, so pixel (x, y) is copied to
    // (x, y). Parts of rect outside either image are skipped.
    IntRect const r = rect.Intersection(bounds()).Intersection(source.bounds());
    if (r.IsEmpty())
        return;

    PixelOrganization const& so = source.organization;
    PixelOrganization const& d = organization;
    // ColorSpace::None matches any space, but the channel count and the presence of alpha must
    // still agree. The kind of alpha matters only when there is an alpha sample.
    bool const compatible =
        (so.space == ColorSpace::None || d.space == ColorSpace::None || so.space == d.space) &&
        so.colorChannels == d.colorChannels && so.hasAlpha == d.hasAlpha &&
        (!d.hasAlpha || so.straightAlpha == d.straightAlpha);
    int const width = r.Width();

    // With alpha at the same end, or absent, the samples of a pixel have the same order on both
    // sides and whole rows can be moved as bytes.
    if (compatible && (!d.hasAlpha || so.alphaLast == d.alphaLast))
    {
        size_t const rowSize = static_cast<size_t>(width) * static_cast<size_t>(d.totalChannels) * sizeof(T);
        for (int y = r.y0; y < r.y1; ++y)
            // memmove: a view may share storage with its source.
            std::memmove(PixelAddress(r.x0, y), source.PixelAddress(r.x0, y), rowSize);
        return;
    }

    if (compatible)
    {
        // Only the position of alpha differs from here on. The fixed versions derive their offsets
        // from the direction; the four offsets computed here serve the default case.
        int const n = d.colorChannels;
        int const dc = d.ColorStart(), da = d.AlphaIndex();
        int const sc = so.ColorStart(), sa = so.AlphaIndex();
        for (int y = r.y0; y < r.y1; ++y)
        {
            T* dst = PixelAddress(r.x0, y);
            T const* src = source.PixelAddress(r.x0, y);
            bool const sourceAlphaFirst = so.alphaLast == 0;
            switch (n)
            {
            case 1:
                ImageDetail::SwapAlphaRowFixed<T, 1>(dst, src, width, sourceAlphaFirst);
                break;
            case 3:
                ImageDetail::SwapAlphaRowFixed<T, 3>(dst, src, width, sourceAlphaFirst);
                break;
            case 4:
                ImageDetail::SwapAlphaRowFixed<T, 4>(dst, src, width, sourceAlphaFirst);
                break;
            default:
                ImageDetail::SwapAlphaRowAny<T>(dst, src, width, n, dc, da, sc, sa);
                break;
            }
        }
        return;
    }

    // Different spaces, alpha presence, alpha kind or channel counts: the colour samples
    // both pixels have are copied as they are, by role; the destination's alpha is kept.
    int const n = std::min(d.colorChannels, so.colorChannels);
    // Only samples present on both sides are copied, without colour conversion. From three colour
    // channels to four, n is 3 and the destination's fourth sample keeps its old value.
    if (n <= 0)
        return;
    int const dc = d.ColorStart(), sc = so.ColorStart();
    for (int y = r.y0; y < r.y1; ++y)
        ImageDetail::CopyColorRow<T>(PixelAddress(r.x0, y) + dc, source.PixelAddress(r.x0, y) + sc, width, n,
                                     pixelStep, source.pixelStep);
}

template <class T> void Image<T>::Fill(T const& value, IntRect const& rect)
{
    IntRect const r = rect.Intersection(bounds());
    if (r.IsEmpty())
        return;
    // Counts samples, not pixels, so alpha receives the value as well. Ten pixels with a step of 4
    // make 40 samples.
    size_t const count = static_cast<size_t>(r.Width()) * static_cast<size_t>(pixelStep);
    T* first = PixelAddress(r.x0, r.y0);
    // The first row is filled sample by sample and then serves as the pattern that is copied to
    // the other rows.
    std::fill(first, first + count, value);
    for (int y = r.y0 + 1; y < r.y1; ++y)
        std::memcpy(PixelAddress(r.x0, y), first, count * sizeof(T));
}

template <class T> void Image<T>::Fill(Pixel<T> const& pixel, IntRect const& rect)
{
    IntRect const r = rect.Intersection(bounds());
    if (r.IsEmpty())
        return;
    PixelOrganization const& d = organization;
    // Indices to write and the values for them, settled once; the pixel is read only
    // inside its own samples.
    int const available = std::min(pixel.organization.totalChannels, d.totalChannels);
    T row[64];
    bool write[64];
    int const total = d.totalChannels;
    // row and write hold 64 entries, so this test must come before they are indexed by sample.
    if (total > 64)
    {
        // Wide work images: no block path, write sample by sample.
        for (int y = r.y0; y < r.y1; ++y)
        {
            T* p = PixelAddress(r.x0, y);
            for (int x = r.x0; x < r.x1; ++x, p += pixelStep)
            {
                int const cs = d.ColorStart();
                for (int c = 0; c < d.colorChannels; ++c)
                    if (cs + c < available)
                        p[cs + c] = pixel.samples[cs + c];
                // Alpha is written only when both the image and the pixel have one; otherwise the
                // image keeps its alpha.
                if (d.hasAlpha && pixel.organization.hasAlpha && d.AlphaIndex() < available)
                    p[d.AlphaIndex()] = pixel.samples[d.AlphaIndex()];
            }
        }
        return;
    }
    // Entries of row stay uninitialised where write is false, so row may be read only where the
    // flag is set.
    for (int i = 0; i < total; ++i)
        write[i] = false;
    int const cs = d.ColorStart();
    for (int c = 0; c < d.colorChannels; ++c)
        if (cs + c < available)
        {
            write[cs + c] = true;
            row[cs + c] = pixel.samples[cs + c];
        }
    if (d.hasAlpha && pixel.organization.hasAlpha && d.AlphaIndex() < available)
    {
        write[d.AlphaIndex()] = true;
        row[d.AlphaIndex()] = pixel.samples[d.AlphaIndex()];
    }
    // When every sample is to be written, the loop below can drop the test per sample. One missing
    // sample, such as alpha, forces the masked loop so that the old value survives.
    bool all = true;
    for (int i = 0; i < total; ++i)
        all = all && write[i];
    for (int y = r.y0; y < r.y1; ++y)
    {
        T* p = PixelAddress(r.x0, y);
        if (all)
        {
            for (int x = r.x0; x < r.x1; ++x, p += pixelStep)
                for (int i = 0; i < total; ++i)
                    p[i] = row[i];
        }
        else
        {
            for (int x = r.x0; x < r.x1; ++x, p += pixelStep)
                for (int i = 0; i < total; ++i)
                    if (write[i])
                        p[i] = row[i];
        }
    }
}

template <class T> void Image<T>::FillBytes(unsigned char const* pixelBytes, IntRect const& rect)
{
    IntRect const r = rect.Intersection(bounds());
    if (r.IsEmpty())
        return;
    // pixelBytes must supply one complete pixel of this many bytes, already in this image's
    // layout, because it is copied raw and includes any alpha.
    size_t const bpp = static_cast<size_t>(buffer.bytesPerPixel);
    unsigned char* first = buffer.PixelAddress(r.x0, r.y0);
    for (int x = 0; x < r.Width(); ++x)
        std::memcpy(first + x * bpp, pixelBytes, bpp);
    size_t const rowSize = static_cast<size_t>(r.Width()) * bpp;
    for (int y = r.y0 + 1; y < r.y1; ++y)
        std::memcpy(buffer.PixelAddress(r.x0, y), first, rowSize);
}

// ---- SingleChannelImage --------------------------------------------------------------

template <class T>
SingleChannelImage<T>::SingleChannelImage(IntRect const& bounds)
    : Image<T>(PixelOrganization::SingleChannel(), bounds), outsideValue()
{
}

template <class T>
SingleChannelImage<T>::SingleChannelImage(IntRect const& bounds, T* data, int rowBytes)
    : Image<T>(PixelOrganization::SingleChannel(), bounds, data, rowBytes), outsideValue()
{
}

// The view starts with the source's outsideValue, whereas the other two constructors
// value-initialise it.
template <class T>
SingleChannelImage<T>::SingleChannelImage(SingleChannelImage<T>& source, IntRect const& rect)
    : Image<T>(source, rect), outsideValue(source.outsideValue)
{
}

template <class T> void SingleChannelImage<T>::CopyFrom(SingleChannelImage<T> const& source)
{
    IntRect r = this->bounds();
    r.Intersect(source.bounds());
    if (r.IsEmpty())
        return;
    // One sample per pixel leaves no layouts to compare, so the row length follows from the width
    // alone. memmove permits overlap within a row when both images share storage.
    size_t const rowSize = static_cast<size_t>(r.Width()) * sizeof(T);
    for (int y = r.y0; y < r.y1; ++y)
        std::memmove(this->PixelAddress(r.x0, y), source.PixelAddress(r.x0, y), rowSize);
}

template <class T> bool SingleChannelImage<T>::IsUniform(T value) const
{
    LeftToRightTopToBottomConstIterator it(*this);
    for (it.Start(NoProgress(), 0.0, 0.0); it.Iterating(); it++)
    {
        // For floating-point samples == treats 0.0 and -0.0 as equal, and a NaN matches nothing,
        // itself included. Types without == are compared byte by byte, so padding bytes count too.
        if constexpr (ImageDetail::HasEquality<T>::value)
        {
            if (!(*it.current == value))
                return false;
        }
        else if (std::memcmp(it.current, &value, sizeof(T)) != 0)
            return false;
    }
    return true;
}
