#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "media/family/FinishingTail.h"
#include "media/family/SetupSteps.h"
#include "media/family/StrokeTileTask.h"
#include "media/pen_ink_watercolour/WatercolorMedium.h"
#include "media/pen_ink_watercolour/WatercolorStrokeRenderer.h"
#include "media/toolkit/finishing/ColorAndTone.h"
#include "media/toolkit/finishing/PaperTexture.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/StageContracts.h"

#include <stdexcept>

namespace
{

/// The watercolour tail: the wash over the plain canvas colour, the paper relief shaded and
/// highlighted, a flat highlight over everything, brightened by 5 %.
FinishingTailSettings WatercolorTail()
{
    FinishingTailSettings s;
    s.shadeRelief = true;
    s.uniformHighlight = true;
    s.gain = 1.05;
    return s;
}

} // namespace

template <class T> WatercolorRenderStageTask<T>::~WatercolorRenderStageTask() = default;

template <class T> void WatercolorRenderStageTask<T>::Run()
{
    RunMediumTile<WatercolorMedium, T>(
        *this, "A watercolour tile needs the source image",
        [](StrokeTileStart<WatercolorMedium, T> const& t)
        {
            // Only the tile is painted and finished, so the wash covers the tile alone. Which strokes
            // may reach it is decided over the whole picture's work rectangle, never the tile's: a
            // stroke that starts past the tile's margin and still reaches in is drawn as in a render
            // of the whole picture, whatever the split into tasks, blocks or a preview's view.
            IntRect const picture(0, 0, t.request.scaledLayerRect.Width(),
                                  t.request.scaledLayerRect.Height());
            IntRect const strokesFrom = GrowByStrokeMarginWithin(
                picture, detail::MarginRuleOf<WatercolorMedium, T>::Margin(t.map, t.request, t.canvasEnabled),
                picture, detail::WorkReachOf<WatercolorMedium>::kReach);
            PixelOrganization const& to = t.tile.organization;
            Image<T> wash =
                t.Layer(PixelOrganization(to.space, to.colorChannels, true, false, true), t.tile.bounds());
            // The grain is read where the tile's pixels are painted and finished, and its relief one
            // pixel around them: nothing farther, however far the passes reach.
            SingleChannelImage<T> const paper = t.Paper(t.tile.bounds().Expanded(1));
            {
                ProgressRange range(t.sink, 0.1, 0.85);
                t.data->strokeRenderer->RenderTile(t.accepted, t.context, strokesFrom, wash, t.source, t.tile,
                                                   *t.data, paper, range);
            }
            t.ColorAndTone(wash);
            t.Finish(wash, paper, WatercolorTail());
        });
}

template class WatercolorRenderStageTask<unsigned char>;
template class WatercolorRenderStageTask<unsigned short>;
