#pragma once

#include "imaging/core/Image.h"
#include "imaging/core/IntRect.h"

#include <vector>

/// Filter code passed to ResampleImage. Plain int: callers store and pass the number.
using ResampleFilter = int;

enum ResampleFilterCode : int
{
    kResampleNearest = 0,
    kResampleTent = 1,
    kResampleCubic = 2,      ///< Catmull-Rom, a = -0.5
    kResampleSincReduce = 3, ///< windowed sinc, widened with the reduction
    kResampleSinc = 4,       ///< windowed sinc at its natural width
    kResampleNearestShift = 5,
};

/// Entries of every kernel table that ResampleImage builds.
constexpr int kResampleTableSize = 10000;

/// Maps srcRect of src onto dstRect of the destination's coordinate space and fills dst over
/// its own bounds (dstRect only fixes the mapping, so a tile of the destination can be passed
/// with the full dstRect). Rectangles of equal size copy the source's pixels at their own
/// coordinates, whatever the code. An unknown code leaves dst unchanged. Throws std::bad_alloc
/// before anything is written.
void ResampleImage(Image<unsigned char>& dst, Image<unsigned char> const& src, IntRect const& srcRect,
                   IntRect const& dstRect, ResampleFilter filter);
void ResampleImage(Image<unsigned short>& dst, Image<unsigned short> const& src, IntRect const& srcRect,
                   IntRect const& dstRect, ResampleFilter filter);

/// ResampleImage with the destination cut into strips of rows that Qt's global thread pool fills
/// at the same time, for whole-image resampling outside the render pipeline (whose own tasks
/// already fill the pool). Every destination pixel depends on its own position only, so the result
/// is ResampleImage's whatever the thread count. Throws std::bad_alloc, the strips finished so far
/// then written.
void ResampleImageOnAllCores(Image<unsigned char>& dst, Image<unsigned char> const& src,
                             IntRect const& srcRect, IntRect const& dstRect, ResampleFilter filter);
void ResampleImageOnAllCores(Image<unsigned short>& dst, Image<unsigned short> const& src,
                             IntRect const& srcRect, IntRect const& dstRect, ResampleFilter filter);

/// Widening of the tent and the reducing sinc kernel for this mapping: 0.9 x the larger axis
/// ratio of pixel spans, clamped to [1, 2].
float ResampleWidthFactor(IntRect const& srcRect, IntRect const& dstRect);

/// The kernel table ResampleImage passes to the scalers for codes 1 to 4 (kResampleTableSize
/// entries, not normalised); widthFactor is used by codes 1 and 3. Empty for other codes.
std::vector<float> ResampleKernelTable(ResampleFilter filter, float widthFactor);
