/*
 * Draws one output tile of the colour pencil medium. The shared tile runner prepares the tile's
 * start state and hands it to the lambda, which makes a layer and a paper over the same work
 * rectangle, draws the strokes of the renderer held in the pipeline data into the layer, adjusts
 * colour and tone and finishes. The renderer must therefore have been filled by the set-up before
 * a tile runs.
 */
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/core/SampleTraits.h"
#include "media/family/FinishingTail.h"
#include "media/family/MediumStagesImpl.h"
#include "media/family/SetupSteps.h"
#include "media/family/StrokeTileTask.h"
#include "media/pencils/ColorPencilMedium.h"
#include "media/pencils/ColorPencilStrokeRenderer.h"
#include "media/toolkit/finishing/ColorAndTone.h"
#include "media/toolkit/finishing/Lighting.h"
#include "media/toolkit/finishing/PaperTexture.h"
#include "media/toolkit/finishing/Vignette.h"
#include "render/parameters/ParameterIds.h"

#include <algorithm>
#include <stdexcept>

namespace
{

/// The colour pencil's tail: the premultiplied drawing laid on the canvas colour as it is, under
/// the highlight of a paper relief as high as the pencil is thick, whatever the canvas.
FinishingTailSettings ColorPencilTail()
{
    FinishingTailSettings s;
    s.composeInLayerLayout = true;
    s.alpha = TailAlphaRule::LayerAlphaQuotient;
    s.depth = TailDepthRule::PencilThickness;
    return s;
}

} // namespace

template <class T> ColorPencilRenderStageTask<T>::~ColorPencilRenderStageTask() = default;

template <class T> void ColorPencilRenderStageTask<T>::Run()
{
    RunMediumTile<ColorPencilMedium, T>(
        *this, "A colour pencil tile needs the source image",
        [](StrokeTileStart<ColorPencilMedium, T> const& t)
        {
            PixelOrganization const& to = t.tile.organization;
            Image<T> work = t.Layer(PixelOrganization(to.space, to.colorChannels, true, false, true), t.work);
            // Paper and layer cover the same rectangle, because both the strokes and the finishing
            // take them together.
            SingleChannelImage<T> paper = t.Paper(t.work);
            {
                // Drawing reports between 0.1 and 0.85 of the tile's progress, which leaves the
                // rest for tone and finishing; the block ends the range before those begin.
                ProgressRange range(t.sink, 0.1, 0.85);
                t.data->strokeRenderer->RenderTile(t.request, t.context, work, t.source, *t.data, paper,
                                                   range);
            }
            t.ColorAndTone(work);
            t.Finish(work, paper, ColorPencilTail());
        });
}

template class ColorPencilRenderStageTask<unsigned char>;
template class ColorPencilRenderStageTask<unsigned short>;
