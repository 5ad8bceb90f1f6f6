#pragma once

#include "imaging/core/Image.h"
#include "media/toolkit/analysis/ColorSegmentation.h"
#include "media/toolkit/finishing/PaperTexture.h"
#include "media/toolkit/setup/SetupParameterCache.h"
#include "render/pipeline/BrushfoldPipelineData.h"

#include <memory>

template <class T, class C> class ComicsStrokeRenderer;

/// What the comics set-up leaves for its render tasks, one object per pipeline. Only the set-up
/// task writes it, alone in its stage; masking and render tasks only read it (apart from their
/// own tiles of the cached masks). The brush textures sit in the base's slot, the loaded paper in
/// its paper slot.
///   strokeRenderer      the shading texture sets; a new one on every run of the first block
///   scaledPaperTexture  the paper for this render's scale; null while no paper is in use
///   paperTextureScale   the factor it was scaled by (0 before any)
///   segmenter           the colour clusters of the colour mode; black and white keeps the one
///                       of an earlier rebuild (its tiles never read it)
///   analysisSource      the whole source at the analysis size, 8-bit, filled once by the host
///   setupCache          the map the clusters were last built for
template <class T> class ComicsPipelineData : public BrushfoldPipelineData<T>
{
public:
    std::shared_ptr<ComicsStrokeRenderer<T, unsigned char>> strokeRenderer;
    std::shared_ptr<ScaledPaperTexture> scaledPaperTexture;
    double paperTextureScale = 0.0;
    std::shared_ptr<Segmenter<T, unsigned char>> segmenter;
    std::shared_ptr<Image<unsigned char>> analysisSource;
    SetupParameterCache setupCache;
};
