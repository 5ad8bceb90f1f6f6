#include "imaging/operations/Alpha.h"

#include <algorithm>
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
template <class T, class Convert> void ConvertColors(Image<T>& image, bool skipTransparent, Convert convert)
{
    PixelOrganization const& org = image.organization;
    IntRect const& b = image.bounds();
    int const colorStart = org.ColorStart();
    int const alphaIndex = org.AlphaIndex();
    int const colors = org.colorChannels;
    int const step = image.pixelStep;
    int const width = b.x1 - b.x0;
    for (int y = b.y0; y < b.y1; ++y)
    {
        T* p = image.PixelAddress(b.x0, y);
        for (int x = 0; x < width; ++x, p += step)
        {
            uint32_t const a = p[alphaIndex];
            if (skipTransparent && a == 0)
            {
                continue;
            }
            T* color = p + colorStart;
            for (int c = 0; c < colors; ++c)
            {
                color[c] = convert(a, color[c], static_cast<T*>(nullptr));
            }
        }
    }
}

template <class T> void PremultiplyImpl(Image<T>& image)
{
    if (!image.organization.hasAlpha)
    {
        return;
    }
    ConvertColors(image, false, [](uint32_t a, uint32_t c, T* tag) { return Premultiply(a, c, tag); });
    image.organization.straightAlpha = 0;
}

template <class T> void UnpremultiplyImpl(Image<T>& image)
{
    if (!image.organization.hasAlpha)
    {
        return;
    }
    ConvertColors(image, true, [](uint32_t a, uint32_t c, T* tag) { return Unpremultiply(a, c, tag); });
    image.organization.straightAlpha = 1;
}

} // namespace

void PremultiplyAlpha(Image<unsigned char>& image)
{
    PremultiplyImpl(image);
}

void PremultiplyAlpha(Image<unsigned short>& image)
{
    PremultiplyImpl(image);
}

void UnpremultiplyAlpha(Image<unsigned char>& image)
{
    UnpremultiplyImpl(image);
}

void UnpremultiplyAlpha(Image<unsigned short>& image)
{
    UnpremultiplyImpl(image);
}
