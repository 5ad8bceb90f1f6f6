#pragma once

#include "imaging/core/IntRect.h"
#include "imaging/core/Vector2.h"

class JzImageBuffer;

/// What the full-resolution render reads from and writes to the host: the pixel side of the
/// application's host adapter. Results are 0 on success, -1 for an unsupported combination of
/// depths or a failed transfer, -108 for exhausted memory. Which thread may call what is written
/// in IHostAdapter, which extends this.
class HostPixelAccess
{
public:
    virtual ~HostPixelAccess() = default;
    /// 1 or 2 for the current image.
    virtual int GetBytesPerChannel() = 0;
    /// The host supplies a selection mask for the current image.
    virtual bool HasHostMask() = 0;
    /// Fills the buffer with the host mask over rect at full resolution, in the buffer's depth.
    virtual int ReadMaskPixels(IntRect const& rect, JzImageBuffer& mask) = 0;
    /// Fills the buffer's bounds with the whole source image resampled to imageSize, converting
    /// the depth to the buffer's.
    virtual int ReadScaledSourcePixels(JzImageBuffer& target, Vector2<int> const& imageSize) = 0;
    /// Hands the rendered pixels of the buffer's bounds to the host.
    virtual int WriteOutputPixels(JzImageBuffer const& pixels) = 0;
};
