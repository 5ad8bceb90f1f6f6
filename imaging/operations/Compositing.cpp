#include "imaging/operations/Compositing.h"

#include "imaging/core/SampleTraits.h"
#include "imaging/operations/detail/SampleAccess.h"

#include <algorithm>
#include <cstdint>

namespace JzImageUtils
{
namespace
{

/// Sample positions of the three pixels of one composite. n is the destination's colour count;
/// every pixel finds its alpha at n (alpha last) or 0 and its colours after a leading alpha.
struct CompositeLayout
{
    int n;
    int fColor, fAlpha;
    int bColor, bAlpha;
    int dColor, dAlpha;

    CompositeLayout(PixelOrganization const& f, PixelOrganization const& b, PixelOrganization const& d)
        : n(d.colorChannels), fColor(f.ColorStart()), fAlpha(f.alphaLast != 0 ? d.colorChannels : 0),
          bColor(b.ColorStart()), bAlpha(b.alphaLast != 0 ? d.colorChannels : 0), dColor(d.ColorStart()),
          dAlpha(d.alphaLast != 0 ? d.colorChannels : 0)
    {
    }
};

struct CompositeTableData
{
    unsigned char entries[256 * 256 * 2];

    CompositeTableData()
    {
        for (unsigned fa = 0; fa < 256; ++fa)
        {
            for (unsigned ba = 0; ba < 256; ++ba)
            {
                unsigned const w = ba * (255u - fa) / 255u;
                entries[fa * 512 + ba * 2] = static_cast<unsigned char>(w);
                entries[fa * 512 + ba * 2 + 1] = static_cast<unsigned char>(fa + w);
            }
        }
    }
};

// Every input is read before the pixel's first write, and each colour channel reads both of its
// inputs before writing, so the destination may share its samples with either input.

// N is the colour count when known at compile time (the common 1, 3 and 4), else 0 and L.n.

template <bool BackgroundAlpha, int N>
inline void Composite8(unsigned char const* f, unsigned char const* b, unsigned char* d,
                       CompositeLayout const& L, unsigned char const* table)
{
    unsigned const fa = f[L.fAlpha];
    int const n = N > 0 ? N : L.n;
    if (BackgroundAlpha)
    {
        unsigned const ba = b[L.bAlpha];
        if (fa == 255)
        {
            for (int c = 0; c < n; ++c)
                d[L.dColor + c] = f[L.fColor + c];
            d[L.dAlpha] = 255;
            return;
        }
        if (fa == 0)
        {
            if (ba != 0)
            {
                for (int c = 0; c < n; ++c)
                    d[L.dColor + c] = b[L.bColor + c];
            }
            d[L.dAlpha] = static_cast<unsigned char>(ba);
            return;
        }
        unsigned char const* entry = table + fa * 512 + ba * 2;
        unsigned const w = entry[0];
        unsigned const a = entry[1]; // at least fa, so never 0 here
        for (int c = 0; c < n; ++c)
        {
            d[L.dColor + c] = static_cast<unsigned char>((f[L.fColor + c] * fa + b[L.bColor + c] * w) / a);
        }
        d[L.dAlpha] = static_cast<unsigned char>(a);
    }
    else
    {
        if (fa == 255)
        {
            for (int c = 0; c < n; ++c)
                d[L.dColor + c] = f[L.fColor + c];
            return;
        }
        if (fa == 0)
        {
            for (int c = 0; c < n; ++c)
                d[L.dColor + c] = b[L.bColor + c];
            return;
        }
        int const ifa = static_cast<int>(fa);
        for (int c = 0; c < n; ++c)
        {
            int const bc = b[L.bColor + c];
            // Signed division truncates toward zero: f = 0, b = 100, fa = 77 gives 70, not 69.
            d[L.dColor + c] = static_cast<unsigned char>(bc + (f[L.fColor + c] - bc) * ifa / 255);
        }
    }
}

template <bool BackgroundAlpha, int N>
inline void Composite16(unsigned short const* f, unsigned short const* b, unsigned short* d,
                        CompositeLayout const& L)
{
    constexpr uint32_t S = FullScaleOf<unsigned short, uint32_t>();
    // A foreground alpha above full scale is out of range; treating it as opaque keeps the
    // weights non-negative, so the resulting alpha can only be 0 when both alphas are.
    uint32_t const fa = std::min<uint32_t>(f[L.fAlpha], S);
    int const n = N > 0 ? N : L.n;
    if (BackgroundAlpha)
    {
        uint32_t const ba = b[L.bAlpha];
        uint32_t const w = (ba * (S - fa)) >> 15; // floor division by 32768
        uint32_t const a = fa + w;
        if (a != 0)
        {
            for (int c = 0; c < n; ++c)
            {
                d[L.dColor + c] =
                    static_cast<unsigned short>((f[L.fColor + c] * fa + b[L.bColor + c] * w) / a);
            }
        }
        d[L.dAlpha] = static_cast<unsigned short>(a);
    }
    else
    {
        int const ifa = static_cast<int>(fa);
        for (int c = 0; c < n; ++c)
        {
            int const bc = b[L.bColor + c];
            d[L.dColor + c] = static_cast<unsigned short>(bc + (f[L.fColor + c] - bc) * ifa / 32768);
        }
    }
}

template <class T> struct Compositor;

template <> struct Compositor<unsigned char>
{
    unsigned char const* table = CompositingTable();

    template <bool BackgroundAlpha, int N = 0>
    void Run(unsigned char const* f, unsigned char const* b, unsigned char* d, CompositeLayout const& L) const
    {
        Composite8<BackgroundAlpha, N>(f, b, d, L, table);
    }
};

template <> struct Compositor<unsigned short>
{
    template <bool BackgroundAlpha, int N = 0>
    void Run(unsigned short const* f, unsigned short const* b, unsigned short* d,
             CompositeLayout const& L) const
    {
        Composite16<BackgroundAlpha, N>(f, b, d, L);
    }
};

template <class T, bool BackgroundAlpha, int N>
void CompositeRows(IntRect const& area, Image<T> const& foreground, Image<T> const& background,
                   Image<T>& destination, CompositeLayout const& layout)
{
    // A private copy: stores through the (character) sample pointers could otherwise alias the
    // caller's layout and force every offset to be reloaded after each written sample.
    CompositeLayout const L = layout;
    Compositor<T> const compositor;
    int const fStep = foreground.pixelStep;
    int const bStep = background.pixelStep;
    int const dStep = destination.pixelStep;
    int const count = area.x1 - area.x0;
    for (int y = area.y0; y < area.y1; ++y)
    {
        T const* f = foreground.PixelAddress(area.x0, y);
        T const* b = background.PixelAddress(area.x0, y);
        T* d = destination.PixelAddress(area.x0, y);
        for (int i = 0; i < count; ++i, f += fStep, b += bStep, d += dStep)
        {
            compositor.template Run<BackgroundAlpha, N>(f, b, d, L);
        }
    }
}

template <class T, bool BackgroundAlpha>
void CompositeRowsFor(IntRect const& area, Image<T> const& foreground, Image<T> const& background,
                      Image<T>& destination, CompositeLayout const& L)
{
    switch (L.n)
    {
    case 1:
        CompositeRows<T, BackgroundAlpha, 1>(area, foreground, background, destination, L);
        break;
    case 3:
        CompositeRows<T, BackgroundAlpha, 3>(area, foreground, background, destination, L);
        break;
    case 4:
        CompositeRows<T, BackgroundAlpha, 4>(area, foreground, background, destination, L);
        break;
    default:
        CompositeRows<T, BackgroundAlpha, 0>(area, foreground, background, destination, L);
        break;
    }
}

} // namespace

unsigned char const* CompositingTable()
{
    // A function-local static is initialised exactly once; concurrent first callers block until
    // the constructor has filled every entry, and nobody writes it afterwards.
    static CompositeTableData const table;
    return table.entries;
}

template <class T>
void CompositeFramebuffer(IntRect const& rect, Image<T> const& foreground, Image<T> const& background,
                          Image<T>& destination)
{
    IntRect const area =
        detail::Clipped(rect, foreground.bounds(), background.bounds(), destination.bounds());
    if (area.IsEmpty())
    {
        return;
    }
    CompositeLayout const L(foreground.organization, background.organization, destination.organization);
    if (background.organization.hasAlpha)
    {
        CompositeRowsFor<T, true>(area, foreground, background, destination, L);
    }
    else
    {
        CompositeRowsFor<T, false>(area, foreground, background, destination, L);
    }
}

template void CompositeFramebuffer<unsigned char>(IntRect const&, Image<unsigned char> const&,
                                                  Image<unsigned char> const&, Image<unsigned char>&);
template void CompositeFramebuffer<unsigned short>(IntRect const&, Image<unsigned short> const&,
                                                   Image<unsigned short> const&, Image<unsigned short>&);

} // namespace JzImageUtils

template <class T> void Pixel<T>::CompositeFramebuffer(Pixel<T> const& foreground, Pixel<T> const& background)
{
    using namespace JzImageUtils;
    CompositeLayout const L(foreground.organization, background.organization, organization);
    Compositor<T> const compositor;
    if (background.organization.hasAlpha)
    {
        compositor.template Run<true>(foreground.samples, background.samples, samples, L);
    }
    else
    {
        compositor.template Run<false>(foreground.samples, background.samples, samples, L);
    }
}

template void Pixel<unsigned char>::CompositeFramebuffer(Pixel<unsigned char> const&,
                                                         Pixel<unsigned char> const&);
template void Pixel<unsigned short>::CompositeFramebuffer(Pixel<unsigned short> const&,
                                                          Pixel<unsigned short> const&);
