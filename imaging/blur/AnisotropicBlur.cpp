#include "imaging/blur/AnisotropicBlur.h"

#include "imaging/core/RowWalk.h"
#include "imaging/resample/BilinearImpl.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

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

/// The squared gradient length in single precision, the strength's only input.
inline float SquaredLength(int dx, int dy)
{
    float const fx = static_cast<float>(dx);
    float const fy = static_cast<float>(dy);
    return fx * fx + fy * fy;
}

template <class T> bool ReachesThreshold(float squaredLength, double threshold)
{
    float m = std::sqrt(squaredLength) / StrengthDivisor<T>();
    m = m < 0.0f ? 0.0f : (m > 1.0f ? 1.0f : m);
    return static_cast<double>(m) >= threshold;
}

/// The least squared length whose strength reaches threshold, infinity when none does. The
/// strength never falls as the squared length grows (a rounded square root, a rounded division
/// by a positive constant, a clamp), so one comparison with this cutoff decides each pixel as
/// its strength would, without a square root and a division per pixel.
template <class T> float SmoothingCutoff(double threshold)
{
    int const top = std::numeric_limits<T>::max();
    float const longest = SquaredLength(top, top);
    if (!ReachesThreshold<T>(longest, threshold))
        return std::numeric_limits<float>::infinity();
    // Non-negative floats are ordered as their bit patterns.
    auto const toFloat = [](uint32_t bits)
    {
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    };
    uint32_t lo = 0;
    uint32_t hi;
    std::memcpy(&hi, &longest, sizeof hi);
    while (lo < hi)
    {
        uint32_t const mid = lo + (hi - lo) / 2;
        if (ReachesThreshold<T>(toFloat(mid), threshold))
            hi = mid;
        else
            lo = mid + 1;
    }
    return toFloat(lo);
}

/// The values before the pass that the pixels of row y read: rows y - 1 to y + 2 of the image,
/// each one column wider on the right, with outsideValue where that lies outside the image. A
/// sample one pixel away from an inner pixel has its corners there, including a zero-weight
/// corner one step further when the position rounds onto a whole pixel; the pass then needs no
/// copy of the whole image and no bounds test per sample.
template <class T> class BeforeRows
{
public:
    BeforeRows(SingleChannelImage<T> const& image, int32_t firstRow)
        : image_(image), width_(image.bounds().Width()), stride_(static_cast<size_t>(width_) + 1),
          storage_(4 * stride_)
    {
        for (int k = 0; k < 4; ++k)
        {
            rows_[k] = storage_.data() + k * stride_;
            Load(k, firstRow - 1 + k);
        }
    }

    /// Row y + k - 1, for the y of the current row and k in 0..3.
    T const* Row(int k) const { return rows_[k]; }

    /// Moves on to the next row. The image row it loads is two rows below the one about to be
    /// written, so it still holds its values before the pass.
    void Advance(int32_t nextRow)
    {
        T* const oldest = rows_[0];
        rows_[0] = rows_[1];
        rows_[1] = rows_[2];
        rows_[2] = rows_[3];
        rows_[3] = oldest;
        Load(3, nextRow + 2);
    }

private:
    void Load(int k, int32_t y)
    {
        T* row = rows_[k];
        IntRect const& b = image_.bounds();
        if (y < b.y0 || y >= b.y1)
        {
            std::fill(row, row + stride_, image_.outsideValue);
            return;
        }
        T const* p = image_.PixelAddress(b.x0, y);
        if (image_.pixelStep == 1)
            std::memcpy(row, p, static_cast<size_t>(width_) * sizeof(T));
        else
            for (int32_t i = 0; i < width_; ++i, p += image_.pixelStep)
                row[i] = *p;
        row[width_] = image_.outsideValue;
    }

    SingleChannelImage<T> const& image_;
    int32_t width_;
    size_t stride_;
    std::vector<T> storage_;
    T* rows_[4] = {};
};

/// The bilinear sample of the values before the pass at (x, y), within one pixel of the inner
/// pixel of row `row` (column 0 of the rows at x0): as JzInterpolate::Interpolate would read it
/// from a copy of the image.
template <class T>
inline T SampleBefore(BeforeRows<T> const& rows, int32_t x0, int32_t row, double x, double y)
{
    int const ix = JzInterpolate::detail::FloorToInt(x);
    int const iy = JzInterpolate::detail::FloorToInt(y);
    int const k = iy - row + 1;
    T const* top = rows.Row(k) + (ix - x0);
    T const* bottom = rows.Row(k + 1) + (ix - x0);
    return JzInterpolate::detail::BlendCorners(top[0], top[1], bottom[0], bottom[1], x - ix, y - iy);
}

} // namespace

template <class T>
void AnisotropicBlur(SingleChannelImage<T>& image, double threshold, AbortTester const& tester,
                     ProgressRange& progress)
{
    IntRect const b = image.bounds();
    if (b.IsEmpty())
        return;
    IntRect const inner = b.Expanded(-1);
    if (inner.IsEmpty())
    {
        WalkRows(b.y0, b.y1, tester, progress, [](int32_t) {});
        return;
    }
    float const cutoff = SmoothingCutoff<T>(threshold);
    // Every read goes to the values before the pass: read in place, each value would lean on
    // the walk before it, and so on where the walk began, and tiles of one picture would part
    // along their seams.
    BeforeRows<T> before(image, inner.y0);
    int32_t const width = b.Width();

    WalkRows(b.y0, b.y1, tester, progress,
             [&](int32_t y)
             {
                 if (y < inner.y0 || y >= inner.y1)
                     return;
                 T const* up = before.Row(0);
                 T const* mid = before.Row(1);
                 T const* down = before.Row(2);
                 T* out = image.PixelAddress(inner.x0, y);
                 double const py = y;
                 for (int32_t i = 1; i < width - 1; ++i, out += image.pixelStep)
                 {
                     int const dx = static_cast<int>(mid[i + 1]) - static_cast<int>(mid[i - 1]);
                     int const dy = static_cast<int>(down[i]) - static_cast<int>(up[i]);
                     if (!(SquaredLength(dx, dy) >= cutoff))
                         continue;
                     // The two samples' sum. Along an axis the unit gradient is exact, the samples
                     // fall on whole pixels and are those pixels; a flat pixel goes along y.
                     int sides;
                     if (dy == 0)
                         sides = static_cast<int>(up[i]) + static_cast<int>(down[i]);
                     else if (dx == 0)
                         sides = static_cast<int>(mid[i - 1]) + static_cast<int>(mid[i + 1]);
                     else
                     {
                         // Both components are whole and not 0: the length is at least sqrt 2.
                         double const gx0 = dx;
                         double const gy0 = dy;
                         double const length = std::sqrt(gx0 * gx0 + gy0 * gy0);
                         double const gx = gx0 / length;
                         double const gy = gy0 / length;
                         double const px = b.x0 + i;
                         sides = static_cast<int>(SampleBefore(before, b.x0, y, px + gy, py - gx)) +
                                 static_cast<int>(SampleBefore(before, b.x0, y, px - gy, py + gx));
                     }
                     // The double mean of three whole samples truncates as the integer quotient.
                     *out = static_cast<T>((sides + static_cast<int>(mid[i])) / 3);
                 }
                 if (y + 1 < inner.y1)
                     before.Advance(y + 1);
             });
}

template void AnisotropicBlur<unsigned char>(SingleChannelImage<unsigned char>&, double, AbortTester const&,
                                             ProgressRange&);
template void AnisotropicBlur<unsigned short>(SingleChannelImage<unsigned short>&, double, AbortTester const&,
                                              ProgressRange&);

} // namespace JzImageUtils
