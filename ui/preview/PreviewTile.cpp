/*
 * Renders one preview tile: host pixels are read at tile scale on the GUI thread, the stages of
 * the filter's pipeline run one after another as pool tasks, and their output is laid over the
 * source. SetRegion comes first, then UpdateSourcePixmap, then Start. Each finished watcher calls
 * advanceStage, which launches the next stage or composes the result and emits processDone.
 * generation_ ties a pass to its region and source pixels, so that a pass overtaken by a change
 * never becomes the shown result. Stopping is cooperative: the abort flag speaks to running tasks,
 * the watcher's cancel to the future.
 */
#include "ui/preview/PreviewTile.h"

#include "imaging/core/Image.h"
#include "imaging/core/JzImageBuffer.h"
#include "imaging/operations/RegionCopy.h"
#include "platform/process/ProcessorCount.h"
#include "render/final/FinalRenderer.h"
#include "render/host/IHostAdapter.h"
#include "render/pipeline/PipelineFilter.h"
#include "render/pipeline/RenderPipeline.h"
#include "render/pipeline/RenderStageTask.h"
#include "render/pipeline/RenderStageTaskProgress.h"
#include "ui/preview/HostReadDepth.h"
#include "ui/preview/PreviewServices.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{

int AtLeastOne(int v)
{
    return v < 1 ? 1 : v;
}

// Rounds halves upwards for negative values too: 2.5 gives 3 and -2.5 gives -2, where std::round
// would give -3.
int RoundHalfUp(double v)
{
    return static_cast<int>(std::floor(v + 0.5));
}

// Only these two codes end a pass in advanceStage; with any other the next stage runs.
bool IsFailure(JzResult const& r)
{
    return r.code == JzResult::kOutOfMemory || r.code == JzResult::kFailed;
}

} // namespace

PreviewTile::PreviewTile(double factor, int displayFilter, PreviewServices& services, QObject* parent)
    : QObject(parent), services_(services), factor_(factor), displayFilter_(displayFilter)
{
    // Registered so that renderingError can carry the exception through a queued connection.
    qRegisterMetaType<PreviewErrorException>();
}

PreviewTile::~PreviewTile()
{
    if (watcher_)
    {
        // Disconnected first, so that no signal calls a slot of a tile being destroyed. The flag
        // is needed as well as cancel(), which does not interrupt a task that is already running.
        watcher_->disconnect(this);
        abortTester_.Set(1);
        watcher_->cancel();
        // The tasks read this tile's request and images: nothing goes before they have returned.
        watcher_->waitForFinished();
    }
}

// The whole-number reduction in use, at least 1. From zoom 2/dpr upwards it is 1 whatever the
// tile's factor: with factor 4 and dpr 1, zoom 0.5 gives 4 and zoom 2 gives 1.
int PreviewTile::EffectiveFactor() const
{
    float const dpr = services_.DevicePixelRatio();
    int f = static_cast<int>(factor_);
    if (zoom_ >= 2.0 / dpr || f < 1)
        f = 1;
    return f;
}

void PreviewTile::SetRegion(double zoom, Vector2<int> size, QRectF sceneRegion, QRectF viewRegion)
{
    // Makes a pass that is under way outdated, even between two stages when no watcher runs.
    ++generation_;
    zoom_ = zoom;
    size_ = size;
    sceneRegion_ = sceneRegion;
    viewRegion_ = viewRegion;
    float const dpr = services_.DevicePixelRatio();
    // Up to this zoom the tile works in device pixels: at dpr 2 and zoom 0.5 a size of 300 by 200
    // becomes 600 by 400. Above it the sizes stay in view pixels.
    if (zoom <= 1.0 / dpr)
    {
        viewRegion_ = QRectF(viewRegion.x() * dpr, viewRegion.y() * dpr, viewRegion.width() * dpr,
                             viewRegion.height() * dpr);
        size_ = Vector2<int>(static_cast<int>(size.x * dpr), static_cast<int>(size.y * dpr));
    }
    // Reads zoom_ and size_, so it must follow their final values.
    SetupRenderSize();
    sourceDirty_ = true;
    resultStale_ = true;
    // Only stops the old pass. The caller still has to refill the source and call Start for the
    // new region.
    if (WatcherRunning())
    {
        abortTester_.Set(1);
        CancelWatcher();
    }
}

void PreviewTile::SetupRenderSize()
{
    float const dpr = services_.DevicePixelRatio();
    int const f = EffectiveFactor();
    QSize const output = services_.OutputImageSize();
    viewRect_ = IntRect(0, 0, AtLeastOne(size_.x), AtLeastOne(size_.y));
    IHostAdapter* host = services_.Host();
    IntRect const layer = host ? host->GetLayerRect() : IntRect();
    // Above zoom 1/dpr with factor 1 the render has the full resolution of the output image, and
    // zooming in further does not enlarge it.
    if (f == 1 && zoom_ > 1.0 / dpr)
    {
        renderRect_ = IntRect(0, 0, AtLeastOne(output.width()), AtLeastOne(output.height()));
        sourceRect_ = IntRect(0, 0, AtLeastOne(layer.Width()), AtLeastOne(layer.Height()));
        return;
    }
    // Below that the render shrinks with the factor: 600 by 400 at factor 4 gives 150 by 100. The
    // lower limit of 1 keeps the divisions by these sizes in Start defined.
    renderRect_ = IntRect(0, 0, AtLeastOne(size_.x / f), AtLeastOne(size_.y / f));
    if (services_.RendersVisibleAreaOnly())
        sourceRect_ = IntRect(0, 0, AtLeastOne(layer.Width() / f), AtLeastOne(layer.Height() / f));
    else
        sourceRect_ = IntRect(0, 0, AtLeastOne(size_.x / f), AtLeastOne(size_.y / f));
}

void PreviewTile::UpdateSourcePixmap()
{
    // When another host read is in progress sourceDirty_ stays set, so a later call does the work.
    if (!sourceDirty_ || HostReadDepth() != 0)
        return;
    IHostAdapter* host = services_.Host();
    if (!host)
        return;
    HostReadGuard guard;
    float const dpr = services_.DevicePixelRatio();
    int const f = EffectiveFactor();
    savedViewRegion_ = viewRegion_;
    QSize const output = services_.OutputImageSize();
    // At or above full size the visible part is known in image pixels only.
    if (output.width() * f <= viewRect_.Width() || output.height() * f <= viewRect_.Height())
        viewRegion_ = sceneRegion_;
    double const x = viewRegion_.x();
    double const y = viewRegion_.y();
    double const w = viewRegion_.width();
    double const h = viewRegion_.height();
    // The right and bottom edges are scaled by dpr: between zoom 1/dpr and 1 the region is in
    // view pixels while the render is at image resolution, and the edges must still cover it.
    visibleRenderRect_ = IntRect(RoundHalfUp(x / f) - 1, RoundHalfUp(y / f) - 1,
                                 RoundHalfUp(dpr * (x + w) / f) + 1, RoundHalfUp(dpr * (y + h) / f) + 1);
    // The rectangle was widened by one pixel on each side against rounding, and this cuts off what
    // falls outside the render. With x 100, width 200, factor 4 and dpr 1, the columns run from 24
    // to 76.
    visibleRenderRect_.Intersect(renderRect_);

    PixelOrganization const organisation = host->GetPixelOrganization(nullptr);
    AllocateBuffer(sourceImage_, organisation, sourceRect_);
    // Counted before the read, because from here on sourceImage_ no longer holds the pixels an
    // earlier pass started with, even if the read throws.
    ++generation_;
    JzResult(host->ReadScaledSourcePixelsCached(*sourceImage_, sourceRect_.Size(), true))
        .ThrowIfNotSucceeded();
    // Reached only after a successful read; a throw leaves sourceDirty_ set, and the next call
    // reads again.
    sourcePixmap_ = QPixmap();
    sourceDirty_ = false;
}

// Keeps two masks between passes: the full one as long as the host returns the same buffer, the
// scaled one as long as its rectangle and the source size stay the same. It reads
// request_.scaledSelectionRect, which must be set before the call, and throws when the host gives
// no usable mask.
void PreviewTile::PrepareMasks(IntRect const& selection, double sx, double sy)
{
    IHostAdapter* host = services_.Host();
    // The host's buffer is asked for on every pass: a mask kept from another image would
    // restrict the render to the wrong area.
    std::shared_ptr<JzImageBuffer> buffer = host->GetMaskBuffer();
    if (!fullMaskImage_ || buffer != hostMaskSource_)
    {
        if (!buffer)
            throw RenderException();
        // The host's own pointer is remembered, not a converted copy, so that the comparison on
        // the next pass can recognise it.
        hostMaskSource_ = buffer;
        scaledMaskImage_.reset();
        if (buffer->bytesPerChannel != 1)
        {
            auto converted = std::make_shared<JzImageBuffer>(buffer->bounds, 1, 1);
            ConvertBufferDepth(PixelOrganization(ColorSpace::Gray, 1, false), *buffer, *converted);
            buffer = converted;
        }
        if (buffer->channels != 1)
            throw RenderException();
        // fullMaskImage_ is a view over the bytes of this buffer, so the buffer has to be held as
        // long as the image.
        hostMaskBuffer_ = buffer;
        fullMaskImage_ = std::make_shared<SingleChannelImage<unsigned char>>(
            buffer->bounds, reinterpret_cast<unsigned char*>(buffer->data), buffer->rowBytes);
    }
    IntRect const& maskRect = request_.scaledSelectionRect;
    if (!scaledMaskImage_ || scaledMaskImage_->bounds() != maskRect ||
        scaledMaskSourceSize_ != sourceRect_.Size())
    {
        scaledMaskSourceSize_ = sourceRect_.Size();
        IntRect bounds = maskRect;
        if (bounds.IsEmpty())
        {
            // An empty selection at tile scale still gets one mask pixel, so that tasks that look
            // the mask up find it.
            int const mx = static_cast<int>(std::max(1.0, sx));
            int const my = static_cast<int>(std::max(1.0, sy));
            // The pixel at the selection's upper left corner: with x0 1000 and a scale of 4,
            // column 250 up to 251.
            bounds =
                IntRect(selection.x0 / mx, selection.y0 / my, selection.x0 / mx + 1, selection.y0 / my + 1);
            bounds.Intersect(sourceRect_);
            if (bounds.IsEmpty())
            {
                // That pixel can lie just past the source, so the one before the lower right
                // corner is tried next. With a layer 1003 wide, a source 250 wide and a selection
                // from 1000 to 1003, column 250 is outside, and 249 to 250 is taken.
                int const x1 = std::min(selection.x1 / mx, sourceRect_.x1);
                int const y1 = std::min(selection.y1 / my, sourceRect_.y1);
                bounds = IntRect(x1 - 1, y1 - 1, x1, y1);
                bounds.Intersect(sourceRect_);
            }
            if (bounds.IsEmpty())
                bounds = sourceRect_;
        }
        scaledMaskImage_ = std::make_shared<SingleChannelImage<unsigned char>>(bounds);
        JzResult(host->ReadScaledMaskPixels(*scaledMaskImage_, sourceRect_.Size())).ThrowIfNotSucceeded();
    }
}

// Begins a pass with the current parameters. False means that nothing was started: there is no
// host or filter, or an earlier pass is still running, which is then cancelled so that a later
// call can succeed.
bool PreviewTile::Start()
{
    IHostAdapter* host = services_.Host();
    PipelineFilter* filter = services_.Filter();
    if (!host || !filter)
        return false;
    IntRect const layer = host->GetLayerRect();
    if (WatcherRunning())
    {
        abortTester_.Set(1);
        CancelWatcher();
        return false;
    }
    double const sx = static_cast<double>(layer.Width()) / renderRect_.Width();
    double const sy = static_cast<double>(layer.Height()) / renderRect_.Height();
    parameters_ = services_.CurrentParameters();
    // Cleared only now that no watcher runs; earlier, it would let the tasks of a cancelled pass
    // carry on.
    abortTester_.Set(0);

    // The selection at tile scale, by the tile's own factor (not the zoom rule).
    int const f = AtLeastOne(static_cast<int>(factor_));
    IntRect const selection = host->GetSelectionRect();
    QSize const output = services_.OutputImageSize();
    double const kx = static_cast<double>(viewRect_.Width()) / AtLeastOne(output.width());
    double const ky = static_cast<double>(viewRect_.Height()) / AtLeastOne(output.height());
    IntRect maskRect;
    // Above full size the render is in image pixels, so the selection is used unscaled. Otherwise
    // it is scaled outwards, then divided: a view 500 wide on an output 4000 wide gives kx 0.125,
    // and with f 2 a selection from 100 to 203 becomes 12 to 26, then 6 to 13.
    if (f == 1 && kx > 1.0 && ky > 1.0)
        maskRect = selection;
    else
        maskRect = IntRect(static_cast<int>(std::floor(selection.x0 * kx)) / f,
                           static_cast<int>(std::floor(selection.y0 * ky)) / f,
                           static_cast<int>(std::ceil(selection.x1 * kx)) / f,
                           static_cast<int>(std::ceil(selection.y1 * ky)) / f);
    maskRect.Intersect(sourceRect_);

    // The destination is kept from pass to pass, so that one of the same size is only moved.
    std::shared_ptr<Image<unsigned char>> keptDestination = std::move(request_.outputImage);
    request_ = RenderParameters<unsigned char>();
    request_.outputImage = std::move(keptDestination);
    // Set before PrepareMasks, which sizes the scaled mask by it.
    request_.scaledSelectionRect = maskRect;
    if (host->HasHostMask())
        PrepareMasks(selection, sx, sy);
    else
    {
        // The host has withdrawn its mask: none of an earlier image may reach the tasks.
        hostMaskSource_.reset();
        hostMaskBuffer_.reset();
        fullMaskImage_.reset();
        scaledMaskImage_.reset();
    }

    request_.maskFromTransparency = host->IsMaskFromTransparency();
    request_.isPreview = true;
    request_.maskPass = f < 2 ? 2 : 1;
    request_.layerRect = layer;
    request_.selectionRect = selection;
    // Image pixels per render pixel on the coarser axis, never below 1: scales of 4 and 3.9 give
    // 4.
    request_.pixelScale = std::max({1.0, sx, sy});
    request_.scaledLayerRect = sourceRect_;
    request_.outputRect = renderRect_;
    request_.applyInNewLayer = host->IsApplyingInNewLayer();
    // The request borrows the masks, the parameters and the abort flag as plain pointers to
    // members. They may be replaced only while no task runs, which the early return above ensures.
    request_.fullMask = fullMaskImage_.get();
    request_.scaledMask = scaledMaskImage_.get();
    request_.parameters = &parameters_;
    request_.abortTester = &abortTester_;
    request_.blockIndex = 0;
    request_.imageRect = host->GetImageRect();
    request_.hostLayerRect = layer;
    request_.randomSeed = host->GetImageRandomSeed(host->GetCurrentImageID());

    RenderPipeline<unsigned char>* pipeline = filter->GetPipeline8();
    if (!pipeline)
        throw RenderException();
    // A pipeline that cannot render these parameters must not run its stages.
    pipeline->Configure(parameters_).ThrowIfNotSucceeded();
    stages_ = pipeline->stages;

    // Weighed with the same rectangle as in LaunchStage, so that the stage weights add up to this
    // total.
    totalWeight_ = doneWeight_ = currentWeight_ = 0.0;
    for (auto const& stage : stages_)
        totalWeight_ += stage->GetProgressWeight(request_.scaledLayerRect);

    // The previous pass's watcher has stopped (checked above); a fresh pass starts without one.
    if (watcher_)
    {
        watcher_->disconnect(this);
        watcher_->deleteLater();
        // A null watcher tells advanceStage that no stage of this pass has run, so it does not
        // read the results of the previous one.
        watcher_ = nullptr;
    }
    tasks_.clear();
    stageCursor_ = 0;
    busy_ = true;
    errorReported_ = false;
    startedGeneration_ = generation_;
    // Launches the first stage directly. A failure there is reported by signal before Start
    // returns, and Start still returns true.
    advanceStage();
    return true;
}

// True when nothing was running. False means that the stop has only been requested, and tasks may
// still be finishing.
bool PreviewTile::Cancel()
{
    if (!WatcherRunning())
        return true;
    abortTester_.Set(1);
    CancelWatcher();
    return false;
}

bool PreviewTile::IsRunning() const
{
    // busy_ covers the gap between two stages, when no watcher runs; the watcher covers a
    // cancelled pass whose tasks have not yet returned.
    return busy_ || WatcherRunning();
}

bool PreviewTile::WatcherRunning() const
{
    return watcher_ && watcher_->isRunning();
}

void PreviewTile::CancelWatcher()
{
    if (watcher_)
        watcher_->cancel();
}

void PreviewTile::OnFutureCanceled()
{
    busy_ = false;
    // A cursor at the end means that no stage is left to launch.
    stageCursor_ = stages_.size();
}

QFutureWatcher<void>* PreviewTile::NewWatcher()
{
    if (watcher_)
    {
        // Called from the old watcher's own finished(): it goes once that signal has returned.
        watcher_->disconnect(this);
        watcher_->deleteLater();
    }
    // A child, so that a watcher whose deferred deletion never came goes with the tile.
    watcher_ = new QFutureWatcher<void>(this);
    // Connected before the caller sets the future, so that one which finishes at once is still
    // noticed.
    connect(watcher_, &QFutureWatcherBase::finished, this, &PreviewTile::advanceStage);
    connect(watcher_, &QFutureWatcherBase::canceled, this, &PreviewTile::OnFutureCanceled);
    return watcher_;
}

void PreviewTile::FailPass(int code)
{
    busy_ = false;
    stageCursor_ = stages_.size();
    // Cleared only by Start, so this method reports at most one error for a pass.
    if (errorReported_)
        return;
    errorReported_ = true;
    emit renderingError(PreviewErrorException(code));
}

void PreviewTile::advanceStage()
{
    // A finished() that arrives while a newer stage runs belongs to no stage of this pass.
    if (WatcherRunning())
        return;
    bool const stageRan = watcher_ != nullptr;
    // A cancelled pass ends here without any signal, and its partial output is not composed.
    if (stageRan && watcher_->isCanceled())
    {
        busy_ = false;
        stageCursor_ = stages_.size();
        return;
    }
    // A stage whose tasks failed leaves incomplete data: the pass ends here, reported once,
    // and no later stage runs on it.
    JzResult stageResult;
    if (stageRan)
        for (JzResult const& taskResult : stageRun_.Results())
            ReduceRenderResult(stageResult, taskResult);
    if (IsFailure(stageResult))
    {
        FailPass(stageResult.code);
        return;
    }

    if (stageCursor_ < stages_.size())
    {
        // Checked before every stage: once the region or the source has changed, the remaining
        // stages would mix old and new data, so a rerun is requested instead.
        if (!sourceImage_ || startedGeneration_ != generation_)
        {
            CancelWatcher();
            busy_ = false;
            stageCursor_ = stages_.size();
            emit forcePipelineRerun();
            return;
        }
        // Host reads and allocations in LaunchStage can throw, and no exception may leave a slot
        // that Qt's event loop calls.
        try
        {
            LaunchStage();
        }
        catch (std::bad_alloc const&)
        {
            CancelWatcher();
            if (!WatcherRunning())
                busy_ = false;
            stageCursor_ = stages_.size();
            emit renderingError(PreviewErrorException(JzResult::kOutOfMemory));
        }
        catch (...)
        {
            // Any failure while preparing a stage (host reads included) ends the pass visibly:
            // a pass that stopped without a word would leave the preview waiting for ever.
            CancelWatcher();
            if (!WatcherRunning())
                busy_ = false;
            stageCursor_ = stages_.size();
            emit renderingError(PreviewErrorException(JzResult::kFailed));
        }
        return;
    }

    busy_ = false;
    // The stages have finished, but for an older region or source, so their output is not shown.
    if (startedGeneration_ != generation_)
        return;
    ComposeResult();
    resultPixmap_ = QPixmap();
    resultStale_ = false;
    emit processDone();
}

// Prepares and starts the stage at the cursor: it finds the area to render, gathers the source
// pixels the stage needs for it, allocates the output and hands the tasks to the pool. It returns
// while they run; the watcher's finished signal leads back to advanceStage.
void PreviewTile::LaunchStage()
{
    IHostAdapter* host = services_.Host();
    PipelineFilter* filter = services_.Filter();
    std::shared_ptr<RenderStage<unsigned char>> const stage = stages_[stageCursor_];
    PixelOrganization const organisation = sourceImage_->organization;
    Vector2<int> const sourceSize = sourceRect_.Size();

    IntRect input;
    filter->GetInputRect(request_.scaledSelectionRect, request_.imageRect, parameters_, input,
                         request_.pixelScale);
    input.Intersect(renderRect_);
    // Limits the work to pixels that can be seen, however large the selection is.
    input.Intersect(visibleRenderRect_);

    IntRect stageSource;
    stage->GetSourceRect(input, request_.scaledSelectionRect, request_, sourceSize, stageSource);
    stageSource.Intersect(IntRect(Vector2<int>(0, 0), sourceSize));
    // An empty area means that the stage reads no source. The request then holds none, so that the
    // image of the stage before is not taken for it.
    if (!stageSource.IsEmpty())
    {
        // The tasks read this separate image, so refilling sourceImage_ during the stage does not
        // disturb them.
        AllocateBuffer(stageSourceImage_, organisation, stageSource);
        if (stageSource.EnclosedBy(sourceImage_->bounds()))
            stageSourceImage_->CopyFrom(*sourceImage_, stageSource);
        else if (HostReadDepth() == 0)
        {
            HostReadGuard guard;
            bool const pyramidAllowed = sourceRect_.Size() == renderRect_.Size();
            JzResult(host->ReadScaledSourcePixelsCached(*stageSourceImage_, sourceSize, pyramidAllowed))
                .ThrowIfNotSucceeded();
        }
        else
        {
            // The stage would read pixels nobody wrote; the pass runs again later instead.
            CancelWatcher();
            busy_ = false;
            stageCursor_ = stages_.size();
            emit forcePipelineRerun();
            return;
        }
        request_.sourceImage = stageSourceImage_;
    }
    else
        request_.sourceImage.reset();

    // Null means that the stage wants no analysis image; otherwise it has to be filled before the
    // tasks are created.
    if (JzImageBuffer* analysis = stage->PrepareAnalysisImage(organisation, request_))
        JzResult(host->ReadScaledSourcePixels(*analysis, analysis->bounds.Size())).ThrowIfNotSucceeded();

    // The area does not depend on the stage, so a later stage is given the same image, with what
    // the earlier ones wrote. An empty area leaves no output image.
    AllocateBuffer(request_.outputImage, organisation, input);

    int const count = taskCount_ > 0 ? taskCount_ : platform::UsableProcessorCount();
    tasks_ = stage->CreateTasks(count, request_);
    for (auto const& task : tasks_)
        if (task)
            task->SetProgressSink(std::make_shared<RenderStageTaskProgress>());

    // The stage before now counts as done; for the first stage this adds 0.
    doneWeight_ += currentWeight_;
    currentWeight_ = stage->GetProgressWeight(request_.scaledLayerRect);

    // The lambda holds its own copy of the task list, so that clearing tasks_ does not take the
    // tasks from a run.
    stageRun_ = PoolMap::Start(static_cast<int>(tasks_.size()), [tasks = tasks_](int i)
                               { return ProcessTask<unsigned char>()(tasks[static_cast<size_t>(i)]); });
    NewWatcher()->setFuture(stageRun_.Future());
    // The watcher reports through the event loop, so the cursor has moved on before advanceStage
    // is called again.
    ++stageCursor_;
}

void PreviewTile::ComposeResult()
{
    PixelOrganization const organisation = sourceImage_->organization;
    AllocateBuffer(resultImage_, organisation, visibleRenderRect_);
    if (!resultImage_)
        return;
    std::shared_ptr<Image<unsigned char>> const& destination = request_.outputImage;
    // When the output covers the whole visible area one copy is enough. Otherwise the source goes
    // in first and the output over it, so that pixels outside the rendered area show the
    // unfiltered image.
    if (destination && destination->bounds() == resultImage_->bounds())
    {
        resultImage_->CopyFrom(*destination, resultImage_->bounds());
        return;
    }
    resultImage_->CopyFrom(*sourceImage_, resultImage_->bounds());
    if (destination)
        resultImage_->CopyFrom(*destination, destination->bounds());
}

// The slowest task stands for the running stage. With stages weighing 1 and 3, the second one half
// done, this gives (0.5 * 3 + 1) / 4 = 0.625.
double PreviewTile::GetProgress() const
{
    double least = 1.0;
    for (auto const& task : tasks_)
    {
        if (!task)
            continue;
        if (auto const* sink = dynamic_cast<RenderStageTaskProgress const*>(task->GetProgressSink().get()))
            least = std::min(least, sink->GetProgress());
    }
    // Written as a negation so that a NaN total gives 0 too, as does a total of zero.
    if (!(totalWeight_ > 0.0))
        return 0.0;
    return (least * currentWeight_ + doneWeight_) / totalWeight_;
}

void PreviewTile::AllocateBuffer(std::shared_ptr<Image<unsigned char>>& image,
                                 PixelOrganization const& organisation, IntRect const& rect)
{
    if (rect.IsEmpty())
    {
        image.reset();
        return;
    }
    // An image of another organisation is never reused: its rows would hold fewer samples per
    // pixel than the callers read.
    if (image && image->width() == rect.Width() && image->height() == rect.Height() &&
        image->organization == organisation && image->buffer.ownsData)
    {
        // Only the position changes: a 64 by 64 image at (0, 0) can move to (10, 5) with its old
        // pixels, so callers must not expect a cleared image. Everyone who shares the image sees
        // the move.
        image->buffer.bounds.Offset(rect.UpperLeft() - image->bounds().UpperLeft());
        return;
    }
    image = std::make_shared<Image<unsigned char>>(organisation, rect);
}

// Copies or narrows into the destination's bounds. Equal depths are copied when the pixel sizes
// match, and 16 bits are reduced to 8; any other pair leaves the destination as it was. The result
// is 0 on every path.
int PreviewTile::ConvertBufferDepth(PixelOrganization const& organisation, JzImageBuffer const& source,
                                    JzImageBuffer& destination)
{
    IntRect const rect = destination.bounds;
    if (destination.bytesPerChannel == 2)
    {
        if (source.bytesPerChannel == 2 && source.bytesPerPixel == destination.bytesPerPixel)
            destination.CopyFrom(rect, source);
        return 0;
    }
    if (destination.bytesPerChannel != 1)
        return 0;
    if (source.bytesPerChannel == 1)
    {
        if (source.bytesPerPixel == destination.bytesPerPixel)
            destination.CopyFrom(rect, source);
        return 0;
    }
    // The views below interpret both rows by the given organisation, so its channel count must
    // match both buffers.
    if (source.bytesPerChannel != 2 || source.channels != destination.channels ||
        source.channels != organisation.totalChannels)
        return 0;
    // Views over the two buffers: the 16-bit samples go to a temporary 8-bit image first.
    Image<unsigned short> const wide(organisation, source.bounds,
                                     reinterpret_cast<unsigned short*>(source.data), source.rowBytes);
    Image<unsigned char> narrow(organisation, source.bounds);
    JzImageUtils::CopyRegionToByte<unsigned short>(wide, narrow);
    destination.CopyFrom(rect, narrow.buffer);
    return 0;
}
