/*
 * Runs the lighting and sample conversions over whole rows, choosing at run time among three
 * builds of the same kernels with 4, 8 or 16 float lanes. Each lanes namespace first defines its
 * vector types, Sqrt and Any, then includes the shared kernel text, which is compiled against
 * them. Both lighting entry points pass through LightAtLevel, which checks the row and has
 * SharedOf gather the per-row constants; the two sample conversions dispatch directly.
 */
#include "media/toolkit/finishing/LightingRows.h"

#include "imaging/core/SampleTraits.h"
#include "imaging/core/SimdLevel.h"

#include <algorithm>
#include <cstdint>
#include <immintrin.h>
#include <stdexcept>

namespace
{

// The lanes of a vector of BYTES bytes, spelled out per width (a vector size that depends on a
// template parameter is not applied inside the template).
#define BRUSHFOLD_LIGHTING_LANES(BYTES)                                                                      \
    typedef float F __attribute__((vector_size(BYTES)));                                                     \
    typedef float FU __attribute__((vector_size(BYTES), aligned(4), may_alias));                             \
    typedef int32_t I __attribute__((vector_size(BYTES)));                                                   \
    constexpr int kLanes = BYTES / 4;

// The baseline's four lanes.
namespace lanes128
{
// Must come before the include, which is compiled with these names. FU is aligned to 4 bytes only,
// so it can address a plane at any float, where F needs the full vector alignment.
BRUSHFOLD_LIGHTING_LANES(16)
inline F Sqrt(F v)
{
    return F(_mm_sqrt_ps(__m128(v)));
}
inline bool Any(I m)
{
    // Collects the sign bit of each lane, so m has to be a comparison mask, with lanes all ones or
    // all zeros; a lane holding a small positive number would count as unset.
    return _mm_movemask_ps(__m128(m)) != 0;
}
#include "media/toolkit/finishing/LightingRowLanes.inc"
} // namespace lanes128

// The wider units' copies.
BRUSHFOLD_BEGIN_AVX2_REGION
namespace lanes256
{
BRUSHFOLD_LIGHTING_LANES(32)
inline F Sqrt(F v)
{
    return F(_mm256_sqrt_ps(__m256(v)));
}
inline bool Any(I m)
{
    return _mm256_movemask_ps(__m256(m)) != 0;
}
#include "media/toolkit/finishing/LightingRowLanes.inc"
} // namespace lanes256
BRUSHFOLD_END_TARGET_REGION
BRUSHFOLD_BEGIN_AVX512_REGION
namespace lanes512
{
BRUSHFOLD_LIGHTING_LANES(64)
inline F Sqrt(F v)
{
    // The zero-masked form: GCC 12's unmasked one reads an undefined vector it warns about.
    return F(_mm512_maskz_sqrt_ps(static_cast<__mmask16>(0xFFFF), __m512(v)));
}
inline bool Any(I m)
{
    // The 512-bit set has no movemask; this takes the top bit of each 32-bit lane, the same test
    // as in the narrower versions.
    return _mm512_movepi32_mask(__m512i(m)) != 0;
}
#include "media/toolkit/finishing/LightingRowLanes.inc"
} // namespace lanes512
// The region ends before the dispatch code, which runs ahead of knowing which vector unit is
// active.
BRUSHFOLD_END_TARGET_REGION
#undef BRUSHFOLD_LIGHTING_LANES

template <class Shared>
Shared SharedOf(Pixel<float> const& highlight, Pixel<float> const* shadow, LightingModel const& model,
                float coverage, float strength, int colours)
{
    // Value-initialised, so the shadow colours and those beyond the row's count are defined even
    // when the loop below does not fill them.
    Shared k{};
    k.model = &model;
    k.lx = model.light[0];
    k.ly = model.light[1];
    k.lz = model.light[2];
    k.strength = strength;
    // Grouped as in ApplyLighting, since another order could round differently and break the match
    // with the per-pixel result. Coverage 0.25 at strength 0.8 leaves a shadow opacity of 0.6.
    k.uncovered = (1.0f - coverage) * strength;
    k.shine = strength * model.brightness;
    for (int c = 0; c < colours; ++c)
    {
        // ColorStart skips a leading alpha sample, so index c is the same colour in the row's
        // planes and in either pixel.
        k.highlight[c] = highlight.samples[highlight.ColorStart() + c];
        if (shadow)
            k.shadow[c] = shadow->samples[shadow->ColorStart() + c];
    }
    return k;
}

void LightAtLevel(LitRow const& row, float const* gx, float const* gy, Pixel<float> const& highlight,
                  Pixel<float> const* shadow, LightingModel const& model, float coverage, float strength,
                  bool highlightOnly)
{
    // Tested before the count, so a wrong number of colours throws even for an empty row, and
    // before SharedOf indexes by colour.
    if (row.colours < 1 || row.colours > 4)
        throw std::invalid_argument("LitRow: a pixel has one to four colours");
    if (row.count <= 0)
        return;
    switch (ActiveSimdLevel())
    {
    case SimdLevel::Avx512:
        return lanes512::Light(
            row, gx, gy,
            SharedOf<lanes512::Shared>(highlight, shadow, model, coverage, strength, row.colours),
            highlightOnly);
    case SimdLevel::Avx2:
        return lanes256::Light(
            row, gx, gy,
            SharedOf<lanes256::Shared>(highlight, shadow, model, coverage, strength, row.colours),
            highlightOnly);
    // Any level other than the two above takes the four-lane build. Shared is a separate type in
    // each namespace, hence one SharedOf instantiation per case.
    default:
        return lanes128::Light(
            row, gx, gy,
            SharedOf<lanes128::Shared>(highlight, shadow, model, coverage, strength, row.colours),
            highlightOnly);
    }
}

} // namespace

void ApplyLightingRow(LitRow const& row, float const* gx, float const* gy, Pixel<float> const& highlight,
                      Pixel<float> const& shadow, LightingModel const& model, float coverage, float strength)
{
    LightAtLevel(row, gx, gy, highlight, &shadow, model, coverage, strength, false);
}

void ApplySpecularHighlightRow(LitRow const& row, float const* gx, float const* gy,
                               Pixel<float> const& highlight, LightingModel const& model)
{
    // With strength 1, shine is exactly the model's brightness, the factor ApplySpecularHighlight
    // uses. No shadow is blended here, so none is passed.
    LightAtLevel(row, gx, gy, highlight, nullptr, model, 1.0f, 1.0f, true);
}

template <class T>
void OverOpaqueCanvasRow(int32_t const* f, int32_t const* fa, int32_t under, int count, float* out)
{
    // T appears in no parameter, so it cannot be deduced and has to be named in each call.
    switch (ActiveSimdLevel())
    {
    case SimdLevel::Avx512:
        return lanes512::OverOpaque<T>(f, fa, under, count, out);
    case SimdLevel::Avx2:
        return lanes256::OverOpaque<T>(f, fa, under, count, out);
    default:
        return lanes128::OverOpaque<T>(f, fa, under, count, out);
    }
}

template <class T> void LitSamplesRow(float const* v, int count, double gain, int32_t* out)
{
    switch (ActiveSimdLevel())
    {
    case SimdLevel::Avx512:
        return lanes512::LitSamples<T>(v, count, gain, out);
    case SimdLevel::Avx2:
        return lanes256::LitSamples<T>(v, count, gain, out);
    default:
        return lanes128::LitSamples<T>(v, count, gain, out);
    }
}

// The template bodies are visible only here, so these instantiations are what the header's extern
// declarations link to; a further sample type needs a line in both places.
template void OverOpaqueCanvasRow<unsigned char>(int32_t const*, int32_t const*, int32_t, int, float*);
template void OverOpaqueCanvasRow<unsigned short>(int32_t const*, int32_t const*, int32_t, int, float*);
template void LitSamplesRow<unsigned char>(float const*, int, double, int32_t*);
template void LitSamplesRow<unsigned short>(float const*, int, double, int32_t*);
