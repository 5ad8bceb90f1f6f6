/*
 * Works out two quantities the pen and ink stages rely on: the brush scale, whose blur factor
 * follows 'PTet', and the distance a mark may reach past its anchor. Both start from
 * ComputeMediumScale with the same constants, so the margin is measured in the brush size that the
 * scale reports. InkScale then replaces the blur factor, while InkStrokeMargin goes on with the
 * brush size and the length settings alone.
 */
#include "media/pen_ink_watercolour/InkMedium.h"

#include "media/family/MediumStagesImpl.h"
#include "media/pen_ink_watercolour/InkStrokeRenderer.h"
#include "render/masks/MaskLayers.h"
#include "render/parameters/ParameterIds.h"

#include <algorithm>
#include <cmath>

BRUSHFOLD_MEDIUM_STAGES_DEFINED(InkMedium);

MediumConstants const& InkConstants()
{
    // side, smallest and largest fraction, smallest brush, blur factor (at the default 'PTet';
    // InkScale sets the map's), length term f(l) = 0.2 + 0.8 l, multiplier 3
    static MediumConstants const c{400, 0.00425, 0.02125, 5.0f, 0.1625f, true, 0.2f, 0.8f, 3.0f};
    return c;
}

template <class T>
BrushScaleContext InkScale(ParameterMap const& parameters, RenderParameters<T> const& request,
                           bool canvasEnabled)
{
    BrushScaleContext context = ComputeMediumScale(InkConstants(), parameters, request, canvasEnabled);
    float const e = static_cast<float>(GetIntParameter(context.parameters, ParamId::PTet));
    // 'PTet' 0 gives 0.1 and 'PTet' 100 gives 0.35. The sum is formed in float and widened
    // afterwards, so the double carries the single precision value.
    context.blurFactor = static_cast<double>(e * 0.01f * 0.25f + 0.1f);
    return context;
}

template <class T>
float InkStrokeMargin(ParameterMap const& parameters, RenderParameters<T> const& request, bool canvasEnabled)
{
    MediumConstants const& c = InkConstants();
    BrushScaleContext const context = ComputeMediumScale(c, parameters, request, canvasEnabled);
    float const S = context.brushSize;
    float const v = static_cast<float>(GetIntParameter(parameters, ParamId::PTma)) * 0.01f;
    float m = (v * c.lengthSlope + c.lengthBase) * S;
    MaskLayers areas;
    areas.FromParameters(parameters);
    for (int i = 0; i < areas.Count(); ++i)
    {
        ParameterMap const overrides = areas.Parameters(i) ? areas.Parameters(i)->values : ParameterMap();
        float const b = static_cast<float>(GetIntParameter(overrides, ParamId::BEbl)) * 0.01f;
        int const r = static_cast<int>(std::floor(ApplyAreaOverride(v, b) * 100.0f + 0.5f));
        // A negative percentage falls back to the base factor 0.2 and one above 100 counts as 100,
        // so an area's factor stays between 0.2 and 1.
        float const la = r < 0 ? c.lengthBase
                               : static_cast<float>(std::min(r, 100)) * 0.01f * c.lengthSlope + c.lengthBase;
        m = std::max(m, la * S);
    }
    // With S = 10, 'PTma' 50 and no areas, m is (0.5 x 0.8 + 0.2) x 10 = 6 and the margin 18
    // pixels.
    return c.marginMultiplier * m;
}

template BrushScaleContext InkScale<unsigned char>(ParameterMap const&,
                                                   RenderParameters<unsigned char> const&, bool);
template BrushScaleContext InkScale<unsigned short>(ParameterMap const&,
                                                    RenderParameters<unsigned short> const&, bool);
template float InkStrokeMargin<unsigned char>(ParameterMap const&, RenderParameters<unsigned char> const&,
                                              bool);
template float InkStrokeMargin<unsigned short>(ParameterMap const&, RenderParameters<unsigned short> const&,
                                               bool);
