#include "imaging/blur/GaussianBlurImage.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/operations/Alpha.h"
#include "media/comics_stylize/ComicsMedium.h"
#include "media/comics_stylize/ComicsStrokeRenderer.h"
#include "media/family/FinishingTail.h"
#include "media/family/SetupSteps.h"
#include "media/family/StrokeTileTask.h"
#include "media/toolkit/analysis/Luminance.h"
#include "media/toolkit/finishing/ColorAndTone.h"
#include "media/toolkit/finishing/PaperTexture.h"
#include "render/parameters/ParameterIds.h"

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
    // Each of the whole image's passes works over the tile grown by its own reach, the picture
    // under the ink over less than the lines' blur needs, so that the tile's pixels come out as
    // in a render of the whole image; the areas' size overrides leave both alone, so an area's
    // larger brush cannot move pixels outside its reach. Only the areas' own ink is worked out
    // over the full margin.
    IntRect const work = tile.bounds().Expanded(ComicsPictureReach(map, context.brushSize));
    IntRect const inkWork = tile.bounds().Expanded(ComicsInkReach(context.brushSize, context.blurFactor) + 1);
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
            float const sigma = ComicsFlatColourSigma(context.brushSize);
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
        renderer->RenderTile(accepted, context, picture, source, *data, &range, inkWork, start.work);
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
