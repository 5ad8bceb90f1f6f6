#pragma once

// Definitions of the bilinear samplers. Included by Bilinear.cpp, which instantiates them, and
// by the per-pixel loops of the resampling and blur code so that the calls inline.

#include "imaging/resample/Bilinear.h"

#include <cmath>

namespace JzInterpolate
{
namespace detail
{

/// Integer samples keep the integer part of the sum; float samples take the sum as it is.
template <class U> inline U FromSum(double v)
{
    return static_cast<U>(v);
}

/// floor(v) for v known to lie within int range. Without SSE4.1 std::floor is a library call,
/// and the samplers run per pixel.
inline int FloorToInt(double v)
{
    int const i = static_cast<int>(v);
    return static_cast<double>(i) > v ? i - 1 : i;
}

/// True when at least one of the four corners around (x, y) can lie inside bounds. A position
/// a whole pixel or more outside (or not a number) fails, which also keeps the conversion of
/// floor(x) to int in range for the callers.
inline bool CornersReachBounds(IntRect const& b, double x, double y)
{
    return x >= b.x0 - 1.0 && x < b.x1 && y >= b.y0 - 1.0 && y < b.y1;
}

/// The single-channel sample from its four corners (v00 at the floor of the position) and the
/// position's fractions. Equal corners come back unchanged: the weighted sum of four equal values
/// may round below them, and truncation would then lose a whole step.
template <class T> inline T BlendCorners(T v00, T v10, T v01, T v11, double fx, double fy)
{
    if (v00 == v10 && v00 == v01 && v00 == v11)
        return v00;
    double const w00 = (1.0 - fx) * (1.0 - fy);
    double const w10 = fx * (1.0 - fy);
    double const w01 = (1.0 - fx) * fy;
    double const w11 = fx * fy;
    double const sum = static_cast<double>(v00) * w00 + static_cast<double>(v10) * w10 +
                       static_cast<double>(v01) * w01 + static_cast<double>(v11) * w11;
    return FromSum<T>(sum);
}

} // namespace detail

template <class T, class P> T Interpolate(SingleChannelImage<T> const& image, Vector2<P> const& position)
{
    IntRect const& b = image.buffer.bounds;
    double const x = position.x;
    double const y = position.y;
    T const outside = image.outsideValue;
    if (!detail::CornersReachBounds(b, x, y))
        return outside;

    int const ix = detail::FloorToInt(x);
    int const iy = detail::FloorToInt(y);
    // ix >= x0 - 1 and ix <= x1 - 1 hold here, so only one side of each test can fail.
    bool const left = ix >= b.x0;
    bool const right = ix + 1 < b.x1;
    bool const top = iy >= b.y0;
    bool const bottom = iy + 1 < b.y1;

    T v00, v10, v01, v11;
    if (left && right && top && bottom)
    {
        T const* p = image.PixelAddress(ix, iy);
        v00 = p[0];
        v10 = p[image.pixelStep];
        v01 = p[image.rowStep];
        v11 = p[image.rowStep + image.pixelStep];
    }
    else
    {
        v00 = (left && top) ? *image.PixelAddress(ix, iy) : outside;
        v10 = (right && top) ? *image.PixelAddress(ix + 1, iy) : outside;
        v01 = (left && bottom) ? *image.PixelAddress(ix, iy + 1) : outside;
        v11 = (right && bottom) ? *image.PixelAddress(ix + 1, iy + 1) : outside;
    }
    return detail::BlendCorners(v00, v10, v01, v11, x - ix, y - iy);
}

template <class T, class U, class P>
void InterpolatePremultiplied(Image<T> const& image, Vector2<P> const& position, Pixel<U>& result)
{
    IntRect const& b = image.buffer.bounds;
    if (b.IsEmpty())
        return;
    double const x = position.x;
    double const y = position.y;
    // The 0.01 margin keeps floor(c) on the last column or row. A position that is not a
    // number goes to the first column or row rather than into an out-of-range conversion.
    double const maxX = b.x1 - 0.01;
    double const maxY = b.y1 - 0.01;
    double const cx = !(x >= b.x0) ? static_cast<double>(b.x0) : (x < maxX ? x : maxX);
    double const cy = !(y >= b.y0) ? static_cast<double>(b.y0) : (y < maxY ? y : maxY);

    int const ix = detail::FloorToInt(cx);
    int const iy = detail::FloorToInt(cy);
    double const fx = cx - ix;
    double const fy = cy - iy;

    bool const hasRight = ix + 1 < b.x1;
    bool const hasBelow = iy + 1 < b.y1;
    T const* p00 = image.PixelAddress(ix, iy);
    T const* p10 = hasRight ? p00 + image.pixelStep : p00;
    T const* p01 = hasBelow ? p00 + image.rowStep : p00;
    T const* p11 = hasBelow ? p01 + (hasRight ? image.pixelStep : 0) : p10;

    double const w00 = (1.0 - fx) * (1.0 - fy);
    double const w10 = fx * (1.0 - fy);
    double const w01 = (1.0 - fx) * fy;
    double const w11 = fx * fy;
    int const n = image.organization.totalChannels;
    U* out = result.samples;
    for (int s = 0; s < n; ++s)
    {
        double const sum = w00 * static_cast<double>(p00[s]) + w10 * static_cast<double>(p10[s]) +
                           w01 * static_cast<double>(p01[s]) + w11 * static_cast<double>(p11[s]);
        out[s] = detail::FromSum<U>(sum);
    }
}

template <class T, class U, class P>
void Interpolate(Image<T> const& image, Vector2<P> const& position, Pixel<U>& result)
{
    if (!image.organization.hasAlpha)
    {
        InterpolatePremultiplied(image, position, result);
        return;
    }
    int const n = image.organization.colorChannels;
    U* out = result.samples;
    IntRect const& b = image.buffer.bounds;
    double const x = position.x;
    double const y = position.y;
    if (!detail::CornersReachBounds(b, x, y))
    {
        out[n] = U(0); // every corner is transparent: the colour keeps its previous values
        return;
    }

    int const ix = detail::FloorToInt(x);
    int const iy = detail::FloorToInt(y);
    bool const left = ix >= b.x0;
    bool const right = ix + 1 < b.x1;
    bool const top = iy >= b.y0;
    bool const bottom = iy + 1 < b.y1;
    // A corner outside the image is a transparent pixel whose samples are all 0; a null
    // pointer stands for it, so no scratch pixel of unknown size is needed.
    T const* p00 = (left && top) ? image.PixelAddress(ix, iy) : nullptr;
    T const* p10 = (right && top) ? image.PixelAddress(ix + 1, iy) : nullptr;
    T const* p01 = (left && bottom) ? image.PixelAddress(ix, iy + 1) : nullptr;
    T const* p11 = (right && bottom) ? image.PixelAddress(ix + 1, iy + 1) : nullptr;
    auto sampleOf = [](T const* p, int s) { return p != nullptr ? static_cast<double>(p[s]) : 0.0; };

    double const fx = x - ix;
    double const fy = y - iy;
    double const a00 = (1.0 - fx) * (1.0 - fy) * sampleOf(p00, n);
    double const a10 = fx * (1.0 - fy) * sampleOf(p10, n);
    double const a01 = (1.0 - fx) * fy * sampleOf(p01, n);
    double const a11 = fx * fy * sampleOf(p11, n);
    double const alpha = a00 + a10 + a01 + a11;
    out[n] = detail::FromSum<U>(alpha);
    if (alpha == 0.0)
        return;

    double const q00 = a00 / alpha;
    double const q10 = a10 / alpha;
    double const q01 = a01 / alpha;
    double const q11 = a11 / alpha;
    for (int c = 0; c < n; ++c)
    {
        double const sum =
            q00 * sampleOf(p00, c) + q10 * sampleOf(p10, c) + q01 * sampleOf(p01, c) + q11 * sampleOf(p11, c);
        out[c] = detail::FromSum<U>(sum);
    }
}

} // namespace JzInterpolate
