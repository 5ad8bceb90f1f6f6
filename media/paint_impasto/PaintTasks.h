#pragma once

#include "render/pipeline/RenderStageTask.h"

/// The oil paint medium's set-up: masked areas and their masks on every block; on the first block
/// also the brush textures (once), the paper, and, unless the map equals the one of the last
/// complete set-up, the analysis images (kept while the source, its rectangle and the blur they
/// were built from stay the same) and every stroke and dab list.
template <class T> class SetupPaintRenderStageTask : public RenderStageTask<T>
{
public:
    using RenderStageTask<T>::RenderStageTask;
    ~SetupPaintRenderStageTask() override;
    void Run() override;
};

/// One output tile of the oil paint medium: the strokes on a transparent canvas, colour and tone,
/// the light on paint and canvas relief, transparency, gain and vignette.
template <class T> class PaintRenderStageTask : public TileRenderStageTask<T>
{
public:
    using TileRenderStageTask<T>::TileRenderStageTask;
    ~PaintRenderStageTask() override;
    void Run() override;
};

extern template class SetupPaintRenderStageTask<unsigned char>;
extern template class SetupPaintRenderStageTask<unsigned short>;
extern template class PaintRenderStageTask<unsigned char>;
extern template class PaintRenderStageTask<unsigned short>;
