#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/core/SampleTraits.h"
#include "media/family/MediumStagesImpl.h"
#include "media/family/SetupSteps.h"
#include "media/family/StrokeTileTask.h"
#include "media/pencils/PencilSketchMedium.h"
#include "media/pencils/PencilSketchStrokeRenderer.h"
#include "media/pencils/SketchValues.h"
#include "media/toolkit/finishing/Lighting.h"
#include "media/toolkit/finishing/PaperTexture.h"
#include "media/toolkit/finishing/Vignette.h"
#include "render/color/JzColor.h"
#include "render/parameters/ParameterIds.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace
{

/// The pencil sketch's tail: the grey layer, darkened where the photograph is transparent, on the
/// canvas colour lightened by 15 % under the paper's highlight. The vignette reports after the
/// composition, below its progress: a sink that keeps its maximum shows no step back.
FinishingTailSettings SketchTail()
{
    FinishingTailSettings s;
    s.paperLightening = 0.15;
    s.lightenInDouble = true;
    s.alpha = TailAlphaRule::GreyColour;
    s.relief = {0.8, 0.9};
    s.composite = {0.9, 1.0};
    s.vignette = {0.7, 0.8};
    return s;
}

} // namespace

template <class T> SketchRenderStageTask<T>::~SketchRenderStageTask() = default;

template <class T> void SketchRenderStageTask<T>::Run()
{
    RunMediumTile<SketchMedium, T>(*this, "A pencil sketch tile needs the source image",
                                   [](StrokeTileStart<SketchMedium, T> const& t)
                                   {
                                       Image<T> layer = t.Layer(PencilLayerLayout(), t.work);
                                       SingleChannelImage<T> paper = t.Paper(t.work);
                                       {
                                           ProgressRange range(t.sink, 0.1, 0.7);
                                           t.data->strokeRenderer->RenderTile(t.request, t.context, layer,
                                                                              t.source, t.tile, *t.data,
                                                                              paper, range);
                                       }
                                       t.Finish(layer, paper, SketchTail());
                                   });
}

template class SketchRenderStageTask<unsigned char>;
template class SketchRenderStageTask<unsigned short>;
