#include "media/paint_impasto/PaintMedium.h"
#include "media/paint_impasto/PaintStrokeRenderer.h"
#include "media/paint_impasto/StrokeTileTask.h"
#include "render/parameters/ParameterIds.h"

#include <algorithm>
#include <cmath>

template <class T> PaintRenderStageTask<T>::~PaintRenderStageTask() = default;

template <class T> void PaintRenderStageTask<T>::Run()
{
    RunStrokeTile<PaintMedium, T>(
        *this, "A paint tile needs the source image",
        [](StrokeTile<PaintMedium, T> const& t)
        {
            ReliefSettings relief;
            float const full = static_cast<float>(PaintTile<T>::kFullScale);
            float const floor = t.request.maskPass == 1 ? 0.25f : 0.5f;
            float const q = std::max(floor, static_cast<float>(t.data.paperTextureScale));
            relief.canvasDepth =
                t.canvasEnabled ? static_cast<float>(GetIntParameter(t.map, ParamId::CVpa)) * q * 0.01f / full
                                : 0.0f;
            relief.paintDepth = std::max(0.5f, 0.03f * t.context.brushSize) *
                                static_cast<float>(GetIntParameter(t.map, ParamId::PTth)) * 0.01f / 32768.0f;
            relief.paintStrength = 0.75f;
            relief.gain = 1.2;
            ProgressRange range(t.sink, 0.95, 1.0);
            t.paint.Light(t.map, relief, t.abort, &range);
        });
}

template class PaintRenderStageTask<unsigned char>;
template class PaintRenderStageTask<unsigned short>;
