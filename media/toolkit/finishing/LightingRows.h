#pragma once

#include "media/toolkit/finishing/Lighting.h"

#include <cstdint>

// The lighting operations over a whole row at once, several pixels in the lanes of a vector. Each
// lane makes the per-pixel operation's IEEE operations in the same order (divisions and square
// roots are correctly rounded in every lane as in the scalar unit), so a row gives the bits the
// per-pixel operations give pixel by pixel, whatever the vector width.

/// The lit pixels of a row, plane by plane: colour c of pixel i is colour[c][i], its opacity
/// alpha[i], for `count` pixels; one to four colours (std::invalid_argument otherwise). The planes
/// must not overlap.
struct LitRow
{
    float* colour[Pixel<float>::kMaxSamples] = {};
    float* alpha = nullptr;
    int colours = 0;
    int count = 0;
};

/// ApplyLighting on every pixel i of the row, by the slope (gx[i], gy[i]) and its squared length
/// gx[i]^2 + gy[i]^2. The highlight and shadow give their colours (in their layout, which has the
/// row's colours); their alpha samples are not read.
void ApplyLightingRow(LitRow const& row, float const* gx, float const* gy, Pixel<float> const& highlight,
                      Pixel<float> const& shadow, LightingModel const& model, float coverage, float strength);

/// ApplySpecularHighlight on every pixel i of the row, by the slope (gx[i], gy[i]).
void ApplySpecularHighlightRow(LitRow const& row, float const* gx, float const* gy,
                               Pixel<float> const& highlight, LightingModel const& model);

/// A row of painted colour samples f laid over an opaque canvas sample `under`, pixel i by its
/// alpha fa[i] limited to full: (f fa + under (full - fa)) / full in integers, written out as
/// that sample's fraction of full (the float division). The samples are those of T (f, fa at
/// most T's largest value, under at most full). T = unsigned char, unsigned short.
template <class T>
void OverOpaqueCanvasRow(int32_t const* f, int32_t const* fa, int32_t under, int count, float* out);

/// The samples a row of lit fractions v stores: trunc(min(v, 1) x full), 0 for v not above 0,
/// times the gain (in double) truncated and limited to [0, full].
template <class T> void LitSamplesRow(float const* v, int count, double gain, int32_t* out);

extern template void OverOpaqueCanvasRow<unsigned char>(int32_t const*, int32_t const*, int32_t, int, float*);
extern template void OverOpaqueCanvasRow<unsigned short>(int32_t const*, int32_t const*, int32_t, int,
                                                         float*);
extern template void LitSamplesRow<unsigned char>(float const*, int, double, int32_t*);
extern template void LitSamplesRow<unsigned short>(float const*, int, double, int32_t*);
