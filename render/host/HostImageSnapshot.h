#pragma once

#include "imaging/core/IntRect.h"
#include "imaging/core/PixelOrganization.h"
#include "imaging/core/Vector2.h"

#include <QString>
#include <memory>
#include <mutex>

class JzImageBuffer;

/// The current image of a host adapter as every thread sees it: its id, areas, layout, selection
/// flags and pixels, never changed once published. An adapter publishes a new snapshot when the
/// current image changes or when more of it (its pixels, its mask) has arrived; a reader copies the
/// shared pointer once and answers everything from that copy, so a switch meanwhile can neither
/// mix two images nor free pixels the reader still uses.
struct HostImageSnapshot
{
    /// -1: no current image.
    int id = -1;
    QString name;
    IntRect imageRect;
    IntRect layerRect;
    IntRect selectionRect;
    PixelOrganization organisation{ColorSpace::RGB, 3, false};
    /// 1 or 2; 0 without an image.
    int bytesPerChannel = 0;
    bool hasSelection = false;
    bool hostMask = false;
    /// The layer at the image's depth over layerRect; null until it has been read.
    std::shared_ptr<JzImageBuffer const> pixels;
    /// The layer at 8 bits: the same buffer as pixels for an 8-bit image, null for a 16-bit one
    /// that has no 8-bit copy (reads then convert what they need).
    std::shared_ptr<JzImageBuffer const> bytePixels;
    /// The host mask over selectionRect; null until it has been read.
    std::shared_ptr<JzImageBuffer const> mask;
};

/// Where an adapter keeps its current snapshot: one mutex around one shared pointer. Readers on
/// any thread take a copy; the adapter's thread swaps in the next one. The old snapshot is let go
/// outside the lock, and lives on for as long as a reader holds it.
class HostImageSlot
{
public:
    HostImageSlot() : current_(std::make_shared<HostImageSnapshot const>()) {}

    /// Never null: without an image, a snapshot with id -1.
    std::shared_ptr<HostImageSnapshot const> Get() const
    {
        std::lock_guard<std::mutex> const lock(mutex_);
        return current_;
    }
    void Publish(std::shared_ptr<HostImageSnapshot const> next)
    {
        if (!next)
            next = std::make_shared<HostImageSnapshot const>();
        std::lock_guard<std::mutex> const lock(mutex_);
        current_.swap(next);
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<HostImageSnapshot const> current_;
};

/// ReadSourcePixels and ReadScaledSourcePixels over one snapshot, shared by the adapters: fills the
/// target's bounds with the layer resampled to scaledSize (copied at the layer's own size),
/// converting 16 bits to 8 for an 8-bit target. 0 on success; -1 without pixels or for a target
/// of other channels or a wider depth; -108 when memory ran out. Scaled reads run jobCount tiles
/// on Qt's global pool and return when all are done.
int ReadSnapshotPixels(HostImageSnapshot const& image, JzImageBuffer& target, Vector2<int> const& scaledSize,
                       int jobCount);
