#pragma once

#include "imaging/core/Image.h"
#include "render/parameters/ParameterMap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

// The lighting layer: shades each pixel by the slope of a height field under one directional
// light and adds a specular highlight. Everything runs per pixel in single precision on
// Pixel<float> values whose samples are fractions (8-bit / 255, 16-bit / 32768).
//
// A slope (gx, gy) is the height field's gradient at the pixel in height units per pixel; the
// surface normal is (-gx, -gy, 1), unnormalised, with squared length |g|^2 + 1, where the caller
// passes |g|^2 = gx^2 + gy^2 precomputed. x points right, y down, z toward the viewer.

/// The light controls of a render task: 'Brgh' and 'Shrp' clamped to [0, 100], 'Drct' and 'INcl'
/// in degrees as they are.
struct LightingParameters
{
    float brightness = 40.0f;
    float highlightSize = 30.0f;
    float direction = 135.0f;
    float inclination = 65.0f;
};

/// Reads 'Brgh', 'Shrp', 'Drct' and 'INcl' (absent ids read as 0).
LightingParameters LightingParametersFromMap(ParameterMap const& parameters);

/// The highlight colour 'Clr ' (default RGB 255, 248, 227) as a pixel of the given layout with
/// every sample a fraction and alpha 1; without an alpha sample in the layout, alpha is added
/// after the colour channels, since the operations write the opacity there.
Pixel<float> HighlightPixelFromMap(ParameterMap const& parameters, PixelOrganization const& layout);
/// Black with alpha 1 in the given layout (alpha added as for the highlight).
Pixel<float> ShadowPixel(PixelOrganization const& layout);

/// Set by Initialize; one per render task and thread, as it remembers the highlight's recent
/// powers.
struct LightingModel
{
    /// Unit vector from the surface toward the light.
    float light[3] = {0.0f, 0.0f, 1.0f};
    /// From 3 (large highlight) to 203 (small highlight).
    float specularExponent = 3.0f;
    /// Highlight brightness as a fraction, 0 to 1.
    float brightness = 0.0f;

    /// Direction 0 puts the light to the right, 90 above, 135 above left; inclination 90 puts it
    /// straight in front. Brightness and size are expected in [0, 100] (LightingParametersFromMap
    /// clamps them).
    void Initialize(LightingParameters const& parameters);

    /// std::pow(r, specularExponent). Neighbouring pixels of a relief mostly repeat a few slopes,
    /// so the powers are remembered by r's bits: a remembered one is the same float.
    float SpecularPower(float r) const
    {
        if (specularExponent != rememberedExponent_)
        {
            std::fill(std::begin(rememberedR_), std::end(rememberedR_), 0u);
            std::fill(std::begin(rememberedPower_), std::end(rememberedPower_), 0.0f);
            rememberedExponent_ = specularExponent;
            // The empty entries' key, r = +0, then reads pow(0, e) = 0 for the exponent e > 0 of
            // every initialised model; any other exponent gets its own entry.
            if (!(specularExponent > 0.0f))
                rememberedR_[0] = 1u;
        }
        uint32_t bits;
        std::memcpy(&bits, &r, sizeof bits);
        uint32_t const slot = (bits * 0x9E3779B1u) >> (32 - kRememberedBits);
        if (rememberedR_[slot] == bits)
            return rememberedPower_[slot];
        float const p = std::pow(r, specularExponent);
        rememberedR_[slot] = bits;
        rememberedPower_[slot] = p;
        return p;
    }

private:
    static constexpr int kRememberedBits = 12;
    /// Not a number at first, so that the first call sets the memory up for any exponent.
    mutable float rememberedExponent_ = std::numeric_limits<float>::quiet_NaN();
    mutable uint32_t rememberedR_[1 << kRememberedBits] = {};
    mutable float rememberedPower_[1 << kRememberedBits] = {};
};

/// Shades the pixel in place: a surface turned away from the light (d <= 0) gets the shadow at
/// alpha strength and no highlight; otherwise the shadow at (1 - coverage) x strength, then the
/// diffuse darkening (1 - cos) x strength, then the highlight at pow(r, exponent) x strength x
/// brightness, each clamped to [0, 1] and laid over with BlendPixelByCoverage. The highlight and
/// shadow pixels are the caller's and must have an alpha sample (HighlightPixelFromMap and
/// ShadowPixel make such pixels); it is overwritten with each opacity.
/// Only T = float is instantiated.
template <class T>
void ApplyLighting(Pixel<T>& pixel, Pixel<T>& highlight, Pixel<T>& shadow, T const slope[2],
                   T const& squaredSlopeLength, LightingModel const& model, T coverage, T strength);

/// Adds only the highlight, at pow(r, exponent) x brightness; nothing where the surface turns
/// away from the light or the mirrored light points into the image.
template <class T>
void ApplySpecularHighlight(Pixel<T>& pixel, Pixel<T>& highlight, T const slope[2],
                            T const& squaredSlopeLength, LightingModel const& model);

/// Source over base by the source's alpha (a source without alpha counts as opaque), into result
/// (which may be base). With a base alpha ba:
/// ba' = ba (1 - sa), a = sa + ba', colour = (base ba' + source sa) / a when a > 0 (else kept),
/// and the result's alpha is a. Without base alpha, a straight linear mix and no alpha written.
template <class T> void BlendPixelByCoverage(Pixel<T>& result, Pixel<T> const& source, Pixel<T> const& base);

// The per-pixel operations are defined here so that the finishing loops of the media, which call
// them several times per pixel, compile them into their own pixel loops.

namespace lighting_detail
{

inline float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

template <class T> inline void SetAlpha(Pixel<T>& pixel, T alpha)
{
    if (pixel.organization.hasAlpha)
        pixel.samples[pixel.AlphaIndex()] = alpha;
}

} // namespace lighting_detail

template <class T>
[[gnu::always_inline]] inline void BlendPixelByCoverage(Pixel<T>& result, Pixel<T> const& source,
                                                        Pixel<T> const& base)
{
    int const channels = result.organization.colorChannels;
    int const rc = result.ColorStart(), sc = source.ColorStart(), bc = base.ColorStart();
    // A source without alpha is opaque.
    T const sa = source.organization.hasAlpha ? source.samples[source.AlphaIndex()] : T(1);
    if (base.organization.hasAlpha)
    {
        T const ba = base.samples[base.AlphaIndex()] * (T(1) - sa);
        T const a = sa + ba;
        // An opaque pixel mostly stays opaque (a = 1 exactly), and a division by 1 is exact.
        if (a == T(1))
        {
            for (int i = 0; i < channels; ++i)
                result.samples[rc + i] = base.samples[bc + i] * ba + source.samples[sc + i] * sa;
        }
        else if (a > T(0))
        {
            for (int i = 0; i < channels; ++i)
                result.samples[rc + i] = (base.samples[bc + i] * ba + source.samples[sc + i] * sa) / a;
        }
        lighting_detail::SetAlpha(result, a);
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
[[gnu::always_inline]] inline void ApplyLighting(Pixel<T>& pixel, Pixel<T>& highlight, Pixel<T>& shadow,
                                                 T const slope[2], T const& squaredSlopeLength,
                                                 LightingModel const& model, T coverage, T strength)
{
    T const lx = model.light[0], ly = model.light[1], lz = model.light[2];
    T const d = lz - lx * slope[0] - ly * slope[1];
    if (d <= T(0))
    {
        lighting_detail::SetAlpha(shadow, strength);
        BlendPixelByCoverage(pixel, shadow, pixel);
        return;
    }
    lighting_detail::SetAlpha(shadow, (T(1) - coverage) * strength);
    BlendPixelByCoverage(pixel, shadow, pixel);

    T const normalSquared = squaredSlopeLength + T(1);
    lighting_detail::SetAlpha(shadow,
                              lighting_detail::Clamp01((T(1) - d / std::sqrt(normalSquared)) * strength));
    BlendPixelByCoverage(pixel, shadow, pixel);

    T const r = T(2) * d / normalSquared - lz;
    if (r > T(0))
    {
        lighting_detail::SetAlpha(
            highlight, lighting_detail::Clamp01(model.SpecularPower(r) * (strength * model.brightness)));
        BlendPixelByCoverage(pixel, highlight, pixel);
    }
}

template <class T>
[[gnu::always_inline]] inline void ApplySpecularHighlight(Pixel<T>& pixel, Pixel<T>& highlight,
                                                          T const slope[2], T const& squaredSlopeLength,
                                                          LightingModel const& model)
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
    lighting_detail::SetAlpha(highlight, lighting_detail::Clamp01(model.SpecularPower(r) * model.brightness));
    BlendPixelByCoverage(pixel, highlight, pixel);
}
