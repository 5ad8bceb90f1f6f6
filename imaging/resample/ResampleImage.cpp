/*
 * Samples a filter kernel into a lookup table and passes it, with the two rectangles, to the
 * nearest-neighbour, 4-tap or 8-tap scaler that the filter code selects. Resample makes that
 * choice for one destination image; the single-threaded overloads just fix the sample type. The
 * all-cores overloads cut the destination into strips of rows and run Resample on each one with
 * the full, unchanged rectangles, so a strip's pixels map as they would in the whole image. Tables
 * are built anew inside each Resample call, so strips share no mutable table.
 */
#include "imaging/resample/ResampleImage.h"

#include "imaging/core/PoolRun.h"
#include "imaging/resample/NearestNeighborScalers.h"
#include "imaging/resample/SeparableScalers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>

namespace
{

// The tables are sampled in single precision exactly as below so that every build produces
// the same entries; the scalers look entries up without interpolating between them.

float SpanRatio(int32_t srcLo, int32_t srcHi, int32_t dstLo, int32_t dstHi)
{
    // Counts the steps between first and last pixel, not the pixels: 200 pixels onto 100 give 199
    // / 99 = 2.01. The floor of 1 keeps a one-pixel or empty destination from dividing by zero,
    // and the 64-bit subtraction cannot overflow.
    const int64_t srcSpan = std::max<int64_t>(int64_t(srcHi) - srcLo - 1, 1);
    const int64_t dstSpan = std::max<int64_t>(int64_t(dstHi) - dstLo - 1, 1);
    return static_cast<float>(srcSpan) / static_cast<float>(dstSpan);
}

/// Distance of entry i from the sample position for tables over [0, 2].
inline float DistanceOver2(int i)
{
    // The last index, 9999, lands exactly on 2.0, so the table includes the end of its range.
    const float fi = static_cast<float>(i);
    return (fi + fi) / 9999.0f;
}

/// Distance of entry i for tables over [0, 4].
inline float DistanceOver4(int i)
{
    return (static_cast<float>(i) * 4.0f) / 9999.0f;
}

// Weights fall linearly from 1 / f at distance 0 to 0 at distance f; with f = 2, distance 1 gets
// 0.25. f must not be zero, and an f above 2 would be cut off by the table's end.
void FillTent(std::vector<float>& table, float f)
{
    const float scale = 1.0f / f;
    for (int i = 0; i < kResampleTableSize; ++i)
    {
        // Capping the distance at f makes the entries past the kernel's edge zero instead of
        // negative.
        const float m = std::min(f, DistanceOver2(i));
        table[i] = (1.0f - m / f) * scale;
    }
}

// The two polynomial pieces meet without a jump: both give 0 at b = 1, and the outer one returns
// to 0 at b = 2. Between them the weight is negative, for example -0.0625 at b = 1.5.
void FillCubic(std::vector<float>& table)
{
    for (int i = 0; i < kResampleTableSize; ++i)
    {
        const float b = DistanceOver2(i);
        const float b2 = b * b;
        const float b3 = b * b * b;
        if (b <= 1.0f)
            table[i] = -2.5f * b2 + 1.5f * b3 + 1.0f;
        else if (b <= 2.0f)
            table[i] = -4.0f * b + 2.5f * b2 - 0.5f * b3 + 2.0f;
        else
            table[i] = 0.0f;
    }
}

/// Central lobe of the Lanczos kernel with a = 2, stretched by f. Beyond f every entry is
/// K(1) / f, which is practically zero (not exactly, since pi is rounded).
void FillSinc(std::vector<float>& table, float f)
{
    const double pi = 3.141592654;
    const float scale = 1.0f / f;
    for (int i = 0; i < kResampleTableSize; ++i)
    {
        const float x = std::min(DistanceOver4(i), f) / f;
        // 1 is the kernel's limit at distance 0, where the formula below would divide zero by
        // zero. At x = 0.5 that formula gives about 0.573.
        float k = 1.0f;
        if (x != 0.0f)
        {
            const double theta = static_cast<double>(x) * pi;
            k = static_cast<float>((std::sin(theta / 2.0) * 2.0 * std::sin(theta)) /
                                   (theta * pi * static_cast<double>(x)));
        }
        table[i] = k * scale;
    }
}

template <class T>
void Resample(Image<T>& dst, Image<T> const& src, IntRect const& srcRect, IntRect const& dstRect,
              ResampleFilter filter)
{
    if (srcRect.Width() == dstRect.Width() && srcRect.Height() == dstRect.Height())
    {
        dst.CopyFrom(src, src.buffer.bounds);
        return;
    }
    switch (filter)
    {
    case kResampleNearest:
        JzImageUtils::ScaleImageNearestNeighbor(dst, src, srcRect, dstRect);
        return;
    case kResampleTent:
        // Below four pixels the tent's taps would have to be mirrored more than once.
        if (src.buffer.bounds.Width() < 4 || src.buffer.bounds.Height() < 4)
        {
            JzImageUtils::ScaleImageNearestNeighbor(dst, src, srcRect, dstRect);
            return;
        }
        // The temporary table lives until the scaler returns, which matters because the scaler
        // keeps a pointer into it while it works.
        JzImageUtils::ScaleImage4tap(dst, src, srcRect, dstRect,
                                     ResampleKernelTable(filter, ResampleWidthFactor(srcRect, dstRect)));
        return;
    case kResampleCubic:
        JzImageUtils::ScaleImage4tap(dst, src, srcRect, dstRect, ResampleKernelTable(filter, 1.0f));
        return;
    case kResampleSincReduce:
        JzImageUtils::ScaleImage8tap(dst, src, srcRect, dstRect,
                                     ResampleKernelTable(filter, ResampleWidthFactor(srcRect, dstRect)));
        return;
    case kResampleSinc:
        JzImageUtils::ScaleImage8tap(dst, src, srcRect, dstRect, ResampleKernelTable(filter, 1.0f));
        return;
    case kResampleNearestShift:
        JzImageUtils::ScaleImageNearestNeighborShift(dst, src, srcRect, dstRect);
        return;
    default:
        return;
    }
}

/// Rows per strip of the parallel path: enough strips to balance the pool, each long enough that
/// the rows its taps share with the next strip are a small part of its work.
constexpr int kMinimumStripRows = 16;
constexpr unsigned kStripsPerImage = 64;

template <class T>
void ResampleInStrips(Image<T>& dst, Image<T> const& src, IntRect const& srcRect, IntRect const& dstRect,
                      ResampleFilter filter)
{
    IntRect const bounds = dst.bounds();
    if (bounds.IsEmpty())
        return;
    // A height of 100 gives 100 / 16 = 6 strips, 4000 is held at 64, and anything under 16 rows
    // still gets one.
    unsigned const strips = static_cast<unsigned>(
        std::max(1, std::min<int>(kStripsPerImage, bounds.Height() / kMinimumStripRows)));
    std::vector<std::unique_ptr<Image<T>>> views;
    for (IntRect const& rect : bounds.DivideIntoHorizontalStrips(strips))
        if (!rect.IsEmpty())
            views.push_back(std::make_unique<Image<T>>(dst, rect));
    // The tasks use views and the arguments by reference, so this relies on RunOnPool not
    // returning before the last strip has ended.
    RunOnPool(views.size(), [&](size_t k) { Resample(*views[k], src, srcRect, dstRect, filter); });
}

} // namespace

float ResampleWidthFactor(IntRect const& srcRect, IntRect const& dstRect)
{
    const float rX = SpanRatio(srcRect.x0, srcRect.x1, dstRect.x0, dstRect.x1);
    const float rY = SpanRatio(srcRect.y0, srcRect.y1, dstRect.y0, dstRect.y1);
    // One table serves both axes, so the stronger reduction sets the width for both. A ratio of
    // 2.01 gives 1.81, 3.02 gives 2.72 and is cut to 2, and enlargements end at 1.
    const float f = std::max(rY, rX) * 0.9f;
    if (f < 1.0f)
        return 1.0f;
    return f > 2.0f ? 2.0f : f;
}

std::vector<float> ResampleKernelTable(ResampleFilter filter, float widthFactor)
{
    std::vector<float> table;
    switch (filter)
    {
    case kResampleTent:
        table.resize(kResampleTableSize);
        FillTent(table, widthFactor);
        break;
    case kResampleCubic:
        table.resize(kResampleTableSize);
        FillCubic(table);
        break;
    case kResampleSincReduce:
        table.resize(kResampleTableSize);
        FillSinc(table, widthFactor);
        break;
    case kResampleSinc:
        table.resize(kResampleTableSize);
        FillSinc(table, 1.0f);
        break;
    // The empty table is a usable answer: the separable scalers return without writing when given
    // fewer than two entries.
    default:
        break;
    }
    return table;
}

void ResampleImage(Image<unsigned char>& dst, Image<unsigned char> const& src, IntRect const& srcRect,
                   IntRect const& dstRect, ResampleFilter filter)
{
    Resample(dst, src, srcRect, dstRect, filter);
}

void ResampleImage(Image<unsigned short>& dst, Image<unsigned short> const& src, IntRect const& srcRect,
                   IntRect const& dstRect, ResampleFilter filter)
{
    Resample(dst, src, srcRect, dstRect, filter);
}

// src must not share pixels with dst here, since one strip could then read rows that another is
// writing.
void ResampleImageOnAllCores(Image<unsigned char>& dst, Image<unsigned char> const& src,
                             IntRect const& srcRect, IntRect const& dstRect, ResampleFilter filter)
{
    ResampleInStrips(dst, src, srcRect, dstRect, filter);
}

void ResampleImageOnAllCores(Image<unsigned short>& dst, Image<unsigned short> const& src,
                             IntRect const& srcRect, IntRect const& dstRect, ResampleFilter filter)
{
    ResampleInStrips(dst, src, srcRect, dstRect, filter);
}
