/*
 * Turns brush size and user settings into the numbers the stylize set-up and tile passes work
 * with. The scale constants feed the margin, which takes the larger of the pens' reach and the
 * colour passes' reach; the remaining functions are pure, clamped mappings from settings to edge,
 * spacing and pen values.
 */
#include "media/comics_stylize/StylizeMedium.h"

#include "media/comics_stylize/AreaScaledMargin.h"
#include "media/comics_stylize/StylizeStrokeRenderer.h"
#include "media/family/MediumStagesImpl.h"
#include "render/parameters/ParameterIds.h"

#include <algorithm>

BRUSHFOLD_MEDIUM_STAGES_DEFINED(StylizeMedium);

MediumConstants const& StylizeConstants()
{
    // side, smallest and largest fraction, smallest brush, blur factor; no length term, the
    // margin has a rule of its own
    static MediumConstants const c{400, 0.00425, 0.051, 5.0f, 0.2f, false, 0.0f, 0.0f, 1.0f};
    return c;
}

float StylizeFlatColourSigma(float brushSize)
{
    // The floor takes over below brush size 2.5; a brush of 20 gives 4.
    return std::max(0.5f, 0.2f * brushSize);
}

int StylizeColourReach(ParameterMap const& parameters, float brushSize)
{
    if (GetIntParameter(parameters, ParamId::STsm) == ParamId::STla)
        return 2;
    return FlatColourReach(StylizeFlatColourSigma(brushSize));
}

template <class T>
float StylizeStrokeMargin(ParameterMap const& parameters, RenderParameters<T> const& request,
                          bool canvasEnabled)
{
    float const pens = AreaScaledStrokeMargin(StylizeConstants(), parameters, request, canvasEnabled);
    BrushScaleContext const context =
        ComputeMediumScale(StylizeConstants(), parameters, request, canvasEnabled);
    // Taking only the pens' margin would leave colour passes short of source pixels wherever their
    // blur reaches farther.
    return std::max(pens, static_cast<float>(StylizeColourReach(parameters, context.brushSize)));
}

float StylizeEdgeFraction(float lineAmount)
{
    return std::clamp(1.0f - 0.33999997f * lineAmount, 0.0f, 1.0f);
}

float StylizeImageEdgeFraction(int lines)
{
    // Rounding may differ in the last bit from StylizeEdgeFraction(lines / 100), so the two aren't
    // interchangeable.
    return std::clamp(static_cast<float>(lines) * -0.01f * 0.33999997f + 1.0f, 0.0f, 1.0f);
}

float StylizeSpacingFactor(float flexibility)
{
    // Flexibility 0.3 gives 0.7 x 0.5 + 0.75 = 1.1; values above 1 stay at 0.75.
    return std::clamp(1.0f - flexibility, 0.0f, 1.0f) * 0.5f + 0.75f;
}

double StylizePenStyleValue(bool effectSetsWidth, float effect)
{
    return effectSetsWidth ? static_cast<double>(1.0f - effect) : 0.5;
}

// The template's body is visible only here, so another sample type needs its own instantiation.
template float StylizeStrokeMargin<unsigned char>(ParameterMap const&, RenderParameters<unsigned char> const&,
                                                  bool);
template float StylizeStrokeMargin<unsigned short>(ParameterMap const&,
                                                   RenderParameters<unsigned short> const&, bool);
