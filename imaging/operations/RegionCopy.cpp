/*
 * Moves samples between two images that share one coordinate system: unchanged, converted to or
 * from 8 bits, or one sample position at a time. The region forms clip the rectangle to both
 * images and go through ConvertPixels, with a small function object supplying the per-sample
 * conversion; CopyRegion first tries a plain row copy. ConvertPixels in turn chooses between
 * whole-row runs, for packed pixels with equal sample counts, and a pixel-by-pixel loop. The
 * single-sample copies take a separate path through CopyArbitraryChannel, which checks the
 * positions itself. No state is kept between calls.
 */
#include "imaging/operations/RegionCopy.h"

#include "imaging/core/SampleTraits.h"
#include "imaging/operations/detail/SampleAccess.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace JzImageUtils
{
namespace
{

// Leaves the sample as it is, so that CopyRegion can use the pixel-by-pixel loop of ConvertPixels
// for layouts a row copy cannot handle.
struct Identity
{
    template <class T> T operator()(T v) const { return v; }
};

// The source sample type picks the overload, so CopyRegionToByte passes the same object for each
// depth.
struct ToByte
{
    unsigned char operator()(unsigned char v) const { return v; }
    unsigned char operator()(unsigned short v) const { return SampleTo8Bit(v); }
    unsigned char operator()(float v) const
    {
        // floor(v x 255 + 0.5) clamped to 0..255, in single precision. The clamps are written
        // as selects (max/min instructions, so the loop vectorises); the first also turns NaN
        // into 0. On the clamped, non-negative value truncation is floor.
        float const x = v * 255.0f + 0.5f;
        float const low = 0.0f < x ? x : 0.0f;
        // A sample of 2.0 gives 510.5 and ends as 255; without this clamp the int 510 would wrap
        // to 254 in the last cast. A sample of 0.5 gives 128.0 and so 128.
        float const clamped = low < 255.0f ? low : 255.0f;
        return static_cast<unsigned char>(static_cast<int>(clamped));
    }
};

// Here the destination type picks the conversion, which overloading cannot do because the argument
// is an unsigned char in each case. The primary template has no body, so a depth without a
// specialisation fails to compile.
template <class T> struct FromByte;

template <> struct FromByte<unsigned char>
{
    unsigned char operator()(unsigned char v) const { return v; }
};

template <> struct FromByte<unsigned short>
{
    unsigned short operator()(unsigned char v) const { return SampleTo16Bit(v); }
};

template <> struct FromByte<float>
{
    // 255 gives exactly 1.0. ToByte brings each byte value back unchanged, because the half it
    // adds outweighs the rounding error of this division.
    float operator()(unsigned char v) const { return static_cast<float>(v) / 255.0f; }
};

/// Converts count consecutive samples. Fixed blocks of 16 let the compiler vectorise the body
/// without a runtime trip count; the two images never share storage here.
template <class S, class D, class Convert>
inline void ConvertRun(S const* __restrict s, D* __restrict d, ptrdiff_t count, Convert convert)
{
    constexpr ptrdiff_t kBlock = 16;
    ptrdiff_t i = 0;
    // A count of 35 takes two blocks (samples 0 to 31) and leaves 32 to 34 to the loop below.
    // Testing i + kBlock keeps a block from running past count, and a count under 16 goes wholly
    // to that loop.
    for (; i + kBlock <= count; i += kBlock)
    {
        for (ptrdiff_t k = 0; k < kBlock; ++k)
        {
            d[i + k] = convert(s[i + k]);
        }
    }
    for (; i < count; ++i)
    {
        d[i] = convert(s[i]);
    }
}

/// Converts every sample of the pixels of area. With equal sample counts a row is one run of
/// width x n samples (a loop the compiler vectorises); otherwise each pixel moves the samples
/// both pixels have.
template <class S, class D, class Convert>
void ConvertPixels(Image<S> const& source, Image<D>& destination, IntRect const& area, Convert convert)
{
    // CopyRegionToByte and CopyFromByteImage pass their clipped rectangle untested, so images that
    // do not overlap end here, before an address is formed.
    if (area.IsEmpty())
    {
        return;
    }
    int const n = source.organization.totalChannels;
    int const width = area.x1 - area.x0;
    // Both steps must equal the sample count because a run treats all samples as adjacent. With
    // three samples stored four apart, it would convert the gaps as well and stop short of the
    // row's end.
    if (n == destination.organization.totalChannels && source.pixelStep == n && destination.pixelStep == n)
    {
        // Widened before multiplying, so a very wide row does not overflow int. Ten pixels of
        // three samples make one run of 30.
        ptrdiff_t const count = static_cast<ptrdiff_t>(width) * n;
        for (int y = area.y0; y < area.y1; ++y)
        {
            ConvertRun(source.PixelAddress(area.x0, y), destination.PixelAddress(area.x0, y), count, convert);
        }
        return;
    }
    // Samples are paired by storage position, not by meaning. From four samples to three, the
    // fourth is dropped; from three to four, the destination's fourth keeps its old value.
    int const m = std::min(n, destination.organization.totalChannels);
    int const sStep = source.pixelStep;
    int const dStep = destination.pixelStep;
    for (int y = area.y0; y < area.y1; ++y)
    {
        S const* s = source.PixelAddress(area.x0, y);
        D* d = destination.PixelAddress(area.x0, y);
        for (int x = 0; x < width; ++x, s += sStep, d += dStep)
        {
            for (int c = 0; c < m; ++c)
            {
                d[c] = convert(s[c]);
            }
        }
    }
}

} // namespace

template <class T> void CopyRegion(Image<T> const& source, Image<T>& destination, IntRect const& rect)
{
    IntRect const area = detail::Clipped(rect, source.bounds(), destination.bounds());
    if (area.IsEmpty())
    {
        return;
    }
    int const n = source.organization.totalChannels;
    // The same test as in ConvertPixels, made here first so that packed pixels go by memmove.
    // Whatever falls through fails it again there, so Identity ends up in the pixel-by-pixel loop
    // and never in ConvertRun, whose pointers are declared not to overlap.
    if (n == destination.organization.totalChannels && source.pixelStep == n && destination.pixelStep == n)
    {
        // A row length in bytes, not samples: 100 pixels of four 16-bit samples give 800.
        size_t const bytes = static_cast<size_t>(area.x1 - area.x0) * static_cast<size_t>(n) * sizeof(T);
        for (int y = area.y0; y < area.y1; ++y)
        {
            // memmove: a view may share its storage with the other image.
            std::memmove(destination.PixelAddress(area.x0, y), source.PixelAddress(area.x0, y), bytes);
        }
        return;
    }
    ConvertPixels(source, destination, area, Identity());
}

template <class T>
void CopyRegionToByte(Image<T> const& source, Image<unsigned char>& destination, IntRect const& rect)
{
    ConvertPixels(source, destination, detail::Clipped(rect, source.bounds(), destination.bounds()),
                  ToByte());
}

template <class T> void CopyRegionToByte(Image<T> const& source, Image<unsigned char>& destination)
{
    // The region form clips this overlap again, which leaves it as it is.
    CopyRegionToByte(source, destination, source.bounds().Intersection(destination.bounds()));
}

template <class T>
void CopyFromByteImage(Image<unsigned char> const& source, Image<T>& destination, IntRect const& rect)
{
    ConvertPixels(source, destination, detail::Clipped(rect, source.bounds(), destination.bounds()),
                  FromByte<T>());
}

template <class T> void CopyFromByteImage(Image<unsigned char> const& source, Image<T>& destination)
{
    CopyFromByteImage(source, destination, source.bounds().Intersection(destination.bounds()));
}

// Walks two pointers, each set to the chosen sample of a row's first pixel and moved on by its own
// image's pixelStep, so the two pixel layouts may differ. Each sample is written before the next
// is read and no other position is touched, so an image can be its own source, for example to copy
// position 0 onto position 3.
template <class T>
void CopyArbitraryChannel(Image<T> const& source, int sourceChannel, Image<T>& destination,
                          int destinationChannel)
{
    // A position outside the pixel would address the neighbouring pixel, or past the last one.
    if (sourceChannel < 0 || sourceChannel >= source.organization.totalChannels || destinationChannel < 0 ||
        destinationChannel >= destination.organization.totalChannels)
    {
        return;
    }
    IntRect const area = source.bounds().Intersection(destination.bounds());
    if (area.IsEmpty())
    {
        return;
    }
    int const sStep = source.pixelStep;
    int const dStep = destination.pixelStep;
    int const width = area.x1 - area.x0;
    for (int y = area.y0; y < area.y1; ++y)
    {
        T const* s = source.PixelAddress(area.x0, y) + sourceChannel;
        T* d = destination.PixelAddress(area.x0, y) + destinationChannel;
        for (int x = 0; x < width; ++x, s += sStep, d += dStep)
        {
            *d = *s;
        }
    }
}

// The two positions are worked out separately, so alpha at position 1 of a grey image can go to
// position 3 of an RGB one. Where totalChannels equals colorChannels there is no such position,
// and the range test in CopyArbitraryChannel turns the call into a no-op.
template <class T> void CopyOpacityChannel(Image<T> const& source, Image<T>& destination)
{
    CopyArbitraryChannel(source, source.organization.colorChannels, destination,
                         destination.organization.colorChannels);
}

template <class T> void CopyImage1ToOpacity(SingleChannelImage<T> const& source, Image<T>& destination)
{
    // Without an alpha sample the opacity position would be the next pixel's first sample.
    if (!destination.organization.hasAlpha)
    {
        return;
    }
    // AlphaIndex, unlike the colorChannels position used by CopyOpacityChannel, follows the alpha
    // sample wherever the pixel stores it.
    CopyArbitraryChannel<T>(source, 0, destination, destination.organization.AlphaIndex());
}

// The template bodies are visible only in this source file, so callers elsewhere can link only
// against the sample types instantiated below. A new depth needs its own line here, and for
// CopyFromByteImage a FromByte specialisation too.
template void CopyRegion<unsigned char>(Image<unsigned char> const&, Image<unsigned char>&, IntRect const&);
template void CopyRegion<unsigned short>(Image<unsigned short> const&, Image<unsigned short>&,
                                         IntRect const&);

template void CopyRegionToByte<unsigned char>(Image<unsigned char> const&, Image<unsigned char>&,
                                              IntRect const&);
template void CopyRegionToByte<unsigned short>(Image<unsigned short> const&, Image<unsigned char>&,
                                               IntRect const&);
template void CopyRegionToByte<float>(Image<float> const&, Image<unsigned char>&, IntRect const&);
template void CopyRegionToByte<unsigned char>(Image<unsigned char> const&, Image<unsigned char>&);
template void CopyRegionToByte<unsigned short>(Image<unsigned short> const&, Image<unsigned char>&);
template void CopyRegionToByte<float>(Image<float> const&, Image<unsigned char>&);

template void CopyFromByteImage<unsigned char>(Image<unsigned char> const&, Image<unsigned char>&,
                                               IntRect const&);
template void CopyFromByteImage<unsigned short>(Image<unsigned char> const&, Image<unsigned short>&,
                                                IntRect const&);
template void CopyFromByteImage<float>(Image<unsigned char> const&, Image<float>&, IntRect const&);
template void CopyFromByteImage<unsigned char>(Image<unsigned char> const&, Image<unsigned char>&);
template void CopyFromByteImage<unsigned short>(Image<unsigned char> const&, Image<unsigned short>&);
template void CopyFromByteImage<float>(Image<unsigned char> const&, Image<float>&);

template void CopyArbitraryChannel<unsigned char>(Image<unsigned char> const&, int, Image<unsigned char>&,
                                                  int);
template void CopyArbitraryChannel<unsigned short>(Image<unsigned short> const&, int, Image<unsigned short>&,
                                                   int);
template void CopyArbitraryChannel<float>(Image<float> const&, int, Image<float>&, int);

template void CopyOpacityChannel<unsigned char>(Image<unsigned char> const&, Image<unsigned char>&);
template void CopyOpacityChannel<unsigned short>(Image<unsigned short> const&, Image<unsigned short>&);

template void CopyImage1ToOpacity<unsigned char>(SingleChannelImage<unsigned char> const&,
                                                 Image<unsigned char>&);
template void CopyImage1ToOpacity<unsigned short>(SingleChannelImage<unsigned short> const&,
                                                  Image<unsigned short>&);

} // namespace JzImageUtils
