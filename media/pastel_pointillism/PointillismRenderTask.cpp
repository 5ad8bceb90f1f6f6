/*
 * Draws one pointillism tile through the shared stroke tile routine and then lights the painted
 * relief, with settings taken from the canvas, mask pass, paper scale and brush size.
 */
#include "media/family/StrokeTileTask.h"
#include "media/pastel_pointillism/PastelPointillismMedia.h"
#include "media/pastel_pointillism/PointillismStrokeRenderer.h"

template <class T> PointillismRenderStageTask<T>::~PointillismRenderStageTask() = default;

template <class T> void PointillismRenderStageTask<T>::Run()
{
    RunStrokeTile<PointillismMedium, T>(
        *this, "A pointillism tile needs the source image",
        [](StrokeTileStart<PointillismMedium, T> const& t, PaintTile<T>& paint)
        {
            ReliefSettings const relief =
                PaintFamilyRelief(t.map, t.canvasEnabled, t.request.maskPass, t.data->paperTextureScale,
                                  t.context.brushSize, 0.1f, static_cast<float>(PaintTile<T>::kFullScale));
            ProgressRange range(t.sink, 0.95, 1.0);
            paint.Light(t.map, relief, t.abort, range);
        });
}

// Run is defined only in this source file, so both pixel depths must be instantiated here.
template class PointillismRenderStageTask<unsigned char>;
template class PointillismRenderStageTask<unsigned short>;
