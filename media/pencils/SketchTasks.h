#pragma once

#include "render/pipeline/RenderStageTask.h"

/// The pencil sketch medium's set-up: masked areas and their masks on every block; on the first
/// block also the pencil styles (once), the paper and, unless the map equals the one of the last
/// complete set-up, a grey analysis of the photograph (kept only during the run) and every stroke
/// and dab list.
template <class T> class SetupSketchRenderStageTask : public RenderStageTask<T>
{
public:
    using RenderStageTask<T>::RenderStageTask;
    ~SetupSketchRenderStageTask() override;
    void Run() override;
};

/// One output tile of the pencil sketch medium: the marks on a transparent grey pencil layer,
/// laid over the lightened paper colour with the paper's highlight, then the vignette.
template <class T> class SketchRenderStageTask : public TileRenderStageTask<T>
{
public:
    using TileRenderStageTask<T>::TileRenderStageTask;
    ~SketchRenderStageTask() override;
    void Run() override;
};

extern template class SetupSketchRenderStageTask<unsigned char>;
extern template class SetupSketchRenderStageTask<unsigned short>;
extern template class SketchRenderStageTask<unsigned char>;
extern template class SketchRenderStageTask<unsigned short>;
