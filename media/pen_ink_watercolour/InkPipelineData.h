#pragma once

#include "imaging/core/Image.h"
#include "media/toolkit/finishing/PaperTexture.h"
#include "media/toolkit/setup/SetupParameterCache.h"
#include "render/pipeline/BrushfoldPipelineData.h"

#include <memory>

template <class T, class C> class InkStrokeRenderer;

/// What the pen and ink set-up leaves for its render tasks, one object per pipeline. Only the
/// set-up task writes it, alone in its stage; masking and render tasks only read it (apart from
/// their own tiles of the cached masks). The brush textures sit in the base's slot, the loaded
/// paper in its paper slot.
///   strokeRenderer      every dab list; a new one on every rebuild
///   scaledPaperTexture  the paper for this render's scale; null while no paper is in use
///   paperTextureScale   the factor it was scaled by (0 before any)
///   analysisSource      the whole source at the analysis size, 8-bit, filled once by the host
///   setupCache          the map the lists were last built for
template <class T> class InkPipelineData : public BrushfoldPipelineData<T>
{
public:
    std::shared_ptr<InkStrokeRenderer<T, unsigned char>> strokeRenderer;
    std::shared_ptr<ScaledPaperTexture> scaledPaperTexture;
    double paperTextureScale = 0.0;
    std::shared_ptr<Image<unsigned char>> analysisSource;
    SetupParameterCache setupCache;
};
