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
    RunMediumTile<ComicsMedium, T>(
        *this, "A comics tile needs the source image",
        [](StrokeTileStart<ComicsMedium, T> const& t)
        {
            // Each of the whole image's passes works over the tile grown by its own reach, the
            // picture under the ink over less than the lines' blur needs, so that the tile's pixels
            // come out as in a render of the whole image; the areas' size overrides leave both
            // alone, so an area's larger brush cannot move pixels outside its reach. Only the areas'
            // own ink is worked out over the full margin.
            IntRect const work =
                ComicsPictureWork(t.map, t.context.brushSize, t.tile.bounds(), t.source.bounds());
            IntRect const inkWork =
                t.tile.bounds().Expanded(ComicsInkReach(t.context.brushSize, t.context.blurFactor) + 1);
            PixelOrganization const& to = t.tile.organization;
            bool const colour = GetIntParameter(t.map, ParamId::COsm) == ParamId::COcm;
            // Every sample of the picture is written before any is read, in colour by the copy of
            // the photograph when it has the picture's colours, in black and white by the grey
            // screen's paper when the picture is drawn at all: it starts uncleared then.
            bool const overwritten = colour ? t.source.organization.colorChannels >= to.colorChannels
                                            : ComicsStrokeRenderer<T, unsigned char>::DrawsOver(work);
            Image<T> picture =
                t.Layer(PixelOrganization(to.space, to.colorChannels, true, to.straightAlpha != 0,
                                          to.hasAlpha ? to.alphaLast != 0 : true),
                        work, !overwritten);
            // The grain is read where the tile's pixels are painted and finished, and its relief one
            // pixel around them: nothing farther, however far the passes reach.
            SingleChannelImage<T> const paper = t.Paper(t.tile.bounds().Expanded(1));

            if (colour)
            {
                CopyWithOpaqueAlpha(t.source, picture);
                PremultiplyAlpha(picture);
                {
                    ProgressRange range(t.sink, 0.1, 0.14);
                    float const sigma = ComicsFlatColourSigma(t.context.brushSize);
                    GaussianBlurImage(picture, work, 1, t.abort, range, sigma, sigma, 0.0, 1.0);
                }
                UnpremultiplyAlpha(picture);
                if (t.data->segmenter)
                {
                    ProgressRange range(t.sink, 0.14, 0.3);
                    LabelPixelsOfAnyLayout(*t.data->segmenter, picture, t.abort, range);
                }
            }
            else
                t.abort.ThrowIfAborted();

            {
                ProgressRange range(t.sink, 0.3, 0.85);
                t.data->strokeRenderer->RenderTile(t.accepted, t.context, picture, t.source, *t.data, range,
                                                   inkWork, t.work);
            }
            t.ColorAndTone(picture);
            t.Finish(picture, paper, FinishingTailSettings::ReliefPerRenderPixel());
        });
}

template class ComicsRenderStageTask<unsigned char>;
template class ComicsRenderStageTask<unsigned short>;
