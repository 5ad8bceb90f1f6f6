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
    if (!this->tileImage || this->tileImage->bounds().IsEmpty())
        return;
    StrokeTileStart<WatercolorMedium, T> const start(*this, "A watercolour tile needs the source image");
    AbortTester& tester = start.tester;
    Image<T>& tile = start.tile;
    Image<T> const& source = start.source;
    auto const& data = start.data;
    auto const renderer = data->strokeRenderer;
    // Without textures or lists (the set-up stopped after the masks, or failed) the tile keeps
    // the photograph.
    if (!data->brushTextures || !renderer || !renderer->textures)
        return;

    ParameterMap const& map = start.map;
    RenderParameters<T> const& accepted = start.accepted;
    bool const canvas = start.canvasEnabled;
    BrushScaleContext const& context = start.context;
    IntRect const& work = start.work;
    ProgressUpdateSink* const sink = start.sink;

    // Strokes are placed over the work rectangle but only the tile is painted and finished, so
    // the wash covers the tile alone.
    PixelOrganization const& to = tile.organization;
    IntRect const painted = tile.bounds();
    Image<T> wash(PixelOrganization(to.space, to.colorChannels, true, false, true), painted);
    wash.Fill(T(0), painted);
    tester.ThrowIfAborted();

    SingleChannelImage<T> paper(work);
    start.MakePaper(paper);
    {
        ProgressRange range(sink, 0.1, 0.85);
        renderer->RenderTile(accepted, context, work, wash, source, tile, *data, paper, &range);
    }
    if (wash.organization.colorChannels >= 3)
    {
        ProgressRange range(sink, 0.85, 0.88);
        ColorToneControls const c = ColorToneControlsFromParameters(map);
        ColorToneAdjuster<T>(&wash).AdjustColorTone(&tester, &range, c.warmth, c.saturation, c.contrast,
                                                    c.brightness);
    }
    FinishTile(tile, wash, paper, canvas, data->paperTextureScale, accepted, WatercolorTail(), &tester, sink);
}

template class WatercolorRenderStageTask<unsigned char>;
template class WatercolorRenderStageTask<unsigned short>;
