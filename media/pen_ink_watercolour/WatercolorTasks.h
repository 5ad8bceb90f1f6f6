#pragma once

#include "render/pipeline/RenderStageTask.h"

/// The watercolour set-up: masked areas and their masks on every block; on the first block also
/// the brush textures (once), the paper and, unless the map equals the one of the last complete
/// set-up, the colour analysis and every flow- and edge-stroke list.
template <class T> class SetupWatercolorRenderStageTask : public RenderStageTask<T>
{
public:
    using RenderStageTask<T>::RenderStageTask;
    ~SetupWatercolorRenderStageTask() override;
    void Run() override;
};

/// One output tile of the watercolour medium: washes of flow and edge strokes in a transparent
/// layer around the tile, colour and tone, laid over the canvas colour under the paper's relief and
/// highlight, brightened by 5 %, then vignette.
template <class T> class WatercolorRenderStageTask : public TileRenderStageTask<T>
{
public:
    using TileRenderStageTask<T>::TileRenderStageTask;
    ~WatercolorRenderStageTask() override;
    void Run() override;
};

extern template class SetupWatercolorRenderStageTask<unsigned char>;
extern template class SetupWatercolorRenderStageTask<unsigned short>;
extern template class WatercolorRenderStageTask<unsigned char>;
extern template class WatercolorRenderStageTask<unsigned short>;
