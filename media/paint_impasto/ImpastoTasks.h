#pragma once

#include "render/pipeline/RenderStageTask.h"

/// The impasto medium's set-up: masked areas and their masks on every block; on the first block
/// also the brush styles (once), the paper and, unless the map equals the one of the last complete
/// set-up, the analysis images (kept while the source, its rectangle and the blur they were built
/// from stay the same) and every dab and stroke list.
template <class T> class SetupImpastoRenderStageTask : public RenderStageTask<T>
{
public:
    using RenderStageTask<T>::RenderStageTask;
    ~SetupImpastoRenderStageTask() override;
    void Run() override;
};

/// One output tile of the impasto medium: dabs, flow and edge strokes on a transparent canvas
/// and a height image, colour and tone, one relief field of canvas and paint lit once, gain and
/// vignette.
template <class T> class ImpastoRenderStageTask : public TileRenderStageTask<T>
{
public:
    using TileRenderStageTask<T>::TileRenderStageTask;
    ~ImpastoRenderStageTask() override;
    void Run() override;
};

extern template class SetupImpastoRenderStageTask<unsigned char>;
extern template class SetupImpastoRenderStageTask<unsigned short>;
extern template class ImpastoRenderStageTask<unsigned char>;
extern template class ImpastoRenderStageTask<unsigned short>;
