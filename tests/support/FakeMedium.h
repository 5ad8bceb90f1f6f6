#pragma once

// A small medium of three stages that keeps every contract of a real one, for tests and
// benchmarks of the pipeline and its drivers:
//   set-up   one task; on block 0 it reads the analysis image (the whole source at an eighth of
//            its size) and stores its mean first sample as the tint;
//   masking  one task per tile of the block grown by the stroke margin;
//   render   one task per tile of the output block: every colour sample becomes full scale
//            less the mean of the source samples kMargin pixels left, here and kMargin pixels
//            right (positions clamped into the source image), alpha is copied, so a task writes
//            its whole tile and the driver need not copy the source in first. A task runs its
//            rows in bands on the pool (RunTileRowBands), so threads done with their own tile
//            help a slower one.
// The render therefore reads across block borders, so a render split into blocks must equal one
// in a single block. Tests steer the tasks through a hook called at the start of every task.

#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "imaging/core/JzImageBuffer.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/BrushfoldPipelineData.h"
#include "render/pipeline/BrushfoldRenderPipeline.h"
#include "render/pipeline/MediumFactory.h"
#include "render/pipeline/PipelineFilter.h"
#include "render/pipeline/RenderStageTask.h"
#include "render/pipeline/StageContracts.h"
#include "tests/support/TileRowBands.h"

#include <QSize>
#include <QString>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace fakemedium
{

constexpr int kMediumId = FourCharId("FiFK");
constexpr int kMargin = 2;
constexpr int kAnalysisReduction = 8;

enum class StageKind
{
    Setup,
    Masking,
    Render
};

/// What a task tells the hook when it starts.
struct TaskEvent
{
    StageKind kind;
    int blockIndex;
    /// The output block's bounds; empty when the parameters hold no output image.
    IntRect block;
    /// The task's tile; empty for the set-up task.
    IntRect tile;
    AbortTester const* abort;
    ProgressUpdateSink* sink;
    /// First samples of the render's two selection masks, null when there is none.
    void const* scaledMaskSamples;
    void const* fullMaskSamples;
    /// The task's RenderParameters<T>, for tests that know T.
    void const* request;
};

template <class T>
TaskEvent MakeEvent(StageKind kind, RenderParameters<T> const& p, IntRect const& tile,
                    ProgressUpdateSink* sink)
{
    return TaskEvent{kind,
                     p.blockIndex,
                     p.outputImage ? p.outputImage->bounds() : IntRect(),
                     tile,
                     p.abortTester,
                     sink,
                     p.scaledMask ? static_cast<void const*>(p.scaledMask->data()) : nullptr,
                     p.fullMask ? static_cast<void const*>(p.fullMask->data()) : nullptr,
                     &p};
}

/// Set by a test before a render and cleared after it; called on pool threads, may throw.
inline std::function<void(TaskEvent const&)>& Hook()
{
    static std::function<void(TaskEvent const&)> hook;
    return hook;
}

inline void CallHook(TaskEvent const& event)
{
    if (Hook())
        Hook()(event);
}

template <class T> constexpr int FullScale()
{
    return sizeof(T) == 1 ? 255 : 32768;
}

template <class T> class FakePipelineData : public BrushfoldPipelineData<T>
{
public:
    std::unique_ptr<JzImageBuffer> analysisImage;
    int tint = -1;
    std::atomic<int> setupRuns{0};
    /// Counts each stage was asked for, in order of the calls (driver thread only).
    std::vector<int> requestedCounts;
    std::vector<int> createdCounts;
};

template <class T> std::shared_ptr<FakePipelineData<T>> DataOf(RenderPipeline<T>* pipeline)
{
    auto* own = static_cast<BrushfoldRenderPipeline<T>*>(pipeline);
    return std::dynamic_pointer_cast<FakePipelineData<T>>(own->GetPipelineData());
}

template <class T> class FakeSetupTask : public RenderStageTask<T>
{
public:
    using RenderStageTask<T>::RenderStageTask;
    void Run() override
    {
        auto const& p = *this->parameters;
        p.abortTester->ThrowIfAborted();
        CallHook(MakeEvent(StageKind::Setup, p, IntRect(), this->progressSink.get()));
        auto data = DataOf(this->stage->pipeline);
        if (p.blockIndex == 0 && data->analysisImage)
        {
            JzImageBuffer const& a = *data->analysisImage;
            long long sum = 0;
            long long n = 0;
            for (int y = a.bounds.y0; y < a.bounds.y1; ++y)
                for (int x = a.bounds.x0; x < a.bounds.x1; ++x, ++n)
                    sum += *a.PixelAddress(x, y);
            data->tint = n ? static_cast<int>(sum / n) : 0;
        }
        ++data->setupRuns;
        if (this->progressSink)
            this->progressSink->SetProgress(1.0);
    }
};

template <class T> class FakeSetupStage : public RenderStage<T>
{
public:
    explicit FakeSetupStage(BrushfoldRenderPipeline<T>* pipeline) : RenderStage<T>(pipeline) {}

    std::vector<std::shared_ptr<RenderStageTask<T>>> CreateTasks(int count,
                                                                 RenderParameters<T> const& p) override
    {
        auto data = DataOf(this->pipeline);
        data->requestedCounts.push_back(count);
        data->createdCounts.push_back(1);
        return {std::make_shared<FakeSetupTask<T>>(this, &p)};
    }
    JzImageBuffer* PrepareAnalysisImage(PixelOrganization const& layout,
                                        RenderParameters<T> const& p) override
    {
        auto data = DataOf(this->pipeline);
        if (data->analysisImage)
            return nullptr;
        int const w = std::max(1, p.scaledLayerRect.Width() / kAnalysisReduction);
        int const h = std::max(1, p.scaledLayerRect.Height() / kAnalysisReduction);
        data->analysisImage = std::make_unique<JzImageBuffer>(IntRect(0, 0, w, h), 1, layout.totalChannels);
        return data->analysisImage.get();
    }
    double GetProgressWeight(IntRect const& area) override { return SetupStageProgressWeight(area); }
};

template <class T> class FakeMaskingTask : public MaskingStageTask<T>
{
public:
    using MaskingStageTask<T>::MaskingStageTask;
    void Run() override
    {
        auto const& p = *this->parameters;
        p.abortTester->ThrowIfAborted();
        CallHook(MakeEvent(StageKind::Masking, p, this->tile, this->progressSink.get()));
        MaskingStageTask<T>::Run();
    }
};

template <class T> class FakeMaskingStage : public RenderStage<T>
{
public:
    explicit FakeMaskingStage(BrushfoldRenderPipeline<T>* pipeline) : RenderStage<T>(pipeline) {}

    std::vector<std::shared_ptr<RenderStageTask<T>>> CreateTasks(int count,
                                                                 RenderParameters<T> const& p) override
    {
        std::vector<std::shared_ptr<RenderStageTask<T>>> tasks;
        if (p.outputImage)
        {
            for (IntRect const& tile :
                 DivideIntoTaskTiles(GrowByStrokeMargin(p.outputImage->bounds(), kMargin), count))
                tasks.push_back(std::make_shared<FakeMaskingTask<T>>(this, &p, tile));
        }
        auto data = DataOf(this->pipeline);
        data->requestedCounts.push_back(count);
        data->createdCounts.push_back(static_cast<int>(tasks.size()));
        return tasks;
    }
    double GetProgressWeight(IntRect const&) override { return 0.0; }
};

/// The render's work on rows [y0, y1) between columns x0 and x1 of out, from src: every colour
/// sample becomes full scale less the mean of the source samples kMargin pixels left, here and
/// kMargin pixels right (clamped into src), alpha is copied. The abort is asked before each row.
template <class T>
void RenderFakeRows(Image<T>& out, Image<T> const& src, int x0, int x1, int y0, int y1,
                    AbortTester const& abort)
{
    PixelOrganization const& org = out.organization;
    int const colourStart = org.ColorStart();
    int const colourEnd = colourStart + org.colorChannels;
    int const alpha = org.hasAlpha ? org.AlphaIndex() : -1;
    IntRect const sb = src.bounds();
    int const full = FullScale<T>();
    for (int y = y0; y < y1; ++y)
    {
        abort.ThrowIfAborted();
        T* o = out.PixelAddress(x0, y);
        for (int x = x0; x < x1; ++x, o += out.pixelStep)
        {
            T const* left = src.PixelAddress(std::max(x - kMargin, sb.x0), y);
            T const* here = src.PixelAddress(x, y);
            T const* right = src.PixelAddress(std::min(x + kMargin, sb.x1 - 1), y);
            for (int c = colourStart; c < colourEnd; ++c)
            {
                int const mean = (int(left[c]) + int(here[c]) + int(right[c])) / 3;
                o[c] = static_cast<T>(std::max(0, full - mean));
            }
            if (alpha >= 0)
                o[alpha] = here[alpha];
        }
    }
}

template <class T> class FakeRenderTask : public TileRenderStageTask<T>
{
public:
    using TileRenderStageTask<T>::TileRenderStageTask;

    void Run() override
    {
        auto const& p = *this->parameters;
        p.abortTester->ThrowIfAborted();
        CallHook(MakeEvent(StageKind::Render, p, this->tile, this->progressSink.get()));
        // In row bands on the pool, as a medium's per-pixel pass can run without changing a
        // sample: the stage then ends when its work does, not when its slowest thread does.
        RunTileRowBands(this->tile, *p.abortTester, SinkOrNone(this->progressSink.get()),
                        [this](int y0, int y1) { RenderRows(y0, y1); });
    }

private:
    void RenderRows(int y0, int y1) const
    {
        auto const& p = *this->parameters;
        RenderFakeRows(*this->tileImage, *p.sourceImage, this->tile.x0, this->tile.x1, y0, y1,
                       *p.abortTester);
    }
};

template <class T> class FakeRenderStage : public RenderStage<T>
{
public:
    explicit FakeRenderStage(BrushfoldRenderPipeline<T>* pipeline) : RenderStage<T>(pipeline) {}

    std::vector<std::shared_ptr<RenderStageTask<T>>> CreateTasks(int count,
                                                                 RenderParameters<T> const& p) override
    {
        std::vector<std::shared_ptr<RenderStageTask<T>>> tasks;
        auto data = DataOf(this->pipeline);
        data->requestedCounts.push_back(count);
        if (p.outputImage)
        {
            Image<T>& block = *p.outputImage;
            for (IntRect const& tile : DivideIntoTaskTiles(block.bounds(), count))
                tasks.push_back(std::make_shared<FakeRenderTask<T>>(this, &p, tile,
                                                                    std::make_shared<Image<T>>(block, tile)));
            static int const kStrokeTexts[] = {ParamId::PBm1, ParamId::PBm2, ParamId::PBm3};
            for (int area = 0; area < 3; ++area)
                data->SetMaskText(area, p.maskPass, GetStringParameter(*p.parameters, kStrokeTexts[area]));
        }
        data->createdCounts.push_back(static_cast<int>(tasks.size()));
        return tasks;
    }
    void GetSourceRect(IntRect const& block, IntRect const&, RenderParameters<T> const&, Vector2<int> const&,
                       IntRect& result) override
    {
        result = GrowByStrokeMargin(block, kMargin);
    }
    double GetProgressWeight(IntRect const& area) override { return 1.0 - SetupStageProgressWeight(area); }
    bool TasksWriteTheirWholeTiles() const override { return true; }
};

inline void Register()
{
    RegisterMediumClasses<FakePipelineData, FakeSetupStage, FakeMaskingStage, FakeRenderStage>(kMediumId);
}

/// A filter that owns one pipeline per depth and keeps the base geometry: the input area is the
/// area asked for, the output has the input's size.
class FakeFilter : public PipelineFilter
{
public:
    FakeFilter() : pipeline8(this), pipeline16(this) {}

    QString GetFilterName() const override { return QStringLiteral("Brushfold"); }
    RenderPipeline<unsigned char>* GetPipeline8() override { return &pipeline8; }
    RenderPipeline<unsigned short>* GetPipeline16() override { return &pipeline16; }
    void GetInputRect(IntRect const& area, IntRect const&, ParameterMap const&, IntRect& inputArea,
                      double) const override
    {
        inputArea = area;
    }
    void GetOutputSize(int, ParameterMap const&, QSize const& inputSize, QSize& outputSize) const override
    {
        outputSize = inputSize;
    }
    ParameterMap* GetParameters() override { return &parameters; }

    BrushfoldRenderPipeline<unsigned char> pipeline8;
    BrushfoldRenderPipeline<unsigned short> pipeline16;
    ParameterMap parameters;
};

/// The parameters of a fake-medium render.
inline ParameterMap Parameters()
{
    ParameterMap map;
    SetParameter(map, ParamId::FiMO, kMediumId);
    return map;
}

} // namespace fakemedium
