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
    RunMediumTile<StylizeMedium, T>(
        *this, "A stylize tile needs the source image",
        [](StrokeTileStart<StylizeMedium, T> const& t)
        {
            // The colour and shading passes read their tile's surroundings (blur, clusters,
            // smoothing), so they work over the tile grown by the margin they would have without
            // the areas' size overrides, and at least by their own reach: an area's wider pen then
            // moves no pixel outside the lines it draws, and a tile's colours are the whole
            // picture's. The pen lines themselves are drawn where they lie, whatever rect they are
            // drawn into.
            float const reach =
                std::max(PlainAreaStrokeMargin(StylizeConstants(), t.map, t.request, t.canvasEnabled),
                         static_cast<float>(StylizeColourReach(t.map, t.context.brushSize)));
            IntRect const work =
                EndPastPicture(GrowByStrokeMargin(t.tile.bounds(), reach), t.source.bounds());
            bool const lineArt = GetIntParameter(t.context.parameters, ParamId::STsm) == ParamId::STla;
            // Coloured illustration needs the clusters; without them the tile keeps the photograph too.
            if (!lineArt && !t.data->segmenter)
                return;

            PixelOrganization const& to = t.tile.organization;
            PixelOrganization const layout(to.space, to.colorChannels, true, true, true);
            IntRect const tileRect = t.tile.bounds();
            // Past the tile only the flat colours' blur and clusters read the layer; the line-art
            // shading is smoothed over the work in a plane of its own. The pen lines, the colour
            // and tone and the finishing then work over the tile alone.
            // Every sample of the layer is written before any is read (by line art's shading or
            // canvas colour, or by the copy of the photograph when it has the layer's colours),
            // so the layer starts uncleared then.
            bool const overwritten = lineArt || t.source.organization.colorChannels >= layout.colorChannels;
            Image<T> layer = t.Layer(layout, lineArt ? tileRect : work, !overwritten);
            Image<T> kept(layer, tileRect);
            // The grain is read where the tile's pixels are painted and finished, and its relief one
            // pixel around them: nothing farther, however far the passes reach.
            SingleChannelImage<T> const paper = t.Paper(tileRect.Expanded(1));

            if (lineArt)
            {
                // The shading replaces every pixel of the layer: the canvas colour is laid only
                // where it stays, in a tile too thin for the shading.
                if (!StylizeStrokeRenderer<T, unsigned char>::ShadesOver(work))
                    layer.Fill(TailCanvasColor<T>(t.map, layout, 0.0f), layer.bounds());
            }
            else
            {
                ProgressRange colours(t.sink, 0.1, 0.3);
                ProgressRange blur(colours, 0.0, 0.2);
                ProgressRange label(colours, 0.2, 1.0);
                CopyWithOpaqueAlpha(t.source, layer);
                PremultiplyAlpha(layer);
                float const sigma = StylizeFlatColourSigma(t.context.brushSize);
                GaussianBlurImage(layer, work, 1, t.abort, blur, sigma, sigma, 0.0, 1.0);
                UnpremultiplyAlpha(layer);
                LabelPixelsOfAnyLayout(*t.data->segmenter, layer, t.abort, label);
            }
            {
                ProgressRange range(t.sink, 0.3, 0.85);
                t.data->strokeRenderer->RenderTile(t.accepted, t.context, kept, t.source, *t.data, range,
                                                   work);
            }
            t.ColorAndTone(kept);
            t.Finish(layer, paper, FinishingTailSettings::ReliefPerRenderPixel());
        });
}

template class StylizeRenderStageTask<unsigned char>;
template class StylizeRenderStageTask<unsigned short>;
