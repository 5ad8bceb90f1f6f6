#pragma once

#include "imaging/core/IntRect.h"
#include "imaging/core/JzResult.h"
#include "imaging/core/PixelOrganization.h"

#include <memory>
#include <vector>

class JzImageBuffer;
template <class T> class Image;

// Scaling of a whole image split into tiles of the destination that run in parallel on Qt's
// global thread pool. Each tile maps the whole source rectangle onto the whole destination
// rectangle and computes only its own pixels, so the result does not depend on how many tiles
// there are. T = unsigned char, unsigned short.

/// Folds one tile's result into the total: 1 and -1 make it -1, -108 makes it -108, 0 leaves it.
/// The total is the code of the last failing tile in reduce order (an abort counts as a failure:
/// a scale is never cancelled on purpose).
void ReduceScaleResult(JzResult& total, JzResult const& r);

namespace ImageResize
{

/// One tile job: the part of the destination that the job writes, seen through a view that owns
/// nothing, and the whole source.
template <class T> struct ScaleTileData
{
    /// The destination restricted to the tile (same buffer, first sample at the tile's corner).
    std::shared_ptr<Image<T>> destination;
    std::shared_ptr<Image<T> const> source;
    IntRect sourceRect;
    IntRect destinationRect;
    /// A ResampleFilter code.
    int filter = 1;
    /// Keeps the image behind the destination view alive while a background job runs; null when
    /// the caller waits for the jobs itself.
    std::shared_ptr<void const> destinationOwner;
};

/// The map function of the tile jobs: resamples the job's source rectangle onto its destination
/// rectangle, writing the tile only. 0; -108 when memory runs out; -1 for any other exception.
template <class T> struct ScaleTile
{
    using result_type = JzResult;
    JzResult operator()(std::shared_ptr<ScaleTileData<T>> const& job) const;
};

/// The tile jobs of one scale: the destination's bounds divided into at most jobCount tiles,
/// closest to square; one job per tile that has pixels. destinationOwner is handed to every job.
template <class T>
std::vector<std::shared_ptr<ScaleTileData<T>>>
MakeTileJobs(Image<T>& destination, std::shared_ptr<Image<T> const> const& source, IntRect const& sourceRect,
             IntRect const& destinationRect, int filter, int jobCount,
             std::shared_ptr<void const> const& destinationOwner = nullptr);

/// Maps sourceRect of the source buffer onto destinationRect and fills the destination buffer
/// over its own bounds, in jobCount tiles on the global thread pool; returns when all are done.
/// Both buffers hold samples of bytesPerChannel (1 or 2; anything else gives -1) laid out as
/// organization says; a buffer whose channel count or depth disagrees gives -1. An empty
/// destination gives 0. Otherwise the reduced result of the tiles.
JzResult ScaleImageTiled(JzImageBuffer& destination, JzImageBuffer const& source, int bytesPerChannel,
                         PixelOrganization const& organization, IntRect const& sourceRect,
                         IntRect const& destinationRect, int filter, int jobCount);

} // namespace ImageResize
