#include "imaging/core/RowWalk.h"
#include "media/family/SetupSteps.h"
#include "media/family/StrokeTileTask.h"
#include "media/paint_impasto/ImpastoMedium.h"
#include "media/paint_impasto/ImpastoStrokeRenderer.h"
#include "render/parameters/ParameterIds.h"

#include <algorithm>
#include <cmath>

template <class T> ImpastoRenderStageTask<T>::~ImpastoRenderStageTask() = default;

namespace
{
/// The relief and its lighting read the canvas and the height over the tile grown by 1 only, and
/// the strokes come out there as over the whole picture whatever canvas they are drawn on: the
/// tile's working images need cover no more than that ring and the pick-up points of the strokes
/// it draws. A margin as wide as the strokes' reach would keep several times the tile's pixels per
/// task alive for nothing, and a canvas short of the pick-up points a second, grown one.
template <class T> IntRect ImpastoRing(StrokeTileStart<ImpastoMedium, T> const& start)
{
    return start.work.Intersection(start.tile.bounds().Expanded(1));
}
} // namespace

template <class T> void ImpastoRenderStageTask<T>::Run()
{
    RunMediumTile<ImpastoMedium, T>(
        *this, "An impasto tile needs the source image",
        [&](StrokeTileStart<ImpastoMedium, T> const& t)
        {
            auto const& renderer = t.data->strokeRenderer;
            IntRect const ring = ImpastoRing(t);
            // The blurred photograph first, into the tile's colours: the blur's working images are
            // given back before the canvas is taken, and no photograph-sized image stays beside the
            // canvas while the strokes are drawn. Its progress comes before the paper's, so that
            // the bar only moves on.
            {
                ProgressRange range(t.sink, 0.0, 0.05);
                renderer->BlurPhotoIntoTile(t.request, t.context, t.source, t.tile, range);
            }
            auto const plan = renderer->PlanTile(t.request, t.context, ring, t.tile.bounds(), *t.data);
            // The paper is read by the relief over the ring alone.
            PaintTile<T> paint(t.tile, plan.work, ring);
            paint.ClearCanvas(t.abort);
            {
                ProgressRange range(t.sink, 0.05, 0.1);
                paint.MakePaper(t.map, t.data->scaledPaperTexture.get(), t.abort, range);
            }
            {
                ProgressRange range(t.sink, 0.1, 0.85);
                renderer->RenderTile(plan, t.tile, t.request, t.context, paint.canvas, t.tile, *t.data,
                                     paint.height, range);
            }
            // Past the ring nothing is read: the relief field need not cover it. The light reads
            // the canvas over the tile alone, so only that is toned.
            paint.work = ring;
            {
                Image<T> toned(paint.canvas, t.tile.bounds());
                t.ColorAndTone(toned);
            }

            float const full = static_cast<float>(PaintTile<T>::kFullScale);
            float const k = t.request.maskPass == 1 ? 0.5f : 1.0f;
            float const q = std::max(k, static_cast<float>(t.data->paperTextureScale));
            float const canvasDepth =
                t.canvasEnabled ? static_cast<float>(GetIntParameter(t.map, ParamId::CVpa)) * q * 0.01f / full
                                : 0.0f;
            float const paintDepth = std::max(0.5f, 0.1f * t.context.brushSize) *
                                     static_cast<float>(GetIntParameter(t.map, ParamId::PTth)) * 0.01f /
                                     32768.0f;
            {
                IntRect const tileRect = t.tile.bounds();
                PaintReliefRows<T> const field(paint, t.source, canvasDepth, paintDepth, tileRect.x0 - 1,
                                               tileRect.x1 + 1);
                ProgressRange range(t.sink, 0.9, 1.0);
                paint.LightRelief(t.map, field, 1.1, t.abort, range);
            }

            t.Vignette(0.88, 0.9);
        });
}

template class ImpastoRenderStageTask<unsigned char>;
template class ImpastoRenderStageTask<unsigned short>;
