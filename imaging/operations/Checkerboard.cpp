/*
 * Overwrites the colours of pixels with zero alpha with a check pattern and leaves that alpha as
 * it is. The light and dark cell colours are chosen once from the colour space, then one pass over
 * the bounds picks a cell for each such pixel from its absolute coordinates. Because the alpha
 * stays zero, a second run finds the same pixels and writes the same values.
 */
#include "imaging/operations/Checkerboard.h"

#include "imaging/core/NumericFunctions.h"
#include "imaging/core/SampleTraits.h"
#include "imaging/operations/detail/SampleAccess.h"

#include <algorithm>

namespace JzImageUtils
{
template <class T> void CheckerboardInTransparentAreas(Image<T>& image)
{
    PixelOrganization const& org = image.organization;
    if (!org.hasAlpha)
    {
        return;
    }
    constexpr int kMax = Pixel<T>::kMaxSamples;
    int const colors = std::min(org.colorChannels, kMax);
    T const S = FullScaleOf<T, T>();
    T dark[kMax] = {};
    T light1[kMax] = {};
    T light2[kMax] = {};
    if (org.space == ColorSpace::RGB || org.space == ColorSpace::CMYK)
    {
        // Magenta and green (plus full K in CMYK) on a dark ground.
        T const first[4] = {S, T(0), S, S};
        T const second[4] = {T(0), S, T(0), S};
        for (int c = 0; c < std::min(colors, 4); ++c)
        {
            light1[c] = first[c];
            light2[c] = second[c];
        }
    }
    else
    {
        std::fill(light1, light1 + colors, S);
        std::fill(light2, light2 + colors, S);
    }
    // The light cells meet at their corners: (0, 0) has px 0 and upper true and takes light1, (3,
    // 0) and (0, 5) take dark, and (3, 5) takes light2.
    T const* const cellColor[2][2] = {{light2, dark}, {dark, light1}}; // [px < 3][py < 5]

    IntRect const& b = image.bounds();
    int const colorStart = org.ColorStart();
    int const alpha = org.AlphaIndex();
    int const step = image.pixelStep;
    for (int y = b.y0; y < b.y1; ++y)
    {
        bool const upper = Positive_iMod(y, 10) < 5;
        // Computed from the absolute x once per row and then counted up with a wrap at 6, which
        // spares a modulo per pixel.
        int px = Positive_iMod(b.x0, 6);
        T* p = image.PixelAddress(b.x0, y);
        for (int x = b.x0; x < b.x1; ++x, p += step)
        {
            // == 0 holds for +0.0 and -0.0 and fails for NaN.
            if (p[alpha] == T(0))
            {
                T const* color = cellColor[px < 3][upper];
                for (int c = 0; c < colors; ++c)
                {
                    p[colorStart + c] = color[c];
                }
            }
            if (++px == 6)
            {
                px = 0;
            }
        }
    }
}

template void CheckerboardInTransparentAreas<unsigned char>(Image<unsigned char>&);
template void CheckerboardInTransparentAreas<unsigned short>(Image<unsigned short>&);
template void CheckerboardInTransparentAreas<float>(Image<float>&);

} // namespace JzImageUtils
