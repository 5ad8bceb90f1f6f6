#pragma once

#include "imaging/core/IntRect.h"
#include "imaging/core/JzResult.h"
#include "imaging/core/Vector2.h"
#include "render/parameters/ParameterMap.h"
#include "render/pipeline/RenderParameters.h"

#include <memory>
#include <vector>

class JzImageBuffer;
struct PixelOrganization;
template <class T> class RenderStage;
template <class T> class RenderStageTask;

/// An ordered list of stages that share one pipeline-data object. A driver asks it for the
/// blocks of an area and runs every stage, in order, on every block (see FinalRenderer for the
/// full-resolution driver). Pipeline and stage operations run on the driver's thread and never
/// while tasks of the pipeline run, so nothing here takes a lock.
template <class T> class RenderPipeline
{
public:
    RenderPipeline() = default;
    RenderPipeline(RenderPipeline const&) = delete;
    RenderPipeline& operator=(RenderPipeline const&) = delete;
    virtual ~RenderPipeline();

    /// Brings the stages and the pipeline data in line with the map. Answers 0, or a failure
    /// code when the map cannot be rendered; the driver must not run the stages then. The base
    /// does nothing.
    virtual JzResult Configure(ParameterMap const& parameters);
    /// Forgets cached state when dropData is set. The base does nothing.
    virtual void Reset(bool dropData);
    /// The blocks in which the area is rendered, in rendering order. The base divides it into
    /// blocks of at most 1000 x 1000 pixels.
    virtual std::vector<IntRect> GetRenderBlocks(IntRect const& area);

    /// In running order. Drivers read it directly; only Configure of a subclass changes it.
    std::vector<std::shared_ptr<RenderStage<T>>> stages;
};

/// One stage of a pipeline. Every medium has a set-up, a masking and a render stage (see
/// StageContracts.h for the rules the three kinds keep). Called only on the driver's thread,
/// never while the stage's tasks run.
template <class T> class RenderStage
{
public:
    explicit RenderStage(RenderPipeline<T>* pipeline_) : pipeline(pipeline_) {}
    RenderStage(RenderStage const&) = delete;
    RenderStage& operator=(RenderStage const&) = delete;
    virtual ~RenderStage();

    /// The tasks for the current block. count is the number the driver would like (its thread
    /// count); a stage may return fewer or more.
    virtual std::vector<std::shared_ptr<RenderStageTask<T>>>
    CreateTasks(int count, RenderParameters<T> const& parameters) = 0;
    /// The source area at render scale that the stage reads to render the block; empty for
    /// none. The driver clips it to the image. The base reads nothing.
    virtual void GetSourceRect(IntRect const& block, IntRect const& scaledSelectionRect,
                               RenderParameters<T> const& parameters, Vector2<int> const& imageSize,
                               IntRect& result);
    /// A buffer (owned by the pipeline data) that the driver fills, before CreateTasks, with the
    /// whole source resampled to the buffer's size and converted to its depth; null for none.
    /// The base asks for none.
    virtual JzImageBuffer* PrepareAnalysisImage(PixelOrganization const& sourceLayout,
                                                RenderParameters<T> const& parameters);
    /// The stage's share of one block's progress, before normalisation over all stages. Drivers
    /// pass the whole layer, not the block.
    virtual double GetProgressWeight(IntRect const& area) = 0;
    /// Whether every task the stage makes writes every sample of its tile of the output block
    /// before it reads any, taking the source's pixels itself where its tile starts as the
    /// photograph. The full-resolution driver then leaves the samples under the tiles to the
    /// tasks instead of first copying the source there. The base answers false.
    virtual bool TasksWriteTheirWholeTiles() const;

    /// The pipeline that made the stage; it outlives its stages and their tasks.
    RenderPipeline<T>* pipeline;
};
