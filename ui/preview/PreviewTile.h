#pragma once

#include "imaging/core/AbortTester.h"
#include "imaging/core/IntRect.h"
#include "imaging/core/JzResult.h"
#include "imaging/core/PixelOrganization.h"
#include "imaging/core/PoolMap.h"
#include "imaging/core/Vector2.h"
#include "render/parameters/ParameterMap.h"
#include "render/pipeline/RenderParameters.h"
#include "ui/preview/PreviewErrorException.h"

#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QRectF>
#include <atomic>
#include <memory>
#include <vector>

class JzImageBuffer;
class PreviewServices;
template <class T> class Image;
template <class T> class RenderStage;
template <class T> class RenderStageTask;
template <class T> class SingleChannelImage;

/// The abort flag of a preview pass. Written by the GUI thread (a cancel) while the pass's tasks
/// read it on pool threads, hence atomic.
class PreviewRenderAbortTester : public AbortTester
{
public:
    bool IsAborted() const override { return flag_.load(std::memory_order_relaxed) != 0; }
    void ThrowIfAborted() const override
    {
        if (IsAborted())
            throw RenderAbortException();
    }
    void Set(int value) { flag_.store(value, std::memory_order_relaxed); }

private:
    std::atomic<int> flag_{0};
};

/// One preview pass over the visible part of the current image at a reduced render resolution:
/// the filter's 8-bit pipeline runs one stage after the other, each stage's tasks in parallel on
/// the global thread pool, while the GUI thread prepares the stages and learns of each stage's end
/// through a future watcher. The tile also keeps the unprocessed image at its own scale, shown
/// before a result exists and in split views.
///
/// Geometry: zoom is in view pixels per image pixel. At a zoom of 1/dpr or less the tile works in
/// device pixels; the integer part of the factor divides the render size, except that from a zoom
/// of 2/dpr on (or with factor 1 above 1/dpr) the tile renders the image at full resolution.
///
/// GUI thread only, apart from the tasks. A pass delivers its result only while no new region or
/// source read has come in since it started (the generation).
class PreviewTile : public QObject
{
    Q_OBJECT

public:
    /// factor 3.0 with display filter 1 for the low-resolution tile, 1.0 with 5 for the full one.
    /// The services must outlive the tile.
    PreviewTile(double factor, int displayFilter, PreviewServices& services, QObject* parent = nullptr);
    /// Stops the running stage (waiting for its tasks, without serving events) before anything
    /// goes.
    ~PreviewTile() override;

    /// A new visible region: sizes in view pixels, sceneRegion in image pixels, viewRegion in
    /// view pixels. Invalidates source and result and cancels a running stage.
    void SetRegion(double zoom, Vector2<int> size, QRectF sceneRegion, QRectF viewRegion);
    /// Reads the tile-scale source when the region has changed since the last read, unless
    /// another host read is under way. Host failures are thrown.
    void UpdateSourcePixmap();
    /// Starts a pass; false when one was still running (it is cancelled instead). Host failures
    /// while reading the mask, and a pipeline that refuses the parameters, are thrown.
    bool Start();
    /// Sets the abort flag and cancels the running stage; true when nothing was running.
    bool Cancel();
    bool IsRunning() const;
    /// A stage's tasks are still running (the pass may be between stages otherwise).
    bool IsStageRunning() const { return WatcherRunning(); }
    /// The fraction of the running pass that is done.
    double GetProgress() const;

    /// Null while the result is stale; built for globalPos (the screen position of the image's
    /// upper-left corner) when missing.
    QPixmap* resultPixmap(QPoint globalPos);
    /// Reads the source first when it is dirty (failures thrown).
    QPixmap* sourcePixmap(QPoint globalPos);

    /// Tasks per stage; 0 (the default) asks for the ideal thread count. Tests that compare
    /// pixels pin it.
    void SetTaskCount(int count) { taskCount_ = count; }

    /// An empty rect drops the image; an image of the rect's size and of that organisation is
    /// kept and only moved to the rect's place; anything else is replaced by a new image.
    static void AllocateBuffer(std::shared_ptr<Image<unsigned char>>& image,
                               PixelOrganization const& organisation, IntRect const& rect);
    /// Copies source into destination over the destination's rect by the destination's depth:
    /// 16-bit samples as they are, 8-bit ones as they are or converted from a 16-bit source. 0.
    static int ConvertBufferDepth(PixelOrganization const& organisation, JzImageBuffer const& source,
                                  JzImageBuffer& destination);

    /// The image MakePixmap turns into a pixmap: the visible part of image (over imageRect)
    /// resampled onto the view rectangle and corrected for display; RGB888 for an RGB host image
    /// without alpha, ARGB32 otherwise. Null for an empty display rectangle. The image owns its
    /// pixels.
    QImage MakeDisplayImage(Image<unsigned char> const& image, IntRect const& imageRect, QPoint globalPos);
    /// Colour-corrects image for display in pieces no larger than the smallest screen: in place
    /// without output, else into output as rows of width x 4 bytes.
    void ConvertForDisplay(Image<unsigned char>& image, QPoint globalPos, unsigned char* output);

    // Read-only views for the scheduler, the scene and tests.
    IntRect RenderRect() const { return renderRect_; }
    IntRect ViewRect() const { return viewRect_; }
    IntRect SourceRect() const { return sourceRect_; }
    IntRect VisibleRenderRect() const { return visibleRenderRect_; }
    /// The visible region as the tile uses it (in device pixels when it works in them).
    QRectF ViewRegion() const { return viewRegion_; }
    bool IsSourceDirty() const { return sourceDirty_; }
    bool IsResultStale() const { return resultStale_; }
    /// Marks the result as outdated, so that a newer result of the other tile is shown instead.
    void SetResultStale() { resultStale_ = true; }
    std::shared_ptr<Image<unsigned char>> ResultImage() const { return resultImage_; }
    std::shared_ptr<Image<unsigned char>> SourceImage() const { return sourceImage_; }
    /// The render request of the last pass.
    RenderParameters<unsigned char> const& Request() const { return request_; }
    int DisplayFilter() const { return displayFilter_; }

signals:
    void processDone();
    void renderingError(PreviewErrorException e);
    void forcePipelineRerun();

public slots:
    void advanceStage();
    void OnFutureCanceled();

private:
    /// The render reduction with the zoom rule (1 from 2/dpr on).
    int EffectiveFactor() const;
    void SetupRenderSize();
    void PrepareMasks(IntRect const& selection, double sx, double sy);
    /// Prepares and launches the stage under the cursor; throws what preparing throws.
    void LaunchStage();
    /// Ends the pass with an error, reported once per pass.
    void FailPass(int code);
    void ComposeResult();
    void MakePixmap(Image<unsigned char> const& image, IntRect const& imageRect, QPixmap& pixmap,
                    QPoint globalPos);
    /// The display image as a QImage over the tile's work memory or over pixels32.
    QImage BuildDisplayImage(Image<unsigned char> const& image, IntRect const& imageRect, QPoint globalPos,
                             std::vector<unsigned char>& pixels32);
    /// Hands the watcher of the finished stage to deferred deletion and makes a fresh one, so
    /// that no queued signal of an earlier stage reaches the next.
    QFutureWatcher<void>* NewWatcher();
    bool WatcherRunning() const;
    void CancelWatcher();

    PreviewServices& services_;
    std::shared_ptr<Image<unsigned char>> resultImage_;
    QPixmap resultPixmap_;
    QPixmap sourcePixmap_;
    double factor_;
    int displayFilter_;
    IntRect renderRect_;
    IntRect viewRect_;
    IntRect sourceRect_;
    std::shared_ptr<Image<unsigned char>> displayImage_;
    PreviewRenderAbortTester abortTester_;
    PoolMap stageRun_;
    /// The watcher of the current pass's last launched stage; null before the pass's first stage.
    QFutureWatcher<void>* watcher_ = nullptr;
    std::vector<std::shared_ptr<RenderStageTask<unsigned char>>> tasks_;
    size_t stageCursor_ = 0;
    std::vector<std::shared_ptr<RenderStage<unsigned char>>> stages_;
    RenderParameters<unsigned char> request_;
    ParameterMap parameters_;
    std::shared_ptr<Image<unsigned char>> stageSourceImage_;
    /// The host's mask buffer as handed out, and its 8-bit form that the full mask views.
    std::shared_ptr<JzImageBuffer> hostMaskSource_;
    std::shared_ptr<JzImageBuffer> hostMaskBuffer_;
    std::shared_ptr<SingleChannelImage<unsigned char>> fullMaskImage_;
    std::shared_ptr<SingleChannelImage<unsigned char>> scaledMaskImage_;
    Vector2<int> scaledMaskSourceSize_;
    double totalWeight_ = 0.0;
    double doneWeight_ = 0.0;
    double currentWeight_ = 0.0;
    QRectF savedViewRegion_;
    QRectF sceneRegion_;
    QRectF viewRegion_;
    Vector2<int> size_;
    double zoom_ = 1.0;
    bool sourceDirty_ = false;
    bool resultStale_ = true;
    bool busy_ = false;
    bool errorReported_ = false;
    std::shared_ptr<Image<unsigned char>> sourceImage_;
    IntRect visibleRenderRect_;
    int generation_ = 1;
    int startedGeneration_ = 0;
    int taskCount_ = 0;
};
