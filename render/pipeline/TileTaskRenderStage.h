#pragma once

#include "render/pipeline/RenderPipeline.h"
#include "render/pipeline/RenderStageTask.h"

#include <memory>
#include <vector>

/// The render stage of the media: one task per non-empty tile of the output block, each writing
/// through a view of the block, followed by the record of the detail-mask texts the block's
/// masking tasks painted. Every medium's render stage derives from it and adds only the making
/// of its tile tasks.
template <class T> class TileTaskRenderStage : public RenderStage<T>
{
public:
    using TaskList = std::vector<std::shared_ptr<RenderStageTask<T>>>;

    explicit TileTaskRenderStage(RenderPipeline<T>* pipeline_) : RenderStage<T>(pipeline_) {}
    ~TileTaskRenderStage() override;

    /// CreateTileTasks, then the stroke texts of 'PBm1' to 'PBm3' recorded in the pipeline data's
    /// slots for the request's mask pass: the masking tasks of the block have finished, so the
    /// cached masks now reflect those texts. A stage that makes no tasks after an exception
    /// records nothing.
    TaskList CreateTasks(int count, RenderParameters<T> const& parameters) final;

    /// The medium's tile tasks: none without an output image.
    virtual TaskList CreateTileTasks(int count, RenderParameters<T> const& parameters) = 0;

    /// The views of the output block over its non-empty tiles (DivideIntoTaskTiles); none
    /// without an output image. A view shares the block's samples and allocates none.
    static std::vector<std::pair<IntRect, std::shared_ptr<Image<T>>>>
    TileViews(int count, RenderParameters<T> const& parameters);
};

extern template class TileTaskRenderStage<unsigned char>;
extern template class TileTaskRenderStage<unsigned short>;
