#pragma once

#include "render/pipeline/RenderStageTask.h"

/// The stylize set-up: masked areas and their masks on every block; on the first block also the
/// paper and, unless the map equals the one of the last complete set-up, the edge analysis, the
/// pen lines of the whole image and of every masked area, and (coloured illustration) the colour
/// clusters.
template <class T> class SetupStylizeRenderStageTask : public RenderStageTask<T>
{
public:
    using RenderStageTask<T>::RenderStageTask;
    ~SetupStylizeRenderStageTask() override;
    void Run() override;
};

/// One output tile of the stylize medium: posterised colour regions (or, in line art, the
/// shading of the dark parts) with the pen lines over them, colour and tone, laid over the canvas
/// colour under the paper's highlight, then vignette.
template <class T> class StylizeRenderStageTask : public TileRenderStageTask<T>
{
public:
    using TileRenderStageTask<T>::TileRenderStageTask;
    ~StylizeRenderStageTask() override;
    void Run() override;
};

extern template class SetupStylizeRenderStageTask<unsigned char>;
extern template class SetupStylizeRenderStageTask<unsigned short>;
extern template class StylizeRenderStageTask<unsigned char>;
extern template class StylizeRenderStageTask<unsigned short>;
