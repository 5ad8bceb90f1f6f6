/*
 * Builds a chain of images, each half the size of the one before, with an optional mask chain
 * beside it, and picks the level that suits a requested rectangle. Build allocates every level,
 * then advancePyramid starts one pool run per level, since each level is scaled from the previous
 * one. The end of a run comes back through the watcher and levelRunFinished, which needs a running
 * event loop. buildCounter_ is both the number of finished levels and the index of the next one to
 * make. Reset cancels a run and empties everything.
 */
#include "render/pyramid/ImagePyramid.h"

#include "imaging/core/Image.h"
#include "imaging/core/PoolMap.h"
#include "imaging/diagnostics/Console.h"
#include "imaging/resample/ResampleImage.h"
#include "platform/process/ProcessorCount.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QString>
#include <algorithm>
#include <cmath>
#include <new>

namespace
{

// ln 2 as the level arithmetic has always used it; with single-precision logarithms this decides
// the level count at exact powers of two (8192 gives 8 levels, not 9).
constexpr float kLn2 = 0.6931472f;

float Log2f(float v)
{
    return std::log(v) / kLn2;
}

// Scales the whole source onto the whole destination, so the two bounds alone set the scale.
std::vector<std::shared_ptr<ImageResize::ScaleTileData<unsigned char>>>
MakeLevelJobs(std::shared_ptr<Image<unsigned char>> const& destination,
              std::shared_ptr<Image<unsigned char>> const& source, int jobs)
{
    return ImagePyramid::MakeLevelTasks(destination, source, source->bounds(), destination->bounds(),
                                        kResampleTent, jobs);
}

JzResult ScaleByteTile(std::shared_ptr<ImageResize::ScaleTileData<unsigned char>> const& job)
{
    return ImageResize::ScaleTile<unsigned char>()(job);
}

} // namespace

// Half the usable processors, but at least one: 8 give 4 jobs, and 1 gives 1 rather than 0. A
// level with a mask asks for this number twice, once per image.
ImagePyramid::ImagePyramid(QObject* parent)
    : QObject(parent), jobsPerLevel_(std::max(1, platform::UsableProcessorCount() / 2)),
      tileRunner_(&ScaleByteTile)
{
    Reset();
    connect(&watcher_, &QFutureWatcher<void>::finished, this, &ImagePyramid::levelRunFinished);
}

ImagePyramid::~ImagePyramid() = default;

// Null restores the default. A run already started keeps the runner it was given; the new one
// applies from the next level on.
void ImagePyramid::SetTileRunner(TileRunner runner)
{
    tileRunner_ = runner ? runner : &ScaleByteTile;
}

// Halving stops once the shorter side is down to roughly 32 to 64 pixels. For m = 1000 the
// logarithm is about 9.97, so extra is 9 - 5 = 4 and there are 5 levels; sides of 63 or less give
// only the image itself.
int ImagePyramid::LevelCountForShorterSide(int m)
{
    if (m <= 0)
        return 1;
    float const extra = std::floor(Log2f(static_cast<float>(m))) - 5.0f;
    return extra > 0.0f ? static_cast<int>(extra) + 1 : 1;
}

// Success means that the levels are allocated and the work has begun, not that it is done;
// PyramidCompleted reports that. An image with a single level emits the signal inside this call,
// so connect before calling. Allocating everything up front lets a lack of memory be reported
// here, before any run starts.
JzResult ImagePyramid::Build(std::shared_ptr<Image<unsigned char>> const& image,
                             std::shared_ptr<Image<unsigned char>> const& mask)
{
    Reset();
    if (!image)
        return JzResult::kFailed;
    try
    {
        hasMask_ = mask != nullptr;
        IntRect rect = image->bounds();
        int const levelCount = LevelCountForShorterSide(std::min(rect.Width(), rect.Height()));
        levels_.resize(levelCount);
        // Level 0 is the caller's own image, not a copy, so later changes to its pixels show here
        // and in levels still to be scaled.
        levels_[0] = image;
        if (hasMask_)
        {
            maskLevels_.resize(levelCount);
            // The mask is copied into an image with the bounds of level 0, so both chains share
            // their rectangles. Where the mask does not reach, the value stays 0.
            maskLevels_[0] = std::make_shared<Image<unsigned char>>(PixelOrganization::SingleChannel(), rect);
            maskLevels_[0]->Fill(0, rect);
            maskLevels_[0]->CopyFrom(*mask, mask->bounds());
        }
        for (int i = 1; i < levelCount; ++i)
        {
            // The rectangle carries over from pass to pass, so level i is about 1/2^i of the
            // image's size.
            rect.ZoomOut(2);
            levels_[i] = std::make_shared<Image<unsigned char>>(image->organization, rect);
            if (hasMask_)
                maskLevels_[i] =
                    std::make_shared<Image<unsigned char>>(PixelOrganization::SingleChannel(), rect);
        }
    }
    catch (std::bad_alloc const& e)
    {
        Jz_WriteToConsole(QString("Ran out of memory creating the image pyramid (%1). Cleaning up...")
                              .arg(QString(e.what())));
        Reset();
        return JzResult::kOutOfMemory;
    }
    catch (...)
    {
        Reset();
        return JzResult::kFailed;
    }
    // advancePyramid raises this to 1 at once, which counts level 0 as finished.
    buildCounter_ = 0;
    advancePyramid();
    return JzResult::kSuccess;
}

void ImagePyramid::levelRunFinished()
{
    // Drops a notice that arrives after Reset, or one from an earlier run while the current run is
    // still going.
    if (!levelRunPending_ || !levelRun_.Future().isFinished())
        return;
    levelRunPending_ = false;
    advancePyramid();
}

// Takes in the run that just ended, if any, then starts the next level or announces completion.
// With 5 levels there are 4 runs, and the signal follows when the counter reaches 5.
void ImagePyramid::advancePyramid()
{
    ++buildCounter_;
    QFuture<void> const ended = levelRun_.Future();
    // A cancelled run is not evaluated, as its results may be incomplete.
    if (ended.isFinished() && !ended.isCanceled())
    {
        JzResult result = JzResult::kSuccess;
        for (JzResult const& tile : levelRun_.Results())
            ReduceScaleResult(result, tile);
        // Consumed: the same result must not end this build a second time.
        levelRun_ = PoolMap();
        if (!result.Succeeded())
        {
            // A failed level empties the whole pyramid, and PyramidCompleted is not emitted.
            Reset();
            return;
        }
    }
    if (levels_.empty())
        return;
    if (buildCounter_ >= static_cast<int>(levels_.size()) || levelRun_.Future().isRunning())
    {
        levelJobs_.clear();
        maskLevelJobs_.clear();
        emit PyramidCompleted();
        return;
    }

    int const k = buildCounter_;
    levelJobs_ = MakeLevelJobs(levels_[k], levels_[k - 1], jobsPerLevel_);
    maskLevelJobs_.clear();
    if (hasMask_)
    {
        maskLevelJobs_ = MakeLevelJobs(maskLevels_[k], maskLevels_[k - 1], jobsPerLevel_);
        // Image and mask tiles go into one run, so a single counter holds for both chains: a
        // finished level has its mask finished too.
        levelJobs_.insert(levelJobs_.end(), maskLevelJobs_.begin(), maskLevelJobs_.end());
    }

    // The run keeps its own copy of the jobs, which keep their images: a pyramid destroyed or reset
    // meanwhile does not wait for it.
    levelRun_ =
        PoolMap::Start(static_cast<int>(levelJobs_.size()), [jobs = levelJobs_, run = tileRunner_](int i)
                       { return run(jobs[static_cast<size_t>(i)]); });
    // A run that is already over is taken in directly instead of through the watcher. The
    // recursion is bounded by the level count, as each call raises the counter.
    if (levelRun_.Future().isFinished())
    {
        advancePyramid();
        return;
    }
    // Set before the watcher gets the future, because levelRunFinished ignores a notice without
    // this flag.
    levelRunPending_ = true;
    watcher_.setFuture(levelRun_.Future());
}

void ImagePyramid::Reset()
{
    // Cleared first: the finished() of the run being cancelled may arrive while events are
    // served below, and must not advance anything.
    levelRunPending_ = false;
    QFuture<void> running = levelRun_.Future();
    // Repeats the cancel until neither the watcher nor the future reports running. User input is
    // held back while events are served, but other events can still run slots here. Without an
    // application object it blocks instead.
    while (watcher_.isRunning() || running.isRunning())
    {
        watcher_.cancel();
        running.cancel();
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        else
            running.waitForFinished();
    }
    // Replacing the run keeps the next Build's first advancePyramid from taking in old results.
    levelRun_ = PoolMap();
    buildCounter_ = 0;
    levels_.clear();
    maskLevels_.clear();
    levelJobs_.clear();
    maskLevelJobs_.clear();
    hasMask_ = false;
}

// The request is in the coordinates of the level to be chosen, and the smallest finished level
// that can hold it wins. With a base of 1000 x 800 and a request whose shorter side is 180,
// log2(800 / 180) is about 2.15, so the search starts at level 2, whose shorter side is about 200.
// Index 0 is also the answer for an empty pyramid and for a request that leaves level 0.
int ImagePyramid::LevelIndexForRect(IntRect const& request) const
{
    if (levels_.empty() || buildCounter_ < 1 || !request.EnclosedBy(levels_[0]->bounds()))
        return 0;
    IntRect const& base = levels_[0]->bounds();
    float const e = std::floor(Log2f(static_cast<float>(std::min(base.Width(), base.Height()))) -
                               Log2f(static_cast<float>(std::min(request.Width(), request.Height()))));
    // While a build is going on, only finished levels count: with buildCounter_ at 2 the last
    // usable index is 1.
    int const last = std::min(buildCounter_, static_cast<int>(levels_.size())) - 1;
    // An empty request gives an infinite or undefined e; the comparisons keep the index in range.
    int i = 0;
    if (e > 0.0f)
        i = e >= static_cast<float>(last) ? last : static_cast<int>(e);
    // The shorter side says nothing about position or length, so a request lying beyond a small
    // level's edge steps back to a larger one. An overhang of up to 2 pixels is accepted.
    while (i > 0 && !request.EnclosedBy(levels_[i]->bounds().Expanded(2)))
        --i;
    return i;
}

std::shared_ptr<Image<unsigned char>> ImagePyramid::GetLevelForRect(IntRect const& request) const
{
    return Level(LevelIndexForRect(request));
}

std::shared_ptr<Image<unsigned char>> ImagePyramid::GetMaskLevelForRect(IntRect const& request) const
{
    return MaskLevel(LevelIndexForRect(request));
}

// Checks only the index, so during a build it can return a level that is allocated but not yet
// filled; GetLevelForRect picks from finished ones. Outside the range the result is null.
std::shared_ptr<Image<unsigned char>> ImagePyramid::Level(int index) const
{
    return index >= 0 && index < static_cast<int>(levels_.size()) ? levels_[index] : nullptr;
}

// Null for every index when the pyramid was built without a mask.
std::shared_ptr<Image<unsigned char>> ImagePyramid::MaskLevel(int index) const
{
    return index >= 0 && index < static_cast<int>(maskLevels_.size()) ? maskLevels_[index] : nullptr;
}

// The destination goes in twice: as the image to write, and as the shared pointer through which
// the jobs keep it alive.
std::vector<std::shared_ptr<ImageResize::ScaleTileData<unsigned char>>>
ImagePyramid::MakeLevelTasks(std::shared_ptr<Image<unsigned char>> const& destination,
                             std::shared_ptr<Image<unsigned char>> const& source, IntRect const& sourceRect,
                             IntRect const& destinationRect, int filter, int jobCount)
{
    return ImageResize::MakeTileJobs<unsigned char>(*destination, source, sourceRect, destinationRect, filter,
                                                    jobCount, destination);
}

std::vector<std::shared_ptr<ImageResize::ScaleTileData<unsigned short>>>
ImagePyramid::MakeLevelTasks(std::shared_ptr<Image<unsigned short>> const& destination,
                             std::shared_ptr<Image<unsigned short>> const& source, IntRect const& sourceRect,
                             IntRect const& destinationRect, int filter, int jobCount)
{
    return ImageResize::MakeTileJobs<unsigned short>(*destination, source, sourceRect, destinationRect,
                                                     filter, jobCount, destination);
}
