#include "media/family/StrokeTileTask.h"
#include "media/pastel_pointillism/PastelPointillismMedia.h"
#include "media/pastel_pointillism/PastelStrokeRenderer.h"
#include "render/parameters/ParameterIds.h"

#include <algorithm>
#include <cmath>

template <class T> PastelRenderStageTask<T>::~PastelRenderStageTask() = default;

template <class T> void PastelRenderStageTask<T>::Run()
{
    // Without brush styles or stroke lists (the set-up stopped after the masks, or failed) the
    // tile keeps the photograph, as every stroke medium's does.
    RunStrokeTile<PastelMedium, T>(
        *this, "A pastel tile needs the source image",
        [](StrokeTileStart<PastelMedium, T> const& t, PaintTile<T>& paint)
        {
            float const full = static_cast<float>(PaintTile<T>::kFullScale);
            float const floor = t.request.maskPass == 1 ? 0.25f : 0.5f;
            // The paper's relief at half its scale: pastel sits on the tooth of the paper.
            float const q = std::max(floor, 0.5f * static_cast<float>(t.data->paperTextureScale));
            float const canvasDepth =
                t.canvasEnabled ? static_cast<float>(GetIntParameter(t.map, ParamId::CVpa)) * q * 0.01f / full
                                : 0.0f;
            // Pigment height whatever the thickness: 'PTth' only sets how opaque the pigment is.
            float const paintDepth = std::max(0.5f, 0.05f * t.context.brushSize) / 32768.0f;
            // The highlight reads the field only around the tile, three rows at a time as it
            // reaches them: no float plane over the tile beside the canvas, height and paper.
            IntRect const tileRect = t.tile.bounds();
            PaintReliefRows<T> const field(paint, t.source, canvasDepth, paintDepth, tileRect.x0 - 1,
                                           tileRect.x1 + 1);
            ProgressRange range(t.sink, 0.9, 1.0);
            paint.LightRelief(t.map, field, 1.0, t.abort, range, true);
        });
}

template class PastelRenderStageTask<unsigned char>;
template class PastelRenderStageTask<unsigned short>;
