#pragma once

// Working images in the scratch pool's bytes (imaging/core/ScratchPool.h) instead of fresh
// allocations of their own.

#include "imaging/core/Image.h"
#include "imaging/core/ScratchPool.h"

#include <cstdint>

/// An image over rect in pooled bytes (scratch::ImageBytes), which `block` receives and must keep
/// while the image is used; the samples are whatever the block held. A tile's working images
/// then fault their pages in once per 2 MiB on the first render and not at all on the next.
template <class T>
Image<T> PooledImage(PixelOrganization const& layout, IntRect const& rect, scratch::ImageBlock& block)
{
    block = scratch::ImageBytes(rect, int64_t(layout.totalChannels) * int64_t(sizeof(T)), int64_t(sizeof(T)));
    return Image<T>(layout, rect, reinterpret_cast<T*>(block.bytes.get()), block.rowBytes);
}

/// A single-channel image over rect in pooled bytes (PooledImage).
template <class T> SingleChannelImage<T> PooledPlane(IntRect const& rect, scratch::ImageBlock& block)
{
    block = scratch::ImageBytes(rect, int64_t(sizeof(T)), int64_t(sizeof(T)));
    return SingleChannelImage<T>(rect, reinterpret_cast<T*>(block.bytes.get()), block.rowBytes);
}
