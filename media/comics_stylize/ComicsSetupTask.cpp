/*
 * Prepares the data the comics tiles share. On the first block a new stroke renderer takes over
 * the brush textures and is stored in the data; any other block ends the run before that. When
 * Rebuild asks for more and the colour mode is the clustered one, a copy of the analysis source is
 * blurred if needed and a segmenter is initialised from it.
 */
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "media/comics_stylize/ComicsMedium.h"
#include "media/comics_stylize/ComicsStrokeRenderer.h"
#include "media/family/MediumStagesImpl.h"
#include "media/family/SetupStart.h"
#include "media/family/SetupSteps.h"
#include "media/toolkit/analysis/Luminance.h"
#include "render/parameters/ParameterIds.h"
#include "strokes/textures/BrushTextureCatalog.h"

#include <algorithm>
#include <stdexcept>

template <class T> SetupComicsRenderStageTask<T>::~SetupComicsRenderStageTask() = default;

template <class T> void SetupComicsRenderStageTask<T>::Run()
{
    MediumSetupStart<ComicsMedium, T> start(*this, &BrushTextureCatalog::Comics(), "comics");
    if (!start.firstBlock)
        return;

    // Every run of the first block hands its tiles a renderer of its own.
    auto renderer = std::make_shared<ComicsStrokeRenderer<T, unsigned char>>();
    renderer->textures = start.data->brushTextures;
    start.data->strokeRenderer = renderer;

    if (!start.Rebuild())
        return;

    if (GetIntParameter(start.map, ParamId::COsm) == ParamId::COcm)
    {
        // The fallback copy below spans the whole analysis rect, so a source that does not hold it
        // fails here, before any row is read.
        if (!start.data->analysisSource ||
            !start.context.analysisRect.EnclosedBy(start.data->analysisSource->bounds()))
            throw std::logic_error("The comics set-up runs without its analysis source");
        // The old segmenter goes first: if a later step throws, the data holds none rather than
        // one made from earlier settings.
        start.data->segmenter.reset();
        ProgressRange clusters(start.sink, 0.1, 0.6);
        // The clusters are found in colour: a grey source is clustered as red = green = blue.
        std::unique_ptr<Image<unsigned char>> copy = ColorCopyForFields(*start.data->analysisSource);
        if (!copy)
        {
            copy = std::make_unique<Image<unsigned char>>(start.data->analysisSource->organization,
                                                          start.context.analysisRect);
            CopyRows(*start.data->analysisSource, *copy, start.abort, true);
        }
        if (!(start.context.imageRect == start.context.analysisRect))
        {
            ProgressRange range(clusters, 0.0, 0.05);
            // A brush size of 10 gives sigma 2; sizes below 2.5 stay at 0.5.
            float const sigma =
                static_cast<float>(std::max(0.5, 0.2 * static_cast<double>(start.context.analysisBrushSize)));
            BlurForSegmentation(*copy, sigma, start.abort, range);
        }
        auto segmenter = std::make_shared<Segmenter<T, unsigned char>>(start.request.layerRect, 3, 100);
        ProgressRange range(clusters, 0.05, 0.4);
        // At least 3 clusters are asked for, so a setting of 1 still gives 3.
        segmenter->Initialize(*copy, std::max(3, GetIntParameter(start.map, ParamId::STcl)),
                              start.context.randomSeed, start.abort, range, 0.0, true);
        start.data->segmenter = segmenter;
    }
}

template class SetupComicsRenderStageTask<unsigned char>;
template class SetupComicsRenderStageTask<unsigned short>;
