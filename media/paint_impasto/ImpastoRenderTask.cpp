#include "imaging/core/RowWalk.h"
#include "media/paint_impasto/ImpastoMedium.h"
#include "media/paint_impasto/ImpastoStrokeRenderer.h"
#include "media/paint_impasto/SetupSteps.h"
#include "media/paint_impasto/detail/StrokeTileTask.h"
#include "render/parameters/ParameterIds.h"

#include <algorithm>
#include <cmath>

namespace
{

/// The relief of canvas texture and paint over work grown by 1, positions outside work mirrored
/// into it: paper x canvasDepth + paint height x paintDepth x the photograph's alpha there.
template <class T>
SingleChannelImage<float> ReliefField(PaintTile<T> const& paint, Image<T> const& source, float canvasDepth,
                                      float paintDepth, AbortTester* abort, ProgressUpdateSink* sink)
{
    IntRect const work = paint.work;
    SingleChannelImage<float> field(work.Expanded(1));
    PixelOrganization const& so = source.organization;
    float const full = static_cast<float>(PaintTile<T>::kFullScale);
    IntRect const sourceRect = source.bounds();
    WalkRows(field.bounds(), abort, sink,
             [&](int y)
             {
                 float* out = field.PixelAddress(field.bounds().x0, y);
                 for (int x = field.bounds().x0; x < field.bounds().x1; ++x, ++out)
                 {
                     Vector2<int> const q = work.ReflectInside(Vector2<int>(x, y));
                     float a = 1.0f;
                     if (so.hasAlpha && sourceRect.Contains(q))
                         a = static_cast<float>(source.PixelAddress(q)[so.AlphaIndex()]) / full;
                     float const paper = static_cast<float>(*paint.paper.PixelAddress(q));
                     float const height = static_cast<float>(paint.height.PixelAddress(q)[0]);
                     *out = paper * canvasDepth + height * paintDepth * a;
                 }
             });
    return field;
}

} // namespace

template <class T> ImpastoRenderStageTask<T>::~ImpastoRenderStageTask() = default;

template <class T> void ImpastoRenderStageTask<T>::Run()
{
    RunStrokeTile<ImpastoMedium, T>(
        *this, "An impasto tile needs the source image",
        [](StrokeTile<ImpastoMedium, T> const& t)
        {
            float const full = static_cast<float>(PaintTile<T>::kFullScale);
            float const k = t.request.maskPass == 1 ? 0.5f : 1.0f;
            float const q = std::max(k, static_cast<float>(t.data.paperTextureScale));
            float const canvasDepth =
                t.canvasEnabled ? static_cast<float>(GetIntParameter(t.map, ParamId::CVpa)) * q * 0.01f / full
                                : 0.0f;
            float const paintDepth = std::max(0.5f, 0.1f * t.context.brushSize) *
                                     static_cast<float>(GetIntParameter(t.map, ParamId::PTth)) * 0.01f /
                                     32768.0f;
            SingleChannelImage<float> field = [&]
            {
                ProgressRange range(t.sink, 0.9, 0.95);
                return ReliefField(t.paint, t.source, canvasDepth, paintDepth, t.abort, &range);
            }();
            ProgressRange range(t.sink, 0.95, 1.0);
            t.paint.LightRelief(t.map, field, 1.1, t.abort, &range);
        });
}

template class ImpastoRenderStageTask<unsigned char>;
template class ImpastoRenderStageTask<unsigned short>;
