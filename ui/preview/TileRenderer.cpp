/*
 * Drives two preview tiles over the same visible region, a coarse one for a quick first result and
 * a sharp one for the final result. Start sets the region and Step1 begins the work: in
 * progressive mode the coarse pass runs first and its end queues the sharp pass, otherwise the
 * sharp pass runs at once. The two passes are not run side by side; a request that finds a tile
 * busy tries again later through a timer. When painting, the sharp result is preferred, then the
 * coarse one, then the unprocessed source.
 */
#include "ui/preview/TileRenderer.h"

#include "imaging/core/JzResult.h"
#include "render/application/Preferences.h"
#include "ui/preview/PreviewServices.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>

namespace
{

// A steady clock does not jump when the system time is changed, so differences between two
// readings stay valid.
int64_t SteadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/// One axis of the visible region in view pixels, and the image's offset in the viewport.
struct Axis
{
    int start = 0;
    int length = 0;
    int offset = 0;
};

/// An image longer than the viewport shows the visible part from its own start; a shorter one
/// is shown whole and centred.
Axis PlaceAxis(double visibleStart, double visibleLength, int imageLength, double viewportLength, double zoom)
{
    Axis axis;
    int const viewport = static_cast<int>(viewportLength);
    if (viewport < imageLength)
    {
        // The start is rounded and the length truncated: at zoom 0.5 a start of 101 becomes 51 and
        // a length of 333 becomes 166.
        axis.start = static_cast<int>(std::floor(visibleStart * zoom + 0.5));
        axis.length = static_cast<int>(visibleLength * zoom);
    }
    else
    {
        axis.length = imageLength;
        // An image of 300 in a viewport of 801 gets an offset of 250. One exactly as long as the
        // viewport also comes here and gets 0.
        axis.offset = (viewport - imageLength) / 2;
    }
    return axis;
}

} // namespace

void PreviewStopwatch::Start()
{
    start_ = clock_();
    running_ = true;
}

void PreviewStopwatch::Stop()
{
    if (!running_)
        return;
    total_ += clock_() - start_;
    running_ = false;
}

// Clears the time but does not stop a running watch, which goes on counting from now. Callers that
// want it idle at zero call Stop first.
void PreviewStopwatch::Reset()
{
    total_ = 0;
    if (running_)
        start_ = clock_();
}

int64_t PreviewStopwatch::ElapsedMilliseconds() const
{
    // A running watch adds its open stretch: 200 ms collected, started at 1000 and read at 1050,
    // gives 250.
    return total_ + (running_ ? clock_() - start_ : 0);
}

TileRenderer::TileRenderer(PreviewServices& services, PreviewClock clock, QObject* parent)
    : QObject(parent), services_(services),
      clock_(clock ? std::move(clock) : PreviewClock(&SteadyMilliseconds)), lowResTile_(3.0, 1, services),
      fullResTile_(1.0, 5, services), lowResWatch_(clock_), fullResWatch_(clock_)
{
    connect(&lowResTile_, &PreviewTile::processDone, this, &TileRenderer::LowResProcessingDone);
    connect(&fullResTile_, &PreviewTile::processDone, this, &TileRenderer::FullResProcessingDone);
    connect(&lowResTile_, &PreviewTile::renderingError, this, &TileRenderer::processError);
    connect(&fullResTile_, &PreviewTile::renderingError, this, &TileRenderer::processError);
    connect(&lowResTile_, &PreviewTile::forcePipelineRerun, this, &TileRenderer::forwardRerunRequest);
    connect(&fullResTile_, &PreviewTile::forcePipelineRerun, this, &TileRenderer::forwardRerunRequest);
    connect(&retryTimer_, &QTimer::timeout, this, &TileRenderer::RetryFullRes);
}

TileRenderer::~TileRenderer()
{
    retryTimer_.stop();
}

void TileRenderer::SetTaskCount(int count)
{
    lowResTile_.SetTaskCount(count);
    fullResTile_.SetTaskCount(count);
}

// Only prepares the tiles; no pass begins before Step1. The returned point is where the image sits
// in the viewport, non-zero on an axis where it is centred.
QPoint TileRenderer::Start(double zoom, QRectF exposed, QRectF sceneRect, QRectF viewport)
{
    float const dpr = services_.DevicePixelRatio();
    bool const wanted = Preferences(services_.FilterName()).Read(preferences::useProgressivePreview);
    // From 2/dpr on both tiles render at full resolution, so a coarse pass would save nothing.
    // With a ratio of 2 that limit is a zoom of 1.
    progressive_ = wanted && zoom < 2.0 / dpr;

    QRectF const visible = exposed.intersected(sceneRect);
    QSize const output = services_.OutputImageSize();
    // Rounded to the nearest pixel and kept at 1 or more: 1001 pixels at 0.5 give 501, and a
    // single pixel at 0.1 still gives 1.
    int const width = std::max(1, static_cast<int>(std::floor(output.width() * zoom + 0.5)));
    int const height = std::max(1, static_cast<int>(std::floor(output.height() * zoom + 0.5)));

    Axis const across = PlaceAxis(visible.x(), visible.width(), width, viewport.width(), zoom);
    Axis const down = PlaceAxis(visible.y(), visible.height(), height, viewport.height(), zoom);

    lowResTile_.Cancel();
    fullResTile_.Cancel();
    lowResWatch_.Stop();
    lowResWatch_.Reset();
    fullResWatch_.Stop();
    fullResWatch_.Reset();
    QRectF const region(across.start, down.start, across.length, down.length);
    // Both tiles get the region even when not progressive, because SourcePixmap may take the
    // source from the low-resolution tile.
    lowResTile_.SetRegion(zoom, Vector2<int>(width, height), visible, region);
    fullResTile_.SetRegion(zoom, Vector2<int>(width, height), visible, region);
    return QPoint(across.offset, down.offset);
}

// Failures of the first attempt are thrown to the caller; those of later attempts arrive as
// renderingError through the Retry slots.
void TileRenderer::Step1()
{
    if (progressive_)
    {
        lowResPending_ = true;
        ProcessLowRes();
    }
    else
        ProcessFullRes();
}

void TileRenderer::Step2() {}

void TileRenderer::processError(PreviewErrorException e)
{
    emit renderingError(e);
}

void TileRenderer::forwardRerunRequest()
{
    emit forcePipelineRerun();
}

void TileRenderer::ProcessLowRes()
{
    // Several retries may be queued for one request. The first that gets through clears the flag,
    // and the rest end here.
    if (!lowResPending_)
        return;
    retryTimer_.stop();
    // Cancelling does not wait for the tasks, so the tile may still count as running in the test
    // below.
    fullResTile_.Cancel();
    if (lowResTile_.IsRunning() || fullResTile_.IsRunning())
    {
        // A running low-resolution pass is waited for, not cancelled: it is the quickest way to
        // something on screen.
        QTimer::singleShot(kLowResRetryMs, this, &TileRenderer::RetryLowRes);
        return;
    }
    // Cleared before the calls that can throw, so a failed request is not repeated by a retry
    // still in the queue.
    lowResPending_ = false;
    lowResTile_.UpdateSourcePixmap();
    lowResWatch_.Reset();
    lowResWatch_.Start();
    lowResTile_.Start();
    // The pass has just begun, but the source read above can already be painted in the meantime.
    emit newPixmapAvailable();
}

void TileRenderer::ProcessFullRes()
{
    if (lowResTile_.IsRunning() || fullResTile_.IsRunning())
    {
        // Only a sharp pass is cancelled; a coarse one is left to finish, and the timer tries
        // again.
        fullResTile_.Cancel();
        retryTimer_.start(kFullResRetryMs);
        return;
    }
    retryTimer_.stop();
    fullResWatch_.Reset();
    fullResTile_.UpdateSourcePixmap();
    // Started after the source read, so that reading does not count towards the delay before
    // progress is shown.
    fullResWatch_.Start();
    fullResTile_.Start();
}

void TileRenderer::LowResProcessingDone()
{
    // The new coarse result is shown rather than an older sharp one.
    if (progressive_)
        fullResTile_.SetResultStale();
    lowResWatch_.Stop();
    emit newPixmapAvailable();
    // With a newer coarse request waiting, the sharp pass is left to that request's own end. The
    // zero timer starts it from the event loop, after the tile's signal has returned.
    if (!lowResPending_)
        QTimer::singleShot(0, this, &TileRenderer::RetryFullRes);
}

void TileRenderer::FullResProcessingDone()
{
    fullResWatch_.Stop();
    emit FullResCompleted();
    emit newPixmapAvailable();
}

void TileRenderer::RetryLowRes()
{
    try
    {
        ProcessLowRes();
    }
    catch (...)
    {
        ReportThrown(std::current_exception());
    }
}

// Called from timers, where no caller could catch an exception and none may pass through Qt's
// event loop, so failures become a signal.
void TileRenderer::RetryFullRes()
{
    try
    {
        ProcessFullRes();
    }
    catch (...)
    {
        ReportThrown(std::current_exception());
    }
}

void TileRenderer::ReportThrown(std::exception_ptr const& failure)
{
    try
    {
        // Rethrowing lets the handlers sort by type: a failed allocation keeps its own code,
        // anything else becomes kFailed.
        std::rethrow_exception(failure);
    }
    catch (std::bad_alloc const&)
    {
        emit renderingError(PreviewErrorException(JzResult::kOutOfMemory));
    }
    catch (...)
    {
        emit renderingError(PreviewErrorException(JzResult::kFailed));
    }
}

void TileRenderer::AbortAll()
{
    lowResTile_.Cancel();
    fullResTile_.Cancel();
    lowResWatch_.Stop();
    lowResWatch_.Reset();
    fullResWatch_.Stop();
    fullResWatch_.Reset();
}

bool TileRenderer::ShowsProgress() const
{
    // Only the sharp pass counts, and only once it has run longer than the threshold, so short
    // passes show no progress.
    return fullResTile_.IsRunning() && fullResWatch_.ElapsedMilliseconds() > kProgressAfterMs;
}

double TileRenderer::ProgressValue() const
{
    return fullResTile_.IsRunning() ? fullResTile_.GetProgress() : 0.0;
}

QPixmap* TileRenderer::DisplayPixmap(QPoint globalPos)
{
    // Staleness alone decides. LowResProcessingDone marks the sharp result stale, which lets a
    // newer coarse one through here.
    if (!fullResTile_.IsResultStale())
        return fullResTile_.resultPixmap(globalPos);
    if (progressive_ && !lowResTile_.IsResultStale())
        return lowResTile_.resultPixmap(globalPos);
    return SourcePixmap(globalPos);
}

QPixmap* TileRenderer::SourcePixmap(QPoint globalPos)
{
    // While the sharp tile has not read the new region, the coarse tile's source stands in, so
    // painting does not start a read in the sharp tile.
    if (fullResTile_.IsSourceDirty())
        return lowResTile_.sourcePixmap(globalPos);
    return fullResTile_.sourcePixmap(globalPos);
}

QPixmap* TileRenderer::OriginalPixmap(QPoint globalPos)
{
    // Does not fall back to the coarse tile: a dirty source is read here first, and a host failure
    // reaches the caller.
    return fullResTile_.sourcePixmap(globalPos);
}
