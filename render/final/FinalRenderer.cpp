#include "render/final/FinalRenderer.h"

#include "imaging/core/Image.h"
#include "imaging/core/JzImageBuffer.h"
#include "imaging/core/PoolHandOver.h"
#include "imaging/core/PoolRun.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/ScratchPool.h"
#include "imaging/diagnostics/Console.h"
#include "imaging/diagnostics/Stopwatch.h"
#include "imaging/operations/RegionCopy.h"
#include "imaging/resample/ResampleImage.h"
#include "platform/process/ProcessorCount.h"
#include "render/final/FinalRenderingAbort.h"
#include "render/final/FinalRenderingProgress.h"
#include "render/final/FinishedRows.h"
#include "render/final/HostPixelAccess.h"
#include "render/final/ProgressAbortDelegate.h"
#include "render/final/detail/FinalRenderProxies.h"
#include "render/pipeline/PipelineFilter.h"
#include "render/pipeline/RenderPipeline.h"
#include "render/pipeline/RenderStageTask.h"
#include "render/pipeline/RenderStageTaskProgress.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace
{

/// How often the GUI thread carries aborts into the tasks and moves the progress.
constexpr int kPollIntervalMs = 33;
/// Without an event loop, the waiting thread sleeps this long between polls while tasks run.
constexpr unsigned long kSpinSleepUs = 1000;
/// For this long after a stage starts the GUI thread turns its event loop without sleeping in it:
/// many stages end within a fraction of a millisecond (the set-up of later blocks, masking
/// without strokes), and the next stage then starts without first waking this thread, which
/// costs about as long again.
constexpr auto kAwakeTurns = std::chrono::microseconds(300);

/// Set while a full-resolution render runs; the render's own event processing could otherwise
/// start a second one that clears the abort flag and reconfigures the pipeline under the first.
std::atomic<bool> g_renderRunning{false};

class RunningRenderClaim
{
public:
    RunningRenderClaim() : claimed_(!g_renderRunning.exchange(true)) {}
    ~RunningRenderClaim()
    {
        if (claimed_)
            g_renderRunning.store(false);
    }
    RunningRenderClaim(RunningRenderClaim const&) = delete;
    RunningRenderClaim& operator=(RunningRenderClaim const&) = delete;
    bool Claimed() const { return claimed_; }

private:
    bool claimed_;
};

template <class T> struct ProxyOf;
template <> struct ProxyOf<unsigned char>
{
    using Type = Uint8Proxy;
};
template <> struct ProxyOf<unsigned short>
{
    using Type = Uint16Proxy;
};

/// floor(v x scale + 0.5) of every coordinate; false when a coordinate leaves the int range.
bool ScaleRectRounded(IntRect const& r, double scale, IntRect& out)
{
    double v[4] = {r.x0 * scale, r.y0 * scale, r.x1 * scale, r.y1 * scale};
    int32_t c[4];
    for (int i = 0; i < 4; ++i)
    {
        double const rounded = std::floor(v[i] + 0.5);
        if (!(rounded >= std::numeric_limits<int32_t>::min() &&
              rounded <= std::numeric_limits<int32_t>::max()))
            return false;
        c[i] = static_cast<int32_t>(rounded);
    }
    out.Set(c[0], c[1], c[2], c[3]);
    return true;
}

/// The layout used to wrap a raw buffer as an image: the source's when the channel counts agree
/// (resampling treats alpha by its position), otherwise plain colour channels.
PixelOrganization LayoutForBuffer(PixelOrganization const& source, JzImageBuffer const& buffer)
{
    if (source.totalChannels == buffer.channels)
        return source;
    return PixelOrganization(ColorSpace::None, buffer.channels, false);
}

template <class T> Image<T> WrapBuffer(PixelOrganization const& layout, JzImageBuffer& buffer)
{
    return Image<T>(layout, buffer.bounds, reinterpret_cast<T*>(buffer.data), buffer.rowBytes);
}

/// A source buffer as an image, read-only.
template <class T>
ReadOnlyView<Image<T>> WrapBuffer(PixelOrganization const& layout, JzImageBuffer const& buffer)
{
    return ReadOnlyView<Image<T>>(layout, buffer.bounds, reinterpret_cast<T const*>(buffer.data),
                                  buffer.rowBytes);
}

/// Rows per strip of the driver's own copying, at least: enough to outweigh handing a strip out.
constexpr int kMinimumStripRows = 32;
/// Rows per strip of resampling, at least: a reduced row reads many source rows.
constexpr int kMinimumResampleStripRows = 16;
/// Strips per thread, so that a thread slowed by others' work holds up little.
constexpr int kStripsPerThread = 4;

/// Runs work(strip) over rect cut into strips of rows, on the global pool when threads > 1: the
/// driver fills, copies and converts between stages, while the pool has nothing else to do. Each
/// strip's work touches its own rows only, so the result is work(rect)'s whatever the count.
template <class Work>
void OverRowStrips(IntRect const& rect, int threads, Work const& work, int minimumRows = kMinimumStripRows)
{
    int const most = rect.Height() / minimumRows;
    if (threads <= 1 || most < 2)
    {
        work(rect);
        return;
    }
    std::vector<IntRect> strips;
    for (IntRect const& strip :
         rect.DivideIntoHorizontalStrips(static_cast<unsigned>(std::min(most, threads * kStripsPerThread))))
        if (!strip.IsEmpty())
            strips.push_back(strip);
    RunPieces(static_cast<int>(strips.size()), threads, [&](int i) { work(strips[static_cast<size_t>(i)]); });
}

/// The rows of strip in output: source's pixels where source covers them (unless the stage's
/// tasks take them themselves), 0 elsewhere.
template <class T>
void ClearAndCopy(Image<T>& output, IntRect const& strip, Image<T> const& sourceImage, IntRect const& source,
                  bool copy = true)
{
    IntRect const covered = strip.Intersection(source).Intersection(sourceImage.bounds());
    if (covered.IsEmpty())
    {
        output.Fill(T(0), strip);
        return;
    }
    output.Fill(T(0), IntRect(strip.x0, strip.y0, strip.x1, covered.y0));
    output.Fill(T(0), IntRect(strip.x0, covered.y1, strip.x1, strip.y1));
    output.Fill(T(0), IntRect(strip.x0, covered.y0, covered.x0, covered.y1));
    output.Fill(T(0), IntRect(covered.x1, covered.y0, strip.x1, covered.y1));
    if (copy)
        output.CopyFrom(sourceImage, covered);
}

/// Whether the tasks are tile tasks whose views of the block cover it exactly, every sample in
/// one tile: then a stage whose tasks write their whole tiles writes the whole block.
template <class T>
bool TilesCoverBlock(std::vector<std::shared_ptr<RenderStageTask<T>>> const& tasks, Image<T>& block)
{
    IntRect const b = block.bounds();
    int64_t area = 0;
    std::vector<IntRect> tiles;
    for (auto const& task : tasks)
    {
        auto const* tileTask = dynamic_cast<TileRenderStageTask<T> const*>(task.get());
        if (!tileTask || !tileTask->tileImage)
            return false;
        IntRect const& t = tileTask->tile;
        Image<T>& view = *tileTask->tileImage;
        if (t.IsEmpty() || !t.EnclosedBy(b) || view.bounds() != t || view.rowStep != block.rowStep ||
            view.pixelStep != block.pixelStep ||
            view.PixelAddress(t.x0, t.y0) != block.PixelAddress(t.x0, t.y0))
            return false;
        for (IntRect const& other : tiles)
            if (!other.Intersection(t).IsEmpty())
                return false;
        tiles.push_back(t);
        area += int64_t(t.Width()) * t.Height();
    }
    return area == int64_t(b.Width()) * b.Height();
}

/// Copies the destination's rectangle from a source of exactly the target size, else resamples
/// the whole source onto the target with the tent filter (on all cores when threads > 1; the
/// result is the same).
template <class T>
void CopyOrResample(JzImageBuffer& destination, JzImageBuffer const& source, IntRect const& target,
                    PixelOrganization const& layout, int threads)
{
    if (source.bounds == target)
    {
        OverRowStrips(destination.bounds, threads,
                      [&](IntRect const& strip) { destination.CopyFrom(strip, source); });
        return;
    }
    ReadOnlyView<Image<T>> const from = WrapBuffer<T>(layout, source);
    Image<T> to = WrapBuffer<T>(layout, destination);
    // Each destination pixel depends on its position alone, so strips of the destination resampled
    // with the whole mapping make the same image.
    OverRowStrips(
        to.bounds(), threads,
        [&](IntRect const& strip)
        {
            Image<T> part(to, strip);
            ResampleImage(part, *from, source.bounds, target, kResampleTent);
        },
        kMinimumResampleStripRows);
}

/// The tasks per stage, and the threads the driver's own copying uses: threadCount when
/// multiThreaded (0: the machine's), otherwise 1.
int DriverThreads(FinalRenderer const& r)
{
    if (!r.multiThreaded)
        return 1;
    return r.threadCount > 0 ? r.threadCount : platform::UsableProcessorCount();
}

/// Samples that the render hands out block after block: every image it makes is a view into the
/// same bytes, so their pages are touched once per render instead of once per block (and not at
/// all after the first render: the bytes go back to the scratch pool). The images hold the bytes
/// alive, so a stage that keeps one past its block reads stale pixels but never freed memory.
class BlockStorage
{
public:
    /// An image over rect with rows padded to 4 bytes, like an owning image of that size; its
    /// samples are whatever the storage held before.
    template <class T>
    std::shared_ptr<Image<T>> ImageOver(PixelOrganization const& layout, IntRect const& rect)
    {
        int32_t const rowBytes = RowBytes<T>(layout, rect);
        Reserve(JzImageBuffer::CheckedByteCount(rect.Height(), rowBytes));
        std::shared_ptr<unsigned char> keep = bytes_;
        return std::shared_ptr<Image<T>>(
            new Image<T>(layout, rect, reinterpret_cast<T*>(keep.get()), rowBytes),
            [keep](Image<T>* image) { delete image; });
    }

    /// Makes room for an image over rect, so that smaller ones later need no new allocation.
    template <class T> void ReserveFor(PixelOrganization const& layout, IntRect const& rect)
    {
        Reserve(JzImageBuffer::CheckedByteCount(rect.Height(), RowBytes<T>(layout, rect)));
    }

private:
    template <class T> static int32_t RowBytes(PixelOrganization const& layout, IntRect const& rect)
    {
        return JzImageBuffer::PaddedRowBytes(rect.Width(),
                                             int64_t(layout.totalChannels) * int64_t(sizeof(T)));
    }

    void Reserve(size_t bytes)
    {
        if (bytes <= capacity_)
            return;
        // Images still holding the old bytes keep them until they go. The bytes come from the
        // scratch pool, so the next render (whose blocks are the same size) finds their pages
        // touched already, whichever thread freed them.
        bytes_ = scratch::Acquire(bytes);
        capacity_ = bytes;
    }

    std::shared_ptr<unsigned char> bytes_;
    size_t capacity_ = 0;
};

/// An image over rect (inside the buffer) that shares the held buffer's samples and keeps it alive.
template <class T>
std::shared_ptr<Image<T>> ViewOfHeld(PixelOrganization const& layout,
                                     std::shared_ptr<JzImageBuffer> const& held, IntRect const& rect)
{
    T* const first = reinterpret_cast<T*>(held->PixelAddress(rect.x0, rect.y0));
    return std::shared_ptr<Image<T>>(new Image<T>(layout, rect, first, held->rowBytes),
                                     [held](Image<T>* image) { delete image; });
}

/// The stage's source as a view of the held source buffer, when reading it would copy the bytes
/// unchanged (no host, the source already at the render size, same depth and layout); null
/// otherwise. Tasks only read their source, so the view stands for the copy byte for byte. The
/// view keeps the buffer alive.
template <class T>
std::shared_ptr<Image<T>> HeldSourceView(FinalRenderer const& r, IntRect const& rect,
                                         Vector2<int> const& imageSize)
{
    if (r.hostAdapter || !r.sourceBuffer)
        return nullptr;
    std::shared_ptr<JzImageBuffer> const held = r.sourceBuffer;
    if (held->bytesPerChannel != static_cast<int>(sizeof(T)) ||
        held->channels != r.pixelOrganization.totalChannels ||
        held->bounds != IntRect(Vector2<int>(0, 0), imageSize) || !rect.EnclosedBy(held->bounds) ||
        !held->data || held->rowBytes % static_cast<int>(sizeof(T)) != 0 ||
        reinterpret_cast<std::uintptr_t>(held->data) % alignof(T) != 0)
        return nullptr;
    return ViewOfHeld<T>(r.pixelOrganization, held, rect);
}

/// Whether the render can write block straight into the held output buffer: no host, the same
/// depth and layout, the block inside the buffer, rows on 4-byte boundaries as a block of its own
/// would have them, and no byte shared with an input (a source or mask read after a block was
/// written must still read what the caller gave). The blocks then need no storage of their own
/// and no copy after their last stage. The callers of held buffers discard the output of a
/// failed render, which may then hold part of the block it was working on.
template <class T> bool CanRenderIntoHeldOutput(FinalRenderer const& r, IntRect const& block)
{
    if (r.hostAdapter || !r.outputBuffer)
        return false;
    JzImageBuffer const& out = *r.outputBuffer;
    if (!out.data || out.bytesPerChannel != static_cast<int>(sizeof(T)) ||
        out.channels != r.pixelOrganization.totalChannels || block.IsEmpty() ||
        !block.EnclosedBy(out.bounds) || out.rowBytes <= 0 || out.rowBytes % 4 != 0 ||
        reinterpret_cast<std::uintptr_t>(out.data) % 4 != 0)
        return false;
    auto const span = [](JzImageBuffer const& b)
    {
        auto const first = reinterpret_cast<std::uintptr_t>(b.data);
        // Rows running upwards, or none: counted as sharing, which only costs the direct path.
        if (b.rowBytes <= 0)
            return std::make_pair(first, std::numeric_limits<std::uintptr_t>::max());
        return std::make_pair(first, first + static_cast<std::uintptr_t>(b.Height()) *
                                                 static_cast<std::uintptr_t>(b.rowBytes));
    };
    auto const outSpan = span(out);
    for (auto const* input : {r.sourceBuffer.get(), r.maskBuffer.get(), r.scaledMaskBuffer.get()})
    {
        if (!input || !input->data)
            continue;
        auto const inSpan = span(*input);
        if (inSpan.first < outSpan.second && outSpan.first < inSpan.second)
            return false;
    }
    return true;
}

/// One stage's tasks on the pool, shared with the threads running them: a runner that starts after
/// every task is taken still reads the counter when the stage has gone.
template <class T> struct StageRun
{
    PoolHandOver marks;
    std::vector<std::shared_ptr<RenderStageTask<T>>> tasks;
    std::vector<JzResult> results;
    std::atomic<size_t> next{0};
    /// Woken when the last task returns, so that the GUI thread leaves its wait for events at once.
    QAbstractEventDispatcher* dispatcher = nullptr;
    /// Told, on the task's thread, of each task that returned successfully; may be empty.
    std::function<void(size_t)> taskDone;
    std::mutex mutex;
    std::condition_variable allDone;
    size_t done = 0;
    /// Runners started and runners returned: the stage ends only when every runner has returned,
    /// so none is still starting up when the render (or the program) goes on.
    size_t runners = 0;
    size_t runnersBack = 0;

    bool AllBack() const { return done == tasks.size() && runnersBack == runners; }
    bool Finished()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return AllBack();
    }
};

template <class T> void RunStageTasksFrom(StageRun<T>& run)
{
    size_t finished = 0;
    for (size_t i = run.next.fetch_add(1); i < run.tasks.size(); i = run.next.fetch_add(1), ++finished)
    {
        run.results[i] = ProcessTask<T>()(run.tasks[i]);
        if (run.taskDone && run.results[i].Succeeded())
            run.taskDone(i);
    }
    std::lock_guard<std::mutex> lock(run.mutex);
    run.done += finished;
    ++run.runnersBack;
    if (!run.AllBack())
        return;
    run.allDone.notify_all();
    if (run.dispatcher)
        run.dispatcher->wakeUp();
}

/// Runs one stage's tasks on the global thread pool and keeps the GUI thread serving its events
/// until every task has returned. The pool's threads are started all at once, each taking tasks
/// until none is left (a parallel map starts them one after another, each waking the next).
template <class T>
JzResult RunStageTasks(std::vector<std::shared_ptr<RenderStageTask<T>>> const& tasks, FinalRenderer& r,
                       FinalRenderingAbort& abort, std::shared_ptr<ProgressRange> const& range,
                       FinalRenderingProgress& progress, std::function<void(size_t)> taskDone = {})
{
    if (tasks.empty())
        return JzResult::kSuccess;

    // Without an application object there is no event loop to serve; the poll then runs from
    // the waiting loop itself.
    bool const haveEventLoop = QCoreApplication::instance() != nullptr;
    std::unique_ptr<QEventLoop> loop(haveEventLoop ? new QEventLoop : nullptr);
    using Proxy = typename ProxyOf<T>::Type;
    StageProgressPoll<T> poll(abort, r, tasks, range, progress);
    // Owned by the loop object when there is one, as a child; otherwise by this holder.
    std::unique_ptr<Proxy> orphanProxy;
    Proxy* proxy = new Proxy(poll, loop.get());
    if (!loop)
        orphanProxy.reset(proxy);

    auto const run = std::make_shared<StageRun<T>>();
    run->tasks = tasks;
    run->results.assign(tasks.size(), JzResult(JzResult::kSuccess));
    run->taskDone = std::move(taskDone);
    run->dispatcher = haveEventLoop ? QAbstractEventDispatcher::instance() : nullptr;
    // The tasks read the render's parameters, which live on this stack frame: whatever way this
    // function is left, it is left only after every task has returned.
    struct WaitForTasks
    {
        StageRun<T>& run;
        ~WaitForTasks()
        {
            std::unique_lock<std::mutex> lock(run.mutex);
            if (run.AllBack())
                return;
            if (run.done != run.tasks.size())
                FinalRenderingAbort::RequestAbort();
            run.allDone.wait(lock, [this] { return run.AllBack(); });
        }
    } waitForTasks{*run};
    QThreadPool* const pool = QThreadPool::globalInstance();
    size_t const runners = std::min(tasks.size(), static_cast<size_t>(std::max(1, pool->maxThreadCount())));
    size_t started = 0;
    // Counted before they start, so that the last one back sees the whole count.
    run->runners = runners;
    try
    {
        for (; started < runners; ++started)
            StartOnPool(*pool, run->marks, [run] { RunStageTasksFrom(*run); });
    }
    catch (...)
    {
        // The runners started take every task between them.
    }
    if (started < runners)
    {
        std::lock_guard<std::mutex> lock(run->mutex);
        // Without a single runner this thread runs the tasks itself: they must end before it leaves.
        run->runners = std::max<size_t>(started, 1);
    }
    if (started == 0)
        RunStageTasksFrom(*run);

    QTimer timer;
    if (haveEventLoop)
    {
        QObject::connect(&timer, &QTimer::timeout, proxy, &Proxy::update);
        timer.start(kPollIntervalMs);
    }
    auto lastPoll = std::chrono::steady_clock::now();
    auto const awakeUntil = lastPoll + kAwakeTurns;
    while (!run->Finished())
    {
        if (haveEventLoop)
        {
            // Past kAwakeTurns it sleeps until an event comes: the poll timer's, the host's, or the
            // wake-up of the last task's return, so the next stage starts at once rather than
            // after a sleep.
            bool const awake = std::chrono::steady_clock::now() < awakeUntil;
            loop->processEvents(awake ? QEventLoop::AllEvents
                                      : QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        else
        {
            auto const now = std::chrono::steady_clock::now();
            if (now - lastPoll >= std::chrono::milliseconds(kPollIntervalMs))
            {
                proxy->update();
                lastPoll = now;
            }
            std::unique_lock<std::mutex> lock(run->mutex);
            run->allDone.wait_for(lock, std::chrono::microseconds(kSpinSleepUs),
                                  [&] { return run->AllBack(); });
        }
    }
    timer.stop();
    JzResult result = JzResult::kSuccess;
    for (JzResult const& taskResult : run->results)
        ReduceRenderResult(result, taskResult);
    return result;
}

template <class T> JzResult RenderBlocks(FinalRenderer& r, RenderPipeline<T>& pipeline)
{
    Stopwatch totalWatch;
    totalWatch.Start();

    if (!r.filter)
        return JzResult::kFailed;
    if (!(r.scale > 0.0) || !std::isfinite(r.scale))
        return JzResult::kFailed;

    // Rectangles at render scale; s is the image size at render scale.
    IntRect scaledLayer = r.scaledLayerRect;
    if (scaledLayer.IsEmpty() && !ScaleRectRounded(r.layerRect, r.scale, scaledLayer))
        return JzResult::kFailed;
    IntRect scaledSelection = r.scaledSelectionRect;
    if (scaledSelection.IsEmpty() && !ScaleRectRounded(r.selectionRect, r.scale, scaledSelection))
        return JzResult::kFailed;
    Vector2<int> const s(scaledLayer.Width(), scaledLayer.Height());
    IntRect const imageAtScale(Vector2<int>(0, 0), s);

    QSize outputSize;
    if (r.outputBuffer)
        outputSize = QSize(r.outputBuffer->Width(), r.outputBuffer->Height());
    else
        r.filter->GetOutputSize(r.maskPass, r.parameters, QSize(s.x, s.y), outputSize);

    IntRect area;
    r.filter->GetInputRect(scaledSelection, r.imageRect, r.parameters, area, 1.0 / r.scale);
    area.Intersect(IntRect(0, 0, outputSize.width(), outputSize.height()));

    pipeline.Reset(r.resetPipeline);
    JzResult const configured = pipeline.Configure(r.parameters);
    if (configured != JzResult::kSuccess)
        return configured;
    // Without a stage nothing would write the output blocks, and their uninitialised memory
    // would be handed to the host as the rendering.
    if (pipeline.stages.empty())
        return JzResult::kFailed;
    for (auto const& stage : pipeline.stages)
        if (!stage)
            return JzResult::kFailed;
    std::vector<IntRect> const blocks = pipeline.GetRenderBlocks(area);
    FinalRenderingProgress progress(blocks);
    FinalRenderingAbort abortTester;
    FinalRenderingAbort::Clear();

    // Masks. Without a scaled mask buffer the scaled mask is a second view of the full mask.
    std::unique_ptr<SingleChannelImage<T>> fullMask;
    std::unique_ptr<SingleChannelImage<T>> scaledMask;
    if (r.HasMask())
    {
        fullMask = std::make_unique<SingleChannelImage<T>>(r.selectionRect);
        int const read = r.ReadMask(r.selectionRect, fullMask->buffer);
        if (read != 0)
            return read;
        if (r.scaledMaskBuffer)
        {
            JzImageBuffer const& from = *r.scaledMaskBuffer;
            if (from.bytesPerChannel != static_cast<int>(sizeof(T)) || from.channels != 1)
                return JzResult::kFailed;
            scaledMask = std::make_unique<SingleChannelImage<T>>(scaledSelection);
            scaledMask->Fill(T(0), scaledMask->bounds());
            scaledMask->buffer.CopyFrom(scaledMask->bounds(), from);
        }
        else
        {
            scaledMask = std::make_unique<SingleChannelImage<T>>(fullMask->bounds(), fullMask->data(),
                                                                 fullMask->buffer.rowBytes);
        }
    }

    // One storage for every output block not rendered into the held output buffer, sized once
    // for the largest, and one for the sources that have to be read into memory (from a host,
    // or resampled), grown to the largest read.
    BlockStorage outputStorage;
    BlockStorage sourceStorage;
    for (IntRect const& block : blocks)
        if (!CanRenderIntoHeldOutput<T>(r, block))
            outputStorage.ReserveFor<T>(r.pixelOrganization, block);

    int const threadCount = DriverThreads(r);
    bool const rowsWanted = r.finishedRows && !r.hostAdapter && r.outputBuffer;
    FinishedRowsTracker rowsTracker(rowsWanted ? r.finishedRows.get() : nullptr, blocks,
                                    rowsWanted ? r.outputBuffer->bounds.y0 : 0,
                                    rowsWanted ? r.outputBuffer->bounds.y1 : 0);

    RenderParameters<T> p;
    p.layerRect = r.layerRect;
    p.selectionRect = r.selectionRect;
    p.imageRect = r.imageRect;
    p.hostLayerRect = r.layerRect;
    p.scaledLayerRect = scaledLayer;
    p.outputRect = IntRect(0, 0, outputSize.width(), outputSize.height());
    p.scaledSelectionRect = scaledSelection;
    p.scaledMask = scaledMask.get();
    p.fullMask = fullMask.get();
    p.parameters = &r.parameters;
    p.abortTester = &abortTester;
    p.pixelScale = 1.0 / r.scale;
    p.maskFromTransparency = r.pixelOrganization.hasAlpha && r.maskFromTransparency;
    p.isPreview = r.maskPass != 0;
    p.maskPass = r.maskPass;
    p.randomSeed = r.randomSeed;
    p.blockCount = static_cast<int>(blocks.size());
    p.applyInNewLayer = r.applyInNewLayer;

    for (size_t b = 0; b < blocks.size(); ++b)
    {
        IntRect const& block = blocks[b];
        bool const intoHeldOutput = CanRenderIntoHeldOutput<T>(r, block);
        auto const output = intoHeldOutput ? ViewOfHeld<T>(r.pixelOrganization, r.outputBuffer, block)
                                           : outputStorage.ImageOver<T>(r.pixelOrganization, block);
        // The storage still holds the block before (or the held output whatever its caller left
        // there): whatever no stage of this block writes must read 0, not pixels of another part
        // of the picture or of another picture. Set-up and masking stages
        // never touch the block's pixels (StageContracts.h), so the clearing waits for the first
        // stage that reads a source, whose copy clears the rest of the block in the same pass:
        // each row is written once, not zeroed first and copied over later.
        bool cleared = false;
        auto const lastStage = pipeline.stages.end() - 1;
        p.outputImage = output;
        p.blockIndex = static_cast<int>(b);

        double weightSum = 0.0;
        for (auto const& stage : pipeline.stages)
            weightSum += stage->GetProgressWeight(r.layerRect);
        double done = 0.0;
        int stageCounter = 0;

        for (auto stageAt = pipeline.stages.begin(); stageAt != pipeline.stages.end(); ++stageAt)
        {
            auto const& stage = *stageAt;
            double const w = stage->GetProgressWeight(r.layerRect);
            double const hi = weightSum > 0.0 ? done + w / weightSum : done;
            auto const range = std::make_shared<ProgressRange>(progress, done, hi);

            IntRect source;
            stage->GetSourceRect(block, scaledSelection, p, s, source);
            source.Intersect(imageAtScale);
            if (!source.IsEmpty())
            {
                std::shared_ptr<Image<T>> sourceImage = HeldSourceView<T>(r, source, s);
                if (!sourceImage)
                {
                    sourceImage = sourceStorage.ImageOver<T>(r.pixelOrganization, source);
                    int const read = r.ReadSourceBlock(sourceImage->buffer, s);
                    if (read != 0)
                        return read;
                }
                p.sourceImage = sourceImage;
            }

            if (JzImageBuffer* analysis = stage->PrepareAnalysisImage(r.pixelOrganization, p))
            {
                int const read = r.ReadSourceBlock(*analysis, analysis->bounds.Size());
                if (read != 0)
                    return read;
            }

            p.outputImage = output;
            auto const tasks = stage->CreateTasks(threadCount, p);

            // The block's starting pixels, once the tasks are known: a first source stage whose
            // tasks write their whole tiles takes the source's pixels itself, tile by tile, so
            // copying them here first would only move every byte of the block once more.
            if (!source.IsEmpty())
            {
                Image<T> const& sourceImage = *p.sourceImage;
                if (cleared)
                {
                    OverRowStrips(source, threadCount,
                                  [&](IntRect const& strip) { output->CopyFrom(sourceImage, strip); });
                }
                else
                {
                    bool const copy =
                        !(stage->TasksWriteTheirWholeTiles() && TilesCoverBlock(tasks, *output));
                    if (copy || !block.EnclosedBy(source.Intersection(sourceImage.bounds())))
                        OverRowStrips(block, threadCount,
                                      [&](IntRect const& strip)
                                      { ClearAndCopy(*output, strip, sourceImage, source, copy); });
                }
            }
            else if (!cleared && stageAt == lastStage)
            {
                OverRowStrips(block, threadCount, [&](IntRect const& strip) { output->Fill(T(0), strip); });
            }
            cleared = cleared || !source.IsEmpty() || stageAt == lastStage;

            Stopwatch stageWatch;
            stageWatch.Start();
            for (auto const& task : tasks)
                if (task)
                    task->SetProgressSink(std::make_shared<RenderStageTaskProgress>());
            // The rows of the last stage's tiles are final as each tile returns; rows of a block
            // handed over afterwards, or of stages whose tasks are not its tiles, only with it.
            std::function<void(size_t)> taskDone;
            if (stageAt == lastStage && intoHeldOutput && rowsTracker.Active() &&
                TilesCoverBlock(tasks, *output))
            {
                std::vector<IntRect> tiles;
                for (auto const& task : tasks)
                    tiles.push_back(static_cast<TileRenderStageTask<T> const&>(*task).tile);
                rowsTracker.StartTiles(b, std::move(tiles));
                taskDone = [&rowsTracker](size_t tile) { rowsTracker.TileDone(tile); };
            }
            JzResult const result =
                RunStageTasks<T>(tasks, r, abortTester, range, progress, std::move(taskDone));
            if (result != JzResult::kSuccess)
                return result;

            p.sourceImage.reset();
            float const seconds = static_cast<float>(stageWatch.ElapsedMilliseconds() * 0.001);
            Jz_WriteToConsole(QStringLiteral("StageTime[%1]: TimeTaken[%2s], Block %3: %4 x %5")
                                  .arg(stageCounter)
                                  .arg(static_cast<double>(seconds), 0, 'g')
                                  .arg(static_cast<int>(b))
                                  .arg(block.Width())
                                  .arg(block.Height()));
            ++stageCounter;
            done = hi;
        }

        if (!intoHeldOutput)
        {
            int const written = r.WriteOutputBlock(output->buffer);
            if (written != 0)
                return written;
        }
        rowsTracker.BlockDone(b);
        progress.FinishBlock(static_cast<int>(b));
    }
    p.outputImage.reset();

    if (ParameterMap* kept = r.filter->GetParameters())
        *kept = r.parameters;
    float const totalMs = static_cast<float>(totalWatch.ElapsedMilliseconds());
    Jz_WriteToConsole(QStringLiteral("%1 ms - Total Time Taken using %2 threads (JZ_DEBUG=%3)")
                          .arg(static_cast<double>(totalMs), 0, 'g')
                          .arg(threadCount)
                          .arg(0));
    return JzResult::kSuccess;
}

} // namespace

void ReduceRenderResult(JzResult& accumulated, JzResult const& taskResult)
{
    switch (taskResult.code)
    {
    case JzResult::kAborted:
        if (accumulated.code == JzResult::kSuccess)
            accumulated = JzResult::kAborted;
        break;
    case JzResult::kFailed:
        if (accumulated.code == JzResult::kSuccess || accumulated.code == JzResult::kAborted)
            accumulated = JzResult::kFailed;
        break;
    case JzResult::kOutOfMemory:
        accumulated = JzResult::kOutOfMemory;
        break;
    default:
        break;
    }
}

template <class T> JzResult FinalRenderer::Render(FinalRenderer& r, RenderPipeline<T>& pipeline)
{
    RunningRenderClaim claim;
    if (!claim.Claimed())
        return JzResult::kFailed;
    try
    {
        return RenderBlocks<T>(r, pipeline);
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

template JzResult FinalRenderer::Render<unsigned char>(FinalRenderer&, RenderPipeline<unsigned char>&);
template JzResult FinalRenderer::Render<unsigned short>(FinalRenderer&, RenderPipeline<unsigned short>&);

namespace
{

JzResult RunFinalRenderOfDepth(FinalRenderer& r)
{
    if (!r.filter)
        return JzResult::kFailed;
    switch (r.GetBytesPerChannel())
    {
    case 1:
        if (auto* pipeline = r.filter->GetPipeline8())
            return FinalRenderer::Render<unsigned char>(r, *pipeline);
        return JzResult::kFailed;
    case 2:
        if (auto* pipeline = r.filter->GetPipeline16())
            return FinalRenderer::Render<unsigned short>(r, *pipeline);
        return JzResult::kFailed;
    default:
        return JzResult::kFailed;
    }
}

} // namespace

JzResult RunFinalRender(FinalRenderer& r)
{
    // Ended on every way out: a reader waiting for rows must not wait for ever.
    struct EndRows
    {
        FinishedRows* rows;
        bool complete = false;
        ~EndRows()
        {
            if (rows)
                rows->End(complete);
        }
    } endRows{r.finishedRows.get()};
    JzResult const result = RunFinalRenderOfDepth(r);
    endRows.complete = result.Succeeded();
    return result;
}

int FinalRenderer::ReadSourceBlock(JzImageBuffer& destination, Vector2<int> const& imageSize)
{
    if (hostAdapter)
        return hostAdapter->ReadScaledSourcePixels(destination, imageSize);
    if (!sourceBuffer)
        return JzResult::kFailed;
    JzImageBuffer const& source = *sourceBuffer;
    // Raw copies and the resampler move whole pixels: a channel count that differs from the
    // source's would read or write past a row.
    if (destination.channels != source.channels)
        return JzResult::kFailed;
    IntRect const target(Vector2<int>(0, 0), imageSize);
    PixelOrganization const layout = LayoutForBuffer(pixelOrganization, source);
    int const threads = DriverThreads(*this);

    if (destination.bytesPerChannel == 2)
    {
        if (source.bytesPerChannel != 2)
            return JzResult::kFailed;
        CopyOrResample<unsigned short>(destination, source, target, layout, threads);
        return JzResult::kSuccess;
    }
    if (destination.bytesPerChannel == 1)
    {
        if (source.bytesPerChannel == 1)
        {
            CopyOrResample<unsigned char>(destination, source, target, layout, threads);
            return JzResult::kSuccess;
        }
        if (source.bytesPerChannel == 2)
        {
            ReadOnlyView<Image<unsigned short>> const wide = WrapBuffer<unsigned short>(layout, source);
            // A whole-photograph copy read once, for the analysis: its pages go back to the system
            // with it instead of staying resident through the tiles.
            scratch::ImageBlock const narrowBytes = scratch::ReturnedImageBytes(
                source.bounds, static_cast<int64_t>(source.channels), static_cast<int64_t>(1));
            Image<unsigned char> narrow(layout, source.bounds, narrowBytes.bytes.get(), narrowBytes.rowBytes);
            OverRowStrips(source.bounds, threads,
                          [&](IntRect const& strip)
                          { JzImageUtils::CopyRegionToByte<unsigned short>(*wide, narrow, strip); });
            CopyOrResample<unsigned char>(destination, narrow.buffer, target, layout, threads);
            return JzResult::kSuccess;
        }
        return JzResult::kFailed;
    }
    return JzResult::kFailed;
}

int FinalRenderer::GetBytesPerChannel() const
{
    if (hostAdapter)
        return hostAdapter->GetBytesPerChannel();
    return sourceBuffer ? sourceBuffer->bytesPerChannel : 0;
}

bool FinalRenderer::HasMask() const
{
    if (hostAdapter)
        return hostAdapter->HasHostMask();
    return static_cast<bool>(scaledMaskBuffer);
}

int FinalRenderer::ReadMask(IntRect const& rect, JzImageBuffer& mask)
{
    if (hostAdapter)
        return hostAdapter->ReadMaskPixels(rect, mask);
    if (!maskBuffer || maskBuffer->bytesPerPixel != mask.bytesPerPixel)
        return JzResult::kFailed;
    if (mask.data)
    {
        for (int y = mask.bounds.y0; y < mask.bounds.y1; ++y)
            std::memset(mask.PixelAddress(mask.bounds.x0, y), 0,
                        static_cast<size_t>(mask.Width()) * static_cast<size_t>(mask.bytesPerPixel));
    }
    mask.CopyFrom(rect, *maskBuffer);
    return JzResult::kSuccess;
}

int FinalRenderer::WriteOutputBlock(JzImageBuffer const& block)
{
    if (hostAdapter)
        return hostAdapter->WriteOutputPixels(block);
    if (!outputBuffer || outputBuffer->bytesPerPixel != block.bytesPerPixel)
        return JzResult::kFailed;
    OverRowStrips(block.bounds, DriverThreads(*this),
                  [&](IntRect const& strip) { outputBuffer->CopyFrom(strip, block); });
    return JzResult::kSuccess;
}

void FinalRenderer::ReportProgress(double fraction)
{
    if (progressDelegate)
        progressDelegate->SetProgress(QString(), fraction);
}

bool FinalRenderer::IsAborted()
{
    return progressDelegate ? progressDelegate->IsAborted() : false;
}
