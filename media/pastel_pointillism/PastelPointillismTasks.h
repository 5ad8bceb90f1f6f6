#pragma once

#include "render/pipeline/RenderStageTask.h"

/// The pastel medium's set-up: masked areas and their masks on every block; on the first block also
/// the four brush styles (once), the paper and, unless the map equals the one of the last complete
/// set-up, the analysis images (kept while the source, its rectangle and the blur they were built
/// from stay the same), the edge strokes and background dabs of the whole image and of every masked
/// area.
template <class T> class SetupPastelRenderStageTask : public RenderStageTask<T>
{
public:
    using RenderStageTask<T>::RenderStageTask;
    ~SetupPastelRenderStageTask() override;
    void Run() override;
};

/// One output tile of the pastel medium: dabs and strokes on a transparent canvas, colour and
/// tone, one specular highlight from the paper and pigment relief (no shading, no gain) over
/// the canvas colour, and the vignette.
template <class T> class PastelRenderStageTask : public TileRenderStageTask<T>
{
public:
    using TileRenderStageTask<T>::TileRenderStageTask;
    ~PastelRenderStageTask() override;
    void Run() override;
};

/// The pointillism medium's set-up: masks on every block; on the first block also the dot textures
/// (once), the paper and, unless the map equals the one of the last complete set-up, the analysis
/// images (kept while the source, its rectangle and the blur they were built from stay the same)
/// and the dots of the whole image and of every masked area.
template <class T> class SetupPointillismRenderStageTask : public RenderStageTask<T>
{
public:
    using RenderStageTask<T>::RenderStageTask;
    ~SetupPointillismRenderStageTask() override;
    void Run() override;
};

/// One output tile of the pointillism medium: the dots on a transparent canvas, colour and tone,
/// the light on canvas and paint relief over the canvas colour, gain and vignette.
template <class T> class PointillismRenderStageTask : public TileRenderStageTask<T>
{
public:
    using TileRenderStageTask<T>::TileRenderStageTask;
    ~PointillismRenderStageTask() override;
    void Run() override;
};

extern template class SetupPastelRenderStageTask<unsigned char>;
extern template class SetupPastelRenderStageTask<unsigned short>;
extern template class PastelRenderStageTask<unsigned char>;
extern template class PastelRenderStageTask<unsigned short>;
extern template class SetupPointillismRenderStageTask<unsigned char>;
extern template class SetupPointillismRenderStageTask<unsigned short>;
extern template class PointillismRenderStageTask<unsigned char>;
extern template class PointillismRenderStageTask<unsigned short>;
