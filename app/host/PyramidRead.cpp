/*
 * Fills scaled preview and thumbnail reads from already reduced copies of the source rather than
 * from its full-size pixels. One route asks the live pyramid for a level, the other searches a
 * mutex-guarded list of shared levels published earlier; both end in the same tiled tent resample.
 * When no level serves, the caller's readDirect supplies both the pixels and the result code.
 */
#include "app/host/PyramidRead.h"

#include "imaging/core/Image.h"
#include "imaging/core/IntRect.h"
#include "imaging/resample/ResampleImage.h"
#include "platform/process/ProcessorCount.h"
#include "render/pyramid/ImagePyramid.h"
#include "render/pyramid/ImageResize.h"

#include <new>

namespace
{

int ScaleLevel(Image<unsigned char> const& level, JzImageBuffer& target, IntRect const& request, int jobs)
{
    try
    {
        return ImageResize::ScaleImageTiled(target, level.buffer, 1, level.organization, level.bounds(),
                                            request, kResampleTent, jobs);
    }
    catch (std::bad_alloc const&)
    {
        return -108;
    }
}

} // namespace

int ReadScaledFromPyramid(ImagePyramid const& pyramid, Image<unsigned char>& target,
                          Vector2<int> const& scaledSize, bool usePyramid,
                          std::function<int()> const& readDirect)
{
    if (target.bounds().IsEmpty())
        return 0;
    if (pyramid.BuildCounter() < 1 || !usePyramid)
        return readDirect();
    IntRect const request(0, 0, scaledSize.x, scaledSize.y);
    std::shared_ptr<Image<unsigned char>> const level = pyramid.GetLevelForRect(request);
    // A pyramid reset between the counter and the level leaves no level to scale from.
    if (!level)
        return readDirect();
    return ScaleLevel(*level, target.buffer, request, platform::UsableProcessorCount());
}

void FinishedPyramidLevels::Publish(ImagePyramid const& pyramid, int imageId)
{
    // Collected before the lock is taken, so readers wait only for the swap of the list and its
    // id.
    std::vector<std::shared_ptr<Image<unsigned char>>> levels;
    for (int i = 0; i < pyramid.LevelCount(); ++i)
    {
        if (std::shared_ptr<Image<unsigned char>> level = pyramid.Level(i))
            levels.push_back(std::move(level));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    levels_ = std::move(levels);
    imageId_ = imageId;
}

void FinishedPyramidLevels::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    levels_.clear();
    imageId_ = -1;
}

int FinishedPyramidLevels::ReadScaled(int imageId, JzImageBuffer& target, Vector2<int> const& scaledSize,
                                      int jobs, std::function<int()> const& readDirect) const
{
    std::shared_ptr<Image<unsigned char>> level;
    if (target.bytesPerChannel == 1 && !target.bounds.IsEmpty())
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An id of -1 marks an empty store, so a request for -1 must not match it.
        if (imageId_ == imageId && imageId != -1)
        {
            // The levels shrink from the first to the last: the last that still covers the size.
            for (std::shared_ptr<Image<unsigned char>> const& candidate : levels_)
            {
                // With levels 800, 400 and 200 wide and a request 300 wide, 800 and 400 both pass
                // and the later one, 400, is kept.
                IntRect const bounds = candidate->bounds();
                if (bounds.Width() >= scaledSize.x && bounds.Height() >= scaledSize.y &&
                    candidate->organization.totalChannels == target.channels)
                    level = candidate;
            }
        }
    }
    // The shared pointer keeps the chosen level alive without the lock, so Clear may run during
    // the resample.
    if (!level)
        return readDirect();
    return ScaleLevel(*level, target, IntRect(0, 0, scaledSize.x, scaledSize.y), jobs);
}
