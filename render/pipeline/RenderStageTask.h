#pragma once

#include "imaging/core/IntRect.h"
#include "imaging/core/JzResult.h"
#include "render/pipeline/RenderParameters.h"

#include <memory>

class ProgressUpdateSink;
template <class T> class RenderStage;

/// One unit of a stage's work for the current block. Tasks of one stage run at the same time on
/// the global thread pool; each writes only its own tile.
template <class T> class RenderStageTask
{
public:
    RenderStageTask(RenderStage<T>* stage_, RenderParameters<T> const* parameters_)
        : stage(stage_), parameters(parameters_)
    {
    }
    RenderStageTask(RenderStageTask const&) = delete;
    RenderStageTask& operator=(RenderStageTask const&) = delete;
    virtual ~RenderStageTask();

    /// Does the work; reports failure only by throwing (RenderAbortException for an abort,
    /// std::bad_alloc for exhausted memory, anything else for a failure).
    virtual void Run();
    virtual std::shared_ptr<ProgressUpdateSink> GetProgressSink();
    /// Set by the driver before the task runs; the task reports its fraction through it.
    virtual void SetProgressSink(std::shared_ptr<ProgressUpdateSink> const& sink);

    /// The stage that made the task; it outlives its tasks.
    RenderStage<T>* stage;
    RenderParameters<T> const* parameters;
    /// Null until the driver sets one.
    std::shared_ptr<ProgressUpdateSink> progressSink;
};

/// A task bound to one tile of the output block.
template <class T> class TileRenderStageTask : public RenderStageTask<T>
{
public:
    TileRenderStageTask(RenderStage<T>* stage_, RenderParameters<T> const* parameters_, IntRect const& tile_,
                        std::shared_ptr<Image<T>> tileImage_ = {})
        : RenderStageTask<T>(stage_, parameters_), tileImage(std::move(tileImage_)), tile(tile_)
    {
    }
    ~TileRenderStageTask() override;

    void Run() override;

    /// In render tasks a view of the output block over the tile (it owns no samples); null in
    /// masking tasks.
    std::shared_ptr<Image<T>> tileImage;
    /// At render scale.
    IntRect tile;
};

/// The masking stage's task of every medium: brings the cached detail masks of its tile up to
/// date. Its tile is a piece of the output block grown by the medium's stroke margin.
template <class T> class MaskingStageTask : public TileRenderStageTask<T>
{
public:
    MaskingStageTask(RenderStage<T>* stage_, RenderParameters<T> const* parameters_, IntRect const& tile_)
        : TileRenderStageTask<T>(stage_, parameters_, tile_)
    {
    }
    ~MaskingStageTask() override;

    /// Updates the tile of the three areas' cached masks for the render's mask pass (defined in
    /// DetailMaskCache.cpp). Needs a stage of the product pipeline.
    void Run() override;
};

/// Runs one task for the parallel map and turns what it throws into a result code: 0 when Run
/// returns, 1 for RenderAbortException, -108 for std::bad_alloc, -1 for anything else (a null
/// task included). Nothing leaves it, so a failing task never takes down a pool thread.
template <class T> struct ProcessTask
{
    using result_type = JzResult;
    using argument_type = std::shared_ptr<RenderStageTask<T>>;

    JzResult operator()(std::shared_ptr<RenderStageTask<T>> const& task) const noexcept;
};
