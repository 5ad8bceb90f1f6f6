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

template <class T> inline void SetAlpha(Pixel<T>& pixel, T alpha)
{
    if (pixel.organization.hasAlpha)
        pixel.samples[pixel.AlphaIndex()] = alpha;
}

} // namespace

LightingParameters LightingParametersFromMap(ParameterMap const& parameters)
{
    LightingParameters p;
    p.brightness = ClampPercent(GetIntParameter(parameters, ParamId::Brgh));
    p.highlightSize = ClampPercent(GetIntParameter(parameters, ParamId::Shrp));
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
    light[1] = -(cosI * std::sin(d));
    light[2] = std::sin(i);

    float const g = Clamp01(1.0f - 0.01f * parameters.highlightSize);
    float const h = kSizeNumerator / (1.0f - g + kSizeOffset) - kSizeOffset;
    specularExponent = h < 0.0f ? 3.0f : std::min(h, 1.0f) * 200.0f + 3.0f;
}

template <class T> void BlendPixelByCoverage(Pixel<T>& result, Pixel<T> const& source, Pixel<T> const& base)
{
    int const channels = result.organization.colorChannels;
    int const rc = result.ColorStart(), sc = source.ColorStart(), bc = base.ColorStart();
    // A source without alpha is opaque.
    T const sa = source.organization.hasAlpha ? source.samples[source.AlphaIndex()] : T(1);
    if (base.organization.hasAlpha)
    {
        T const ba = base.samples[base.AlphaIndex()] * (T(1) - sa);
        T const a = sa + ba;
        if (a > T(0))
        {
            for (int i = 0; i < channels; ++i)
                result.samples[rc + i] = (base.samples[bc + i] * ba + source.samples[sc + i] * sa) / a;
        }
        SetAlpha(result, a);
    }
    else
    {
        for (int i = 0; i < channels; ++i)
        {
            T const b = base.samples[bc + i];
            result.samples[rc + i] = (source.samples[sc + i] - b) * sa + b;
        }
    }
}

template <class T>
void ApplyLighting(Pixel<T>& pixel, Pixel<T>& highlight, Pixel<T>& shadow, T const slope[2],
                   T const& squaredSlopeLength, LightingModel const& model, T coverage, T strength)
{
    T const lx = model.light[0], ly = model.light[1], lz = model.light[2];
    T const d = lz - lx * slope[0] - ly * slope[1];
    if (d <= T(0))
    {
        SetAlpha(shadow, strength);
        BlendPixelByCoverage(pixel, shadow, pixel);
        return;
    }
    SetAlpha(shadow, (T(1) - coverage) * strength);
    BlendPixelByCoverage(pixel, shadow, pixel);

    T const normalSquared = squaredSlopeLength + T(1);
    SetAlpha(shadow, Clamp01((T(1) - d / std::sqrt(normalSquared)) * strength));
    BlendPixelByCoverage(pixel, shadow, pixel);

    T const r = T(2) * d / normalSquared - lz;
    if (r > T(0))
    {
        SetAlpha(highlight, Clamp01(std::pow(r, model.specularExponent) * (strength * model.brightness)));
        BlendPixelByCoverage(pixel, highlight, pixel);
    }
}

template <class T>
void ApplySpecularHighlight(Pixel<T>& pixel, Pixel<T>& highlight, T const slope[2],
                            T const& squaredSlopeLength, LightingModel const& model)
{
    T const lx = model.light[0], ly = model.light[1], lz = model.light[2];
    T const d = lz - lx * slope[0] - ly * slope[1];
    if (d <= T(0))
        return;
    T const r = T(2) * d / (squaredSlopeLength + T(1)) - lz;
    if (r <= T(0))
        return;
    // r cannot exceed 1 for a unit light vector but for rounding; the clamp keeps the blend's
    // weights inside [0, 1] all the same.
    SetAlpha(highlight, Clamp01(std::pow(r, model.specularExponent) * model.brightness));
    BlendPixelByCoverage(pixel, highlight, pixel);
}

template void ApplyLighting<float>(Pixel<float>&, Pixel<float>&, Pixel<float>&, float const[2], float const&,
                                   LightingModel const&, float, float);
template void ApplySpecularHighlight<float>(Pixel<float>&, Pixel<float>&, float const[2], float const&,
                                            LightingModel const&);
template void BlendPixelByCoverage<float>(Pixel<float>&, Pixel<float> const&, Pixel<float> const&);
