#pragma once

#include "imaging/core/IntRect.h"
#include "imaging/core/JzResult.h"
#include "imaging/core/PoolMap.h"
#include "render/pyramid/ImageResize.h"

#include <QFutureWatcher>
#include <QObject>
#include <memory>
#include <vector>

template <class T> class Image;

/// Reduced copies of the current image for the preview: the image itself and copies halved again
/// and again, down to a shorter side of at least 32 pixels, plus the same levels of the host's
/// selection mask when there is one. Levels are built in the background one at a time, each from
/// the one before, as tiles scaled in parallel on Qt's global thread pool; readers take the most
/// reduced finished level that still covers what they need.
///
/// GUI thread only (Build, advancePyramid, Reset, GetLevelForRect); the tile jobs write disjoint
/// tiles of the level being built, and readers may use finished levels meanwhile.
class ImagePyramid : public QObject
{
    Q_OBJECT

public:
    explicit ImagePyramid(QObject* parent = nullptr);
    /// Does not wait: a running level keeps its images alive through its jobs until it ends.
    ~ImagePyramid() override;

    /// Sets up every level of image (shared, not copied, as level 0) and of mask (copied into an
    /// image over the image's rectangle; null for none) and starts the first level. 0 when the
    /// build has started; -108 when memory ran out setting up the levels, -1 for any other failure
    /// (the pyramid is then reset). A build that is still running is cancelled first.
    JzResult Build(std::shared_ptr<Image<unsigned char>> const& image,
                   std::shared_ptr<Image<unsigned char>> const& mask);
    /// Cancels a running level (serving events other than user input until it has stopped) and
    /// empties the pyramid.
    void Reset();

    /// The most reduced finished level, at most as many halvings down as the request's shorter
    /// side allows, that covers the request give or take 2 pixels; level 0 for a request outside
    /// level 0. Only while BuildCounter() is at least 1.
    std::shared_ptr<Image<unsigned char>> GetLevelForRect(IntRect const& request) const;
    /// The mask level of the same index as GetLevelForRect's answer; null without a mask.
    std::shared_ptr<Image<unsigned char>> GetMaskLevelForRect(IntRect const& request) const;

    /// The level being built; levels below it are finished. 0: no level can be used yet.
    int BuildCounter() const { return buildCounter_; }
    int LevelCount() const { return static_cast<int>(levels_.size()); }
    /// A finished or unfinished level; null outside 0 .. LevelCount() - 1.
    std::shared_ptr<Image<unsigned char>> Level(int index) const;
    std::shared_ptr<Image<unsigned char>> MaskLevel(int index) const;
    bool HasMask() const { return hasMask_; }
    /// A level run is under way, or has finished and its notice is still to be served: only then
    /// have the levels moved on.
    bool IsBuilding() const { return levelRunPending_ || watcher_.isRunning(); }

    /// What runs one tile job of a level; ImageResize::ScaleTile by default. Tests put a failing
    /// runner here to see how the build treats a failed level.
    using TileRunner = JzResult (*)(std::shared_ptr<ImageResize::ScaleTileData<unsigned char>> const&);
    void SetTileRunner(TileRunner runner);

    /// Tiles per level; by default half the ideal thread count, at least 1. The levels do not
    /// depend on it.
    void SetJobsPerLevel(int jobs) { jobsPerLevel_ = jobs < 1 ? 1 : jobs; }
    int JobsPerLevel() const { return jobsPerLevel_; }

    /// The tile jobs that scale source onto destination (whole rectangles to whole rectangles).
    static std::vector<std::shared_ptr<ImageResize::ScaleTileData<unsigned char>>>
    MakeLevelTasks(std::shared_ptr<Image<unsigned char>> const& destination,
                   std::shared_ptr<Image<unsigned char>> const& source, IntRect const& sourceRect,
                   IntRect const& destinationRect, int filter, int jobCount);
    static std::vector<std::shared_ptr<ImageResize::ScaleTileData<unsigned short>>>
    MakeLevelTasks(std::shared_ptr<Image<unsigned short>> const& destination,
                   std::shared_ptr<Image<unsigned short>> const& source, IntRect const& sourceRect,
                   IntRect const& destinationRect, int filter, int jobCount);

    /// Number of levels for an image whose shorter side is m: floor(log2 m) - 4 in single
    /// precision, at least 1 (32 gives 1, 3000 gives 7, 8192 gives 8).
    static int LevelCountForShorterSide(int m);

signals:
    void PyramidCompleted();

public slots:
    /// Builds the next level, or finishes the build.
    void advancePyramid();

private slots:
    void levelRunFinished();

private:
    int LevelIndexForRect(IntRect const& request) const;

    int buildCounter_ = 0;
    std::vector<std::shared_ptr<Image<unsigned char>>> levels_;
    std::vector<std::shared_ptr<Image<unsigned char>>> maskLevels_;
    std::vector<std::shared_ptr<ImageResize::ScaleTileData<unsigned char>>> levelJobs_;
    std::vector<std::shared_ptr<ImageResize::ScaleTileData<unsigned char>>> maskLevelJobs_;
    /// Holds only runs of the current build: a failure of an earlier build must not end a later one.
    PoolMap levelRun_;
    QFutureWatcher<void> watcher_;
    bool hasMask_ = false;
    /// A level run was handed to the watcher and its end has not been handled yet. A finished()
    /// that arrives for a run cancelled by Reset finds it cleared and is ignored.
    bool levelRunPending_ = false;
    int jobsPerLevel_;
    TileRunner tileRunner_;
};
