/*
 * Renders one output tile of the oil paint medium: RunStrokeTile drives the tile and calls back
 * with the tile's start data and its paint, which the callback then lights with a relief derived
 * from the map, canvas setting and brush size.
 */
#include "media/family/StrokeTileTask.h"
#include "media/paint_impasto/PaintMedium.h"
#include "media/paint_impasto/PaintStrokeRenderer.h"

template <class T> PaintRenderStageTask<T>::~PaintRenderStageTask() = default;

template <class T> void PaintRenderStageTask<T>::Run()
{
    RunStrokeTile<PaintMedium, T>(
        *this, "A paint tile needs the source image",
        [](StrokeTileStart<PaintMedium, T> const& t, PaintTile<T>& paint)
        {
            ReliefSettings const relief =
                PaintFamilyRelief(t.map, t.canvasEnabled, t.request.maskPass, t.data->paperTextureScale,
                                  t.context.brushSize, 0.03f, static_cast<float>(PaintTile<T>::kFullScale));
            // Lighting reports within the last twentieth of the tile's progress.
            ProgressRange range(t.sink, 0.95, 1.0);
            paint.Light(t.map, relief, t.abort, range);
        });
}

template class PaintRenderStageTask<unsigned char>;
template class PaintRenderStageTask<unsigned short>;
