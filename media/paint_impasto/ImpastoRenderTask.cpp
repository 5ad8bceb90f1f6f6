#include "imaging/core/RowWalk.h"
#include "media/family/SetupSteps.h"
#include "media/family/StrokeTileTask.h"
#include "media/paint_impasto/ImpastoMedium.h"
#include "media/paint_impasto/ImpastoStrokeRenderer.h"
#include "render/parameters/ParameterIds.h"

#include <algorithm>
#include <cmath>

template <class T> ImpastoRenderStageTask<T>::~ImpastoRenderStageTask() = default;

template <class T> void ImpastoRenderStageTask<T>::Run()
{
    RunStrokeTile<ImpastoMedium, T>(
        *this, "An impasto tile needs the source image",
        [](StrokeTileStart<ImpastoMedium, T> const& t, PaintTile<T>& paint)
        {
            float const full = static_cast<float>(PaintTile<T>::kFullScale);
            float const k = t.request.maskPass == 1 ? 0.5f : 1.0f;
            float const q = std::max(k, static_cast<float>(t.data->paperTextureScale));
            float const canvasDepth =
                t.canvasEnabled ? static_cast<float>(GetIntParameter(t.map, ParamId::CVpa)) * q * 0.01f / full
                                : 0.0f;
            float const paintDepth = std::max(0.5f, 0.1f * t.context.brushSize) *
                                     static_cast<float>(GetIntParameter(t.map, ParamId::PTth)) * 0.01f /
                                     32768.0f;
            scratch::ImageBlock fieldBytes;
            SingleChannelImage<float> field = [&]
            {
                ProgressRange range(t.sink, 0.9, 0.95);
                return PaintReliefField(paint, t.source, canvasDepth, paintDepth, t.abort, range, fieldBytes);
            }();
            ProgressRange range(t.sink, 0.95, 1.0);
            paint.LightRelief(t.map, field, 1.1, t.abort, range);
        });
}

template class ImpastoRenderStageTask<unsigned char>;
template class ImpastoRenderStageTask<unsigned short>;
