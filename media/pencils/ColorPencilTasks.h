#pragma once

#include "render/pipeline/RenderStageTask.h"

/// The colour pencil's set-up: masked areas and their masks on every block; on the first block also
/// the pencil textures (once), the paper and, unless the map equals the one of the last complete
/// set-up, the analysis images (kept while the source, its rectangle and the blur they were built
/// from stay the same), the edge strokes and every hatch list.
template <class T> class SetupColorPencilRenderStageTask : public RenderStageTask<T>
{
public:
    using RenderStageTask<T>::RenderStageTask;
    ~SetupColorPencilRenderStageTask() override;
    void Run() override;
};

/// One output tile of the colour pencil: the strokes on a transparent work tile, colour and tone,
/// the drawing over the canvas colour under the paper's highlight, transparency and vignette.
template <class T> class ColorPencilRenderStageTask : public TileRenderStageTask<T>
{
public:
    using TileRenderStageTask<T>::TileRenderStageTask;
    ~ColorPencilRenderStageTask() override;
    void Run() override;
};

extern template class SetupColorPencilRenderStageTask<unsigned char>;
extern template class SetupColorPencilRenderStageTask<unsigned short>;
extern template class ColorPencilRenderStageTask<unsigned char>;
extern template class ColorPencilRenderStageTask<unsigned short>;
