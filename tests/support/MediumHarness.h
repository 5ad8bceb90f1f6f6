#pragma once

// Drivers for tests and benchmarks of any registered medium:
//   BlockRunner    one block's stages (set-up, masking, render) run in order on the calling
//                  thread, each task after the other, with the task count, pass kind, block
//                  index, render scale and seed chosen by the test; the pipeline and its data
//                  live on between runs, so caching across passes can be looked at;
//   FinalRender    the full-resolution driver (RunFinalRender) from held buffers with the task
//                  count pinned and, when asked, the machine's memory injected so that the
//                  image is split into several blocks;
//   HostSession    the filter facade over a fake host whose colour conversion is the identity
//                  and whose selection can be switched on, as media ask the host through it.
// Both drivers read the source exactly as the product's driver does (FinalRenderer's reader).

#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "imaging/core/JzImageBuffer.h"
#include "platform/memory/PhysicalMemory.h"
#include "render/filter/Brushfold.h"
#include "render/filter/GeneralFilter.h"
#include "render/final/FinalRenderer.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterRegistry.h"
#include "render/parameters/ProductParameters.h"
#include "render/pipeline/BrushfoldRenderPipeline.h"
#include "render/pipeline/RenderStageTask.h"
#include "render/pipeline/RenderStageTaskProgress.h"
#include "tests/support/FakeHostAdapter.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace harness
{

/// The product's registered defaults with 'FiMO' set to the medium.
inline ParameterMap DefaultParameters(int mediumId)
{
    ParameterRegistry registry;
    RegisterProductParameters(registry);
    ParameterMap map;
    SetDefaultParameters(map, registry);
    SetParameter(map, ParamId::FiMO, mediumId);
    return map;
}

/// floor(v x scale + 0.5) of every coordinate, as the full-resolution driver scales the layer.
inline IntRect ScaleRect(IntRect const& r, double scale)
{
    auto s = [scale](int v) { return static_cast<int>(std::floor(v * scale + 0.5)); };
    return IntRect(s(r.x0), s(r.y0), s(r.x1), s(r.y1));
}

/// Sample c of pixel (x, y) of an 8-bit or 16-bit buffer.
inline int SampleOf(JzImageBuffer const& b, int x, int y, int c)
{
    unsigned char const* p = b.PixelAddress(x, y) + c * b.bytesPerChannel;
    return b.bytesPerChannel == 1 ? *p : *reinterpret_cast<unsigned short const*>(p);
}

/// Samples that differ between two buffers of the same layout over rect (a's bounds when empty).
inline long long DifferingSamples(JzImageBuffer const& a, JzImageBuffer const& b, IntRect rect = IntRect())
{
    if (rect.IsEmpty())
        rect = a.bounds;
    long long n = 0;
    for (int y = rect.y0; y < rect.y1; ++y)
        for (int x = rect.x0; x < rect.x1; ++x)
            for (int c = 0; c < a.channels; ++c)
                n += SampleOf(a, x, y, c) != SampleOf(b, x, y, c) ? 1 : 0;
    return n;
}

template <class T> class BlockRunner
{
public:
    /// source: the whole layer at full resolution, 1 byte per channel for T = unsigned char and
    /// 2 for unsigned short, laid out as `organization`.
    BlockRunner(std::shared_ptr<JzImageBuffer> source, PixelOrganization const& organization)
        : pipeline(nullptr)
    {
        if (!source || source->bytesPerChannel != static_cast<int>(sizeof(T)) ||
            source->channels != organization.totalChannels)
            throw std::invalid_argument("BlockRunner: the source does not match the pipeline");
        reader_.sourceBuffer = std::move(source);
        reader_.pixelOrganization = organization;
    }
    BlockRunner(BlockRunner const&) = delete;
    BlockRunner& operator=(BlockRunner const&) = delete;

    // ---- What the test chooses ----
    /// 'FiMO' chooses the medium.
    ParameterMap parameters;
    /// Asked of every stage's CreateTasks.
    int taskCount = 1;
    int maskPass = 0;
    int blockIndex = 0;
    int blockCount = 1;
    /// Render pixels per full-resolution pixel.
    double scale = 1.0;
    /// At render scale; empty for the whole scaled layer.
    IntRect block;
    /// The host selection at render scale and at full resolution; null for none.
    SingleChannelImage<T>* scaledMask = nullptr;
    SingleChannelImage<T>* fullMask = nullptr;
    bool maskFromTransparency = false;
    /// Null: the render cannot be aborted.
    AbortTester const* abortTester = nullptr;
    /// How many stages a run goes through, from the first (1: the set-up alone).
    size_t stagesToRun = 3;

    /// Writes the seed into 'RndS', where the media read it, and into the request.
    void SetSeed(int seed)
    {
        SetParameter(parameters, ParamId::RndS, seed);
        randomSeed = seed;
    }

    // ---- What a run leaves ----
    BrushfoldRenderPipeline<T> pipeline;
    RenderParameters<T> request;
    /// The block as the render stage left it (it starts as the source copy).
    std::shared_ptr<Image<T>> output;
    /// The tasks each stage made in the last run, by stage; a stage that was not reached has
    /// none.
    std::vector<std::vector<std::shared_ptr<RenderStageTask<T>>>> tasks;

    /// Drops the pipeline data: the next run starts as a fresh render.
    void Reset() { pipeline.Reset(true); }

    /// Configures the pipeline and runs its stages in order; stops at the first stage whose
    /// tasks did not all succeed. Answers the combined result of the tasks (0, 1 abort, -1
    /// failure, -108 out of memory), or -1 when the pipeline cannot be configured or a read fails.
    JzResult Run()
    {
        tasks.clear();
        JzResult const configured = pipeline.Configure(parameters);
        if (configured != JzResult::kSuccess)
            return configured;
        Prepare();
        for (size_t i = 0; i < pipeline.stages.size() && i < stagesToRun; ++i)
        {
            JzResult const result = RunStage(i);
            if (result != JzResult::kSuccess)
                return result;
        }
        return JzResult::kSuccess;
    }

    /// The medium's pipeline data, as the stages see it.
    std::shared_ptr<BrushfoldPipelineData<T>> const& Data() const { return pipeline.GetPipelineData(); }

    /// The layer at render scale.
    IntRect ScaledLayer() const { return ScaleRect(reader_.sourceBuffer->bounds, scale); }

private:
    void Prepare()
    {
        IntRect const layer = reader_.sourceBuffer->bounds;
        IntRect const scaledLayer = ScaledLayer();
        imageSize_ = Vector2<int>(scaledLayer.Width(), scaledLayer.Height());
        IntRect const whole(Vector2<int>(0, 0), imageSize_);
        request = RenderParameters<T>();
        request.layerRect = request.selectionRect = request.imageRect = request.hostLayerRect = layer;
        request.scaledLayerRect = scaledLayer;
        request.outputRect = whole;
        request.scaledSelectionRect = scaledLayer;
        request.scaledMask = scaledMask;
        request.fullMask = fullMask;
        request.parameters = &parameters;
        request.abortTester = &TesterOrNever(abortTester);
        request.pixelScale = 1.0 / scale;
        request.maskFromTransparency = reader_.pixelOrganization.hasAlpha && maskFromTransparency;
        request.isPreview = maskPass != 0;
        request.maskPass = maskPass;
        request.randomSeed = randomSeed;
        request.blockIndex = blockIndex;
        request.blockCount = blockCount;
        output = std::make_shared<Image<T>>(reader_.pixelOrganization, block.IsEmpty() ? whole : block);
        request.outputImage = output;
        tasks.assign(pipeline.stages.size(), {});
    }

    JzResult RunStage(size_t index)
    {
        RenderStage<T>& stage = *pipeline.stages[index];
        PixelOrganization const& org = reader_.pixelOrganization;
        IntRect source;
        stage.GetSourceRect(output->bounds(), request.scaledSelectionRect, request, imageSize_, source);
        source.Intersect(IntRect(Vector2<int>(0, 0), imageSize_));
        if (!source.IsEmpty())
        {
            auto const sourceImage = std::make_shared<Image<T>>(org, source);
            if (reader_.ReadSourceBlock(sourceImage->buffer, imageSize_) != 0)
                return JzResult::kFailed;
            request.sourceImage = sourceImage;
            output->CopyFrom(*sourceImage, source);
        }
        if (JzImageBuffer* analysis = stage.PrepareAnalysisImage(org, request))
            if (reader_.ReadSourceBlock(*analysis, analysis->bounds.Size()) != 0)
                return JzResult::kFailed;

        tasks[index] = stage.CreateTasks(taskCount, request);
        JzResult combined;
        for (auto const& task : tasks[index])
        {
            if (task)
                task->SetProgressSink(std::make_shared<RenderStageTaskProgress>());
            ReduceRenderResult(combined, ProcessTask<T>()(task));
        }
        request.sourceImage.reset();
        return combined;
    }

    FinalRenderer reader_;
    Vector2<int> imageSize_;
    int randomSeed = 0;
};

/// Makes the machine report `mib` MiB of memory while the object lives (0: the real machine),
/// so that block sizes do not depend on where the test runs: 64 MiB gives the smallest block
/// edge (512 pixels), 32768 MiB one block for any test image.
class ScopedMachineMemory
{
public:
    explicit ScopedMachineMemory(std::uint64_t mib)
    {
        if (mib == 0)
            return;
        Injected().store(mib);
        platform::SetPhysicalMemorySource(&Report);
        active_ = true;
    }
    ~ScopedMachineMemory()
    {
        if (active_)
            platform::SetPhysicalMemorySource(nullptr);
    }
    ScopedMachineMemory(ScopedMachineMemory const&) = delete;
    ScopedMachineMemory& operator=(ScopedMachineMemory const&) = delete;

private:
    static std::atomic<std::uint64_t>& Injected()
    {
        static std::atomic<std::uint64_t> mib{0};
        return mib;
    }
    static std::uint64_t Report() { return Injected().load(); }
    bool active_ = false;
};

/// A full-resolution render of a whole layer from held buffers through the product filter.
struct FinalRender
{
    static constexpr std::uint64_t kSmallMachineMiB = 64;
    static constexpr std::uint64_t kLargeMachineMiB = 32768;

    std::shared_ptr<JzImageBuffer> source;
    PixelOrganization organization;
    ParameterMap parameters;
    /// Tasks per stage.
    int threads = 1;
    /// Render pixels per full-resolution pixel.
    double scale = 1.0;
    /// Memory the machine reports during the render, in MiB; 0 for the real machine's.
    std::uint64_t memoryMiB = kLargeMachineMiB;
    /// The host selection at full resolution, one channel of the source's depth; null for none.
    std::shared_ptr<JzImageBuffer> mask;
    /// The selection at render scale; at scale 1 the full-resolution mask serves when null.
    std::shared_ptr<JzImageBuffer> scaledMask;
    int maskPass = 0;
    /// Made on first use: the product filter.
    std::shared_ptr<Filter> filter;
    /// When 0 to 255, every byte of the output buffer before the render, as a caller's buffer
    /// may hold anything; otherwise the buffer starts as allocated.
    int outputFill = -1;

    /// Written by Run: the rendered layer at render scale.
    std::shared_ptr<JzImageBuffer> output;

    JzResult Run()
    {
        if (!filter)
            filter = CreateBrushfoldFilter(0);
        ScopedMachineMemory memory(memoryMiB);
        FinalRenderer r = Request();
        IntRect const scaled = ScaleRect(source->bounds, scale);
        output = std::make_shared<JzImageBuffer>(IntRect(0, 0, scaled.Width(), scaled.Height()),
                                                 source->bytesPerChannel, source->channels);
        if (outputFill >= 0 && output->data)
            std::memset(output->data, outputFill,
                        static_cast<size_t>(output->rowBytes) * static_cast<size_t>(output->Height()));
        r.outputBuffer = output;
        return RunFinalRender(r);
    }

    /// The number of blocks the render splits the layer into under the same memory.
    int BlockCount()
    {
        if (!filter)
            filter = CreateBrushfoldFilter(0);
        ScopedMachineMemory memory(memoryMiB);
        IntRect const scaled = ScaleRect(source->bounds, scale);
        IntRect const area(0, 0, scaled.Width(), scaled.Height());
        return static_cast<int>(source->bytesPerChannel == 2
                                    ? filter->GetPipeline16()->GetRenderBlocks(area).size()
                                    : filter->GetPipeline8()->GetRenderBlocks(area).size());
    }

private:
    FinalRenderer Request()
    {
        FinalRenderer r;
        r.filter = filter;
        r.parameters = parameters;
        r.pixelOrganization = organization;
        r.layerRect = r.selectionRect = r.imageRect = source->bounds;
        r.scale = scale;
        r.multiThreaded = true;
        r.threadCount = threads;
        r.maskPass = maskPass;
        r.randomSeed = GetIntParameter(parameters, ParamId::RndS);
        r.sourceBuffer = source;
        if (mask)
        {
            r.maskBuffer = mask;
            r.scaledMaskBuffer = scaledMask ? scaledMask : (scale == 1.0 ? mask : nullptr);
        }
        return r;
    }
};

/// One split of a render into tasks or blocks and the samples in which it differs from the same
/// render with one task in one block.
struct SplitDifference
{
    /// "2 tasks", …, "blocks".
    std::string split;
    long long samples = 0;
    /// The rows and columns the differing samples lie in, for the message of a failure.
    IntRect where;

    std::string Describe() const
    {
        std::string text = "1 task in one block against " + split;
        if (!where.IsEmpty())
            text += ": differs in x " + std::to_string(where.x0) + ".." + std::to_string(where.x1 - 1) +
                    ", y " + std::to_string(where.y0) + ".." + std::to_string(where.y1 - 1);
        return text;
    }
};

/// Where two buffers of the same layout differ: the bounding rect of the differing pixels.
inline IntRect DifferingRect(JzImageBuffer const& a, JzImageBuffer const& b)
{
    IntRect where;
    for (int y = a.bounds.y0; y < a.bounds.y1; ++y)
        for (int x = a.bounds.x0; x < a.bounds.x1; ++x)
            for (int c = 0; c < a.channels; ++c)
                if (SampleOf(a, x, y, c) != SampleOf(b, x, y, c))
                {
                    where = where.IsEmpty() ? IntRect(x, y, x + 1, y + 1)
                                            : where.Union(IntRect(x, y, x + 1, y + 1));
                    break;
                }
    return where;
}

/// Samples where a full-resolution preview block over crop (the window's 1:1 pass: the second
/// mask slot, taskCount tasks) differs from the same crop of full, the saved render of photo.
inline long long OneToOnePreviewDifferences(std::shared_ptr<JzImageBuffer> photo,
                                            PixelOrganization const& organization, ParameterMap const& map,
                                            JzImageBuffer const& full, IntRect const& crop, int taskCount)
{
    BlockRunner<unsigned char> preview(std::move(photo), organization);
    preview.parameters = map;
    preview.taskCount = taskCount;
    preview.maskPass = 2;
    preview.block = crop;
    if (preview.Run().code != 0)
        return -1;
    Image<unsigned char> const& shown = *preview.output;
    long long differing = 0;
    for (int y = crop.y0; y < crop.y1; ++y)
        for (int x = crop.x0; x < crop.x1; ++x)
            for (int c = 0; c < full.channels; ++c)
                differing += shown.PixelAddress(x, y)[c] != SampleOf(full, x, y, c) ? 1 : 0;
    return differing;
}

/// The render `base` (its photograph, setting, depth and scale) with one task in one block, then
/// with 2, 3, 4 and 8 tasks, and with 3 tasks over the blocks of a small machine (at least two
/// blocks, else the row says -1): a render depends on the setting, the photograph and the seed
/// only, so every row should be 0. Empty when the one-task render fails.
inline std::vector<SplitDifference> SplitDifferences(FinalRender const& base)
{
    auto const render = [&base](int threads, std::uint64_t memory)
    {
        FinalRender r = base;
        r.filter = nullptr;
        r.output = nullptr;
        r.threads = threads;
        r.memoryMiB = memory;
        return r;
    };
    FinalRender one = render(1, FinalRender::kLargeMachineMiB);
    if (one.BlockCount() != 1 || one.Run().code != 0)
        return {};
    std::vector<SplitDifference> rows;
    for (int threads : {2, 3, 4, 8})
    {
        rows.push_back({std::to_string(threads) + " tasks", -1, IntRect()});
        FinalRender r = render(threads, FinalRender::kLargeMachineMiB);
        if (r.Run().code == 0)
            rows.back().samples = DifferingSamples(*one.output, *r.output);
        if (rows.back().samples > 0)
            rows.back().where = DifferingRect(*one.output, *r.output);
    }
    rows.push_back({"blocks", -1, IntRect()});
    FinalRender blocks = render(3, FinalRender::kSmallMachineMiB);
    if (blocks.BlockCount() > 1 && blocks.Run().code == 0)
        rows.back().samples = DifferingSamples(*one.output, *blocks.output);
    if (rows.back().samples > 0)
        rows.back().where = DifferingRect(*one.output, *blocks.output);
    return rows;
}

/// The filter facade over a fake host for the life of the object: media that ask the host
/// (its selection, colour conversions) reach this adapter. Colours convert as the identity.
class HostSession
{
public:
    explicit HostSession(bool selection = false)
    {
        host.identityColors = true;
        host.hasSelection = selection;
        facade_ = CreateGeneralFilter(&host, 0);
        if (!facade_)
            throw std::runtime_error("cannot make the filter facade");
    }
    ~HostSession() { DestroyGeneralFilter(facade_); }
    HostSession(HostSession const&) = delete;
    HostSession& operator=(HostSession const&) = delete;

    testhost::FakeHostAdapter host;

private:
    IGeneralFilter* facade_ = nullptr;
};

} // namespace harness
