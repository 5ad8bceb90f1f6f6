#include "imaging/blur/AnisotropicBlur.h"

#include "imaging/core/RowWalk.h"
#include "imaging/resample/BilinearImpl.h"

#include <cmath>
#include <cstdint>

namespace JzImageUtils
{
namespace
{

/// Full scale x sqrt(2), rounded to single precision: the longest possible gradient maps to 1.
template <class T> float StrengthDivisor();

template <> float StrengthDivisor<unsigned char>()
{
    return 360.62445f;
}

template <> float StrengthDivisor<unsigned short>()
{
    return 46340.95f;
}

} // namespace

template <class T>
void AnisotropicBlur(SingleChannelImage<T>& image, double threshold, AbortTester& tester,
                     ProgressRange& progress)
{
    IntRect const b = image.bounds();
    if (b.IsEmpty())
        return;
    float const divisor = StrengthDivisor<T>();
    int32_t const pixelStep = image.pixelStep;
    int32_t const rowStep = image.rowStep;

    // The direction is state of the whole walk: a border pixel, which has no gradient of its
    // own, is smoothed along the direction left by the pixel before it.
    double gx = 0.0;
    double gy = 0.0;
    WalkRows(b.y0, b.y1, &tester, &progress,
             [&](int32_t y)
             {
                 bool const interiorRow = y > b.y0 && y < b.y1 - 1;
                 T* p = image.PixelAddress(b.x0, y);
                 for (int32_t x = b.x0; x < b.x1; ++x, p += pixelStep)
                 {
                     float m = 0.0f;
                     if (interiorRow && x > b.x0 && x < b.x1 - 1)
                     {
                         int const dx = static_cast<int>(p[pixelStep]) - static_cast<int>(p[-pixelStep]);
                         int const dy = static_cast<int>(p[rowStep]) - static_cast<int>(p[-rowStep]);
                         gx = dx;
                         gy = dy;
                         float const fx = static_cast<float>(dx);
                         float const fy = static_cast<float>(dy);
                         m = std::sqrt(fx * fx + fy * fy) / divisor;
                         m = m < 0.0f ? 0.0f : (m > 1.0f ? 1.0f : m);
                     }
                     if (!(static_cast<double>(m) >= threshold))
                         continue;

                     double const length = std::sqrt(gx * gx + gy * gy);
                     if (!(length >= 1e-10))
                     {
                         gx = 1.0;
                         gy = 0.0;
                     }
                     else
                     {
                         gx = gx / length;
                         gy = gy / length;
                     }
                     double const px = x;
                     double const py = y;
                     T const r1 = JzInterpolate::Interpolate(image, Vector2<double>(px + gy, py - gx));
                     T const c = *p;
                     T const r2 = JzInterpolate::Interpolate(image, Vector2<double>(px - gy, py + gx));
                     double const mean =
                         (static_cast<double>(r2) + (static_cast<double>(c) + static_cast<double>(r1))) / 3.0;
                     *p = static_cast<T>(mean);
                 }
             });
}

template void AnisotropicBlur<unsigned char>(SingleChannelImage<unsigned char>&, double, AbortTester&,
                                             ProgressRange&);
template void AnisotropicBlur<unsigned short>(SingleChannelImage<unsigned short>&, double, AbortTester&,
                                              ProgressRange&);

} // namespace JzImageUtils
