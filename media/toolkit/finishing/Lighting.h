#pragma once

#include "imaging/core/Image.h"
#include "render/parameters/ParameterMap.h"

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

/// Read-only after Initialize; one per render task.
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

extern template void ApplyLighting<float>(Pixel<float>&, Pixel<float>&, Pixel<float>&, float const[2],
                                          float const&, LightingModel const&, float, float);
extern template void ApplySpecularHighlight<float>(Pixel<float>&, Pixel<float>&, float const[2], float const&,
                                                   LightingModel const&);
extern template void BlendPixelByCoverage<float>(Pixel<float>&, Pixel<float> const&, Pixel<float> const&);
