#pragma once

#include "render/pipeline/RenderStageTask.h"

/// The pen and ink set-up: masked areas and their masks on every block; on the first block also
/// the brush textures (once), the paper, and, unless the map equals the one of the last complete
/// set-up, the grey analysis and every hatch, cross-hatch and edge-mark list.
template <class T> class SetupInkRenderStageTask : public RenderStageTask<T>
{
public:
    using RenderStageTask<T>::RenderStageTask;
    ~SetupInkRenderStageTask() override;
    void Run() override;
};

/// One output tile of the pen and ink medium: black ink on an ink layer around the tile, smoothed
/// along its outlines and laid on the lightened paper colour under the paper's highlight, then
/// transparency and vignette.
template <class T> class InkRenderStageTask : public TileRenderStageTask<T>
{
public:
    using TileRenderStageTask<T>::TileRenderStageTask;
    ~InkRenderStageTask() override;
    void Run() override;
};

extern template class SetupInkRenderStageTask<unsigned char>;
extern template class SetupInkRenderStageTask<unsigned short>;
extern template class InkRenderStageTask<unsigned char>;
extern template class InkRenderStageTask<unsigned short>;
