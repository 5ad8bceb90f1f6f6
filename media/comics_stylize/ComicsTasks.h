#pragma once

#include "render/pipeline/RenderStageTask.h"

/// The comics set-up: masked areas and their masks on every block; on the first block also the
/// brush textures (once), a new renderer, the paper and, in colour mode unless the map equals the
/// one of the last complete set-up, the colour clusters.
template <class T> class SetupComicsRenderStageTask : public RenderStageTask<T>
{
public:
    using RenderStageTask<T>::RenderStageTask;
    ~SetupComicsRenderStageTask() override;
    void Run() override;
};

/// One output tile of the comics medium: flat colour regions (or white paper in black and white)
/// under halftone screens, ink lines and textured shading, colour and tone, laid over the canvas
/// colour under the paper's highlight, then vignette.
template <class T> class ComicsRenderStageTask : public TileRenderStageTask<T>
{
public:
    using TileRenderStageTask<T>::TileRenderStageTask;
    ~ComicsRenderStageTask() override;
    void Run() override;
};

extern template class SetupComicsRenderStageTask<unsigned char>;
extern template class SetupComicsRenderStageTask<unsigned short>;
extern template class ComicsRenderStageTask<unsigned char>;
extern template class ComicsRenderStageTask<unsigned short>;
