#pragma once

#include "imaging/core/SimdLevel.h"

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

/// The 16.16 texture coordinates of eight consecutive pixels of a span, lane i at pixel i, and
/// their advance to the next eight pixels. The coordinates wrap in 32 bits as the scalar walk's
/// uint32_t sums do, so every lane holds the bits the scalar walk reaches at its pixel.
struct SpanLanes8
{
    __m256i u, v;
    __m256i stepU, stepV;

    BRUSHFOLD_TARGET_AVX2 static SpanLanes8 Start(uint32_t u, uint32_t v, uint32_t du, uint32_t dv)
    {
        __m256i const lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        SpanLanes8 lanes;
        lanes.u = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(u)),
                                   _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int32_t>(du))));
        lanes.v = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(v)),
                                   _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int32_t>(dv))));
        lanes.stepU = _mm256_set1_epi32(static_cast<int32_t>(du * 8u));
        lanes.stepV = _mm256_set1_epi32(static_cast<int32_t>(dv * 8u));
        return lanes;
    }

    BRUSHFOLD_TARGET_AVX2 void Advance()
    {
        u = _mm256_add_epi32(u, stepU);
        v = _mm256_add_epi32(v, stepV);
    }
};

/// The addresses base + offset of eight lanes' texels, the offsets taken out of their lanes (a
/// store and reloads would wait on forwarding). Lanes from `valid` on (past a span's end) get
/// the last valid lane's address, whose texels the caller knows to be readable.
BRUSHFOLD_TARGET_AVX2 inline __attribute__((always_inline)) void
TexelAddresses8(unsigned short const* base, __m256i offsets, int valid, unsigned short const* (&texel)[8])
{
    __m128i const low = _mm256_castsi256_si128(offsets), high = _mm256_extracti128_si256(offsets, 1);
    texel[0] = base + _mm_cvtsi128_si32(low);
    texel[1] = base + _mm_extract_epi32(low, 1);
    texel[2] = base + _mm_extract_epi32(low, 2);
    texel[3] = base + _mm_extract_epi32(low, 3);
    texel[4] = base + _mm_cvtsi128_si32(high);
    texel[5] = base + _mm_extract_epi32(high, 1);
    texel[6] = base + _mm_extract_epi32(high, 2);
    texel[7] = base + _mm_extract_epi32(high, 3);
    for (int i = valid; i < 8; ++i)
        texel[i] = texel[valid - 1];
}

/// The six samples of one texture row at eight offsets (a texel's shading, height and coverage,
/// then its right neighbour's), one vector each with pixel i in lane i: eight 16-byte reads
/// taken apart by unpacking, which costs far less than gathering the samples.
BRUSHFOLD_TARGET_AVX2 inline __attribute__((always_inline)) void
LoadTexelPairs8(unsigned short const* const (&texel)[8], ptrdiff_t rowOffset, __m256i (&out)[6])
{
    auto const read = [&](int i)
    { return _mm_loadu_si128(reinterpret_cast<__m128i const*>(texel[i] + rowOffset)); };
    __m256i const r0 = _mm256_inserti128_si256(_mm256_castsi128_si256(read(0)), read(4), 1);
    __m256i const r1 = _mm256_inserti128_si256(_mm256_castsi128_si256(read(1)), read(5), 1);
    __m256i const r2 = _mm256_inserti128_si256(_mm256_castsi128_si256(read(2)), read(6), 1);
    __m256i const r3 = _mm256_inserti128_si256(_mm256_castsi128_si256(read(3)), read(7), 1);
    // Per 128-bit half, pixels 0-3 below and 4-7 above.
    __m256i const a01 = _mm256_unpacklo_epi16(r0, r1);
    __m256i const b01 = _mm256_unpackhi_epi16(r0, r1);
    __m256i const a23 = _mm256_unpacklo_epi16(r2, r3);
    __m256i const b23 = _mm256_unpackhi_epi16(r2, r3);
    __m256i const sh = _mm256_unpacklo_epi32(a01, a23);
    __m256i const cs = _mm256_unpackhi_epi32(a01, a23);
    __m256i const hc = _mm256_unpacklo_epi32(b01, b23);
    __m256i const zero = _mm256_setzero_si256();
    out[0] = _mm256_unpacklo_epi16(sh, zero);
    out[1] = _mm256_unpackhi_epi16(sh, zero);
    out[2] = _mm256_unpacklo_epi16(cs, zero);
    out[3] = _mm256_unpackhi_epi16(cs, zero);
    out[4] = _mm256_unpacklo_epi16(hc, zero);
    out[5] = _mm256_unpackhi_epi16(hc, zero);
}
