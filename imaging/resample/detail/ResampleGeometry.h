#pragma once

// Shared by the resampling scalers only: the centre-to-centre mapping of one axis and the
// index rules that keep every tap inside the source.

#include <cmath>
#include <cstdint>

namespace ResampleGeometry
{

/// Maps destination pixel centres of one axis onto source pixel centres, in single precision
/// so that every scaler (and every tile of one destination) computes the same positions.
struct AxisMap
{
    float scale = 1.0f;
    float srcCentre = 0.0f;
    float dstCentre = 0.0f;

    float operator()(int32_t x) const { return (static_cast<float>(x) - dstCentre) * scale + srcCentre; }
};

/// Span lengths are taken in 64 bits: rectangles near the int32 limits would overflow the
/// subtraction long before the float conversion.
inline AxisMap MakeAxisMap(int32_t srcLo, int32_t srcHi, int32_t dstLo, int32_t dstHi)
{
    AxisMap m;
    m.scale = static_cast<float>(int64_t(srcHi) - srcLo) / static_cast<float>(int64_t(dstHi) - dstLo);
    m.srcCentre = static_cast<float>(srcLo) + static_cast<float>(int64_t(srcHi) - 1 - srcLo) * 0.5f;
    m.dstCentre = static_cast<float>(dstLo) + static_cast<float>(int64_t(dstHi) - 1 - dstLo) * 0.5f;
    return m;
}

/// Positions further out than this cannot be converted to int safely; clamping them changes
/// no pixel, because every tap that far out is folded back into the source anyway.
constexpr float kPositionLimit = 1.0e9f;

inline float ClampPosition(float p)
{
    // Written so that NaN ends at the lower limit instead of reaching an int conversion.
    if (!(p > -kPositionLimit))
        return -kPositionLimit;
    return p < kPositionLimit ? p : kPositionLimit;
}

/// Index of a tap relative to the source start, folded into [0, size): mirrored about the
/// first and last pixel (the edge is not repeated, -1 reads 1 and size reads size - 2),
/// repeatedly until inside. For every index that one mirroring brings inside this gives the
/// same answer; sources smaller than the kernel and rectangles far outside the source would
/// otherwise read outside the image. size must be at least 1.
inline int32_t FoldIndex(int64_t r, int32_t size)
{
    if (r >= 0 && r < size)
        return static_cast<int32_t>(r);
    if (size == 1)
        return 0;
    const int64_t period = 2 * int64_t(size) - 2;
    int64_t m = r % period;
    if (m < 0)
        m += period;
    return static_cast<int32_t>(m < size ? m : period - m);
}

/// floor(p + 0.5) clamped to [lo, hi] (lo <= hi): the nearest pixel, halves rounding up.
/// The comparison is made before the int conversion, so far-out positions stay defined.
inline int32_t NearestClamped(float p, int32_t lo, int32_t hi)
{
    const double r = std::floor(p + 0.5f);
    if (!(r > static_cast<double>(lo)))
        return lo;
    if (r > static_cast<double>(hi))
        return hi;
    return static_cast<int32_t>(r);
}

} // namespace ResampleGeometry
