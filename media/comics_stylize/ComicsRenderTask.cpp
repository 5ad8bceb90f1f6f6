#include "imaging/blur/GaussianBlurImage.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/operations/Alpha.h"
#include "media/comics_stylize/ComicsMedium.h"
#include "media/comics_stylize/ComicsStrokeRenderer.h"
#include "media/paint_impasto/SetupSteps.h"
#include "media/paint_impasto/StrokeTileTask.h"
#include "media/toolkit/analysis/Luminance.h"
#include "media/toolkit/finishing/ColorAndTone.h"
#include "media/toolkit/finishing/FinishingTail.h"
#include "media/toolkit/finishing/PaperTexture.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/StageContracts.h"

#include <algorithm>
#include <stdexcept>

namespace
{

/// The comics tail: the picture over the plain canvas colour under the paper's highlight, the
/// relief kept at its height on reduced previews.
FinishingTailSettings ComicsTail()
{
    FinishingTailSettings s;
    s.reliefPerRenderPixel = true;
    s.relief = {0.9, 0.95};
    s.composite = {0.95, 1.0};
    s.vignette = {0.88, 0.9};
    return s;
}

} // namespace

template <class T> ComicsRenderStageTask<T>::~ComicsRenderStageTask() = default;

template <class T> void ComicsRenderStageTask<T>::Run()
{
    if (!this->tileImage || this->tileImage->bounds().IsEmpty())
        return;
    StrokeTileStart<ComicsMedium, T> const start(*this, "A comics tile needs the source image");
    AbortTester& tester = start.tester;
    Image<T>& tile = start.tile;
    Image<T> const& source = start.source;
    auto const& data = start.data;
    auto const renderer = data->strokeRenderer;
    // Without textures or renderer (the set-up stopped after the masks, or failed) the tile keeps
    // the photograph.
    if (!data->brushTextures || !renderer || !renderer->textures)
        return;

    ParameterMap const& map = start.map;
    RenderParameters<T> const& accepted = start.accepted;
    bool const canvas = start.canvasEnabled;
    BrushScaleContext const& context = start.context;
    IntRect const& work = start.work;
    ProgressUpdateSink* const sink = start.sink;

    PixelOrganization const& to = tile.organization;
    Image<T> picture(PixelOrganization(to.space, to.colorChannels, true, to.straightAlpha != 0,
                                       to.hasAlpha ? to.alphaLast != 0 : true),
                     work);
    picture.Fill(T(0), work);
    tester.ThrowIfAborted();

    SingleChannelImage<T> paper(work);
    start.MakePaper(paper);

    if (GetIntParameter(map, ParamId::COsm) == ParamId::COcm)
    {
        CopyWithOpaqueAlpha(source, picture);
        PremultiplyAlpha(picture);
        {
            ProgressRange range(sink, 0.1, 0.14);
            float const sigma =
                static_cast<float>(std::max(0.5, 0.2 * static_cast<double>(context.brushSize)));
            GaussianBlurImage(picture, work, 1, &tester, &range, sigma, sigma, 0.0, 1.0);
        }
        UnpremultiplyAlpha(picture);
        if (data->segmenter)
        {
            ProgressRange range(sink, 0.14, 0.3);
            LabelPixelsOfAnyLayout(*data->segmenter, picture, &tester, &range);
        }
    }
    else
        tester.ThrowIfAborted();

    {
        ProgressRange range(sink, 0.3, 0.85);
        renderer->RenderTile(accepted, context, picture, source, *data, &range);
    }
    if (picture.organization.colorChannels >= 3)
    {
        ProgressRange range(sink, 0.85, 0.88);
        ColorToneControls const c = ColorToneControlsFromParameters(map);
        ColorToneAdjuster<T>(&picture).AdjustColorTone(&tester, &range, c.warmth, c.saturation, c.contrast,
                                                       c.brightness);
    }
    FinishTile(tile, picture, paper, canvas, data->paperTextureScale, accepted, ComicsTail(), &tester, sink);
}

template class ComicsRenderStageTask<unsigned char>;
template class ComicsRenderStageTask<unsigned short>;
