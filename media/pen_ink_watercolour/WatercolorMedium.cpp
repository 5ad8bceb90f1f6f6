/*
 * Turns the watercolour parameters into numbers: how far a stroke can reach past its anchor, and
 * the sizes, lengths, spacing and variation that strokes are placed with. The margin works out its
 * own brush scale from the medium constants, while the two placement functions take a scale their
 * caller has computed. Percentages become fractions first. The margin and the area placement share
 * the rounding of an area's length, so both see the same whole percent. Nothing is kept between
 * calls except the constant table.
 */
#include "media/pen_ink_watercolour/WatercolorMedium.h"

#include "media/family/MediumStagesImpl.h"
#include "media/pen_ink_watercolour/WatercolorStrokeRenderer.h"
#include "render/masks/MaskLayers.h"
#include "render/parameters/ParameterIds.h"

#include <algorithm>
#include <cmath>

BRUSHFOLD_MEDIUM_STAGES_DEFINED(WatercolorMedium);

namespace
{

/// 'PTma' moved by an area's 'BEbl' and rounded to a whole percent; negative below 0.
int AreaLengthPercent(float l, ParameterMap const& overrides)
{
    // Adding 0.5 before the floor rounds halves upwards for negative values too: 45.6 gives 46,
    // -0.4 gives 0 and -0.6 gives -1.
    float const b = static_cast<float>(GetIntParameter(overrides, ParamId::BEbl)) * 0.01f;
    return static_cast<int>(std::floor(ApplyAreaOverride(l, b) * 100.0f + 0.5f));
}

float Percent(ParameterMap const& map, int id)
{
    return static_cast<float>(GetIntParameter(map, id)) * 0.01f;
}

} // namespace

// The initialiser is positional, so its order must follow the members of MediumConstants. The
// static is built on the first call, and the returned reference stays valid afterwards.
MediumConstants const& WatercolorConstants()
{
    // side, smallest and largest fraction, smallest brush, blur factor, length term
    // f(l) = 0.25 + 0.75 l, multiplier 4 (the margin has a rule of its own)
    static MediumConstants const c{400, 0.00595, 0.0595, 5.0f, 0.2f, true, 0.25f, 0.75f, 4.0f};
    return c;
}

template <class T>
float WatercolorStrokeMargin(ParameterMap const& parameters, RenderParameters<T> const& request,
                             bool canvasEnabled)
{
    MediumConstants const& c = WatercolorConstants();
    BrushScaleContext const context = ComputeMediumScale(c, parameters, request, canvasEnabled);
    float const S = std::max(context.smallestBrushSize, context.brushSize);
    float const A = context.analysisBrushSize;
    float const l = Percent(parameters, ParamId::PTma);
    float m = (l * c.lengthSlope + c.lengthBase) * S;
    MaskLayers areas;
    areas.FromParameters(parameters);
    // Area brush sizes are in analysis pixels; this ratio brings them to render pixels, where they
    // can be compared with S.
    float const ratio = AnalysisToRenderRatio(context, request.pixelScale);
    for (int i = 0; i < areas.Count(); ++i)
    {
        ParameterMap const overrides = areas.Parameters(i) ? areas.Parameters(i)->values : ParameterMap();
        float const o = Percent(overrides, ParamId::BEsi);
        // The size factor runs from 0 to 2: -100 gives 0, 50 gives 1.5 and 250 is held at 2. The
        // smallest brush then floors the product.
        float const f = o < -1.0f ? 0.0f : 1.0f + std::min(o, 1.0f);
        float const Sa = std::max(context.smallestBrushSize, A * f);
        int const r = AreaLengthPercent(l, overrides);
        // A negative percent counts as length 0, which leaves the base 0.25.
        float const La = r < 0 ? c.lengthBase
                               : static_cast<float>(std::min(r, 100)) * 0.01f * c.lengthSlope + c.lengthBase;
        m = std::max(m, Sa * ratio * La);
    }
    // With no larger area, 2 S wins below l = 1/3: l = 0 gives 4 x 0.25 S = S, so 2 S is returned,
    // while l = 1 gives 4 S.
    return std::max(2.0f * S, c.marginMultiplier * m);
}

WatercolorPlacement WatercolorImagePlacement(ParameterMap const& parameters, BrushScaleContext const& context)
{
    float const l = Percent(parameters, ParamId::PTma);
    float const c = Percent(parameters, ParamId::PTco);
    float const v = Percent(parameters, ParamId::COcv);
    WatercolorPlacement p;
    p.flowSize = context.analysisBrushSize;
    p.coverage = c;
    // Fuller coverage packs the seeds closer: 0.3 at c = 0, 0.2 at c = 1. The sum is done in float
    // and then widened; doing it in double would change the value slightly.
    p.spacing = static_cast<double>(0.3f - 0.10000001f * c);
    p.flowLength = (l * 0.75f + 0.25f) * 3.0f;
    p.flowVariation = v;
    // The edge length varies less than the flow length: 2.25 to 3 against 0.75 to 3 as l goes from
    // 0 to 1.
    p.edgeLength = static_cast<double>((l * 0.25f + 0.75f) * 3.0f);
    p.edgeVariation = v * 0.6f;
    p.edgeStrokeLength = 0.7f * context.analysisBrushSize;
    return p;
}

WatercolorPlacement WatercolorAreaPlacement(ParameterMap const& parameters, ParameterMap const& overrides,
                                            BrushScaleContext const& context)
{
    float const A = context.analysisBrushSize;
    float const m = context.smallestBrushSize;
    float const l = Percent(parameters, ParamId::PTma);
    float const c = Percent(parameters, ParamId::PTco);
    float const v = Percent(parameters, ParamId::COcv);
    float const s = overrides.value(ParamId::BEsi).toFloat() * 0.01f;
    float const e = overrides.value(ParamId::BEcv).toFloat() * 0.01f;
    // Coverage overrides beyond -100..100 would give negative or full-coverage lists.
    float const o = std::clamp(overrides.value(ParamId::BEco).toFloat() * 0.01f, -1.0f, 1.0f);
    int const r = AreaLengthPercent(l, overrides);
    float const la = r < 0 ? 0.0f : static_cast<float>(std::min(r, 100)) * 0.01f;
    WatercolorPlacement p;
    // Linear in s, from m at -1 to 2 A at 1; with A = 20 and m = 5, s = 0 gives 35 x 0.5 + 5 =
    // 22.5.
    p.flowSize = (2.0f * A - m) * ((s + 1.0f) * 0.5f) + m;
    p.coverage = ApplyAreaOverride(c, o);
    // Uses the area's moved coverage, so it must follow the line that sets it.
    p.spacing = static_cast<double>(0.3f - 0.10000001f * p.coverage);
    p.flowLength = (la * 0.75f + 0.25f) * 3.0f;
    // The 0.6 is already applied here, so the edge variation below takes this value unscaled.
    p.flowVariation = ApplyAreaOverride(v, e) * 0.6f;
    p.edgeLength = static_cast<double>((la * 0.25f + 0.75f) * 3.0f);
    p.edgeVariation = p.flowVariation;
    p.edgeStrokeLength = (1.0f + s) * 0.7f * A;
    return p;
}

// The template's body is in this source file, so a further sample type needs its own instantiation
// here.
template float WatercolorStrokeMargin<unsigned char>(ParameterMap const&,
                                                     RenderParameters<unsigned char> const&, bool);
template float WatercolorStrokeMargin<unsigned short>(ParameterMap const&,
                                                      RenderParameters<unsigned short> const&, bool);
