#include "media/comics_stylize/ComicsMedium.h"

#include "media/comics_stylize/ComicsStrokeRenderer.h"
#include "media/paint_impasto/MediumStagesImpl.h"
#include "render/masks/MaskLayers.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/MediumFactory.h"

#include <algorithm>

template class SetupMediumRenderStage<unsigned char, ComicsMedium>;
template class SetupMediumRenderStage<unsigned short, ComicsMedium>;
template class MediumMaskingStage<unsigned char, ComicsMedium>;
template class MediumMaskingStage<unsigned short, ComicsMedium>;
template class MediumRenderStage<unsigned char, ComicsMedium>;
template class MediumRenderStage<unsigned short, ComicsMedium>;

MediumConstants const& ComicsConstants()
{
    // side, smallest and largest fraction, smallest brush, blur factor; no length term, the
    // margin has a rule of its own
    static MediumConstants const c{400, 0.0085, 0.0425, 1.0f, 0.5f, false, 0.0f, 0.0f, 1.0f};
    return c;
}

template <class T>
float ComicsStrokeMargin(ParameterMap const& parameters, RenderParameters<T> const& request,
                         bool canvasEnabled)
{
    BrushScaleContext const context =
        ComputeMediumScale(ComicsConstants(), parameters, request, canvasEnabled);
    float const S = context.brushSize;
    MaskLayers areas;
    areas.FromParameters(parameters);
    float m = S;
    for (int i = 0; i < areas.Count(); ++i)
    {
        ParameterMap const overrides = areas.Parameters(i) ? areas.Parameters(i)->values : ParameterMap();
        float const o = overrides.value(ParamId::BEsi).toFloat() * 0.01f;
        float const f = o < -1.0f ? 0.0f : 1.0f + std::min(o, 1.0f);
        m = std::max(m, std::max(2.0f, f * S));
    }
    return m;
}

template float ComicsStrokeMargin<unsigned char>(ParameterMap const&, RenderParameters<unsigned char> const&,
                                                 bool);
template float ComicsStrokeMargin<unsigned short>(ParameterMap const&,
                                                  RenderParameters<unsigned short> const&, bool);

bool RegisterComicsMedium()
{
    return RegisterMediumClasses<ComicsPipelineData, SetupComicsRenderStage, ComicsMaskingStage,
                                 ComicsRenderStage>(ParamId::FiCO);
}
