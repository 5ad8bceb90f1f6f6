/*
 * Builds a rotated copy of a single-channel image by working backwards from the result. The
 * forward half of the transform is used once, to find how large the new image must be; the inverse
 * half then tells, for each new pixel, where in the source to interpolate. Going from result to
 * source gives every new pixel exactly one value, with no holes or double writes.
 */
#include "imaging/operations/RotatedCopy.h"

#include "imaging/resample/BilinearImpl.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <stdexcept>

RotationTransform RotationTransform::FromAngle(double radians)
{
    double const c = std::cos(radians);
    double const s = std::sin(radians);
    // Filled by position: the four forward entries, then the four inverse ones, so the order of
    // the struct's fields matters. At a quarter turn (1, 0) maps to about (0, 1), and the inverse
    // row c, s brings x back to 1.
    return RotationTransform{c, -s, s, c, c, s, -s, c};
}

namespace JzImageUtils
{
namespace
{

constexpr int kMargin = 3;

// A linear map takes a rectangle's extremes to its corners, so four points suffice. With an exact
// quarter turn (X = -y, Y = x), the area (0, 0, 10, 4) spans X -4..0 and Y 0..10, and the margin
// makes it (-7, -3, 3, 13).
IntRect RotatedBounds(RotationTransform const& t, IntRect const& area)
{
    double const xs[4] = {static_cast<double>(area.x0), static_cast<double>(area.x1),
                          static_cast<double>(area.x0), static_cast<double>(area.x1)};
    double const ys[4] = {static_cast<double>(area.y0), static_cast<double>(area.y0),
                          static_cast<double>(area.y1), static_cast<double>(area.y1)};
    double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
    for (int i = 0; i < 4; ++i)
    {
        double const X = t.fxx * xs[i] + t.fxy * ys[i];
        double const Y = t.fyx * xs[i] + t.fyy * ys[i];
        // Tested before the comparisons below, since std::min and std::max could silently pass
        // over a NaN.
        if (!std::isfinite(X) || !std::isfinite(Y))
            throw std::invalid_argument("rotated copy: the transform maps the area to no finite position");
        // The first corner seeds the extremes; starting from 0 would stretch the box to the origin
        // for areas far from it.
        minX = i == 0 ? X : std::min(minX, X);
        minY = i == 0 ? Y : std::min(minY, Y);
        maxX = i == 0 ? X : std::max(maxX, X);
        maxY = i == 0 ? Y : std::max(maxY, Y);
    }
    double const x0 = std::floor(minX) - kMargin;
    double const y0 = std::floor(minY) - kMargin;
    double const x1 = std::ceil(maxX) + kMargin;
    double const y1 = std::ceil(maxY) + kMargin;
    // Bounds beyond 32-bit coordinates cannot be addressed, let alone allocated.
    if (x0 < INT_MIN || y0 < INT_MIN || x1 > INT_MAX || y1 > INT_MAX)
        throw std::bad_alloc();
    return IntRect(static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
                   static_cast<int32_t>(y1));
}

} // namespace

// The area decides only the size of the result. Sampling reads the whole source, so pixels of the
// box that map back outside the area still show source content where there is some.
template <class T>
std::shared_ptr<SingleChannelImage<T>> CreateRotatedCopy(RotationTransform const& transform,
                                                         IntRect const& area,
                                                         SingleChannelImage<T> const& source)
{
    IntRect const bounds = RotatedBounds(transform, area);
    auto rotated = std::make_shared<SingleChannelImage<T>>(bounds);
    rotated->outsideValue = T(0);
    for (int32_t y = bounds.y0; y < bounds.y1; ++y)
    {
        double const Y = static_cast<double>(y);
        // These terms depend on the row alone. X is multiplied afresh for each pixel rather than
        // added up, so rounding errors do not grow along the row.
        double const xFromRow = transform.ixy * Y;
        double const yFromRow = transform.iyy * Y;
        T* out = rotated->PixelAddress(bounds.x0, y);
        for (int32_t x = bounds.x0; x < bounds.x1; ++x, out += rotated->pixelStep)
        {
            double const X = static_cast<double>(x);
            Vector2<double> const position(transform.ixx * X + xFromRow, transform.iyx * X + yFromRow);
            *out = JzInterpolate::Interpolate(source, position);
        }
    }
    return rotated;
}

template std::shared_ptr<SingleChannelImage<unsigned char>>
CreateRotatedCopy<unsigned char>(RotationTransform const&, IntRect const&,
                                 SingleChannelImage<unsigned char> const&);
template std::shared_ptr<SingleChannelImage<unsigned short>>
CreateRotatedCopy<unsigned short>(RotationTransform const&, IntRect const&,
                                  SingleChannelImage<unsigned short> const&);

} // namespace JzImageUtils
