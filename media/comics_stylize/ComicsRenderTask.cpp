#include "imaging/blur/GaussianBlurImage.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/operations/Alpha.h"
#include "media/comics_stylize/AreaScaledMargin.h"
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
    // The whole image's passes reach past their pixels by more than the margin (the lines'
    // blur), so they work over the tile grown by the margin they would have without the areas'
    // size overrides: an area's larger brush then cannot move pixels outside its reach, along
    // the image's edges or along the seams between tiles. Only the areas' own ink is worked out
    // over the full margin.
    IntRect const work = GrowByStrokeMargin(
        tile.bounds(), PlainAreaStrokeMargin(ComicsConstants(), map, start.request, canvas));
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
        renderer->RenderTile(accepted, context, picture, source, *data, &range, start.work);
    }
    if (picture.organization.colorChannels >= 3)
    {
        ProgressRange range(sink, 0.85, 0.88);
        ColorToneControls const c = ColorToneControlsFromParameters(map);
        ColorToneAdjuster<T>(&picture).AdjustColorTone(&tester, &range, c.warmth, c.saturation, c.contrast,
                                                       c.brightness);
    }
    FinishTile(tile, picture, paper, canvas, data->paperTextureScale, accepted,
               FinishingTailSettings::ReliefPerRenderPixel(), &tester, sink);
}

template class ComicsRenderStageTask<unsigned char>;
template class ComicsRenderStageTask<unsigned short>;
