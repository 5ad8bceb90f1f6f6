#include "imaging/blur/GaussianBlurImage.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/operations/Alpha.h"
#include "media/comics_stylize/ComicsMedium.h"
#include "media/comics_stylize/ComicsStrokeRenderer.h"
#include "media/paint_impasto/MediumStagesImpl.h"
#include "media/paint_impasto/SetupSteps.h"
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
    RenderParameters<T> const& request = *this->parameters;
    AbortTester* const abort = const_cast<AbortTester*>(request.abortTester);
    DummyAbortTester never;
    AbortTester& tester = abort ? *abort : never;
    tester.ThrowIfAborted();
    Image<T>& tile = *this->tileImage;
    if (!request.sourceImage)
        throw std::invalid_argument("A comics tile needs the source image");
    Image<T> const& source = *request.sourceImage;
    tile.CopyFrom(source, source.bounds());

    auto const data = MediumDataOf<ComicsMedium, T>(this->stage->pipeline);
    auto const renderer = data->strokeRenderer;
    // Without textures or renderer (the set-up stopped after the masks, or failed) the tile keeps
    // the photograph.
    if (!data->brushTextures || !renderer || !renderer->textures)
        return;

    ParameterMap const map = AcceptedParameters(request);
    RenderParameters<T> accepted = request;
    accepted.parameters = &map;
    bool const canvas = data->IsCanvasEnabled();
    BrushScaleContext const context = ComputeMediumScale(ComicsConstants(), map, request, canvas);
    IntRect const work = GrowByStrokeMargin(tile.bounds(), ComicsStrokeMargin(map, request, canvas));
    NullProgressSink silent;
    ProgressUpdateSink* const sink = this->progressSink ? this->progressSink.get() : &silent;

    PixelOrganization const& to = tile.organization;
    Image<T> picture(PixelOrganization(to.space, to.colorChannels, true, to.straightAlpha != 0,
                                       to.hasAlpha ? to.alphaLast != 0 : true),
                     work);
    picture.Fill(T(0), work);
    tester.ThrowIfAborted();

    SingleChannelImage<T> paper(work);
    {
        ProgressRange range(sink, 0.0, 0.1);
        ScaledPaperTexture const* scaled = data->scaledPaperTexture.get();
        if (PaperTextureIdOf(map) != ParamId::CVp0 && !scaled)
            paper.Fill(T(0), work);
        else
            MakePaperTile(map, scaled, paper, &tester, &range);
    }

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
