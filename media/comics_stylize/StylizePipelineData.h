#pragma once

#include "imaging/core/Image.h"
#include "media/toolkit/analysis/ColorSegmentation.h"
#include "media/toolkit/finishing/PaperTexture.h"
#include "media/toolkit/setup/SetupParameterCache.h"
#include "render/pipeline/BrushfoldPipelineData.h"

#include <memory>

template <class T, class C> class StylizeStrokeRenderer;

/// What the stylize set-up leaves for its render tasks, one object per pipeline. Only the set-up
/// task writes it, alone in its stage; masking and render tasks only read it (apart from their
/// own tiles of the cached masks). The loaded paper sits in the base's paper slot.
///   strokeRenderer        the pen lines; a new one on every rebuild
///   scaledPaperTexture    the paper for this render's scale; null while no paper is in use
///   paperTextureScale     the factor it was scaled by (0 before any)
///   segmenter             the colour clusters of the coloured illustration; line art keeps the
///                         one of an earlier rebuild (its tiles never read it)
///   analysisSource        the whole source at the analysis size, 8-bit, filled once by the host
///   blurredAnalysisImage  premultiplied, blurred copy of it: the edge field's input
///   edgeMap               the last edge map traced
///   setupCache            the map the lines were last built for
template <class T> class StylizePipelineData : public BrushfoldPipelineData<T>
{
public:
    std::shared_ptr<StylizeStrokeRenderer<T, unsigned char>> strokeRenderer;
    std::shared_ptr<ScaledPaperTexture> scaledPaperTexture;
    double paperTextureScale = 0.0;
    std::shared_ptr<Segmenter<T, unsigned char>> segmenter;
    std::shared_ptr<Image<unsigned char>> analysisSource;
    std::shared_ptr<Image<unsigned char>> blurredAnalysisImage;
    std::shared_ptr<SingleChannelImage<unsigned char>> edgeMap;
    SetupParameterCache setupCache;
};
