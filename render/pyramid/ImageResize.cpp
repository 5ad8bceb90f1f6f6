/*
 * Resamples a destination image in tiles that run side by side on a thread pool and folds their
 * results into one code. ScaleImageTiled checks the two buffers and picks the sample type,
 * ScaleTiled wraps them in image views, MakeTileJobs cuts the destination into jobs, and ScaleTile
 * carries out one job. The jobs share the source for reading and write separate parts of the
 * destination, so they need no lock.
 */
#include "render/pyramid/ImageResize.h"

#include "imaging/core/Image.h"
#include "imaging/core/JzImageBuffer.h"
#include "imaging/core/PoolRun.h"
#include "imaging/resample/ResampleImage.h"

#include <algorithm>
#include <new>
#include <vector>

// Success leaves the total alone, so an earlier failure survives later good tiles: 0, -108, 0
// gives -108, while -108, -1 gives -1.
void ReduceScaleResult(JzResult& total, JzResult const& r)
{
    if (r.code == JzResult::kAborted || r.code == JzResult::kFailed)
        total = JzResult::kFailed;
    else if (r.code == JzResult::kOutOfMemory)
        total = JzResult::kOutOfMemory;
}

namespace ImageResize
{

template <class T> JzResult ScaleTile<T>::operator()(std::shared_ptr<ScaleTileData<T>> const& job) const
{
    // An exception must not leave a tile job, which runs on a pool thread; it becomes the job's
    // result code.
    try
    {
        ResampleImage(*job->destination, *job->source, job->sourceRect, job->destinationRect, job->filter);
        return JzResult::kSuccess;
    }
    catch (std::bad_alloc const&)
    {
        return JzResult::kOutOfMemory;
    }
    catch (...)
    {
        return JzResult::kFailed;
    }
}

template <class T>
std::vector<std::shared_ptr<ScaleTileData<T>>>
MakeTileJobs(Image<T>& destination, std::shared_ptr<Image<T> const> const& source, IntRect const& sourceRect,
             IntRect const& destinationRect, int filter, int jobCount,
             std::shared_ptr<void const> const& destinationOwner)
{
    std::vector<std::shared_ptr<ScaleTileData<T>>> jobs;
    if (destination.bounds().IsEmpty())
        return jobs;
    // The count is raised to 1 before the cast, because -1 as unsigned would ask for 4294967295
    // tiles.
    for (IntRect const& tile :
         destination.bounds().DivideIntoSquares(static_cast<unsigned>(std::max(1, jobCount))))
    {
        if (tile.IsEmpty())
            continue;
        auto job = std::make_shared<ScaleTileData<T>>();
        job->destination = std::make_shared<Image<T>>(destination, tile);
        job->source = source;
        job->sourceRect = sourceRect;
        job->destinationRect = destinationRect;
        job->filter = filter;
        job->destinationOwner = destinationOwner;
        jobs.push_back(std::move(job));
    }
    return jobs;
}

namespace
{

template <class T>
JzResult ScaleTiled(JzImageBuffer& destination, JzImageBuffer const& source,
                    PixelOrganization const& organization, IntRect const& sourceRect,
                    IntRect const& destinationRect, int filter, int jobCount)
{
    // Views only: the caller's buffers outlive the blocking run below.
    Image<T> to(organization, destination.bounds, reinterpret_cast<T*>(destination.data),
                destination.rowBytes);
    auto const view = std::make_shared<ReadOnlyView<Image<T>> const>(
        organization, source.bounds, reinterpret_cast<T const*>(source.data), source.rowBytes);
    // The pointer names the image inside the view but shares ownership of the view, so each job
    // that copies it keeps the view alive.
    std::shared_ptr<Image<T> const> const from(view, &**view);
    auto const jobs = MakeTileJobs<T>(to, from, sourceRect, destinationRect, filter, jobCount);
    if (jobs.empty())
        return JzResult::kSuccess;
    // Each job writes its own slot of a vector that is sized beforehand, so the threads never
    // touch the same element.
    std::vector<JzResult> results(jobs.size());
    RunOnPool(jobs.size(), [&](size_t i) { results[i] = ScaleTile<T>()(jobs[i]); });
    JzResult total = JzResult::kSuccess;
    // Folded after the run and in job order, so the total does not depend on which tile ended
    // first.
    for (JzResult const& result : results)
        ReduceScaleResult(total, result);
    return total;
}

bool Matches(JzImageBuffer const& buffer, int bytesPerChannel, PixelOrganization const& organization)
{
    return buffer.bytesPerChannel == bytesPerChannel && buffer.channels == organization.totalChannels;
}

} // namespace

JzResult ScaleImageTiled(JzImageBuffer& destination, JzImageBuffer const& source, int bytesPerChannel,
                         PixelOrganization const& organization, IntRect const& sourceRect,
                         IntRect const& destinationRect, int filter, int jobCount)
{
    // Tested before the empty destination, so an unsupported depth fails even when there is
    // nothing to fill.
    if (bytesPerChannel != 1 && bytesPerChannel != 2)
        return JzResult::kFailed;
    // This comes before the layout checks: with no pixels to write, a null or empty source is no
    // failure.
    if (destination.bounds.IsEmpty())
        return JzResult::kSuccess;
    // A buffer of another layout than the one named would be read or written past its rows; an
    // empty source has nothing to sample.
    if (!Matches(destination, bytesPerChannel, organization) ||
        !Matches(source, bytesPerChannel, organization) || source.bounds.IsEmpty() || sourceRect.IsEmpty() ||
        destinationRect.IsEmpty() || !destination.data || !source.data)
        return JzResult::kFailed;
    if (bytesPerChannel == 2)
        return ScaleTiled<unsigned short>(destination, source, organization, sourceRect, destinationRect,
                                          filter, jobCount);
    return ScaleTiled<unsigned char>(destination, source, organization, sourceRect, destinationRect, filter,
                                     jobCount);
}

// The templates are defined in this source file, so other sources can link only against the sample
// types instantiated here; a new one needs its own lines.
template struct ScaleTile<unsigned char>;
template struct ScaleTile<unsigned short>;
template std::vector<std::shared_ptr<ScaleTileData<unsigned char>>>
MakeTileJobs(Image<unsigned char>&, std::shared_ptr<Image<unsigned char> const> const&, IntRect const&,
             IntRect const&, int, int, std::shared_ptr<void const> const&);
template std::vector<std::shared_ptr<ScaleTileData<unsigned short>>>
MakeTileJobs(Image<unsigned short>&, std::shared_ptr<Image<unsigned short> const> const&, IntRect const&,
             IntRect const&, int, int, std::shared_ptr<void const> const&);

} // namespace ImageResize
