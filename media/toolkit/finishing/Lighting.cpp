/*
 * Turns a render task's parameter map into what the per-pixel lighting works with: numeric
 * controls, highlight and shadow pixels, and the model's light vector and exponent. Initialize
 * expects controls already limited, as LightingParametersFromMap leaves them.
 */
#include "media/toolkit/finishing/Lighting.h"

#include "render/color/JzColor.h"
#include "render/parameters/ParameterIds.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr float kDegreesToRadians = 0.01745329238f;
// Single-precision constants of the highlight-size curve: 0.140625 and 0.125 as they were stored.
constexpr float kSizeNumerator = 0.14062504f;
constexpr float kSizeOffset = 0.12500004f;

inline float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

float ClampPercent(int v)
{
    return static_cast<float>(std::max(0, std::min(100, v)));
}

/// The layout with an alpha sample: the operations write each opacity into it.
PixelOrganization WithAlpha(PixelOrganization const& layout)
{
    if (layout.hasAlpha)
        return layout;
    return PixelOrganization(layout.space, layout.colorChannels, true, layout.straightAlpha != 0, true);
}

} // namespace

LightingParameters LightingParametersFromMap(ParameterMap const& parameters)
{
    LightingParameters p;
    p.brightness = ClampPercent(GetIntParameter(parameters, ParamId::Brgh));
    p.highlightSize = ClampPercent(GetIntParameter(parameters, ParamId::Shrp));
    // The angles need no limit: they only enter sine and cosine, which repeat every 360 degrees.
    p.direction = static_cast<float>(GetIntParameter(parameters, ParamId::Drct));
    p.inclination = static_cast<float>(GetIntParameter(parameters, ParamId::INcl));
    return p;
}

Pixel<float> HighlightPixelFromMap(ParameterMap const& parameters, PixelOrganization const& layout)
{
    JzColor color(255, 248, 227);
    if (parameters.contains(ParamId::Clr_))
        color.FromString(GetStringParameter(parameters, ParamId::Clr_));
    Pixel<float> pixel(WithAlpha(layout));
    color.ToPixel(pixel);
    // Set after ToPixel, so alpha is 1 whatever the conversion left there.
    pixel.samples[pixel.AlphaIndex()] = 1.0f;
    return pixel;
}

Pixel<float> ShadowPixel(PixelOrganization const& layout)
{
    Pixel<float> pixel(WithAlpha(layout));
    pixel.samples[pixel.AlphaIndex()] = 1.0f;
    return pixel;
}

void LightingModel::Initialize(LightingParameters const& parameters)
{
    brightness = parameters.brightness * 0.01f;
    float const d = parameters.direction * kDegreesToRadians;
    float const i = parameters.inclination * kDegreesToRadians;
    float const cosI = std::cos(i);
    light[0] = cosI * std::cos(d);
    // Negated because y points down: direction 135 with inclination 65 gives about (-0.30, -0.30,
    // 0.91), a light above left.
    light[1] = -(cosI * std::sin(d));
    light[2] = std::sin(i);

    float const g = Clamp01(1.0f - 0.01f * parameters.highlightSize);
    // The divisor stays near 0.125 or above. Size 0 gives h = 1 and exponent 203, size 30 about
    // 0.206 and 44.2, size 100 about 0 and 3.
    float const h = kSizeNumerator / (1.0f - g + kSizeOffset) - kSizeOffset;
    // Rounding can carry h just past either end, so both ends are limited.
    specularExponent = h < 0.0f ? 3.0f : std::min(h, 1.0f) * 200.0f + 3.0f;
}
