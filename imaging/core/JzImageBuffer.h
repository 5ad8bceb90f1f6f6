#pragma once

#include "imaging/core/IntRect.h"

#include <cstddef>
#include <cstdint>

/// Raw interleaved storage of an image over absolute bounds. Rows are padded to a
/// multiple of 4 bytes. Sizes are checked in 64-bit before allocating: a geometry whose
/// row bytes or sample offsets do not fit int32 throws std::bad_alloc, so a buffer is never
/// smaller than its geometry says.
class JzImageBuffer
{
public:
    /// First byte of the pixel at (bounds.x0, bounds.y0); null for an empty buffer.
    unsigned char* data = nullptr;
    int32_t rowBytes = 0;
    int32_t bytesPerPixel = 0;
    int32_t bytesPerChannel = 0;
    int32_t channels = 0;
    IntRect bounds;
    bool ownsData = false;
    /// Steps in samples (units of bytesPerChannel), so typed code never divides.
    int32_t pixelStep = 0;
    int32_t rowStep = 0;
    int32_t rowPixelStep = 0;

    JzImageBuffer() = default;
    /// Owning buffer; the bytes are left unset. Throws std::bad_alloc when the size does
    /// not fit, std::invalid_argument for a non-positive channel count or sample size.
    JzImageBuffer(IntRect const& bounds, int bytesPerChannel, int channels);
    /// Wraps storage owned elsewhere; it must outlive this buffer. rowBytes must be a
    /// multiple of bytesPerChannel and at least width x bytesPerPixel.
    JzImageBuffer(IntRect const& bounds, int bytesPerChannel, int channels, void* data, int rowBytes);
    virtual ~JzImageBuffer();

    JzImageBuffer(JzImageBuffer const&) = delete;
    JzImageBuffer& operator=(JzImageBuffer const&) = delete;
    JzImageBuffer(JzImageBuffer&& other) noexcept;
    JzImageBuffer& operator=(JzImageBuffer&& other) noexcept;

    int32_t Width() const { return bounds.x1 > bounds.x0 ? bounds.x1 - bounds.x0 : 0; }
    int32_t Height() const { return bounds.y1 > bounds.y0 ? bounds.y1 - bounds.y0 : 0; }

    /// Byte address of pixel (x, y); no range check.
    unsigned char* PixelAddress(int x, int y) const
    {
        return data + static_cast<ptrdiff_t>(y - bounds.y0) * rowBytes +
               static_cast<ptrdiff_t>(x - bounds.x0) * bytesPerPixel;
    }

    /// Copies the raw bytes of rect (clipped to both buffers) row by row. Both buffers
    /// must have the same bytesPerPixel; nothing is converted.
    void CopyFrom(IntRect const& rect, JzImageBuffer const& source);

    /// Row length of width pixels padded to 4 bytes, checked to fit in int32.
    /// Throws std::bad_alloc when it does not.
    static int32_t PaddedRowBytes(int64_t width, int64_t bytesPerPixel);
    /// Total bytes of a buffer with the given geometry, checked to be addressable.
    /// Throws std::bad_alloc when it is not.
    static size_t CheckedByteCount(int64_t height, int64_t rowBytes);

private:
    void SetGeometry(IntRect const& bounds, int bytesPerChannel, int channels, int64_t rowBytes);
    void Release() noexcept;
};
