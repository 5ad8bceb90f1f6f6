/*
 * Turns a medium's constants and a render's parameter map into a brush scale and a stroke margin
 * in render pixels. The stages pass the map through MediumParameterMap first; ComputeMediumScale
 * then derives the brush sizes and rectangles, and MediumStrokeMargin builds on that result and
 * the masked areas. The stages grow their masking region and source rectangle by the margin, so
 * too small a value cuts strokes off at tile borders. Nothing here changes shared state.
 */
#include "media/family/MediumFamily.h"

#include "render/masks/MaskLayers.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ProductParameters.h"

#include <algorithm>
#include <cmath>

namespace MediumFamily
{

// side, smallest and largest fraction, smallest brush, blur factor, length term, f(l), multiplier
MediumConstants const& Paint()
{
    // The values are matched to MediumConstants by position, so a field added or moved there must
    // be added or moved in each of these lists.
    static MediumConstants const c{500, 0.00425, 0.051, 5.0f, 0.12f, true, 0.1f, 0.9f, 3.0f};
    return c;
}
MediumConstants const& Impasto()
{
    static MediumConstants const c{400, 0.00425, 0.034, 6.0f, 0.15f, true, 0.2f, 0.8f, 3.5f};
    return c;
}
MediumConstants const& Pastel()
{
    static MediumConstants const c{500, 0.00425, 0.034, 5.0f, 0.12f, true, 0.2f, 0.8f, 3.0f};
    return c;
}
MediumConstants const& Pointillism()
{
    // f(l) runs from 0.5 to 3 here, so with the multiplier 2 the margin spans 1 to 6 brush sizes.
    static MediumConstants const c{400, 0.0085, 0.0255, 5.0f, 0.15f, true, 0.5f, 2.5f, 2.0f};
    return c;
}
MediumConstants const& ColorPencil()
{
    // With the length term off, MediumStrokeMargin never reads the two zeros; switching it on with
    // them would make the margin 0.
    static MediumConstants const c{400, 0.00255, 0.01275, 3.0f, 0.2f, false, 0.0f, 0.0f, 2.0f};
    return c;
}
MediumConstants const& Sketch()
{
    static MediumConstants const c{400, 0.00255, 0.01275, 3.0f, 0.15f, true, 0.2f, 0.8f, 4.0f};
    return c;
}

} // namespace MediumFamily

ParameterMap MediumParameterMap(ParameterMap const& parameters)
{
    ParameterMap accepted = parameters;
    // Clamping works in place, hence the copy: the caller's map stays as it was.
    ClampParametersToRanges(accepted);
    return accepted;
}

template <class T>
BrushScaleContext ComputeMediumScale(MediumConstants const& medium, ParameterMap const& parameters,
                                     RenderParameters<T> const& request, bool canvasEnabled)
{
    BrushScaleContext context;
    context.Compute(parameters, medium.analysisSide, request.layerRect, canvasEnabled,
                    medium.smallestFraction, medium.largestFraction, medium.smallestBrushSize,
                    request.pixelScale);
    context.blurFactor = static_cast<double>(medium.blurFactor);
    return context;
}

float AnalysisToRenderRatio(BrushScaleContext const& context, double renderScale)
{
    double const analysisWidth = static_cast<double>(context.analysisRect.Width());
    // Avoids dividing by a zero width; renderScale is not checked and must not be 0.
    if (!(analysisWidth > 0.0))
        return 1.0f;
    return static_cast<float>(static_cast<double>(context.imageRect.Width()) / (analysisWidth * renderScale));
}

float ApplyAreaOverride(float x, float o)
{
    // With o from -1 to 1 the result stays within 0 to 1: x = 0.4 gives 0.7 for o = 0.5 and 0.2
    // for o = -0.5.
    return x + o * (o >= 0.0f ? 1.0f - x : x);
}

namespace
{

/// An area's brush-size factor from its 'BEsi': 0 below -100 %, at most 2.
float AreaSizeFactor(ParameterMap const& overrides)
{
    float const s = overrides.value(ParamId::BEsi).toFloat() * 0.01f;
    // Without the lower cut-off a value under -100 would give a negative size; -50 gives 0.5, and
    // 150 gives 2.
    return s < -1.0f ? 0.0f : 1.0f + std::min(s, 1.0f);
}

} // namespace

template <class T>
float MediumStrokeMargin(MediumConstants const& medium, ParameterMap const& parameters,
                         RenderParameters<T> const& request, bool canvasEnabled)
{
    BrushScaleContext const context = ComputeMediumScale(medium, parameters, request, canvasEnabled);
    MaskLayers areas;
    areas.FromParameters(parameters);

    if (!medium.hasLengthTerm)
    {
        // Starting from the whole image's brush means an area with a smaller brush never shrinks
        // the margin.
        float m = context.brushSize;
        for (int i = 0; i < areas.Count(); ++i)
            m = std::max(m, context.brushSize * AreaSizeFactor(areas.Parameters(i)->values));
        return medium.marginMultiplier * m;
    }

    auto const lengthFactor = [&](float l) { return medium.lengthBase + medium.lengthSlope * l; };
    float const l = static_cast<float>(GetIntParameter(parameters, ParamId::PTma)) * 0.01f;
    float margin = lengthFactor(l) * context.brushSize;
    float const ratio = AnalysisToRenderRatio(context, request.pixelScale);
    for (int i = 0; i < areas.Count(); ++i)
    {
        ParameterMap const overrides = areas.Parameters(i)->values;
        // The minimum applies in analysis pixels, before scaling: a brush of 8 at -50 % gives 4, a
        // minimum of 5 lifts it to 5, and a ratio of 4 makes it 20 render pixels.
        float const reach =
            std::max(context.smallestBrushSize, context.analysisBrushSize * AreaSizeFactor(overrides)) *
            ratio;
        float const o = static_cast<float>(GetIntParameter(overrides, ParamId::BEbl)) * 0.01f;
        float const areaLength = ApplyAreaOverride(l, o);
        // Rounds to a whole percent: PTma 50 with BEbl 50 gives 0.75, so L = 75 and, for pastel, f
        // = 0.2 + 0.8 x 0.75 = 0.8.
        int const L = std::clamp(static_cast<int>(std::floor(areaLength * 100.0f + 0.5f)), 0, 100);
        margin = std::max(margin, reach * lengthFactor(static_cast<float>(L) * 0.01f));
    }
    return margin * medium.marginMultiplier;
}

// The template bodies are in this file, so the header's extern declarations rely on these
// instantiations; another sample type needs its own here and there.
template BrushScaleContext ComputeMediumScale<unsigned char>(MediumConstants const&, ParameterMap const&,
                                                             RenderParameters<unsigned char> const&, bool);
template BrushScaleContext ComputeMediumScale<unsigned short>(MediumConstants const&, ParameterMap const&,
                                                              RenderParameters<unsigned short> const&, bool);
template float MediumStrokeMargin<unsigned char>(MediumConstants const&, ParameterMap const&,
                                                 RenderParameters<unsigned char> const&, bool);
template float MediumStrokeMargin<unsigned short>(MediumConstants const&, ParameterMap const&,
                                                  RenderParameters<unsigned short> const&, bool);

bool AreaIsDrawn(MaskLayers const& areas, int i, bool hostSelection)
{
    auto const& strokes = areas.Strokes(i);
    // An area may have no stroke list, so the pointer is tested before it is followed.
    bool const painted = strokes && !strokes->strokes.empty();
    return painted || (i == 0 && hostSelection);
}
