#include "imaging/operations/Alpha.h"

#include "imaging/core/PoolRun.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace
{

inline unsigned char Premultiply(uint32_t a, uint32_t c, unsigned char*)
{
    return static_cast<unsigned char>((a * c + 127u) / 255u);
}

inline unsigned short Premultiply(uint32_t a, uint32_t c, unsigned short*)
{
    return static_cast<unsigned short>((a * c + 16384u) >> 15);
}

inline unsigned char Unpremultiply(uint32_t a, uint32_t c, unsigned char*)
{
    return static_cast<unsigned char>(std::min<uint32_t>(255u, (c * 255u + a / 2u) / a));
}

inline unsigned short Unpremultiply(uint32_t a, uint32_t c, unsigned short*)
{
    return static_cast<unsigned short>(std::min<uint32_t>(32768u, (c * 32768u + a / 2u) / a));
}

/// Applies convert(alpha, colour) to every colour sample; the alpha is read once per pixel,
/// before any colour changes. Pixels whose alpha is 0 are skipped when skipTransparent.
/// With onAllCores the rows go in bands on the pool.
template <class T, class Convert>
void ConvertColors(Image<T>& image, bool skipTransparent, bool onAllCores, Convert convert)
{
    PixelOrganization const& org = image.organization;
    IntRect const& b = image.bounds();
    int const colorStart = org.ColorStart();
    int const alphaIndex = org.AlphaIndex();
    int const colors = org.colorChannels;
    int const step = image.pixelStep;
    int const width = b.x1 - b.x0;
    auto convertRows = [&](int64_t y0, int64_t y1)
    {
        // The layout and the conversion are copied in: read through the captures, they would be
        // read again after every store of a sample, which may alias anything.
        int const start = colorStart, alpha = alphaIndex, n = colors, pixelStep = step, columns = width;
        bool const skip = skipTransparent;
        Convert const f = convert;
        for (int64_t y = y0; y < y1; ++y)
        {
            T* p = image.PixelAddress(b.x0, static_cast<int32_t>(y));
            for (int x = 0; x < columns; ++x, p += pixelStep)
            {
                uint32_t const a = p[alpha];
                if (skip && a == 0)
                {
                    continue;
                }
                T* color = p + start;
                for (int c = 0; c < n; ++c)
                {
                    color[c] = f(a, color[c], static_cast<T*>(nullptr));
                }
            }
        }
    };
    if (!onAllCores)
    {
        convertRows(b.y0, b.y1);
        return;
    }
    // Bands of at least 16 rows, at most 64 of them: enough to balance the pool, each long enough
    // to outweigh its hand-over.
    int64_t const rows = std::max<int64_t>(0, int64_t(b.y1) - b.y0);
    int64_t const bands = std::max<int64_t>(1, std::min<int64_t>(64, rows / 16));
    RunOnPool(static_cast<size_t>(bands),
              [&](size_t k)
              {
                  int64_t const i = static_cast<int64_t>(k);
                  convertRows(b.y0 + rows * i / bands, b.y0 + rows * (i + 1) / bands);
              });
}

template <class T> void PremultiplyImpl(Image<T>& image, bool onAllCores)
{
    if (!image.organization.hasAlpha)
    {
        return;
    }
    ConvertColors(image, false, onAllCores,
                  [](uint32_t a, uint32_t c, T* tag) { return Premultiply(a, c, tag); });
    image.organization.straightAlpha = 0;
}

/// Every 8-bit alpha and colour pair un-premultiplied, at 256 a + c, with alpha 0 keeping the
/// colour: a lookup in place of the division, and no branch on the pixels that strokes left
/// transparent, which fall in no pattern a processor could foresee.
std::array<unsigned char, 256 * 256> const& UnpremultipliedBytes()
{
    static std::array<unsigned char, 256 * 256> const table = []
    {
        std::array<unsigned char, 256 * 256> t{};
        for (uint32_t c = 0; c < 256; ++c)
            t[c] = static_cast<unsigned char>(c);
        for (uint32_t a = 1; a < 256; ++a)
            for (uint32_t c = 0; c < 256; ++c)
                t[a * 256 + c] = Unpremultiply(a, c, static_cast<unsigned char*>(nullptr));
        return t;
    }();
    return table;
}

template <class T> void UnpremultiplyImpl(Image<T>& image, bool onAllCores)
{
    if (!image.organization.hasAlpha)
    {
        return;
    }
    if constexpr (sizeof(T) == 1)
    {
        unsigned char const* const table = UnpremultipliedBytes().data();
        ConvertColors(image, false, onAllCores,
                      [table](uint32_t a, uint32_t c, T*) { return table[a * 256 + c]; });
    }
    else
    {
        ConvertColors(image, true, onAllCores,
                      [](uint32_t a, uint32_t c, T* tag) { return Unpremultiply(a, c, tag); });
    }
    image.organization.straightAlpha = 1;
}

} // namespace

void PremultiplyAlpha(Image<unsigned char>& image, bool onAllCores)
{
    PremultiplyImpl(image, onAllCores);
}

void PremultiplyAlpha(Image<unsigned short>& image, bool onAllCores)
{
    PremultiplyImpl(image, onAllCores);
}

void UnpremultiplyAlpha(Image<unsigned char>& image, bool onAllCores)
{
    UnpremultiplyImpl(image, onAllCores);
}

void UnpremultiplyAlpha(Image<unsigned short>& image, bool onAllCores)
{
    UnpremultiplyImpl(image, onAllCores);
}
