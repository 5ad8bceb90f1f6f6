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
void AnisotropicBlur(SingleChannelImage<T>& image, double threshold, AbortTester const& tester,
                     ProgressRange& progress)
{
    IntRect const b = image.bounds();
    if (b.IsEmpty())
        return;
    float const divisor = StrengthDivisor<T>();
    // Every read goes to the values before the pass: read in place, each value would lean on
    // the walk before it, and so on where the walk began, and tiles of one picture would part
    // along their seams.
    SingleChannelImage<T> before(b);
    before.CopyFrom(image);
    before.outsideValue = image.outsideValue;
    int32_t const pixelStep = before.pixelStep;
    int32_t const rowStep = before.rowStep;
    IntRect const inner = b.Expanded(-1);

    WalkRows(b.y0, b.y1, tester, progress,
             [&](int32_t y)
             {
                 if (y < inner.y0 || y >= inner.y1)
                     return;
                 T* out = image.PixelAddress(inner.x0, y);
                 T const* p = before.PixelAddress(inner.x0, y);
                 for (int32_t x = inner.x0; x < inner.x1; ++x, out += image.pixelStep, p += pixelStep)
                 {
                     int const dx = static_cast<int>(p[pixelStep]) - static_cast<int>(p[-pixelStep]);
                     int const dy = static_cast<int>(p[rowStep]) - static_cast<int>(p[-rowStep]);
                     float const fx = static_cast<float>(dx);
                     float const fy = static_cast<float>(dy);
                     float m = std::sqrt(fx * fx + fy * fy) / divisor;
                     m = m < 0.0f ? 0.0f : (m > 1.0f ? 1.0f : m);
                     if (!(static_cast<double>(m) >= threshold))
                         continue;

                     double gx = dx;
                     double gy = dy;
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
                     T const r1 = JzInterpolate::Interpolate(before, Vector2<double>(px + gy, py - gx));
                     T const c = *p;
                     T const r2 = JzInterpolate::Interpolate(before, Vector2<double>(px - gy, py + gx));
                     double const mean =
                         (static_cast<double>(r2) + (static_cast<double>(c) + static_cast<double>(r1))) / 3.0;
                     *out = static_cast<T>(mean);
                 }
             });
}

template void AnisotropicBlur<unsigned char>(SingleChannelImage<unsigned char>&, double, AbortTester const&,
                                             ProgressRange&);
template void AnisotropicBlur<unsigned short>(SingleChannelImage<unsigned short>&, double, AbortTester const&,
                                              ProgressRange&);

} // namespace JzImageUtils
