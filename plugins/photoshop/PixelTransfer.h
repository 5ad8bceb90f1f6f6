#pragma once

// The checks that every pixel request of the application passes before the plug-in builds a view
// over a shared buffer or host memory. The application names the geometry; nothing it says is
// trusted until it is shown to stay inside what is really mapped.

#include "imaging/core/IntRect.h"

#include <cstdint>

/// Longest edge of a block that the plug-in serves; larger than any host document.
constexpr int32_t kMaxBlockEdge = 300000;

/// A block of width x height pixels laid out with rowBytes between rows and bytesPerChannel x
/// channels bytes per pixel.
struct BlockLayout
{
    IntRect rect;
    int32_t rowBytes = 0;
    int32_t bytesPerChannel = 0;
    int32_t channels = 0;
};

/// True when the layout can be viewed safely over mappedBytes bytes: the rectangle is non-negative
/// (x0, y0 >= 0, x1 >= x0, y1 >= y0) with edges of at most kMaxBlockEdge; bytes per channel is 1 or 2
/// (or 4 when allowFour); 1 to 5 channels; row bytes a whole number of samples and at least one
/// pixel row; and every byte of the block lies within mappedBytes.
bool IsServableBlock(BlockLayout const& layout, int64_t mappedBytes, bool allowFour);

/// The bytes from the first to past the last byte of the block's pixels (0 for an empty block).
int64_t BlockExtent(BlockLayout const& layout);
