#include "imaging/blur/GaussianBlurImage.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/operations/Alpha.h"
#include "media/comics_stylize/AreaScaledMargin.h"
#include "media/comics_stylize/StylizeMedium.h"
#include "media/comics_stylize/StylizeStrokeRenderer.h"
#include "media/family/FinishingTail.h"
#include "media/family/SetupSteps.h"
#include "media/family/StrokeTileTask.h"
#include "media/toolkit/analysis/Luminance.h"
#include "media/toolkit/finishing/ColorAndTone.h"
#include "media/toolkit/finishing/PaperTexture.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/StageContracts.h"

#include <algorithm>
#include <stdexcept>

template <class T> StylizeRenderStageTask<T>::~StylizeRenderStageTask() = default;

template <class T> void StylizeRenderStageTask<T>::Run()
{
    if (!this->tileImage || this->tileImage->bounds().IsEmpty())
        return;
    StrokeTileStart<StylizeMedium, T> const start(*this, "A stylize tile needs the source image");
    AbortTester& tester = start.tester;
    Image<T>& tile = start.tile;
    Image<T> const& source = start.source;
    auto const& data = start.data;
    auto const renderer = data->strokeRenderer;
    // Without lines (the set-up stopped after the masks, or failed) the tile keeps the photograph.
    if (!renderer)
        return;

    ParameterMap const& map = start.map;
    RenderParameters<T> const& accepted = start.accepted;
    bool const canvas = start.canvasEnabled;
    BrushScaleContext const& context = start.context;
    // The colour and shading passes read their tile's surroundings (blur, clusters, smoothing),
    // so they work over the tile grown by the margin they would have without the areas' size
    // overrides: an area's wider pen then moves no pixel outside the lines it draws. The pen
    // lines themselves are drawn where they lie, whatever rect they are drawn into.
    IntRect const work = GrowByStrokeMargin(
        tile.bounds(), PlainAreaStrokeMargin(StylizeConstants(), map, start.request, canvas));
    bool const lineArt = GetIntParameter(context.parameters, ParamId::STsm) == ParamId::STla;
    // Coloured illustration needs the clusters; without them the tile keeps the photograph too.
    if (!lineArt && !data->segmenter)
        return;
    ProgressUpdateSink* const sink = start.sink;

    PixelOrganization const& to = tile.organization;
    PixelOrganization const layout(to.space, to.colorChannels, true, true, true);
    Image<T> layer(layout, work);
    layer.Fill(T(0), work);
    tester.ThrowIfAborted();

    SingleChannelImage<T> paper(work);
    start.MakePaper(paper);

    if (lineArt)
    {
        layer.Fill(TailCanvasColor<T>(map, layout, 0.0f), work);
    }
    else
    {
        ProgressRange colours(sink, 0.1, 0.3);
        ProgressRange blur(&colours, 0.0, 0.2);
        ProgressRange label(&colours, 0.2, 1.0);
        CopyWithOpaqueAlpha(source, layer);
        PremultiplyAlpha(layer);
        float const sigma = std::max(0.5f, 0.2f * context.brushSize);
        GaussianBlurImage(layer, work, 1, &tester, &blur, sigma, sigma, 0.0, 1.0);
        UnpremultiplyAlpha(layer);
        LabelPixelsOfAnyLayout(*data->segmenter, layer, &tester, &label);
    }
    {
        ProgressRange range(sink, 0.3, 0.85);
        renderer->RenderTile(accepted, context, layer, source, *data, &range);
    }
    if (layer.organization.colorChannels >= 3)
    {
        ProgressRange range(sink, 0.85, 0.88);
        ColorToneControls const c = ColorToneControlsFromParameters(map);
        ColorToneAdjuster<T>(&layer).AdjustColorTone(&tester, &range, c.warmth, c.saturation, c.contrast,
                                                     c.brightness);
    }
    FinishTile(tile, layer, paper, canvas, data->paperTextureScale, accepted,
               FinishingTailSettings::ReliefPerRenderPixel(), &tester, sink);
}

template class StylizeRenderStageTask<unsigned char>;
template class StylizeRenderStageTask<unsigned short>;
